// The slot globals, the shared no-op and the render state kept beside them.
#include "render/render.h"

#include <cmath>

// Static storage starts these pointers at null. A new slot needs a definition here and an entry in
// ForEachSlot, or R_SlotsFilled and R_ClearSlots will miss it; a new signature also needs an
// R_Null overload.
void (*R_FrameStart)();
void (*R_BeginFrame)();
void (*R_SwapBuffers)();
i32 (*R_ReadScreen)(i32, i32, i32, i32, i32, u16*);
void (*R_TexMemFrame)();
void (*R_TexMemRelease)();
void (*R_DrawPoly)();
void (*R_DrawPolyBackend)();
void (*R_DrawLine)(const ScreenVertex*, const ScreenVertex*);
void (*R_DrawPoint)(const ScreenVertex*);
void (*R_CreateMaterial)(Material*);
void (*R_DeleteMaterial)(Material*);
void (*R_ReloadMaterial)(Material*);
void (*R_SetMaterial)(Material*, i32, i32);
void (*R_ApplyTextureFilter)();
void (*R_TexClamp)(i32);
void (*R_ColorCombine)(i32);
void (*R_AlphaCombine)(i32);
void (*R_ConstantColor)(u32);
void (*R_BlendMode)(i32);
void (*R_BlendFunc)(i32, i32);
void (*R_AlphaRef)(i32);
void (*R_DepthFunc)(i32);
void (*R_DepthMask)(i32);
void (*R_FogEnable)(i32);
void (*R_FogInit)(i32, const f32*);
void (*R_FogColor)(u32);
void (*R_ClearColorChanged)(u32);

// Function pointer types must match exactly, so i32 and u32 slots need separate overloads even
// though the bodies are equally empty.
void R_Null() {}
i32 R_Null(i32, i32, i32, i32, i32, u16*) { return 0; }
void R_Null(const ScreenVertex*, const ScreenVertex*) {}
void R_Null(const ScreenVertex*) {}
void R_Null(Material*) {}
void R_Null(Material*, i32, i32) {}
void R_Null(i32) {}
void R_Null(u32) {}
void R_Null(i32, i32) {}
void R_Null(i32, const f32*) {}

namespace {
// Applies f to every slot, in interface order.
template <typename F>
void ForEachSlot(F&& f) {
  f(R_FrameStart); f(R_BeginFrame); f(R_SwapBuffers); f(R_ReadScreen);
  f(R_TexMemFrame); f(R_TexMemRelease); f(R_DrawPoly); f(R_DrawPolyBackend);
  f(R_DrawLine); f(R_DrawPoint); f(R_CreateMaterial); f(R_DeleteMaterial);
  f(R_ReloadMaterial); f(R_SetMaterial); f(R_ApplyTextureFilter); f(R_TexClamp);
  f(R_ColorCombine); f(R_AlphaCombine); f(R_ConstantColor); f(R_BlendMode);
  f(R_BlendFunc); f(R_AlphaRef); f(R_DepthFunc); f(R_DepthMask);
  f(R_FogEnable); f(R_FogInit); f(R_FogColor); f(R_ClearColorChanged);
}
}  // namespace

bool R_SlotsFilled() {
  bool all = true;
  // R_Null counts as filled; only a null pointer makes the answer false.
  ForEachSlot([&](auto& slot) { all = all && slot != nullptr; });
  return all;
}

void R_ClearSlots() {
  ForEachSlot([](auto& slot) { slot = nullptr; });
}

f32 gTexCoordScale = 1.0f;
f32 gTexturePhase;
f32 gPulseValue;
i32 gTexCoordTexels = 0;
// No valid index equals -1, so the first bind, even of material 0, is not skipped.
i32 gBoundMaterial = -1;
u32 gQuadCombineSet = 0;
i32 gTexMipmaps = 1;
i32 gTextureFilter = 0;
i32 gTexClampState = -1;

u32 gClearColor = 0;
i32 gFogWanted = 0;
i32 gFogOn = 0;
u32 gFogColor = 0;
i32 gFogMode = 0;
f32 gFogParams[2] = {0.0f, 0.0f};

u32 gDepthRange[2] = {0, 0};
u32 gClearDepth = 0;

void (*gSavedBlendMode)(i32) = nullptr;

void Render_AdvancePhase(u32 ms) {
  // Dividing by the scale makes the step the same for every back end: 1/25600 per millisecond.
  f32 u = gTexturePhase / gTexCoordScale + f32(ms) * 0.0000390625f;
  // The wrap keeps float precision, and 256 x 20 is a whole number of pulses, so the wave does not
  // jump.
  if (u > 256.0f) u -= 256.0f;
  // At u 0 the pulse is 1.0; after 640 ms u is 0.025, the fraction is 0.5 and the pulse is 0.5.
  gPulseValue = std::fabs(0.5f - std::fmod(u * 20.0f, 1.0f)) + 0.5f;
  gTexturePhase = u * gTexCoordScale;
}
