// Level triggers: reading, binding, the per-frame test, firing and the
// handlers of the trigger types.
#include "world/trigger.h"

#include "actors/actor.h"
#include "actors/camera.h"
#include "actors/hitblock.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "core/input.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "render/camera.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "world/campath.h"
#include "world/level.h"
#include "world/meshobject.h"
#include "world/movement.h"

#include <cstring>
#include <vector>

// Holds level triggers as records in gTriggers and turns the main actor's movement into handler
// calls. Triggers_Read fills the array, and Triggers_ResetAll then binds each record to a handler
// and its targets. Triggers_Update tests her box against each enabled trigger and fires on a
// crossing, at once or after a countdown, and a fired trigger goes on to its chain. Handlers may
// run scripts, so code keeps the index and looks the record up again after a call. gUsedItem is
// the item offered to script triggers for one update, -1 for none.
i32 gUsedItem = -1;

namespace {

using Handler = u32 (*)(TriggerRecord* t, u32 message, i32 a, i32 b);

TriggerRecord* TriggerAt(i32 index) { return RecordArray_Get<TriggerRecord>(&gTriggers, index); }
// Gives -1 unless t points exactly at the start of a record below the count. With records of 216
// bytes, an offset of 432 is index 2, while 440 leaves a remainder and gives -1.
i32 IndexOf(const TriggerRecord* t) {
  const u8* first = RecordArray_At(&gTriggers, 0);
  if (!first || !t) return -1;
  const i64 off = reinterpret_cast<const u8*>(t) - first;
  return off >= 0 && off % kTriggerRecordSize == 0 && off / kTriggerRecordSize < gTriggers.count
             ? i32(off / kTriggerRecordSize)
             : -1;
}
bool NamesTrigger(i32 index) { return index >= 0 && index < gTriggers.count; }

// Runs over all n bytes without stopping at a terminator, so a 16-byte name that fills its field
// is handled too. Only a to z change.
void UpperCase(char* s, u32 n) {
  for (u32 i = 0; i < n; ++i)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 'a' + 'A');
}

// "?" matches any one character and "*" the rest, over at most 16.
bool WildcardMatch(const char* pattern, const char* name) {
  for (u32 i = 0; i < 16; ++i) {
    const char p = pattern[i], c = name[i];
    // Tested before the name's character is looked at, so "*" also matches an empty rest: "DOOR*"
    // accepts "DOOR". "DOOR?" accepts "DOOR1", but refuses "DOOR" at the zero and "DOOR12" because
    // the pattern ends first.
    if (p == '*') return true;
    if (p == '?') {
      if (c == 0) return false;
      continue;
    }
    if (p != c) return false;
    if (p == 0) return true;
  }
  // Sixteen characters agreed without a terminator: a name that fills its field counts as a match.
  return true;
}

// Without the wildcard flag "?" and "*" are ordinary characters. Both ways are case-sensitive, and
// targetName was upper-cased when it was read.
bool NameMatches(const TriggerRecord& t, const char* name) {
  return (t.behaviour & TrigTarget_Wildcards) ? WildcardMatch(t.targetName, name)
                                               : std::strncmp(t.targetName, name, 16) == 0;
}

// By convention a is nonzero for an entry and 0 for an exit, so one handler can act differently on
// each with its two parameter sets.
const i32* Params(const TriggerRecord* t, i32 a) { return a ? t->enter : t->leave; }

// ---- Targets ----------------------------------------------------------------------

// The record's target words through checked spans (scripts may have written
// the count and the address).
std::vector<u32> TargetWords(const TriggerRecord* t) {
  std::vector<u32> out;
  // A single target is kept in the record itself: targets is then the target's own address. Only
  // from two up is it the address of a block of such words.
  if (t->targetCount == 1) {
    out.push_back(t->targets);
  } else if (t->targetCount > 1) {
    SpaceBlockInfo info;
    // The span must cover the whole count and the block must be of the trigger-target kind. If
    // either fails, the list comes back empty.
    const u32* words = Space_Array<u32>(t->targets, u64(t->targetCount));
    if (words && Space_Lookup(t->targets, &info) && info.kind == kSpaceTriggerTargets)
      out.assign(words, words + t->targetCount);
  }
  return out;
}

// Compares the address with those of the listed actors and never follows it, so a word that names
// no current actor gives null.
ActorRecord* TargetActor(u32 addr) {
  for (i32 i = 0; i < gActorList.count; ++i)
    if (ActorRecord* r = Actor_RecordAt(i); r && Space_AddrOf(r) == addr) return r;
  return nullptr;
}

MeshObject* TargetMeshObject(u32 addr) {
  const u32 first = gMeshObjects.data.a;
  // A remainder means the address falls inside a mesh object and not on its start, so it names
  // none.
  if (!first || addr < first || (addr - first) % sizeof(MeshObject)) return nullptr;
  return MeshObject_At(i32((addr - first) / sizeof(MeshObject)));
}

// Resolved anew on each fire. Words that no longer name a listed actor are dropped, so the result
// may be shorter than targetCount.
std::vector<ActorRecord*> TargetActors(const TriggerRecord* t) {
  std::vector<ActorRecord*> out;
  for (u32 w : TargetWords(t))
    if (ActorRecord* r = TargetActor(w)) out.push_back(r);
  return out;
}

std::vector<MeshObject*> TargetMeshObjects(const TriggerRecord* t) {
  std::vector<MeshObject*> out;
  for (u32 w : TargetWords(t))
    if (MeshObject* m = TargetMeshObject(w)) out.push_back(m);
  return out;
}

