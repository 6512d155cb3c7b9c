// Stand-in until the actor handlers and animation control land: the handler
// table, message sending and the least key and animation starts.
#include "actors/actor.h"
#include "actors/mainactor.h"

u32 Handler_Null(ActorRecord*, u32, u32, u32) { return 0; }

ActorHandler gActorHandlerTable[HandlerIndex_Count] = {
    nullptr, Handler_Null, Handler_Null, Handler_Null, Handler_Null,
    Handler_Null, Handler_Null, Handler_Null, Handler_Null, Handler_Null,
    nullptr, Handler_Null, Handler_Null, Handler_Null, Handler_Null,
};

AnimState* Actor_AnimState(const ActorRecord* record) {
  ActorObject* object = record ? record->owner.get() : nullptr;
  if (!object || object->anim.size < sizeof(AnimState)) return nullptr;
  return Space_Ptr<AnimState>(object->anim.addr);
}

void Actor_SetHandler(ActorRecord* record, HandlerIndex index) {
  if (record) record->handler = u32(index) + 1;
}

u32 Actor_Message(ActorRecord* record, u32 message, u32 a, u32 b) {
  if (!record || record->handler == 0 || record->handler > HandlerIndex_Count) return 0;
  ActorHandler handler = gActorHandlerTable[record->handler - 1];
  return handler ? handler(record, message, a, b) : 0;
}

void Actor_StartKey(ActorRecord* record, i32 key) {
  if (record && key >= 0 && key < record->keys.count) record->currentKey = key;
}

u32 Actor_SetAni(ActorRecord* record, i32 entry) {
  if (record) record->animEntry = entry;
  return 0;
}

// Handlers are bound by type code once the registry lands; until then none.
void Actor_BindHandler(ActorRecord* record) {
  if (record) record->handler = 0;
}

void Actors_ReadListNew(const u8*, u32, u32, u32) {}

void MainActor_PlayAnim(i32, i32) {}
