// Actor animation: entries of the actor's group played frame by frame (or
// handed to the skinned channels), their 3-D sounds, and movement along keys.
#include "actors/actor.h"
#include "actors/skelanim.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/frametime.h"
#include "world/level.h"
#include "world/trigger.h"

#include <cmath>

namespace {

constexpr u32 kKeySpeedGiven = 0x4;
constexpr u32 kKeyChain = 0x400;
constexpr u32 kKeyColourFade = 0x4000;
// The action sits in bits 16 to 19 of a key's flags: flags 0x30400 give action 3 on a key that
// also chains (0x400).
constexpr u32 kKeyActionShift = 16;
constexpr f32 kFarAway = 10000000.0f;

GroupRecord* GroupOf(const ActorRecord* r) { return Group_At(r->group); }

const Model* ModelOf(const AnimEntry* e) { return e ? Space_Ptr<Model>(e->model) : nullptr; }

AnimEntry* CurrentEntry(const ActorRecord* r) {
  return Group_Entry(GroupOf(r), r->animEntry);
}

// The actor keeps its previous box when the model has none for the frame.
void SetBoxFromFrame(ActorRecord* r, const AnimEntry* e) {
  if (const f32* box = Model_FrameBox(ModelOf(e), r->frame)) std::memcpy(&r->box, box, sizeof r->box);
}

bool OwnedBy(const SoundChannel& c, const ActorRecord* r) { return c.owner.a == Space_AddrOf(r); }

// Releases at most one channel, the lowest-numbered one the actor owns.
void ReleaseFirstOwned(const ActorRecord* r) {
  if (!gSoundDevice.ready || !gSoundChannels) return;
  for (i32 i = 0; i < kSoundChannelCount; ++i)
    if (OwnedBy(gSoundChannels[i], r)) {
      SoundChannel_Release(i);
      return;
    }
}

f32 DistanceSq(const Vec3& a, const Vec3& b) {
  const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// Angles come from files and scripts: their difference wraps as the words do.
i32 ShortTurn(i32 from, i32 to) { return AngleNormalize(i32(u32(to) - u32(from))); }

// Turns an angle by a step that may be any float (a key of almost no
// duration gives a huge rate): saturated, then wrapped as the word does.
i32 Turned(i32 angle, f32 step) { return i32(u32(angle) + u32(Math_TruncI32(step))); }

// Blends each of the four bytes separately. f is the fraction of the key still to run, so 1 gives
// start and 0 gives target: target 100, start 200 and f 0.25 give 100 + 25 = 125.
u32 FadeColour(u32 target, u32 start, f32 f) {
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const i32 t = i32((target >> shift) & 0xFF), s = i32((start >> shift) & 0xFF);
    out |= u32(u8(t + i32(f32(s - t) * f))) << shift;
  }
  return out;
}

// Moves, turns and fades the actor by dt along its current key.
void StepAlong(ActorRecord* r, const ActorKey& key, f32 dt, f32 f) {
  r->keyTimeLeft -= dt;
  r->position.x += dt * r->velocity.x;
  r->position.y += dt * r->velocity.y;
  r->position.z += dt * r->velocity.z;
  // Angles are whole numbers, so each step drops its fraction: a rate of 30 per second over 0.016
  // s turns by 0. Arrive later sets the exact rotation, which removes the accumulated error.
  r->rotation.yaw = Turned(r->rotation.yaw, dt * r->angularVelocity.x);
  r->rotation.pitch = Turned(r->rotation.pitch, dt * r->angularVelocity.y);
  r->rotation.roll = Turned(r->rotation.roll, dt * r->angularVelocity.z);
  if (key.flags & kKeyColourFade) r->colour = FadeColour(key.targetColour, key.startColour, f);
}

void Arrive(ActorRecord* r, const ActorKey& key) {
  r->position = key.position;
  r->rotation = key.rotation;
}

void StopOnKey(ActorRecord* r) {
  r->state = ActorState_KeyEnd;
  r->velocity = {};
  r->angularVelocity = {};
}

// Puts r on key k of owner's array; the two actors may differ. The key's action runs first, then
// the rates are worked out from where r stands. Durations and start colours are written back into
// owner's key, so actors sharing that key share those words.
u32 StartKeyFrom(ActorRecord* r, const ActorRecord* owner, i32 k) {
  if (!r || !owner || k < 0 || k >= owner->keys.count) return 0;
  r->currentKey = k;
  ActorKey* key = Actor_Key(owner, k);
  if (!key) return 0;
  const u32 action = (key->flags >> kKeyActionShift) & 0xF;
  // A disabled actor starts only a key with one of the low three action bits set. currentKey has
  // already changed when this refuses.
  if (r->state == ActorState_Disabled && (key->flags & (7u << kKeyActionShift)) == 0) return 0;

  switch (action) {
    case 2:
      if (key->actionArg < u32(gTriggers.count))
        Trigger_Fire(RecordArray_Get<TriggerRecord>(&gTriggers, i32(key->actionArg)));
      break;
    case 3:
      r->type = key->actionArg;
      Actor_BindHandler(r);
      break;
    case 6:
      Actor_Message(r, ActorMsg_Hit, 0, 0);
      break;
    case 7:
      r->state = ActorState_OnKeys;
      r->flags = (r->flags & ~ActorFlag_NoCollide) | ActorFlag_Drawn;
      break;
    default:
      break;
  }

  const Vec3 v{key->position.x - r->position.x, key->position.y - r->position.y, key->position.z - r->position.z};
  bool moving = true;
  // With a given speed the duration follows from the distance at 100 units per second for each
  // unit of speed: 500 units at speed 2.5 take 500 / 250 = 2 seconds. The threshold keeps the
  // divisor away from zero.
  if (key->flags & kKeySpeedGiven) {
    const f32 dist = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (dist < 0.001f || std::fabs(key->speed) < 0.001f) {
      key->duration = 0.0f;
      moving = false;
    } else {
      key->duration = dist / (key->speed * 100.0f);
    }
  } else if (std::fabs(key->duration) < 0.001f) {
    moving = false;
  }
  if (moving) {
    const f32 d = key->duration;
    r->velocity = {v.x / d, v.y / d, v.z / d};
    // Each angle takes the shorter way round, spread evenly over the duration. The x, y and z
    // rates belong to yaw, pitch and roll, as StepAlong applies them.
    r->angularVelocity = {f32(ShortTurn(r->rotation.yaw, key->rotation.yaw)) / d,
                          f32(ShortTurn(r->rotation.pitch, key->rotation.pitch)) / d,
                          f32(ShortTurn(r->rotation.roll, key->rotation.roll)) / d};
  } else {
    r->velocity = {};
    r->angularVelocity = {};
  }
  r->state = ActorState_OnKeys;
  r->keyTimeLeft = key->duration;
  // The fade starts from the colour the actor has now; one without the colour flag counts as
  // opaque white and gets the flag.
  if (key->flags & kKeyColourFade) {
    if (!(r->flags & ActorFlag_Colour)) {
      r->colour = 0xFFFFFFFF;
      r->flags |= ActorFlag_Colour;
    }
    key->startColour = r->colour;
  }
  // The result is ignored: a negative entry, or one already playing, leaves the current animation
  // running while the key still starts.
  Actor_SetAni(r, key->animEntry);
  return 1;
}

}  // namespace

