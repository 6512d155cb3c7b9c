// Skinned actor drawing: the meshes of an actor's skinned group skinned from
// its bone matrices into each mesh's own instance, culled by their skinned
// bounds and drawn; the heroine's torso turned towards the aim, her size
// scale, the Veil look and her shadow projected onto the faces she touches.
// Actor_RenderSkinned itself is declared with the animation state
// (actors/skelanim.h).
#pragma once
#include "actors/actor.h"
#include "render/mesh.h"

// Skins the instance's mesh with the state's bone matrices: each vertex is
// the weighted sum of its influences mapped by their bones, plus the
// instance position; with per-vertex normals on both sides, the normal
// turned by the first influence's bone. A damaged stream ends the vertices
// early and influences on bones the state lacks are skipped. Answers 1.
i32 Skin_Mesh(const AnimState* state, MeshInstance* instance);
// The same with the weighted sum scaled about the instance position (normals unscaled).
i32 Skin_MeshScaled(const AnimState* state, MeshInstance* instance, f32 scale);
// The same with a cinematic pose's bone matrices, without normals.
struct CinematicBone;
i32 Skin_WeightedVertices(const CinematicBone* bones, i32 boneCount, MeshInstance* instance);

// The quaternion Rx(angles[2]) . Ry(angles[1]) . Rz(angles[0]) of three
// 16-bit angles; answers out.
f32* Actor_LookRotation(f32 out[4], const i32 angles[3]);
// Rows of Rz(A) . Ry(B) . Rx(C) for A, B, C = angles[0..2] (column vectors:
// v turns to R v); copy, when given, gets the same nine floats.
void Angles_ToMatrix(f32 out[9], f32* copy, const i32 angles[3]);

// The heroine's shadow quad under position, projected onto the contact faces
// of her last movement step; nothing without the "EFFECTS" group.
void MainActor_DrawProjectedEffect(const Vec3* position);
