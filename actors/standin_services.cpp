// Stand-ins until effects land: what level start and unload call of them.
#include "actors/cinematic.h"
#include "actors/effect.h"
#include "core/space.h"
#include "world/standin_note.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Made on first use; scripts hold its address for the life of the process.
i32& FinalCinematicWord() {
  static i32* const w = [] {
    auto* p = Space_Ptr<i32>(Space_Alloc(sizeof(i32), kSpaceHostVariable));
    if (!p) {
      std::fputs("Out of memory: the script space cannot hold the final-cinematic flag\n", stderr);
      std::abort();
    }
    return p;
  }();
  return *w;
}
}  // namespace

i32& G_FinalCinematic = FinalCinematicWord();
u32 Cinematic_FinalCinematicAddress() { return Space_AddrOf(&G_FinalCinematic); }

void Effect_LoadLevelEffect(const u8*) { Standin_Note("Effect_LoadLevelEffect"); }
void Effects_BindToActors() { Standin_Note("Effects_BindToActors"); }
void Effects_ResetAll() { Standin_Note("Effects_ResetAll"); }
