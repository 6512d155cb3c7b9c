// Host functions: the C library's heap, memory and string functions on
// script data, and the shared random generator.
//
// Heap blocks are blocks of their own kind in the script space, so that
// free and realloc can refuse any address that is not the start of one.
// Every pointer and length is checked against the block it falls in; a
// string ends at its first zero or at the end of its block. Copies run
// ascending byte by byte in effect, so overlapping areas give one defined
// result (a forward overlap repeats the source's leading bytes).
#include "core/random.h"
#include "script/api_host.h"
#include "script/vm_api.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace {

constexpr u32 kVmKindHeap = SpaceTag("VMHP");
std::unordered_set<u32> gHeapBlocks;

bool IsHeapBlock(u32 addr) { return gHeapBlocks.count(addr) != 0; }

u8* WriteBytes(Vm& vm, u32 addr, u32 n) { return static_cast<u8*>(VM_ArgSpan(vm, addr, n, true)); }
const u8* ReadBytes(Vm& vm, u32 addr, u32 n) { return static_cast<const u8*>(VM_ArgSpan(vm, addr, n, false)); }

// What an ascending byte-by-byte copy leaves when dst lies inside the source:
// the first (dst - src) bytes repeated.
void CopyAscending(u8* dst, const u8* src, u32 n) {
  if (dst <= src || dst >= src + n) {
    std::memmove(dst, src, n);
    return;
  }
  const u32 period = u32(dst - src);
  for (u32 done = 0; done < n;) {
    u32 step = n - done < period ? n - done : period;
    std::memcpy(dst + done, src, step);
    done += step;
  }
}

// The script string at addr and its length (see VM_ArgStr).
struct Str {
  const u8* p;
  u32 len;
};
Str ArgStr(Vm& vm, u32 addr, u32 maxLen = ~0u) {
  u32 len = 0;
  const char* s = VM_ArgStr(vm, addr, maxLen, &len);
  return {reinterpret_cast<const u8*>(s), len};
}

