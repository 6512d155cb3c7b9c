// Skinned drawing: skinning a loaded mesh from bone matrices (weights,
// normals, scale, bones the state lacks), the angle matrix, and the
// heroine's shadow quad (sizes, texture coordinates, alphas, skipped faces,
// the clamp switched back).
#include "actors/group.h"
#include "actors/mainactor.h"
#include "actors/skelanim.h"
#include "actors/skindraw.h"
#include "actors/skinmodel.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/skin_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/recording_backend.h"
#include "tests/support/skin_clips.h"
#include "world/contacts.h"
#include "world/level.h"
#include "world/object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct SkinDraw : testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install();
    Materials_Init();
    if (!gClipPool.data) SkelPools_Init();
    Fixture_ClearGroups();
    if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
    gScreenCenterX = 320.0f;
    gScreenCenterY = 240.0f;
    View_SetFov(90.0f);
    Poly_SetScreenBounds(640.0f, 480.0f);
    gViewMatrix = Mat34{{{1, 0, 0, 0, -1, 0, 0, 0, -1}}, {0, 0, 500}};  // looking down from 500
    TestActors_Reset();
  }
  void TearDown() override {
    Fixture_FreeSkinnedModels();
    Fixture_ClearGroups();
    TestActors_Reset();
    Materials_Truncate(0);
    RecordArray_Free(&gContacts);
  }
};

Mat34 TurnZ(f32 radians, const Vec3& t) {
  const f32 c = std::cos(radians), s = std::sin(radians);
  return Mat34{{{c, s, 0, -s, c, 0, 0, 0, 1}}, t};  // row-vector form: p . R + t
}

void ExpectVec(const Vec3& v, f32 x, f32 y, f32 z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

}  // namespace

TEST_F(SkinDraw, SkinningWeighsInfluencesTurnsNormalsAndSkipsMissingBones) {
  ASSERT_TRUE(Fixture_WriteFile(dir / "small.skg", Fixture_SkgImage(Fixture_SkgSmallModel(3, 1))));
  ASSERT_GE(SkinModel_Load("small.skg"), 0);
  Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, 0));
  MeshInstance* in = &mesh->instance;
  in->position = {100, 0, 0};
  ActorRecord* actor = TestActors_Add("SKIN", {0, 0, 0}, {{0, 0, 0}, {1, 1, 1}}, 3);
  AnimState* state = Actor_AnimState(actor);
  BoneState* bones = TestActors_Bones(actor);
  bones[0].matrix = TurnZ(0, {0, 0, 0});
  bones[1].matrix = TurnZ(1.5707964f, {0, 0, 10});
  bones[2].matrix = TurnZ(0, {0, 0, 20});

  EXPECT_EQ(Skin_Mesh(state, in), 1);
  const Vec3* p = Space_Array<Vec3>(in->positions.a, 4);
  const Vec3* n = Space_Array<Vec3>(in->cornerNormals.a, 4);
  ExpectVec(p[0], 95, 0, 0);
  ExpectVec(p[1], 105, 0, 0);
  ExpectVec(p[2], 102.5f, 2.5f, 10);  // half of (0, 5, 10) and half of (5, 0, 10)
  ExpectVec(p[3], 100, -5, 10);
  ExpectVec(n[0], 0, -1, 0);
  ExpectVec(n[2], 1, 0, 0);  // turned by the first influence's bone

  EXPECT_EQ(Skin_MeshScaled(state, in, 2.0f), 1);
  ExpectVec(p[2], 105, 5, 20);  // scaled about the instance position
  ExpectVec(n[2], 1, 0, 0);     // normals are not scaled

  state->boneCount = 1;  // a state without bone 1: its influences count for nothing
  Skin_Mesh(state, in);
  ExpectVec(p[2], 102.5f, 0, 5);
  ExpectVec(p[3], 100, 0, 0);
}

