// The heroine's control block and the per-part settings of the heroine.
//
// MainActorControl is saved byte for byte in game-state snapshots and save
// files, so its offsets are fixed. It lives in the script space because
// several fields are script host variables.
#pragma once
#include "actors/actor.h"

#include <cstddef>

constexpr u32 kSpaceMainActorControl = SpaceTag("MACB");

struct MainActorControl {
  u32 castPending;
  u32 castArmed;
  u32 dead;  // MainActor_Dead
  u32 reserved0C;
  u32 reserved10;
  Box moveBox;  // her collision box of the last movement step (relative)
  Vec3 carryVelocity;
  Vec3 pushVelocity;
  f32 pushZApplied;
  u8 reserved48[16];
  Box box;  // gMainActorBox: axis-aligned bounds of her rotated box
  CollisionPlane boxPlanes[6];  // her box rotated by her yaw, relative
  u32 reserved118;
  i32 moveDir;
  i32 moveAxis;
  i32 strafeAxis;
  u32 reserved128;
  u32 controlLock;
  u32 reserved130;
  u32 turningInPlace;
  u32 reserved138;
  u32 veilActive;
  u32 grounded;
  u32 torsoLock;
  f32 airTime;
  f32 deathTime;
  f32 reserved150;
  u32 reserved154;
  f32 busyTime;
  u32 cameraLookLatch;
  u32 hitWindow;
  u32 hitRecovery;
  i32 waterFxTimerMs;  // counts down to the next water ripple
  u32 waterFxToggle;   // alternates the ripple's bone
  u32 reserved170;
  Vec3 startPos;
  Rot3 startRot;
  i32 startCamera;
  f32 meleeDamage;
  f32 life;  // G_Life, 0..100
  f32 runSpeed;
  f32 jumpHeight;
  f32 sizeScale;
  f32 speedFactor;
  f32 sizeSpeedFactor;
  Rot3 torsoRot;  // MainActor_TorsoRot
  Addr32<Vec3> staffTip;
  Addr32<Vec3> staffBase;
  Vec3 fireLoc;
  Vec3 fireDir;
  Vec3 fireTarget;
  Addr32<ActorRecord> fireTargetActor;
  f32 aimHeight;
  u32 stuffActive;
  u32 pathMode;
  f32 waterLevel;  // gWaterLevel: z of her water surface, -FLT_MAX when dry
  u32 inWater;
  u32 waterEntered;  // crossed the surface downwards in the last step
  u32 idleAnimPlaying;
  u8 reserved204[8];
};
static_assert(sizeof(MainActorControl) == 524);
static_assert(offsetof(MainActorControl, moveBox) == 0x14);
static_assert(offsetof(MainActorControl, carryVelocity) == 0x2C);
static_assert(offsetof(MainActorControl, pushVelocity) == 0x38);
static_assert(offsetof(MainActorControl, box) == 0x58);
static_assert(offsetof(MainActorControl, boxPlanes) == 0x70);
static_assert(offsetof(MainActorControl, moveDir) == 0x11C);
static_assert(offsetof(MainActorControl, controlLock) == 0x12C);
static_assert(offsetof(MainActorControl, grounded) == 0x140);
static_assert(offsetof(MainActorControl, busyTime) == 0x158);
static_assert(offsetof(MainActorControl, waterFxTimerMs) == 0x168);
static_assert(offsetof(MainActorControl, startPos) == 0x174);
static_assert(offsetof(MainActorControl, startRot) == 0x180);
static_assert(offsetof(MainActorControl, startCamera) == 0x18C);
static_assert(offsetof(MainActorControl, life) == 0x194);
static_assert(offsetof(MainActorControl, sizeScale) == 0x1A0);
static_assert(offsetof(MainActorControl, torsoRot) == 0x1AC);
static_assert(offsetof(MainActorControl, staffTip) == 0x1B8);
static_assert(offsetof(MainActorControl, fireLoc) == 0x1C0);
static_assert(offsetof(MainActorControl, fireTargetActor) == 0x1E4);
static_assert(offsetof(MainActorControl, aimHeight) == 0x1E8);
static_assert(offsetof(MainActorControl, waterLevel) == 0x1F4);
static_assert(offsetof(MainActorControl, waterEntered) == 0x1FC);
static_assert(offsetof(MainActorControl, idleAnimPlaying) == 0x200);
static_assert(offsetof(MainActorControl, castArmed) == 0x04);
static_assert(offsetof(MainActorControl, dead) == 0x08);
static_assert(offsetof(MainActorControl, pushZApplied) == 0x44);
static_assert(offsetof(MainActorControl, moveAxis) == 0x120);
static_assert(offsetof(MainActorControl, strafeAxis) == 0x124);
static_assert(offsetof(MainActorControl, turningInPlace) == 0x134);
static_assert(offsetof(MainActorControl, veilActive) == 0x13C);
static_assert(offsetof(MainActorControl, torsoLock) == 0x144);
static_assert(offsetof(MainActorControl, airTime) == 0x148);
static_assert(offsetof(MainActorControl, deathTime) == 0x14C);
static_assert(offsetof(MainActorControl, cameraLookLatch) == 0x15C);
static_assert(offsetof(MainActorControl, hitWindow) == 0x160);
static_assert(offsetof(MainActorControl, hitRecovery) == 0x164);
static_assert(offsetof(MainActorControl, waterFxToggle) == 0x16C);
static_assert(offsetof(MainActorControl, meleeDamage) == 0x190);
static_assert(offsetof(MainActorControl, runSpeed) == 0x198);
static_assert(offsetof(MainActorControl, jumpHeight) == 0x19C);
static_assert(offsetof(MainActorControl, speedFactor) == 0x1A4);
static_assert(offsetof(MainActorControl, sizeSpeedFactor) == 0x1A8);
static_assert(offsetof(MainActorControl, staffBase) == 0x1BC);
static_assert(offsetof(MainActorControl, fireDir) == 0x1CC);
static_assert(offsetof(MainActorControl, fireTarget) == 0x1D8);
static_assert(offsetof(MainActorControl, stuffActive) == 0x1EC);
static_assert(offsetof(MainActorControl, pathMode) == 0x1F0);
static_assert(offsetof(MainActorControl, inWater) == 0x1F8);
static_assert(offsetof(MainActorControl, reserved204) == 0x204);

