// A back end for tests: every slot logs its call and arguments, R_DrawPoly
// keeps a copy of the polygon it was given. Renderer, world and interface
// tests install it and assert on the log.
#pragma once
#include "render/render.h"

#include <string>
#include <vector>

struct RecCall {
  std::string slot;          // "R_ColorCombine"
  std::vector<double> args;  // numeric arguments; pointers as 0/1 (null or not)
  i32 materialIndex = -1;    // R_SetMaterial's index argument
};

struct RecBackend {
  std::vector<RecCall> calls;
  std::vector<std::vector<ScreenVertex>> polys;  // every polygon drawn
  std::vector<std::pair<ScreenVertex, ScreenVertex>> lines;
  std::vector<const Material*> created, deleted, reloaded;
  i32 readScreenAnswer = 1;   // what R_ReadScreen answers
  u16 readScreenFill = 0;     // the pixel R_ReadScreen writes
  u32 nextHandle = 1;         // handle ids given by R_CreateMaterial
  i32 boundAtClear = -1;      // gBoundMaterial when the record was cleared
};

// Fills all 28 slots with recording routines (R_DrawPolyBackend = R_DrawPoly,
// R_ClearColorChanged stays a recorder too) and clears the record.
// texCoordScale is what the back end's start would set.
void RecBackend_Install(f32 texCoordScale = 1.0f);
RecBackend& RecBackend_Get();
void RecBackend_Clear();

// Calls of one slot, in order.
std::vector<RecCall> RecBackend_CallsOf(const char* slot);
i32 RecBackend_Count(const char* slot);
// The last polygon drawn, empty when none.
const std::vector<ScreenVertex>& RecBackend_LastPoly();
// Every polygon drawn with the material bound for it (by the index last
// given to R_SetMaterial, else the one bound when the record was cleared).
struct RecDraw {
  i32 material;
  const std::vector<ScreenVertex>* poly;
};
std::vector<RecDraw> RecBackend_Draws();
// The log as text, one call a line: "R_BlendMode(2)".
std::string RecBackend_Log();
