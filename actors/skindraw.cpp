// Skinned actor drawing and the heroine's shadow.
#include "actors/skindraw.h"

#include "actors/anichannel.h"
#include "actors/cinematic.h"
#include "actors/group.h"
#include "actors/mainactor.h"
#include "actors/skelanim.h"
#include "actors/skelmath.h"
#include "actors/skinmodel.h"
#include "core/space.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "world/contacts.h"
#include "world/geom.h"
#include "world/level.h"
#include "world/object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// One bone matrix packed for the vertex loop: rows then translation.
struct PackedBone {
  f32 m[12];
};

// Bone matrices in a compact copy (bone states and cinematic bones are 84
// bytes apart); null without bones.
template <typename Bone>
const PackedBone* Pack(const Bone* bones, i32 count) {
  // The buffer is static, one per bone type, so the returned pointer holds only until the next
  // call for that type. Use it before packing another skeleton.
  static std::vector<PackedBone> packed;
  if (!bones || count <= 0) return nullptr;
  packed.resize(size_t(count));
  for (i32 b = 0; b < count; ++b) {
    // The nine rotation floats go to m[0..8] and the translation to m[9..11], the layout SkinWith
    // indexes.
    std::memcpy(packed[b].m, bones[b].matrix.r.m, 36);
    std::memcpy(packed[b].m + 9, &bones[b].matrix.t, 12);
  }
  return packed.data();
}

const PackedBone* PackBones(const AnimState* state, i32* count) {
  const BoneState* bones = AniCh_Bones(state, count);
  return bones ? Pack(bones, *count) : nullptr;
}

// Walks the stream once: each vertex is a 32-bit influence count followed by that many
// MeshInfluence records, so a vertex can only be reached by passing those before it. It answers 1
// even when nothing could be skinned.
i32 SkinWith(const PackedBone* bones, i32 boneCount, MeshInstance* instance, f32 scale) {
  Mesh* mesh = instance ? instance->mesh.get() : nullptr;
  if (!mesh || mesh->vertexCount <= 0 || mesh->frameStride <= 0) return 1;
  const i32 vertices = mesh->vertexCount;
  const u8* stream = static_cast<const u8*>(Space_Span(mesh->frames.a, u32(mesh->frameStride)));
  Vec3* out = Space_Array<Vec3>(instance->positions.a, u64(vertices));
  if (!stream || !out) return 1;
  // Normals only where both the mesh's and the instance's arrays hold one per vertex.
  const bool withNormals = mesh->cornerCount >= vertices;
  const Vec3* normalsIn = withNormals ? Space_Array<Vec3>(mesh->cornerNormals.a, u64(vertices)) : nullptr;
  // Without an instance array no normals are written. Skin_WeightedVertices relies on this to
  // switch them off.
  Vec3* normalsOut = normalsIn ? Space_Array<Vec3>(instance->cornerNormals.a, u64(vertices)) : nullptr;
  const Vec3 at = instance->position;
  const u8* p = stream;
  const u8* end = stream + mesh->frameStride;
  for (i32 v = 0; v < vertices; ++v) {
    // Stopping here leaves the remaining vertices with whatever positions the array held before.
    if (end - p < 4) break;
    u32 n;
    std::memcpy(&n, p, 4);
    p += 4;
    // The product is taken in 64 bits so that a huge count cannot wrap and pass the test.
    if (n == 0 || u64(n) * sizeof(MeshInfluence) > u64(end - p)) break;
    const MeshInfluence* in = reinterpret_cast<const MeshInfluence*>(p);
    p += n * sizeof(MeshInfluence);
    f32 x = 0.0f, y = 0.0f, z = 0.0f;
    for (u32 k = 0; k < n; ++k) {
      // The weight of a skipped influence is not shared among the others. With weights 0.75 and
      // 0.25 and the second skipped, the vertex ends at 0.75 of the first bone's point, drawn
      // towards the instance position.
      if (in[k].bone >= u32(boneCount)) continue;
      const f32* m = bones[in[k].bone].m;
      const f32 ox = in[k].offset.x, oy = in[k].offset.y, oz = in[k].offset.z, w = in[k].weight;
      // The translation is weighted with the rest, so weights that add up to 1 give a full blend
      // of the bones' points.
      x += w * (ox * m[0] + oy * m[3] + oz * m[6] + m[9]);
      y += w * (ox * m[1] + oy * m[4] + oz * m[7] + m[10]);
      z += w * (ox * m[2] + oy * m[5] + oz * m[8] + m[11]);
    }
    // Scaling before the position is added keeps the actor in place: a sum of z = 10 at scale 2 on
    // an instance at z = 100 gives 120.
    out[v] = {x * scale + at.x, y * scale + at.y, z * scale + at.z};
    if (normalsOut && in[0].bone < u32(boneCount)) {
      const f32* m = bones[in[0].bone].m;
      const Vec3& nv = normalsIn[v];
      normalsOut[v] = {nv.x * m[0] + nv.y * m[3] + nv.z * m[6], nv.x * m[1] + nv.y * m[4] + nv.z * m[7],
                       nv.x * m[2] + nv.y * m[5] + nv.z * m[8]};
    }
  }
  return 1;
}

}  // namespace