// Only a block that starts at targets and has the right kind is freed. A single target is the
// address of an actor or mesh object, which the trigger does not own. Clearing both fields makes a
// second call do nothing.
void FreeTargets(TriggerRecord* t) {
  if (t->targetCount > 1) {
    SpaceBlockInfo info;
    if (Space_Lookup(t->targets, &info) && info.addr == t->targets && info.kind == kSpaceTriggerTargets)
      Space_Free(t->targets);
  }
  t->targets = 0;
  t->targetCount = 0;
}

// Only actor targets disable a trigger that finds none: mesh-object
// targets are not among the targets the binding must find.
void StoreTargets(TriggerRecord* t, const std::vector<u32>& found, bool disableWithout) {
  if (found.empty()) {
    if (disableWithout) t->state |= TrigState_Disabled;
    return;
  }
  if (found.size() == 1) {
    t->targets = found[0];
    t->targetCount = 1;
    return;
  }
  const u32 block = Space_AllocArray(found.size(), 4, kSpaceTriggerTargets);
  u32* words = Space_Array<u32>(block, found.size());
  // Without the block a count above 1 would have nothing behind it, so the trigger is disabled and
  // its fields stay at zero.
  if (!words) {
    t->state |= TrigState_Disabled;
    return;
  }
  std::memcpy(words, found.data(), found.size() * 4);
  t->targets = block;
  t->targetCount = i32(found.size());
}

// Relies on the behaviour flags that the handler sets on TrigMsg_Init, so it must run after that
// message. With both target flags set, actors win; with neither, the trigger keeps no targets and
// stays enabled.
void BindTargets(TriggerRecord* t) {
  std::vector<u32> found;
  const bool actors = t->behaviour & TrigTarget_Actors;
  if (actors) {
    for (i32 i = 0; i < gActorList.count; ++i)
      if (ActorRecord* r = Actor_RecordAt(i); r && NameMatches(*t, r->name)) found.push_back(Space_AddrOf(r));
  } else if (t->behaviour & TrigTarget_MeshObjects) {
    for (i32 i = 0; i < gMeshObjects.count; ++i)
      if (MeshObject* m = MeshObject_At(i); m && NameMatches(*t, m->name)) found.push_back(Space_AddrOf(m));
  } else {
    return;
  }
  StoreTargets(t, found, actors);
}

// ---- Firing -------------------------------------------------------------------------

// Triggers being fired, outermost first: a chain that comes back to one of
// them (A fires B fires A, a random trigger picking itself) stops there.
std::vector<i32> gFiring;

// The destructor pops on each way out of a fire, which keeps gFiring a proper stack even when a
// function returns early.
struct FiringScope {
  explicit FiringScope(i32 index) { gFiring.push_back(index); }
  ~FiringScope() { gFiring.pop_back(); }
};

bool IsFiring(i32 index) {
  for (i32 i : gFiring)
    if (i == index) return true;
  return false;
}

// Goes through Trigger_Fire, so the chained trigger needs an Enter or Leave flag of its own and
// may be delayed. Its presence is not asked: a disabled trigger can still be fired by a chain.
void FireIndex(i32 index) {
  if (NamesTrigger(index)) Trigger_Fire(TriggerAt(index));
}

// The chain of trigger index after a fire of the per-frame test: every slot
// of the four whose index is above 0.
void FireChainUpdate(i32 index) {
  for (i32 k = 0; k < 4; ++k) {
    // Looked up for each slot, because the trigger fired from the slot before may have run a
    // script that changed the array.
    const TriggerRecord* t = TriggerAt(index);
    if (!t) return;
    const i32 next = t->chain[k];
    if (next > 0 && next < gTriggers.count) FireIndex(next);
  }
}

// Runs the fire of the per-frame test: the handler, the one-shot and the
// chain. The record is looked up again after each call, since handlers run
// scripts.
void FireNow(i32 index, i32 a, i32 b) {
  // Marks this trigger as firing, so that a chain leading back to it is stopped by the IsFiring
  // test in Trigger_Fire.
  FiringScope scope(index);
  if (TriggerRecord* t = TriggerAt(index)) Trigger_Call(t, TrigMsg_Fire, a, b);
  TriggerRecord* t = TriggerAt(index);
  if (!t) return;
  // Switched off before the chain runs, so an enabling trigger in the chain can switch it on
  // again.
  if (t->behaviour & TrigFire_OneShot) t->presence = kTrigPresenceDisabled;
  FireChainUpdate(index);
}

// An entry (a = 1) or exit (a = 0) seen by the per-frame test.
void Crossed(i32 index, bool entering) {
  TriggerRecord* t = TriggerAt(index);
  const u32 wanted = entering ? TrigFire_Enter : TrigFire_Leave;
  // Presence follows her even when this direction does not fire. Otherwise a trigger with only the
  // Enter flag would never be seen as left and could not fire a second time.
  t->presence = entering ? kTrigPresenceInside : kTrigPresenceOutside;
  if (!(t->behaviour & wanted)) return;
  if (t->behaviour & TrigFire_Delayed) {
    // Overwrites a countdown still running: if both directions fire and she leaves before the
    // entry's delay is over, only the exit fires, after a full new delay.
    t->pending = entering ? kTrigPendingEnter : kTrigPendingLeave;
    t->countdown = t->delay;
    return;
  }
  FireNow(index, entering ? 1 : 0, 0);
}

// ---- The inside test ----------------------------------------------------------------------

