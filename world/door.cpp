// Doors and movers: the DOOR and MOVER words, the two handlers and the
// snapshot scrub of the door extension.
#include "world/door.h"

#include "actors/actor.h"
#include "audio/sound.h"
#include "core/containers.h"
#include "core/space.h"
#include "core/str.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "world/props.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Turns DOOR and MOVER words into extension blocks and then runs those objects by messages.
// Props_Door and Props_Mover attach the extension and set the handler; Init, Reinit or Restored
// must follow for a door, because Lookup then finds its sounds, partner and holder actors by name.
// Tick and Touch send Door_Handler an open or close command, which sets the state bits, starts a
// timed motion through MoveTo and passes the command to the partner. Both handlers take motionMode
// none as the sign that a motion has ended.
constexpr i32 kScratch = 1024;
// A SameAs chain longer than this is a cycle between other doors.
constexpr i32 kMaxBorrows = 16;

// Doors handling a forwarded command right now: a partner among them is not
// sent the command again, so rings of partners end.
constexpr i32 kMaxForwardDepth = 64;
LevelObject* gForwarding[kMaxForwardDepth];
i32 gForwardDepth = 0;

// The result is always terminated; a null source gives an empty name.
void CopyName(char* dst, size_t size, const char* src) {
  std::memset(dst, 0, size);
  if (src) std::strncpy(dst, src, size - 1);
}

f32 Horizontal2(const Vec3& d) { return d.x * d.x + d.y * d.y; }
f32 Cross(f32 ux, f32 uy, f32 vx, f32 vy) { return ux * vy - uy * vx; }

const ActorRecord* HolderActor(const DoorHolder& h) { return Space_Ptr<ActorRecord>(h.actor); }

const Vec3* FarVertex(const DoorExtension* d) { return Space_Ptr<Vec3>(d->farVertex); }

void PlaySound(const LevelObject* o, i32 index) {
  if (index >= 0) SND_Play3D(index, &o->position.x, 0);
}

// The name is copied to a buffer one byte longer, so it ends even if it fills its whole field.
void CallFunc(LevelObject* o, const DoorExtension* d, u32 opening) {
  if (!d->hasFunc || !d->func[0]) return;
  char name[sizeof d->func + 1] = {};
  std::memcpy(name, d->func, sizeof d->func);
  VM_CallDoor(name, Space_AddrOf(o), opening);
}

// Answers an index into gSoundList3D, not into the bank: with bank.first 40, a match on the third
// sample gives 42. An empty or unknown name gives -1, which PlaySound ignores.
i32 SoundIndex(const char* name) {
  if (!name[0]) return -1;
  const SoundBank& bank = gSoundBankLevel3D;
  for (i32 i = 0; i < bank.count; ++i) {
    const SoundSample3D* s = RecordArray_Get<SoundSample3D>(&gSoundList3D, bank.first + i);
    if (s && std::strncmp(s->name, name, 16) == 0) return bank.first + i;
  }
  return -1;
}

u32 FindActor(const char* name) {
  for (i32 i = 0; i < gActorList.count; ++i)
    if (ActorRecord* r = Actor_RecordAt(i); r && std::strncmp(r->name, name, 16) == 0)
      return Space_AddrOf(r);
  return 0;
}

