// The renderer interface: 28 global function slots that one back end fills.
//
// Nothing above the back ends calls a graphics library. Callers fill the
// shared vertex buffer (render/poly.h), set state through the slots and call
// R_DrawPoly. Each slot is its own global pointer, called directly; the only
// run-time writers after a back end starts are the wireframe toggle (R_DrawPoly),
// the OpenGL clear (R_DrawPolyBackend, same value) and the fading-actor draw,
// which parks R_BlendMode on R_Null and restores it from gSavedBlendMode.
//
// Before a back end starts every slot is null. A back end's start stores all
// 28, putting R_Null into the ones it has no work for.
#pragma once
#include "core/types.h"

#include <cstddef>

// One vertex of the current polygon, and the vertex format handed to the
// Glide-like device as is (stride 52), so the layout is fixed.
struct ScreenVertex {
  f32 x;       // view x (right) on input; screen pixel x after projection
  f32 y;       // view y (down) on input; screen pixel y after projection
  f32 z;       // view depth, kept through projection
  f32 w;       // scratch of the OpenGL draw (1/q); nobody else reads it
  u32 colour;  // ARGB
  f32 u, v;    // texture coordinates in gTexCoordScale units, times q once projected
  f32 depth;   // depth-buffer value: near x 65536 x q (greater is nearer)
  f32 q;       // 1/z after projection; 1.0 for vertices given in screen space
  u32 spare[4];
};
static_assert(sizeof(ScreenVertex) == 52);
static_assert(offsetof(ScreenVertex, colour) == 16);
static_assert(offsetof(ScreenVertex, u) == 20);
static_assert(offsetof(ScreenVertex, depth) == 28);
static_assert(offsetof(ScreenVertex, q) == 32);

struct Material;

// Colour and alpha combine codes (R_ColorCombine, R_AlphaCombine). Bit 1: the
// texture takes part, bit 0: the constant colour, bit 2: the vertex colour.
enum : i32 {
  kCombineConstant = 1,
  kCombineTexture = 2,
  kCombineTextureConstant = 3,
  kCombineVertex = 4,
  kCombineTextureVertex = 6,
};
constexpr bool Combine_UsesTexture(i32 code) { return (code & 2) != 0; }

// Blend presets (R_BlendMode); any other value acts as kBlendOpaque.
enum : i32 { kBlendOpaque = 1, kBlendAlpha = 2, kBlendAdditive = 3 };

// Blend factors (R_BlendFunc), the same list for source and destination.
enum : i32 {
  kBlendZero = 0,
  kBlendOne = 1,
  kBlendSrcColor = 2,
  kBlendOneMinusSrcColor = 3,
  kBlendSrcAlpha = 4,
  kBlendOneMinusSrcAlpha = 5,
  kBlendDstAlpha = 6,
  kBlendOneMinusDstAlpha = 7,
  kBlendDstColor = 8,
  kBlendOneMinusDstColor = 9,
  kBlendSrcAlphaSaturate = 10,
};

// Depth functions (R_DepthFunc) in the front end's convention: greater depth
// values are nearer, so the scene uses kDepthGreater.
enum : i32 {
  kDepthNever = 0,
  kDepthLess = 1,
  kDepthEqual = 2,
  kDepthLessEqual = 3,
  kDepthGreater = 4,
  kDepthNotEqual = 5,
  kDepthGreaterEqual = 6,
  kDepthAlways = 7,
};

// Fog laws (R_FogInit): linear takes {start, end}, the exponentials {density}.
enum : i32 { kFogLinear = 0, kFogExp = 1, kFogExp2 = 2 };

// ---- The 28 slots, in interface order -------------------------------------
extern void (*R_FrameStart)();                                   // 0
extern void (*R_BeginFrame)();                                   // 1 clear colour and depth
extern void (*R_SwapBuffers)();                                  // 2
// 3: copies a screen rectangle into 5-6-5 pixels, rows from the top;
// non-zero when it copied.
extern i32 (*R_ReadScreen)(i32 x, i32 y, i32 width, i32 height, i32 strideBytes,
                           u16* dst);
