// Host functions of the level objects, triggers and zones: finding objects by
// name or pattern, their messages, timed motions, texture pans, water and
// script behaviour, and reading the level's triggers and zones. An object
// argument is the address of a live level object; any other word counts as
// 0 and the function does nothing (messages answer -1).
#include "render/material.h"
#include "script/api_host.h"
#include "script/vm_api.h"
#include "world/level.h"
#include "world/object.h"
#include "world/trace.h"
#include "world/trigger.h"
#include "world/water.h"

#include <cstring>

// ---- Finding objects, triggers and zones --------------------------------------------

namespace {

constexpr u32 kObjectName = sizeof(LevelObject::name);

// The object search: the pattern is the script's string, kept by address.
struct ObjectSearch {
  u32 pattern = 0;
  i32 next = 0;
};
ObjectSearch gObjectSearch;

// The next object from gObjectSearch.next whose name the pattern matches; a
// pattern whose text has gone matches nothing.
u32 ContinueSearch() {
  u32 len = 0;
  const char* pattern = gObjectSearch.pattern ? Space_Str(gObjectSearch.pattern, kObjectName, &len) : nullptr;
  while (pattern && gObjectSearch.next < gLevelObjects.count) {
    const LevelObject* o = Level_Object(gObjectSearch.next++);
    if (o && Trace_NameMatches(pattern, len, o->name, kObjectName)) return Space_AddrOf(o);
  }
  gObjectSearch.next = gLevelObjects.count;
  return 0;
}

}  // namespace

void Host_Object_GetByName(Vm& vm, u32 args) {
  char name[kObjectName + 1];
  const bool given = VM_ArgString(vm, VM_Arg(vm, args, 1), name, sizeof name);
  VM_Return(vm, args, given ? Space_AddrOf(Level_FindObject(name)) : 0);
}

void Host_Object_BeginSearch(Vm& vm, u32 args) {
  gObjectSearch = {VM_Arg(vm, args, 1), 0};
  VM_Return(vm, args, ContinueSearch());
}

void Host_Object_ContinueSearch(Vm& vm, u32 args) { VM_Return(vm, args, ContinueSearch()); }

void Host_TriggerGet(Vm& vm, u32 args) {
  VM_Return(vm, args, Space_AddrOf(RecordArray_Get<TriggerRecord>(&gTriggers, i32(VM_Arg(vm, args, 1)))));
}

// TriggerSendMessage(index, message, a, b): the handler's answer, -1 for an
// index outside the triggers or a trigger without handler.
void Host_TriggerSendMessage(Vm& vm, u32 args) {
  TriggerRecord* t = RecordArray_Get<TriggerRecord>(&gTriggers, i32(VM_Arg(vm, args, 1)));
  const u32 message = VM_Arg(vm, args, 2), a = VM_Arg(vm, args, 3), b = VM_Arg(vm, args, 4);
  const u32 answer = Trigger_HasHandler(t) ? Trigger_Call(t, message, i32(a), i32(b)) : 0xFFFFFFFFu;
  VM_Return(vm, args, answer);
}

void Host_TriggerGetNum(Vm& vm, u32 args) { VM_Return(vm, args, u32(gTriggers.count)); }
void Host_Zones_Num(Vm& vm, u32 args) { VM_Return(vm, args, u32(gZones.count)); }
void Host_Zones_Get(Vm& vm, u32 args) { VM_Return(vm, args, PtrArray_Get(&gZones, i32(VM_Arg(vm, args, 1)))); }

// ---- Messages and behaviour -----------------------------------------------------------

// Object_SendMessage(object, message, a, b): -1 when it has no handler.
void Host_Object_SendMessage(Vm& vm, u32 args) {
  LevelObject* o = VM_ArgObject(vm, args, 1);
  const u32 message = VM_Arg(vm, args, 2), a = VM_Arg(vm, args, 3), b = VM_Arg(vm, args, 4);
  const u32 answer = Object_HasHandler(o) ? Object_Message(o, message, i32(a), b) : 0xFFFFFFFFu;
  VM_Return(vm, args, answer);
}

void Host_Object_UpdateData(Vm& vm, u32 args) { Object_UpdateTransform(VM_ArgObject(vm, args, 1)); }

// Object_SetMRScript(object, function): only an object without an extension
// takes a script; the extension then names the function's record.
void Host_Object_SetMRScript(Vm& vm, u32 args) {
  LevelObject* o = VM_ArgObject(vm, args, 1);
  const VmSymbol* fn = VM_ArgFunction(vm, args, 2);
  if (!o || !fn || o->extension || o->extensionSize) return;
  Object_SetExtension(o, Space_AddrOf(fn), 0);
  o->handler = ObjectScript_HandlerId();
}

