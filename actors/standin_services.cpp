// Stand-ins until effects, the fade and skeletal animation land: what level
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
void AniCh_StopLayer(AnimState*, i32) {}
// Until skeletons land a skinned state has no bones; it keeps the group.
void AniCh_BindModel(AnimState* state, i32 group) {
  if (state) state->group = group;
}
void AniCh_Clear(AnimState* state) {
  if (!state) return;
  RecordArray_Free(&state->channels);
  Space_Free(state->bones.a);
  state->bones = Addr32<BoneState>();
  state->boneCount = 0;
  state->group = state->skeleton = -1;
}
// Until skinned groups land no .SKG file loads and skinned actors keep their
// box and are not drawn.
ActorRecord* gAnimEventActor = nullptr;
i32 SkinModel_Load(const char*) { return -1; }
u32 AniCh_Set(AnimState* state, i32, Box*) { return state ? 1 : 0; }
void AniCh_Update(AnimState*) {}
void AniCh_Rebind(AnimState*) {}
void Actor_RenderSkinned(ActorRecord*) {}
