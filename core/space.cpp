#include "core/space.h"

#include <sys/mman.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#if defined(QUORLANE_ASAN)
#include <sanitizer/asan_interface.h>
#define SPACE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SPACE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define SPACE_POISON(p, n) ((void)(p), (void)(n))
#define SPACE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr u64 kReserve = (1ull << 32) + kSpaceLowGuard;
constexpr u64 kLimit = 1ull << 32;  // one past the last usable address
constexpr u32 kCommitStep = 1u << 20;
constexpr u32 kAlign = 16;
// Bytes left unused after each block so that an overrun in native code lands
// on poisoned bytes rather than on the next block.
constexpr u32 kGap = 16;

struct Block {
  u32 size;
  u32 span;  // bytes taken from the region, including alignment and gap
  u32 kind;
  u32 owner = 0;  // space address of the word that holds the block, or 0
};

struct Space {
  u8* base = nullptr;
  u64 committed = kSpaceLowGuard;  // [0x10000, committed) is read-write
  u64 top = kSpaceLowGuard;        // first byte of the bump region
  // Bytes from here up were never handed out, so still hold the zeros of
  // fresh pages; top falls below it when tail blocks are freed.
  u64 clean = kSpaceLowGuard;
  std::map<u32, Block> blocks;
  std::map<u32, u32> freeByAddr;           // addr -> len
  std::set<std::pair<u32, u32>> freeBySize;  // (len, addr)
  u64 inUse = 0;
  // One-entry cache for translation: most lookups hit the same block.
  u32 cacheAddr = 0, cacheSize = 0, cacheKind = 0, cacheOwner = 0;
};

Space& S() {
  static Space s;
  return s;
}

u64 RoundUp(u64 v, u64 a) { return (v + a - 1) / a * a; }

bool Commit(Space& s, u64 end) {
  if (end <= s.committed) return true;
  u64 newEnd = RoundUp(end, kCommitStep);
  if (newEnd > kLimit) newEnd = kLimit;
  if (mprotect(s.base + s.committed, newEnd - s.committed, PROT_READ | PROT_WRITE) != 0) return false;
  SPACE_POISON(s.base + s.committed, newEnd - s.committed);
  s.committed = newEnd;
  return true;
}

void AddFree(Space& s, u32 addr, u32 len) {
  // Merge with the neighbours on both sides.
  auto next = s.freeByAddr.lower_bound(addr);
  if (next != s.freeByAddr.begin()) {
    auto prev = std::prev(next);
    if (u64(prev->first) + prev->second == addr) {
      addr = prev->first;
      len += prev->second;
      s.freeBySize.erase({prev->second, prev->first});
      s.freeByAddr.erase(prev);
    }
  }
  next = s.freeByAddr.lower_bound(addr);
  if (next != s.freeByAddr.end() && u64(addr) + len == next->first) {
    len += next->second;
    s.freeBySize.erase({next->second, next->first});
    s.freeByAddr.erase(next);
  }
  if (u64(addr) + len == s.top) {  // give the tail back to the bump pointer
    s.top = addr;
    return;
  }
  s.freeByAddr[addr] = len;
  s.freeBySize.insert({len, addr});
}

u32 TakeRange(Space& s, u32 span) {
  auto it = s.freeBySize.lower_bound({span, 0});
  if (it != s.freeBySize.end()) {
    auto [len, addr] = *it;
    s.freeBySize.erase(it);
    s.freeByAddr.erase(addr);
    if (len > span) {
      s.freeByAddr[addr + span] = len - span;
      s.freeBySize.insert({len - span, addr + span});
    }
    return addr;
  }
  if (s.top + span > kLimit) return 0;
  if (!Commit(s, s.top + span)) return 0;
  u32 addr = u32(s.top);
  s.top += span;
  return addr;
}

const Block* Find(Space& s, u32 addr, u32* start) {
  auto it = s.blocks.upper_bound(addr);
  if (it == s.blocks.begin()) return nullptr;
  --it;
  if (u64(addr) >= u64(it->first) + it->second.size) return nullptr;
  *start = it->first;
  return &it->second;
}

bool RangeInBlock(u32 addr, u32 len, u32* kind) {
  Space& s = S();
  if (addr >= s.cacheAddr && u64(addr) + len <= u64(s.cacheAddr) + s.cacheSize && s.cacheSize) {
    if (kind) *kind = s.cacheKind;
    return true;
  }
  u32 start;
  const Block* b = Find(s, addr, &start);
  if (!b) return false;
  if (u64(addr) + len > u64(start) + b->size) return false;
  s.cacheAddr = start;
  s.cacheSize = b->size;
  s.cacheKind = b->kind;
  s.cacheOwner = b->owner;
  if (kind) *kind = b->kind;
  return true;
}

}  // namespace