i32 Skin_Mesh(const AnimState* state, MeshInstance* instance) { return Skin_MeshScaled(state, instance, 1.0f); }

i32 Skin_MeshScaled(const AnimState* state, MeshInstance* instance, f32 scale) {
  i32 count = 0;
  const PackedBone* bones = PackBones(state, &count);
  return SkinWith(bones, count, instance, scale);
}

i32 Skin_WeightedVertices(const CinematicBone* bones, i32 boneCount, MeshInstance* instance) {
  // No normals: the instance is drawn with texture colour alone.
  MeshInstance flat = instance ? *instance : MeshInstance{};
  // Only the local copy loses its normals. It still names the caller's position array, so the
  // skinned vertices reach the real instance.
  flat.cornerNormals = Addr32<Vec3>();
  // Null bones must go with a count of 0: every influence is then skipped before the pointer is
  // read, and the vertices collapse onto the instance position.
  SkinWith(Pack(bones, boneCount), bones ? std::max(boneCount, 0) : 0, &flat, 1.0f);
  return 1;
}

// With angles[0] a quarter turn and the others 0, the rows are (0, -1, 0), (1, 0, 0), (0, 0, 1),
// so (1, 0, 0) turns to (0, 1, 0).
void Angles_ToMatrix(f32 out[9], f32* copy, const i32 angles[3]) {
  const f32 sA = Math_Sin(angles[0]), cA = Math_Cos(angles[0]);
  const f32 sB = Math_Sin(angles[1]), cB = Math_Cos(angles[1]);
  const f32 sC = Math_Sin(angles[2]), cC = Math_Cos(angles[2]);
  const f32 r[9] = {cA * cB, cA * sB * sC - sA * cC, sA * sC + cA * sB * cC,
                    sA * cB, cA * cC + sA * sB * sC, sA * sB * cC - cA * sC,
                    -sB,     cB * sC,                cB * cC};
  std::memcpy(out, r, sizeof r);
  if (copy) std::memcpy(copy, r, sizeof r);
}

// ---- The heroine's shadow ----------------------------------------------------