// Sets the timed motion toward a placement: the leading motion takes
// distance / speed, the other follows over the same time.
void MoveTo(LevelObject* o, const DoorExtension* d, const Vec3& pos, const Rot3& rot, f32 speed,
            bool closing) {
  // Written this way round, the test also turns away a NaN speed. No motion is started then, and
  // Tick clears kDoorInMotion once motionMode is none.
  if (!(speed > 0.0f)) return;
  if (d->doorFlags & kDoorMoving) {
    Vec3 v;
    Vec3_Sub(pos, &v, o->position);
    const f32 time = Vec3_Length(v) / speed;
    // Already at the target: dividing by this time would give no usable velocity.
    if (!(time > 0.0f) || !std::isfinite(time)) return;
    Vec3_Div(&v, time);
    o->velocity = v;
    o->timeLeft = time;
    o->motionMode = kMotionMove;
    if (o->rotation.yaw != rot.yaw || o->rotation.pitch != rot.pitch || o->rotation.roll != rot.roll) {
      Rot3 diff;
      RotDiff(&diff, o->rotation, rot);
      o->angularVelocity = {f32(diff.yaw) / time, f32(diff.pitch) / time, f32(diff.roll) / time};
      o->motionMode = kMotionMoveRotate;
    }
    return;
  }
  Vec3 w;
  if (closing) {
    w = {f32(AngleDiff(o->rotation.yaw, rot.yaw)), f32(AngleDiff(o->rotation.pitch, rot.pitch)),
         f32(AngleDiff(o->rotation.roll, rot.roll))};
  } else {
    Rot3 diff;
    RotDiff(&diff, o->rotation, rot);
    w = {f32(diff.yaw), f32(diff.pitch), f32(diff.roll)};
  }
  // A rotating door's speed is in full turns per unit of time: a quarter turn of 16384 units at
  // speed 0.4 takes 16384 / 26214.4 = 0.625.
  const f32 time = Vec3_Length(w) / (speed * 65536.0f);
  if (!(time > 0.0f) || !std::isfinite(time)) return;
  Vec3_Div(&w, time);
  o->angularVelocity = w;
  o->timeLeft = time;
  o->motionMode = kMotionRotate;
  if (o->position.x != pos.x || o->position.y != pos.y || o->position.z != pos.z) {
    Vec3 v;
    Vec3_Sub(pos, &v, o->position);
    Vec3_Div(&v, time);
    o->velocity = v;
    o->motionMode = kMotionMoveRotate;
  }
}

// Passes a command to the partner unless the partner is b, the door named as its origin, or is
// already forwarding. In a ring of three started with b = 0 at the first door, that door's address
// travels along as b and the third door stops there. If b names something else, the gForwarding
// check ends the ring instead.
void Forward(LevelObject* o, DoorExtension* d, u32 message, i32 a, u32 b, u32 forwardedB) {
  LevelObject* partner = Space_Ptr<LevelObject>(d->partner);
  if (!partner || d->partner == b) return;
  for (i32 i = 0; i < gForwardDepth; ++i)
    if (gForwarding[i] == partner) return;
  if (gForwardDepth >= kMaxForwardDepth) return;
  gForwarding[gForwardDepth++] = o;
  Object_Message(partner, message, a, forwardedB);
  --gForwardDepth;
}

void Lookup(LevelObject* o, DoorExtension* d) {
  // The far vertex: strictly farther ones replace earlier ones.
  d->farVertex = 0;
  const ObjectBlocks* own = Object_Blocks(o);
  const i32 n = own && own->mesh ? own->mesh->vertexCount : 0;
  if (Vec3* p = n > 0 ? Space_Array<Vec3>(own->positions, u64(n)) : nullptr) {
    // Starts below zero so that a vertex right on the door's origin is still accepted.
    f32 best = -1.0f;
    for (i32 i = 0; i < n; ++i) {
      Vec3 e;
      Vec3_Sub(p[i], &e, o->position);
      if (Horizontal2(e) > best) {
        best = Horizontal2(e);
        d->farVertex = Space_AddrOf(&p[i]);
      }
    }
  }
  d->openSound = SoundIndex(d->openSoundName);
  d->closeSound = SoundIndex(d->closeSoundName);
  char name[sizeof d->partnerName + 1] = {};
  std::memcpy(name, d->partnerName, sizeof d->partnerName);
  LevelObject* partner = name[0] ? Level_FindObject(name) : nullptr;
  // A named object that is not a door is no partner, so commands reach doors alone.
  d->partner = partner && partner->handler == Door_HandlerId() ? Space_AddrOf(partner) : 0;
  // Distances are measured from here. For a pair of doors it is the midpoint of their start
  // positions, so starts at x = 0 and x = 200 give 100 and both leaves judge a holder alike.
  d->centre = d->startPosition;
  if (const DoorExtension* pd = partner && d->partner ? Door_Extension(partner) : nullptr) {
    Vec3_Add(&d->centre, pd->startPosition);
    Vec3_Scale(d->centre, &d->centre, 0.5f);
  }
  // A restored count may be anything.
  d->holderCount = std::clamp(d->holderCount, 0, kDoorMaxHolders);
  for (i32 i = 0; i < d->holderCount; ++i) {
    d->holders[i].name[sizeof d->holders[i].name - 1] = '\0';
    d->holders[i].actor = FindActor(d->holders[i].name);
  }
}

