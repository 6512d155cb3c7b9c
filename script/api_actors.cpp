// Host functions of the actors: finding, turning, animating, key-moving,
// spawning, messaging and damaging actors, the heroine and the game clock,
// and the scripts' table of actor types. An actor argument is the address of
// a live actor's record; any other word (forged, stale, inside a record)
// counts as 0.
#include "actors/actor.h"
#include "actors/anichannel.h"
#include "actors/camera.h"
#include "actors/group.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "script/api_host.h"
#include "script/vm_api.h"

#include <cstring>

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

// The object whose record it is (the record's owner word is script-writable,
// the block it lies in is not).
void Host_ActorNewFromOld(Vm& vm, u32 args) {
  const ActorRecord* r = VM_ArgActor(vm, args, 1);
  SpaceBlockInfo block;
  VM_Return(vm, args, r && Space_Lookup(Space_AddrOf(r), &block) ? block.addr : 0);
}

void Host_ActorDestroyOld(Vm& vm, u32 args) {
  if (ActorRecord* r = VM_ArgActor(vm, args, 1)) r->state = ActorState_Remove;
}

void Host_ActorSendMessage(Vm& vm, u32 args) {
  ActorRecord* r = VM_ArgActor(vm, args, 1);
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
  if (w[1] && w[2] && w[3] && w[4] && VM_ArgFunction(vm, args, 5)) {
    Vec3 position;
    VM_ArgVec(vm, w[1], &position);
    Rot3 rotation;
    VM_ArgRot(vm, w[2], &rotation);
    char name[17], group[17];
    VM_ArgString(vm, w[3], name, sizeof name);
    VM_ArgUpperName(vm, w[4], group);
    i32 g = Group_Find(group);
    if (g < 0) g = Group_FindOrLoad(group);
    if (g >= 0) index = Actor_SpawnScripted(&position, &rotation, name, g, w[5], w[6]);
  }
  VM_Return(vm, args, u32(index));
}

void Host_ActorsDamageInRadius(Vm& vm, u32 args) {
  Vec3 c;
  if (VM_ArgVec(vm, VM_Arg(vm, args, 1), &c)) Actors_RadiusDamage(&c, VM_ArgF(vm, args, 2), VM_ArgF(vm, args, 3), VM_Arg(vm, args, 4));
}

void Host_ActorsDamageInRadius2(Vm& vm, u32 args) {
  Vec3 c;
  f32 r[2], d[2];
  if (!VM_ArgVec(vm, VM_Arg(vm, args, 1), &c) || !VM_ArgCopy(vm, VM_Arg(vm, args, 2), r, sizeof r) ||
      !VM_ArgCopy(vm, VM_Arg(vm, args, 3), d, sizeof d))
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
  ActorRecord* r = VM_ArgActor(vm, args, 1);
  VM_Return(vm, args, PlayChannel(r, i32(VM_Arg(vm, args, 2)), i32(VM_Arg(vm, args, 3))));
}

void Host_ActorSetAniChByName(Vm& vm, u32 args) {
  ActorRecord* r = VM_ArgActor(vm, args, 1);
  char name[17];
  const i32 entry = r && VM_ArgString(vm, VM_Arg(vm, args, 2), name, sizeof name) ? Group_FindAnim(r->group, name) : -1;
  VM_Return(vm, args, entry < 0 ? 0 : PlayChannel(r, entry, i32(VM_Arg(vm, args, 3))));
}

void Host_ActorGetAniPlayTime(Vm& vm, u32 args) {
  ActorRecord* r = VM_ArgActor(vm, args, 1);
  const AnimEntry* e = r ? Group_Entry(Group_At(r->group), i32(VM_Arg(vm, args, 2))) : nullptr;
  VM_ReturnF(vm, args, e ? e->duration : 0.0f);
}

// The bone where the actor was last drawn, relative to the actor: its
// matrix translation (the bone state's own position is parent-relative).
void Host_ActorGetBoneLoc(Vm& vm, u32 args) {
  ActorRecord* r = VM_ArgActor(vm, args, 1);
  const u32 out = VM_Arg(vm, args, 3);
  Vec3 p;
  if (!r || !AniCh_BonePoint(Actor_AnimState(r), i32(VM_Arg(vm, args, 2)), &p) || !out) {
    VM_Return(vm, args, 0);
    return;
  }
  // The bone's translation in the actor's frame.
  VM_WriteOut(vm, out, p);
  VM_Return(vm, args, 1);
}