ActorKey* Actor_Key(const ActorRecord* r, i32 k) {
  if (!r || k < 0 || k >= r->keys.count || r->keys.recordSize < i32(sizeof(ActorKey))) return nullptr;
  // Keys are read and written in place. A script may point the record at any
  // address and give any record size: keys off a word address, or records
  // that are not whole words, are not read (a stored actor list with such
  // keys is refused).
  if (r->keys.data.a % alignof(ActorKey) || r->keys.recordSize % i32(alignof(ActorKey))) return nullptr;
  return RecordArray_Get<ActorKey>(&r->keys, k);
}

u32 Actor_SetAni(ActorRecord* r, i32 n) {
  if (!r || n < 0) return 0;
  GroupRecord* g = GroupOf(r);
  AnimEntry* e = Group_Entry(g, n);
  if (!e || (n == r->animEntry && r->playing)) return 0;
  r->animClock = G_FrameTick;
  r->animEntry = n;
  r->animEntryRecord = Space_AddrOf(e);
  r->frameFraction = 0.0f;
  // playing stays 0 for skinned actors because their channels keep the time. The repeat check
  // above therefore does not stop them; AniCh_Set refuses an entry that already plays, after the
  // clock and entry words were rewritten.
  if (g->kind == GroupKind_Skinned) {
    r->frame = 0;
    r->playing = 0;
    if (!AniCh_Set(Actor_AnimState(r), n, &r->box)) return 0;
  } else {
    r->frame = e->firstFrame;
    // A one-frame entry is never marked as playing, so Actor_AdvanceFrame skips it and setting it
    // again is not refused as a repeat.
    r->playing = e->firstFrame != e->lastFrame;
    SetBoxFromFrame(r, e);
  }
  // Sound numbers start at 1, and anything lower means silence. A hidden or disabled actor starts
  // no sound, but one it already owns is not released here.
  if (e->sound < 1)
    ReleaseFirstOwned(r);
  else if (!(r->flags & ActorFlag_Hidden) && r->state != ActorState_Disabled)
    Actor_PlayAniSound(r);
  return 1;
}

