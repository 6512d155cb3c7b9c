/*
 * Turns the raw bytes of a script image into space blocks that the script runtime can address.
 * VM_LoadImage drives it: LoadSections checks the magic word, copies the section table out and
 * finds sections by tag, then LoadCode and LoadTable copy a body each through ReadBody, write the
 * address of its first element into the header and check its count. Block addresses go into the
 * VmImage as soon as they exist, so one VM_FreeBlocks call can undo a load that stops halfway. The
 * lookups at the end work on loaded tables and bound their count again.
 */
#include "script/vm_image.h"

#include "core/bytereader.h"

#include <cstdio>
#include <cstring>

namespace {

// Compares exactly four bytes because tags have no terminator. With duplicate tags the first entry
// wins, and the result points into the table, so it lasts only until the vector changes.
const VmSectionEntry* FindSection(const std::vector<VmSectionEntry>& table, const char* tag) {
  for (const VmSectionEntry& e : table)
    if (std::memcmp(e.tag, tag, 4) == 0) return &e;
  return nullptr;
}

// Copies a section body into a fresh space block. Answers 0 or a load result.
i32 ReadBody(std::span<const u8> f, const VmSectionEntry& e, u32 kind, u32* out) {
  ByteReader r = ByteReader_Make(f.data(), f.size());
  const u8* body = ByteReader_Seek(&r, e.offset) ? ByteReader_Take(&r, e.size) : nullptr;
  if (e.size == 0 || !body) return kVmLoadIo;
  u32 addr = Space_Alloc(e.size, kind);
  if (!addr) return kVmLoadNoMemory;
  std::memcpy(Space_Span(addr, e.size), body, e.size);
  *out = addr;
  return 0;
}

// The count at the head of a body: negative counts are the result as they
// stand; a count that the body cannot hold is a corrupted image.
i32 CheckCount(i32 count, u64 headerSize, u64 elementSize, u32 bodySize) {
  if (count < 0) return count;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge room for a
  // body shorter than its header.
  if (bodySize < headerSize) return kVmLoadIo;
  // The product is taken in 64 bits so that a large count cannot wrap. A 108-byte symbol table has
  // 96 bytes after its header: 2 records of 48 fit, 3 need 144 and fail.
  if (u64(count) * elementSize > bodySize - headerSize) return kVmLoadIo;
  return 0;
}

// Chunks vary in length, so the count can't be checked by multiplication. The walk steps over each
// one, 12 header bytes plus its size, and stops at the first read past the body.
i32 CheckDataChunks(const VmTableHeader* h, u32 bodySize) {
  ByteReader r = ByteReader_Make(h, bodySize);
  ByteReader_Seek(&r, sizeof(VmTableHeader));
  for (i32 i = 0; i < h->count && !r.failed; ++i) {
    ByteReader_U32(&r);
    u32 size = ByteReader_U32(&r);
    ByteReader_U32(&r);
    ByteReader_Take(&r, size);
  }
  return r.failed ? kVmLoadIo : 0;
}

i32 LoadCode(std::span<const u8> f, const VmSectionEntry& e, VmImage* image) {
  u32 addr = 0;
  if (i32 r = ReadBody(f, e, kVmKindCode, &addr)) return r;
  // Stored before any check, so that a failure below still leaves the block where VM_FreeBlocks
  // finds it.
  image->code = Addr32<VmCodeHeader>(addr);
  if (e.size < sizeof(VmCodeHeader)) return kVmLoadIo;
  VmCodeHeader* h = image->code.get();
  h->first = Addr32<VmInstruction>(addr + u32(sizeof(VmCodeHeader)));
  return CheckCount(h->count, sizeof(VmCodeHeader), sizeof(VmInstruction), e.size);
}

i32 LoadTable(std::span<const u8> f, const VmSectionEntry& e, u32 kind, Addr32<VmTableHeader>* out) {
  u32 addr = 0;
  if (i32 r = ReadBody(f, e, kind, &addr)) return r;
  *out = Addr32<VmTableHeader>(addr);
  if (e.size < sizeof(VmTableHeader)) return kVmLoadIo;
  VmTableHeader* h = out->get();
  h->first = addr + u32(sizeof(VmTableHeader));
  if (kind == kVmKindData) return h->count < 0 ? h->count : CheckDataChunks(h, e.size);
  return CheckCount(h->count, sizeof(VmTableHeader), sizeof(VmSymbol), e.size);
}

i32 LoadSections(std::span<const u8> f, VmImage* image, std::vector<VmSectionEntry>* table) {
  ByteReader r = ByteReader_Make(f.data(), f.size());
  u32 magic = ByteReader_U32(&r);
  if (r.failed) return kVmLoadIo;
  if (magic != kVmImageMagic) return kVmLoadSignature;
  i32 count = ByteReader_I32(&r);
  if (r.failed) return kVmLoadIo;
  if (count < 0) return count;
  const u8* entries = ByteReader_Take(&r, u64(count), sizeof(VmSectionEntry));
  if (!entries) return kVmLoadIo;
  table->resize(u32(count));
  // An empty vector may have a null data pointer, which memcpy must not get. A count of 0 then
  // ends as kVmLoadNoCode.
  if (count) std::memcpy(table->data(), entries, table->size() * sizeof(VmSectionEntry));
  const VmSectionEntry* code = FindSection(*table, "CODE");
  if (!code) return kVmLoadNoCode;
  if (i32 r = LoadCode(f, *code, image)) return r;
  static constexpr struct {
    const char* tag;
    u32 kind;
    Addr32<VmTableHeader> VmImage::*slot;
  } kTables[] = {{"DATA", kVmKindData, &VmImage::data},
                 {"ETBL", kVmKindExports, &VmImage::exports},
                 {"ITBL", kVmKindImports, &VmImage::imports}};
  for (const auto& t : kTables)
    if (const VmSectionEntry* e = FindSection(*table, t.tag))
      if (i32 r = LoadTable(f, *e, t.kind, &(image->*t.slot))) return r;
  return 0;
}

}  // namespace

