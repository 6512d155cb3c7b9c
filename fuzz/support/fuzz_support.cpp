/*
 * Gets a fuzz target's process ready, counts script-space blocks around an input, and runs level
 * parts from memory files. Fuzz_Setup comes first: it settles gScratch, which FuzzInScratch
 * enters, and reserves the space that FuzzBlockCheck counts. The warm-up calls follow, before the
 * first FuzzBlockCheck is built, because blocks made within a check's scope and then kept count as
 * growth and abort the process. Static flags turn repeated set-up and warm-up calls into no-ops.
 */
#include "fuzz/support/fuzz_support.h"

#include "actors/effect.h"
#include "actors/spellcast.h"
#include "core/space.h"
#include "game/frame.h"
#include "platform/fs.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "tests/fixtures/level_writer.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// In memory where the machine has it: "setup.cfg" is flushed on every save.
char gScratch[64] = "/tmp/quorlane-fuzz-XXXXXX";

// rmdir removes only an empty folder, so setup.cfg has to go first; any other file left there
// would keep the folder in place.
void RemoveScratch() {
  const std::string dir = gScratch;
  unlink((dir + "/setup.cfg").c_str());
  rmdir(gScratch);
}
}  // namespace

void Fuzz_Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  // The final 0 keeps a driver that the environment already names.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  struct stat st;
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
    std::snprintf(gScratch, sizeof gScratch, "/dev/shm/quorlane-fuzz-XXXXXX");
  if (!mkdtemp(gScratch)) {
    std::perror("fuzz: scratch folder");
    std::abort();
  }
  std::atexit(RemoveScratch);
  Space_Init();
  Effects_Init();  // the effect tables, made by start-up and kept
}

namespace {
std::vector<std::string> gTempDirs;
void RemoveTempDirs() {
  for (const std::string& d : gTempDirs) {
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
  }
}
}  // namespace

std::string Fuzz_TempDir(const char* what) {
  std::string dir = std::string("/tmp/quorlane-fuzz-") + what + "-XXXXXX";
  if (!mkdtemp(dir.data())) return {};
  // The handler is registered once, with the first folder, so this test has to come before
  // push_back.
  if (gTempDirs.empty()) std::atexit(RemoveTempDirs);
  gTempDirs.push_back(dir);
  return dir;
}

FuzzInScratch::FuzzInScratch() {
  if (!PlatFs_GetCwd(previous, sizeof previous) || !PlatFs_SetCwd(gScratch)) std::abort();
}

FuzzInScratch::~FuzzInScratch() { PlatFs_SetCwd(previous); }

FuzzBlockCheck::FuzzBlockCheck() : before(Space_BlockCount()) {}

FuzzBlockCheck::~FuzzBlockCheck() {
  const u32 after = Space_BlockCount();
  if (after > before) {
    std::fprintf(stderr, "script space: %u blocks before this input, %u after; the last ones:\n", before, after);
    std::vector<SpaceBlockInfo> blocks(after);
    Space_ListBlocks(blocks.data(), after);
    // Lists at most the last 16 blocks: with 20 it starts at index 4, with 10 at index 0.
    for (u32 i = after > 16 ? after - 16 : 0; i < after; ++i) {
      const u32 k = blocks[i].kind;
      std::fprintf(stderr, "  0x%08x %u bytes, kind %c%c%c%c\n", blocks[i].addr, blocks[i].size, char(k), char(k >> 8),
                   char(k >> 16), char(k >> 24));
    }
    std::abort();
  }
}

void Fuzz_MakeKeptBlocks() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const ScriptExternalVariable& v : ScriptExternalVariables())
    if (v.address) v.address();
  VM_QuestData();
  SpellCast_Record(0);  // the spell table
}

// Bytes past the end count as 0: with only 0x34 0x12 left the result is 0x1234, and at == size
// gives 0.
u32 Fuzz_Word(const uint8_t* data, size_t size, size_t at) {
  u32 v = 0;
  for (size_t i = 0; i < 4 && at + i < size; ++i) v |= u32(data[at + i]) << (8 * i);
  return v;
}

void Fuzz_RunLevel(const FuzzLevelFiles& files, int frames) {
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.LEV", files.lev.data(), files.lev.size());
  PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.OFF", files.off.data(), files.off.size());
  if (files.haveZon) PlatFs_SetMemoryFile("DATA\\LEVEL01\\L01P1.ZON", files.zon.data(), files.zon.size());
  RecBackend_Install();
  G_LevelNum = G_LevelPartNum = 1;
  gLevelLoaded = gContinuePlay = gGameEnding = gPlayIntro = 0;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  // gLevelLoaded was zeroed above, so a part that Level_Advance does not start draws no frame.
  for (int i = 0; i < frames && gLevelLoaded; ++i) {
    gSkipPresentOnce = 1;
    Render_Frame();
    RecBackend_Clear();
  }
  Level_Unload();
  PlatFs_ClearMemoryFiles();
}

void Fuzz_WarmLevel() {
  static bool done = false;
  if (done) return;
  done = true;
  FuzzLevelFiles demo;
  demo.lev = Fixture_DemoLevelContent();
  demo.off = Fixture_OffImage(Fixture_DemoMesh());
  Fuzz_RunLevel(demo, 1);
}
