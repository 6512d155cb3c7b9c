/*
 * Runs the renderer on a Glide board whose entry points are looked up by name at run time.
 * Glide_Init resolves them, points the renderer's R_ slots at the functions here and in the Tmu
 * module, opens the window, reads the board's limits and sets the starting state; the order
 * matters, as later steps use what earlier ones filled in. From then on calls through the slots
 * turn the renderer's codes into board constants and pass on the vertices in gPolyVerts. The
 * context and fog table last until Glide_Shutdown.
 */
#include "render/glide/glide.h"

#include "core/config.h"
#include "core/log.h"
#include "platform/window.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// The pointers are null until BindCalled, and most functions here call through them unchecked, so
// Glide_LoadDll has to succeed first.
GlideProcs gGlide;
BoardProc gGlideEntries[kGlideEntryCount];
u32 gGlideContext = 0;
i32 gTmuCount = 0;
// Room for two texture units; ReadBoard limits gTmuCount to match.
u32 gTmuMinAddress[2], gTmuMaxAddress[2];
i32 gTmuMemory = 0;
i32 gFogTableSize = 0;
// Owned here: allocated in SetDeviceState and freed in Glide_Shutdown.
u8* gFogTable = nullptr;
i32 gColorCombineMode = -1;

// The board's names, in resolution order.
const char* const kGlideEntryNames[kGlideEntryCount] = {
    "Board_DrawPoint", "Board_DrawLine", "Board_DrawTriangle", "Board_VertexLayout",
    "Board_DrawVertexArray", "Board_DrawVertexArrayContiguous", "Board_AADrawTriangle",
    "Board_BufferClear", "Board_BufferSwap", "Board_RenderBuffer", "Board_ErrorSetCallback",
    "Board_Finish", "Board_Flush", "Board_SstWinOpen", "Board_SstWinClose", "Board_SelectContext",
    "Board_SstOrigin", "Board_SstSelect", "Board_AlphaBlendFunction", "Board_AlphaCombine",
    "Board_AlphaControlsITRGBLighting", "Board_AlphaTestFunction", "Board_AlphaTestReferenceValue",
    "Board_ChromakeyMode", "Board_ChromakeyValue", "Board_ClipWindow", "Board_ColorCombine",
    "Board_ColorMask", "Board_CullMode", "Board_ConstantColorValue", "Board_DepthBiasLevel",
    "Board_DepthBufferFunction", "Board_DepthBufferMode", "Board_DepthMask",
    "Board_DisableAllEffects", "Board_DitherMode", "Board_FogColorValue", "Board_FogMode",
    "Board_FogTable", "Board_LoadGammaTable", "Board_Splash", "Board_Get", "Board_GetString",
    "Board_QueryResolutions", "Board_Reset", "Board_GetProcAddress", "Board_Enable",
    "Board_Disable", "Board_CoordinateSpace", "Board_DepthRange", "Board_Viewport",
    "Board_TexCalcMemRequired", "Board_TexTextureMemRequired", "Board_TexMinAddress",
    "Board_TexMaxAddress", "Board_TexNCCTable", "Board_TexSource", "Board_TexClampMode",
    "Board_TexCombine", "Board_TexDetailControl", "Board_TexFilterMode", "Board_TexLodBiasValue",
    "Board_TexDownloadMipMap", "Board_TexDownloadMipMapLevel", "Board_TexDownloadMipMapLevelPartial",
    "Board_TexDownloadTable", "Board_TexDownloadTablePartial", "Board_TexMipMapMode",
    "Board_TexMultibase", "Board_TexMultibaseAddress", "Board_LfbLock", "Board_LfbUnlock",
    "Board_LfbConstantAlpha", "Board_LfbConstantDepth", "Board_LfbWriteColorSwizzle",
    "Board_LfbWriteColorFormat", "Board_LfbWriteRegion", "Board_LfbReadRegion", "Board_GlideInit",
    "Board_GlideShutdown", "Board_GlideGetState", "Board_GlideSetState",
    "Board_GlideGetVertexLayout", "Board_GlideSetVertexLayout",
};