// A holder near enough to open: |dz| <= 100 and within OpenDist horizontally.
bool Near(const DoorExtension* d, const Vec3& delta) {
  return (d->doorFlags & kDoorOpenByDistance) && std::fabs(delta.z) <= 100.0f &&
         Horizontal2(delta) < d->openDistSq;
}

// Nothing is decided while a motion runs or the door is locked. A door just closed here cannot
// reopen in the same call by its own distance test, since closing requires that no holder was
// near.
void Tick(LevelObject* o, DoorExtension* d) {
  if (d->state & kDoorInMotion) {
    if (o->motionMode != kMotionNone) return;
    d->state &= ~kDoorInMotion;
  }
  if (d->state & kDoorLocked) return;
  const u32 self = Space_AddrOf(o);
  if ((d->state & kDoorOpen) && (d->doorFlags & kDoorCloseByDistance)) {
    // A negative CloseDist is stored as -1 and keeps the door from closing by distance.
    if (d->closeDistSq < 0.0f) return;
    // One holder beyond the closing distance is enough to ask for closing, but a holder near
    // enough to open the door overrules it. With the default distances of 200 and 300, the gap
    // between them keeps the door from flapping.
    bool close = false, near = false;
    for (i32 i = 0; i < d->holderCount && !near; ++i) {
      const ActorRecord* r = HolderActor(d->holders[i]);
      if (!r) continue;
      Vec3 delta;
      Vec3_Sub(r->position, &delta, d->centre);
      if (Horizontal2(delta) > d->closeDistSq) close = true;
      if (Near(d, delta)) near = true;
    }
    if (close && !near) Door_Handler(o, ObjMsg_DoorClose, 0, self);
  }
  if ((d->doorFlags & kDoorOpenByDistance) && (d->state & kDoorClosed)) {
    for (i32 i = 0; i < d->holderCount; ++i) {
      const ActorRecord* r = HolderActor(d->holders[i]);
      if (!r) continue;
      Vec3 delta;
      Vec3_Sub(r->position, &delta, d->centre);
      if (Near(d, delta)) {
        // Holders are numbered from 1 in the message, so that 0 can mean no particular holder.
        Door_Handler(o, ObjMsg_DoorOpen, i + 1, self);
        break;
      }
    }
  }
}

