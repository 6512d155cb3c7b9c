/*
 * Stands in for a real renderer by pointing the slots at routines that append their name and
 * arguments to one process-wide record. Some routines also update renderer globals such as the
 * bound material and the fog settings, so calling code reads back what it just set. Tests install
 * it, draw, then query the record. The last polygon and the draw list refer into that record, so
 * the next draw or clear makes them stale.
 */
#include "tests/support/recording_backend.h"

#include "render/material.h"
#include "render/poly.h"

#include <cstdio>
#include <initializer_list>

namespace {
RecBackend gRec;

void Log(const char* slot, std::initializer_list<double> args, i32 index = -1) {
  gRec.calls.push_back(RecCall{slot, std::vector<double>(args), index});
}

void Rec_FrameStart() { Log("R_FrameStart", {}); }
void Rec_BeginFrame() { Log("R_BeginFrame", {}); }
void Rec_SwapBuffers() { Log("R_SwapBuffers", {}); }
// The call is logged even when it then fails. A zero readScreenAnswer or a null dst answers 0 and
// writes nothing.
i32 Rec_ReadScreen(i32 x, i32 y, i32 w, i32 h, i32 stride, u16* dst) {
  Log("R_ReadScreen", {double(x), double(y), double(w), double(h), double(stride)});
  if (!gRec.readScreenAnswer || !dst) return 0;
  // The stride counts bytes while columns count pixels, so rows are stepped through a byte
  // pointer: with stride 8, row 1 starts at dst[4].
  for (i32 row = 0; row < h; ++row)
    for (i32 col = 0; col < w; ++col)
      reinterpret_cast<u16*>(reinterpret_cast<u8*>(dst) + i64(row) * stride)[col] =
          gRec.readScreenFill;
  return gRec.readScreenAnswer;
}
void Rec_TexMemFrame() { Log("R_TexMemFrame", {}); }
void Rec_TexMemRelease() { Log("R_TexMemRelease", {}); }
void Rec_DrawPoly() {
  Log("R_DrawPoly", {double(gPolyVertCount)});
  // The log keeps the raw count, but the copy is held to 0..kPolyBufferSize: a count of -1 is
  // logged as -1 and stores an empty polygon. Each call stores one entry, which RecBackend_Draws
  // relies on to pair calls with polygons.
  i32 n = gPolyVertCount < 0 ? 0 : gPolyVertCount > kPolyBufferSize ? kPolyBufferSize : gPolyVertCount;
  gRec.polys.emplace_back(gPolyVerts, gPolyVerts + n);
}
void Rec_DrawLine(const ScreenVertex* a, const ScreenVertex* b) {
  Log("R_DrawLine", {a->x, a->y, b->x, b->y});
  gRec.lines.emplace_back(*a, *b);
}
void Rec_DrawPoint(const ScreenVertex* p) { Log("R_DrawPoint", {p->x, p->y}); }
void Rec_CreateMaterial(Material* m) {
  Log("R_CreateMaterial", {m ? 1.0 : 0.0});
  // A null material uses up no handle, yet is still listed in created.
  if (m) m->handle = gRec.nextHandle++;
  gRec.created.push_back(m);
}
void Rec_DeleteMaterial(Material* m) {
  Log("R_DeleteMaterial", {m ? 1.0 : 0.0});
  if (m) m->handle = 0;
  gRec.deleted.push_back(m);
}
void Rec_ReloadMaterial(Material* m) {
  Log("R_ReloadMaterial", {m ? 1.0 : 0.0});
  gRec.reloaded.push_back(m);
}
void Rec_SetMaterial(Material* m, i32 index, i32 detail) {
  Log("R_SetMaterial", {m ? 1.0 : 0.0, double(index), double(detail)}, index);
  // A null material is logged with its index but leaves the current binding alone.
  if (m) gBoundMaterial = index;
}
void Rec_ApplyTextureFilter() { Log("R_ApplyTextureFilter", {}); }
void Rec_TexClamp(i32 mode) { Log("R_TexClamp", {double(mode)}); }
void Rec_ColorCombine(i32 code) {
  Log("R_ColorCombine", {double(code)});
  gQuadCombineSet = 0;
}
void Rec_AlphaCombine(i32 code) { Log("R_AlphaCombine", {double(code)}); }
void Rec_ConstantColor(u32 c) { Log("R_ConstantColor", {double(c)}); }
void Rec_BlendMode(i32 p) { Log("R_BlendMode", {double(p)}); }
void Rec_BlendFunc(i32 s, i32 d) { Log("R_BlendFunc", {double(s), double(d)}); }
void Rec_AlphaRef(i32 r) { Log("R_AlphaRef", {double(r)}); }
void Rec_DepthFunc(i32 f) { Log("R_DepthFunc", {double(f)}); }
void Rec_DepthMask(i32 w) { Log("R_DepthMask", {double(w)}); }
void Rec_FogEnable(i32 on) { Log("R_FogEnable", {double(on)}); }
void Rec_FogInit(i32 law, const f32* p) {
  Log("R_FogInit", {double(law), p ? p[0] : 0.0, p ? p[1] : 0.0});
  gFogMode = law;
  // Without parameters the old gFogParams stay, although the log shows two zeros.
  if (p) gFogParams[0] = p[0], gFogParams[1] = p[1];
}
void Rec_FogColor(u32 c) { Log("R_FogColor", {double(c)}); }
void Rec_ClearColorChanged(u32 c) { Log("R_ClearColorChanged", {double(c)}); }
}  // namespace