extern void (*R_TexMemFrame)();                                  // 4
extern void (*R_TexMemRelease)();                                // 5
extern void (*R_DrawPoly)();                                     // 6 current polygon
extern void (*R_DrawPolyBackend)();                              // 7
extern void (*R_DrawLine)(const ScreenVertex* a, const ScreenVertex* b);  // 8
extern void (*R_DrawPoint)(const ScreenVertex* p);               // 9
extern void (*R_CreateMaterial)(Material* m);                    // 10
extern void (*R_DeleteMaterial)(Material* m);                    // 11
extern void (*R_ReloadMaterial)(Material* m);                    // 12
// 13: null binds nothing; detailShift -1 = chosen by texture memory, 0 = full.
extern void (*R_SetMaterial)(Material* m, i32 index, i32 detailShift);
extern void (*R_ApplyTextureFilter)();                           // 14
extern void (*R_TexClamp)(i32 mode);                             // 15 1 clamp, else wrap
extern void (*R_ColorCombine)(i32 code);                         // 16
extern void (*R_AlphaCombine)(i32 code);                         // 17
extern void (*R_ConstantColor)(u32 argb);                        // 18
extern void (*R_BlendMode)(i32 preset);                          // 19
extern void (*R_BlendFunc)(i32 src, i32 dst);                    // 20
extern void (*R_AlphaRef)(i32 ref);                              // 21 0 = alpha test off
extern void (*R_DepthFunc)(i32 func);                            // 22
extern void (*R_DepthMask)(i32 write);                           // 23
extern void (*R_FogEnable)(i32 on);                              // 24
extern void (*R_FogInit)(i32 law, const f32* params);            // 25
extern void (*R_FogColor)(u32 rgb);                              // 26
extern void (*R_ClearColorChanged)(u32 argb);                    // 27

// The shared no-op, one overload per slot signature, so `slot = R_Null`
// picks the right one. The R_ReadScreen form answers 0 (nothing copied).
void R_Null();
i32 R_Null(i32, i32, i32, i32, i32, u16*);
void R_Null(const ScreenVertex*, const ScreenVertex*);
void R_Null(const ScreenVertex*);
void R_Null(Material*);
void R_Null(Material*, i32, i32);
void R_Null(i32);
void R_Null(u32);
void R_Null(i32, i32);
void R_Null(i32, const f32*);

// Typed access to the no-op for comparisons: R_NullOf(R_BlendMode).
template <typename Fn>
constexpr Fn* R_NullOf(Fn* /*slot*/) {
  return static_cast<Fn*>(&R_Null);
}

// True when every slot holds a routine (the state after a back end started).
bool R_SlotsFilled();
// Empties every slot (the state before a back end starts).
void R_ClearSlots();

// ---- Shared render state ----------------------------------------------------
// Texture coordinates given as 0..1 are multiplied by this: 256.0 under the
// Glide-like device (texel units of a 256 side), 1.0 otherwise.
extern f32 gTexCoordScale;
extern i32 gTexCoordTexels;  // 1 when the back end takes texel-unit coordinates
// Texture animation phase, in gTexCoordScale units, and the triangle wave
// between 0.5 and 1.0 that pulsing colours follow (period 1280 ms of game
// time); both advance with the game clock.
extern f32 gTexturePhase;
extern f32 gPulseValue;
void Render_AdvancePhase(u32 ms);

// Index of the material last bound by R_SetMaterial, -1 when none; callers
// skip a bind when it already holds their index.
extern i32 gBoundMaterial;
// Cleared by every R_ColorCombine; a caller with a combine fast path of its
// own stores its tag here after setting the combine (Draw_Rect2D: 0x10000).
extern u32 gQuadCombineSet;
extern i32 gTexMipmaps;     // mipmap option of texture creation (always 1)
extern i32 gTextureFilter;   // 0..2, read by R_ApplyTextureFilter and material creation
// Clamp mode last given to R_TexClamp by the mesh, landscape and effect
// drawing, -1 before the first; they call the slot only on a change.
extern i32 gTexClampState;
inline i32& gTexClampOn = gTexClampState;

// Render settings kept beside the slots (saved in game-state snapshots).
extern u32 gClearColor;
extern i32 gFogWanted;
extern i32 gFogOn;
extern u32 gFogColor;
extern i32 gFogMode;      // law last given to R_FogInit
extern f32 gFogParams[2];

// The back end's two clear-depth values {normal, reversed}, and the one the
// frame set-up picked for this frame.
extern u32 gDepthRange[2];
extern u32 gClearDepth;

// The back end's R_BlendMode routine while a fading actor parks the slot.
extern void (*gSavedBlendMode)(i32 preset);
