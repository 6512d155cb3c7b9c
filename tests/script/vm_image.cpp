// The image loader: section tables in any order, and a table of broken files
// each refused with its result code.
#include "script/vm_image.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/vm_image_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Builds one small valid image and feeds the loader reordered, patched and damaged forms of it,
// checking the result code, the address slots and that a refused file leaves no blocks behind.
// Loaded performs the load when constructed and frees the blocks when destroyed. The broken files
// come from the kBroken table, which one parameterised test walks through. Patches by index rely
// on the section order that the builder gives: code, data, exports, imports.
VmImageBuilder Small() {
  VmImageBuilder b;
  b.Emit(103);
  b.Label("main");
  b.Emit(1, Glob(0), Imm(7));
  b.Emit(101);
  b.Export("main", "main", 0);
  b.Import("PrintInt");
  b.DataWords(16, {1, 2, 3});
  return b;
}

// Members are initialised in the order they are declared, so image and sections must stay above
// result: the load that yields result writes into both. The destructor runs after a refused load
// too.
struct Loaded {
  VmImage image{};
  VmSections sections;
  i32 result = 0;
  explicit Loaded(const std::vector<u8>& bytes) : result(VM_LoadImage(&image, &sections, bytes)) {}
  ~Loaded() { VM_FreeBlocks(&image); }
};

TEST(VmImage, LoadsSectionsInAnyOrderAndFillsTheAddressSlots) {
  std::vector<VmImageSection> s = Small().Sections();
  std::reverse(s.begin(), s.end());
  std::vector<u8> bytes = VmImage_Pack(s);
  Loaded l(bytes);
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.sections.count, 4);
  ASSERT_TRUE(l.image.code && l.image.data && l.image.exports && l.image.imports);
  const VmCodeHeader* c = l.image.code.get();
  EXPECT_EQ(c->count, 3);
  // The code header takes 28 bytes and the instructions follow it. Symbol and data tables have a
  // header of 12 bytes, hence the + 12 for their first element.
  EXPECT_EQ(c->first.a, l.image.code.a + 28);
  EXPECT_EQ(l.image.exports.get()->first, l.image.exports.a + 12);
  const VmSymbol* main = VM_FindNameRecord(l.image.exports.get(), VM_HashName("main"));
  ASSERT_NE(main, nullptr);
  // The label was set after one instruction had been emitted, so "main" starts at index 1.
  EXPECT_EQ(main->value, 1u);
  EXPECT_EQ(main->sizeOrOffset, 4u);
  EXPECT_EQ(VM_FindNameRecord(l.image.exports.get(), VM_HashName("nope")), nullptr);
  EXPECT_EQ(VM_FindNameRecord(nullptr, 1), nullptr);
}

TEST(VmImage, SlotsAreFilledWhateverTheFileStores) {
  std::vector<VmImageSection> s = Small().Sections();
  // If the stored bytes were kept, the slot would read 0xEEEEEEEE; the loader has to overwrite it
  // with the real address.
  for (int i = 24; i < 28; ++i) s[0].body[i] = 0xEE;   // CODE instruction slot
  for (int i = 8; i < 12; ++i) s[1].body[i] = 0xEE;    // DATA element slot
  Loaded l(VmImage_Pack(s));
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.image.code.get()->first.a, l.image.code.a + 28);
  EXPECT_EQ(l.image.data.get()->first, l.image.data.a + 12);
}

TEST(VmImage, CodeOnlyImageLoads) {
  VmImageBuilder b;
  b.Emit(103);
  Loaded l(b.Build());
  ASSERT_EQ(l.result, 0);
  EXPECT_FALSE(l.image.data || l.image.exports || l.image.imports);
}

TEST(VmImage, FirstOfTwoCodeSectionsWinsAndOtherTagsAreIgnored) {
  VmImageBuilder a, b;
  a.Emit(103);
  b.Emit(103);
  b.Emit(103);
  // The two code sections hold one and two instructions, so the count shows which was taken. The
  // lower-case tag with an empty body must not be mistaken for code.
  std::vector<VmImageSection> s = {{"XTRA", {1, 2, 3}}, a.Sections()[0], b.Sections()[0], {"code", {}}};
  Loaded l(VmImage_Pack(s));
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.image.code.get()->count, 1);
}

TEST(VmImage, MissingArgumentsAreInParam) {
  std::vector<u8> bytes = Small().Build();
  // The bytes are a valid image, so the -1 can come only from the missing arguments.
  EXPECT_EQ(VM_LoadImage(nullptr, nullptr, bytes), -1);
  VmImage image{};
  EXPECT_EQ(VM_LoadImage(&image, nullptr, bytes, false), -1);
}

// The image is made by a function, so it is built when its test runs. The name becomes part of the
// test name and must therefore be unique and free of blanks and punctuation other than the
// underscore.
struct Broken {
  const char* name;
  std::function<std::vector<u8>()> make;
  i32 result;
};

// Takes the bytes by value, so the caller's image stays as it was.
std::vector<u8> Patched(std::vector<u8> bytes, size_t at, u32 v) {
  ByteWriter w;
  w.bytes = std::move(bytes);
  w.Patch32(at, v);
  return w.bytes;
}

// File offset of the body of section i of an image packed from Small().
size_t BodyOffset(const std::vector<u8>& bytes, size_t i) {
  // A table entry holds the tag, then the body offset at + 4 and the size at + 8. Copying the word
  // out avoids a misaligned read.
  u32 v;
  std::memcpy(&v, bytes.data() + VmImage_EntryOffset(i) + 4, 4);
  return v;
}

