// Host functions of the actors: finding, spawning, messaging and damaging
// actors, and the heroine's life. Actor arguments are record addresses,
// checked against the actor blocks and the word grid, so a wrong word is the
// fatal fault and never another block.
#include "actors/actor.h"
#include "actors/anichannel.h"
#include "actors/group.h"
#include "actors/mainactor.h"
#include "script/vm_api.h"

#include <cstring>

namespace {

ActorRecord* ArgActor(Vm& vm, u32 args, u32 i) {
  const u32 addr = VM_Arg(vm, args, i);
  if (addr % alignof(ActorRecord)) VM_Fatal(vm, VmFaultKind::Read, addr);
  return VM_ArgRecord<ActorRecord>(vm, addr, kSpaceActor);
}

// Copies of script data (the addresses need not be aligned); false for 0.
bool ArgVec(Vm& vm, u32 addr, Vec3* out) {
  if (addr) std::memcpy(out, VM_ArgSpan(vm, addr, sizeof(Vec3), false), sizeof(Vec3));
  return addr != 0;
}

bool ArgPair(Vm& vm, u32 addr, f32 out[2]) {
  if (addr) std::memcpy(out, VM_ArgSpan(vm, addr, 8, false), 8);
  return addr != 0;
}

// The script's name upper-cased where it lies (at most 16 characters), and
// a terminated copy of it.
bool UpperCaseInPlace(Vm& vm, u32 addr, char out[17]) {
  if (!VM_ArgString(vm, addr, out, 17)) return false;
  const u32 n = u32(std::strlen(out));
  for (u32 i = 0; i < n; ++i)
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 32);
  if (n) std::memcpy(VM_ArgSpan(vm, addr, n, true), out, n);
  return true;
}

}  // namespace

void Host_GetMainCharacter(Vm& vm, u32 args) { VM_Return(vm, args, Space_AddrOf(gMainActor)); }

void Host_GetGLifePtr(Vm& vm, u32 args) {
  MainActorControl* c = MainActor_GetControl();
  VM_Return(vm, args, c ? Space_AddrOf(&c->life) : 0);
}

void Host_GetActorsNum(Vm& vm, u32 args) { VM_Return(vm, args, u32(gActorList.count)); }

void Host_GetActorByNum(Vm& vm, u32 args) {
  VM_Return(vm, args, Space_AddrOf(Actor_RecordAt(i32(VM_Arg(vm, args, 1)))));
}

void Host_GetActorByName(Vm& vm, u32 args) {
  char name[17];
  u32 found = 0;
  if (VM_ArgString(vm, VM_Arg(vm, args, 1), name, sizeof name)) {
    for (i32 i = 0; i < gActorList.count && !found; ++i) {
      const ActorObject* o = Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, i));
      if (o && std::strncmp(o->name, name, 16) == 0) found = Space_AddrOf(Actor_RecordAt(i));
    }
  }
  VM_Return(vm, args, found);
}

void Host_ActorNewFromOld(Vm& vm, u32 args) {
  const ActorRecord* r = ArgActor(vm, args, 1);
  VM_Return(vm, args, r ? r->owner.a : 0);
}

void Host_ActorDestroyOld(Vm& vm, u32 args) {
  if (ActorRecord* r = ArgActor(vm, args, 1)) r->state = ActorState_Remove;
}

void Host_ActorSendMessage(Vm& vm, u32 args) {
  ActorRecord* r = ArgActor(vm, args, 1);
  const u32 message = VM_Arg(vm, args, 2), a = VM_Arg(vm, args, 3), b = VM_Arg(vm, args, 4);
  const bool handled = r && r->handlerBound && r->handler >= 1 && r->handler <= HandlerIndex_Count &&
                       gActorHandlerTable[r->handler - 1];
  const u32 answer = handled ? Actor_Message(r, message, a, b) : 0xFFFFFFFFu;
  VM_Return(vm, args, answer);
}

void Host_ActorSpawnByName(Vm& vm, u32 args) {
  u32 w[7];
  for (u32 i = 1; i <= 6; ++i) w[i] = VM_Arg(vm, args, i);
  i32 index = -1;
  if (w[1] && w[2] && w[3] && w[4] && w[5]) {
    Vec3 position;
    ArgVec(vm, w[1], &position);
    Rot3 rotation;
    std::memcpy(&rotation, VM_ArgSpan(vm, w[2], sizeof rotation, false), sizeof rotation);
    char name[17], group[17];
    VM_ArgString(vm, w[3], name, sizeof name);
    UpperCaseInPlace(vm, w[4], group);
    i32 g = Group_Find(group);
    if (g < 0) g = Group_FindOrLoad(group);
    if (g >= 0) index = Actor_SpawnScripted(&position, &rotation, name, g, w[5], w[6]);
  }
  VM_Return(vm, args, u32(index));
}