// Bytes that the per-part reset clears (everything before startPos).
constexpr u32 kMainActorControlResetBytes = 372;
static_assert(offsetof(MainActorControl, startPos) == kMainActorControlResetBytes);

// gMainActorControl: the one block, allocated in the space at first use and
// kept for the life of the process.
MainActorControl* MainActor_GetControl();

// 1 on the level parts whose projectiles carry no dynamic light.
extern u32 gNoProjectileLights;
// Developer switches: while set the heroine's handler ignores damage and
// death; the footstep effects read the counter.
extern u32 gHeroineInvulnerable;
extern i32 gFootstepDevCount;
// The heroine's contact radius against actor boxes (20.0, 50.0 in level 9).
extern f32 gMainActorContactDist;
// Effect names for the heroine in water: step, stand (ripple), splash.
extern const char* gMainActorWaterFx[3];
// Name of the heroine's sound list for this part.
extern const char* gMainActorSoundList;

// Vertical acceleration is gGravity x 100 units/s² (10.0 at every part).
extern f32 gGravity;
// Life regained per second and Prismet charge regrown per second.
extern f32 gLifeRegenRate;
extern f32 gPrismetRegrowRate;
// Index in gPlayerSpells of the spell whose cast is pending.
extern i32 gCastingSpell;

// The heroine's handlers: every part but the companion part, and the
// companion part's, which passes what it does not handle to the first.
u32 ActorHandler_MainActor(ActorRecord* record, u32 message, u32 a, u32 b);
u32 ActorHandler_MainActorPair(ActorRecord* record, u32 message, u32 a, u32 b);
// Adds a hit's knock-back to pushVelocity: away along the direction when
// there is one, else away from the hit position, never downwards.
void MainActor_KnockBack(f32 damage, const Vec3* hitPosition, const Vec3* direction);

// G_GAME_DificultLevel: the difficulty word scripts read (a space word, 1
// from every part's set-up on); null only when the space is exhausted.
i32* MainActor_Difficulty();

// Per part: creates the heroine as actor 0 and sets her tuning.
void MainActor_Setup();
// Forgets what she stands on or was carried by, and the idle counters (a new
// part or a restored snapshot).
void MainActor_ForgetGround();
// Clears the transient part of the control block for a new level part.
void MainActor_ResetControl();
void MainActor_PlayAnim(i32 n, i32 flags);
// The per-frame aiming of the heroine and the aiming marks.
void MainActor_UpdateFireTarget();