bool Overlap(const Box& a, const Box& b) {
  // Bounds are inclusive, so boxes that merely touch overlap: one ending at x = 10 meets one
  // starting at x = 10.
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
         a.min.z <= b.max.z && a.max.z >= b.min.z;
}

bool InBox(const Box& b, const Vec3& p) {
  return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
         p.z <= b.max.z;
}

// Her position in the frame of a box at pos turned by rot, or contact of
// her box with it.
bool InsideFrame(const TriggerRecord& t, const Vec3& herPos, const Vec3& pos, const Rot3& rot) {
  const Mat3 R = Move_RotationMatrix(rot);
  const Vec3 d{herPos.x - pos.x, herPos.y - pos.y, herPos.z - pos.z};
  const f32* m = R.m;
  // Multiplies by the transpose of R, which for a rotation is its inverse. This takes her offset
  // into the box's own axes, where the unturned t.local can be tested directly.
  const Vec3 local{m[0] * d.x + m[3] * d.y + m[6] * d.z, m[1] * d.x + m[4] * d.y + m[7] * d.z,
                   m[2] * d.x + m[5] * d.y + m[8] * d.z};
  // The cheap point test goes first. The contact test then catches her body touching the box while
  // her position is still outside it.
  return InBox(t.local, local) || Contact_BoxMainActor(t.local, rot, pos) != 0;
}

// The farthest any face lies from the box's origin, never below 0. For x -10..30, y -50..20 and z
// 0..5 the values are 10, 50, 0, 30, 20 and 5, so the result is 50.
f32 LargestExtent(const Box& b) {
  f32 r = 0.0f;
  for (f32 v : {-b.min.x, -b.min.y, -b.min.z, b.max.x, b.max.y, b.max.z}) r = v > r ? v : r;
  return r;
}

// -1: no test for this trigger (an attached one whose actor is missing).
i32 Inside(TriggerRecord* t, const Box& her, const Vec3& herPos) {
  if (t->state & TrigState_Attached) {
    const ActorRecord* actor = TargetActor(t->attached.a);
    if (!actor) return -1;
    const Vec3& p = actor->position;
    // The world box of an attached trigger is rebuilt at each test, as the actor may have moved.
    // It is only shifted here; the actor's rotation comes in with InsideFrame.
    t->world = {{t->local.min.x + p.x, t->local.min.y + p.y, t->local.min.z + p.z},
                {t->local.max.x + p.x, t->local.max.y + p.y, t->local.max.z + p.z}};
    const f32 r = LargestExtent(t->local);
    const Box cube{{p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r}};
    return Overlap(her, cube) && Overlap(her, t->world) && InsideFrame(*t, herPos, p, actor->rotation);
  }
  // Flags 0x200 and 0x400 without 0x100 name no test: such a trigger is
  // never inside.
  if (t->state & (TrigState_Flag200 | TrigState_Flag400)) return 0;
  // The box overlap is a cheap first filter on the bounds WorldBox made at binding. Only triggers
  // near her pay for the rotation matrix and the contact test.
  return Overlap(her, t->world) && InsideFrame(*t, herPos, t->position, t->rotation);
}

// ---- Handlers -------------------------------------------------------------------------------

u32 Handler_NullTrigger(TriggerRecord*, u32, i32, i32) { return 0; }

// Setting the flag on Init is what makes BindTargets look for actors afterwards. Other messages
// change nothing.
u32 TargetsActors(TriggerRecord* t, u32 message) {
  if (message == TrigMsg_Init) t->behaviour |= TrigTarget_Actors;
  return 0;
}
u32 TargetsMeshObjects(TriggerRecord* t, u32 message) {
  if (message == TrigMsg_Init) t->behaviour |= TrigTarget_MeshObjects;
  return 0;
}

// The step is added to each actor's own current key: with a parameter of 2, one on key 3 goes to 5
// and one on key 0 goes to 2. A negative parameter means no action for that direction.
u32 Trigger_GoToKeyRelative(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return TargetsActors(t, message);
  const i32 n = Params(t, a)[0];
  if (n < 0) return 0;
  for (ActorRecord* r : TargetActors(t)) Actor_StartKey(r, r->currentKey + n);
  return 0;
}

u32 Trigger_SetKeySuccessor(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return TargetsActors(t, message);
  const i32* p = Params(t, a);
  if (p[0] < 0) return 0;
  for (ActorRecord* r : TargetActors(t)) {
    // The key must exist and its record must be at least 33 bytes long for byte 32 to lie inside
    // it. Only the low 8 bits of the second parameter are stored, so -1 becomes 255.
    if (r->keys.count <= p[0] || r->keys.recordSize < 33) continue;
    if (u8* key = RecordArray_At(&r->keys, p[0])) key[32] = u8(p[1]);
  }
  return 0;
}

u32 Trigger_GoToKey(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return TargetsActors(t, message);
  const i32 n = Params(t, a)[0];
  if (n < 0) return 0;
  for (ActorRecord* r : TargetActors(t)) Actor_StartKey(r, n);
  return 0;
}

// Starts state n from its beginning at this frame, whatever the object was doing.
// Trigger_MoveObjectToState instead takes an unfinished move into account.
u32 Trigger_SetObjectState(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return TargetsMeshObjects(t, message);
  const i32 n = Params(t, a)[0];
  if (n < 0 || n >= kMeshObjectKeyCount) return 0;
  for (MeshObject* m : TargetMeshObjects(t)) {
    m->playing = 1;
    m->startTime = G_FrameTick;
    m->currentKey = n;
  }
  return 0;
}