namespace {

// gGlideEntries and kGlideEntryNames share their indices, so an entry's position in one has to
// match the other. A name that is not in the list leaves the slot as it was.
template <typename Fn>
void Bind(Fn*& slot, const char* name) {
  for (int i = 0; i < kGlideEntryCount; ++i)
    if (std::strcmp(kGlideEntryNames[i], name) == 0) slot = reinterpret_cast<Fn*>(gGlideEntries[i]);
}

void BindCalled() {
// The field name is also the text looked up: DrawPoint becomes "Board_DrawPoint". A field whose
// spelling differs from the board's name would stay unbound.
#define GLIDE_BIND(field) Bind(gGlide.field, "Board_" #field)
  GLIDE_BIND(DrawPoint); GLIDE_BIND(DrawLine); GLIDE_BIND(DrawTriangle); GLIDE_BIND(VertexLayout);
  GLIDE_BIND(DrawVertexArrayContiguous); GLIDE_BIND(BufferClear); GLIDE_BIND(BufferSwap);
  GLIDE_BIND(SstWinOpen); GLIDE_BIND(SstWinClose); GLIDE_BIND(SstSelect);
  GLIDE_BIND(AlphaBlendFunction); GLIDE_BIND(AlphaCombine); GLIDE_BIND(AlphaTestFunction);
  GLIDE_BIND(AlphaTestReferenceValue); GLIDE_BIND(ColorCombine); GLIDE_BIND(ConstantColorValue);
  GLIDE_BIND(DepthBufferFunction); GLIDE_BIND(DepthBufferMode); GLIDE_BIND(DepthMask);
  GLIDE_BIND(FogColorValue); GLIDE_BIND(FogMode); GLIDE_BIND(FogTable); GLIDE_BIND(Get);
  GLIDE_BIND(GetString); GLIDE_BIND(QueryResolutions); GLIDE_BIND(Reset); GLIDE_BIND(Enable);
  GLIDE_BIND(TexMinAddress); GLIDE_BIND(TexMaxAddress); GLIDE_BIND(TexSource);
  GLIDE_BIND(TexClampMode); GLIDE_BIND(TexCombine); GLIDE_BIND(TexFilterMode);
  GLIDE_BIND(TexLodBiasValue); GLIDE_BIND(TexDownloadMipMap); GLIDE_BIND(TexMipMapMode);
  GLIDE_BIND(LfbLock); GLIDE_BIND(LfbUnlock); GLIDE_BIND(LfbReadRegion); GLIDE_BIND(GlideInit);
  GLIDE_BIND(GlideShutdown);
#undef GLIDE_BIND
}

// Runs after BindCalled, because the depth slots copy pointers straight out of gGlide and would
// otherwise be null.
void FillSlots() {
  R_FrameStart = Tmu_FrameCheck;
  R_BeginFrame = Glide_BeginFrame;
  R_SwapBuffers = Glide_SwapBuffers;
  R_ReadScreen = Glide_ReadScreen;
  R_TexMemFrame = Tmu_Evict;
  R_TexMemRelease = Tmu_ReleaseAll;
  R_DrawPoly = Glide_DrawPoly;
  R_DrawPolyBackend = Glide_DrawPoly;
  R_DrawLine = Glide_DrawLine;
  R_DrawPoint = Glide_DrawPoint;
  // Material creation, deletion and reloading need no work in this back end, but the slots still
  // have to be callable.
  R_CreateMaterial = R_Null;
  R_DeleteMaterial = R_Null;
  R_ReloadMaterial = R_Null;
  R_SetMaterial = Glide_SetMaterial;
  R_ApplyTextureFilter = R_Null;
  R_TexClamp = Glide_TexClamp;
  R_ColorCombine = Glide_ColorCombine;
  R_AlphaCombine = Glide_AlphaCombine;
  R_ConstantColor = Glide_ConstantColor;
  R_BlendMode = Glide_BlendMode;
  R_BlendFunc = Glide_BlendFunc;
  R_AlphaRef = Glide_AlphaRef;
  R_DepthFunc = gGlide.DepthBufferFunction;
  R_DepthMask = gGlide.DepthMask;
  R_FogEnable = Glide_FogEnable;
  R_FogInit = Glide_FogInit;
  R_FogColor = Glide_FogColor;
  R_ClearColorChanged = R_Null;
}

void LogString(const char* label, u32 name) { Log_Add3(label, gGlide.GetString(name), nullptr); }

// On false, w and h are not written, so callers use them only after true.
bool ResolutionSize(i32 code, i32* w, i32* h) {
  if (code < 0 || code >= (i32)BOARD_RESOLUTION_COUNT) return false;
  *w = kBoardResolutionSize[code][0];
  *h = kBoardResolutionSize[code][1];
  return true;
}

u32 OpenWith(PlatWindow* window, i32 resolution, i32 refresh) {
  u32 ctx = gGlide.SstWinOpen(window, resolution, refresh, BOARD_COLORFORMAT_ARGB, BOARD_ORIGIN_UPPER_LEFT, 2, 1);
  // A refused refresh rate is not fatal: the same resolution is tried once more with no particular
  // rate.
  if (!ctx) ctx = gGlide.SstWinOpen(window, resolution, BOARD_REFRESH_NONE, BOARD_COLORFORMAT_ARGB, BOARD_ORIGIN_UPPER_LEFT, 2, 1);
  return ctx;
}

bool OpenWindow(PlatWindow* window, VideoSettingsBlock* settings) {
  const BoardResolution pattern{(i32)BOARD_QUERY_ANY, (i32)BOARD_QUERY_ANY, (i32)BOARD_QUERY_ANY, 1};
  // The first query, without a buffer, returns the size of the list in bytes; the second fills the
  // list.
  const i32 bytes = gGlide.QueryResolutions(&pattern, nullptr);
  std::vector<BoardResolution> list(bytes > 0 ? (size_t)bytes / sizeof(BoardResolution) : 0);
  if (!list.empty()) gGlide.QueryResolutions(&pattern, list.data());
  const i32 chosen = Glide_ChooseResolution(list.data(), (i32)list.size(), *settings);
  i32 w, h;
  if (chosen >= 0 && ResolutionSize(list[chosen].resolution, &w, &h)) {
    gGlideContext = OpenWith(window, list[chosen].resolution, list[chosen].refresh);
    if (gGlideContext) {
      // The settings are overwritten with the size really opened, which can differ from the one
      // asked for.
      settings->screenX = w;
      settings->screenY = h;
      return true;
    }
  }
  // Reached when no mode scored, the chosen code is not in the size table, or the window could not
  // be opened in that mode.
  gGlideContext = OpenWith(window, kGlideFallbackResolution, 0);
  if (!gGlideContext) return false;
  settings->screenX = 640;
  settings->screenY = 480;
  return true;
}

void ReadBoard() {
  i32 v[2] = {};
  gGlide.Get(BOARD_NUM_TMU, 4, v);
  gTmuCount = std::min(v[0], 2);
  // Cleared before each query, so a query that writes nothing reads as 0 and not as the previous
  // answer.
  v[0] = 0;
  gGlide.Get(BOARD_MEMORY_TMU, 4, v);
  gTmuMemory = v[0];
  v[0] = 0;
  gGlide.Get(BOARD_TEXTURE_ALIGN, 4, v);
  gTexAlign = v[0];
  for (i32 t = 0; t < gTmuCount; ++t) {
    gTmuMinAddress[t] = gGlide.TexMinAddress(t);
    gTmuMaxAddress[t] = gGlide.TexMaxAddress(t);
  }
  // When the reported size is too small to be used, it is worked out from the first unit's address
  // range: addresses 0 to 2097148 give 2097144.
  if (gTmuMemory < 100) gTmuMemory = (i32)(gTmuMaxAddress[0] - gTmuMinAddress[0] - 4);
}

void SetDeviceState(const VideoSettingsBlock& settings) {
  // Trilinear filtering is approximated by dithering between mipmap levels.
  if (settings.trilinear) {
    gGlide.Enable(BOARD_ALLOW_MIPMAP_DITHER);
    gGlide.TexMipMapMode(BOARD_TMU0, BOARD_MIPMAP_NEAREST_DITHER, 0);
  } else {
    gGlide.TexMipMapMode(BOARD_TMU0, BOARD_MIPMAP_NEAREST, 0);
  }
  gGlide.TexCombine(BOARD_TMU0, BOARD_COMBINE_FUNCTION_LOCAL, BOARD_COMBINE_FACTOR_ZERO,
                    BOARD_COMBINE_FUNCTION_LOCAL, BOARD_COMBINE_FACTOR_ZERO, 0, 0);
  gGlide.TexFilterMode(BOARD_TMU0, BOARD_TEXTUREFILTER_BILINEAR, BOARD_TEXTUREFILTER_BILINEAR);
  // A negative bias makes the board pick more detailed mipmap levels.
  gGlide.TexLodBiasValue(BOARD_TMU0, -0.5f);

  // The board reads ScreenVertex by these offsets, so the record keeps them.
  gGlide.Reset(BOARD_VERTEX_PARAMETER);
  // The XY and ST0 parameters are pairs read from a single offset, so y must directly follow x and
  // v must directly follow u in ScreenVertex.
  gGlide.VertexLayout(BOARD_PARAM_XY, offsetof(ScreenVertex, x), BOARD_PARAM_ENABLE);
  gGlide.VertexLayout(BOARD_PARAM_Z, offsetof(ScreenVertex, depth), BOARD_PARAM_ENABLE);
  gGlide.VertexLayout(BOARD_PARAM_Q, offsetof(ScreenVertex, q), BOARD_PARAM_ENABLE);
  gGlide.VertexLayout(BOARD_PARAM_ST0, offsetof(ScreenVertex, u), BOARD_PARAM_ENABLE);
  gGlide.VertexLayout(BOARD_PARAM_PARGB, offsetof(ScreenVertex, colour), BOARD_PARAM_ENABLE);
  gGlide.TexClampMode(BOARD_TMU0, BOARD_TEXTURECLAMP_WRAP, BOARD_TEXTURECLAMP_WRAP);

  i32 entries = 0;
  gGlide.Get(BOARD_FOG_TABLE_ENTRIES, 4, &entries);
  // Table indices and the allocation below both depend on this count, so a negative or oversized
  // answer is limited to 0 to 256.
  gFogTableSize = std::clamp(entries, 0, 256);
  // Frees the table of an earlier start before a new one is made.
  delete[] gFogTable;
  // At least one zeroed byte is allocated, so a null table means that the device state has not
  // been set up, even on a board with no entries.
  gFogTable = new u8[gFogTableSize > 0 ? gFogTableSize : 1]();

  gGlide.AlphaCombine(BOARD_COMBINE_FUNCTION_SCALE_OTHER, BOARD_COMBINE_FACTOR_ONE,
                      BOARD_COMBINE_LOCAL_CONSTANT, BOARD_COMBINE_OTHER_TEXTURE, 0);
  gGlide.AlphaTestFunction(SGPU_CMP_GREATER);
  gGlide.AlphaTestReferenceValue(20);
  gGlide.DepthBufferMode(BOARD_DEPTHBUFFER_ZBUFFER);
  // Larger depth values win, so the buffer is cleared to the first value of the board's range,
  // read below into gClearDepth. Reversing the test or the clear value alone would hide
  // everything.
  gGlide.DepthBufferFunction(SGPU_CMP_GREATER);
  gGlide.DepthMask(1);
  i32 range[2] = {};
  gGlide.Get(BOARD_WDEPTH_MIN_MAX, 8, range);
  gDepthRange[0] = (u32)range[0];
  gDepthRange[1] = (u32)range[1];
  gClearDepth = gDepthRange[0];
}

// e^t as the fog law takes it: 1 for t >= 0, 0 for t <= -6.3.
f64 FogExp(f64 t) {
  if (t >= 0) return 1;
  // e^-6.3 is about 0.0018, less than half a step of a 255-level table, so nothing visible is
  // lost.
  if (t <= -6.3) return 0;
  return std::exp(t);
}

// A fraction that is not a number (from parameters that are not finite) is
// no fog: 0.
u8 FogByte(f64 f) {
  if (!(f > 0)) return 0;
  if (f >= 1) return 255;
  // Truncates: 0.5 becomes 127.
  return (u8)(f * 255.0);
}

// Shared by colour and alpha, whose board calls take the same five arguments. kCombineVertex is
// absent because the two need different settings for it, and a code not listed sends nothing.
void SendCombine(void (*call)(i32, i32, i32, i32, i32), i32 code) {
  switch (code) {
    case kCombineConstant:
      call(BOARD_COMBINE_FUNCTION_LOCAL, BOARD_COMBINE_FACTOR_ZERO, BOARD_COMBINE_LOCAL_CONSTANT, BOARD_COMBINE_OTHER_CONSTANT, 0);
      break;
    case kCombineTexture:
      call(BOARD_COMBINE_FUNCTION_SCALE_OTHER, BOARD_COMBINE_FACTOR_ONE, BOARD_COMBINE_LOCAL_CONSTANT, BOARD_COMBINE_OTHER_TEXTURE, 0);
      break;
    case kCombineTextureConstant:
      call(BOARD_COMBINE_FUNCTION_SCALE_OTHER, BOARD_COMBINE_FACTOR_LOCAL, BOARD_COMBINE_LOCAL_CONSTANT, BOARD_COMBINE_OTHER_TEXTURE, 0);
      break;
    case kCombineTextureVertex:
      call(BOARD_COMBINE_FUNCTION_SCALE_OTHER, BOARD_COMBINE_FACTOR_LOCAL, BOARD_COMBINE_LOCAL_ITERATED, BOARD_COMBINE_OTHER_TEXTURE, 0);
      break;
  }
}

}  // namespace

