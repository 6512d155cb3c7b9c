// The camera block: the camera's place, its rotation matrix, the frame's view
// transform and the mesh-level view state. Saved and restored whole by
// game-state snapshots, so its layout is fixed.
#pragma once
#include "core/maths.h"
#include "core/types.h"

#include <cstddef>

struct CameraBlock {
  Vec3 position;
  Rot3 rotation;             // yaw, pitch, roll
  u32 reserved0;
  u32 controller[3];         // owned by the camera controllers
  Mat3 matrix;               // R of the rotation, rebuilt every frame
  Mat34 view;                // world-to-view transform of the frame
  // Mesh-level view state (rebuilt by the view set-up each frame).
  f32 frustumPlanes[6][7];   // {normal, point, d} in world space
  f32 viewBox[6];
  f32 farClip;
  f32 farDistSq;
  i32 farClipOn;
  u32 reserved1;
  i32 skyBoxDraw;
  i32 cameraSector;
  f32 visibleCellsBox[6];
};
static_assert(sizeof(CameraBlock) == 364);
static_assert(offsetof(CameraBlock, view) == 76);
static_assert(offsetof(CameraBlock, frustumPlanes) == 124);

extern CameraBlock gCamera;

// The system's names for the fields that drawing code reads.
inline Mat34& gViewMatrix = gCamera.view;
inline f32& gFarClip = gCamera.farClip;
inline f32& gFarDistSq = gCamera.farDistSq;
inline i32& gFarClipOn = gCamera.farClipOn;
