/*
 * Builds small font containers in a temporary directory, loads them through Font_Load, and checks
 * the resulting glyph records, text widths and recorded draw calls. FontTest puts the global font,
 * material and screen state back to known values before a test, because the loader and the drawing
 * calls work on globals. FontDraw builds on it with a two-glyph font whose advances, 0.5 and 0.2,
 * make pen positions easy to work out by hand. A recording back end stands in for the renderer, so
 * the drawing tests read vertices and call order rather than pixels.
 */
#include "core/space.h"
#include "render/font.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/font_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 kInk = 0xFFFFFFFF;

class FontTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    RecBackend_Install();
    Materials_Shutdown();
    ASSERT_TRUE(Materials_Init());
    Font_FreeAll();
    gCurrentFontIndex = 0;
    // No material has index -1, so the first draw of a test has to bind its own. A leftover index
    // could match and hide the R_SetMaterial call that the drawing tests look for.
    gBoundMaterial = -1;
    gScreenWidthF = 640.0f, gScreenHeightF = 480.0f;
    // At scale 1 the virtual screen and the pixels coincide, so expected positions need no
    // conversion unless a test sets another size.
    gScreenScaleX = gScreenScaleY = 1.0f;
  }
  void TearDown() override {
    // Fonts refer to materials, so they are released while the material table is still up.
    Font_FreeAll();
    Materials_Shutdown();
  }

  // A picture with ink in the given columns of texel rows [y0, y1).
  static void Ink(std::vector<u32>& px, i32 width, i32 x0, i32 x1, i32 y0, i32 y1) {
    // Both ranges exclude their upper end. Nothing checks them against the size of px, so callers
    // must keep x1 within the width and y1 within the rows.
    for (i32 y = y0; y < y1; ++y)
      for (i32 x = x0; x < x1; ++x) px[size_t(y * width + x)] = kInk;
  }

  // Writes the file under dir but returns the bare name, which is what the tests hand to
  // Font_Load.
  std::string Write(const char* name, const std::vector<u32>& px, i32 w, i32 h) {
    const std::string path = dir / name;
    EXPECT_TRUE(Fixture_WriteFile(path, Fixture_FontContainer(px, w, h)));
    return name;
  }

  // 33 is the code of '!', the first glyph. The negative cell width selects the column scan
  // instead of a fixed grid; 32 is the band height in texels and 0.35 the advance of a space, both
  // relative to a text size of 1.
  static void LoadProportional(const std::string& path) {
    Font_Load(path.c_str(), 33, 8, 8, -1.0f, 32.0f, 0.35f);
  }
  // Looks at font slot 0 alone, so a test that loads again must call Font_FreeAll first or index
  // gFonts itself. Check GlyphCount before using an index.
  static const Glyph& GlyphAt(i32 i) { return *RecordArray_Get<Glyph>(&gFonts[0].glyphs, i); }
  static i32 GlyphCount() { return gFonts[0].glyphs.count; }
};

}  // namespace

TEST_F(FontTest, ProportionalScanFindsGlyphsBetweenEmptyColumns) {
  std::vector<u32> px(256 * 256, 0);
  Ink(px, 256, 10, 25, 230, 250);  // 15 texels wide in band 1 (rows 224..255)
  Ink(px, 256, 40, 46, 224, 226);  // 6 wide
  Ink(px, 256, 3, 9, 200, 210);    // band 2 (rows 192..223)
  LoadProportional(Write("P.OFF", px, 256, 256));
  ASSERT_EQ(gFontCount, 1);
  // Glyphs are numbered band by band from the highest rows down, then left to right. The ink at
  // column 3 is therefore glyph 2, although it lies furthest left.
  ASSERT_EQ(GlyphCount(), 3);
  const f32 s = 1.0f / 256.0f;
  // The scan tests texel x + 1, so a glyph starts one texel early.
  const Glyph& a = GlyphAt(0);
  EXPECT_FLOAT_EQ(a.u0, 9 * s);
  EXPECT_FLOAT_EQ(a.u1, 24 * s);
  // A scanned glyph is 30 texels high, two less than its band, which is also why advances are
  // divided by 30.
  EXPECT_FLOAT_EQ(a.vTop, (224 + 30) * s);
  EXPECT_FLOAT_EQ(a.vBottom, 224 * s);
  EXPECT_FLOAT_EQ(a.advance, 0.5f);  // 15 / (32 - 2)
  EXPECT_FLOAT_EQ(GlyphAt(1).advance, 6.0f / 30.0f);
  EXPECT_FLOAT_EQ(GlyphAt(2).vBottom, 192 * s);
  // '!' and '"' with a space between them.
  EXPECT_FLOAT_EQ(Font_TextWidth("! \""), 0.5f + 0.35f + 0.2f);
  EXPECT_FLOAT_EQ(Font_TextWidthN("! \"", 2), 0.85f);
  // A count of zero or less measures nothing here, unlike Font_DrawTextN, where -1 means the whole
  // string.
  EXPECT_EQ(Font_TextWidthN("!", 0), 0.0f);
  EXPECT_EQ(Font_TextWidthN("!", -1), 0.0f);
}

