#include "actors/grp.h"

#include "core/file.h"
#include "core/log.h"
#include "core/lzss.h"
#include "core/space.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr u32 kMagicPacked = 0x43505247;  // "GRPC"
constexpr u32 kMagicGrp0 = 0x30505247;    // "GRP0"
constexpr u32 kMagicGrp1 = 0x31505247;    // "GRP1"
constexpr u32 kMagicOff = 0x2046464F;     // "OFF "
constexpr u32 kPackedHead = 12;
// Larger unpacked sizes are refused before anything is allocated.
constexpr u32 kMaxUnpacked = 0x40000000;

u32 Word(const u8* image, u32 at) {
  u32 v;
  std::memcpy(&v, image + at, 4);
  return v;
}

// The words of one image that hold offsets, gathered and checked before any
// is rewritten. A word is rewritten once: a layout whose tables fall on each
// other (a record's offset fields on the header's own words, a field over a
// count) is refused rather than relocated twice.
struct Relocation {
  const u8* image;
  u32 size;
  std::vector<u32> words;   // offset words
  std::vector<u32> counts;  // count words the tables were checked with
  bool ok = true;

  u32 At(u32 at) {
    if (u64(at) + 4 > size) {
      ok = false;
      return 0;
    }
    return Word(image, at);
  }
  // A word holding an offset into the image.
  u32 Offset(u32 at) {
    const u32 v = At(at);
    if (ok && v > size) ok = false;
    if (ok) words.push_back(at);
    return v;
  }
  // A table: the offset word at `at`, the count word at countAt, records of
  // recordSize bytes whose words at the given offsets are offsets too.
  void Table(u32 at, u32 countAt, u32 recordSize, std::initializer_list<u32> fields) {
    const u32 count = At(countAt), start = Offset(at);
    counts.push_back(countAt);
    // A table with records must lie past the header word 0 and inside the image.
    if (!ok || (count && start == 0) || u64(start) + u64(count) * recordSize > size) {
      ok = false;
      return;
    }
    for (u32 i = 0; i < count && ok; ++i)
      for (u32 f : fields) Offset(start + i * recordSize + f);
  }
  // No offset word listed twice or overlapping another one or a count word.
  bool Disjoint() {
    std::sort(words.begin(), words.end());
    for (size_t i = 1; i < words.size(); ++i)
      if (words[i] - words[i - 1] < 4) return false;
    for (u32 c : counts) {
      auto it = std::lower_bound(words.begin(), words.end(), c > 3 ? c - 3 : 0);
      if (it != words.end() && *it < c + 4) return false;
    }
    return true;
  }
  bool Apply(u32 base) {
    if (!ok || !Disjoint()) return false;
    u8* bytes = static_cast<u8*>(Space_Span(base, size));
    for (u32 at : words) {
      const u32 v = Word(bytes, at) + base;
      std::memcpy(bytes + at, &v, 4);
    }
    return true;
  }
};

Relocation Begin(u32 image, u32 size) {
  const u8* bytes = static_cast<const u8*>(Space_Span(image, size));
  Relocation r{bytes, bytes ? size : 0, {}, {}};
  r.ok = bytes != nullptr;
  return r;
}

// Bytes read first when the loader may read spans apart: enough for the
// header and tables of most files, in one read.
constexpr u32 kHeadBytes = 4096;

void FreeSpans(GrpSpan* spans, u32 count) {
  for (u32 k = 0; k < count; ++k) {
    Space_Free(spans[k].block);
    spans[k].block = 0;
  }
}

// Reads an unpacked mesh-level image on from `have`: the spans `ask` names
// into blocks of their own, the rest into the image, in one read; or nothing
// when it names none (or their blocks cannot be had). Answers the bytes read
// so far; *count the spans read apart.
u32 ReadApart(u32 file, u8* bytes, u32 size, u32 have, GrpSpansFn ask, GrpSpan* spans, u32* count, bool* ok) {
  u32 need = 0;
  u32 n = ask(bytes, have, size, &need, spans);
  if (n == 0 && need > have && need <= size) {
    if (File_Read(file, bytes + have, need - have) != need - have) {
      *ok = false;
      return have;
    }
    have = need;
    n = ask(bytes, have, size, &need, spans);
  }
  if (n == 0 || n > kGrpMaxSpans) return have;
  // In file order, each inside the file, none overlapping.
  u32 order[kGrpMaxSpans];
  for (u32 k = 0; k < n; ++k) order[k] = k;
  std::sort(order, order + n, [&](u32 a, u32 b) { return spans[a].at < spans[b].at; });
  u64 at = 0;
  for (u32 k = 0; k < n; ++k) {
    const GrpSpan& s = spans[order[k]];
    if (s.at < at || u64(s.at) + s.bytes > size || s.bytes == 0) return have;
    at = u64(s.at) + s.bytes;
  }
  for (u32 k = 0; k < n; ++k) {
    spans[k].block = Space_AllocUninit(spans[k].bytes, spans[k].kind);
    if (!spans[k].block) {
      FreeSpans(spans, n);
      return have;
    }
  }
  // What of a span the first read took is copied to its block; the rest of
  // the file is read on, the spans into their blocks.
  FilePart parts[2 * kGrpMaxSpans + 1];
  u32 p = 0;
  u32 from = have;
  for (u32 k = 0; k < n; ++k) {
    const GrpSpan& s = spans[order[k]];
    u8* block = static_cast<u8*>(Space_Span(s.block, s.bytes));
    const u32 taken = s.at < have ? std::min(have - s.at, s.bytes) : 0;
    if (taken) std::memcpy(block, bytes + s.at, taken);
    if (taken == s.bytes) continue;
    if (s.at > from) parts[p++] = {bytes + from, s.at - from};
    parts[p++] = {block + taken, s.bytes - taken};
    from = s.at + s.bytes;
  }
  if (size > from) parts[p++] = {bytes + from, size - from};
  if (File_ReadParts(file, parts, p) != u64(size) - have) {
    FreeSpans(spans, n);
    *ok = false;
    return have;
  }
  *count = n;
  return size;
}

