// The sky box behind everything, and the clear when there is none.
#pragma once
#include "core/types.h"

struct LevelObject;

// Sky state of the level part: set by the property pass when it meets the
// sky-box object, cleared by level start and Camera_Reset.
extern i32 gHasSkyBox;
extern LevelObject* gSkyModel;
// The sky sprite's index; -1 none (start-up sets it).
extern i32 gSkySprite;

// The start of the 3-D frame: the sky box around the camera at the far depth,
// or a clear when there is none or scripts switched it off (gSkyBoxDraw < 0);
// then the suns of the lens flares. 0 when the sky box is on but has no model.
i32 Sky_Draw();
// Centres the sky object on its own origin and scales it so that its smaller
// horizontal extent is 2000 units.
void Sky_NormaliseModel();
// Clears the sky state.
void Sky_Clear();