void Space_Init() {
  Space& s = S();
  if (s.base) return;
  void* p = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "quorlane: cannot reserve the script space\n");
    std::abort();
  }
  s.base = static_cast<u8*>(p);
}

u8* Space_Base() {
  Space& s = S();
  if (!s.base) Space_Init();
  return s.base;
}

namespace {

// A new block whose bytes from zeroFrom on are zero (those below are the
// caller's to fill).
u32 Allocate(u32 size, u32 kind, u32 zeroFrom) {
  Space& s = S();
  if (!s.base) Space_Init();
  u64 need = RoundUp(size ? size : 1, kAlign) + kGap;
  if (need > kLimit - kSpaceLowGuard) return 0;
  u32 span = u32(need);
  u32 addr = TakeRange(s, span);
  if (!addr) return 0;
  u32 used = size ? size : 1;
  SPACE_UNPOISON(s.base + addr, used);
  const u64 dirtyEnd = std::min<u64>(u64(addr) + used, std::max<u64>(s.clean, addr));
  if (dirtyEnd > u64(addr) + zeroFrom) std::memset(s.base + addr + zeroFrom, 0, dirtyEnd - addr - zeroFrom);
  s.clean = std::max<u64>(s.clean, u64(addr) + span);
  s.blocks[addr] = Block{used, span, kind};
  s.inUse += used;
  return addr;
}

}  // namespace

u32 Space_Alloc(u32 size, u32 kind) { return Allocate(size, kind, 0); }

u32 Space_AllocArray(u64 count, u64 size, u32 kind) {
  u64 bytes;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes > 0xFFFFFFFFull) return 0;
  return Allocate(u32(bytes), kind, 0);
}

void* Space_AllocForever(u32 size, u32 kind, const char* what) {
  void* p = Space_Span(Space_Alloc(size, kind), size);
  if (!p) {
    std::fprintf(stderr, "Out of memory: the script space cannot hold %s\n", what);
    std::abort();
  }
  return p;
}

u32 Space_AllocUninit(u32 size, u32 kind) { return Allocate(size, kind, size ? size : 1); }

void Space_Free(u32 addr) {
  if (!addr) return;
  Space& s = S();
  auto it = s.blocks.find(addr);
  if (it == s.blocks.end()) {
#ifndef NDEBUG
    std::fprintf(stderr, "quorlane: free of unknown space address 0x%08x\n", addr);
#endif
    return;
  }
  Block b = it->second;
  s.blocks.erase(it);
  s.inUse -= b.size;
  if (s.cacheAddr == addr) s.cacheAddr = s.cacheSize = 0;
  SPACE_POISON(s.base + addr, b.span);
  AddFree(s, addr, b.span);
}

u32 Space_Realloc(u32 addr, u32 newSize, u32 kind) {
  if (!addr) return Space_Alloc(newSize, kind);
  Space& s = S();
  auto it = s.blocks.find(addr);
  if (it == s.blocks.end()) return 0;
  Block old = it->second;
  u32 used = newSize ? newSize : 1;
  if (RoundUp(used, kAlign) + kGap <= old.span) {  // fits in place
    if (used > old.size) {
      SPACE_UNPOISON(s.base + addr + old.size, used - old.size);
      std::memset(s.base + addr + old.size, 0, used - old.size);
    } else {
      SPACE_POISON(s.base + addr + used, old.size - used);
    }
    s.inUse = s.inUse - old.size + used;
    it->second.size = used;
    if (s.cacheAddr == addr) s.cacheAddr = s.cacheSize = 0;
    return addr;
  }
  const u32 kept = old.size < used ? old.size : used;
  u32 fresh = Allocate(newSize, old.kind, kept);
  if (!fresh) return 0;
  std::memcpy(s.base + fresh, s.base + addr, kept);
  s.blocks[fresh].owner = old.owner;
  Space_Free(addr);
  return fresh;
}

bool Space_Lookup(u32 addr, SpaceBlockInfo* out) {
  Space& s = S();
  u32 start;
  const Block* b = Find(s, addr, &start);
  if (!b) return false;
  if (out) *out = SpaceBlockInfo{start, b->size, b->kind};
  return true;
}

bool Space_IsBlock(u32 addr, u32 kind) {
  Space& s = S();
  if (!addr) return false;
  if (s.cacheSize && s.cacheAddr == addr) return s.cacheKind == kind;
  auto it = s.blocks.find(addr);
  if (it == s.blocks.end()) return false;
  s.cacheAddr = addr;
  s.cacheSize = it->second.size;
  s.cacheKind = it->second.kind;
  s.cacheOwner = it->second.owner;
  return it->second.kind == kind;
}

void Space_SetOwner(u32 addr, const void* holder) {
  Space& s = S();
  auto it = s.blocks.find(addr);
  if (!addr || it == s.blocks.end()) return;
  it->second.owner = Space_AddrOf(holder);
  if (s.cacheAddr == addr) s.cacheOwner = it->second.owner;
}

