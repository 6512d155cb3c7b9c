// The camera block: the camera's place, its rotation matrix, the frame's view
// transform and the mesh-level view state. Saved and restored whole by
// game-state snapshots, so its layout is fixed. Every subsystem that draws or
// aims reads it; the player camera (actors/camera.h) and the developer camera
// move it.
#pragma once
#include "core/maths.h"
#include "core/types.h"
#include "render/render.h"
#include "world/geom.h"

#include <cstddef>

struct CameraBlock {
  Vec3 position;
  Rot3 rotation;             // yaw, pitch, roll
  Rot3 orbit;                // the follow camera: gCameraOrbitYaw, gCameraOrbitPitch, roll
  u32 controller;            // owned by the camera controllers
  Mat3 matrix;               // R of the rotation, rebuilt every frame
  Mat34 view;                // world-to-view transform of the frame
  // Mesh-level view state (rebuilt by the view set-up each frame).
  CollisionPlane frustumPlanes[6];  // world-space view volume
  Box viewBox;                      // the box around it
  f32 farClip;
  f32 farDistSq;
  i32 farClipOn;
  u32 reserved1;
  i32 skyBoxDraw;
  i32 cameraSector;
  Box visibleCellsBox;              // union of the cells the visible-cell pass added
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
inline CollisionPlane (&gFrustumPlanes)[6] = gCamera.frustumPlanes;
inline Box& gViewBox = gCamera.viewBox;
inline Box& gVisibleCellsBox = gCamera.visibleCellsBox;
// The sky box is drawn while this is 0 or more; only scripts change it.
inline i32& gSkyBoxDraw = gCamera.skyBoxDraw;
inline i32& gCameraSector = gCamera.cameraSector;

// A world point as a view-space vertex for the clipper (q 1, nothing else set).
inline void View_Vertex(const Vec3& p, ScreenVertex* out) {
  const f32* m = gViewMatrix.r.m;
  const Vec3& t = gViewMatrix.t;
  *out = ScreenVertex{};
  out->x = m[0] * p.x + m[1] * p.y + m[2] * p.z + t.x;
  out->y = m[3] * p.x + m[4] * p.y + m[5] * p.z + t.y;
  out->z = m[6] * p.x + m[7] * p.y + m[8] * p.z + t.z;
  out->q = 1.0f;
}
inline i32& gCameraOrbitYaw = gCamera.orbit.yaw;
inline i32& gCameraOrbitPitch = gCamera.orbit.pitch;

// View and projection from the camera block for the coming frame: the first
// step of every frame, and the loading frame's only 3-D step.
void Camera_SetupView();
// Developer switches the view set-up acts on: the wireframe view and the
// reversed depth convention.
extern i32 gWireframe;
extern i32 gReverseDepth;