void Touch(LevelObject* o, DoorExtension* d) {
  if (d->state & (kDoorLocked | kDoorInMotion)) return;
  if (d->doorFlags & kDoorOpenByDistance) return;
  const u32 self = Space_AddrOf(o);
  if (d->doorFlags & kDoorMoving) {
    if (d->state & kDoorClosed) Door_Handler(o, ObjMsg_DoorOpen, 0, self);
    return;
  }
  const ActorRecord* heroine = gMainActor.get();
  const Vec3* far = FarVertex(d);
  if (!heroine || !far) return;
  const f32 ex = far->x - o->position.x, ey = far->y - o->position.y;
  const f32 tx = o->position.x - heroine->position.x, ty = o->position.y - heroine->position.y;
  // The door's origin is its hinge here. A touch from beyond the hinge end is ignored: with the
  // far vertex at (100, 0) from the origin and the heroine at (-20, 30), the dot product is 2000.
  if (ex * tx + ey * ty > 0.0f) return;
  if (d->state & kDoorClosed) {
    Door_Handler(o, ObjMsg_DoorOpen, 0, self);
    return;
  }
  // tx, ty point from her to the door, the reverse of the vector in Open, so the sign is reversed
  // too. An open door closes when the side she is on now differs from the one recorded in
  // kDoorSideA.
  const f32 c = Cross(tx, ty, ex, ey);
  const bool sideA = d->state & kDoorSideA;
  if ((c > 0.0f && sideA) || (c <= 0.0f && !sideA)) Door_Handler(o, ObjMsg_DoorClose, 0, self);
}

// A negative a shuts the door at once: no sound, no motion, straight back to its start placement.
// The transform is updated by hand because no motion will follow.
void Close(LevelObject* o, DoorExtension* d, i32 a) {
  if (a < 0) {
    o->motionMode = kMotionNone;
    o->velocity = o->angularVelocity = {0.0f, 0.0f, 0.0f};
    o->timeLeft = 0.0f;
    d->state = kDoorClosed;
    o->position = d->startPosition;
    o->rotation = d->startRotation;
    Object_UpdateTransform(o);
    return;
  }
  PlaySound(o, d->closeSound);
  // A plain assignment: the open, side and lock bits all go.
  d->state = kDoorClosed | kDoorInMotion;
  MoveTo(o, d, d->startPosition, d->startRotation, d->closeSpeed, true);
}

void Open(LevelObject* o, DoorExtension* d, i32 a) {
  PlaySound(o, d->openSound);
  d->state = kDoorOpen | kDoorInMotion;
  bool sideA = true;
  if (d->doorFlags & kDoorTwoSided) {
    // A touch passes 0, and a holder number may be out of range; both fall back to the first
    // holder, which Init makes the heroine.
    const i32 k = a >= 1 && a <= d->holderCount ? a - 1 : 0;
    const ActorRecord* r = HolderActor(d->holders[k]);
    const Vec3* far = FarVertex(d);
    // Without a holder actor there is nothing to test: open toward B.
    sideA = false;
    if (r && far) {
      const f32 hx = r->position.x - o->position.x, hy = r->position.y - o->position.y;
      const f32 ex = far->x - o->position.x, ey = far->y - o->position.y;
      // With the far vertex at (100, 0) from the door's origin and the holder at (50, -40), the
      // product is 4000, so the door opens toward A.
      sideA = Cross(hx, hy, ex, ey) > 0.0f;
    }
    if (sideA) d->state |= kDoorSideA;
  }
  MoveTo(o, d, sideA ? d->openPositionA : d->openPositionB,
         sideA ? d->openRotationA : d->openRotationB, d->openSpeed, false);
}

// When the list is full the last holder is replaced. Duplicates are not looked for, so an actor
// added twice takes two places.
void AddHolder(DoorExtension* d, u32 actor) {
  const ActorRecord* r = Space_Ptr<ActorRecord>(actor);
  if (!r) return;
  d->holderCount = std::clamp(d->holderCount, 0, kDoorMaxHolders);
  if (d->holderCount == kDoorMaxHolders) d->holderCount = kDoorMaxHolders - 1;
  DoorHolder& h = d->holders[d->holderCount++];
  h.actor = actor;
  std::memset(h.name, 0, sizeof h.name);
  std::memcpy(h.name, r->name, sizeof r->name);
}

// The last holder moves into the gap, which changes its number; one entry is removed per call.
void RemoveHolder(DoorExtension* d, u32 actor) {
  if (!actor) return;
  d->holderCount = std::clamp(d->holderCount, 0, kDoorMaxHolders);
  for (i32 i = 0; i < d->holderCount; ++i) {
    if (d->holders[i].actor != actor) continue;
    d->holders[i] = d->holders[--d->holderCount];
    return;
  }
}

