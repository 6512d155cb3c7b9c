/*
 * Turns each animation frame of a material into its own texture object with mipmaps, and binds the
 * current one with matching blend and alpha-test state at draw time. During creation the source
 * image is expanded to bytes in gGLTexBufferB, halved or copied into gGLTexBufferA, and uploaded
 * from there. Both buffers are shared scratch space, so frames are built one after another. The
 * material holds a handle into gNameTable, which links creation, drawing and deletion.
 * gBoundMaterial lets an animated material skip a repeated bind, so creation resets it to -1 after
 * binding textures of its own.
 */
#include "render/opengl/gltexture.h"

#include "core/frametime.h"
#include "core/log.h"
#include "core/space.h"
#include "render/material.h"
#include "render/opengl/glbackend.h"
#include "render/opengl/glbind.h"
#include "render/render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

f32 gGLWrapMode = f32(GL_REPEAT);
f32 gGLMinFilter = f32(GL_LINEAR_MIPMAP_LINEAR);
i32 gGLTextureOps = 0;

namespace {

// Name arrays of the materials' frames; a material's handle is index + 1.
std::vector<std::vector<GLuint>> gNameTable;

// A deleted material's slot yields an empty array, not null. The pointer goes stale once
// StoreNames grows the table.
std::vector<GLuint>* NamesOf(const Material* m) {
  if (!m || m->handle == 0 || m->handle > gNameTable.size()) return nullptr;
  return &gNameTable[m->handle - 1];
}

// Fills the first empty slot before growing, so other handles keep their meaning: with the second
// of three slots empty it returns 2. An array stored empty would count as a free slot.
u32 StoreNames(std::vector<GLuint> names) {
  for (size_t i = 0; i < gNameTable.size(); ++i) {
    if (gNameTable[i].empty()) {
      gNameTable[i] = std::move(names);
      return u32(i + 1);
    }
  }
  gNameTable.push_back(std::move(names));
  return u32(gNameTable.size());
}

u16 Rotl16(u16 t, int bits) { return u16((t << bits) | (t >> (16 - bits))); }

// Truncates, never rounds: 16 of 31 gives 131. A full five-bit channel gives 254 because the float
// 1/31 is slightly low, while 15 of 15 gives 255.
u8 Scale(u32 c, float k) { return u8(double(c) * double(k) * 255.0); }

void ExpandTexel(u16 t, u32 code, u8* d) {
  switch (code) {
    case kTexel565:
      // The low bits stay zero, so full red becomes 248 and full green 252.
      d[0] = u8((t >> 8) & 0xF8);
      d[1] = u8((t >> 3) & 0xFC);
      d[2] = u8((t << 3) & 0xFF);
      return;
    case kTexel1555: {
      const float k = 1.0f / 31.0f;
      d[0] = Scale((t >> 11) & 31, k);
      d[1] = Scale((t >> 6) & 31, k);
      d[2] = Scale((t >> 1) & 31, k);
      d[3] = (t & 1) ? 255 : 0;
      return;
    }
    case kTexel4444: {
      const float k = 1.0f / 15.0f;
      d[0] = Scale((t >> 12) & 15, k);
      d[1] = Scale((t >> 8) & 15, k);
      d[2] = Scale((t >> 4) & 15, k);
      d[3] = Scale(t & 15, k);
      return;
    }
    default:
      std::memset(d, 0, 4);
  }
}

// Texel16ToRGBA over texels rotated left by `rotate` bits first, which moves
// the alpha of 1555 and 4444 texels to the low bits without touching the source.
void ExpandTexels(const u16* src, u32 width, u32 height, u32 code, int rotate, u8* dst) {
  const u32 n = code == kTexel565 ? 3 : 4;
  const size_t count = size_t(width) * height;
  for (size_t i = 0; i < count; ++i) {
    u16 t;
    std::memcpy(&t, src + i, 2);
    ExpandTexel(rotate ? Rotl16(t, rotate) : t, code, dst + i * n);
  }
}

struct Upload {
  GLint internalFormat;
  GLenum format;
  i32 bytes;  // per texel
};

// Converts one frame's level-0 image into gGLTexBufferB.
Upload ConvertFrame(const Material* m, const u8* src) {
  const u32 flags = m->flags;
  const u32 w = u32(m->width), h = u32(m->height);
  const u16* texels = reinterpret_cast<const u16*>(src);
  // Additive materials fall through to the 565 path, as their texels carry no alpha.
  if ((flags & kMatBlended) && !(flags & kMatAdditive)) {
    if (flags & kMatAlphaOnly) {
      u8* d = gGLTexBufferB;
      for (size_t i = 0; i < size_t(w) * h; ++i, d += 4) {
        // White colour lets GL_MODULATE tint the texel with the vertex colour, so the source byte
        // acts as alpha alone.
        d[0] = d[1] = d[2] = 255;
        d[3] = src[i];
      }
      return {GL_RGBA, GL_RGBA, 4};
    }
    if (flags & kMatCutOut) {
      // The source has alpha in its top bit. Rotating by one turns 0x801F into 0x003F: blue 31
      // with alpha 1.
      ExpandTexels(texels, w, h, kTexel1555, 1, gGLTexBufferB);
      return {GL_RGB5_A1, GL_RGBA, 4};
    }
    // The source has alpha in its top nibble: 0xF800 becomes 0x800F, which expands to red 136 and
    // alpha 255.
    ExpandTexels(texels, w, h, kTexel4444, 4, gGLTexBufferB);
    return {GL_RGBA4, GL_RGBA, 4};
  }
  ExpandTexels(texels, w, h, kTexel565, 0, gGLTexBufferB);
  return {GL_RGB, GL_RGB, 3};
}

// Bytes of one frame's level-0 source image.
size_t SourceBytes(const Material* m) {
  const size_t texels = size_t(m->width) * size_t(m->height);
  // This test has to match the alpha-only branch of ConvertFrame, or the length requested for the
  // source would differ from what is read.
  const bool alphaOnly = (m->flags & (kMatBlended | kMatAdditive | kMatAlphaOnly)) ==
                         (kMatBlended | kMatAlphaOnly);
  return texels * (alphaOnly ? 1 : 2);
}

// Expects the level-0 image in gGLTexBufferA and overwrites gGLTexBufferB when it builds the
// levels itself.
void UploadChain(const Upload& up, i32 width, i32 height) {
  if (gGLHaveGlu && qgluBuild2DMipmaps) {
    qgluBuild2DMipmaps(GL_TEXTURE_2D, up.internalFormat, width, height, up.format,
                       GL_UNSIGNED_BYTE, gGLTexBufferA);
    return;
  }
  qglTexImage2D(GL_TEXTURE_2D, 0, up.internalFormat, width, height, 0, up.format,
                GL_UNSIGNED_BYTE, gGLTexBufferA);
  i32 pw = width, ph = height;
  // Runs until the longer side reaches 1, holding the shorter at 1: 64x16 gives 32x8, 16x4, 8x2,
  // 4x1, 2x1 and 1x1.
  for (i32 k = 1; (std::max(width, height) >> k) >= 1; ++k) {
    const i32 lw = std::max(1, width >> k), lh = std::max(1, height >> k);
    Image_Rescale(pw, ph, up.bytes, gGLTexBufferA, lw, lh, gGLTexBufferB);
    // Averaging blurs one-bit alpha, so a texel stays opaque only if all four samples were 255.
    if (up.internalFormat == GL_RGB5_A1) {
      for (size_t i = 3; i < size_t(lw) * lh * 4; i += 4)
        if (gGLTexBufferB[i] < 255) gGLTexBufferB[i] = 0;
    }
    qglTexImage2D(GL_TEXTURE_2D, k, up.internalFormat, lw, lh, 0, up.format, GL_UNSIGNED_BYTE,
                  gGLTexBufferB);
    // The level just built becomes the source of the next one.
    std::swap(gGLTexBufferA, gGLTexBufferB);
    pw = lw;
    ph = lh;
  }
}

void SetWrap() {
  qglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gGLWrapMode);
  qglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gGLWrapMode);
}