void Actor_PlayAniSound(ActorRecord* r) {
  const AnimEntry* e = r ? CurrentEntry(r) : nullptr;
  if (!e || e->sound < 1 || !gSoundDevice.ready || !gSoundChannels) return;
  const SoundSample3D* s = RecordArray_Get<SoundSample3D>(&gAniSoundList, e->sound - 1);
  if (!s) return;
  // Both sides are squared, which avoids a square root. Out of range, the actor's existing
  // channels are left untouched.
  if (DistanceSq(r->position, gListenerPos) > s->maxDistance * s->maxDistance) return;
  // A channel already holding this entry's sound is reused: a one-shot is played again, a loop
  // just carries on. Channels met before it that hold the actor's other entries are stopped and
  // released.
  for (i32 i = 0; i < kSoundChannelCount; ++i) {
    SoundChannel& c = gSoundChannels[i];
    if (!OwnedBy(c, r)) continue;
    if (c.animIndex == r->animEntry) {
      if (!s->loop) {
        SoundChannel_SetVolume(i, u32(VOLUME_SFX));
        SoundChannel_Play(i, 0);
      }
      return;
    }
    SoundChannel_Stop(i);
    SoundChannel_Release(i);
  }
  const u8* data = static_cast<const u8*>(s->dataSize ? Space_Span(s->data.a, s->dataSize) : nullptr);
  if (!data) return;
  // Takes the first free channel; with none free the sound is dropped.
  i32 ch = 0;
  while (ch < kSoundChannelCount && (gSoundChannels[ch].flags & SoundChannel_InUse)) ++ch;
  if (ch == kSoundChannelCount) return;
  gSoundChannels[ch].flags = SoundChannel_InUse | SoundChannel_Stopped | (s->loop ? SoundChannel_Looping : 0);
  if (SoundChannel_Create3DBuffer(ch, s->dataSize, s->minDistance, s->maxDistance, s->loop == 0) != 0 ||
      SoundChannel_Fill(ch, s->dataSize, data) != 0) {
    SoundChannel_Release(ch);
    gSoundChannels[ch].flags = 0;
    return;
  }
  // Owner and entry index are what later calls use to find this channel again for reuse or
  // release.
  gSoundChannels[ch].owner = Addr32<ActorRecord>::Of(r);
  gSoundChannels[ch].animIndex = r->animEntry;
  SoundChannel_SetPosition3D(ch, {-kFarAway, kFarAway, -kFarAway}, 0);
  SoundChannel_PlayAtVolume(ch, s->loop ? 1 : 0, VOLUME_SFX);
}

void Actor_AdvanceFrame(ActorRecord* r) {
  if (!r || !r->playing) return;
  const AnimEntry* e = CurrentEntry(r);
  if (!e) return;
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ticks.
  const u32 elapsed = G_FrameTick - r->animClock;
  r->animClock = G_FrameTick;
  switch (AnimEntry_Step(*e, elapsed, &r->frame, &r->nextFrame, &r->frameFraction)) {
    case AnimStep_Looped:
      Actor_PlayAniSound(r);
      break;
    case AnimStep_Ended:
      // Cleared before the message so that the handler can start an entry, even this same one,
      // without Actor_SetAni refusing it or this line stopping it afterwards.
      r->playing = 0;
      if (r->flags & ActorFlag_NotifyAnimEnd) Actor_Message(r, ActorMsg_AnimEnd, 0, 0);
      break;
    case AnimStep_Running:
      break;
  }
  SetBoxFromFrame(r, e);
}

