// Skeletons, skinned groups and animation clips as the level sees them.
#pragma once
#include "actors/actor.h"
#include "actors/clip.h"

void AniCh_StopLayer(AnimState* state, i32 layer);
// Binds a fresh state to a skinned group: indices, bone count and bones.
void AniCh_BindModel(AnimState* state, i32 group);
// Frees the state's channel records and bone states; indices become -1.
void AniCh_Clear(AnimState* state);
// Loads a skinned group (.SKG) into the group pool; its index or -1.
i32 SkinModel_Load(const char* path);
// Replaces the state's channels by entry n of its group and sets the box; 0
// when it cannot.
u32 AniCh_Set(AnimState* state, i32 entry, Box* box);
// Advances the channels and poses the bones (ActorMsg_AnimEvent goes to
// gAnimEventActor).
void AniCh_Update(AnimState* state);
// Re-points channels after a copy; drops those whose entry or clip is gone.
void AniCh_Rebind(AnimState* state);
void Actor_RenderSkinned(ActorRecord* record);
extern ActorRecord* gAnimEventActor;