i32 Glide_LoadDll() {
  for (int i = 0; i < kGlideEntryCount; ++i) {
    gGlideEntries[i] = Board_GetProc(kGlideEntryNames[i]);
    // Every listed name must resolve, including those BindCalled does not use. Binding happens
    // after the loop, so a failure leaves gGlide untouched.
    if (!gGlideEntries[i]) return 0;
  }
  BindCalled();
  return 1;
}

// Scores 5 for each matching dimension, 3 for the buffer count and 2 for the refresh rate, 15 in
// all. The exact size alone makes 10, the same as one dimension with buffers and refresh; the
// earlier entry wins such a tie. An entry that matches nothing scores 0 and is never chosen, so -1
// is possible even with a full list.
i32 Glide_ChooseResolution(const BoardResolution* list, i32 count, const VideoSettingsBlock& s) {
  i32 chosen = -1, best = 0;
  for (i32 i = 0; list && i < count; ++i) {
    const BoardResolution& e = list[i];
    // Swapping needs a front and a back buffer.
    if (e.colourBuffers < 2) continue;
    i32 score = 0, w, h;
    if (ResolutionSize(e.resolution, &w, &h)) {
      if (w == s.screenX) score += 5;
      if (h == s.screenY) score += 5;
    }
    // Two buffers match a setting of 0, three match 1.
    if (e.colourBuffers - 2 == s.tripple) score += 3;
    if (e.refresh >= 0 && e.refresh < (i32)BOARD_REFRESH_COUNT && kBoardRefreshRate[e.refresh] == s.refresh)
      score += 2;
    if (score > best) {
      best = score;
      chosen = i;
    }
  }
  return chosen;
}

