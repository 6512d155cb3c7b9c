// In-engine cinematics as the core, the level and the frame drawing see them.
#pragma once
#include "core/containers.h"

// The running cinematic; saved whole in snapshots.
struct CinematicState {
  u32 running;  // non-zero while a cinematic runs
  u8 rest[1084];
};
static_assert(sizeof(CinematicState) == 1088);
extern CinematicState gCinematic;

// Advances the running cinematic; answers whether it still runs.
i32 Cinematic_Update();
void Cinematic_Stop(i32 mode, i32 skip);

// Script variable: the cinematic that ends the game runs (a space word, so
// that scripts write it in place).
extern i32& G_FinalCinematic;
u32 Cinematic_FinalCinematicAddress();
// The hidden bone-follower actors of the running cinematic (ActorRecord
// addresses); each gets the tick message from the frame drawing.
extern PtrArray gBoneFollowers;
// The actor slot being drawn.
extern i32 gCinematicSlot;

i32 Cinematic_SlotCount();
// Animates and draws one actor slot of the running cinematic.
void Cinematic_DrawActor(i32 slot);