TEST_F(FontTest, ScanStaysInsideTheTexture) {
  // Two bands of a texture six bands short of the eight scanned, with a
  // glyph running to the right edge of both: nothing past the last texel of
  // a row or the last row of the texture is read.
  std::vector<u32> px(256 * 64, 0);
  Ink(px, 256, 10, 20, 40, 60);
  Ink(px, 256, 30, 40, 0, 30);
  Ink(px, 256, 250, 256, 0, 64);
  LoadProportional(Write("SHORT.OFF", px, 256, 64));
  ASSERT_EQ(gFontCount, 1);
  // Two glyphs per band: 0 and 1 in rows 32..63, 2 and 3 in rows 0..31. The ink at the right edge
  // must be closed by the end of the row, as no empty column follows it.
  ASSERT_EQ(GlyphCount(), 4);
  // Testing texel x + 1 means the scan stops one short of the width, so the glyph ends at 255 and
  // not 256.
  EXPECT_FLOAT_EQ(GlyphAt(1).u1, 255.0f / 256.0f);
  EXPECT_FLOAT_EQ(GlyphAt(3).vBottom, 0.0f);
}

TEST_F(FontTest, GridGlyphsFollowTheCells) {
  LoadProportional(Write("EMPTY.OFF", std::vector<u32>(256 * 256, 0), 256, 256));
  EXPECT_EQ(GlyphCount(), 0);
  // Empties slot 0 so that the grid font loads where GlyphAt looks.
  Font_FreeAll();
  const std::string path = dir / "GRID.OFF";
  ASSERT_TRUE(Fixture_WriteFont(path, {FontLayout::Grid}));
  Font_Load("GRID.OFF", 33, 8, 8, 24.0f, 32.0f, 0.35f);
  // With a fixed cell width the count is 8 * 8, whatever the picture holds.
  ASSERT_EQ(GlyphCount(), 64);
  const Glyph& g = GlyphAt(0);
  EXPECT_FLOAT_EQ(g.u0, 0.0f);
  EXPECT_FLOAT_EQ(g.u1, 24.0f / 256.0f);
  EXPECT_FLOAT_EQ(g.vTop, 1.0f);
  EXPECT_FLOAT_EQ(g.vBottom, 224.0f / 256.0f);
  // The advance is cell width over cell height, 24 / 32. Cells still sit 32 texels apart, so the
  // width does not set the spacing.
  EXPECT_FLOAT_EQ(g.advance, 0.75f);
  // Glyph 9 is column 1 of row 1: u starts at 1 * 32 and the top is 256 - 32 = 224.
  EXPECT_FLOAT_EQ(GlyphAt(9).u0, 32.0f / 256.0f);
  EXPECT_FLOAT_EQ(GlyphAt(9).vTop, 224.0f / 256.0f);
}

TEST_F(FontTest, TexelCoordinatesUnderTheGlideRange) {
  // Replaces the back end from SetUp with one whose texture coordinates run to 256. It must come
  // before Font_Load, which stores scaled coordinates in the glyphs: 24 / 256 * 256 = 24.
  RecBackend_Install(256.0f);
  ASSERT_TRUE(Fixture_WriteFont(dir / "GRID.OFF", {FontLayout::Grid}));
  Font_Load("GRID.OFF", 33, 8, 8, 24.0f, 32.0f, 0.35f);
  ASSERT_EQ(GlyphCount(), 64);
  EXPECT_FLOAT_EQ(GlyphAt(0).u1, 24.0f);
  EXPECT_FLOAT_EQ(GlyphAt(0).vTop, 256.0f);
}

