// Shared by the fuzz targets in fuzz/: the one-time set-up of a target's
// process and the per-input check that the script space is left as found.
//
// Blocks of the script space are not malloc memory, so leak checking cannot
// see them: every target wraps its work for one input in a FuzzBlockCheck,
// which aborts (a finding) when the input left more blocks than it found.
#pragma once
#include "core/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Once per process: headless SDL, a scratch folder, the script space
// reserved and the effect tables made (as start-up makes them). The current
// directory stays (libFuzzer reads the corpus through it while inputs run).
void Fuzz_Setup();

// The scratch folder as the current directory for one scope, for readers
// that read or write files of the current directory ("setup.cfg").
struct FuzzInScratch {
  FuzzInScratch();
  ~FuzzInScratch();
  FuzzInScratch(const FuzzInScratch&) = delete;
  FuzzInScratch& operator=(const FuzzInScratch&) = delete;
  char previous[4096];
};

// A folder of the target's own under /tmp (what names it), removed with
// everything in it when the process ends; empty when it cannot be made.
std::string Fuzz_TempDir(const char* what);

struct FuzzBlockCheck {
  FuzzBlockCheck();
  ~FuzzBlockCheck();
  FuzzBlockCheck(const FuzzBlockCheck&) = delete;
  FuzzBlockCheck& operator=(const FuzzBlockCheck&) = delete;
  u32 before;
};

// Blocks that subsystems make on first use and keep for the whole run (every
// host variable's block, the quest block, the spell table): a target that may reach them makes
// them once before its first check.
void Fuzz_MakeKeptBlocks();

// Reads the little-endian word at data + at, 0 past the end.
u32 Fuzz_Word(const uint8_t* data, size_t size, size_t at);

// A level part started from memory files: "DATA\LEVEL01\L01P1.LEV", .OFF and,
// when given, .ZON. Draws frames through the recording back end, then unloads
// the part and forgets the files.
struct FuzzLevelFiles {
  std::vector<u8> lev, off, zon;
  bool haveZon = false;
};
void Fuzz_RunLevel(const FuzzLevelFiles& files, int frames);
// The first level start of a process makes the containers every later start
// reuses; this runs the demo level once (before the first input's check).
void Fuzz_WarmLevel();