// Object_SetWaterParam(name): the object's water parameters, made when it
// has no render record; 0 for no such object or one drawn otherwise.
void Host_Object_SetWaterParam(Vm& vm, u32 args) {
  char name[kObjectName + 1];
  LevelObject* o = VM_ArgString(vm, VM_Arg(vm, args, 1), name, sizeof name) ? Level_FindObject(name) : nullptr;
  u32 answer = 0;
  if (o && !o->renderRecord) {
    Props_WaterParam(o, nullptr, 0);
  } else if (!o || o->renderType != kRenderWater) {
    o = nullptr;
  }
  // The record the object owns, whatever its script-writable words say now.
  if (const ObjectBlocks* own = o ? Object_Blocks(o) : nullptr;
      own && Space_ValidKind(own->renderRecord, sizeof(WaterParam), kSpaceWaterParam))
    answer = own->renderRecord;
  VM_Return(vm, args, answer);
}

namespace {

// The object's mesh parts (the mesh the object owns).
MeshPart* Parts(const LevelObject* o, i32* count) {
  const ObjectBlocks* own = o ? Object_Blocks(o) : nullptr;
  const Mesh* mesh = own ? own->mesh : nullptr;
  *count = mesh && mesh->partCount > 0 ? mesh->partCount : 0;
  MeshPart* parts = *count ? Space_Array<MeshPart>(mesh->parts.a, u64(*count)) : nullptr;
  if (!parts) *count = 0;
  return parts;
}

// The scroll word is v speed x 65536 + u speed.
void Pan(MeshPart* part, u32 u, u32 v) {
  part->flags |= kPartScroll;
  const u32 word = v * 65536u + u;
  std::memcpy(&part->scrollU, &word, sizeof word);
}

// Equal, or differing by exactly 32 (letter case, and a space for the end).
bool PanNameEqual(const char* a, const char* b) {
  for (u32 i = 0; i < sizeof(Material::name); ++i) {
    const i32 d = i32(u8(a[i])) - i32(u8(b[i]));
    if (d != 0 && d != 32 && d != -32) return false;
    if (!a[i] && !b[i]) return true;
  }
  return true;
}

}  // namespace

// Object_SetPan_ByNum(object, part, u speed, v speed)
void Host_Object_SetPan_ByNum(Vm& vm, u32 args) {
  i32 count;
  MeshPart* parts = Parts(VM_ArgObject(vm, args, 1), &count);
  const i32 index = i32(VM_Arg(vm, args, 2));
  if (index >= 0 && index < count) Pan(&parts[index], VM_Arg(vm, args, 3), VM_Arg(vm, args, 4));
}

// Object_SetPan_ByName(object, material name, u speed, v speed): the first
// part that uses the first material of that name.
void Host_Object_SetPan_ByName(Vm& vm, u32 args) {
  i32 count;
  MeshPart* parts = Parts(VM_ArgObject(vm, args, 1), &count);
  char name[sizeof(Material::name) + 1] = {};
  if (!VM_ArgString(vm, VM_Arg(vm, args, 2), name, sizeof name) || !count) return;
  i32 material = -1;
  for (i32 i = 0, n = Materials_Count(); i < n && material < 0; ++i)
    if (const Material* m = Materials_Get(i); m && PanNameEqual(m->name, name)) material = i;
  for (i32 i = 0; i < count && material >= 0; ++i)
    if (parts[i].material == material) {
      Pan(&parts[i], VM_Arg(vm, args, 3), VM_Arg(vm, args, 4));
      return;
    }
}

// ---- Timed motion -----------------------------------------------------------------------

