// The player controller: one frame of input turned into the heroine's
// intentions (velocity, facing, torso aim, requests to her handler), the
// camera orbit steered by the mouse and the turn keys, her life, idle
// animations and the restart after her death.
#include "actors/player.h"

#include "actors/camera.h"
#include "actors/fade.h"
#include "actors/heroanim.h"
#include "actors/mainactor.h"
#include "actors/skelanim.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "core/input.h"
#include "core/random.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "script/vm.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/object.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

// The carrier of an earlier frame and its pose then. Carry compares them with the current pose to
// find how far it has moved.
u32 gCarrierObject = 0;
ActorRecord* gCarrierActor = nullptr;
Vec3 gCarrierPos;
Rot3 gCarrierRot;
// Counts up while nothing changes; an idle animation starts above 40000 and sets it to -20000, so
// the next one needs a further minute of stillness.
i32 gIdleTimerMs = 0;
i32 gIdleAnimCount = 0;
// Torso yaw and pitch of the previous frame; a difference counts as activity.
i32 gPrevTorsoRot[2];
u32 gJumpRequest = 0;
u32 gJumpRequestAgeMs = 0;

namespace {

constexpr u32 kNoGravityFlag = 0x1000;
constexpr u32 kJumpBufferMs = 300;
// Up to 0.1 s off the ground she may still jump; the falling animation waits for 0.3 s, so small
// steps and bumps do not start it.
constexpr f32 kGroundGrace = 0.1f, kFallingAfter = 0.3f;
constexpr f32 kDrownDepth = 165.0f;
constexpr i32 kTurnAnimLeft = 13, kTurnAnimRight = 14;

// Angle words add with wrap-around: the orbit yaw and the turn keys' sums
// are kept unreduced and may run past the 32-bit range.
i32 AddAngle(i32 angle, i32 delta) { return i32(u32(angle) + u32(delta)); }
// Camera and torso yaw run opposite to her body's yaw, and this converts between the two. Unsigned
// arithmetic keeps the negation defined for the lowest value.
i32 Neg(i32 angle) { return i32(0u - u32(angle)); }
i32 Low16(i32 angle) { return i32(u32(angle) & 0xFFFF); }
// The difference a - b the shorter way, -0x8000..0x8000.
i32 ShortDiff(i32 a, i32 b) {
  // The mask reduces the difference to one turn: 5 - 0xFFF0 becomes 21, not a large negative
  // number. Exactly half a turn comes out as +0x8000.
  const i32 d = i32((u32(a) - u32(b)) & 0xFFFF);
  return d > 0x8000 ? d - 0x10000 : d;
}

// x toward t by trunc(G_TimePast x rate) the shorter way, never past it.
i32 RateTurn(i32 x, i32 t, f32 rate) {
  // Rates are angle units per second with 0x10000 a full turn, so 32768 is half a turn per second.
  if (x == t) return x;
  i32 a = Low16(x), b = Low16(t);
  // Lifting the smaller angle by a full turn lets a plain comparison follow the shorter arc: from
  // 0xF000 to 0x1000 the target becomes 0x11000 and the angle rises through zero.
  if (a - b > 0x8000) b += 0x10000;
  else if (b - a > 0x8000) a += 0x10000;
  const i32 step = Math_TruncI32(f64(G_TimePast) * rate);
  if (a < b) a = a + step > b ? b : a + step;
  else a = a - step < b ? b : a - step;
  return Low16(a);
}

// x held within limit of ref (16 bits).
i32 HoldWithin(i32 x, i32 ref, i32 limit) {
  // With ref 0x1000 and limit 0x1555, an x of 0x3000 is pulled back to 0x2555.
  const i32 d = ShortDiff(x, ref);
  if (d > limit) return Low16(AddAngle(ref, limit));
  if (d < -limit) return Low16(AddAngle(ref, -limit));
  return Low16(x);
}

// trunc(v), 0 for values that are not numbers and saturated at the range.
i32 Trunc(f64 v) { return Math_TruncI32(v); }

bool Held(u32 action) { return Input_Held(InputActions[action]); }
bool Pressed(u32 action) { return Input_Pressed(InputActions[action]); }
bool HeldBefore(u32 action) { return (InputActions[action].state & 0xFF00) != 0; }

void Send(ActorRecord* her, u32 message, u32 a) { Actor_Message(her, message, a, 0); }


bool IsTurnEntry(i32 entry) {
  // Without this test, a channel playing nothing could match a row whose animation was not found.
  if (entry < 0) return false;
  for (i32 set = 0; set < 2; ++set)
    for (i32 n : {kTurnAnimLeft, kTurnAnimRight})
      if (gMainActorAnims.entry[set * kHeroAnimRows + n] == entry) return true;
  return false;
}

bool PlaysTurnAnim(AnimState* state) {
  const i32 n = state ? AniCh_ChannelCount(state) : 0;
  for (i32 i = 0; i < n; ++i)
    if (const AniChannel* c = AniCh_Channel(state, i); c && IsTurnEntry(c->entry)) return true;
  return false;
}

// The first channel of the main layer holds an animation entry.
bool MainLayerPlays(AnimState* state) {
  const i32 n = state ? AniCh_ChannelCount(state) : 0;
  for (i32 i = 0; i < n; ++i)
    if (const AniChannel* c = AniCh_Channel(state, i); c && c->layer == 1) return c->entry >= 0;
  return false;
}

// Idle animations play on the main layer, freezing the others, which then
// run out.
void PlayIdle(ActorRecord* her, i32 entry) {
  AnimState* state = Actor_AnimState(her);
  if (!state) return;
  gAniPlayParams.entry = entry;
  gAniPlayParams.layer = 1;
  gAniPlayParams.flags = AniFlag_BlendIn | AniFlag_FreezeOthers | AniFlag_OthersTimed;
  gAniPlayParams.blend = 0.2f;
  gAniPlayParams.arg = -1;
  AniCh_Play(state, &gAniPlayParams);
}

void PlayIdleAnimation(ActorRecord* her, MainActorControl* c) {
  i32 r = Random_Next() % 2;
  if (c->stuffActive) {
    // With stuffActive set, the first four rounds choose between variants 0 and 1; from the fifth
    // on variant 2 may come up, and drawing it starts the count again.
    if (++gIdleAnimCount > 4) {
      r = Random_Next() % 3;
      if (r == 2) gIdleAnimCount = 0;
    }
  } else {
    gIdleAnimCount = 0;
  }
  char name[32];
  // The name begins with stuffActive, so its two states use different animations, such as
  // 0_FUNNY_1 and 1_FUNNY_1.
  std::snprintf(name, sizeof name, "%u_FUNNY_%d", c->stuffActive, r);
  const i32 entry = Group_FindAnim(her->group, name);
  if (entry >= 0) {
    PlayIdle(her, entry);
    c->idleAnimPlaying = 1;
  }
  // Set even when the group lacks the animation, so that the lookup is not repeated every frame.
  gIdleTimerMs = -20000;
}

// Back to the level-start snapshot after her death.
void RestartPart() {
  const SoundSample* music = RecordArray_Get<SoundSample>(&gSoundList2D, gMusicEntry);
  if (music && music->playing) SND_Stop(gMusicEntry);
  GameState_Restore(gLevelStartState);
  gSaveAllowed = 1;
  const u32 switched = gLevelLoaded ? 0 : 1;
  VM_CallByName("OnLevelStart", {&switched, 1});
  Fade_Start(3, 1.0f, 0, 0.0f);
  // Drops the press that asked for the restart, so it is not also taken as an attack.
  Input_Flush();
}

// Step 1: life, idle animations and death. False when the frame ends here.
bool LifeAndIdle(ActorRecord* her, MainActorControl* c, bool* idleAnimating) {
  if (c->dead) {
    const bool press = Pressed(ACTION_ATTACK_1) || Pressed(ACTION_ATTACK_2);
    // The one-second wait keeps an attack pressed at the moment of death from skipping the scene;
    // after 15 seconds the restart needs no key.
    if ((c->deathTime > 1.0f && press) || c->deathTime > 15.0f) {
      if (gLevelLoaded) RestartPart();
      return false;
    }
    c->deathTime += G_TimePast;
    *idleAnimating = true;
    return true;
  }
  c->life += gLifeRegenRate * G_TimePast;
  if (c->life > 100.0f) c->life = 100.0f;
  bool changed = c->torsoRot.yaw != gPrevTorsoRot[0] || c->torsoRot.pitch != gPrevTorsoRot[1];
  gPrevTorsoRot[0] = c->torsoRot.yaw;
  gPrevTorsoRot[1] = c->torsoRot.pitch;
  for (const InputAction& a : InputActions) changed = changed || (a.state & 0xFF) != 0;
  if (changed) {
    gIdleAnimCount = 0;
    // Only a positive count is cleared. The -20000 left by an idle animation stays, so touching a
    // key does not shorten that pause.
    if (gIdleTimerMs > 0) gIdleTimerMs = 0;
  } else {
    gIdleTimerMs += i32(G_TickPast);
  }
  if (gIdleTimerMs > 40000) PlayIdleAnimation(her, c);
  if (c->idleAnimPlaying) *idleAnimating = true;
  return true;
}

// Step 2: the camera orbit and the torso.
void OrbitAndTorso(ActorRecord* her, MainActorControl* c, bool idleAnimating) {
  const Rot3 torso = c->torsoRot;
  // 10 mouse units turn the orbit by 800, about 4.4 degrees.
  gCameraOrbitYaw = AddAngle(gCameraOrbitYaw, Trunc(f64(gMouseDelta[0]) * 80.0));
  // Summed in 64 bits so that a huge mouse step cannot overflow before the clamp to a quarter turn
  // up or down.
  const i64 pitch = i64(gCameraOrbitPitch) + Trunc(f64(gMouseDelta[1]) * -80.0);
  gCameraOrbitPitch = i32(pitch < -0x4000 ? -0x4000 : pitch > 0x4000 ? 0x4000 : pitch);
  if (Held(ACTION_TURN_LEFT)) gCameraOrbitYaw = AddAngle(gCameraOrbitYaw, Trunc(f64(G_TimePast) * -32768.0));
  if (Held(ACTION_TURN_RIGHT)) gCameraOrbitYaw = AddAngle(gCameraOrbitYaw, Trunc(f64(G_TimePast) * 32768.0));
  if (Held(ACTION_CAMERA_LOOK)) {
    // While the look key is held only the orbit moves. The latch records this, so that on release
    // the orbit returns to where the torso points.
    c->cameraLookLatch = 1;
    return;
  }
  if (c->cameraLookLatch) {
    c->cameraLookLatch = 0;
    gCameraOrbitYaw = torso.yaw;
    gCameraOrbitPitch = torso.pitch;
  }
  if (c->torsoLock) {
    // With the torso locked the body comes round to the torso, not the other way about.
    c->torsoRot.pitch = RateTurn(c->torsoRot.pitch, 0, 32768.0f);
    her->rotation.yaw = RateTurn(her->rotation.yaw, Neg(c->torsoRot.yaw), 32768.0f);
    // The orbit is converted to body yaw, held within 30 degrees of her facing, and converted
    // back, so the camera cannot swing away during the lock.
    gCameraOrbitYaw = Neg(HoldWithin(Neg(gCameraOrbitYaw), her->rotation.yaw, 0x1555));
  } else if (idleAnimating) {
    c->torsoRot.pitch = RateTurn(c->torsoRot.pitch, 0, 65536.0f);
    // A dead heroine's body turns to the torso and the torso yaw stays put; during a living idle
    // animation the torso yaw still follows the camera.
    if (c->dead) her->rotation.yaw = RateTurn(her->rotation.yaw, Neg(c->torsoRot.yaw), 65536.0f);
    else c->torsoRot.yaw = gCameraOrbitYaw;
  } else {
    c->torsoRot.pitch = RateTurn(c->torsoRot.pitch, gCameraOrbitPitch, 65536.0f);
    c->torsoRot.yaw = gCameraOrbitYaw;
  }
}

// One carrier rule for level objects and actors: the carrier's move since
// the last frame, and its turn, which turns her and the camera with it.
void Carry(ActorRecord* her, MainActorControl* c, bool same, const Vec3& pos, const Rot3& rot,
           const Vec3& velocity) {
  if (same) {
    Vec3 carry;
    // On the same carrier the speed is measured from its change of pose; a new carrier has no
    // earlier pose, so its own velocity is used instead.
    Vec3_Sub(pos, &carry, gCarrierPos);
    const i32 d = Low16(rot.yaw - gCarrierRot.yaw);
    if (d != 0) {
      // Turning her offset about the carrier's old centre and subtracting the offset gives the
      // extra shift: at (100, 0) a quarter turn adds (-100, 100).
      const f32 x = her->position.x - gCarrierPos.x, y = her->position.y - gCarrierPos.y;
      const f32 cs = Math_Cos(d), sn = Math_Sin(d);
      carry.x += x * cs - y * sn - x;
      carry.y += x * sn + y * cs - y;
      her->rotation.yaw = Low16(AddAngle(her->rotation.yaw, d));
      // The orbit takes the opposite sign because its yaw runs against the body's.
      gCameraOrbitYaw = AddAngle(gCameraOrbitYaw, Neg(d));
    }
    // Turns the distance into a velocity; the test avoids dividing by a zero frame time.
    if (G_TimePast > 0.0f) Vec3_Div(&carry, G_TimePast);
    c->carryVelocity = carry;
  } else {
    c->carryVelocity = velocity;
  }
  gCarrierPos = pos;
  gCarrierRot = rot;
}

// Step 3: ground and carriers; answers whether she counts as on ground.
bool GroundAndCarriers(ActorRecord* her, MainActorControl* c) {
  LevelObject* object = gStandOnObject ? Space_Ptr<LevelObject>(gStandOnObject) : nullptr;
  if (!gGroundFace && !gStandOnActor && !gStandOnObject) {
    c->airTime += G_TimePast;
    c->grounded = 0;
    // Forgetting the carrier in the air makes a later landing start from the carrier's velocity
    // and not from an outdated pose.
    gCarrierObject = 0;
    gCarrierActor = nullptr;
    c->carryVelocity = {0.0f, 0.0f, 0.0f};
    return c->airTime < kGroundGrace;
  }
  c->grounded = 1;
  // A level object takes precedence when an actor is set as well.
  if (object) {
    Carry(her, c, gStandOnObject == gCarrierObject, object->position, object->rotation, object->velocity);
    gCarrierObject = gStandOnObject;
    gCarrierActor = nullptr;
  } else if (ActorRecord* a = gStandOnActor) {
    Carry(her, c, a == gCarrierActor, a->position, a->rotation, a->velocity);
    gCarrierActor = a;
    gCarrierObject = 0;
  } else {
    c->carryVelocity = {0.0f, 0.0f, 0.0f};
  }
  c->airTime = 0.0f;
  // Contact has returned while she is still in the air state, so her handler is told of the
  // landing.
  if (her->state & ActorState_HeroAir) Send(her, ActorMsg_Landed, 0);
  return true;
}

// Step 6: the requests to her handler.
void Requests(ActorRecord* her, MainActorControl* c, bool onGround) {
  if (Held(ACTION_ATTACK_2)) Send(her, ActorMsg_Attack, 0xFFFF);
  // Arming needs a fresh press, and release disarms. A key held since before the control block was
  // cleared therefore sends nothing until it is pressed again.
  if (Pressed(ACTION_ATTACK_1)) c->castArmed = 1;
  if (Held(ACTION_ATTACK_1)) {
    if (c->castArmed) Send(her, ActorMsg_Attack, 0);
  } else {
    c->castArmed = 0;
  }
  if (Pressed(ACTION_STUFF)) Send(her, ActorMsg_Staff, 0);
  // Keeps a jump asked for in the air: a brief tap 200 ms before landing is still under the 300 ms
  // limit and is carried out on contact.
  if (gJumpRequest) {
    gJumpRequestAgeMs += G_TickPast;
    if (gJumpRequestAgeMs >= kJumpBufferMs) gJumpRequest = 0;
  }
  if (Held(ACTION_JUMP)) {
    gJumpRequest = 1;
    // A fresh press starts at age 0. A key held from before starts at the limit, so holding it
    // repeats the jump on landing, but the request lapses on the first frame after release.
    gJumpRequestAgeMs = HeldBefore(ACTION_JUMP) ? kJumpBufferMs : 0;
  }
  // onGround includes the 0.1 s of grace, so a jump still works just after she leaves an edge.
  if (onGround && gJumpRequest) {
    gJumpRequest = 0;
    Send(her, ActorMsg_Jump, 0);
  }
}

// The speed factor and animation of a move direction; play false for air
// control, which keeps the animation.
f32 MoveFactor(MainActorControl* c, bool play) {
  const i32 dir = c->moveDir;
  // Directions 2 and 6 are pure sidesteps; the diagonals use the forward or backward animation by
  // the sign of moveAxis.
  const bool side = dir == 2 || dir == 6;
  i32 anim;
  f32 factor;
  if (Held(ACTION_RUN_WALK)) {
    anim = dir == 2 ? 4 : dir == 6 ? 3 : c->moveAxis > 0 ? 1 : 2;
    factor = side ? 0.12f : 0.16f;
  } else {
    anim = dir == 2 ? 8 : dir == 6 ? 7 : c->moveAxis > 0 ? 5 : 6;
    // At a base speed of 500 this gives 500 forwards, 400 backwards and 300 sideways.
    factor = side ? 0.6f : c->moveAxis > 0 ? 1.0f : 0.8f;
  }
  if (play) MainActor_PlayAnim(anim, 1);
  return factor;
}

void AddMove(ActorRecord* her, i32 direction, f32 speed) {
  her->velocity.x += Math_Cos(direction) * speed;
  her->velocity.y += Math_Sin(direction) * speed;
}

f32 BaseSpeed(const MainActorControl* c) { return c->sizeSpeedFactor * c->speedFactor * c->runSpeed; }
// One direction step is 0x2000, an eighth of a turn, so direction 2 moves her a quarter turn away
// from the torso's facing. The body's own yaw plays no part.
i32 MoveDirection(const MainActorControl* c) { return AddAngle(Neg(c->torsoRot.yaw), -c->moveDir * 0x2000); }

void AddCarryAndPush(ActorRecord* her, const MainActorControl* c) {
  Vec3_Add(&her->velocity, c->carryVelocity);
  Vec3_Add(&her->velocity, c->pushVelocity);
}

// Step 10: the companion part, where she follows the level's camera path.
void PathMode(ActorRecord* her, MainActorControl* c) {
  if (c->dead) {
    AddCarryAndPush(her, c);
    return;
  }
  // With the usual regeneration of 0.3 the net loss is 0.9 per second, so a full 100 lasts about
  // 111 seconds. Reaching 0 sends no death from here.
  c->life -= 1.2f * G_TimePast;
  if (c->life < 0.0f) c->life = 0.0f;
  Rot3& r = her->rotation;
  if (c->strafeAxis != 0) {
    // The target is always a quarter turn ahead of her present yaw, so she turns steadily at 45
    // degrees per second while the key is held.
    r.yaw = RateTurn(r.yaw, AddAngle(r.yaw, -c->strafeAxis * 0x4000), 8192.0f);
    gCameraOrbitYaw = Neg(RateTurn(Neg(gCameraOrbitYaw), r.yaw, 8192.0f));
  } else {
    r.yaw = RateTurn(r.yaw, Neg(gCameraOrbitYaw), 8192.0f);
  }
  Rot3 path;
  if (CamPath_Nearest(&her->position, &path)) {
    const f32 cp = Math_Cos(path.pitch);
    Rot3 along;
    // The y term is negated to bring the path's yaw from the camera's sense of rotation to the
    // body's.
    RotFromVector(&along, {cp * Math_Cos(path.yaw), -cp * Math_Sin(path.yaw), Math_Sin(path.pitch)});
    r.pitch = RateTurn(r.pitch, along.pitch, 32768.0f);
    // The body is held to the path first, within 33.75 degrees, because the camera is then held
    // within 22.5 degrees of the corrected body.
    r.yaw = HoldWithin(r.yaw, along.yaw, 0x1800);
    gCameraOrbitYaw = Neg(HoldWithin(Neg(gCameraOrbitYaw), r.yaw, 0x1000));
  }
  // The torso is derived from the body here, the reverse of normal control, so it cannot aim apart
  // from it.
  c->torsoRot = {Neg(r.yaw), 0, 0};
  // She runs on without any key; only a negative moveAxis stops the drive.
  if (c->moveAxis >= 0) {
    if (her->state == ActorState_HeroMoving || her->state == ActorState_Idle ||
        her->state == ActorState_HeroStand) {
      MainActor_PlayAnim(5, 1);
      her->state = ActorState_HeroMoving;
    }
    const f32 cp = Math_Cos(r.pitch);
    her->velocity.x += c->runSpeed * Math_Cos(r.yaw) * cp;
    her->velocity.y += c->runSpeed * Math_Sin(r.yaw) * cp;
    // A positive pitch points downwards, hence the minus. In the air the slope adds nothing and
    // gravity shapes the fall.
    if (c->grounded) her->velocity.z += c->runSpeed * -Math_Sin(r.pitch);
  }
  AddCarryAndPush(her, c);
}

void TurnToTorso(ActorRecord* her, const MainActorControl* c, f32 rate) {
  her->rotation.yaw = Angle_TurnToward(Neg(c->torsoRot.yaw), her->rotation.yaw, 0x2000, rate);
}

// Step 11.4: standing, with the turn in place toward the camera.
void Stand(ActorRecord* her, MainActorControl* c) {
  if (her->state == ActorState_HeroMoving || her->state == ActorState_Idle) {
    her->state = ActorState_HeroStand;
    MainActor_PlayAnim(0, 1);
  }
  const i32 d = ShortDiff(Neg(c->torsoRot.yaw), her->rotation.yaw);
  const bool inAir = !c->grounded;
  AnimState* anim = Actor_AnimState(her);
  if (inAir) {
    // In the air she turns without a turning animation.
    TurnToTorso(her, c, 32768.0f);
  } else if (c->turningInPlace) {
    // The body keeps turning while the animation plays. When that ends, another starts if she is
    // still more than 45 degrees off; otherwise the turn is over.
    if (PlaysTurnAnim(anim)) {
      TurnToTorso(her, c, 24576.0f);
    } else if (d > 0x2000 || d < -0x2000) {
      MainActor_PlayAnim(d > 0 ? kTurnAnimLeft : kTurnAnimRight, 1);
      TurnToTorso(her, c, 24576.0f);
    } else {
      c->turningInPlace = 0;
    }
  } else if (d > 0x2000 || d < -0x2000) {
    // This frame only starts the animation; the body begins to turn in the next one.
    MainActor_PlayAnim(d > 0 ? kTurnAnimLeft : kTurnAnimRight, 1);
    c->turningInPlace = 1;
  } else if (!MainLayerPlays(anim)) {
    // Nothing is left on the main layer, for instance after an idle animation has run out, so the
    // standing loop is started again.
    MainActor_PlayAnim(0, 1);
  }
}

// Step 11.5: moving along the 8-way direction.
void Move(ActorRecord* her, MainActorControl* c, bool onGround) {
  if ((her->state == ActorState_HeroStand || her->state == ActorState_Idle) && c->grounded)
    her->state = ActorState_HeroMoving;
  // On the diagonals the body leads by 5500 units, about 30 degrees, to one side of the torso;
  // straight and sideways moves keep it in line.
  static const i32 kLead[8] = {0, -1, 0, 1, 0, -1, 0, 1};
  const i32 target = Low16(AddAngle(kLead[c->moveDir & 7] * 5500, Neg(c->torsoRot.yaw)));
  i32 e = ShortDiff(target, her->rotation.yaw);
  if (e > 7000) e = 7000;
  if (e < -7000) e = -7000;
  // The error is cut to 7000 first, so a body 10000 units off jumps to 7000 from the target at
  // once and eases through the rest at 90 degrees per second.
  her->rotation.yaw = RateTurn(Low16(target - e), target, 16384.0f);
  f32 speed = BaseSpeed(c);
  // In other states the running animation state is not touched and the speed is not scaled by
  // direction.
  if (her->state == ActorState_HeroMoving) speed *= MoveFactor(c, true);
  if (!c->stuffActive && onGround) speed *= 1.4f;
  AddMove(her, MoveDirection(c), speed);
}

// Step 11: normal control.
void NormalMode(ActorRecord* her, MainActorControl* c, bool onGround) {
  i32 pitch = Low16(c->torsoRot.pitch);
  // Makes the pitch signed before the clamp to 60 degrees either way: 0xF000 becomes -0x1000 and
  // not a steep positive angle.
  if (pitch > 0x8000) pitch -= 0x10000;
  c->torsoRot.pitch = pitch < -0x2aaa ? -0x2aaa : pitch > 0x2aaa ? 0x2aaa : pitch;
  if (!c->dead) {
    if (c->airTime > kFallingAfter) {
      if (her->state != ActorState_HeroAir && her->state != ActorState_HeroJump) {
        her->state = ActorState_HeroAir;
        MainActor_PlayAnim(11, 0x1001);
      }
      TurnToTorso(her, c, 32768.0f);
      // Steering works in the air too, but without replacing the falling animation.
      if (c->moveDir >= 0) AddMove(her, MoveDirection(c), BaseSpeed(c) * MoveFactor(c, false));
    } else if (c->moveDir < 0) {
      Stand(her, c);
    } else {
      Move(her, c, onGround);
    }
  }
  // Also runs when she is dead, so a moving carrier or a knock-back still moves the body.
  AddCarryAndPush(her, c);
  // velocity.z lasts between frames in the air, so the next update subtracts this share before the
  // push is added again; otherwise it would pile up.
  c->pushZApplied = c->pushVelocity.z;
}

}  // namespace

