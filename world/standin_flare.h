// Stand-in until the lens flares land: the part of a flare record and of the
// flare table that the sky and the frame drawing read.
#pragma once
#include "core/types.h"

struct FlareRecord {
  u8 onScreen;
  u8 active;
  f32 fade;
  f32 screen[3];  // x, y in pixels and the view depth
};

constexpr i32 kFlareCount = 10;
extern FlareRecord gFlares[kFlareCount];
extern i32 gFlareTextures;

void Flare_Render(FlareRecord* flare);
void Flare_DrawRings(FlareRecord* flare);
