// Font loading (the font container's first image, its glyph rectangles by grid
// or by column scan) and text measuring and drawing.
#include "render/font.h"

#include "core/bytereader.h"
#include "core/file.h"
#include "core/log.h"
#include "core/lzss.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

Font gFonts[kFontMax];
i32 gFontCount = 0;
i32 gCurrentFontIndex = 0;
// CurrentFont() derives this again from gCurrentFontIndex on each call, so setting the pointer
// alone does not change the font that is drawn.
Font* gCurrentFont = nullptr;

namespace {

constexpr u32 kSpaceFontImage = SpaceTag("FONT");
constexpr u32 kContainerHeader = 36;
constexpr u32 kImageRecordSize = sizeof(ImageRecord);

// The buffer from File_ReadAll is released with std::free, where a plain unique_ptr would use
// delete.
struct FreeDeleter {
  void operator()(u8* p) const { std::free(p); }
};
using FileBytes = std::unique_ptr<u8, FreeDeleter>;

void LogFont(const char* what, const char* path) {
  char line[300];
  std::snprintf(line, sizeof line, "Font %s: %s", path, what);
  Log_Add(line);
}

// A packed container: the unpacked bytes, or empty when the sizes disagree.
std::vector<u8> Unpack(const u8* file, u32 size) {
  ByteReader r = ByteReader_Make(file, size);
  ByteReader_Seek(&r, 4);
  const u32 unpacked = ByteReader_U32(&r), packed = ByteReader_U32(&r);
  // The sum is widened to 64 bits so that a huge packed size cannot wrap round and match the file
  // size. The unpacked size is capped at 16 MiB before anything is allocated for it.
  if (r.failed || u64(packed) + 12 != size || unpacked > 0x1000000) return {};
  std::vector<u8> out(unpacked);
  u32 srcLen = packed, dstLen = unpacked;
  LZSS_DecodeMem(file + 12, out.data(), &srcLen, &dstLen);
  if (dstLen != unpacked) return {};
  return out;
}

// The container's first image with its pixel word made a space address in
// `block` (a copy of the image). False for anything but a font container.
bool FirstImage(const std::vector<u8>& image, u32* block, ImageRecord* out) {
  const u64 size = image.size();
  // The size test comes first, so the magic and header words are read only from an image that has
  // them. An empty vector from a failed Unpack ends here too.
  if (size < kContainerHeader || std::memcmp(image.data(), "GRP", 3) == 0) return false;
  ByteReader r = ByteReader_Make(image.data(), size);
  ByteReader_Seek(&r, 12);
  const u32 count = ByteReader_U32(&r), offset = ByteReader_U32(&r);
  if (count < 1 || u64(offset) + kImageRecordSize > size) return false;
  std::memcpy(out, &image[offset], kImageRecordSize);
  // At this point pixels is still an offset into the file image; it becomes a space address once
  // the block exists.
  if (out->pixels >= size) return false;
  // The container loader clears the packed size of the images of an "OFF "
  // container; any other magic keeps it, and the pixels are unpacked.
  if (std::memcmp(image.data(), "OFF ", 4) == 0) out->packedSize = 0;
  *block = Space_Alloc(u32(size), kSpaceFontImage);
  // The whole image is copied, not just the pixels, so adding the block's address to the file
  // offset gives the right place. On failure the block stays in *block, and PrepareTexture frees
  // it in either case.
  if (!*block || !Space_Write(*block, image.data(), u32(size))) return false;
  out->pixels += *block;
  return true;
}

// The prepared staging material of the font file, or null.
Material* PrepareTexture(const char* path) {
  u32 size = 0;
  FileBytes file(File_ReadAll(path, &size));
  if (!file) {
    LogFont("cannot be read", path);
    return nullptr;
  }
  std::vector<u8> image = size >= 4 && std::memcmp(file.get(), "GRPC", 4) == 0
                              ? Unpack(file.get(), size)
                              : std::vector<u8>(file.get(), file.get() + size);
  file.reset();
  u32 block = 0;
  ImageRecord record{};
  Material* m = FirstImage(image, &block, &record) ? Tex_Prepare(&record, 4, 0) : nullptr;
  Space_Free(block);
  if (!m) LogFont("no usable texture", path);
  return m;
}

// Cells are laid out on a texture of 256 units, starting with the row of highest v: 16 columns and
// 8 rows give cells of 16 by 32, and glyph 0 runs from v 256 down to 256 - height. The factor s
// converts to the back end's units; Font_Load passes 1 when gTexCoordScale is 256 and 1/256 when
// it is 1.
void GridGlyphs(std::vector<Glyph>* out, i32 columns, i32 rows, f32 spacing, f32 height, f32 s) {
  if (columns < 1 || rows < 1 || i64(columns) * rows > 65536) return;
  const f32 cw = 256.0f / f32(columns), ch = 256.0f / f32(rows);
  for (i32 r = rows; r >= 1; --r)
    for (i32 c = 0; c < columns; ++c)
      out->push_back({f32(c) * cw * s, (f32(c) * cw + spacing) * s, f32(r) * ch * s,
                      (f32(r) * ch - height) * s, spacing / height});
}

// Level 0 of the texture's first frame, as the scan reads it.
struct TexelRows {
  const u8* pixels;
  i32 width, height, bytesPerTexel;