void RecBackend_Install(f32 texCoordScale) {
  R_FrameStart = Rec_FrameStart;
  R_BeginFrame = Rec_BeginFrame;
  R_SwapBuffers = Rec_SwapBuffers;
  R_ReadScreen = Rec_ReadScreen;
  R_TexMemFrame = Rec_TexMemFrame;
  R_TexMemRelease = Rec_TexMemRelease;
  R_DrawPoly = Rec_DrawPoly;
  // Both polygon slots share one recorder, so a draw through either is logged as "R_DrawPoly".
  R_DrawPolyBackend = Rec_DrawPoly;
  R_DrawLine = Rec_DrawLine;
  R_DrawPoint = Rec_DrawPoint;
  R_CreateMaterial = Rec_CreateMaterial;
  R_DeleteMaterial = Rec_DeleteMaterial;
  R_ReloadMaterial = Rec_ReloadMaterial;
  R_SetMaterial = Rec_SetMaterial;
  R_ApplyTextureFilter = Rec_ApplyTextureFilter;
  R_TexClamp = Rec_TexClamp;
  R_ColorCombine = Rec_ColorCombine;
  R_AlphaCombine = Rec_AlphaCombine;
  R_ConstantColor = Rec_ConstantColor;
  R_BlendMode = Rec_BlendMode;
  R_BlendFunc = Rec_BlendFunc;
  R_AlphaRef = Rec_AlphaRef;
  R_DepthFunc = Rec_DepthFunc;
  R_DepthMask = Rec_DepthMask;
  R_FogEnable = Rec_FogEnable;
  R_FogInit = Rec_FogInit;
  R_FogColor = Rec_FogColor;
  R_ClearColorChanged = Rec_ClearColorChanged;
  gTexCoordScale = texCoordScale;
  gTexCoordTexels = texCoordScale != 1.0f;
  RecBackend_Clear();
}

RecBackend& RecBackend_Get() { return gRec; }

// Also puts readScreenAnswer and readScreenFill back to their defaults, so a test sets them after
// clearing. The handle counter carries on, so materials created before and after a clear never
// share a number until it wraps.
void RecBackend_Clear() {
  RecBackend fresh;
  fresh.nextHandle = gRec.nextHandle;
  fresh.boundAtClear = gBoundMaterial;
  gRec = fresh;
}

std::vector<RecCall> RecBackend_CallsOf(const char* slot) {
  std::vector<RecCall> out;
  for (const RecCall& c : gRec.calls)
    if (c.slot == slot) out.push_back(c);
  return out;
}

i32 RecBackend_Count(const char* slot) { return i32(RecBackend_CallsOf(slot).size()); }

const std::vector<ScreenVertex>& RecBackend_LastPoly() {
  // Gives the reference something lasting to point at when nothing was drawn.
  static const std::vector<ScreenVertex> kNone;
  return gRec.polys.empty() ? kNone : gRec.polys.back();
}

// Replays the log in order. With material 3 bound at the clear, the calls draw, set 5, draw give
// {3, first polygon} and {5, second polygon}.
std::vector<RecDraw> RecBackend_Draws() {
  std::vector<RecDraw> out;
  i32 material = gRec.boundAtClear;
  size_t poly = 0;
  for (const RecCall& c : gRec.calls) {
    if (c.slot == "R_SetMaterial") material = c.materialIndex;
    else if (c.slot == "R_DrawPoly" && poly < gRec.polys.size()) out.push_back({material, &gRec.polys[poly++]});
  }
  return out;
}

std::string RecBackend_Log() {
  std::string out;
  char num[32];
  for (const RecCall& c : gRec.calls) {
    out += c.slot;
    out += '(';
    for (size_t i = 0; i < c.args.size(); ++i) {
      // %g keeps six significant digits, so 4294967295 prints as 4.29497e+09. Exact values are in
      // the args of RecBackend_CallsOf.
      std::snprintf(num, sizeof num, "%s%g", i ? "," : "", c.args[i]);
      out += num;
    }
    out += ")\n";
  }
  return out;
}