TEST_F(FontTest, BuiltInFontsLoadEveryCharacter) {
  for (bool bold : {false, true}) {
    Font_FreeAll();
    ASSERT_TRUE(Fixture_WriteFont(dir / "BASEFNT1.OFF", {FontLayout::Proportional, bold}));
    LoadProportional("BASEFNT1.OFF");
    ASSERT_EQ(GlyphCount(), 126 - 33 + 1) << bold;
    // 'I' is three dots wide, 'M' five: three texels each, plus the lead-in.
    EXPECT_FLOAT_EQ(Font_TextWidth("I"), (9.0f + (bold ? 1 : 0) + 1.0f) / 30.0f);
    // For 'M' this gives 16 / 30 in the plain face and 17 / 30 in bold, which is one texel wider.
    EXPECT_FLOAT_EQ(Font_TextWidth("M"), (15.0f + (bold ? 1 : 0) + 1.0f) / 30.0f);
  }
}

TEST_F(FontTest, PackedContainerLoadsLikeThePlainOne) {
  std::vector<u8> plain = Fixture_FontContainer(Fixture_FontPicture({}), 256, 256);
  ByteWriter packed;
  packed.Bytes("GRPC", 4);
  packed.U32(u32(plain.size()));
  // Keeps the offset of a placeholder, since the packed size is known only after the stream is
  // written.
  const size_t packedSize = packed.U32(0);
  for (size_t i = 0; i < plain.size(); i += 8) {  // literals only: every flag bit set
    packed.U8(0xFF);
    packed.Bytes(&plain[i], std::min<size_t>(8, plain.size() - i));
  }
  // The 12 bytes taken off are the magic and the two sizes. Literals make the stream larger than
  // the plain data, nine bytes for every full group of eight.
  packed.Patch32(packedSize, u32(packed.Size() - 12));
  ASSERT_TRUE(Fixture_WriteFile(dir / "PACKED.OFF", packed.bytes));
  LoadProportional("PACKED.OFF");
  ASSERT_EQ(gFontCount, 1);
  EXPECT_EQ(GlyphCount(), 94);
}

// Only an "OFF " container has its images' packed sizes cleared; under any
// other magic a packed image is unpacked.
TEST_F(FontTest, PackedImagesOfOtherMagicsAreUnpacked) {
  const std::vector<u8> plain = Fixture_FontContainer(Fixture_FontPicture({}), 256, 256);
  u32 table, pixels;
  // The header holds the image table's offset at byte 16; within the table entry, 40 is the packed
  // size and 44 the offset of the pixels.
  std::memcpy(&table, &plain[16], 4);
  std::memcpy(&pixels, &plain[table + 44], 4);
  ByteWriter w;
  w.Bytes("FNT1", 4);
  // Everything between the magic and the pixels is copied unchanged, so the offsets read above
  // stay valid in the new file.
  w.Bytes(&plain[4], pixels - 4);
  for (size_t i = pixels; i < plain.size(); i += 8) {  // literals only
    w.U8(0xFF);
    w.Bytes(&plain[i], std::min<size_t>(8, plain.size() - i));
  }
  w.Patch32(table + 40, u32(w.Size() - pixels));
  ASSERT_TRUE(Fixture_WriteFile(dir / "FNT1.OFF", w.bytes));
  LoadProportional("FNT1.OFF");
  ASSERT_EQ(gFontCount, 1);
  EXPECT_EQ(GlyphCount(), 94);
}

TEST_F(FontTest, SameTextureTwiceSharesOneMaterial) {
  ASSERT_TRUE(Fixture_WriteFont(dir / "A.OFF"));
  LoadProportional("A.OFF");
  LoadProportional("A.OFF");
  ASSERT_EQ(gFontCount, 2);
  EXPECT_EQ(gFonts[0].material, gFonts[1].material);
  EXPECT_EQ(Materials_Count(), 1);
  EXPECT_EQ(gFonts[1].glyphs.count, gFonts[0].glyphs.count);
  // The latest load becomes the current font, even when it shares its material with an earlier
  // one.
  EXPECT_EQ(gCurrentFont, &gFonts[1]);
}