// ---- The heroine, the clock and the list ------------------------------------------

namespace {

// Without a heroine every point is out of reach.
constexpr f32 kNoHeroineDistance = 3.4028235e38f;

f32 DistanceToHeroine(const Vec3& p) {
  const ActorRecord* her = gMainActor;
  if (!her) return kNoHeroineDistance;
  Vec3 d;
  Vec3_Sub(p, &d, her->position);
  return Vec3_Length(d);
}

}  // namespace

void Host_DistanceToMain(Vm& vm, u32 args) {
  Vec3 p{};
  VM_ArgVec(vm, VM_Arg(vm, args, 1), &p);
  VM_ReturnF(vm, args, DistanceToHeroine(p));
}

void Host_CloseToMain(Vm& vm, u32 args) {
  Vec3 p{};
  VM_ArgVec(vm, VM_Arg(vm, args, 1), &p);
  const f32 r = VM_ArgF(vm, args, 2);
  VM_Return(vm, args, gMainActor && DistanceToHeroine(p) < r ? 1 : 0);
}

void Host_GetGTime(Vm& vm, u32 args) { VM_ReturnF(vm, args, G_TimePast); }
void Host_GetGTimePtr(Vm& vm, u32 args) { VM_Return(vm, args, FrameTime_TimePastAddress()); }
void Host_GetActorsList(Vm& vm, u32 args) { VM_Return(vm, args, Space_AddrOf(&gActorList)); }

// MainCharacter_SetPosition(position or 0, rotation or 0, flag)
void Host_MainCharacter_SetPosition(Vm& vm, u32 args) {
  Vec3 position;
  Rot3 rotation;
  const bool move = VM_ArgVec(vm, VM_Arg(vm, args, 1), &position);
  const bool turn = VM_ArgRot(vm, VM_Arg(vm, args, 2), &rotation);
  const u32 flag = VM_Arg(vm, args, 3);
  ActorRecord* her = gMainActor;
  if (!her) return;
  if (move) her->position = position;
  if (turn) her->rotation = rotation;
  if (flag) Camera_SeatBehind(her->position, her->rotation.yaw);
}

// ---- Turning ----------------------------------------------------------------------

namespace {

// The direction rule of the unit vector of d, scaled by the fast inverse
// square root (a zero vector stays zero).
void LookAlong(Vec3 d, u32 out[3]) {
  const f32 k = Math_InverseSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const f32 unit[3] = {d.x * k, d.y * k, d.z * k};
  VM_DirectionToRotation(unit, out);
}

void TurnActor(Vm& vm, u32 args, bool ground) {
  ActorRecord* r = VM_ArgActor(vm, args, 1);
  Vec3 p{};
  VM_ArgVec(vm, VM_Arg(vm, args, 2), &p);
  if (r) {
    Vec3 d;
    Vec3_Sub(p, &d, r->position);
    if (ground) d.z = 0.0f;
    u32 w[3];
    LookAlong(d, w);
    r->rotation = {i32(w[0]), i32(w[1]), i32(w[2])};
  }
  VM_Return(vm, args, 1);
}

}  // namespace

// LookAtPoint(rotation out, target, eye)
void Host_LookAtPoint(Vm& vm, u32 args) {
  const u32 out = VM_Arg(vm, args, 1);
  Vec3 target{}, eye{};
  VM_ArgVec(vm, VM_Arg(vm, args, 2), &target);
  VM_ArgVec(vm, VM_Arg(vm, args, 3), &eye);
  Vec3 d;
  Vec3_Sub(target, &d, eye);
  u32 w[3];
  LookAlong(d, w);
  VM_Write(vm, out, w, sizeof w);
  VM_Return(vm, args, 1);
}

void Host_ActorLookAtZ(Vm& vm, u32 args) { TurnActor(vm, args, false); }
void Host_ActorLookAt(Vm& vm, u32 args) { TurnActor(vm, args, true); }

// ---- Animation entries and keys ---------------------------------------------------