bool Space_Owns(const void* holder, u32 addr, u32 kind) {
  Space& s = S();
  const u32 owner = Space_AddrOf(holder);  // 0 for engine memory outside the space
  if (!addr || !holder) return false;
  if (s.cacheSize && s.cacheAddr == addr) return s.cacheKind == kind && s.cacheOwner == owner;
  auto it = s.blocks.find(addr);
  return it != s.blocks.end() && it->second.kind == kind && it->second.owner == owner;
}

bool Space_Valid(u32 addr, u32 len) { return addr && RangeInBlock(addr, len, nullptr); }

bool Space_ValidKind(u32 addr, u32 len, u32 kind) {
  u32 k;
  return addr && RangeInBlock(addr, len, &k) && k == kind;
}

void* Space_Span(u32 addr, u32 len) {
  if (!addr || !RangeInBlock(addr, len, nullptr)) return nullptr;
  return S().base + addr;
}

void* Space_SpanN(u32 addr, u64 count, u64 size) {
  u64 bytes;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes > 0xFFFFFFFFull) return nullptr;
  return Space_Span(addr, u32(bytes));
}

u32 Space_AddrOf(const void* p) {
  if (!p || !Space_Contains(p)) return 0;
  return u32(static_cast<const u8*>(p) - S().base);
}

namespace {

// Kinds scripts may store into. A kind not listed here is engine-private: a
// script store into it is a fault. Owners add their kind when the Parts hand
// such records to scripts by address.
constexpr u32 kScriptWritableKinds[] = {
    SpaceTag("VMEM"),  // script memory
    SpaceTag("VMHP"),  // script heap (malloc host functions)
    SpaceTag("VMCB"),  // call and message blocks
    SpaceTag("VMQD"),  // the quest data record
    SpaceTag("HVAR"),  // host variables without a record of their own
    SpaceTag("LVAR"),  // level and part number (host variables)
    SpaceTag("TNRM"),  // TRACE_Normal (host variable)
    SpaceTag("MAWD"),  // gMainActor (host variable)
    SpaceTag("MACB"),  // the heroine's control block
    SpaceTag("ACTR"),  // actor objects and records
    SpaceTag("HITB"),  // the hit block and its vectors
    SpaceTag("TRIG"),  // trigger records
    SpaceTag("ZONE"),  // script zones
    SpaceTag("LOBJ"),  // level objects
    SpaceTag("WATR"),  // water parameters (Object_SetWaterParam hands them out)
    SpaceTag("ATYP"),  // the scripts' actor types table
    SpaceTag("SPEL"),  // the spell table (host variable SpellCast_Spells)
    SpaceTag("ITEM"),  // the owned inventory items (Inventory_Get hands them out)
};

}  // namespace

bool Space_KindScriptWritable(u32 kind) {
  for (u32 k : kScriptWritableKinds)
    if (k == kind) return true;
  return false;
}

bool Space_ScriptWritable(u32 addr, u32 len) {
  u32 kind;
  return addr && RangeInBlock(addr, len, &kind) && Space_KindScriptWritable(kind);
}

void* Space_ScriptSpan(u32 addr, u32 len) {
  return Space_ScriptWritable(addr, len) ? S().base + addr : nullptr;
}

bool Space_Contains(const void* p) {
  Space& s = S();
  auto* b = static_cast<const u8*>(p);
  return s.base && b >= s.base + kSpaceLowGuard && b < s.base + s.committed;
}

u32 Space_BytesInUse() { return u32(S().inUse); }
u32 Space_BlockCount() { return u32(S().blocks.size()); }
u32 Space_CommittedBytes() { return u32(S().committed - kSpaceLowGuard); }

u32 Space_ListBlocks(SpaceBlockInfo* out, u32 max) {
  u32 n = 0;
  for (const auto& [addr, b] : S().blocks) {
    if (out && n < max) out[n] = {addr, b.size, b.kind};
    ++n;
  }
  return n;
}

bool Space_Read(u32 addr, void* dst, u32 len) {
  void* p = Space_Span(addr, len);
  if (!p) return false;
  std::memcpy(dst, p, len);
  return true;
}

bool Space_Write(u32 addr, const void* src, u32 len) {
  void* p = Space_Span(addr, len);
  if (!p) return false;
  std::memcpy(p, src, len);
  return true;
}

const char* Space_Str(u32 addr, u32 maxLen, u32* lenOut) {
  SpaceBlockInfo info;
  if (!addr || !Space_Lookup(addr, &info) || addr >= info.addr + info.size) return nullptr;
  u32 avail = info.addr + info.size - addr;
  if (avail > maxLen) avail = maxLen;
  const char* p = reinterpret_cast<const char*>(S().base + addr);
  u32 n = 0;
  while (n < avail && p[n]) ++n;
  if (lenOut) *lenOut = n;
  return p;
}