u32 Trigger_MoveObjectToState(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return TargetsMeshObjects(t, message);
  const i32 n = Params(t, a)[0];
  if (n < 0 || n >= kMeshObjectKeyCount) return 0;
  for (MeshObject* m : TargetMeshObjects(t)) {
    if (m->currentKey == n && n != 0) return 0;
    // A current key outside the table gets duration 0. That leads to a fresh start below and also
    // keeps the division away from a zero duration.
    const bool keyed = m->currentKey >= 0 && m->currentKey < kMeshObjectKeyCount;
    const f32 duration = keyed ? m->keys[m->currentKey].duration : 0.0f;
    const f32 elapsed = f32(G_FrameTick - m->startTime) * 0.001f;
    if (m->playing && keyed && elapsed < duration) {
      // An interrupted move takes only its share of the new one. After 0.5 s of 2 s, done is 0.75;
      // with a new duration of 4 s the start is set 3000 ms back, leaving 1 s to run.
      const f32 done = 1.0f - elapsed / duration;
      m->startTime = G_FrameTick - u32(Math_TruncI32(f64(done) * m->keys[n].duration * 1000.0));
    } else {
      m->startTime = G_FrameTick;
    }
    m->playing = 1;
    m->currentKey = n;
  }
  return 0;
}

// The handler must be bound again after the type changes, or the actor would go on with the one
// chosen for its former type.
u32 Trigger_SetActorType(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return TargetsActors(t, message);
  const i32 type = Params(t, a)[0];
  if (type < 0) return 0;
  for (ActorRecord* r : TargetActors(t)) {
    r->type = u32(type);
    Actor_BindHandler(r);
  }
  return 0;
}

u32 Trigger_EnableTriggers(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return 0;
  i32 p[4];
  std::memcpy(p, Params(t, a), sizeof p);
  // The parameters are two pairs of trigger index and switch: {5, 1, 8, 0} enables trigger 5 and
  // disables 8. Index 0 or a negative switch skips the pair. Enabling sets the presence to
  // outside, so if she already stands inside, the next test sees an entry.
  for (i32 k = 0; k < 4; k += 2) {
    if (p[k] == 0 || p[k + 1] < 0) continue;
    if (TriggerRecord* other = TriggerAt(p[k]))
      other->presence = p[k + 1] ? kTrigPresenceOutside : kTrigPresenceDisabled;
  }
  return 0;
}

Vec3 CameraViewDir() {
  Vec3 v{1.0f, 0.0f, 0.0f};
  Vec3_Rotate(&v, gCamera.rotation);
  return v;
}

// A tolerance of 0 or less sets no limit on that axis.
bool WithinTolerance(i32 from, i32 to, i32 tolerance) {
  if (tolerance <= 0) return true;
  const i32 d = AngleDiff(from, to);
  return (d < 0 ? -d : d) <= tolerance;
}

// Script triggers use chain[0] to chain[2] as a facing test. A negative mode accepts any view, a
// positive one wants the camera turned like the trigger, and 0 wants it to look from her eye
// height toward the trigger.
bool FacingPasses(const TriggerRecord& t) {
  const i32 mode = t.chain[0];
  if (mode < 0) return true;
  // Tolerances are given in degrees and turned into angle units, 65536 to a full circle: 90
  // becomes 16384.
  const i32 yawTol = Math_TruncI32(f64(t.chain[1]) * 182.04445);
  const i32 pitchTol = Math_TruncI32(f64(t.chain[2]) * 182.04445);
  Rot3 view;
  Vec3 dir = CameraViewDir();
  RotFromVector(&view, dir);
  if (mode > 0) return RotNear(view, t.rotation, yawTol, pitchTol) != 0;
  if (!gMainActor) return false;
  const MainActorControl* c = MainActor_GetControl();
  const Vec3 eye{gMainActor->position.x, gMainActor->position.y,
                 gMainActor->position.z + (c ? c->aimHeight : 0.0f)};
  Vec3 toTrigger{t.position.x - eye.x, t.position.y - eye.y, t.position.z - eye.z};
  // With her eye exactly at the trigger there is no direction to normalise, so the test passes.
  if (Vec3_Length(toTrigger) == 0.0f) return true;
  Vec3_Normalize(&toTrigger);
  Rot3 look;
  RotFromVector(&look, toTrigger);
  return WithinTolerance(view.yaw, look.yaw, yawTol) && WithinTolerance(view.pitch, look.pitch, pitchTol);
}

// Answers only TrigMsg_Activate: a is 0 for the use key, or 1 with the used item in b. Init and
// Fire never reach the script through this handler.
u32 Trigger_ScriptActivate(TriggerRecord* t, u32 message, i32 a, i32 b) {
  if (message != TrigMsg_Activate || !FacingPasses(*t)) return 0;
  const VmSymbol* fn = VM_ExportAt(t->scriptFunction);
  if (!fn || !VM_IsInitialized()) return 0;
  return u32(VM_CallMessage(fn, Space_AddrOf(t), message, u32(a), u32(b), VmMessageTail::NoSubject));
}

u32 Trigger_MessageToMain(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message == TrigMsg_Fire && gMainActor) Actor_Message(gMainActor, ActorMsg_Hit, u32(Params(t, a)[0]), 0);
  return 0;
}

u32 Trigger_LevelExit(TriggerRecord* t, u32 message, i32, i32) {
  // The bits are OR-ed in, so the second Init that Trigger_Bind sends changes nothing more.
  if (message == TrigMsg_Init) t->behaviour |= 0x800300u;
  if (message == TrigMsg_Fire) Level_RequestEnd();
  return 0;
}