// The image is cleared without freeing what it held, so release an earlier load with VM_FreeBlocks
// first.
i32 VM_LoadImage(VmImage* image, VmSections* sections, std::span<const u8> file, bool haveFile) {
  if (!image || !haveFile) return kVmLoadInParam;
  *image = VmImage{};
  std::vector<VmSectionEntry> table;
  i32 r = LoadSections(file, image, &table);
  if (r != 0) {
    VM_FreeBlocks(image);
    return r;
  }
  if (sections) {
    // Read the size before the move, which gives the table's contents away.
    sections->count = i32(table.size());
    sections->table = std::move(table);
  }
  return 0;
}

void VM_FreeBlocks(VmImage* image) {
  if (!image) return;
  for (u32* a : {&image->code.a, &image->data.a, &image->exports.a, &image->imports.a}) {
    Space_Free(*a);
    *a = 0;
  }
}

// Only the default case writes buf, so the result is either a literal or buf itself.
const char* VM_LoadErrorText(i32 code, char* buf, u32 cap) {
  switch (code) {
    case kVmLoadInParam: return "internal, INPARAM";
    case kVmLoadIo: return "I/O or corrupted image";
    case kVmLoadSignature: return "invalid signature";
    case kVmLoadNoSections: return "image contains no sections";
    case kVmLoadNoMemory: return "internal, not enough memory";
    case kVmLoadNoCode: return "no 'CODE' section present";
    case kVmLoadNoEntry: return "entry point not found";
    default: std::snprintf(buf, cap, "unknown reason (%d), please report", code); return buf;
  }
}

// "a" gives 5381 * 33 + 97 = 177670, and a null name hashes like an empty one.
u32 VM_HashName(const char* name) {
  u32 h = 5381;
  for (; name && *name; ++name) h = h * 33 + u32(i32(i8(*name)));
  return h;
}

std::span<VmSymbol> VM_TableSymbols(const VmTableHeader* table) {
  if (!table || table->count < 1) return {};
  // Bound the count by the block that holds the table, whatever it says now.
  SpaceBlockInfo info;
  u32 addr = Space_AddrOf(table);
  // Also keeps the subtraction below from wrapping when the header reaches past its block.
  if (!Space_Lookup(addr, &info) || u64(addr) + sizeof(VmTableHeader) > u64(info.addr) + info.size) return {};
  u64 room = (u64(info.addr) + info.size - addr - sizeof(VmTableHeader)) / sizeof(VmSymbol);
  u64 n = u64(table->count) < room ? u64(table->count) : room;
  auto* first = reinterpret_cast<VmSymbol*>(const_cast<u8*>(reinterpret_cast<const u8*>(table)) + sizeof(VmTableHeader));
  return {first, size_t(n)};
}

// Only hashes are compared, so names that collide resolve to the earlier record.
VmSymbol* VM_FindNameRecord(const VmTableHeader* table, u32 hash) {
  for (VmSymbol& s : VM_TableSymbols(table))
    if (s.nameHash == hash) return &s;
  return nullptr;
}

void VM_SymbolName(const VmSymbol& s, char out[33]) {
  std::memcpy(out, s.name, 32);
  out[32] = 0;
}
