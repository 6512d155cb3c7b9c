// Water, landscape, flares and sky as level start and unload use them.
#pragma once
#include "core/types.h"

void Water_Init(f32 cellSize, i32 detail, i32 patches);
void Water_Free();
void LandscapeBatches_Free();
// Landscape faces drawn in this frame; the frame clock resets it.
extern u32 gLandscapeFacesDrawn;
void Flares_Clear();
void Flare_LoadTextures(const char* path);
void Sky_Clear();