u32 Trigger_LevelExitPlain(TriggerRecord*, u32 message, i32, i32) {
  if (message == TrigMsg_Fire) Level_RequestEnd();
  return 0;
}

u32 Trigger_Teleport(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return 0;
  const i32* p = Params(t, a);
  // The destination is itself a trigger: only its position and rotation are used, and it is not
  // fired.
  TriggerRecord* destination = TriggerAt(p[0]);
  if (!destination || !LevelCamera_At(p[1]) || !gMainActor) return 0;
  gCurLevelCamera = p[0];
  Actor_Message(gMainActor, ActorMsg_Place, Space_AddrOf(&destination->position),
                Space_AddrOf(&destination->rotation));
  // Asked again because handling the message may have changed the main actor.
  if (!gMainActor) return 0;
  gCameraGoal.mode = 1;
  const Vec3 her = gMainActor->position;
  Camera_Orbit(&her);
  // Copying the goal straight into the camera makes it cut to the new place at once.
  gCamera.position = gCameraGoal.position;
  gCamera.rotation = gCameraGoal.rotation;
  gCameraGoal.smoothing = 0.2f;
  gCameraGoal.distanceScale = 1.0f;
  gCurLevelCamera = 0;
  gCameraSector = -1;
  gSkipRenderOnce = 1;
  return 0;
}

constexpr u32 kAnimEntrySize = 84;

// Entries are plain bytes, so the fields are copied in and out at their offsets. A negative loop
// leaves the flag as it was, 0 clears it and any other value sets it.
void SetEntrySpeed(u8* entry, i32 fps, i32 loop) {
  const f32 v = f32(fps);
  std::memcpy(entry + 36, &v, 4);
  if (loop < 0) return;
  u32 flags;
  std::memcpy(&flags, entry + 20, 4);
  flags = loop ? flags | 2u : flags & ~2u;
  std::memcpy(entry + 20, &flags, 4);
}

// Here targetName names a group, not an actor, so the trigger binds no targets and searches the
// pool on each fire; the first match counts. The first parameter picks one entry, or all of them
// with -1.
u32 Trigger_SetAnimSpeed(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return 0;
  const i32* p = Params(t, a);
  const GroupRecord* group = nullptr;
  for (i32 i = 0; i < gGroupPool.count && !group; ++i)
    if (const GroupRecord* g = RecordArray_Get<GroupRecord>(&gGroupPool, i);
        g && std::strncmp(g->name, t->targetName, 16) == 0)
      group = g;
  if (!group || group->kind == 1) return 0;
  u8* entries = static_cast<u8*>(Space_SpanN(group->entries, group->entryCount, kAnimEntrySize));
  if (!entries || !group->entryCount) return 0;
  if (p[0] == -1) {
    for (u32 i = 0; i < group->entryCount; ++i) SetEntrySpeed(entries + i * kAnimEntrySize, p[1], p[2]);
  } else if (p[0] >= 0 && u32(p[0]) < group->entryCount) {
    SetEntrySpeed(entries + u32(p[0]) * kAnimEntrySize, p[1], p[2]);
  }
  return 0;
}

u32 Trigger_FireRandom(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire) return 0;
  // Each of the four parameters is equally a candidate. One that names no trigger, such as -1, is
  // ignored by FireIndex, so it stands for a chance that nothing happens.
  const i32 pick = Params(t, a)[Random_Next() % 4];
  // Also guards a call that reached this handler through Trigger_Call alone, without the scope of
  // Trigger_Fire or FireNow.
  FiringScope scope(IndexOf(t));
  FireIndex(pick);
  return 0;
}

u32 Trigger_SetCamera(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message == TrigMsg_Fire) gCurLevelCamera = Params(t, a)[0];
  return 0;
}

u32 Trigger_SteerMain(TriggerRecord* t, u32 message, i32 a, i32) {
  if (message != TrigMsg_Fire || !a || !gMainActor) return 0;
  if (HitBlock* hit = HitBlock_Get()) {
    *hit = HitBlock{40.0f, 1, -1, Addr32<Vec3>(), Addr32<Vec3>()};
    Actor_Message(gMainActor, ActorMsg_Damage, Space_AddrOf(hit), u32(-1));
  }
  // Read after the damage message, since its handling may have changed the main actor.
  ActorRecord* her = gMainActor;
  MainActorControl* c = MainActor_GetControl();
  if (!her || !c) return 0;
  // Both 0 and 1 select the default strength of 7.
  const i32 k = t->enter[0] > 1 ? t->enter[0] : 7;
  i32 side;
  if (t->enter[1] == 1) {
    side = -1;
  } else if (t->enter[1] == 2) {
    side = 1;
  } else {
    // With no side given, it follows from the sign of the angle between the trigger's yaw and the
    // direction from her to the trigger.
    const f32 dx = t->position.x - her->position.x, dy = t->position.y - her->position.y;
    const i32 toward = Math_TruncI32(f64(std::atan2(dy, dx)) * kUnitsPerRadian);
    side = AngleDiff(t->rotation.yaw, toward) >= 0 ? 1 : -1;
  }
  // Angles from the file may be any word: the sum wraps as an angle does.
  const i32 g = i32(u32(side * 16384) + u32(t->rotation.yaw));
  // Subtracting her velocity makes the two add up to a speed of 100 x k along g, a quarter turn
  // from the trigger's yaw. With yaw 0, side 1 and k = 7, the sum is 700 along y. Her vertical
  // speed is left alone.
  c->pushVelocity = {100.0f * f32(k) * Math_Cos(g) - her->velocity.x,
                     100.0f * f32(k) * Math_Sin(g) - her->velocity.y, 0.0f};
  return 0;
}

