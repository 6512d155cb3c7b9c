// Stand-in until the actor objects and handlers land: the actor list, the
// heroine's pointers, the handler table and message sending.
#include "actors/actor.h"

PtrArray gActorList;
ActorRecord* gMainActor = nullptr;
ActorRecord* gMainAdditional = nullptr;

u32 Handler_Null(ActorRecord*, u32, u32, u32) { return 0; }

ActorHandler gActorHandlerTable[HandlerIndex_Count] = {
    nullptr, Handler_Null, Handler_Null, Handler_Null, Handler_Null,
    Handler_Null, Handler_Null, Handler_Null, Handler_Null, Handler_Null,
    nullptr, Handler_Null, Handler_Null, Handler_Null, Handler_Null,
};

ActorRecord* Actor_RecordAt(i32 index) {
  ActorObject* object = Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, index));
  if (!object || object->record.size < sizeof(ActorRecord)) return nullptr;
  return Space_Ptr<ActorRecord>(object->record.addr);
}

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
