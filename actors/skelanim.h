// Skeletons, skinned groups and animation clips as the level sees them.
#pragma once
#include "actors/actor.h"
#include "actors/anichannel.h"
#include "actors/clip.h"

// Loads a skinned group (.SKG) into the group pool; its index or -1.
i32 SkinModel_Load(const char* path);
void Actor_RenderSkinned(ActorRecord* record);
