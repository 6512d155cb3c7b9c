/*
 * Loads OFF and group images through Grp_Load and checks the words it rewrites: offsets counted
 * from the start of the file become addresses in the loaded image. Good images are tried plain and
 * packed, and the caller frees each one. Damaged images are good ones with a word or a length
 * changed, or bare headers built by hand, and each must return 0 and leave no memory in use.
 */
#include "actors/grp.h"

#include "core/space.h"
#include "render/material.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The textures differ in size and come one after the other, so the second one's pixel address
// shows whether its own offset was relocated.
OffMesh TwoTextureMesh() {
  OffMesh m;
  m.textures.push_back(Fixture_OffTexture("A", 4, 4, 1, 2, 3));
  m.textures.push_back(Fixture_OffTexture("B", 4, 2, 4, 5, 6));
  Fixture_OffQuad(&m, {0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, 1);
  Fixture_OffFitBox(&m);
  return m;
}

// Addresses in the space are 32-bit numbers, so a relocated word can be passed back in as the
// image to follow it. The pointer is not checked; callers first assert that the load succeeded.
u32 W(u32 image, u32 at) { return *Space_Ptr<u32>(image + at); }

void Poke(std::vector<u8>* bytes, size_t at, u32 v) { std::memcpy(bytes->data() + at, &v, 4); }

}  // namespace

TEST(Grp, OffImageIsRelocatedInPlaceAndPackedWordsCleared) {
  TempDir dir;
  OffLayout l;
  const std::vector<u8> plain = Fixture_OffImage(TwoTextureMesh(), &l);
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "plain");
    ASSERT_TRUE(Fixture_WriteFile(dir / "M.OFF", packed ? Fixture_PackContainer(plain) : plain));
    const u32 image = Grp_Load("M.OFF");
    ASSERT_NE(image, 0u);
    EXPECT_EQ(W(image, 16), image + l.textures);
    EXPECT_EQ(W(image, 24), image + l.models);
    const ImageRecord* tex = Space_Ptr<ImageRecord>(W(image, 16));
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex[0].packedSize, 0);
    EXPECT_EQ(tex[1].packedSize, 0);
    // The first texture takes 4 x 4 pixels of 3 bytes, so the second starts 48 bytes later.
    EXPECT_EQ(tex[1].pixels, tex[0].pixels + 4 * 4 * 3);
    // Word 12 of the model record leads to its faces and word 24 to its box.
    EXPECT_EQ(W(W(image, 24), 12), image + l.faces);
    EXPECT_EQ(W(W(image, 24), 24), image + l.box);
    Space_Free(image);
  }
}

