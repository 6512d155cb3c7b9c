// Stand-in until the lens flares land: the part of a flare record and of the
// flare table that the sky and the frame drawing read.
#pragma once
#include "core/maths.h"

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

// The ADDFLARE word's flares: a positional one at a world location, or a sun
// in a direction (pitch, yaw, 0 in angle units).
void Flare_AddPoint(const Vec3& location, u32 colour, f32 sunIntens, f32 ringIntens, f32 fadeIntens,
                    f32 size, f32 sunSize, f32 startK, f32 range);
void Flare_AddSun(const Rot3& direction, u32 colour, f32 sunIntens, f32 ringIntens, f32 fadeIntens,
                  f32 size, f32 sunSize, f32 startK);