// A negative count comes back unchanged as the result, so -7 in the file gives -7. A missing code
// section gives -6, and -2 stands for contents that are too short or reach past their bounds.
const Broken kBroken[] = {
    {"empty_file", [] { return std::vector<u8>{}; }, -2},
    {"short_magic", [] { return std::vector<u8>{'P', 'E'}; }, -2},
    {"wrong_magic", [] { return VmImage_Pack(Small().Sections(), {.magic = 0x4551, .count = {}}); }, -3},
    {"no_count", [] { return std::vector<u8>{'P', 'E', 0, 0}; }, -2},
    {"count_zero", [] { return VmImage_Pack({}, {}); }, -6},
    {"count_minus_4", [] { return VmImage_Pack(Small().Sections(), {.magic = 0x4550, .count = -4}); }, -4},
    {"count_minus_7", [] { return VmImage_Pack(Small().Sections(), {.magic = 0x4550, .count = -7}); }, -7},
    {"count_minus_9", [] { return VmImage_Pack(Small().Sections(), {.magic = 0x4550, .count = -9}); }, -9},
    {"table_past_end", [] { return VmImage_Pack(Small().Sections(), {.magic = 0x4550, .count = 1000}); }, -2},
    {"huge_count", [] { return VmImage_Pack(Small().Sections(), {.count = 0x7FFFFFFF}); }, -2},
    {"no_code", [] {
       auto s = Small().Sections();
       s.erase(s.begin());
       return VmImage_Pack(s);
     }, -6},
    {"lower_case_code", [] {
       auto s = Small().Sections();
       s[0].tag = "code";
       return VmImage_Pack(s);
     }, -6},
    {"code_size_zero", [] { return Patched(Small().Build(), VmImage_EntryOffset(0) + 8, 0); }, -2},
    {"code_past_end", [] { return Patched(Small().Build(), VmImage_EntryOffset(0) + 8, 0x10000); }, -2},
    {"code_offset_past_end", [] { return Patched(Small().Build(), VmImage_EntryOffset(0) + 4, 0xFFFFFFF0); }, -2},
    {"code_shorter_than_header", [] {
       // Twenty bytes are fewer than the 28 of the code header.
       VmImageSection c{"CODE", std::vector<u8>(20, 0)};
       return VmImage_Pack({c});
     }, -2},
    {"instruction_count_negative", [] {
       auto b = Small().Build();
       return Patched(b, BodyOffset(b, 0), u32(-11));
     }, -11},
    {"instruction_count_too_big", [] {
       auto b = Small().Build();
       // The count is the first word of the body; 4 is one more than the three instructions
       // present.
       return Patched(b, BodyOffset(b, 0), 4);
     }, -2},
    {"data_count_negative", [] {
       auto b = Small().Build();
       return Patched(b, BodyOffset(b, 1), u32(-5));
     }, -5},
    {"data_chunk_past_section", [] {
       auto b = Small().Build();
       // Skips the 12-byte table header and the first word of the chunk to reach its byte count.
       return Patched(b, BodyOffset(b, 1) + 12 + 4, 1000);  // chunk byte count
     }, -2},
    {"data_count_too_big", [] {
       auto b = Small().Build();
       return Patched(b, BodyOffset(b, 1), 2);
     }, -2},
    {"export_count_too_big", [] {
       auto b = Small().Build();
       return Patched(b, BodyOffset(b, 2), 2);
     }, -2},
    {"import_count_negative", [] {
       auto b = Small().Build();
       return Patched(b, BodyOffset(b, 3), u32(-8));
     }, -8},
    {"table_shorter_than_header", [] {
       auto s = Small().Sections();
       s[2].body.resize(8);
       return VmImage_Pack(s);
     }, -2},
};

// The test framework finds this by argument lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }

class VmBrokenImages : public ::testing::TestWithParam<Broken> {};

TEST_P(VmBrokenImages, AreRefusedWithTheirCode) {
  u32 blocksBefore = Space_BlockCount();
  {
    // The inner scope frees the image before the blocks are counted again.
    Loaded l(GetParam().make());
    EXPECT_EQ(l.result, GetParam().result);
    EXPECT_FALSE(l.image.code || l.image.data || l.image.exports || l.image.imports);
  }
  EXPECT_EQ(Space_BlockCount(), blocksBefore);  // nothing left behind
}

INSTANTIATE_TEST_SUITE_P(Table, VmBrokenImages, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VmImage, ErrorTexts) {
  char buf[64];
  EXPECT_STREQ(VM_LoadErrorText(-3, buf, sizeof buf), "invalid signature");
  EXPECT_STREQ(VM_LoadErrorText(-6, buf, sizeof buf), "no 'CODE' section present");
  // A code without a text of its own is written into the caller's buffer with its number.
  EXPECT_STREQ(VM_LoadErrorText(-9, buf, sizeof buf), "unknown reason (-9), please report");
}

TEST(VmImage, HashIsDjb2OverSignedBytes) {
  EXPECT_EQ(VM_HashName(""), 5381u);
  // The hash starts at 5381 and takes hash * 33 + byte for a character: 177573 + 97 = 177670 for
  // "a".
  EXPECT_EQ(VM_HashName("a"), 5381u * 33 + 'a');
  // Read as unsigned, the byte would add 233 and give 177806 instead of 177550, and names with
  // such bytes would no longer match.
  EXPECT_EQ(VM_HashName("\xE9"), 5381u * 33 - 23);  // 0xE9 as a signed byte is -23
}

}  // namespace