TEST_F(FontTest, BrokenFilesAddNoFont) {
  std::vector<u8> good = Fixture_FontContainer(std::vector<u32>(16 * 16, 0), 16, 16);
  struct Case {
    const char* what;
    std::vector<u8> bytes;
  } cases[] = {
      {"too short for a header", std::vector<u8>(good.begin(), good.begin() + 20)},
      {"image table past the end", good},
      {"no image", good},
      {"pixels past the end", good},
      {"pixels cut short", std::vector<u8>(good.begin(), good.end() - 100)},
      {"a group file", good},
      {"packed sizes disagree", {'G', 'R', 'P', 'C', 10, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3}},
  };
  cases[1].bytes[16] = 0xF0;
  cases[2].bytes[12] = 0;
  // Raises the pixel offset to at least 65535, far beyond this 16 x 16 picture's file.
  cases[3].bytes[36 + 44] = 0xFF, cases[3].bytes[36 + 45] = 0xFF;
  std::memcpy(cases[5].bytes.data(), "GRP0", 4);
  // The font count is never reset between cases, so a single wrongly accepted file would also fail
  // the cases after it.
  for (const Case& c : cases) {
    ASSERT_TRUE(Fixture_WriteFile(dir / "BAD.OFF", c.bytes));
    LoadProportional("BAD.OFF");
    EXPECT_EQ(gFontCount, 0) << c.what;
  }
  LoadProportional("MISSING.OFF");
  EXPECT_EQ(gFontCount, 0);
  // A rejected file must not leave a material behind either.
  EXPECT_EQ(Materials_Count(), 0);
}

namespace {

class FontDraw : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    std::vector<u32> px(256 * 256, 0);
    Ink(px, 256, 10, 25, 230, 250);  // '!' 15 wide: advance 0.5
    Ink(px, 256, 40, 46, 230, 250);  // '"' 6 wide: advance 0.2
    LoadProportional(Write("F.OFF", px, 256, 256));
    ASSERT_EQ(GlyphCount(), 2);
    // Drops what loading recorded, so that tests see only their own draws.
    RecBackend_Clear();
  }
  // Vertex 0 is the top left corner of a quad, so its x is the pen position for that glyph.
  static std::vector<f32> PenX() {
    std::vector<f32> out;
    for (const auto& p : RecBackend_Get().polys) out.push_back(p.at(0).x);
    return out;
  }
};

}  // namespace

TEST_F(FontDraw, PlainTextAdvancesByGlyphAndSpace) {
  gVertexBuffer[0].depth = 9.0f;
  Font_DrawText("!\n \"?", 100.0f, 50.0f, 20.0f, 0xFF00FF00);
  // The line feed and '?' have no glyph: no quad, no advance.
  EXPECT_EQ(PenX(), (std::vector<f32>{100.0f, 100.0f + 10.0f + 7.0f}));
  const auto& q = RecBackend_Get().polys[0];
  ASSERT_EQ(q.size(), 4u);
  // Vertices run top left, bottom left, bottom right, top right. The right edge is 100 + 0.5 * 20.
  EXPECT_FLOAT_EQ(q[2].x, 110.0f);
  EXPECT_FLOAT_EQ(q[1].y, 70.0f);
  EXPECT_FLOAT_EQ(q[0].u, GlyphAt(0).u0);
  EXPECT_FLOAT_EQ(q[0].v, GlyphAt(0).vTop);
  EXPECT_FLOAT_EQ(q[1].v, GlyphAt(0).vBottom);
  EXPECT_EQ(q[3].colour, 0xFF00FF00u);
  EXPECT_EQ(q[3].depth, 0.0f);
  EXPECT_EQ(RecBackend_Count("R_SetMaterial"), 1);
  Font_DrawText("!", 0, 0, 10, 0);
  EXPECT_EQ(RecBackend_Count("R_SetMaterial"), 1);  // bound once while it stays bound
}

TEST_F(FontDraw, CountedDrawStopsAtTheCountOrTheEndOfTheString) {
  const struct {
    i32 n;
    size_t quads;
  } cases[] = {{-1, 4}, {3, 3}, {0, 0}, {100, 4}};
  for (const auto& c : cases) {
    RecBackend_Clear();
    // Position and size are fractions of the screen: 0.5 * 640 = 320 and 0.25 * 480 = 120.
    Font_DrawTextN("!\"!\"", 0.5f, 0.25f, 0.05f, 0xFFFFFFFF, c.n);
    EXPECT_EQ(RecBackend_Get().polys.size(), c.quads) << c.n;
  }
  const auto& q = RecBackend_Get().polys.at(0);
  EXPECT_FLOAT_EQ(q[0].x, 320.0f);
  EXPECT_FLOAT_EQ(q[0].y, 120.0f);
  EXPECT_FLOAT_EQ(q[1].y, 120.0f + 32.0f);  // cells 0.05 of the width high
}