// Passes on every message, Init included, and returns the script's answer. The function was
// resolved when the trigger was bound.
u32 Trigger_ScriptHandler(TriggerRecord* t, u32 message, i32 a, i32 b) {
  const VmSymbol* fn = VM_ExportAt(t->scriptFunction);
  if (!fn || !VM_IsInitialized()) return 0;
  return u32(VM_CallMessage(fn, Space_AddrOf(t), message, u32(a), u32(b), VmMessageTail::Full));
}

// Indexed by TriggerHandlerId, so the order must follow that enum. The null first entry is never
// called, because Trigger_HasHandler refuses TrigHandler_None.
constexpr Handler kHandlers[TrigHandler_Count] = {
    nullptr,
    Handler_NullTrigger,
    Trigger_GoToKeyRelative,
    Trigger_SetKeySuccessor,
    Trigger_GoToKey,
    Trigger_SetObjectState,
    Trigger_MoveObjectToState,
    Trigger_SetActorType,
    Trigger_EnableTriggers,
    Trigger_ScriptActivate,
    Trigger_MessageToMain,
    Trigger_LevelExit,
    Trigger_LevelExitPlain,
    Trigger_Teleport,
    Trigger_SetAnimSpeed,
    Trigger_FireRandom,
    Trigger_SetCamera,
    Trigger_SteerMain,
    Trigger_ScriptHandler,
};

// An unlisted type gets the null handler, which still counts as a handler but does nothing. The
// trigger can therefore still fire its chain.
TriggerHandlerId HandlerOfType(u32 type) {
  switch (type) {
    case TrigType_KeyRelative: return TrigHandler_GoToKeyRelative;
    case TrigType_KeySuccessor: return TrigHandler_SetKeySuccessor;
    case TrigType_GoToKey: return TrigHandler_GoToKey;
    case TrigType_ObjectState: return TrigHandler_SetObjectState;
    case TrigType_ObjectMove: return TrigHandler_MoveObjectToState;
    case TrigType_ActorType: return TrigHandler_SetActorType;
    case TrigType_EnableTriggers: return TrigHandler_EnableTriggers;
    case TrigType_Script: return TrigHandler_ScriptActivate;
    case TrigType_MainMessage: return TrigHandler_MessageToMain;
    case TrigType_NewLevel: return TrigHandler_LevelExit;
    case TrigType_LevelExit: return TrigHandler_LevelExitPlain;
    case TrigType_Teleport: return TrigHandler_Teleport;
    case TrigType_AnimSpeed: return TrigHandler_SetAnimSpeed;
    case TrigType_Random: return TrigHandler_FireRandom;
    case TrigType_Camera: return TrigHandler_SetCamera;
    case TrigType_SteerMain: return TrigHandler_SteerMain;
    default: return TrigHandler_Null;
  }
}

