// Water, landscape, flares and sky as level start and unload use them.
#pragma once
#include "core/types.h"
#include "world/flare.h"
#include "world/water.h"

void LandscapeBatches_Free();
// Landscape faces drawn in this frame; the frame clock resets it.
extern u32 gLandscapeFacesDrawn;
void Sky_Clear();