void Actor_RebindAni(ActorRecord* r) {
  if (!r) return;
  GroupRecord* g = GroupOf(r);
  if (!g) {
    r->animClock = 0;
    r->frame = r->nextFrame = 0;
    r->frameFraction = 0.0f;
    r->playing = 0;
    r->animEntryRecord = 0;
    r->animEntry = -1;
    return;
  }
  if (g->kind == GroupKind_Skinned) {
    AniCh_Rebind(Actor_AnimState(r));
    return;
  }
  // Restarting the clock keeps ticks from before the rebind out of the next frame step.
  r->animClock = G_FrameTick;
  if (!Group_Entry(g, r->animEntry)) {
    r->frame = 0;
    r->animEntry = 0;
  }
  const AnimEntry* e = Group_Entry(g, r->animEntry);
  r->animEntryRecord = e ? Space_AddrOf(e) : 0;
}

u32 Actor_StartKey(ActorRecord* r, i32 k) { return StartKeyFrom(r, r, k); }

u32 Actor_StartOtherKey(ActorRecord* r, const ActorRecord* owner, i32 k) { return StartKeyFrom(r, owner, k); }

void Actor_UpdateKeys(ActorRecord* r) {
  if (!r) return;
  f32 dt = G_TimePast;
  // A chain of zero-length keys that leads back to itself ends after one
  // pass through the key array.
  for (i32 guard = 0; guard <= r->keys.count; ++guard) {
    const ActorKey* key = Actor_Key(r, r->currentKey);
    if (!key || key->duration < 0.000001f) return;
    // Taken before StepAlong lowers keyTimeLeft, so a key's first step still shows the start
    // colour.
    const f32 f = r->keyTimeLeft / key->duration;
    if (dt < r->keyTimeLeft) {
      StepAlong(r, *key, dt, f);
      return;
    }
    Arrive(r, *key);
    if (!(key->flags & kKeyChain)) {
      StopOnKey(r);
      return;
    }
    // Time left over carries into the next key: a step of 0.05 with 0.02 left gives that key 0.03.
    // It must be read before Actor_StartKey overwrites keyTimeLeft.
    dt -= r->keyTimeLeft;
    // The exact target is set first because a fading next key takes the actor's colour as its
    // start.
    if (key->flags & kKeyColourFade) r->colour = key->targetColour;
    if (!Actor_StartKey(r, key->next)) return;
  }
}

// Handles one key per call and reports the rest to the caller. While the key runs, timeLeft is the
// time remaining on it. After a chain it is the unused time, negated: 0.5 seconds with 0.2 left
// give -0.3. nextKey is the started key plus one, so 0 means none was started.
u32 Actor_PlayMoveKey(ActorRecord* r, const ActorRecord* owner, f32 seconds, f32* timeLeft, i32* nextKey) {
  if (!r || !owner) return 0;
  const ActorKey* key = Actor_Key(owner, r->currentKey);
  if (!key) return 0;
  const f32 left = r->keyTimeLeft;
  if (seconds < left) {
    StepAlong(r, *key, seconds, key->duration != 0.0f ? left / key->duration : 0.0f);
    if (timeLeft) *timeLeft = r->keyTimeLeft;
    if (nextKey) *nextKey = 0;
    return 1;
  }
  Arrive(r, *key);
  if (!(key->flags & kKeyChain)) {
    StopOnKey(r);
    if (timeLeft) *timeLeft = left;
    if (nextKey) *nextKey = 0;
    return 1;
  }
  const f32 remaining = seconds - left;
  if (key->flags & kKeyColourFade) r->colour = key->targetColour;
  // A key of no length that leads to itself would use up no time however often it restarted, so
  // the actor goes idle. nextKey is not written on this path.
  if (key->duration == 0.0f && key->next == r->currentKey) {
    r->state = ActorState_Idle;
    if (timeLeft) *timeLeft = 0.0f;
    return 1;
  }
  const i32 next = key->next;
  // On failure the actor already stands on the finished key, and neither output is written.
  if (!Actor_StartOtherKey(r, owner, next)) return 0;
  if (timeLeft) *timeLeft = -remaining;
  if (nextKey) *nextKey = next + 1;
  return 1;
}