namespace {

constexpr u32 kObjectNoShadow = 0x1000;
constexpr u32 kObjectKindNoShadow = 9;
// The horizontal line between these two bones gives the shadow its direction and length.
constexpr i32 kShadowBoneA = 30, kShadowBoneB = 34;

// Entry n's whole-model material of the vertex group "EFFECTS", or -1.
i32 EffectsMaterial(i32 n) {
  const GroupRecord* g = Group_At(Group_Find("EFFECTS"));
  // Entry n needs at least n + 1 entries. Skinned groups are refused because their entries are
  // SkinAnimEntry records, not the AnimEntry read below.
  if (!g || g->kind == GroupKind_Skinned || g->entryCount < u32(n + 1)) return -1;
  const AnimEntry* e = Group_Entry(g, n);
  const Model* model = e ? Space_Ptr<Model>(e->model) : nullptr;
  return model && Materials_Get(model->material) ? model->material : -1;
}

// Translation of a bone's matrix (relative to the actor); (0, 0, 0) when the
// skeleton does not have the bone.
Vec3 BonePoint(const AnimState* state, i32 bone) {
  Vec3 p{0, 0, 0};
  AniCh_BonePoint(state, bone, &p);
  return p;
}

void BindMaterial(i32 material) {
  if (material != gBoundMaterial) R_SetMaterial(Materials_Get(material), material, -1);
}

// A contact without an object always takes the shadow.
bool SkipsShadow(const ContactRecord& c) {
  const LevelObject* o = c.object ? Space_Ptr<LevelObject>(c.object) : nullptr;
  return o && ((o->flags & kObjectNoShadow) || o->kind == kObjectKindNoShadow);
}

}  // namespace

// Builds a box around the point under her, turns it along the line between the two shadow bones,
// clips each contact triangle to it and draws what is left, textured by its place in the box and
// fading with depth.
void MainActor_DrawProjectedEffect(const Vec3* position) {
  const i32 texture = EffectsMaterial(2);
  ActorRecord* hero = gMainActor;
  if (texture < 0 || !position || !hero) return;
  const MainActorControl* control = MainActor_GetControl();
  // The size divides the texture position below, so zero and negative values are replaced by 1.
  const f32 size = control && control->sizeScale > 0.0f ? control->sizeScale : 1.0f;
  const Vec3 c{position->x, position->y, position->z + hero->box.min.z + 5.0f};

  const AnimState* state = Actor_AnimState(hero);
  const Vec3 a = BonePoint(state, kShadowBoneA), b = BonePoint(state, kShadowBoneB);
  Vec3 d{a.x - b.x, a.y - b.y, 0.0f};
  // The line has no front or back: (3, 4) and (-3, -4) both become (-3, -4), so swapping the two
  // bones does not turn the shadow round.
  if (d.x > 0.0f) d = {-d.x, -d.y, 0.0f};
  // The lower bound avoids a division by zero when one bone is straight above the other.
  const f32 len = std::max(std::sqrt(d.x * d.x + d.y * d.y), 0.01f);
  Rot3 turn;
  RotFromVector(&turn, {d.x / len, d.y / len, 0.0f});
  const i32 angles[3] = {turn.yaw, turn.pitch, 0};

  // The quad keeps an area of 2500 whatever its length.
  const f32 length = std::clamp(len + 20.0f, 50.0f, 80.0f);
  const f32 half = length / 2.0f, width = (2500.0f / length) / 2.0f;
  const Box box{{-half, -width, -150.0f}, {half, width, 20.0f}};
  CollisionPlane planes[6];
  Geom_SlopeBoxPlanes(box, planes, 0.1f);
  f32 r[9];
  Angles_ToMatrix(r, nullptr, angles);
  auto turned = [&r](const Vec3& v) {
    return Vec3{r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
                r[6] * v.x + r[7] * v.y + r[8] * v.z};
  };
  for (CollisionPlane& p : planes) {
    p.normal = turned(p.normal);
    p.point = turned(p.point);
    p.point = {p.point.x + c.x, p.point.y + c.y, p.point.z + c.z};
    // The offset depends on both the turned normal and the final point, so it is worked out last.
    p.offset = -Vec3_Dot(p.normal, p.point);
  }

  R_AlphaCombine(kCombineTextureVertex);
  R_ColorCombine(kCombineTextureVertex);
  BindMaterial(texture);
  if (gTexClampOn != 1) {
    R_TexClamp(1);
    gTexClampOn = 1;
  }
  const f32 cy = Math_Cos(turn.yaw), sy = Math_Sin(turn.yaw);
  for (i32 i = 0; i < gContacts.count; ++i) {
    ContactRecord* contact = RecordArray_Get<ContactRecord>(&gContacts, i);
    if (!contact || SkipsShadow(*contact)) continue;
    Vec3 clipped[kGeomTriBoxClipMax];
    const i32 n = Geom_ClipPolyToPlanes(planes, 6, contact->triangle, clipped, kGeomTriBoxClipMax);
    // The contact keeps at most as many corners as its own array holds, while the drawing below
    // uses all n. The count is stored before the empty test, so a missed face does not keep an old
    // polygon.
    contact->clippedCount = std::min(n, i32(std::size(contact->clipped)));
    std::copy(clipped, clipped + contact->clippedCount, contact->clipped);
    if (n <= 0) continue;
    for (i32 k = 0; k < n; ++k) {
      Vec3 l{clipped[k].x - c.x, clipped[k].y - c.y, clipped[k].z - c.z};
      // This is the inverse of the box's turn: at a quarter turn (0, 1) goes back to (1, 0), along
      // the quad's length.
      if (turn.yaw != 0) l = {cy * l.x + sy * l.y, cy * l.y - sy * l.x, l.z};
      l = {l.x / size, l.y / size, l.z / size};
      ScreenVertex& s = gVertexBuffer[k];
      View_Vertex(clipped[k], &s);
      // At l.z = 0 the ends -half and half map to 0 and 1. With half = 30 and l.z = -100 the
      // divisor is 40, so the texture spans -20 to 20. The 0.1 is the slope given to the box
      // planes; keep them equal.
      s.u = (l.x / (2.0f * (half + 0.1f * l.z)) + 0.5f) * gTexCoordScale;
      s.v = (l.y / (2.0f * (width + 0.1f * l.z)) + 0.5f) * gTexCoordScale;
      const f32 depth = std::clamp(-l.z, 0.0f, 200.0f);
      // Alpha is 100 at or above the centre, 75 at 50 below it and 25 at 150 below. The colour
      // bits stay 0.
      const u32 alpha = u32(i32(200.0f - depth) * 100 / 200);
      s.colour = alpha << 24;
    }
    gPolyVertCount = n;
    if (!Poly_ClipProject()) continue;
    // The shadow lies in the plane of the face beneath it, so its depth is shifted after
    // projection, which leaves the screen position alone.
    for (i32 k = 0; k < gPolyVertCount; ++k) gPolyVerts[k].depth += 3.0f;
    R_DrawPoly();
  }
  // Clamping ends up off even if it was on when the function was called.
  if (gTexClampOn != 0) {
    R_TexClamp(0);
    gTexClampOn = 0;
  }
}