namespace {

Vec3 Plus(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

Rot3 Plus(const Rot3& a, const Rot3& b) {
  return {i32(u32(a.yaw) + u32(b.yaw)), i32(u32(a.pitch) + u32(b.pitch)), i32(u32(a.roll) + u32(b.roll))};
}

// The three shorter-way differences from the object's rotation to the target.
Vec3 TurnTo(const LevelObject* o, const Rot3& target) {
  return {f32(AngleDiff(o->rotation.yaw, target.yaw)), f32(AngleDiff(o->rotation.pitch, target.pitch)),
          f32(AngleDiff(o->rotation.roll, target.roll))};
}

// A motion request's words: the object (null for a word that names none),
// the target or offset (a vector, a rotation or both) and the time or speed.
struct MotionArgs {
  LevelObject* object;
  Vec3 position{};
  Rot3 rotation{};
  f32 value = 0.0f;
};

MotionArgs ArgsWithVector(Vm& vm, u32 args) {
  MotionArgs m{VM_ArgObject(vm, args, 1)};
  VM_ArgVec(vm, VM_Arg(vm, args, 2), &m.position);
  m.value = VM_ArgF(vm, args, 3);
  return m;
}

MotionArgs ArgsWithRotation(Vm& vm, u32 args) {
  MotionArgs m{VM_ArgObject(vm, args, 1)};
  VM_ArgRot(vm, VM_Arg(vm, args, 2), &m.rotation);
  m.value = VM_ArgF(vm, args, 3);
  return m;
}

MotionArgs ArgsWithBoth(Vm& vm, u32 args) {
  MotionArgs m{VM_ArgObject(vm, args, 1)};
  VM_ArgVec(vm, VM_Arg(vm, args, 2), &m.position);
  VM_ArgRot(vm, VM_Arg(vm, args, 3), &m.rotation);
  m.value = VM_ArgF(vm, args, 4);
  return m;
}

void MoveAtSpeed(LevelObject* o, const Vec3& target, f32 speed) {
  if (!o) return;
  o->motionMode = kMotionNone;
  if (!(speed > 0.0f)) return;
  Vec3_Sub(target, &o->velocity, o->position);
  const f32 time = Vec3_Length(o->velocity) / speed;
  o->timeLeft = time;
  if (time == 0.0f) return;
  Vec3_Div(&o->velocity, time);
  o->motionMode = kMotionMove;
}

// speed in turns per second.
void TurnAtSpeed(LevelObject* o, const Rot3& target, f32 speed) {
  if (!o) return;
  o->motionMode = kMotionNone;
  if (!(speed > 0.0f)) return;
  o->angularVelocity = TurnTo(o, target);
  const f32 distance = Vec3_Length(o->angularVelocity);
  o->timeLeft = distance;
  if (distance == 0.0f) return;
  const f32 time = distance / (speed * 65536.0f);
  Vec3_Div(&o->angularVelocity, time);
  o->timeLeft = time;
  o->motionMode = kMotionRotate;
}

void MoveAndTurn(LevelObject* o, const Vec3& position, const Rot3& rotation, f32 time) {
  if (!o) return;
  if (time > 0.0f) {
    Vec3_Sub(position, &o->velocity, o->position);
    Vec3_Div(&o->velocity, time);
    o->angularVelocity = TurnTo(o, rotation);
    Vec3_Div(&o->angularVelocity, time);
    o->timeLeft = time;
    o->motionMode = kMotionMoveRotate;
  } else {
    o->position = position;
    o->rotation = rotation;
    o->motionMode = kMotionNone;
  }
}

}  // namespace

// Object_MoveTo(object, target, time)
void Host_Object_MoveTo(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithVector(vm, args);
  Object_SetMoveTarget(m.object, m.position, m.value);
}

// Object_MoveShift(object, offset, time)
void Host_Object_MoveShift(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithVector(vm, args);
  if (m.object) Object_SetMoveTarget(m.object, Plus(m.object->position, m.position), m.value);
}

// Object_MoveToSpeed(object, target, speed)
void Host_Object_MoveToSpeed(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithVector(vm, args);
  MoveAtSpeed(m.object, m.position, m.value);
}

// Object_MoveShiftSpeed(object, offset, speed)
void Host_Object_MoveShiftSpeed(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithVector(vm, args);
  if (m.object) MoveAtSpeed(m.object, Plus(m.object->position, m.position), m.value);
}

// Object_RotateTo(object, target rotation, time)
void Host_Object_RotateTo(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithRotation(vm, args);
  Object_SetRotateTarget(m.object, m.rotation, m.value);
}

// Object_RotateShift(object, offset rotation, time)
void Host_Object_RotateShift(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithRotation(vm, args);
  if (m.object) Object_SetRotateTarget(m.object, Plus(m.object->rotation, m.rotation), m.value);
}

// Object_RotateToSpeed(object, target rotation, turns per second)
void Host_Object_RotateToSpeed(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithRotation(vm, args);
  TurnAtSpeed(m.object, m.rotation, m.value);
}

// Object_RotateShiftSpeed(object, offset rotation, turns per second)
void Host_Object_RotateShiftSpeed(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithRotation(vm, args);
  if (m.object) TurnAtSpeed(m.object, Plus(m.object->rotation, m.rotation), m.value);
}

// Object_RotateLoop(object, rates): an endless spin of so many angle units a
// second per word (signed).
void Host_Object_RotateLoop(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithRotation(vm, args);
  if (!m.object) return;
  m.object->angularVelocity = {f32(m.rotation.yaw), f32(m.rotation.pitch), f32(m.rotation.roll)};
  m.object->motionMode = kMotionSpin;
}

// Object_MoveRotTo(object, target position, target rotation, time)
void Host_Object_MoveRotTo(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithBoth(vm, args);
  MoveAndTurn(m.object, m.position, m.rotation, m.value);
}

// Object_MoveRotShift(object, offset position, offset rotation, time)
void Host_Object_MoveRotShift(Vm& vm, u32 args) {
  const MotionArgs m = ArgsWithBoth(vm, args);
  if (m.object)
    MoveAndTurn(m.object, Plus(m.object->position, m.position), Plus(m.object->rotation, m.rotation), m.value);
}
