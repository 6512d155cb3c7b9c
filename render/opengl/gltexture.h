// Textures of the OpenGL back end: one texture object per animation frame of
// a material, made when the material is created, converted from its 16-bit
// (or 8-bit alpha) level-0 image. The material's handle is a 1-based index
// into the back end's table of name arrays.
#pragma once
#include "core/types.h"

struct Material;

extern f32 gGLWrapMode;    // GL_REPEAT or GL_CLAMP, for the next creation and every bind
extern f32 gGLMinFilter;   // set from gTextureFilter at every creation
extern i32 gGLTextureOps;  // binds and creations since the last swap

void GL_CreateMaterial(Material* m);
void GL_DeleteMaterial(Material* m);
void GL_ReloadMaterial(Material* m);
void GL_SetMaterial(Material* m, i32 materialIndex, i32 lodShift);
void GL_TexClamp(i32 clamp);
// The texture names of a material's frames, null when it has none.
const u32* GL_MaterialNames(const Material* m, i32* count);
// Releases every name array (back-end shutdown; the context's textures go with it).
void GL_ReleaseTextureNames();

// Texel expansion codes.
enum : u32 { kTexel565 = 0xF0565, kTexel1555 = 0xF1555, kTexel4444 = 0x4444 };
// Expands 16-bit texels to bytes: RGB for kTexel565, RGBA otherwise. 1555
// texels come with alpha in bit 0 and 4444 ones with alpha in the low nibble.
void Texel16ToRGBA(const u16* src, u32 width, u32 height, u32 formatCode, u8* dst);
// Box downscale by integer steps, each output the mean of four corner texels.
void Image_Rescale(i32 srcWidth, i32 srcHeight, i32 bytesPerTexel, const u8* src, i32 dstWidth,
                   i32 dstHeight, u8* dst);