void Host_ActorsDamageInRadius(Vm& vm, u32 args) {
  Vec3 c;
  if (ArgVec(vm, VM_Arg(vm, args, 1), &c)) Actors_RadiusDamage(&c, VM_ArgF(vm, args, 2), VM_ArgF(vm, args, 3), VM_Arg(vm, args, 4));
}

void Host_ActorsDamageInRadius2(Vm& vm, u32 args) {
  Vec3 c;
  f32 r[2], d[2];
  if (!ArgVec(vm, VM_Arg(vm, args, 1), &c) || !ArgPair(vm, VM_Arg(vm, args, 2), r) ||
      !ArgPair(vm, VM_Arg(vm, args, 3), d))
    return;
  Actors_RadiusDamage2(&c, r, d, VM_Arg(vm, args, 4));
}

void Host_GetDamageLocation(Vm& vm, u32 args) { VM_Return(vm, args, Space_AddrOf(Damage_Location())); }

void Host_GroupFind(Vm& vm, u32 args) {
  char name[17];
  const bool given = VM_ArgString(vm, VM_Arg(vm, args, 1), name, sizeof name);
  VM_Return(vm, args, u32(given ? Group_FindOrLoad(name) : -1));
}

u32 Actor_DamageLocationAddress() { return Space_AddrOf(Damage_Location()); }

// The heroine's control-block fields that scripts see.
namespace {
template <typename F>
u32 ControlField(F field) {
  MainActorControl* c = MainActor_GetControl();
  return c ? Space_AddrOf(field(c)) : 0;
}
}  // namespace

u32 MainActor_TorsoRotAddress() { return ControlField([](MainActorControl* c) { return &c->torsoRot; }); }
u32 MainActor_StuffActiveAddress() { return ControlField([](MainActorControl* c) { return &c->stuffActive; }); }
u32 MainActor_FireLocAddress() { return ControlField([](MainActorControl* c) { return &c->fireLoc; }); }
u32 MainActor_FireDirAddress() { return ControlField([](MainActorControl* c) { return &c->fireDir; }); }
u32 MainActor_FireTargetAddress() { return ControlField([](MainActorControl* c) { return &c->fireTarget; }); }
u32 MainActor_FireTargetActorAddress() {
  return ControlField([](MainActorControl* c) { return &c->fireTargetActor; });
}
u32 MainActor_DifficultyAddress() { return Space_AddrOf(MainActor_Difficulty()); }
u32 MainActor_DeadAddress() { return ControlField([](MainActorControl* c) { return &c->dead; }); }

namespace {

// Scripts play channels blending in over 0.2 s; the milliseconds word stays
// as the previous user left it.
u32 PlayChannel(ActorRecord* r, i32 entry, i32 layer) {
  AnimState* state = r ? Actor_AnimState(r) : nullptr;
  if (!state) return 0;
  gAniPlayParams.entry = entry;
  gAniPlayParams.layer = layer;
  gAniPlayParams.flags = AniFlag_BlendIn;
  gAniPlayParams.blend = 0.2f;
  gAniPlayParams.arg = -1;
  AniCh_Play(state, &gAniPlayParams);
  return 1;
}

}  // namespace

void Host_ActorSetAniChByNum(Vm& vm, u32 args) {
  ActorRecord* r = ArgActor(vm, args, 1);
  VM_Return(vm, args, PlayChannel(r, i32(VM_Arg(vm, args, 2)), i32(VM_Arg(vm, args, 3))));
}

void Host_ActorSetAniChByName(Vm& vm, u32 args) {
  ActorRecord* r = ArgActor(vm, args, 1);
  char name[17];
  const i32 entry = r && VM_ArgString(vm, VM_Arg(vm, args, 2), name, sizeof name) ? Group_FindAnim(r->group, name) : -1;
  VM_Return(vm, args, entry < 0 ? 0 : PlayChannel(r, entry, i32(VM_Arg(vm, args, 3))));
}

void Host_ActorGetAniPlayTime(Vm& vm, u32 args) {
  ActorRecord* r = ArgActor(vm, args, 1);
  const AnimEntry* e = r ? Group_Entry(Group_At(r->group), i32(VM_Arg(vm, args, 2))) : nullptr;
  VM_ReturnF(vm, args, e ? e->duration : 0.0f);
}

// The bone where the actor was last drawn: its matrix translation from the
// actor's position (the bone state's own position is parent-relative).
void Host_ActorGetBoneLoc(Vm& vm, u32 args) {
  ActorRecord* r = ArgActor(vm, args, 1);
  const u32 out = VM_Arg(vm, args, 3);
  Vec3 p;
  if (!r || !AniCh_BonePoint(Actor_AnimState(r), i32(VM_Arg(vm, args, 2)), &p) || !out) {
    VM_Return(vm, args, 0);
    return;
  }
  const Vec3 world{r->position.x + p.x, r->position.y + p.y, r->position.z + p.z};
  std::memcpy(VM_ArgSpan(vm, out, sizeof world, true), &world, sizeof world);
  VM_Return(vm, args, 1);
}
