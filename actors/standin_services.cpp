// Stand-ins until effects, the fade and skinned models land: what level
// start and unload call of them.
#include "actors/cinematic.h"
#include "actors/effect.h"
#include "actors/fade.h"
#include "actors/skelanim.h"
#include "world/standin_note.h"

FadeState gFade;
i32 G_FinalCinematic = 0;

void Effect_LoadLevelEffect(const u8*) { Standin_Note("Effect_LoadLevelEffect"); }
void Effects_BindToActors() { Standin_Note("Effects_BindToActors"); }
void Effects_ResetAll() { Standin_Note("Effects_ResetAll"); }
// The fade ends at once, so a level change does not wait for frames.
void Fade_Start(i32, f32, u32, f32) {
  Standin_Note("Fade_Start");
  gFade.active = 0;
}
// Until skinned groups land no .SKG file loads and skinned actors keep their
// box and are not drawn.
i32 SkinModel_Load(const char*) { return -1; }
void Actor_RenderSkinned(ActorRecord*) {}