void BuildFrame(const Material* m, GLuint name, const u8* src) {
  qglBindTexture(GL_TEXTURE_2D, name);
  // Video uploads leave their own row length set, so it is cleared here. Alignment 1 is needed
  // because RGB rows need not be multiples of four bytes.
  qglPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  qglPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  qglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  SetWrap();
  qglEnable(GL_NORMALIZE);
  qglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (!src) return;  // a frame outside its pixel block stays empty

  const Upload up = ConvertFrame(m, src);
  const bool halve = gTextureFilter == 2;
  gGLMinFilter = f32(gTextureFilter == 0 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
  qglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gGLMinFilter);

  i32 w = m->width, h = m->height;
  if (halve) {
    const i32 hw = std::max(1, w / 2), hh = std::max(1, h / 2);
    Image_Rescale(w, h, up.bytes, gGLTexBufferB, hw, hh, gGLTexBufferA);
    w = hw;
    h = hh;
  } else {
    // UploadChain reads gGLTexBufferA, so the unhalved image has to be moved there too.
    std::memcpy(gGLTexBufferA, gGLTexBufferB, size_t(w) * h * up.bytes);
  }
  UploadChain(up, w, h);
}

bool SizeFits(const Material* m) {
  return m->width >= 1 && m->width <= kTexMaxSide && m->height >= 1 &&
         m->width * m->height <= kTexMaxTexels && m->frameCount >= 1;
}

}  // namespace