i32 Glide_Init(PlatWindow* window, VideoSettingsBlock* settings) {
  if (!settings) return 0;
  PlatWindow_Show(window, true);
  // A failure here returns before FillSlots, so the renderer's slots keep their previous
  // functions.
  if (!Glide_LoadDll()) return 0;
  FillSlots();
  // Texture coordinates run from 0 to 256 on this board. Font_Load builds this scale into its
  // glyphs, so fonts have to be loaded after it is set.
  gTexCoordScale = 256.0f;
  gTexCoordTexels = 1;
  gGlide.GlideInit();
  gGlide.SstSelect(0);
  LogString("Hardware\t: ", BOARD_HARDWARE);
  LogString("Renderer\t: ", BOARD_RENDERER);
  LogString("Vendor\t: ", BOARD_VENDOR);
  LogString("Version\t: ", BOARD_VERSION);
  if (!OpenWindow(window, settings)) return 0;
  ReadBoard();
  SetDeviceState(*settings);
  Tmu_CreateList();
  return 1;
}

void Glide_Shutdown() {
  // A null pointer means the entry points were never bound, so there is nothing to close.
  if (!gGlide.GlideShutdown) return;
  // Clears and shows a black frame while the window is still open, so the last picture does not
  // remain.
  gGlide.BufferClear(0, 0, 0);
  gGlide.BufferSwap(1);
  gGlide.SstWinClose(gGlideContext);
  gGlideContext = 0;
  gGlide.GlideShutdown();
  delete[] gFogTable;
  // With the table null, Glide_FogInit returns without calling the board.
  gFogTable = nullptr;
  Tmu_FreeList();
}