// ---- Drawing ------------------------------------------------------------------

f32* Actor_LookRotation(f32 out[4], const i32 angles[3]) {
  f32 rx[4], ry[4], rz[4];
  Quat_FromAxisAngle(rx, 1.0f, 0.0f, 0.0f, angles[2]);
  Quat_FromAxisAngle(ry, 0.0f, 1.0f, 0.0f, angles[1]);
  Quat_FromAxisAngle(rz, 0.0f, 0.0f, 1.0f, angles[0]);
  // The factor order matters: as vectors turn by q v q*, the z turn acts first, then y, then x.
  // The second product may write over its own input.
  Quat_Mul(rx, out, ry);
  return Quat_Mul(out, out, rz);
}

namespace {

constexpr i32 kTorsoBone = 3;

// Places the mesh's instance at the actor, skins it and bounds it; true when
// its box is in view.
bool SkinVisible(const AnimState* state, const ActorRecord* record, Mesh* mesh, f32 scale) {
  // The instance belongs to the mesh, not the actor, so actors sharing a mesh overwrite each
  // other's vertices. Draw it before it is skinned again. The position must be set first because
  // skinning adds it.
  MeshInstance& in = mesh->instance;
  in.position = record->position;
  in.rotation = record->rotation;
  if (scale == 1.0f) Skin_Mesh(state, &in);
  else Skin_MeshScaled(state, &in, scale);
  Box box{};
  if (const Vec3* p = Space_Array<Vec3>(in.positions.a, u64(std::max(mesh->vertexCount, 0))))
    Geom_BoundsOfPoints(&box, p, mesh->vertexCount);
  std::memcpy(in.box, &box, sizeof in.box);
  // The box comes from the skinned vertices, so even a mesh that is culled has been skinned.
  return Frustum_TestBox(gClipFrustum, in.box, 1) >= 0;
}

void DrawParts(Mesh* mesh) {
  MeshPart* parts = Space_Array<MeshPart>(mesh->parts.a, u64(std::max(mesh->partCount, 0)));
  for (i32 i = 0; parts && i < mesh->partCount; ++i) {
    // The draw call takes its part from the instance, so this is set before each one.
    mesh->instance.part = Addr32<MeshPart>::Of(&parts[i]);
    Mesh_DrawPartVertexLit(&mesh->instance);
  }
  gBackfaceCull = 1;
}

// The mesh list is that of the group's first entry; numbers that lead to no mesh are passed over.
template <typename Draw>
void ForEachMesh(const AnimState* state, Draw draw) {
  i32 count = 0;
  const i32* meshes = SkinGroup_Meshes(state->group, &count);
  for (i32 m = 0; m < count; ++m)
    if (Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, meshes[m]))) draw(mesh);
}

}  // namespace

