// The script space: one 4 GiB region addressed by 32-bit space addresses.
//
// Script memory, every record of a fixed stored layout and the blocks the
// engine hands to scripts live here, so that a 32-bit word stored in a record
// or written by a script can name them. Address 0 is null and the first 64 KiB
// are never committed. The region never moves.
//
// Every block carries a kind tag and its size. Translation (Space_Ptr and
// friends) answers null unless the whole byte range lies inside one live
// block, so a stale or forged address can never reach native memory.
#pragma once
#include "core/types.h"

#include <cstring>

// Four-character kind tags: SpaceTag("RARR"). Each subsystem defines its own.
constexpr u32 SpaceTag(const char (&s)[5]) {
  return u32(u8(s[0])) | u32(u8(s[1])) << 8 | u32(u8(s[2])) << 16 | u32(u8(s[3])) << 24;
}
constexpr u32 kSpaceRaw = SpaceTag("RAW ");

// Host variables that are not fields of a record of their own kind.
constexpr u32 kSpaceHostVariable = SpaceTag("HVAR");

constexpr u32 kSpaceLowGuard = 0x10000;  // never committed

struct SpaceBlockInfo {
  u32 addr;  // first byte of the block
  u32 size;  // bytes requested
  u32 kind;
};

// Reserves the region (idempotent; the allocator calls it on first use).
void Space_Init();
u8* Space_Base();

// Allocates size bytes, zero-filled, 16-byte aligned. Answers 0 on failure
// (size 0 gives a valid 1-byte block so that every allocation has an address).
u32 Space_Alloc(u32 size, u32 kind = kSpaceRaw);
// As Space_Alloc but the bytes are left as they were: only for blocks the
// caller fills wholly at once (a file read into it, a copy), where zeroing
// first would write every byte twice.
u32 Space_AllocUninit(u32 size, u32 kind = kSpaceRaw);
// A zero-filled block for count records of size bytes; 0 when the product
// (taken in 64 bits) does not fit the space or the block cannot be made.
u32 Space_AllocArray(u64 count, u64 size, u32 kind = kSpaceRaw);
// A zero-filled block that scripts hold the address of for the life of the
// process (host variables and the words they name): never freed, and a
// space that cannot hold it ends the program with "Out of memory: the
// script space cannot hold <what>".
void* Space_AllocForever(u32 size, u32 kind, const char* what);
template <typename T>
T& Space_Forever(u32 kind, const char* what) {
  return *static_cast<T*>(Space_AllocForever(sizeof(T), kind, what));
}
// Frees a block by its start address; 0 and unknown addresses are ignored
// (an unknown address is logged as a fault to stderr in debug builds).
void Space_Free(u32 addr);
// Resizes a block keeping min(old, new) bytes; new bytes are zero. Answers the
// (possibly moved) address, or 0 with the old block untouched. addr 0 allocates.
u32 Space_Realloc(u32 addr, u32 newSize, u32 kind = kSpaceRaw);

// The live block containing addr, or false.
bool Space_Lookup(u32 addr, SpaceBlockInfo* out);
// True when [addr, addr+len) lies inside one live block.
bool Space_Valid(u32 addr, u32 len);
// As Space_Valid and the block's kind is kind.
bool Space_ValidKind(u32 addr, u32 len, u32 kind);
// True when addr is the first byte of a live block of kind.
bool Space_IsBlock(u32 addr, u32 kind);

// Blocks held through a word that scripts can write (a container header or a
// block address inside a script-writable record) name that word as their
// owner. Before the engine frees, grows or writes through such a word it asks
// Space_Owns, so a forged or copied word never reaches a block that is not
// its own. Reallocation keeps the owner. A holder outside the space (engine
// memory, which no script writes) owns the blocks that no word in the space
// owns.
void Space_SetOwner(u32 addr, const void* holder);
// True when addr is the first byte of a live block of kind owned by holder.
bool Space_Owns(const void* holder, u32 addr, u32 kind);

// Native pointer for [addr, addr+len), or null when the range is not inside
// one live block.
void* Space_Span(u32 addr, u32 len);
// Native pointer for count records of size bytes at addr: the product is
// taken in 64 bits, so a count read from a file or a script can never wrap
// into a short span. Loops must run over no more than the count checked here.
void* Space_SpanN(u32 addr, u64 count, u64 size);
template <typename T>
inline T* Space_Array(u32 addr, u64 count) {
  return static_cast<T*>(Space_SpanN(addr, count, sizeof(T)));
}
// The space address of p, or 0 when p is null or does not point into the
// committed part of the region (a native pointer never becomes an address).
u32 Space_AddrOf(const void* p);
// True when p points into the committed part of the region.
bool Space_Contains(const void* p);

// Whether scripts may store into blocks of a kind. Script memory, call and
// message blocks, host variables and the engine records handed to scripts by
// address are script-writable; every other kind is engine-private. The list
// of script-writable kinds is kept in one place (core/space.cpp).
bool Space_KindScriptWritable(u32 kind);
// True when [addr, addr+len) lies inside one live block of a script-writable
// kind: the check behind every script store and every host function that
// writes where a script says.
bool Space_ScriptWritable(u32 addr, u32 len);
// Native pointer for [addr, addr+len) when Space_ScriptWritable holds, else
// null: every destination the engine writes to on a script's word.
void* Space_ScriptSpan(u32 addr, u32 len);

// Statistics for tests and the log.
u32 Space_BytesInUse();
u32 Space_BlockCount();
u32 Space_CommittedBytes();
// Up to max live blocks in address order; answers how many there are in all.
u32 Space_ListBlocks(SpaceBlockInfo* out, u32 max);

template <typename T>
inline T* Space_Ptr(u32 addr) {
  return static_cast<T*>(Space_Span(addr, sizeof(T)));
}

// A 32-bit space address of a T, as stored inside fixed-layout records.
template <typename T>
struct Addr32 {
  u32 a = 0;

  Addr32() = default;
  constexpr explicit Addr32(u32 addr) : a(addr) {}
  static Addr32 Of(const T* p) { return Addr32(Space_AddrOf(p)); }

  explicit operator bool() const { return a != 0; }
  bool operator==(const Addr32&) const = default;

  // Checked translation: null when the record does not lie inside a block.
  T* get() const { return a ? Space_Ptr<T>(a) : nullptr; }
  // Element i of an array starting here, checked as a whole record.
  T* at(u32 i) const {
    u64 off = u64(a) + u64(i) * sizeof(T);
    return a && off <= 0xFFFFFFFFull ? Space_Ptr<T>(u32(off)) : nullptr;
  }
};
static_assert(sizeof(Addr32<int>) == 4);

// Copies between native memory and the space with checks; answer false on a
// range outside one block.
bool Space_Read(u32 addr, void* dst, u32 len);
bool Space_Write(u32 addr, const void* src, u32 len);
// Bounded string at addr: answers a pointer to at most maxLen bytes that are
// inside one block, and their length up to the first zero (or maxLen, or the
// end of the block). Null when addr is not inside a block.
const char* Space_Str(u32 addr, u32 maxLen, u32* lenOut);