void Glide_BeginFrame() { gGlide.BufferClear(gClearColor, 0, gClearDepth); }

// An interval of 1 waits for a vertical retrace; 0 swaps at once.
void Glide_SwapBuffers() { gGlide.BufferSwap(G_VSync > 0 ? 1 : 0); }

// Reads the front buffer, so it returns the picture last swapped in and not the frame being drawn.
// Position and size are cast to unsigned and must not be negative.
i32 Glide_ReadScreen(i32 x, i32 y, i32 width, i32 height, i32 strideBytes, u16* dst) {
  return gGlide.LfbReadRegion(BOARD_BUFFER_FRONTBUFFER, (u32)x, (u32)y, (u32)width, (u32)height,
                              (u32)strideBytes, dst);
}

// Any count other than three is drawn as a fan from the first vertex, which is right for convex
// polygons such as the clipper's results and the text quads.
void Glide_DrawPoly() {
  if (gPolyVertCount == 3)
    gGlide.DrawTriangle(&gPolyVerts[0], &gPolyVerts[1], &gPolyVerts[2]);
  else
    gGlide.DrawVertexArrayContiguous(BOARD_TRIANGLE_FAN, (u32)gPolyVertCount, gPolyVerts, sizeof(ScreenVertex));
}

void Glide_DrawLine(const ScreenVertex* a, const ScreenVertex* b) { gGlide.DrawLine(a, b); }