void WorldBox(TriggerRecord* t) {
  const Mat3 R = Move_RotationMatrix(t->rotation);
  Vec3 corners[8];
  // The three low bits of i pick the corner: 5 is binary 101, so max x, min y and max z. The
  // bounds of all eight turned corners enclose the turned box.
  for (i32 i = 0; i < 8; ++i) {
    const Vec3 c{(i & 1) ? t->local.max.x : t->local.min.x, (i & 2) ? t->local.max.y : t->local.min.y,
                 (i & 4) ? t->local.max.z : t->local.min.z};
    Vec3_MulMat3(c, &corners[i], R);
    Vec3_Add(&corners[i], t->position);
  }
  Geom_BoundsOfPoints(&t->world, corners, 8);
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------

void Trigger_ConvertOld(TriggerRecord* out, const u8* old) {
  *out = TriggerRecord{};
  std::memcpy(&out->position, old, 12);
  std::memcpy(&out->rotation, old + 12, 12);
  f32 h;
  std::memcpy(&h, old + 24, 4);
  // An old record has one half-size, which becomes a cube around the position.
  out->local = {{-h, -h, -h}, {h, h, h}};
  out->state |= TrigState_Converted;
  // A 0 would name trigger 0 for Trigger_Fire, or ask for a facing test in a script trigger; -1
  // does neither.
  for (i32& c : out->chain) c = -1;
  std::memcpy(out->targetName, old + 36, 16);
  std::memcpy(&out->enter[0], old + 60, 4);
  std::memcpy(&out->leave[0], old + 64, 4);
  out->behaviour = TrigFire_Enter | TrigFire_Leave;
  i32 type;
  std::memcpy(&type, old + 28, 4);
  char upper[16];
  std::memcpy(upper, out->targetName, 16);
  UpperCase(upper, 16);
  // Type 4 is kept before any name is looked at. Otherwise the names decide, and of the remaining
  // types only the camera survives; the rest become object-state triggers.
  if (type == 4)
    out->type = 4;
  else if (std::strncmp(upper, "NEWLEVEL", 16) == 0)
    out->type = TrigType_NewLevel;
  else if (std::strncmp(upper, "TELEPORTSOURCE", 16) == 0 || std::strncmp(out->targetName, "TELEPORT", 16) == 0)
    out->type = TrigType_Teleport;
  else
    out->type = type == i32(TrigType_Camera) ? TrigType_Camera : TrigType_ObjectState;
}

// Any element size but 216 counts its records by that size and reads them as
// old records one after another; a size below an old record's (0 too) would
// read past the body, so it refuses the chunk.
void Triggers_Read(const u8* body, u32 bodySize, u32 elementSize) {
  if (elementSize < kTriggerRecordOldSize) {
    Log_Add("            Triggers of an unknown record size: chunk skipped");
    return;
  }
  const bool current = elementSize == kTriggerRecordSize;
  // Whole records only: a remainder at the end of the body is ignored.
  const u32 count = bodySize / elementSize;
  for (u32 i = 0; i < count; ++i) {
    TriggerRecord t;
    if (current)
      std::memcpy(&t, body + u64(i) * kTriggerRecordSize, sizeof t);
    else
      Trigger_ConvertOld(&t, body + u64(i) * kTriggerRecordOldSize);
    UpperCase(t.targetName, 16);
    // Appending copies by the array's record size, so an array not set up for trigger records
    // takes none.
    if (gTriggers.recordSize == i32(kTriggerRecordSize)) RecordArray_Append(&gTriggers, &t);
  }
}

// ---- Binding and reset ----------------------------------------------------------------------

bool Trigger_HasHandler(const TriggerRecord* t) {
  // The upper bound keeps the table index valid, since before binding the handler field holds a
  // script function's hash rather than an id.
  return t && t->handler != TrigHandler_None && t->handler < TrigHandler_Count;
}

u32 Trigger_Call(TriggerRecord* t, u32 message, i32 a, i32 b) {
  return Trigger_HasHandler(t) ? kHandlers[t->handler](t, message, a, b) : 0;
}

void Trigger_Bind(TriggerRecord* t, i32 noInit) {
  // On entry handler must hold the script function's hash, 0 for none. It is saved in scriptHash
  // before an id replaces it, so anyone binding a record again must first put the hash back, as
  // Triggers_RestoreBlock does.
  const u32 hash = t->handler;
  t->attached = Addr32<ActorRecord>();
  // Cleared without freeing, because the address in a loaded record belongs to no live block.
  // Blocks still in use must be released beforehand with Triggers_FreeTargets.
  t->targets = 0;
  t->targetCount = 0;
  t->scriptHash = hash;
  const VmSymbol* fn = hash && VM_IsInitialized() ? VM_FindFunctionByHash(hash) : nullptr;
  t->handler = HandlerOfType(t->type);
  if (t->type == TrigType_Script) t->scriptFunction = Space_AddrOf(fn);
  // This first Init always goes to the built-in handler of the type. It sets the target flags
  // BindTargets needs, even if a script takes over afterwards.
  if (!noInit) Trigger_Call(t, TrigMsg_Init, 0, 0);
  if (!(t->state & TrigState_Attached)) {
    WorldBox(t);
  } else {
    UpperCase(t->attachName, 16);
    for (i32 i = 0; i < gActorList.count && !t->attached; ++i)
      if (ActorRecord* r = Actor_RecordAt(i); r && std::strncmp(r->name, t->attachName, 16) == 0)
        t->attached = Addr32<ActorRecord>::Of(r);
    // The first actor with the name is taken; without one the trigger has no place to be tested at
    // and is disabled.
    if (!t->attached) t->state |= TrigState_Disabled;
  }
  BindTargets(t);
  // A script-type trigger keeps Trigger_ScriptActivate, which calls the function itself. Other
  // types hand all later messages to the script.
  if (fn && t->type != TrigType_Script) {
    t->scriptFunction = Space_AddrOf(fn);
    t->handler = TrigHandler_Script;
  }
  // Goes to the handler that finally stays, with the targets already bound; for a script handler
  // it is the first message it sees.
  if (!noInit) Trigger_Call(t, TrigMsg_Init, 0, 0);
}

void Triggers_ResetAll() {
  // All triggers are bound before any is fired, since a start trigger may chain to one further
  // down the array.
  for (i32 i = 0; i < gTriggers.count; ++i)
    if (TriggerRecord* t = TriggerAt(i)) Trigger_Bind(t, 0);
  for (i32 i = 0; i < gTriggers.count; ++i) {
    TriggerRecord* t = TriggerAt(i);
    if (!t) continue;
    t->pending = kTrigPendingNone;
    if (t->behaviour & TrigFire_AtStart) Trigger_Fire(t);
    t = TriggerAt(i);
    if (!t) continue;
    if (t->state & TrigState_StartsDisabled) t->state |= TrigState_Disabled;
    // Carries the disabled state, also when binding set it for lack of a target, into the
    // presence, which is what the per-frame test looks at.
    t->presence = (t->state & TrigState_Disabled) ? kTrigPresenceDisabled : kTrigPresenceOutside;
  }
}

void Trigger_Fire(TriggerRecord* t) {
  const i32 index = IndexOf(t);
  if (index < 0) return;
  // With both flags set a direct fire counts as an entry, and with neither nothing happens.
  // Presence is not consulted.
  const bool entering = t->behaviour & TrigFire_Enter;
  if (!entering && !(t->behaviour & TrigFire_Leave)) return;
  // A delayed trigger only arms its countdown, so a chain that comes back
  // to it (a timer that re-arms itself) ends there without looping.
  if (t->behaviour & TrigFire_Delayed) {
    t->pending = entering ? kTrigPendingEnter : kTrigPendingLeave;
    t->countdown = t->delay;
    return;
  }
  if (IsFiring(index)) {
    Log_Add("Trigger chain comes back to a trigger it fired: chain ended");
    return;
  }
  FiringScope scope(index);
  // b repeats a here, while the per-frame test passes 0 for it, so a script can see the
  // difference.
  Trigger_Call(t, TrigMsg_Fire, entering ? 1 : 0, entering ? 1 : 0);
  t = TriggerAt(index);
  if (!t) return;
  if (t->behaviour & TrigFire_OneShot) t->presence = kTrigPresenceDisabled;
  // Unlike FireChainUpdate, this follows only three slots and accepts index 0. A chain of {0, -1,
  // -1, 5} fires trigger 0 here, but trigger 5 after a per-frame fire.
  for (i32 k = 0; k < 3; ++k) {
    t = TriggerAt(index);
    if (!t) return;
    const i32 next = t->chain[k];
    if (next >= 0 && next < gTriggers.count) FireIndex(next);
  }
}

// ---- The per-frame test -------------------------------------------------------------------

void Triggers_Update() {
  const MainActorControl* c = MainActor_GetControl();
  if (gMainActor && c) {
    // Copied once, so every trigger of this update is tested against the same place even if a
    // handler moves her.
    const Vec3 p = gMainActor->position;
    const Box her{{c->box.min.x + p.x, c->box.min.y + p.y, c->box.min.z + p.z},
                  {c->box.max.x + p.x, c->box.max.y + p.y, c->box.max.z + p.z}};
    for (i32 i = 0; i < gTriggers.count; ++i) {
      TriggerRecord* t = TriggerAt(i);
      // Also holds back the countdown: a pending fire waits while its trigger is disabled.
      if (!t || t->presence == kTrigPresenceDisabled) continue;
      if (t->pending) {
        t->countdown -= G_TimePast;
        if (t->countdown <= 0.0f) {
          // The pending values lie one above the a they stand for, leaving 0 to mean nothing
          // pending.
          const i32 a = t->pending - 1;
          t->pending = kTrigPendingNone;
          FireNow(i, a, 0);
          if (!(t = TriggerAt(i))) continue;
        }
      }
      const i32 inside = Inside(t, her, p);
      // An attached trigger whose actor is missing keeps its presence, so this does not count as
      // leaving.
      if (inside < 0) continue;
      // Script triggers do not fire on crossing. They only track her presence and, while she is
      // inside, pass on the use key or else a used item; the key comes first.
      if (t->type == TrigType_Script) {
        if (inside && t->presence == kTrigPresenceOutside) t->presence = kTrigPresenceInside;
        if (!inside && t->presence == kTrigPresenceInside) t->presence = kTrigPresenceOutside;
        if (t->presence != kTrigPresenceInside) continue;
        if (Input_Pressed(InputActions[ACTION_USE]))
          Trigger_Call(t, TrigMsg_Activate, 0, 0);
        else if (gUsedItem >= 0)
          Trigger_Call(t, TrigMsg_Activate, 1, gUsedItem);
      } else if (inside && t->presence == kTrigPresenceOutside) {
        Crossed(i, true);
      } else if (!inside && t->presence == kTrigPresenceInside) {
        Crossed(i, false);
      }
    }
  }
  // An item is offered for one update only, whether or not a trigger took it.
  gUsedItem = -1;
}

// ---- Level unload and snapshots -------------------------------------------------------------

void Triggers_FreeTargets() {
  // Must run before the records are overwritten or dropped, because they hold the only addresses
  // of the target blocks.
  for (i32 i = 0; i < gTriggers.count; ++i)
    if (TriggerRecord* t = TriggerAt(i)) FreeTargets(t);
}

void Triggers_StoreBlock(Blob* blob) {
  BlobFromArray(blob, &gTriggers);
  TriggerRecord* records = blob->count ? Space_Array<TriggerRecord>(blob->data.a, blob->count) : nullptr;
  if (!records) return;
  // Handler ids are turned back into what Trigger_Bind expects: the hash for a script, or 0 for a
  // built-in handler, whose id follows from the type.
  for (u32 i = 0; i < blob->count; ++i)
    records[i].handler = records[i].handler == TrigHandler_Script ? records[i].scriptHash : 0;
}

void Triggers_RestoreBlock(const Blob* blob) {
  if (blob->count == 0 && gTriggers.recordSize == i32(kTriggerRecordSize)) {
    Triggers_FreeTargets();
    gTriggers.count = 0;
    return;
  }
  // Computed in 64 bits so that a huge count cannot wrap round to a small size and pass the check
  // against byteSize.
  const u64 bytes = u64(blob->count) * kTriggerRecordSize;
  const u8* records = bytes <= blob->byteSize && blob->count <= INT32_MAX
                          ? static_cast<const u8*>(Space_SpanN(blob->data.a, blob->count, kTriggerRecordSize))
                          : nullptr;
  if (!records || gTriggers.recordSize != i32(kTriggerRecordSize)) {
    Log_Add("Trigger block does not match its records: triggers not restored");
    return;
  }
  // Done only after the block has passed its checks, so a refused block leaves the present
  // triggers with their targets. The copy below would overwrite these addresses.
  Triggers_FreeTargets();
  const i32 count = i32(blob->count);
  if (count > gTriggers.capacity) {
    const u32 grown = Space_Realloc(gTriggers.data.a, u32(bytes), kSpaceTriggers);
    if (!grown) {
      Log_Add("No room for the stored triggers: triggers not restored");
      return;
    }
    gTriggers.data = Addr32<u8>(grown);
    gTriggers.capacity = count;
  }
  std::memcpy(RecordArray_Span(&gTriggers, count), records, bytes);
  gTriggers.count = count;
  for (i32 i = 0; i < count; ++i) {
    TriggerRecord* t = TriggerAt(i);
    t->handler = t->scriptHash;
    // Bound without Init: the behaviour flags come back with the record, and scripts are not told
    // to start again. Addresses of actors, targets and functions are found anew.
    Trigger_Bind(t, 1);
  }
}