void Actor_RenderSkinned(ActorRecord* record) {
  AnimState* state = Actor_AnimState(record);
  if (!state) return;
  if (record != gMainActor.get()) {
    Skel_BuildBoneMatrices(state, record);
    ForEachMesh(state, [&](Mesh* mesh) {
      if (SkinVisible(state, record, mesh, 1.0f)) DrawParts(mesh);
    });
    return;
  }

  // The heroine's torso turns towards the aim for the matrices only: the
  // pose keeps no trace of the look.
  const MainActorControl* control = MainActor_GetControl();
  i32 boneCount = 0;
  BoneState* bones = AniCh_Bones(state, &boneCount);
  f32 look[4] = {0, 0, 0, 1};
  const bool torso = bones && boneCount > kTorsoBone && control;
  if (torso) {
    // Actor_LookRotation turns about z by the first angle and about x by the third, so pitch goes
    // about z and yaw about x.
    const i32 angles[3] = {-(record->rotation.pitch + control->torsoRot.pitch), 0,
                           -(record->rotation.yaw + control->torsoRot.yaw)};
    Actor_LookRotation(look, angles);
    Quat_Mul(look, bones[kTorsoBone].rotation, bones[kTorsoBone].rotation);
  }
  // This must stay between the two torso products, or the look would be missing from the matrices.
  Skel_BuildBoneMatrices(state, record);
  if (torso) {
    // The conjugate undoes a unit quaternion: back times (look times q) gives q again, up to
    // rounding.
    const f32 back[4] = {-look[0], -look[1], -look[2], look[3]};
    Quat_Mul(back, bones[kTorsoBone].rotation, bones[kTorsoBone].rotation);
  }
  const f32 scale = control ? control->sizeScale : 1.0f;

  if (!control || !control->veilActive) {
    ForEachMesh(state, [&](Mesh* mesh) {
      if (SkinVisible(state, record, mesh, scale)) DrawParts(mesh);
    });
    // The shadow does not depend on the frustum tests and is drawn even when every mesh was
    // culled.
    MainActor_DrawProjectedEffect(&record->position);
    return;
  }
  // The Veil: every mesh drawn as a ghost with the Veil texture, no shadow.
  const i32 veil = EffectsMaterial(1);
  if (veil >= 0) BindMaterial(veil);
  R_AlphaRef(0);
  ForEachMesh(state, [&](Mesh* mesh) {
    if (SkinVisible(state, record, mesh, scale)) Mesh_DrawGhost(&mesh->instance);
  });
  // Puts back a fixed reference of 20, not the value found on entry.
  R_AlphaRef(20);
}