void PlayerControl_Init() { gPrevTorsoRot[0] = gPrevTorsoRot[1] = 0; }

void PlayerControl_Update() {
  ActorRecord* her = gMainActor;
  MainActorControl* c = MainActor_GetControl();
  if (!her || !c) return;
  bool idleAnimating = false;
  if (!LifeAndIdle(her, c, &idleAnimating)) return;
  OrbitAndTorso(her, c, idleAnimating);
  // Ground contact must be settled first: the push decay, the reset of the vertical speed and the
  // jump request all depend on it.
  const bool onGround = GroundAndCarriers(her, c);

  // Push decay: linear, twice as fast on the ground.
  const f32 push = Vec3_Length(c->pushVelocity);
  // At gravity 10 and a 0.02 s frame on the ground the loss is 40, so a push of 100 is scaled by
  // 0.6 to 60.
  const f32 decay = gGravity * G_TimePast * 100.0f * (c->grounded ? 2.0f : 1.0f);
  if (!(push >= decay)) c->pushVelocity = {0.0f, 0.0f, 0.0f};
  else Vec3_Scale(c->pushVelocity, &c->pushVelocity, 1.0f - decay / push);

  Vec3& v = her->velocity;
  // Horizontal speed is built anew each frame, while the vertical speed carries over as long as
  // she is in the air.
  v.x = v.y = 0.0f;
  if (c->grounded) {
    v.z = 0.0f;
    c->pushZApplied = 0.0f;
  }
  if (!c->dead && !c->controlLock) Requests(her, c, onGround);
  else c->moveDir = -1;

  v.z -= c->pushZApplied;
  // With the push taken out, a negative z means her own rise has ended, so the jump becomes a
  // fall.
  if (her->state == ActorState_HeroJump && v.z < 0.0f) {
    her->state = ActorState_HeroAir;
    MainActor_PlayAnim(10, 0x1001);
  }
  if (!(her->flags & kNoGravityFlag)) v.z -= gGravity * G_TimePast * 100.0f;

  if (c->waterLevel > her->position.z) {
    const f32 below = c->waterLevel - her->position.z;
    const f32 depth = below / 300.0f > 1.0f ? 1.0f : below / 300.0f;
    // The drag grows with the square of the depth: 150 units down leaves 0.925 of the vertical
    // speed, 300 or more leaves 0.7.
    v.z *= 1.0f - 0.3f * depth * depth;
    // Sent on every frame she stays deeper than the limit, not once.
    if (below > kDrownDepth) Send(her, ActorMsg_Hit, 4);
    v.x *= 0.7f;
    v.y *= 0.7f;
    c->inWater = 1;
  } else {
    // Out of the water the level is set below any height, so she stays dry until a new level is
    // written.
    c->waterLevel = -FLT_MAX;
    c->inWater = 0;
  }

  if (c->controlLock) {
    v.x = v.y = 0.0f;
    // Under the lock the push is the only source of horizontal speed.
    Vec3_Add(&v, c->pushVelocity);
    // With torsoLock set, OrbitAndTorso has already turned the body this frame.
    if (!c->torsoLock) TurnToTorso(her, c, 32768.0f);
    return;
  }
  if (c->pathMode == 1) PathMode(her, c);
  else NormalMode(her, c, onGround);
}
