// Stand-in until the animation control lands: the least key and animation
// starts that creation and reset call.
#include "actors/actor.h"
#include "actors/mainactor.h"

void Actor_StartKey(ActorRecord* record, i32 key) {
  if (record && key >= 0 && key < record->keys.count) record->currentKey = key;
}

u32 Actor_SetAni(ActorRecord* record, i32 entry) {
  if (record) record->animEntry = entry;
  return 0;
}

void Actor_RebindAni(ActorRecord*) {}

void MainActor_PlayAnim(i32, i32) {}