// The whole file in a new space block, unpacked when it is a packed
// container; with `ask`, an unpacked mesh-level image's spans it names are
// read apart (*count of them).
u32 ReadImage(const char* path, u32* sizeOut, GrpSpansFn ask = nullptr, GrpSpan* spans = nullptr,
              u32* count = nullptr) {
  const u32 file = File_Open(path, 0, 0);
  if (!file) return 0;
  const i64 size = File_Size(file);
  u32 block = 0;
  if (size >= 4 && size <= 0xFFFF0000ll) block = Space_AllocUninit(u32(size), kSpaceContainer);
  if (block) {
    u8* bytes = static_cast<u8*>(Space_Span(block, u32(size)));
    u32 have = 0;
    bool ok = true;
    if (ask) {
      have = std::min(u32(size), kHeadBytes);
      ok = File_Read(file, bytes, have) == have;
      if (ok && Word(bytes, 0) == kMagicOff) have = ReadApart(file, bytes, u32(size), have, ask, spans, count, &ok);
    }
    if (!ok || (have < size && File_Read(file, bytes + have, u32(size) - have) != u64(size) - have)) {
      if (count) FreeSpans(spans, *count), *count = 0;
      Space_Free(block);
      block = 0;
    }
  }
  File_Close(file);
  if (!block) return 0;
  const u8* bytes = static_cast<const u8*>(Space_Span(block, u32(size)));
  *sizeOut = u32(size);
  if (Word(bytes, 0) != kMagicPacked) return block;

  u32 unpacked = 0, packed = 0, out = 0;
  if (size >= kPackedHead) {
    unpacked = Word(bytes, 4);
    packed = Word(bytes, 8);
  }
  u32 image = 0;
  if (size >= kPackedHead && u64(packed) + kPackedHead == u64(size) && unpacked >= 4 &&
      unpacked <= kMaxUnpacked && unpacked <= u64(packed) * kLzssMaxExpansion)
    image = Space_AllocUninit(unpacked + 1, kSpaceContainer);
  if (image) {
    // One byte of room past the stated size: a stream that runs longer
    // fills it and is refused instead of being cut to the size.
    u32 in = packed;
    out = unpacked + 1;
    LZSS_DecodeMem(bytes + kPackedHead, static_cast<u8*>(Space_Span(image, unpacked + 1)), &in, &out);
  }
  Space_Free(block);
  if (image && out != unpacked) {
    Space_Free(image);
    image = 0;
  }
  *sizeOut = unpacked;
  return image;
}

}  // namespace

bool Grp_Relocate(u32 image, u32 size) {
  Relocation r = Begin(image, size);
  r.Table(16, 12, kOffImageRecord, {44});
  r.Table(24, 20, kOffModelRecord, {12, 16, 20, 24});
  r.Offset(32);
  return r.Apply(image);
}

namespace {
// The tables both group layouts share.
void GroupTables(Relocation* r) {
  r->Table(16, 12, kGrpMaterialRecord, {84});
  r->Table(24, 20, kGrpModelRecord, {12, 16, 20, 24});
  r->Offset(32);
}
}  // namespace

bool Grp_Relocate0(u32 image, u32 size) {
  Relocation r = Begin(image, size);
  GroupTables(&r);
  return r.Apply(image);
}

bool Grp_Relocate1(u32 image, u32 size) {
  Relocation r = Begin(image, size);
  GroupTables(&r);
  r.Table(40, 36, kGrpSoundRecord, {44});
  return r.Apply(image);
}

namespace {
u32 Load(const char* path, u32* sizeOut, GrpSpansFn ask, GrpSpan* spans, u32* apart) {
  u32 size = 0;
  const u32 image = path ? ReadImage(path, &size, ask, spans, apart) : 0;
  if (!image) return 0;
  u8* bytes = static_cast<u8*>(Space_Span(image, size));
  const u32 magic = Word(bytes, 0);
  const bool ok = magic == kMagicGrp0   ? Grp_Relocate0(image, size)
                  : magic == kMagicGrp1 ? Grp_Relocate1(image, size)
                                        : Grp_Relocate(image, size);
  if (!ok) {
    Log_Add3("Damaged container: ", path, nullptr);
    Space_Free(image);
    if (apart) FreeSpans(spans, *apart), *apart = 0;
    return 0;
  }
  if (magic == kMagicOff) {
    // Relocation checked this table and rewrote word 16 once; the clearing
    // still runs only over the span it checks here.
    const u32 count = Word(bytes, 12), table = Word(bytes, 16) - image;
    if (u8* records = static_cast<u8*>(Space_SpanN(image + table, count, kOffImageRecord)))
      for (u32 i = 0; i < count; ++i) std::memset(records + u64(i) * kOffImageRecord + 40, 0, 4);
  }
  if (sizeOut) *sizeOut = size;
  return image;
}
}  // namespace

u32 Grp_Load(const char* path, u32* sizeOut) { return Load(path, sizeOut, nullptr, nullptr, nullptr); }

u32 Grp_LoadApart(const char* path, u32* sizeOut, GrpSpansFn spans, GrpSpan out[kGrpMaxSpans], u32* spanCount) {
  *spanCount = 0;
  for (u32 k = 0; k < kGrpMaxSpans; ++k) out[k].block = 0;
  return Load(path, sizeOut, spans, out, spanCount);
}
