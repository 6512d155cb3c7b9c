// Projection constants, frusta and their tests, the camera rotation and the
// render-settings block of game-state snapshots.
#pragma once
#include "core/maths.h"
#include "world/geom.h"
#include "core/types.h"

#include <cstddef>

// ---- Projection ---------------------------------------------------------------
extern f32 gScreenWidthF, gScreenHeightF;   // 640 x 480 until start-up sets them
extern f32 gScreenScaleX, gScreenScaleY;    // screen size / 640 and / 480
extern f32 gScreenCenterX, gScreenCenterY;  // projection centre
extern f32 gFieldOfView;         // degrees, horizontal
extern f32 gDefaultFieldOfView;  // what a cinematic starts from and puts back
extern f32 gAppliedFieldOfView;  // the value the projection was computed for
extern f32 gFocalLength;         // gScreenCenterX / tan(fov / 2)
extern f32 gFrustumCotX;         // gFocalLength / gScreenCenterX
extern f32 gFrustumCotY;         // gFocalLength / gScreenCenterY

void View_SetFov(f32 degrees);

// ---- Frusta ---------------------------------------------------------------------
enum : i32 { kPlaneEdge = 0, kPlaneNear = 1, kPlaneFar = 2, kPlaneSide = 4 };

struct FrustumPlane {
  Vec3 point;
  Vec3 normal;         // unit, pointing into the frustum
  f32 d;               // -(point . normal); p is inside when normal . p + d >= 0
  i32 innerCorner[3];  // box indices {xmin, ymin, zmin, xmax, ymax, zmax} least along the normal
  i32 outerCorner[3];
  i32 kind;
  i32 spare;
  u32 tag;             // non-zero while the drawn object lies wholly inside; clip skips it
};
static_assert(sizeof(FrustumPlane) == 64);

constexpr i32 kFrustumMaxPlanes = 16;
// Edge planes a portal frustum takes, leaving room for the far plane that the
// portal walk appends.
constexpr i32 kFrustumMaxEdges = kFrustumMaxPlanes - 1;
struct Frustum {
  i32 planeCount;
  FrustumPlane planes[kFrustumMaxPlanes];
};
static_assert(sizeof(Frustum) == 1028);

// Boxes are {xmin, ymin, zmin, xmax, ymax, zmax}.
struct RecordArray;
// Frusta of the frame, records of 16 planes; the first is the camera's.
extern RecordArray gFrustums;
extern Frustum* gClipFrustum;  // the frustum the current draw is culled and clipped against
extern FrustumPlane gFarPlane; // far plane of the last camera frustum built with one

void Frustum_Prepare(Frustum* f);
i32 Frustum_TestBox(Frustum* f, const f32* box, u32 tag);
i32 Frustum_BoxMask(Frustum* f, const f32* box, u32* mask);
void Frustum_FromCamera(Frustum* f);
void Frustum_FromPolygon(Frustum* f);

i32 Clip_PolyToFrustum();
i32 Clip_PolyToFrustumB();

// ---- Mesh-level view volume ---------------------------------------------------
// gFarClip, gFarDistSq and the world view planes gFrustumPlanes with their box
// gViewBox (camera block) for the frame's far distance.
void View_BuildViewPlanes(f32 farDistance);
// The cell visibility test: some part of a face of the box lies inside the
// view planes within the horizontal far distance.
bool View_BoxVisible(const Box& box);

// ---- 3x3 matrices and the camera rotation ------------------------------------
Mat3* Mat3_Copy(Mat3* dst, const Mat3* src);
// Transposes m in place and copies the result to out.
void Mat3_Transpose(Mat3* m, Mat3* out);
// The camera rotation R of (a0, a1, a2) into out1, and a copy into out2.
void View_Compose(Mat3* out1, Mat3* out2, const Rot3& angles);

// ---- Render settings ------------------------------------------------------------
struct RenderStateBlock {
  u32 clearColor;
  i32 fogWanted;
  u32 fogColor;
  i32 fogOn;
  i32 fogMode;
  f32 fogParams[2];
};
static_assert(sizeof(RenderStateBlock) == 28);

void View_GetRenderSettings(u32* words);

// ---- Mesh-level frame set-up ----------------------------------------------------
// Camera frustum, far distance of the camera's cell, view planes and the
// visible cells of the frame.
void View_SetupFrame();
// 1 when the box overlaps gVisibleCellsBox and at least one visible cell.
i32 View_BoxInVisibleCells(const Box& box);