// ActorSetAni(actor, name): vertex groups by entry name; a skinned group
// answers 0, an actor without a group plays entry 0.
void Host_ActorSetAni(Vm& vm, u32 args) {
  ActorRecord* r = VM_ArgActor(vm, args, 1);
  char name[17];
  const bool named = VM_ArgString(vm, VM_Arg(vm, args, 2), name, sizeof name);
  u32 answer = 0;
  if (r) {
    const GroupRecord* g = Group_At(r->group);
    if (!g) {
      answer = Actor_SetAni(r, 0);
    } else if (g->kind != GroupKind_Skinned && named) {
      const i32 entry = Group_FindAnim(r->group, name);
      answer = entry < 0 ? 0 : Actor_SetAni(r, entry);
    }
  }
  VM_Return(vm, args, answer);
}

void Host_ActorSetAniN(Vm& vm, u32 args) {
  ActorRecord* r = VM_ArgActor(vm, args, 1);
  VM_Return(vm, args, Actor_SetAni(r, i32(VM_Arg(vm, args, 2))));
}

void Host_ActorGetKey(Vm& vm, u32 args) {
  const ActorRecord* r = VM_ArgActor(vm, args, 1);
  VM_Return(vm, args, r ? Space_AddrOf(Actor_Key(r, i32(VM_Arg(vm, args, 2)))) : 0);
}

void Host_ActorGetKeyNum(Vm& vm, u32 args) {
  const ActorRecord* r = VM_ArgActor(vm, args, 1);
  VM_Return(vm, args, r ? u32(r->keys.count) : 0);
}

namespace {

// One explicit step of seconds along the owner's keys. The time left and the
// next key are the script's words (0 for none): read before the step, which
// may change them, and written back after it.
void PlayKey(Vm& vm, u32 args, ActorRecord* r, const ActorRecord* owner, u32 first) {
  const f32 seconds = VM_ArgF(vm, args, first);
  const u32 timeOut = VM_Arg(vm, args, first + 1), nextOut = VM_Arg(vm, args, first + 2);
  f32 timeLeft = 0.0f;
  i32 next = 0;
  if (timeOut) std::memcpy(&timeLeft, VM_ArgSpan(vm, timeOut, 4, true), 4);
  if (nextOut) std::memcpy(&next, VM_ArgSpan(vm, nextOut, 4, true), 4);
  const u32 answer = r && owner ? Actor_PlayMoveKey(r, owner, seconds, timeOut ? &timeLeft : nullptr,
                                                    nextOut ? &next : nullptr)
                                : 0;
  VM_WriteOut(vm, timeOut, timeLeft);
  VM_WriteOut(vm, nextOut, next);
  VM_Return(vm, args, answer);
}

}  // namespace

// ActorPlayKey(actor, seconds, time left out, next key out)
void Host_ActorPlayKey(Vm& vm, u32 args) {
  ActorRecord* r = VM_ArgActor(vm, args, 1);
  PlayKey(vm, args, r, r, 2);
}

// ActorPlayOtherKey(actor, key owner, seconds, time left out, next key out)
void Host_ActorPlayOtherKey(Vm& vm, u32 args) {
  PlayKey(vm, args, VM_ArgActor(vm, args, 1), VM_ArgActor(vm, args, 2), 3);
}

// ---- Actor types --------------------------------------------------------------------

namespace {

// The scripts' own records; the engine never reads them.
constexpr u32 kSpaceActorTypes = SpaceTag("ATYP");
RecordArray gActorTypes;

}  // namespace

// ActorTypes_Init(record size, count): a fresh table of count zeroed records.
void Host_ActorTypes_Init(Vm& vm, u32 args) {
  const i32 size = i32(VM_Arg(vm, args, 1)), count = i32(VM_Arg(vm, args, 2));
  RecordArray_Free(&gActorTypes);
  if (!RecordArray_Init(&gActorTypes, size, count, 1, kSpaceActorTypes)) return;
  if (u8* all = RecordArray_Span(&gActorTypes, count)) {
    std::memset(all, 0, size_t(u64(count) * u64(size)));
    gActorTypes.count = count;
  }
}

// ActorTypes_Get(index): record index, 0 outside the table.
void Host_ActorTypes_Get(Vm& vm, u32 args) {
  VM_Return(vm, args, Space_AddrOf(RecordArray_At(&gActorTypes, i32(VM_Arg(vm, args, 1)))));
}
