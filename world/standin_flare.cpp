// Stand-in until the lens flares land: no flare textures, so nothing draws.
#include "world/standin_flare.h"

FlareRecord gFlares[kFlareCount];
i32 gFlareTextures = 0;

void Flare_Render(FlareRecord*) {}
void Flare_DrawRings(FlareRecord*) {}
void Flare_AddPoint(const Vec3&, u32, f32, f32, f32, f32, f32, f32, f32) {}
void Flare_AddSun(const Rot3&, u32, f32, f32, f32, f32, f32, f32) {}