  // Whether any row of [y0, y0 + bandHeight) has a non-zero first byte in
  // texel x + 1. Texels past the row's end or rows outside the level are
  // empty, so the scan never leaves the level.
  bool Inked(i32 x, i32 y0, f32 bandHeight) const {
    // The last column always counts as empty, which also makes ScanGlyphs close a glyph that
    // touches the right edge.
    if (x + 1 >= width) return false;
    // A band that starts above the level is read from row 0, but its end is still measured from
    // y0.
    for (i32 y = y0 < 0 ? 0 : y0; y < height && f32(y) < f32(y0) + bandHeight; ++y)
      if (pixels[(i64(y) * width + x + 1) * bytesPerTexel] != 0) return true;
    return false;
  }
};

void ScanGlyphs(std::vector<Glyph>* out, const Material& m, i32 rows, f32 height, f32 s) {
  const i32 bpp = Tex_BytesPerPixel(m.format);
  const u64 level = u64(m.width) * u64(m.height) * u64(bpp);
  const u8* pixels = level && level <= 0xFFFFFFFFull
                         ? static_cast<const u8*>(Space_Span(m.pixels.a, u32(level)))
                         : nullptr;
  const i32 h = i32(height);
  if (!pixels || h <= 0 || rows < 1) return;
  const TexelRows texels{pixels, m.width, m.height, bpp};
  for (i32 k = 1; k <= rows; ++k) {
    // Bands are counted back from the last row: with 256 rows and a height of 32, band 1 starts at
    // row 224 and band 2 at row 192.
    const i32 y0 = m.height - k * h;
    if (y0 + h <= 0) break;  // the bands have left the texture
    bool inGlyph = false;
    i32 start = 0;
    for (i32 x = 0; x < m.width; ++x) {
      const bool ink = texels.Inked(x, y0, height);
      if (ink && !inGlyph) {
        start = x;
      } else if (!ink && inGlyph) {
        // A glyph is stored at its first empty column. Two rows of the band are left out of its
        // height, and the advance is divided by the same reduced height to keep the proportions:
        // 10 texels wide in a band of 34 gives 10 / 32 = 0.3125.
        out->push_back({f32(start) * s, f32(x) * s, (f32(y0) + height - 2.0f) * s, f32(y0) * s,
                        f32(x - start) / (height - 2.0f)});
      }
      inGlyph = ink;
    }
  }
}

// The current font, or null while no font is loaded under the current index.
Font* CurrentFont() {
  if (gCurrentFontIndex < 0 || gCurrentFontIndex >= kFontMax) return nullptr;
  // The global is set for an index within the array even when that slot has no font yet; the
  // return value is what tells callers whether they may draw.
  gCurrentFont = &gFonts[gCurrentFontIndex];
  return gCurrentFontIndex < gFontCount ? gCurrentFont : nullptr;
}

// Font_Load narrows firstChar to i8 and the callers read characters as i8, so codes above 127
// agree on both sides: byte 224 is -32 in each. Callers skip a character whose glyph is null.
const Glyph* GlyphOf(const Font& f, i32 ch) {
  return RecordArray_Get<Glyph>(&f.glyphs, ch - f.firstChar);
}

// A negative n or one past the terminator means the whole string, so the loops that use the result
// never run beyond the text.
i32 Length(const char* text, i32 n) {
  const i32 len = i32(strnlen(text, 0x7FFFFFFF));
  return n < 0 || n > len ? len : n;
}

void Bind(const Font& f) {
  if (gBoundMaterial != f.material) R_SetMaterial(Materials_Get(f.material), f.material, 0);
}

// Expects SetPolygon to have run, since R_DrawPoly takes its vertices from gPolyVerts. Corners go
// top left, bottom left, bottom right, top right. With depth false the vertices keep the depth
// already in the buffer.
void GlyphQuad(const Glyph& g, f32 px, f32 py, f32 w, f32 hgt, u32 colour, bool depth) {
  const f32 xs[4] = {px, px, px + w, px + w};
  const f32 ys[4] = {py, py + hgt, py + hgt, py};
  const f32 us[4] = {g.u0, g.u0, g.u1, g.u1};
  const f32 vs[4] = {g.vTop, g.vBottom, g.vBottom, g.vTop};
  for (i32 i = 0; i < 4; ++i) {
    ScreenVertex& s = gVertexBuffer[i];
    s.x = xs[i], s.y = ys[i], s.u = us[i], s.v = vs[i];
    s.q = 1.0f;
    s.colour = colour;
    if (depth) s.depth = 0.0f;
  }
  R_DrawPoly();
}

// Step 4 of every proportional draw: the pen moves by each advance.
void DrawRun(const Font& f, const char* text, i32 n, f32 px, f32 py, f32 hgt, u32 colour) {
  for (i32 i = 0; i < n; ++i) {
    const i32 ch = i8(text[i]);
    if (ch == ' ') {
      px += hgt * f.spaceWidth;
    } else if (const Glyph* g = GlyphOf(f, ch)) {
      // The quad's width and the pen step are the same product, so neighbouring glyphs meet
      // exactly. A character without a glyph draws nothing and leaves the pen where it is.
      GlyphQuad(*g, px, py, g->advance * hgt, hgt, colour, true);
      px += hgt * g->advance;
    }
  }
}

// The frustum clip can leave gPolyVerts on gClipBuffer with another count, so both are set again
// before GlyphQuad fills gVertexBuffer.
void SetPolygon() {
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 4;
}

void DrawPlain(const char* text, i32 n, f32 px, f32 py, f32 hgt, u32 colour) {
  const Font* f = CurrentFont();
  if (!f || !text) return;
  SetPolygon();
  Bind(*f);
  DrawRun(*f, text, Length(text, n), px, py, hgt, colour);
}

}  // namespace

