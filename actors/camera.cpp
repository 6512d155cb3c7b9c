/*
 * Once per frame a goal position and rotation are worked out for the camera and the camera is
 * eased toward them. Game_CameraFollow picks the goal by mode: an orbit cut short by a level
 * trace, a turn toward the main actor, or the keypad. Separately, Camera_StartMove stores the
 * present camera in gCameraMove and Camera_Transition, called once per frame, runs that move to
 * its end. The path search shares only gCurLevelCamera between calls.
 */
#include "actors/camera.h"

#include "actors/actor.h"
#include "core/frametime.h"
#include "core/input.h"
#include "core/window.h"
#include "render/camera.h"
#include "world/campath.h"
#include "world/level.h"
#include "world/levelmesh.h"
#include "world/trace.h"

#include <cmath>

CameraMove gCameraMove;
CameraGoal gCameraGoal;
i32 gCameraFollow = 1;

namespace {

// The orbit height eases toward the floor height instead of stopping at it.
f32 EaseToFloor(f32 h, f32 up, f32 floor, f32 back) {
  // With back 300, up 200 and floor 100 the length is 200. Height 100 stays 100, -50 gives a = 0
  // and about 43, and the lowest possible height, -100, gives a = 1 and 100 again: the curve dips
  // below the floor value and returns to it.
  if (!(h < floor)) return h;
  const f32 length = floor - up + back;
  if (!(length > 0.0f)) return floor;
  f32 a = (floor - h) / length - 0.75f;
  a = a >= 0.0f ? a * 4.0f : a * 1.3333334f;
  return (a * a - 1.0f) * length * 0.2857143f + floor;
}

Rot3 Low16(const u32 angles[3]) {
  return {i32(angles[0] & 0xFFFF), i32(angles[1] & 0xFFFF), i32(angles[2] & 0xFFFF)};
}

f32 FlatDistSq(const Vec3& a, const Vec3& b) {
  const f32 dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

void Camera_Orbit(const Vec3* target) {
  if (!target) return;
  const f32 scale = gCameraGoal.distanceScale;
  const f32 back = scale * gCameraGoal.orbitOffsets[0];
  const f32 up = scale * gCameraGoal.orbitOffsets[1];
  const f32 floor = scale * gCameraGoal.orbitOffsets[2];
  // The offset starts straight back on x and is turned by yaw and pitch, so v.z lies within -back
  // to back. EaseToFloor relies on that range.
  Vec3 v{-back, 0.0f, 0.0f};
  Vec3_Rotate(&v, {gCameraOrbitYaw, gCameraOrbitPitch, 0});
  const f32 h = EaseToFloor(v.z + up, up, floor, back);
  Vec3 goal{target->x + v.x, target->y + v.y, target->z + h};
  const Vec3 from{target->x, target->y, target->z + scale * 179.0f};
  Vec3 hit;
  f32 distance = 0.0f;
  i32 blocked;
  if (gSectorLevel) {
    u32 object = 0;
    blocked = Objects_Trace(&from, &goal, &hit, &distance, &object);
  } else {
    blocked = LevelMesh_Trace(&from.x, &goal.x, &hit.x, &distance);
  }
  // The trace runs from above the target outward, so its hit lies on the target's side of the
  // obstacle.
  if (blocked) goal = hit;
  gCameraGoal.position = goal;
  gCameraGoal.rotation = gCamera.orbit;
}

void Camera_SeatBehind(const Vec3& position, i32 yaw) {
  gCameraGoal.mode = 1;
  gCurLevelCamera = 0;
  Camera_Orbit(&position);
  gCamera.position = gCameraGoal.position;
  gCamera.rotation = gCameraGoal.rotation;
  gCameraGoal.smoothing = 0.2f;
  gCameraGoal.distanceScale = 1.0f;
  gCameraSector = -1;
  // Negating in unsigned arithmetic and masking wraps the angle into 16 bits: yaw 16384 gives
  // 49152.
  gCamera.orbit = {i32((0u - u32(yaw)) & 0xFFFF), 0, 0};
}

void Camera_KeypadControl() {
  gCamera.rotation = gCamera.orbit;
  if (gKeyHeld) {
    f32 step = 2.0f;
    // The step is 2 plain, 40 with Shift, 0.4 with Ctrl and 0.08 with both; the camera moves ten
    // times that.
    if (gShiftHeld) step = gCtrlHeld ? 0.02f * 20.0f : step * 20.0f;
    if (gCtrlHeld) step *= 0.2f;
    const f32 d = step * 10.0f;
    const i32 turn = Math_TruncI32(step) * 100;
    Vec3 move{0.0f, 0.0f, 0.0f};
    switch (gLastScanCode) {
      case 71: move.z = d; break;
      case 72: move.x = d; break;
      case 73: move.z = -d; break;
      case 75: move.y = d; break;
      case 77: move.y = -d; break;
      case 80: move.x = -d; break;
      // The turn is taken from the orbit yaw, not from the last rotation, so holding the key gives
      // a fixed offset and not a growing one.
      case 79: gCamera.rotation.yaw = i32(u32(gCameraOrbitYaw) - u32(turn)); break;
      case 81: gCamera.rotation.yaw = i32(u32(gCameraOrbitYaw) + u32(turn)); break;
      default: break;
    }
    Vec3_Rotate(&move, {gCameraOrbitYaw, gCameraOrbitPitch, 0});
    Vec3_Add(&gCamera.position, move);
  }
  // With the goal equal to the camera, the easing that follows in Game_CameraFollow moves nothing.
  gCameraGoal.position = gCamera.position;
  gCameraGoal.rotation = gCamera.rotation;
}

// Walks the path from gCurLevelCamera, projecting the position onto one flat segment at a time.
// The index is stored only on success, so the next call resumes there, and a failed search leaves
// it unchanged.
i32 CamPath_Nearest(const Vec3* position, Rot3* angles) {
  if (!position || !angles || gLevelCameras.count <= 0) return 0;
  i32 n = gCurLevelCamera;
  i32 direction = 0;
  const Vec3& p = *position;
  for (i32 steps = 0; steps < 20; ++steps) {
    const LevelCamera* node = LevelCamera_At(n);
    if (!node) return 0;
    i32 a = node->next;
    const LevelCamera* an = LevelCamera_At(a);
    // At a fork the walk takes the branch whose camera is nearer to the position.
    if (node->next2 != node->next) {
      const LevelCamera* second = LevelCamera_At(node->next2);
      if (second && (!an || FlatDistSq(second->position, p) < FlatDistSq(an->position, p))) {
        a = node->next2;
        an = second;
      }
    }
    if (!an) return 0;
    const f32 ex = an->position.x - node->position.x, ey = an->position.y - node->position.y;
    const f32 len2 = ex * ex + ey * ey;
    // For a segment from (0,0) to (10,0) and a position at (4,3), t is 0.4. A segment without
    // length gives 0 and so the node's own angles.
    const f32 t = len2 > 0.0f ? -((node->position.x - p.x) * ex + (node->position.y - p.y) * ey) / len2 : 0.0f;
    if (t >= 0.0f && t <= 1.0f) {
      RotLerp(angles, Low16(node->angles), Low16(an->angles), t);
      gCurLevelCamera = n;
      return 1;
    }
    const i32 side = t > 1.0f ? 1 : -1;
    const f32 overshoot = side > 0 ? t - 1.0f : -t;
    // An overshoot below a tenth of the segment sets 100, which matches neither side, so the
    // nearer end is taken below. Otherwise the first direction is kept, and needing to turn back
    // means the position lies in the corner between two segments.
    if (overshoot < 0.1f) direction = 100;
    else if (direction == 0) direction = side;
    if (direction != side) {
      const LevelCamera* at = side < 0 ? node : an;
      *angles = {i32(at->angles[0]), i32(at->angles[1]), i32(at->angles[2])};
      gCurLevelCamera = n;
      return 1;
    }
    n = direction < 0 ? node->previous : a;
  }
  return 0;
}

void Camera_StartMove(const Vec3& position, const Rot3& angles, f32 seconds, u32 flags) {
  gCameraMove.savedPos = gCamera.position;
  gCameraMove.savedOrbit = gCamera.orbit;
  gCameraMove.savedSector = gCameraSector;
  gCameraMove.active = 1;
  gCameraMove.secondsLeft = seconds;
  gCameraMove.flags = flags;
  // A cut puts the camera on the target now, so the easing in Camera_Transition has no distance
  // left to cover.
  if (!(flags & CameraMove_Glide)) {
    gCameraSector = -1;
    gCamera.position = position;
    gCamera.rotation = angles;
    gCamera.orbit = angles;
  }
  gCameraMove.targetPos = position;
  gCameraMove.targetAngles = angles;
}

i32 Camera_Transition() {
  CameraMove& m = gCameraMove;
  if (!m.active) return 0;
  m.secondsLeft -= G_TimePast;
  if (gEscPressed) {
    // The move ends in the next frame.
    Input_Flush();
    // Zero does not count as run out, so this call still eases; the next one subtracts its frame
    // time and ends the move.
    m.secondsLeft = 0.0f;
  } else if (m.secondsLeft < 0.0f || std::isnan(m.secondsLeft)) {
    m.active = 0;
    // The orbit angles come back even with CameraMove_Stay, because a cut has overwritten them.
    gCamera.orbit = m.savedOrbit;
    if (m.flags & CameraMove_Stay) return 1;
    gCamera.position = m.savedPos;
    gCamera.rotation = m.savedOrbit;
    gCameraSector = m.savedSector;
    return 1;
  }
  const f32 k = gCameraGoal.smoothing;
  Vec3& p = gCamera.position;
  p.x += (m.targetPos.x - p.x) * k;
  p.y += (m.targetPos.y - p.y) * k;
  p.z += (m.targetPos.z - p.z) * k;
  Rot3 r;
  RotLerp(&r, gCamera.rotation, m.targetAngles, k);
  gCamera.rotation = r;
  return 1;
}

void Game_CameraFollow() {
  if (!gMainActor) return;
  const Vec3 p = gMainActor->position;
  const Vec3& goal = gCameraGoal.position;
  Rot3& goalRot = gCameraGoal.rotation;
  if (gCameraGoal.mode == 1) {
    Camera_Orbit(&p);
  } else if (gCameraGoal.mode == 2) {
    // At the look point itself there is no direction: the goal rotation
    // stays, the easing below still runs.
    Vec3 d{p.x - goal.x, p.y - goal.y, p.z + gCameraGoal.distanceScale * 210.0f - goal.z};
    if (Vec3_Length(d) > 0.0f) {
      Vec3_Normalize(&d);
      RotFromVectorAlt(&goalRot, d);
    }
  } else {
    Camera_KeypadControl();
  }
  // The exponential makes the easing independent of frame rate: smoothing 0.2 over 0.016 s gives
  // about 0.15, and two half frames cover as much as one whole frame.
  const f32 k = 1.0f - std::exp(-50.0f * gCameraGoal.smoothing * G_TimePast);
  gCamera.position.x += (goal.x - gCamera.position.x) * k;
  gCamera.position.y += (goal.y - gCamera.position.y) * k;
  gCamera.position.z += (goal.z - gCamera.position.z) * k;
  Rot3 r;
  RotLerp(&r, gCamera.rotation, goalRot, k);
  gCamera.rotation = r;
}