void GL_CreateMaterial(Material* m) {
  if (!m) return;
  GL_FlushPolys();
  ++gGLTextureOps;
  char line[64];
  // The precision bounds the read of the name to 16 characters, and the whole line fits the buffer
  // even with the longest counter.
  std::snprintf(line, sizeof line, "Create material %i : %.16s", gGLTextureOps, m->name);
  Log_Add(line);

  // currentFrame is 16 bits wide: no material can show more frames than that.
  const i32 frames = std::clamp(m->frameCount, 1, 65536);
  std::vector<GLuint> names(size_t(frames), 0);
  qglGenTextures(frames, names.data());
  // When this is false the frames still get names, but no image is uploaded to them.
  const bool fits = SizeFits(m) && gGLTexBufferA && gGLTexBufferB;
  for (i32 f = 0; f < frames; ++f) {
    const u8* src = nullptr;
    if (fits) {
      // The sum is taken in 64 bits so that a large frame offset cannot wrap round to a low
      // address.
      const u64 at = u64(m->pixels.a) + u64(f) * u64(u32(m->frameBytes));
      if (at <= 0xFFFFFFFFu)
        src = static_cast<const u8*>(Space_Span(u32(at), u32(SourceBytes(m))));
    }
    BuildFrame(m, names[size_t(f)], src);
  }
  m->handle = StoreNames(std::move(names));
  gBoundMaterial = -1;
  Log_Add("Ok");
}

void GL_DeleteMaterial(Material* m) {
  std::vector<GLuint>* names = NamesOf(m);
  if (names) {
    GL_FlushPolys();
    qglDeleteTextures(GLsizei(names->size()), names->data());
    // Emptying the slot instead of erasing it keeps the other materials' indices valid and lets
    // StoreNames reuse it.
    names->clear();
    names->shrink_to_fit();
  }
  if (m) m->handle = 0;
}

// Deletion comes first because creation overwrites the handle without freeing the old names. The
// new handle may differ, as the lowest empty slot is taken.
void GL_ReloadMaterial(Material* m) {
  if (!m) return;
  GL_DeleteMaterial(m);
  GL_CreateMaterial(m);
}