// Space addresses mean nothing in a restored session, so they are zeroed and Lookup finds them
// again by name on ObjMsg_Restored. The work is done on a copy because the bytes need not be
// aligned for the struct.
void ScrubDoor(u8* extension, u32 size) {
  if (size < sizeof(DoorExtension)) return;
  DoorExtension d;
  std::memcpy(&d, extension, sizeof d);
  d.partner = 0;
  d.farVertex = 0;
  for (DoorHolder& h : d.holders) h.actor = 0;
  std::memcpy(extension, &d, sizeof d);
}

template <typename T>
T* OwnedExtension(const LevelObject* object, u32 handlerId) {
  // Both size and handler must match, so a door's extension is not found until Props_Door has set
  // the handler.
  const ObjectBlocks* own = Object_Blocks(object);
  if (!own || own->extensionSize != sizeof(T) || object->handler != handlerId) return nullptr;
  return Space_Ptr<T>(own->extension);
}

}  // namespace

// Registers again on each call and relies on getting the same id back, since Lookup and
// OwnedExtension compare handlers with it.
u32 Door_HandlerId() { return ObjectHandler_Register(Door_Handler, ScrubDoor); }
u32 Mover_HandlerId() { return ObjectHandler_Register(Mover_Handler); }

DoorExtension* Door_Extension(const LevelObject* object) {
  return OwnedExtension<DoorExtension>(object, Door_HandlerId());
}

MoverExtension* Mover_Extension(const LevelObject* object) {
  return OwnedExtension<MoverExtension>(object, Mover_HandlerId());
}

u32 Door_Handler(LevelObject* o, u32 message, i32 a, u32 b) {
  DoorExtension* d = Door_Extension(o);
  if (!d) return 0;
  const u32 self = Space_AddrOf(o);
  // A command without a sender is marked with this door's address, which Forward uses to stop at
  // the door where it began. Holder messages pass on self instead.
  const u32 commandB = b ? b : self;
  switch (message) {
    case ObjMsg_Init:
    case ObjMsg_Reinit: {
      // The list starts over with the heroine as its one holder; only her name is set here, and
      // Lookup adds the address.
      d->holderCount = 1;
      std::memset(d->holders, 0, sizeof d->holders);
      if (const ActorRecord* r = gMainActor.get()) std::memcpy(d->holders[0].name, r->name, sizeof r->name);
      Lookup(o, d);
      return 0;
    }
    case ObjMsg_Restored: Lookup(o, d); return 0;
    case ObjMsg_Tick: Tick(o, d); return 0;
    case ObjMsg_Touch: Touch(o, d); return 0;
    case ObjMsg_DoorClose:
      Close(o, d, a);
      CallFunc(o, d, 0);
      Forward(o, d, message, a, b, commandB);
      return 0;
    case ObjMsg_DoorOpen:
      // Nothing is forwarded from a door that is already open.
      if (d->state & kDoorOpen) return 0;
      // A locked door stays shut but still passes the command on, so its partner may open.
      if (!(d->state & kDoorLocked)) {
        Open(o, d, a);
        CallFunc(o, d, 1);
      }
      Forward(o, d, message, a, b, commandB);
      return 0;
    case ObjMsg_DoorLock:
      d->state |= kDoorLocked;
      Forward(o, d, message, a, b, commandB);
      return 0;
    case ObjMsg_DoorUnlock:
      d->state &= ~kDoorLocked;
      Forward(o, d, message, a, b, commandB);
      return 0;
    case ObjMsg_DoorGetState: return d->state;
    case ObjMsg_DoorAddHolder:
      AddHolder(d, u32(a));
      Forward(o, d, message, a, b, self);
      return 0;
    case ObjMsg_DoorRemoveHolder:
      RemoveHolder(d, u32(a));
      Forward(o, d, message, a, b, self);
      return 0;
    default: return 0;
  }
}

