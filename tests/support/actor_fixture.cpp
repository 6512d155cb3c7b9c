/*
 * Builds actors directly in the script space, so that actor code can be tested without loading a
 * level. One block holds the object, an optional skinned state and the record; the bones have a
 * block of their own, and the object's address goes into gActorList. Records are bound to the
 * script handler, whose table slot TestActors_Reset fills with a logging function, so the reset
 * has to come before the messages a test wants recorded.
 */
#include "tests/support/actor_fixture.h"

#include "actors/anichannel.h"
#include "actors/mainactor.h"

#include <cstdio>
#include <cstring>

namespace {

// The position behind b is copied while the message is being handled, because the sender may
// change or free it later. When b is zero or resolves to nothing, heroinePos stays zero.
u32 RecordingHandler(ActorRecord* record, u32 message, u32 a, u32 b) {
  ActorRecorder& rec = TestActors_Recorder();
  RecordedMessage m{record, message, a, b, {0, 0, 0}};
  if (const Vec3* p = b ? Space_Ptr<Vec3>(b) : nullptr) m.heroinePos = *p;
  rec.log.push_back(m);
  return rec.answer ? rec.answer(record, message, a) : 0;
}

}  // namespace

ActorRecorder& TestActors_Recorder() {
  static ActorRecorder recorder;
  return recorder;
}

std::vector<RecordedMessage> TestActors_Sent(u32 message) {
  std::vector<RecordedMessage> out;
  for (const RecordedMessage& m : TestActors_Recorder().log)
    if (m.message == message) out.push_back(m);
  return out;
}

void TestActors_Reset() {
  // The bones are freed before their object, since the object is the way to their address.
  for (i32 i = 0; i < gActorList.count; ++i) {
    u32 object = PtrArray_Get(&gActorList, i);
    if (ActorObject* o = Space_Ptr<ActorObject>(object)) {
      if (AnimState* anim = Space_Ptr<AnimState>(o->anim.addr)) Space_Free(anim->bones.a);
    }
    Space_Free(object);
  }
  PtrArray_Free(&gActorList);
  PtrArray_Init(&gActorList, 50, 20);
  gActorHandlerTable[HandlerIndex_Script] = RecordingHandler;
  // Replaces the log and the answer function together, so an answer set by one test does not reach
  // the next.
  TestActors_Recorder() = ActorRecorder{};
  gMainActor = nullptr;
  gMainAdditional = nullptr;
}

ActorRecord* TestActors_Add(const char* name, const Vec3& position, const Box& box, i32 bones) {
  u32 size = sizeof(ActorObject) + (bones > 0 ? sizeof(AnimState) : 0) + sizeof(ActorRecord);
  u32 addr = Space_Alloc(size, kSpaceActor);
  auto* object = Space_Ptr<ActorObject>(addr);
  object->totalSize = size;
  // A name of 16 characters fills the field without a terminator.
  std::memset(object->name, 0, sizeof object->name);
  std::memcpy(object->name, name, strnlen(name, sizeof object->name));
  u32 at = addr + sizeof(ActorObject);
  if (bones > 0) {
    object->anim = {sizeof(AnimState), at};
    auto* anim = Space_Ptr<AnimState>(at);
    anim->boneCount = bones;
    anim->bones = Addr32<BoneState>(Space_Alloc(u32(bones) * sizeof(BoneState), kSpaceBoneStates));
    Space_SetOwner(anim->bones.a, &anim->bones);  // the state's own, as binding a model makes it
    // Moves past the state so that the record lands behind it; without bones the record follows
    // the object directly.
    at += sizeof(AnimState);
  }
  object->record = {sizeof(ActorRecord), at};
  auto* record = Space_Ptr<ActorRecord>(at);
  std::memcpy(record->name, object->name, sizeof record->name);
  record->position = position;
  record->box = box;
  record->group = -1;
  record->owner = Addr32<ActorObject>(addr);
  Actor_SetHandler(record, HandlerIndex_Script);
  PtrArray_Append(&gActorList, addr);
  return record;
}

BoneState* TestActors_Bones(ActorRecord* record) {
  AnimState* anim = Actor_AnimState(record);
  return anim ? anim->bones.at(0) : nullptr;
}

ActorRecord* TestActors_AddHeroine(const Vec3& position, const Box& box, i32 bones) {
  ActorRecord* her = TestActors_Add("MAINACTOR", position, box, bones);
  gMainActor = her;
  MainActorControl* ctl = MainActor_GetControl();
  *ctl = MainActorControl{};
  ctl->sizeScale = 1.0f;
  // The lowest finite f32, so ordinary heights count as above the water.
  ctl->waterLevel = -3.4028235e38f;
  ctl->moveBox = box;
  return her;
}

u32 TestActors_Text(const char* text) {
  // Counts the terminator too: "abc" takes 4 bytes and an empty text 1.
  const u32 n = u32(std::strlen(text)) + 1;
  const u32 addr = Space_Alloc(n);
  if (void* p = Space_Span(addr, n)) std::memcpy(p, text, n);
  return addr;
}