void GL_SetMaterial(Material* m, i32 materialIndex, i32 /*lodShift: no detail levels here*/) {
  if (!m) return;
  // Gathered fans belong to the previous state and have to be drawn before the texture or blending
  // changes.
  GL_DrawGatheredFans();
  std::vector<GLuint>* names = NamesOf(m);
  i32 frame = 0;
  bool bound = false;
  if (m->flags & kMatAnimated) {
    const i32 before = m->currentFrame;
    frame = Material_StepFrame(m, G_FrameTick);
    // Only an animated material can skip the bind, and only if it was the last one set and its
    // frame did not advance.
    bound = frame == before && gBoundMaterial == materialIndex;
  }
  if (!bound) {
    m->currentFrame = u16(frame);
    // A frame without a name binds 0, the default texture object.
    const GLuint name = names && size_t(frame) < names->size() ? (*names)[size_t(frame)] : 0;
    qglBindTexture(GL_TEXTURE_2D, name);
    ++gGLTextureOps;
    SetWrap();
  }
  if (Combine_UsesTexture(gGLColorMode) || Combine_UsesTexture(gGLAlphaMode))
    qglEnable(GL_TEXTURE_2D);
  else
    qglDisable(GL_TEXTURE_2D);

  // Every material but a cut-out one is blended here, opaque ones included.
  const bool cutOut = m->flags & kMatCutOut;
  // Both flags are required; the additive flag alone still gives alpha blending.
  const bool additive = (m->flags & (kMatBlended | kMatAdditive)) == (kMatBlended | kMatAdditive);
  R_BlendMode(cutOut ? kBlendOpaque : additive ? kBlendAdditive : kBlendAlpha);
  qglEnable(GL_ALPHA_TEST);
  // Cut-out texels need alpha above 20 of 255, which trims filtered edges; for the rest only
  // nearly transparent ones are dropped.
  qglAlphaFunc(GL_GREATER, cutOut ? 20.0f / 255.0f : 1.0f / 255.0f);
  gBoundMaterial = materialIndex;
}

void GL_TexClamp(i32 clamp) { gGLWrapMode = f32(clamp == 1 ? GL_CLAMP : GL_REPEAT); }

// The array stays valid until the material is deleted or the table is released.
const u32* GL_MaterialNames(const Material* m, i32* count) {
  const std::vector<GLuint>* names = NamesOf(m);
  if (count) *count = names ? i32(names->size()) : 0;
  return names && !names->empty() ? names->data() : nullptr;
}

// Makes no GL calls and leaves the materials' handles as they are; NamesOf rejects them while the
// table is empty.
void GL_ReleaseTextureNames() { gNameTable.clear(); }

void Texel16ToRGBA(const u16* src, u32 width, u32 height, u32 formatCode, u8* dst) {
  ExpandTexels(src, width, height, formatCode, 0, dst);
}

void Image_Rescale(i32 srcWidth, i32 srcHeight, i32 bytesPerTexel, const u8* src, i32 dstWidth,
                   i32 dstHeight, u8* dst) {
  if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  // Division drops the remainder: 5 texels to 2 gives step 2 and ignores the last. A step of 0,
  // when enlarging, repeats the first texel.
  const i32 sx = u8(srcWidth / dstWidth), sy = u8(srcHeight / dstHeight);
  const size_t rowBytes = size_t(srcWidth) * bytesPerTexel;
  for (i32 y = 0; y < dstHeight; ++y) {
    const u8* r0 = src + size_t(sy * y) * rowBytes;
    // The second sample is the last row of the block: at step 2, output row 1 reads rows 2 and 3.
    // At step 1 both are the same row, so a side that does not shrink is kept.
    const u8* r1 = src + size_t(sy * y + std::max(sy, 1) - 1) * rowBytes;
    for (i32 x = 0; x < dstWidth; ++x) {
      const size_t c0 = size_t(sx * x) * bytesPerTexel;
      const size_t c1 = size_t(sx * x + std::max(sx, 1) - 1) * bytesPerTexel;
      u8* d = dst + (size_t(y) * dstWidth + x) * bytesPerTexel;
      // The sum is an int of at most 1020, so it cannot overflow a byte early; the shift
      // truncates, giving 10 for 10, 11, 11 and 11.
      for (i32 b = 0; b < bytesPerTexel; ++b)
        d[b] = u8((r0[c0 + b] + r0[c1 + b] + r1[c0 + b] + r1[c1 + b]) >> 2);
    }
  }
}