void Glide_DrawPoint(const ScreenVertex* v) { gGlide.DrawPoint(v); }

// Any mode but 1 wraps, and both axes share the setting.
void Glide_TexClamp(i32 mode) {
  const i32 c = mode == 1 ? BOARD_TEXTURECLAMP_CLAMP : BOARD_TEXTURECLAMP_WRAP;
  gGlide.TexClampMode(BOARD_TMU0, c, c);
}

void Glide_ColorCombine(i32 code) {
  // Forgets the combine that Draw_Rect2D believes is in place, so the next rectangle sets its own
  // again.
  gQuadCombineSet = 0;
  if (code == kCombineVertex)
    gGlide.ColorCombine(BOARD_COMBINE_FUNCTION_LOCAL, BOARD_COMBINE_FACTOR_ZERO, BOARD_COMBINE_LOCAL_ITERATED,
                        BOARD_COMBINE_OTHER_CONSTANT, 0);
  else
    SendCombine(gGlide.ColorCombine, code);
  gColorCombineMode = code;
}

// Constant and vertex alpha are taken here as the other input at full scale, so kCombineConstant
// does not reach its case in SendCombine. The texture codes go through the shared table.
void Glide_AlphaCombine(i32 code) {
  if (code == kCombineConstant)
    gGlide.AlphaCombine(BOARD_COMBINE_FUNCTION_SCALE_OTHER, BOARD_COMBINE_FACTOR_ONE, BOARD_COMBINE_LOCAL_CONSTANT,
                        BOARD_COMBINE_OTHER_CONSTANT, 0);
  else if (code == kCombineVertex)
    gGlide.AlphaCombine(BOARD_COMBINE_FUNCTION_SCALE_OTHER, BOARD_COMBINE_FACTOR_ONE, BOARD_COMBINE_LOCAL_CONSTANT,
                        BOARD_COMBINE_OTHER_ITERATED, 0);
  else
    SendCombine(gGlide.AlphaCombine, code);
}

void Glide_ConstantColor(u32 argb) { gGlide.ConstantColorValue(argb); }

// Any other preset replaces the destination, which serves as blending switched off.
void Glide_BlendMode(i32 preset) {
  if (preset == kBlendAlpha)
    gGlide.AlphaBlendFunction(BOARD_BLEND_SRC_ALPHA, BOARD_BLEND_ONE_MINUS_SRC_ALPHA, BOARD_BLEND_ONE, BOARD_BLEND_ZERO);
  else if (preset == kBlendAdditive)
    gGlide.AlphaBlendFunction(BOARD_BLEND_ONE, BOARD_BLEND_ONE, BOARD_BLEND_ONE, BOARD_BLEND_ZERO);
  else
    gGlide.AlphaBlendFunction(BOARD_BLEND_ONE, BOARD_BLEND_ZERO, BOARD_BLEND_ONE, BOARD_BLEND_ZERO);
}

