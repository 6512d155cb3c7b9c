// Bitmap fonts: one 256 x 256 texture per font with its characters in rows,
// each glyph found on a fixed grid or by scanning for empty columns, and text
// measured in glyph units (multiples of the font's height) and drawn as one
// textured screen quad per character.
#pragma once
#include "core/containers.h"
#include "core/types.h"

#include <cstddef>

struct Glyph {
  f32 u0, u1;        // texture u of the left and right edges
  f32 vTop, vBottom; // texture v drawn at the top and bottom of the cell
  f32 advance;       // width in glyph units
};
static_assert(sizeof(Glyph) == 20);

struct Font {
  i32 material;      // index in gMaterials, -1 when the table could not grow
  i32 firstChar;     // character of glyph 0 (signed)
  f32 spaceWidth;    // advance of the space, glyph units
  RecordArray glyphs;
};

constexpr i32 kFontMax = 2;
extern Font gFonts[kFontMax];
extern i32 gFontCount;
extern i32 gCurrentFontIndex;  // the font that width and draw functions use
extern Font* gCurrentFont;

// spacing > 0: a grid of columns x rows cells, glyphs spacing texels wide;
// otherwise `rows` bands of `height` texel rows scanned for glyphs. On any
// failure no font is added.
void Font_Load(const char* path, i32 firstChar, i32 columns, i32 rows, f32 spacing, f32 height,
               f32 spaceWidth);
// Frees every loaded font's glyphs (shutdown).
void Font_FreeAll();

f32 Font_TextWidth(const char* text);
f32 Font_TextWidthN(const char* text, i32 n);

// At screen pixel (x, y), the top-left of the first cell, cells scale pixels
// high, with the caller's render state.
void Font_DrawText(const char* text, f32 x, f32 y, f32 scale, u32 colour);
// Position in fractions of the screen, scale a fraction of its width; at most
// n characters, the whole string for a negative n.
void Font_DrawTextN(const char* text, f32 x, f32 y, f32 scale, u32 colour, i32 n);
void Font_DrawTextBlend(const char* text, f32 x, f32 y, f32 scale, u32 colour);
// Equal cells of 0.6 x scale, each glyph centred in its cell.
void Font_DrawTextBlendAlpha(const char* text, f32 x, f32 y, f32 scale, u32 colour);
// In the 640 x 480 virtual screen, centred on x.
void Font_DrawTextCentered(const char* text, f32 x, f32 y, f32 scale, u32 colour);
void Font_DrawTextShadow(const char* text, f32 x, f32 y, f32 scale, f32 offset, u32 shadowColour,
                         u32 colour);
