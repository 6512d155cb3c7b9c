// Skeletons, skinned groups and animation clips as the level sees them.
#pragma once
#include "actors/actor.h"

void SkelAnim_FreeAll();
void AniCh_StopLayer(AnimState* state, i32 layer);