// Compares two bounded strings as unsigned bytes: -1, 0 or 1.
i32 Compare(const Str& a, const Str& b, u32 limit) {
  for (u32 i = 0; i < limit; ++i) {
    u32 ca = i < a.len ? a.p[i] : 0, cb = i < b.len ? b.p[i] : 0;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
  return 0;
}

// Copies src (and a terminator) to dst, checked as one span of len + 1.
void PutString(Vm& vm, u32 dst, const Str& src) {
  u8* d = WriteBytes(vm, dst, src.len + 1);
  CopyAscending(d, src.p, src.len);
  d[src.len] = 0;
}

bool IsBlank(u8 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void MapLetters(Vm& vm, u32 args, char from, char to, int shift) {
  u32 addr = VM_Arg(vm, args, 1);
  u32 len = ArgStr(vm, addr).len;
  if (len) {
    u8* p = WriteBytes(vm, addr, len);
    for (u32 i = 0; i < len; ++i)
      if (p[i] >= u8(from) && p[i] <= u8(to)) p[i] = u8(p[i] + shift);
  }
  VM_Return(vm, args, addr);
}

}  // namespace

void VM_HeapFreeAll() {
  for (u32 a : gHeapBlocks) Space_Free(a);
  gHeapBlocks.clear();
}

void Host_malloc(Vm& vm, u32 args) {
  u32 a = Space_Alloc(VM_Arg(vm, args, 1), kVmKindHeap);
  if (a) gHeapBlocks.insert(a);
  VM_Return(vm, args, a);
}

void Host_realloc(Vm& vm, u32 args) {
  u32 block = VM_Arg(vm, args, 1), size = VM_Arg(vm, args, 2);
  if (block && !IsHeapBlock(block)) return VM_Return(vm, args, 0);  // refused: not a heap block
  u32 a = Space_Realloc(block, size, kVmKindHeap);
  if (a) {
    gHeapBlocks.erase(block);
    gHeapBlocks.insert(a);
  }
  VM_Return(vm, args, a);
}

void Host_free(Vm& vm, u32 args) {
  u32 block = VM_Arg(vm, args, 1);
  if (!block || !IsHeapBlock(block)) return VM_Return(vm, args, 0);  // a non-heap address is refused
  gHeapBlocks.erase(block);
  Space_Free(block);
  VM_Return(vm, args, 1);
}

void Host_memcpy(Vm& vm, u32 args) {
  u32 dst = VM_Arg(vm, args, 1), src = VM_Arg(vm, args, 2), n = VM_Arg(vm, args, 3);
  if (n) {
    const u8* s = ReadBytes(vm, src, n);
    CopyAscending(WriteBytes(vm, dst, n), s, n);
  }
  VM_Return(vm, args, dst);
}

void Host_memset(Vm& vm, u32 args) {
  u32 dst = VM_Arg(vm, args, 1), value = VM_Arg(vm, args, 2), n = VM_Arg(vm, args, 3);
  if (n) std::memset(WriteBytes(vm, dst, n), int(value & 0xFF), n);
  VM_Return(vm, args, dst);
}

void Host_strlen(Vm& vm, u32 args) { VM_Return(vm, args, ArgStr(vm, VM_Arg(vm, args, 1)).len); }

void Host_strcpy(Vm& vm, u32 args) {
  u32 dst = VM_Arg(vm, args, 1);
  PutString(vm, dst, ArgStr(vm, VM_Arg(vm, args, 2)));
  VM_Return(vm, args, dst);
}

void Host_strncpy(Vm& vm, u32 args) {
  u32 dst = VM_Arg(vm, args, 1), src = VM_Arg(vm, args, 2), n = VM_Arg(vm, args, 3);
  if (n) {
    Str s = ArgStr(vm, src, n);
    u8* d = WriteBytes(vm, dst, n);
    CopyAscending(d, s.p, s.len);
    std::memset(d + s.len, 0, n - s.len);
  }
  VM_Return(vm, args, dst);
}

void Host_strcmp(Vm& vm, u32 args) {
  Str a = ArgStr(vm, VM_Arg(vm, args, 1)), b = ArgStr(vm, VM_Arg(vm, args, 2));
  VM_Return(vm, args, u32(Compare(a, b, ~0u)));
}

void Host_strncmp(Vm& vm, u32 args) {
  u32 n = VM_Arg(vm, args, 3);
  i32 r = 0;
  if (n) r = Compare(ArgStr(vm, VM_Arg(vm, args, 1), n), ArgStr(vm, VM_Arg(vm, args, 2), n), n);
  VM_Return(vm, args, u32(r));
}

void Host_atoi(Vm& vm, u32 args) {
  Str s = ArgStr(vm, VM_Arg(vm, args, 1));
  u32 i = 0;
  while (i < s.len && IsBlank(s.p[i])) ++i;
  bool negative = i < s.len && s.p[i] == '-';
  if (i < s.len && (s.p[i] == '-' || s.p[i] == '+')) ++i;
  i64 v = 0;
  for (; i < s.len && s.p[i] >= '0' && s.p[i] <= '9'; ++i)
    if (v <= 0x80000000ll) v = v * 10 + (s.p[i] - '0');
  if (negative) v = -v;
  // Out-of-range values saturate, as the C library's conversion does.
  VM_Return(vm, args, u32(i32(v < -0x80000000ll ? -0x80000000ll : v > 0x7FFFFFFFll ? 0x7FFFFFFFll : v)));
}

void Host_itoa(Vm& vm, u32 args) {
  u32 dst = VM_Arg(vm, args, 1);
  char text[16];
  int n = std::snprintf(text, sizeof text, "%d", i32(VM_Arg(vm, args, 2)));
  PutString(vm, dst, {reinterpret_cast<const u8*>(text), u32(n)});
  VM_Return(vm, args, dst);
}

void Host_strcat(Vm& vm, u32 args) {
  u32 dst = VM_Arg(vm, args, 1);
  u32 end = ArgStr(vm, dst).len;
  Str s = ArgStr(vm, VM_Arg(vm, args, 2));
  PutString(vm, dst + end, s);
  VM_Return(vm, args, dst);
}

void Host_strlwr(Vm& vm, u32 args) { MapLetters(vm, args, 'A', 'Z', 'a' - 'A'); }
void Host_strupr(Vm& vm, u32 args) { MapLetters(vm, args, 'a', 'z', 'A' - 'a'); }

void Host_rand_max(Vm& vm, u32 args) { VM_Return(vm, args, u32(kRandomMax)); }
void Host_rand(Vm& vm, u32 args) { VM_Return(vm, args, u32(Random_Next())); }

void Host_srand(Vm& vm, u32 args) {
  u32 seed = VM_Arg(vm, args, 1);
  Random_Seed(seed);
  VM_Return(vm, args, seed);
}

void Host_Rand2(Vm& vm, u32 args) {
  i32 a = i32(VM_Arg(vm, args, 1)), b = i32(VM_Arg(vm, args, 2));
  i32 lo = a < b ? a : b, hi = a < b ? b : a;
  // Equal bounds make an empty range: the bound itself, no draw.
  if (lo == hi) return VM_Return(vm, args, u32(lo));
  u32 range = u32(hi) - u32(lo);  // up to 2^32 - 1, unsigned
  VM_Return(vm, args, u32(Random_Next()) % range + u32(lo));
}

void Host_RandF(Vm& vm, u32 args) {
  VM_ReturnF(vm, args, f32((long double)(Random_Next()) * (long double)(3.051851e-05f)));
}
