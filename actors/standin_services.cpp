// Stand-ins until effects land: what level start and unload call of them.
#include "actors/cinematic.h"
#include "actors/effect.h"
#include "core/space.h"
#include "world/standin_note.h"


// Scripts hold its address for the life of the process.
i32& G_FinalCinematic = Space_Forever<i32>(kSpaceHostVariable, "the final-cinematic flag");
u32 Cinematic_FinalCinematicAddress() { return Space_AddrOf(&G_FinalCinematic); }

void Effect_LoadLevelEffect(const u8*) { Standin_Note("Effect_LoadLevelEffect"); }
void Effects_BindToActors() { Standin_Note("Effects_BindToActors"); }
void Effects_ResetAll() { Standin_Note("Effects_ResetAll"); }
