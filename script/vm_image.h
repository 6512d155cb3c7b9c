// The script image ("Mirn.pe0"): its file layout and the loader.
//
// An image is a magic word, a section table and the section bodies CODE
// (required), DATA, ETBL (exports) and ITBL (imports). The loader copies each
// body whole into its own block of the script space, so that the export and
// import records have space addresses that scripts and other subsystems keep.
// Every count, offset and size is checked against the file before use.
#pragma once
#include "core/space.h"
#include "core/types.h"

#include <span>
#include <vector>

constexpr u32 kVmImageMagic = 0x4550;  // "PE\0\0"

constexpr u32 kVmKindCode = SpaceTag("VMCO");
constexpr u32 kVmKindData = SpaceTag("VMDA");
constexpr u32 kVmKindExports = SpaceTag("VMET");
constexpr u32 kVmKindImports = SpaceTag("VMIT");

struct VmSectionEntry {
  char tag[4];  // "CODE", "DATA", "ETBL", "ITBL"; no terminator
  u32 offset;   // file offset of the body
  u32 size;     // body bytes
};
static_assert(sizeof(VmSectionEntry) == 12);

struct VmInstruction {
  i16 opcode;
  u8 mode1;
  u8 mode2;
  u32 op1;
  u32 op2;
};
static_assert(sizeof(VmInstruction) == 12);

struct VmCodeHeader {
  i32 count;         // instructions that follow
  u32 entryHash;     // function run at start-up; 0: try "main"
  u32 initialLP;     // where the frame area begins in script memory
  u32 unused[3];
  Addr32<VmInstruction> first;  // filled by the loader
};
static_assert(sizeof(VmCodeHeader) == 28);

// Head of the DATA, ETBL and ITBL bodies.
struct VmTableHeader {
  i32 count;
  u32 unused;
  u32 first;  // space address of the first element, filled by the loader
};
static_assert(sizeof(VmTableHeader) == 12);

// One DATA element; n initial bytes follow, then the next chunk.
struct VmDataChunk {
  u32 offset;  // in script memory
  u32 size;
  u32 unused;
};
static_assert(sizeof(VmDataChunk) == 12);

constexpr u32 kVmSymbolVariable = 1;  // ITBL flags bit 0: a host variable

// Export or import record. Exports: value is the entry PC and sizeOrOffset
// 4 x (1 + argument count). Imports: value is the bound host function's id;
// for variables sizeOrOffset is the script-memory offset of the word that
// receives the variable's space address.
struct VmSymbol {
  u32 nameHash;
  char name[32];  // zero-terminated when shorter than 32
  u32 value;
  u32 sizeOrOffset;
  u32 flags;
};
static_assert(sizeof(VmSymbol) == 48);

// The loaded image: one space block per section, 0 when absent.
struct VmImage {
  Addr32<VmCodeHeader> code;
  Addr32<VmTableHeader> data;
  Addr32<VmTableHeader> exports;
  Addr32<VmTableHeader> imports;
};

struct VmSections {
  i32 count = 0;
  std::vector<VmSectionEntry> table;
};

// Load results; negative counts read from the file are passed on unchanged.
enum : i32 {
  kVmLoadOk = 0,
  kVmLoadInParam = -1,
  kVmLoadIo = -2,
  kVmLoadSignature = -3,
  kVmLoadNoSections = -4,
  kVmLoadNoMemory = -5,
  kVmLoadNoCode = -6,
  kVmLoadNoEntry = -7,
};

// Loads the image held in file (the whole file's bytes). image and file must
// be given (-1 otherwise). On success sections (when not null) receives the
// section table. On failure every block is released.
i32 VM_LoadImage(VmImage* image, VmSections* sections, std::span<const u8> file, bool haveFile = true);
void VM_FreeBlocks(VmImage* image);
// Text for a load result, as the console reports it after "ERROR: ".
const char* VM_LoadErrorText(i32 code, char* buf, u32 cap);

// djb2 over the characters taken as signed bytes.
u32 VM_HashName(const char* name);

// First record of the table whose hash equals hash; null for a null table or
// a count below 1.
VmSymbol* VM_FindNameRecord(const VmTableHeader* table, u32 hash);
// The records of a table (count checked by the loader), or an empty span.
std::span<VmSymbol> VM_TableSymbols(const VmTableHeader* table);
// A record's name as a bounded string (at most 32 characters).
void VM_SymbolName(const VmSymbol& s, char out[33]);