TEST_F(FontDraw, CentredTextInTheVirtualScreen) {
  gScreenWidthF = 800.0f, gScreenHeightF = 600.0f;
  gScreenScaleX = 1.25f, gScreenScaleY = 1.25f;
  const f32 w = Font_TextWidth("!\"");
  Font_DrawTextCentered("!\"", 320.0f, 240.0f, 20.0f, 0xFFFFFFFF);
  const auto& q = RecBackend_Get().polys.at(0);
  // The text is 0.7 wide at size 1, so half of it at size 20 is 7, and the left edge lands at (320
  // - 7) * 1.25 = 391.25.
  EXPECT_FLOAT_EQ(q[0].x, (320.0f - 10.0f * w) * 1.25f);
  EXPECT_FLOAT_EQ(q[0].y, 300.0f);
  EXPECT_FLOAT_EQ(q[1].y - q[0].y, 25.0f);

  RecBackend_Clear();
  Font_DrawTextShadow("!", 320.0f, 180.0f, 40.0f, 3.0f, 0xFF000000, 0xFFFFFFFF);
  ASSERT_EQ(RecBackend_Get().polys.size(), 2u);
  // The shadow is drawn first so that the text covers it.
  const auto& shadow = RecBackend_Get().polys[0];
  const auto& text = RecBackend_Get().polys[1];
  EXPECT_FLOAT_EQ(shadow[0].x - text[0].x, 3.0f * 1.25f);
  EXPECT_FLOAT_EQ(shadow[0].y - text[0].y, 3.0f * 1.25f);
  EXPECT_EQ(shadow[0].colour, 0xFF000000u);
  EXPECT_EQ(text[0].colour, 0xFFFFFFFFu);
}

TEST_F(FontDraw, BlendAlphaCentresEachGlyphInAnEqualCell) {
  gVertexBuffer[0].depth = 9.0f;
  Font_DrawTextBlendAlpha("! \"", 10.0f, 0.0f, 10.0f, 0xFFFFFFFF);
  ASSERT_EQ(RecBackend_Get().polys.size(), 2u);
  const auto& wide = RecBackend_Get().polys[0];
  const auto& narrow = RecBackend_Get().polys[1];
  // At size 10 a cell is 6 wide and '!' is 5, leaving 0.5 on either side. The space takes a whole
  // cell, which puts '"' in the third one, at 10 + 12 + 2 = 24.
  EXPECT_FLOAT_EQ(wide[0].x, 10.0f + (6.0f - 5.0f) / 2);
  EXPECT_FLOAT_EQ(narrow[0].x, 10.0f + 12.0f + (6.0f - 2.0f) / 2);
  EXPECT_FLOAT_EQ(narrow[2].x - narrow[0].x, 2.0f);
  EXPECT_EQ(wide[0].depth, 9.0f);  // depth left as it was
  EXPECT_EQ(RecBackend_CallsOf("R_AlphaCombine").at(0).args[0], kCombineTexture);
  EXPECT_EQ(RecBackend_CallsOf("R_BlendMode").at(0).args[0], kBlendAlpha);
}

TEST_F(FontDraw, BlendSetsVertexColourAndAlphaBlending) {
  Font_DrawTextBlend("!", 0, 0, 10, 0xFFFFFFFF);
  const std::vector<RecCall>& calls = RecBackend_Get().calls;
  ASSERT_GE(calls.size(), 4u);
  // State is set before the first quad, with the blend mode following the material bind.
  EXPECT_EQ(calls[0].slot, "R_ColorCombine");
  EXPECT_EQ(calls[1].slot, "R_SetMaterial");
  EXPECT_EQ(calls[2].slot, "R_BlendMode");
  EXPECT_EQ(calls[3].slot, "R_DrawPoly");
}

TEST_F(FontTest, NoFontLoadedDrawsNothing) {
  Font_DrawText("abc", 0, 0, 10, 0xFFFFFFFF);
  Font_DrawTextN("abc", 0, 0, 0.1f, 0xFFFFFFFF, -1);
  Font_DrawTextBlend("abc", 0, 0, 10, 0xFFFFFFFF);
  Font_DrawTextBlendAlpha("abc", 0, 0, 10, 0xFFFFFFFF);
  Font_DrawTextShadow("abc", 0, 0, 10, 1, 0, 0xFFFFFFFF);
  EXPECT_TRUE(RecBackend_Get().calls.empty());
  EXPECT_EQ(Font_TextWidth("abc"), 0.0f);
  // An index beyond the loaded fonts must be harmless too; SetUp puts it back to 0 for the next
  // test.
  gCurrentFontIndex = 5;
  Font_DrawText("abc", 0, 0, 10, 0xFFFFFFFF);
  EXPECT_TRUE(RecBackend_Get().calls.empty());
}