TEST(Grp, BrokenContainersAreRefused) {
  TempDir dir;
  OffLayout l;
  const std::vector<u8> good = Fixture_OffImage(TwoTextureMesh(), &l);
  struct Case {
    const char* name;
    std::vector<u8> bytes;
  };
  std::vector<Case> cases;
  std::vector<u8> longer = Fixture_PackContainer(good);
  longer.push_back(0);
  cases.push_back({"packed one byte longer than stated", longer});
  std::vector<u8> bigger = Fixture_PackContainer(good);
  Poke(&bigger, 4, u32(good.size() + 1));
  cases.push_back({"unpacks short of its size", bigger});
  std::vector<u8> huge = Fixture_PackContainer(good);
  // So near the 32-bit limit that adding 16 wraps to 0; a size computed from it without care would
  // look small.
  Poke(&huge, 4, 0xFFFFFFF0u);
  cases.push_back({"absurd unpacked size", huge});
  std::vector<u8> table = good;
  Poke(&table, 16, u32(good.size() + 4));
  cases.push_back({"texture table past the end", table});
  std::vector<u8> count = good;
  Poke(&count, 12, 1000000);
  cases.push_back({"texture count past the end", count});
  std::vector<u8> pixel = good;
  Poke(&pixel, l.textures + 44, 0x7FFFFFFF);
  cases.push_back({"pixel offset past the end", pixel});
  std::vector<u8> faces = good;
  Poke(&faces, l.models + 12, u32(good.size() + 1));
  cases.push_back({"face offset past the end", faces});
  // Twenty bytes end just after the texture table's offset, before the model count at 20.
  cases.push_back({"cut header", std::vector<u8>(good.begin(), good.begin() + 20)});
  // Tables that fall on the header's own words: each word would be listed
  // twice (and a count rewritten as an address).
  for (const char* magic : {"OFF ", "GRP0", "GRP1"}) {
    std::vector<u8> onHeader(36, 0);
    std::memcpy(onHeader.data(), magic, 4);
    // One model, while its table offset at 24 stays 0, so the record would begin on the magic
    // itself.
    Poke(&onHeader, 20, 1);
    cases.push_back({"model table at 0", onHeader});
    cases.push_back({"model table at 0, packed", Fixture_PackContainer(onHeader)});
    std::vector<u8> overlap(128, 0);
    std::memcpy(overlap.data(), magic, 4);
    Poke(&overlap, 20, 1);
    Poke(&overlap, 24, 4);  // its fields at 16..28: the header's offsets and a count
    cases.push_back({"model table over the header", overlap});
  }
  std::vector<u8> twice = good;
  // The face offset is at 12 in a model record, and 32 + 12 = 44 is where texture 0 keeps its
  // pixel offset, so one word would be relocated twice.
  Poke(&twice, 24, u32(l.textures + 32));  // the model's face offset on texture 0's pixel word
  cases.push_back({"tables over each other", twice});
  cases.push_back({"empty", {}});
  for (const Case& c : cases) {
    ASSERT_TRUE(Fixture_WriteFile(dir / "B.OFF", c.bytes));
    // Measured anew for each case, so a refusal that keeps its buffer is reported under the case
    // that caused it.
    const u32 before = Space_BytesInUse();
    EXPECT_EQ(Grp_Load("B.OFF"), 0u) << c.name;
    EXPECT_EQ(Space_BytesInUse(), before) << c.name;
  }
  EXPECT_EQ(Grp_Load("MISSING.OFF"), 0u);
}

TEST(Grp, GroupLayoutsRelocateTheirOwnTables) {
  TempDir dir;
  // GRP1: one 88-byte texture, one 44-byte model, no animations, one sound.
  ByteWriter w;
  w.Fixed("GRP1", 4);
  w.Zeros(8);
  w.U32(1);
  // The writer returns where the word was put, so the offset can be filled in once the table's
  // place is known.
  const size_t tex = w.U32(0);
  w.U32(1);
  const size_t model = w.U32(0);
  w.U32(0);
  w.U32(0);
  w.U32(1);
  const size_t sound = w.U32(0);
  w.PatchHere(tex);
  const size_t texAt = w.Size();
  w.Zeros(84);
  const size_t pixelWord = w.U32(0);
  w.PatchHere(model);
  const size_t modelAt = w.Size();
  w.Zeros(44);
  w.PatchHere(sound);
  const size_t soundAt = w.Size();
  w.Zeros(44);
  w.U32(8);
  // The pixel offset 4 and the sound offset 8 are just small, distinct values inside the image,
  // easy to recognise once the image address is added.
  w.Patch32(pixelWord, 4);
  ASSERT_TRUE(Fixture_WriteFile(dir / "G.GRP", w.bytes));
  const u32 image = Grp_Load("G.GRP");
  ASSERT_NE(image, 0u);
  EXPECT_EQ(W(image, 16), image + texAt);
  EXPECT_EQ(W(image, texAt + 84), image + 4);
  // The model record is all zeros, and even an offset of 0 is relocated: it becomes the address of
  // the image itself.
  EXPECT_EQ(W(image, modelAt + 12), image);
  EXPECT_EQ(W(image, soundAt + 44), image + 8);
  Space_Free(image);
}