TEST_F(SkinDraw, AngleMatrices) {
  struct Case {
    i32 angles[3];
    f32 m[9];
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {{16384, 0, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},  // a quarter turn about z: x to y
      {{0, 16384, 0}, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
      {{0, 0, 16384}, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    f32 m[9], copy[9];
    Angles_ToMatrix(m, copy, c.angles);
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(m[i], c.m[i], 1e-6f) << i;
      EXPECT_EQ(copy[i], m[i]);
    }
  }
}

namespace {

// The "EFFECTS" group whose entry 2 names the shadow material, and no contacts.
void AddEffectsGroup() {
  Material m{};
  std::memcpy(m.name, "SHADOW", 6);
  m.width = m.height = 1;
  const i32 material = Materials_Add(&m);
  ASSERT_GE(material, 0);
  const i32 g = Fixture_AddGroup("EFFECTS", 0, {"A", "VEIL", "SHADOW"});
  const u32 model = Space_Alloc(sizeof(Model));
  Space_Ptr<Model>(model)->material = u16(material);
  Group_Entry(Group_At(g), 2)->model = model;
}

void ClearContacts() {
  RecordArray_Free(&gContacts);
  RecordArray_Init(&gContacts, sizeof(ContactRecord), 4, 4);
}

// The heroine over a floor, her shadow bones `apart` units apart along x.
struct ShadowScene {
  ActorRecord* her;
  LevelObject* object;
};

ShadowScene MakeShadowScene(f32 apart, bool effects) {
  ShadowScene s{};
  s.her = TestActors_AddHeroine({0, 0, 0}, {{-20, -20, 0}, {20, 20, 90}}, 35);
  BoneState* bones = TestActors_Bones(s.her);
  bones[30].matrix.t = {apart, 3, 40};
  bones[34].matrix.t = {0, 3, 40};
  if (effects) AddEffectsGroup();
  ClearContacts();
  s.object = Space_Ptr<LevelObject>(Space_Alloc(sizeof(LevelObject)));
  return s;
}

// A large floor triangle at height z (of the given level object, or none).
void AddFloor(f32 z, u32 object = 0) {
  ContactRecord c{};
  c.triangle[0] = {-500, -500, z};
  c.triangle[1] = {500, -500, z};
  c.triangle[2] = {0, 600, z};
  c.triangleCount = 3;
  c.object = object;
  RecordArray_Append(&gContacts, &c);
}

}  // namespace

TEST_F(SkinDraw, ShadowQuadKeepsItsAreaBetweenItsBones) {
  struct Case {
    f32 apart, length, width;
  } cases[] = {{10, 50, 50}, {70, 80, 31.25f}, {0, 50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apart);
    TestActors_Reset();
    Fixture_ClearGroups();
    Materials_Truncate(0);
    ShadowScene s = MakeShadowScene(c.apart, true);
    AddFloor(5.0f);  // at the quad's centre height
    RecBackend_Clear();
    MainActor_DrawProjectedEffect(&s.her->position);
    ASSERT_EQ(RecBackend_Get().polys.size(), 1u);
    const ContactRecord* contact = RecordArray_Get<ContactRecord>(&gContacts, 0);
    f32 lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (i32 i = 0; i < contact->clippedCount; ++i) {
      lo[0] = std::min(lo[0], contact->clipped[i].x), hi[0] = std::max(hi[0], contact->clipped[i].x);
      lo[1] = std::min(lo[1], contact->clipped[i].y), hi[1] = std::max(hi[1], contact->clipped[i].y);
    }
    // The sides lean in by 0.1 per unit below the box top, 20 above the centre.
    EXPECT_NEAR(hi[0] - lo[0], c.length - 4.0f, 0.02f);  // table sines
    EXPECT_NEAR(hi[1] - lo[1], c.width - 4.0f, 0.02f);
    // u runs over the quad's length; full alpha at the centre's height.
    f32 ulo = 9, uhi = -9;
    for (const ScreenVertex& v : RecBackend_Get().polys[0]) {
      ulo = std::min(ulo, v.u / v.q), uhi = std::max(uhi, v.u / v.q);
      EXPECT_EQ(v.colour, 100u << 24);
    }
    EXPECT_NEAR(uhi - ulo, (c.length - 4.0f) / c.length, 1e-4f);
    EXPECT_EQ(RecBackend_CallsOf("R_TexClamp").size(), 2u);
    EXPECT_EQ(gTexClampOn, 0);
  }
}

TEST_F(SkinDraw, ShadowFadesWithDepthAndSkipsMarkedObjects) {
  ShadowScene s = MakeShadowScene(10, true);
  AddFloor(-95.0f);                                // 100 below the centre
  AddFloor(5.0f, Space_AddrOf(s.object));          // a plain object's face
  LevelObject* marked = Space_Ptr<LevelObject>(Space_Alloc(sizeof(LevelObject)));
  marked->flags = 0x1000;
  AddFloor(5.0f, Space_AddrOf(marked));            // marked: no shadow
  LevelObject* kind9 = Space_Ptr<LevelObject>(Space_Alloc(sizeof(LevelObject)));
  kind9->kind = 9;
  AddFloor(5.0f, Space_AddrOf(kind9));
  AddFloor(-300.0f);                               // below the quad's reach
  RecBackend_Clear();
  MainActor_DrawProjectedEffect(&s.her->position);
  ASSERT_EQ(RecBackend_Get().polys.size(), 2u);
  EXPECT_EQ(RecBackend_Get().polys[0][0].colour, 50u << 24);
  EXPECT_EQ(RecBackend_Get().polys[1][0].colour, 100u << 24);

  // Without the "EFFECTS" group nothing is drawn.
  Fixture_ClearGroups();
  RecBackend_Clear();
  MainActor_DrawProjectedEffect(&s.her->position);
  EXPECT_TRUE(RecBackend_Get().polys.empty());
}

namespace {

// A frustum keeping x >= 0.
Frustum gRightHalf;

void LookAlongY() {
  // view x = world x, view y = -world z, depth = world y + 400
  gViewMatrix = Mat34{{{1, 0, 0, 0, 0, -1, 0, 1, 0}}, {0, 0, 400}};
  gRightHalf = Frustum{};
  gRightHalf.planeCount = 1;
  gRightHalf.planes[0].point = {0, 0, 0};
  gRightHalf.planes[0].normal = {1, 0, 0};
  Frustum_Prepare(&gRightHalf);
  gClipFrustum = &gRightHalf;
}

// A skinned actor of the small model (bones chained 10 apart) at position.
ActorRecord* SkinnedActor(const char* name, i32 group, const Vec3& position, bool heroine, u32 bones) {
  ActorRecord* r = heroine ? TestActors_AddHeroine(position, {{-20, -20, 0}, {20, 20, 90}}, i32(bones))
                           : TestActors_Add(name, position, {{-20, -20, 0}, {20, 20, 90}}, i32(bones));
  SkinTest_BindActor(r, group);
  return r;
}

}  // namespace

TEST_F(SkinDraw, ActorsAreSkinnedAtTheirPlacementAndCulledByTheirSkinnedBox) {
  LookAlongY();
  ASSERT_TRUE(Fixture_WriteFile(dir / "small.skg", Fixture_SkgImage(Fixture_SkgSmallModel(3, 1))));
  const i32 g = SkinModel_Load("small.skg");
  ASSERT_GE(g, 0);
  ActorRecord* r = SkinnedActor("A", g, {100, 0, 0}, false, 3);
  r->rotation.yaw = 16384;  // facing +y: bone x turns to y
  Actor_RenderSkinned(r);
  const MeshInstance& in = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, 0))->instance;
  const Vec3* p = Space_Array<Vec3>(in.positions.a, 4);
  ExpectVec(p[0], 100, -5, 0);
  ExpectVec(p[3], 100, -5, 10);
  EXPECT_NEAR(in.box[1], -5, 1e-3f);
  EXPECT_NEAR(in.box[4], 5, 1e-3f);
  EXPECT_EQ(in.position.x, 100.0f);
  EXPECT_EQ(in.rotation.yaw, 16384);

  r->rotation.yaw = 0;  // the quad faces the camera
  RecBackend_Clear();
  Actor_RenderSkinned(r);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 2);
  EXPECT_EQ(gBackfaceCull, 1);

  r->position = {-500, 0, 0};  // left of the frustum: skinned, not drawn
  RecBackend_Clear();
  Actor_RenderSkinned(r);
  ExpectVec(p[0], -505, 0, 0);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0);
}

