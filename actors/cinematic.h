// In-engine cinematics as the core and the level see them.
#pragma once
#include "core/types.h"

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

// Script variable: the cinematic that ends the game runs.
extern i32 G_FinalCinematic;
