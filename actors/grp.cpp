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
  Relocation r{bytes, bytes ? size : 0, {}};
  r.ok = bytes != nullptr;
  return r;
}

// The whole file in a new space block, unpacked when it is a packed container.
u32 ReadImage(const char* path, u32* sizeOut) {
  const u32 file = File_Open(path, 0, 0);
  if (!file) return 0;
  const i64 size = File_Size(file);
  u32 block = 0;
  if (size >= 4 && size <= 0xFFFF0000ll) block = Space_AllocUninit(u32(size), kSpaceContainer);
  if (block && File_Read(file, Space_Span(block, u32(size)), u32(size)) != u64(size)) {
    Space_Free(block);
    block = 0;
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

u32 Grp_Load(const char* path, u32* sizeOut) {
  u32 size = 0;
  const u32 image = path ? ReadImage(path, &size) : 0;
  if (!image) return 0;
  u8* bytes = static_cast<u8*>(Space_Span(image, size));
  const u32 magic = Word(bytes, 0);
  const bool ok = magic == kMagicGrp0   ? Grp_Relocate0(image, size)
                  : magic == kMagicGrp1 ? Grp_Relocate1(image, size)
                                        : Grp_Relocate(image, size);
  if (!ok) {
    Log_Add3("Damaged container: ", path, nullptr);
    Space_Free(image);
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