namespace {

void StartLeg(LevelObject* o, MoverExtension* m) {
  // The mask keeps the index at 0 or 1 whatever the stored number is.
  const Vec3& target = m->waypoints[m->waypoint & 1];
  // Cleared before the checks, so a mover without a usable speed or distance stands still.
  o->motionMode = kMotionNone;
  if (!(m->speed > 0.0f)) return;
  Vec3 v;
  Vec3_Sub(target, &v, o->position);
  const f32 time = Vec3_Length(v) / m->speed;
  if (!(time > 0.0f) || !std::isfinite(time)) return;
  Vec3_Div(&v, time);
  o->velocity = v;
  o->timeLeft = time;
  o->motionMode = kMotionMove;
}

}  // namespace

// MoverStart turns to the other waypoint at once, even in the middle of a leg. After that, a Tick
// that finds the last leg finished starts the next one for as long as running is set.
u32 Mover_Handler(LevelObject* o, u32 message, i32, u32) {
  MoverExtension* m = Mover_Extension(o);
  if (!m) return 0;
  if (message == ObjMsg_MoverStart) {
    m->running = 1;
    m->waypoint = m->waypoint == 0 ? 1 : 0;
    StartLeg(o, m);
  } else if (message == ObjMsg_Tick && o->motionMode == kMotionNone && m->running) {
    const i32 was = m->waypoint;
    m->waypoint = was == 0 ? 1 : 0;
    // Cleared on reaching the far end, yet the leg home still starts below: a MoveOnce mover goes
    // out, comes back and then rests.
    if (was == 1 && m->moveOnce) m->running = 0;
    StartLeg(o, m);
  }
  return 0;
}

// ---- The words ---------------------------------------------------------------------

