// The player camera: the goal of the orbit and keypad follow modes, the
// camera angles along the level's camera path, and the timed camera moves
// that scripts start.
#pragma once
#include "core/maths.h"

// The timed move (native: snapshots do not keep it).
struct CameraMove {
  u32 active;
  f32 secondsLeft;
  u32 flags;  // CameraMove_Glide, CameraMove_Stay
  Vec3 targetPos;
  Rot3 targetAngles;
  Vec3 savedPos;
  Rot3 savedOrbit;
  i32 savedSector;
};
enum : u32 {
  CameraMove_Glide = 1,  // ease toward the target instead of cutting to it
  CameraMove_Stay = 2,   // stay where the move ends instead of going back
};
extern CameraMove gCameraMove;

// The camera-follow block, saved whole in snapshots.
struct CameraGoal {
  i32 mode;  // 1 orbit, 2 look at the heroine from a fixed point, else keypad
  Vec3 position;
  Rot3 rotation;  // 16-bit angles
  f32 smoothing;
  f32 distanceScale;
  f32 orbitOffsets[3];  // orbit distance behind, height above, lowest height
  i32 levelCamera;      // gCurLevelCamera: where the camera-path search starts
};
static_assert(sizeof(CameraGoal) == 52);
extern CameraGoal gCameraGoal;
// The camera follows the heroine while set (1 at start; the developer keys
// turn it off).
extern i32 gCameraFollow;

// The main loop's camera step: the goal the follow mode places, then the
// camera eased toward it.
void Game_CameraFollow();

// Places the goal of gCameraGoal behind the target at the orbit angles,
// pulled in front of whatever the level puts between them.
void Camera_Orbit(const Vec3* target);
// Puts the follow camera behind a heroine standing at position with the yaw
// at once: orbit mode from the first level camera, the camera on the goal
// that the orbit places (with the orbit angles in force before this call),
// plain smoothing and distance, its sector searched again, and the orbit
// angles then turned to her back.
void Camera_SeatBehind(const Vec3& position, i32 yaw);
// Moves the camera by the keypad and makes it its own goal.
void Camera_KeypadControl();
// The camera angles of the level-camera path at a position (16-bit words);
// 1 with the angles written, 0 without cameras or within 20 steps.
i32 CamPath_Nearest(const Vec3* position, Rot3* angles);
// While a timed move runs (the main loop runs it instead of the game
// update): answers 1, or 0 when none runs.
i32 Camera_Transition();
// Starts a timed move toward the target; without CameraMove_Glide the
// camera cuts to it at once.
void Camera_StartMove(const Vec3& position, const Rot3& angles, f32 seconds, u32 flags);
