// Skeletons, skinned groups and animation clips as the level sees them.
#pragma once
#include "actors/actor.h"

void SkelAnim_FreeAll();
void AniCh_StopLayer(AnimState* state, i32 layer);
// Binds a fresh state to a skinned group: indices, bone count and bones.
void AniCh_BindModel(AnimState* state, i32 group);
// Frees the state's channel records and bone states; indices become -1.
void AniCh_Clear(AnimState* state);