namespace {

// Shared by the door's own words and the borrowed ones, so later values overwrite earlier ones
// while the first Move or Rotate word fixes the kind.
struct DoorWords {
  f64 move[3] = {0, 0, 0};  // x, y, z
  f64 rotate[3] = {0, 0, 0};  // x, y, z, in angle units
  u32 kind = 0;  // the first Move or Rotate word decides: kDoorMoving or kDoorRotating
};

// Reads one tokenised run of door words. A SameAs that borrows another
// door's words packs them into out and answers their length; the end of the
// words (or a SameAs naming the door itself) answers -1.
i32 ReadDoorWords(LevelObject* o, DoorExtension* d, DoorWords* w, const char* buf, i32 n, bool borrowed,
                  char* out) {
  PropWordReader words{buf, buf + n};
  auto next = [&] { return words.Next(); };
  auto number = [&] { return words.Number(); };
  static constexpr const char* kMove[3] = {"MoveX", "MoveY", "MoveZ"};
  static constexpr const char* kRotate[3] = {"RotateX", "RotateY", "RotateZ"};
  while (const char* word = next()) {
    bool done = false;
    for (i32 k = 0; k < 3 && !done; ++k) {
      if (!strcasecmp(word, kMove[k])) {
        const f64 v = number();
        // A number of zero, or none that can be read as other than zero, means the default: 200
        // for MoveZ and no movement for the others.
        w->move[k] = v != 0.0 ? v : (k == 2 ? 200.0 : 0.0);
        if (!w->kind) w->kind = kDoorMoving;
        done = true;
      } else if (!strcasecmp(word, kRotate[k])) {
        const f64 v = number();
        // The default is a quarter turn, a full turn being 65536 units.
        w->rotate[k] = v != 0.0 ? Props_DegreesToAngle(v) : 16384.0;
        if (!w->kind) w->kind = kDoorRotating;
        done = true;
      }
    }
    if (done) continue;
    if (!strcasecmp(word, "CloseSpeed")) {
      d->closeSpeed = f32(number());
    } else if (!strcasecmp(word, "OpenSpeed")) {
      d->openSpeed = f32(number());
    } else if (!strcasecmp(word, "Locked")) {
      d->state |= kDoorLocked;
    } else if (!strcasecmp(word, "TwoSideOpen")) {
      d->doorFlags |= kDoorTwoSided;
    } else if (!strcasecmp(word, "CloseDist")) {
      const f64 v = number();
      d->doorFlags |= kDoorCloseByDistance;
      // Distances are kept squared to match Horizontal2: 300 becomes 90000. Zero leaves the
      // default as it is.
      if (v < 0.0) d->closeDistSq = -1.0f;
      else if (v != 0.0) d->closeDistSq = f32(v * v);
    } else if (!strcasecmp(word, "OpenDist")) {
      const f64 v = number();
      d->doorFlags |= kDoorOpenByDistance;
      if (v != 0.0) d->openDistSq = f32(v * v);
    } else if (!strcasecmp(word, "Func")) {
      CopyName(d->func, sizeof d->func, next());
      d->hasFunc = 1;
    } else if (!strcasecmp(word, "OpenSound")) {
      CopyName(d->openSoundName, sizeof d->openSoundName, next());
    } else if (!strcasecmp(word, "CloseSound")) {
      CopyName(d->closeSoundName, sizeof d->closeSoundName, next());
    } else if (!strcasecmp(word, "SynchWith")) {
      // The name is taken even when it is not used, or it would be read as the next word.
      const char* v = next();
      // A door never borrows another's partner.
      if (!borrowed) CopyName(d->partnerName, sizeof d->partnerName, v);
    } else if (!strcasecmp(word, "SameAs")) {
      if (words.p >= words.end) continue;
      const char* name = words.p;
      // Borrowing from itself would never end, so reading stops here.
      if (strncasecmp(name, o->name, sizeof o->name) == 0) return -1;
      const LevelObject* other = Level_FindObject(name);
      if (!other) continue;  // the name is read next as a word, and ignored
      // One byte longer than the field, so the searches below stop even if the text fills it.
      char text[sizeof other->propText + 1] = {};
      std::memcpy(text, other->propText, strnlen(other->propText, sizeof other->propText));
      const char* door = StrFindNoCase(text, "Door:");
      if (!door) continue;
      door += 5;
      const char* semi = std::strchr(door, ';');
      // The borrowed run ends at the semicolon. Returning here drops the words after SameAs in the
      // current run.
      return Props_CopyWords(out, kScratch, door, i32(semi ? semi - door : i32(std::strlen(door))));
    }
  }
  return -1;
}

}  // namespace