// Codes 2 and 8 give the same factor, as do 3 and 9: the board has one name for the opposite
// operand's colour, whichever side it is used on. Codes 4 and 5 together equal the kBlendAlpha
// preset. A code outside 0 to 10 leaves the current blend in place.
void Glide_BlendFunc(i32 src, i32 dst) {
  static const i32 kMap[11] = {
      BOARD_BLEND_ZERO,          BOARD_BLEND_ONE,          BOARD_BLEND_OTHER_COLOR,
      BOARD_BLEND_ONE_MINUS_OTHER_COLOR, BOARD_BLEND_SRC_ALPHA, BOARD_BLEND_ONE_MINUS_SRC_ALPHA,
      BOARD_BLEND_DST_ALPHA,     BOARD_BLEND_ONE_MINUS_DST_ALPHA, BOARD_BLEND_OTHER_COLOR,
      BOARD_BLEND_ONE_MINUS_OTHER_COLOR, BOARD_BLEND_ALPHA_SATURATE};
  if (src < 0 || src > 10 || dst < 0 || dst > 10) return;
  gGlide.AlphaBlendFunction(kMap[src], kMap[dst], BOARD_BLEND_ONE, BOARD_BLEND_ZERO);
}

// Only the low byte is kept, so 256 acts as 0.
void Glide_AlphaRef(i32 ref) { gGlide.AlphaTestReferenceValue((u8)ref); }

// Codes without a case leave the fog mode as it is.
void Glide_FogEnable(i32 code) {
  switch (code) {
    case 0: gGlide.FogMode(BOARD_FOG_DISABLE); break;
    case 1: gGlide.FogMode(BOARD_FOG_WITH_TABLE_ON_Q); break;
    case 3: gGlide.FogMode(BOARD_FOG_MULT2); break;
    case 5: gGlide.FogMode(BOARD_FOG_ADD2); break;
  }
}

void Glide_FillFogTable(i32 law, const f32* params, u8* table, i32 size) {
  for (i32 i = 0; i < size; ++i) {
    // The distance each entry stands for, four entries to a doubling: entry 0 is 1, entry 1 about
    // 1.14, entry 4 is 2, entry 20 is 32 and entry 63 is 52428.8.
    const f64 w = std::ldexp(1.0, 3 + (i >> 2)) / (8 - (i & 3));
    if (law == kFogLinear) {
      const f64 start = params[0], end = params[1];
      // With start 10 and end 50, entry 20 gives (32 - 10) / 40 = 0.55, stored as 140. Equal
      // bounds would divide by zero, so they become a step at that distance.
      table[i] = FogByte(end != start ? (w - start) / (end - start) : (w >= end ? 1.0 : 0.0));
    } else {
      const f64 d = params[0];
      // The curve is scaled so that fog is complete at distance 65536, however low the density.
      const f64 far = law == kFogExp ? -65536.0 * d : -(65536.0 * d) * (65536.0 * d);
      const f64 at = law == kFogExp ? -d * w : -(d * w) * (d * w);
      const f64 denominator = 1.0 - FogExp(far);
      // A density of 0 makes the denominator 0; the factor 1 then leaves the whole table without
      // fog.
      const f64 n = denominator != 0 ? 1.0 / denominator : 1.0;
      // Plain exponential fog of density 0.01 at distance 32 gives 1 - e^-0.32, about 0.274,
      // stored as 69.
      const f64 f = (1.0 - FogExp(at)) * n * 255.0;
      table[i] = f > 0 ? (u8)std::min(f, 255.0) : 0;  // a NaN is no fog
    }
  }
}

void Glide_FogInit(i32 law, const f32* params) {
  if (!gFogTable || !params) return;
  gFogMode = law;
  // Just the linear law reads a second parameter, so callers of the exponential laws may pass a
  // single value.
  if (law == kFogLinear) {
    gFogParams[0] = params[0];
    gFogParams[1] = params[1];
  } else if (law == kFogExp || law == kFogExp2) {
    gFogParams[0] = params[0];
  }
  // Any other law skips the fill, and the table's previous contents are sent again, all zeros if
  // none was ever made.
  if (law == kFogLinear || law == kFogExp || law == kFogExp2) Glide_FillFogTable(law, params, gFogTable, gFogTableSize);
  // The table is uploaded before table fog is switched on, so no drawing uses the old one. Fog is
  // therefore on after this call, without Glide_FogEnable.
  gGlide.FogTable(gFogTable);
  gGlide.FogMode(BOARD_FOG_WITH_TABLE_ON_Q);
}

void Glide_FogColor(u32 rgb) { gGlide.FogColorValue(rgb); }