void Font_Load(const char* path, i32 firstChar, i32 columns, i32 rows, f32 spacing, f32 height,
               f32 spaceWidth) {
  if (!path || gFontCount >= kFontMax) return;
  Material* m = PrepareTexture(path);
  if (!m) return;
  // Glyphs come from the prepared pixels: a reused material's pixels go.
  const f32 s = 1.0f / (257.0f - gTexCoordScale);
  std::vector<Glyph> glyphs;
  if (spacing > 0.0f) GridGlyphs(&glyphs, columns, rows, spacing, height, s);
  else ScanGlyphs(&glyphs, *m, rows, height, s);

  Materials_Init();
  const i32 material = Materials_Merge(m);
  Font& f = gFonts[gFontCount++];
  // Loading does not change gCurrentFontIndex, so text goes on using the font at that index.
  gCurrentFont = &f;
  f.material = material;
  f.firstChar = i8(firstChar);
  f.spaceWidth = spaceWidth;
  RecordArray_Init(&f.glyphs, sizeof(Glyph), 10, 2);
  // Stopping at the first failed append keeps glyph i tied to character firstChar + i; skipping
  // one would shift those after it.
  for (const Glyph& g : glyphs)
    if (RecordArray_Append(&f.glyphs, &g) < 0) break;
}