void Props_Door(LevelObject* o, const char* args, i32 len) {
  if (!o) return;
  const ObjectBlocks* own = Object_Blocks(o);
  DoorExtension* d = Door_Extension(o);
  // Another kind's extension (link, mover, script record) stays.
  if (!d && (o->extension || (own && own->extensionSize))) return;
  if (!d) {
    const u32 addr = Space_Alloc(sizeof(DoorExtension), kSpaceObjectExtension);
    if (!Space_Ptr<DoorExtension>(addr)) return;
    Object_SetExtension(o, addr, sizeof(DoorExtension));
    d = Space_Ptr<DoorExtension>(addr);
  }
  d->state = kDoorClosed;
  d->startPosition = d->openPositionA = d->openPositionB = o->position;
  d->startRotation = d->openRotationA = d->openRotationB = o->rotation;
  d->openRotationA.yaw += 0x4000;
  d->openRotationB.yaw -= 0x4000;
  // The squares of 200 to open and 300 to close.
  d->openDistSq = 40000.0f;
  d->closeDistSq = 90000.0f;
  d->openSpeed = 0.4f;
  d->closeSpeed = 0.6f;
  d->doorFlags = 0;
  // Set before the early return and before the words are read, since Door_Extension needs it.
  o->handler = Door_HandlerId();
  if (len < 1 || !args) {
    d->doorFlags = kDoorTwoSided | kDoorRotating | kDoorCloseByDistance | kDoorOpenOnTouch;
    return;
  }
  // Two buffers take turns, because borrowed words are packed into one while the other is still
  // being read.
  char first[kScratch], second[kScratch];
  char* cur = first;
  char* other = second;
  i32 n = Props_CopyWords(cur, kScratch, args, len);
  DoorWords w;
  // The door's own words plus up to kMaxBorrows borrowed runs.
  for (i32 borrows = 0; borrows <= kMaxBorrows; ++borrows) {
    n = ReadDoorWords(o, d, &w, cur, n, borrows > 0, other);
    if (n < 0) break;
    std::swap(cur, other);
  }
  if (!(d->doorFlags & kDoorOpenByDistance)) d->doorFlags |= kDoorOpenOnTouch;
  // Without a Move or Rotate word the quarter turns of yaw set above remain the open placements.
  if (!w.kind) {
    d->doorFlags |= kDoorRotating;
    return;
  }
  d->doorFlags |= w.kind;
  const Vec3 move{f32(w.move[0]), f32(w.move[1]), f32(w.move[2])};
  d->openPositionA = d->openPositionB = d->startPosition;
  Vec3_Add(&d->openPositionA, move);
  Vec3_Add(&d->openPositionB, move);
  // Z turns yaw, Y pitch and X roll. A and B share the same shift but turn opposite ways.
  const i32 rz = i32(w.rotate[2]), ry = i32(w.rotate[1]), rx = i32(w.rotate[0]);
  d->openRotationA = {d->startRotation.yaw + rz, d->startRotation.pitch + ry, d->startRotation.roll + rx};
  d->openRotationB = {d->startRotation.yaw - rz, d->startRotation.pitch - ry, d->startRotation.roll - rx};
}

void Props_Mover(LevelObject* o, const char* args, i32 len) {
  if (!o) return;
  const ObjectBlocks* own = Object_Blocks(o);
  // Unlike a door, a mover is not set up a second time: any extension already there is left alone.
  if (o->extension || (own && own->extensionSize)) return;
  const u32 addr = Space_Alloc(sizeof(MoverExtension), kSpaceObjectExtension);
  MoverExtension* m = Space_Ptr<MoverExtension>(addr);
  if (!m) return;
  Object_SetExtension(o, addr, sizeof(MoverExtension));
  m->speed = 100.0f;
  m->waypoints[0] = o->position;
  Vec3 offset{};
  bool startOnRun = false;
  char buf[kScratch];
  const i32 n = Props_CopyWords(buf, kScratch, args, len);
  PropWordReader words{buf, buf + n};
  while (const char* word = words.Next()) {
    // Repeated words add up here: MoveX 50 and MoveX 20 give 70, where a door would keep the last.
    if (!strcasecmp(word, "MoveX")) offset.x += f32(words.Number());
    else if (!strcasecmp(word, "MoveY")) offset.y += f32(words.Number());
    else if (!strcasecmp(word, "MoveZ")) offset.z += f32(words.Number());
    else if (!strcasecmp(word, "Speed")) m->speed = f32(words.Number());
    else if (!strcasecmp(word, "StartOnRun")) startOnRun = true;
    else if (!strcasecmp(word, "MoveOnce")) m->moveOnce = 1;
  }
  m->waypoints[1] = m->waypoints[0];
  Vec3_Add(&m->waypoints[1], offset);
  o->handler = Mover_HandlerId();
  if (startOnRun) {
    // Running, so that it goes on after the first leg.
    m->running = 1;
    // The first leg goes to the far end, as with MoverStart from rest; waypoints[1] has to be set
    // by now.
    m->waypoint = 1;
    StartLeg(o, m);
  }
}
