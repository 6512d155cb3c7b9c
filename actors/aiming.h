// Aiming: the ray spells and projectiles are aimed along (from the staff tip
// toward where the camera looks), the glow trail behind the drawn staff and
// the pulsing target marker. Its results are the control block's fireLoc,
// fireDir, fireTarget and fireTargetActor (script variables).
#pragma once
#include "core/containers.h"
#include "core/maths.h"

// One record of gBeamPoints per drawn frame with the staff drawn.
struct BeamPoint {
  Vec3 tip;
  Vec3 inner;        // 50 x sizeScale from the tip toward the staff base
  u32 time;          // G_FrameTick when recorded
  f32 brightness;    // computed when drawn
  f32 base;          // 1.0 while the staff's hit window is open, else 0.05
  u32 colour;        // computed when drawn
};
static_assert(sizeof(BeamPoint) == 40);

// The marker may be drawn; a running cinematic clears it.
extern u32 gAimMarkerShown;

// Once per drawn frame of a running level, with the frame's camera.
void MainActor_UpdateFireTarget();
// Ages the points (one expired record dropped per call) and draws the trail.
void FireBeam_Draw(RecordArray* points);
// The marker at a world position, sized by its distance along the ray.
void FireTarget_Draw(const Vec3* position, f32 distance);
// The model of entry n of the "EFFECTS" group (vertex-animated, compared
// over 16 characters), which the aiming marker and the spell beams draw
// with; null when the group is missing, skinned or has no such entry.
struct Model;
const Model* EffectsGroup_Model(i32 entry);
