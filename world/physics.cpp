// The heroine's physics step: her movement with collision, water entry with
// its splash, and the ripples while she is under the surface.
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "actors/staff.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "core/random.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/physics.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

u32 gStandOnObject = 0;

namespace {

constexpr f32 kSplashSpeed = -150.0f;
constexpr f32 kSurfaceLift = 3.0f;
constexpr f32 kBoneRippleDepth = 100.0f;
constexpr f32 kMaxRippleDepth = 200.0f;
constexpr i32 kSplashSample = 5;
constexpr i32 kRippleBone = 30;
constexpr Rot3 kFlatOnSurface = {0, -16384, 0};

enum { kWaterFxStand = 1, kWaterFxSplash = 2 };

void SpawnOnSurface(const char* effect, f32 x, f32 y, f32 waterLevel) {
  if (!effect) return;
  Vec3 at{x, y, waterLevel + kSurfaceLift};
  Effect_Spawn(effect, 0, &at, &kFlatOnSurface, -1, nullptr, G_FrameTick);
}

void Splash(const ActorRecord* her, f32 waterLevel) {
  SpawnOnSurface(gMainActorWaterFx[kWaterFxSplash], her->position.x, her->position.y, waterLevel);
  // A bank too short for the splash sample plays nothing rather than a
  // sample of another list.
  if (kSplashSample < gSoundBankHeroine.count) SND_Play(gSoundBankHeroine.first + kSplashSample, 0);
}

// The horizontal offset of a bone from her position; zero when her model
// has no such bone.
void BoneOffset(const ActorRecord* her, i32 bone, f32* x, f32* y) {
  *x = *y = 0;
  const AnimState* anim = Actor_AnimState(her);
  if (!anim || anim->boneCount <= bone) return;
  if (const BoneState* b = anim->bones.at(u32(bone))) *x = b->matrix.t.x, *y = b->matrix.t.y;
}

void Ripple(MainActorControl* ctl, const ActorRecord* her) {
  ctl->waterFxToggle = (ctl->waterFxToggle - 1) & 1;
  f32 depth = ctl->waterLevel - her->position.z;
  if (depth >= kMaxRippleDepth) return;
  f32 dx = 0, dy = 0;
  if (depth <= kBoneRippleDepth) BoneOffset(her, kRippleBone + 4 * i32(ctl->waterFxToggle), &dx, &dy);
  SpawnOnSurface(gMainActorWaterFx[kWaterFxStand], her->position.x + dx, her->position.y + dy, ctl->waterLevel);
  ctl->waterFxTimerMs = Random_Next() % 201 + 400;
}

}  // namespace

void MainActor_Physics() {
  ActorRecord* her = gMainActor;
  if (!her) return;
  MainActorControl* ctl = MainActor_GetControl();
  const Box frameBox = her->box;
  const Rot3 rotation = her->rotation;
  const f32 s = ctl->sizeScale;
  her->box = {{frameBox.min.x * s, frameBox.min.y * s, frameBox.min.z * s},
              {frameBox.max.x * s, frameBox.max.y * s, frameBox.max.z * s}};
  her->rotation.pitch = her->rotation.roll = 0;
  gStandOnObject = 0;
  gGroundFace = 0;
  const f32 oldZ = her->position.z, oldVz = her->velocity.z;

  if (gSectorLevel == 1) {
    MainActor_MoveSectors(her);
  } else {
    MainActor_MoveMesh(her);
  }

  const f32 level = ctl->waterLevel;
  ctl->waterEntered = oldZ > level && her->position.z < level ? 1 : 0;
  // The timer runs down while she is dry too; it stops at the lowest value
  // instead of wrapping round after weeks of play.
  ctl->waterFxTimerMs = i32(std::max<i64>(i64(ctl->waterFxTimerMs) - G_TickPast, INT32_MIN));
  if (ctl->waterEntered && oldVz < kSplashSpeed) {
    Splash(her, level);
  } else if (level > her->position.z && ctl->waterFxTimerMs < 0) {
    Ripple(ctl, her);
  }

  her->rotation = rotation;
  her->box = frameBox;
  if (ctl->hitWindow) Sparks_Spawn(ctl->staffTip.get(), ctl->staffBase.get());
  if (gMainAdditional) {
    gMainAdditional->position = her->position;
    gMainAdditional->rotation = her->rotation;
  }
}