TEST_F(SkinDraw, TheHeroinesTorsoLookLeavesNoTraceAndHerScaleAndVeilApply) {
  LookAlongY();
  ASSERT_TRUE(Fixture_WriteFile(dir / "hero.skg", Fixture_SkgImage(Fixture_SkgSmallModel(5, 1))));
  const i32 g = SkinModel_Load("hero.skg");
  ActorRecord* her = SkinnedActor("MAINACTOR", g, {100, 0, 0}, true, 5);
  MainActorControl* control = MainActor_GetControl();
  control->torsoRot = {4000, 2000, 0};
  BoneState* bones = TestActors_Bones(her);
  bones[3].rotation[0] = 0.6f, bones[3].rotation[3] = 0.8f;
  const BoneState before = bones[3];
  Actor_RenderSkinned(her);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(bones[3].rotation[i], before.rotation[i], 1e-6f);
  EXPECT_GT(std::fabs(bones[3].matrix.r.m[1] - bones[2].matrix.r.m[1]) +
                std::fabs(bones[3].matrix.r.m[5] - bones[2].matrix.r.m[5]),
            0.01f);  // the look turned the torso's matrix

  // Size 2: the mesh is scaled about her position.
  control->torsoRot = {0, 0, 0};
  bones[3] = before;
  Actor_RenderSkinned(her);
  const Vec3 one = Space_Array<Vec3>(Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, 0))->instance.positions.a, 4)[1];
  control->sizeScale = 2.0f;
  Actor_RenderSkinned(her);
  const Vec3 two = Space_Array<Vec3>(Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, 0))->instance.positions.a, 4)[1];
  EXPECT_NEAR(two.x - 100, 2 * (one.x - 100), 1e-3f);
  EXPECT_NEAR(two.z, 2 * one.z, 1e-3f);

  // With her shadow texture loaded a floor face gets the shadow; in the Veil
  // look it does not, and the alpha test is off while the ghost draws.
  control->sizeScale = 1.0f;
  AddEffectsGroup();
  ClearContacts();
  AddFloor(5.0f);
  RecBackend_Clear();
  Actor_RenderSkinned(her);
  EXPECT_EQ(RecBackend_CallsOf("R_TexClamp").size(), 2u);
  control->veilActive = 1;
  RecBackend_Clear();
  Actor_RenderSkinned(her);
  EXPECT_EQ(RecBackend_Count("R_TexClamp"), 0);
  const std::vector<RecCall> refs = RecBackend_CallsOf("R_AlphaRef");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].args[0], 0.0);
  EXPECT_EQ(refs[1].args[0], 20.0);
  EXPECT_GT(RecBackend_Count("R_DrawPoly"), 0);
}
