// Lens flares and the sun: up to ten flares per level, faded in and out with
// their line of sight, drawn as a sun disk before the level and as a glow,
// rings and a screen brightening after the scene. The art is the texture
// group "DATA\BASEDATA\FLARE.GRP": the sun first, the ring second.
#pragma once
#include "core/maths.h"

struct FlareRecord {
  f32 colour[3];  // 0..1
  f32 sunSize;
  f32 size;
  f32 startK;
  f32 sunIntens;
  f32 ringIntens;
  f32 fadeIntens;
  f32 location[3];
  i32 angles[3];
  u8 type;  // kFlarePoint or kFlareSun
  f32 rangeSq;
  u8 clear;
  u8 onScreen;
  u8 active;
  f32 fade;
  f32 rangeFactor;
  f32 screen[3];  // x, y in pixels and the view depth; the view point when behind
  i32 testCountdown;
};

enum : u8 { kFlarePoint = 1, kFlareSun = 2 };

constexpr i32 kFlareCount = 10;
extern FlareRecord gFlares[kFlareCount];
extern i32 gFlareTextures;
extern i32 gFlareSunMaterial, gFlareRingMaterial;
extern f32 gFlareSpin;

// The slot taken, or -1 when all ten are in use.
i32 Flare_AddPoint(const Vec3& location, u32 colour, f32 sunIntens, f32 ringIntens, f32 fadeIntens, f32 size,
                   f32 sunSize, f32 startK, f32 range);
// angles: pitch and yaw of the direction in angle units; the third is unused.
i32 Flare_AddSun(const Rot3& angles, u32 colour, f32 sunIntens, f32 ringIntens, f32 fadeIntens, f32 size,
                 f32 sunSize, f32 startK);
void Flares_Clear();
// Loads the group only when the level has a flare; answers gFlareTextures.
i32 Flare_LoadTextures(const char* path);
// Adds the textures of a texture group to the materials; 0 when unreadable.
i32 Grp_LoadTextures(const char* path);

void Flare_Render(FlareRecord* flare);
void Flare_DrawSun(FlareRecord* flare);
void Flare_DrawRings(FlareRecord* flare);
struct ScreenRect;
void Flare_DrawQuad(const ScreenRect* rect, f32 x, f32 y, u32 colour, f32 scale);
void Flare_DrawRotQuad(const ScreenRect* rect, f32 x, f32 y, u32 colour, i32 angle, f32 scale);
