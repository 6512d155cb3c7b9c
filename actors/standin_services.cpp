// Stand-ins until effects land: what level start and unload call of them.
#include "actors/effect.h"
#include "world/standin_note.h"

void Effect_LoadLevelEffect(const u8*) { Standin_Note("Effect_LoadLevelEffect"); }
void Effects_BindToActors() { Standin_Note("Effects_BindToActors"); }
void Effects_ResetAll() { Standin_Note("Effects_ResetAll"); }