// Materials are not released here, and gCurrentFontIndex keeps its value, so it applies again to
// fonts loaded later.
void Font_FreeAll() {
  for (Font& f : gFonts) {
    RecordArray_Free(&f.glyphs);
    f = Font{};
  }
  gFontCount = 0;
  gCurrentFont = nullptr;
}

namespace {

// Follows the same rules as DrawRun, so the result times the scale is the drawn width: advances of
// 0.5 and 0.25 at scale 20 make 15 pixels.
f32 Width(const char* text, i32 n) {
  const Font* f = CurrentFont();
  if (!f || !text) return 0.0f;
  f32 w = 0.0f;
  for (i32 i = 0, count = Length(text, n); i < count; ++i) {
    const i32 ch = i8(text[i]);
    if (ch == ' ') w += f->spaceWidth;
    else if (const Glyph* g = GlyphOf(*f, ch)) w += g->advance;
  }
  return w;
}

}  // namespace

f32 Font_TextWidth(const char* text) { return Width(text, -1); }
// Here a negative n measures nothing, while in Font_DrawTextN it means the whole string.
f32 Font_TextWidthN(const char* text, i32 n) { return n < 1 ? 0.0f : Width(text, n); }

void Font_DrawText(const char* text, f32 x, f32 y, f32 scale, u32 colour) {
  DrawPlain(text, -1, x, y, scale, colour);
}

void Font_DrawTextN(const char* text, f32 x, f32 y, f32 scale, u32 colour, i32 n) {
  DrawPlain(text, n, x * gScreenWidthF, y * gScreenHeightF, scale * gScreenWidthF, colour);
}

// The vertex colour combine and alpha blending stay in force after the call.
void Font_DrawTextBlend(const char* text, f32 x, f32 y, f32 scale, u32 colour) {
  const Font* f = CurrentFont();
  if (!f || !text) return;
  SetPolygon();
  R_ColorCombine(kCombineVertex);
  Bind(*f);
  R_BlendMode(kBlendAlpha);
  DrawRun(*f, text, Length(text, -1), x, y, scale, colour);
}

void Font_DrawTextBlendAlpha(const char* text, f32 x, f32 y, f32 scale, u32 colour) {
  const Font* f = CurrentFont();
  if (!f || !text) return;
  Bind(*f);
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendAlpha);
  SetPolygon();
  // The font's own space width is not used. At scale 20 a cell is 12 pixels, and a glyph with
  // advance 0.4 is 8 wide and starts 2 pixels in.
  const f32 cell = 0.6f * scale;
  f32 px = x;
  for (const char* p = text; *p; ++p) {
    const i32 ch = i8(*p);
    if (ch == ' ') {
      px += cell;
    } else if (const Glyph* g = GlyphOf(*f, ch)) {
      const f32 w = scale * g->advance;
      GlyphQuad(*g, px + (cell - w) * 0.5f, y, w, scale, colour, false);
      px += cell;
    }
  }
}

// The width is in glyph units, so it is multiplied by scale before halving: 4 units at scale 16
// are 64 wide, and x = 320 starts the text at 288. y is the top of the text, not its middle.
void Font_DrawTextCentered(const char* text, f32 x, f32 y, f32 scale, u32 colour) {
  const f32 w = Font_TextWidth(text);
  Font_DrawText(text, (x - 0.5f * w * scale) * gScreenScaleX, y * gScreenScaleY,
                scale * gScreenScaleX, colour);
}

void Font_DrawTextShadow(const char* text, f32 x, f32 y, f32 scale, f32 offset, u32 shadowColour,
                         u32 colour) {
  const f32 w = Font_TextWidth(text);
  // The shadow is drawn first so that the text covers it; a positive offset moves it right and
  // down.
  Font_DrawText(text, (x + offset - 0.5f * w * scale) * gScreenScaleX, (y + offset) * gScreenScaleY,
                scale * gScreenScaleX, shadowColour);
  Font_DrawTextCentered(text, x, y, scale, colour);
}
