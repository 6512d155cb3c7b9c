// Aiming: the ray from her head or the staff tip toward where the camera
// looks, the beam's brightness and pruning, and the target with its actor
// and the rule for targets closer than 120 units.
#include "actors/aiming.h"

#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "core/frametime.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

namespace {

struct Aiming : testing::Test {
  ActorRecord* her = nullptr;
  MainActorControl* c = nullptr;
  u32 staff = 0;  // tip, then base

  void SetUp() override {
    RecBackend_Install();
    TestActors_Reset();
    her = TestActors_AddHeroine({0, 0, 0}, {{-30, -30, 0}, {30, 30, 180}});
    c = MainActor_GetControl();
    c->aimHeight = 120.0f;
    gCamera = {};
    gCamera.position = {-200.0f, 0.0f, 120.0f};
    gCameraOrbitYaw = gCameraOrbitPitch = 0;
    RecordArray_Free(&gBeamPoints);
    RecordArray_Init(&gBeamPoints, sizeof(BeamPoint), 10, 10);
    gAimMarkerShown = 1;
    G_FrameTick = 10000;
    Camera_SetupView();  // looking along +x
    RecBackend_Clear();
  }
  void TearDown() override {
    RecordArray_Free(&gBeamPoints);
    RecordArray_Free(&gPlayerSpells);
    gPlayerSpells = RecordArray{};
    gInterfaceState.currentSpell = 0;
    if (staff) Space_Free(staff);
    TestActors_Reset();
    R_ClearSlots();
  }
  // The staff drawn, its tip at tip and its base 100 units below.
  void DrawStaff(const Vec3& tip) {
    staff = Space_Alloc(2 * sizeof(Vec3), kSpaceHostVariable);
    Vec3* p = Space_Ptr<Vec3>(staff);
    p[0] = tip;
    p[1] = {tip.x, tip.y, tip.z - 100.0f};
    c->staffTip = Addr32<Vec3>(staff);
    c->staffBase = Addr32<Vec3>(staff + sizeof(Vec3));
    c->stuffActive = 1;
  }
  // The spell book's one spell, the current one, aimed (no flags 0x0F).
  void AimedSpell() {
    RecordArray_Init(&gPlayerSpells, 168, 2, 2);
    std::vector<u8> known(168, 0);
    RecordArray_Append(&gPlayerSpells, known.data());
    gInterfaceState.currentSpell = 0;
    SpellCast_Record(0)->flags = 0;
  }
};

TEST_F(Aiming, StaffPutAwayAimsFromHerHeadAndDrawsNothing) {
  c->stuffActive = 0;
  MainActor_UpdateFireTarget();
  EXPECT_EQ(c->fireLoc.z, 120.0f);
  EXPECT_NEAR(c->fireDir.x, 1.0f, 1e-4f) << "toward the point 10000 units along the camera's view";
  EXPECT_NEAR(c->fireTarget.x, 5000.0f, 0.1f);
  EXPECT_EQ(gBeamPoints.count, 0);
  EXPECT_TRUE(RecBackend_Get().polys.empty());
}

TEST_F(Aiming, StaffTipStartsTheRayAndLeavesABeam) {
  DrawStaff({40.0f, 0.0f, 120.0f});
  MainActor_UpdateFireTarget();
  EXPECT_NEAR(c->fireLoc.x, 40.0f - 120.0f, 0.01f) << "120 units back toward the camera";
  EXPECT_NEAR(c->fireTarget.x, 5040.0f, 0.1f);
  ASSERT_EQ(gBeamPoints.count, 1);
  const BeamPoint* p = RecordArray_Get<BeamPoint>(&gBeamPoints, 0);
  EXPECT_NEAR(p->inner.z, 70.0f, 1e-3f) << "50 units toward the base";
  EXPECT_EQ(p->base, 0.05f) << "dim at rest";
  c->hitWindow = 1;
  G_FrameTick += 16;
  MainActor_UpdateFireTarget();
  EXPECT_EQ(RecordArray_Get<BeamPoint>(&gBeamPoints, 1)->base, 1.0f) << "20 times brighter in a swing";
  EXPECT_EQ(RecBackend_Get().polys.size(), 1u) << "one quad between two points";
}

TEST_F(Aiming, BeamFadesWithinAFifthOfASecondAndDropsOneExpiredPointPerDraw) {
  for (u32 t : {10000u, 10050u, 10100u, 10150u}) {
    BeamPoint p{};
    p.time = t;
    p.base = 1.0f;
    RecordArray_Append(&gBeamPoints, &p);
  }
  G_FrameTick = 10200;
  FireBeam_Draw(&gBeamPoints);
  EXPECT_EQ(gBeamPoints.count, 4) << "one expired point (age 0.2 s) is not yet dropped";
  EXPECT_EQ(RecordArray_Get<BeamPoint>(&gBeamPoints, 1)->colour, 0xFF0F0F0Fu) << "a quarter bright";
  EXPECT_EQ(RecordArray_Get<BeamPoint>(&gBeamPoints, 3)->colour, 0xFF2F2F2Fu) << "three quarters";
  G_FrameTick = 10260;
  FireBeam_Draw(&gBeamPoints);
  EXPECT_EQ(gBeamPoints.count, 3) << "two expired: the first goes";
  FireBeam_Draw(&gBeamPoints);
  EXPECT_EQ(gBeamPoints.count, 3) << "one per draw, and only while two are expired";
  EXPECT_EQ(RecordArray_Get<BeamPoint>(&gBeamPoints, 0)->colour, 0u);
}

TEST_F(Aiming, TargetActorNearAndFar) {
  DrawStaff({40.0f, 0.0f, 120.0f});
  AimedSpell();
  ActorRecord* far = TestActors_Add("FAR", {1500.0f, 0.0f, 0.0f}, {{-50, -50, 0}, {50, 50, 200}});
  MainActor_UpdateFireTarget();
  EXPECT_EQ(c->fireTargetActor.get(), far);
  EXPECT_NEAR(c->fireTarget.x, 1450.0f - 20.0f, 1.0f) << "its face, pulled back 20 units";
  EXPECT_EQ(c->fireLoc.x, 40.0f) << "the ray then starts at the tip itself";

  // Closer than 120 units along the ray: the cast starts at the target.
  far->position.x = 80.0f;  // its face 110 units along the ray
  MainActor_UpdateFireTarget();
  EXPECT_EQ(c->fireTargetActor.get(), far);
  EXPECT_EQ(c->fireLoc.x, c->fireTarget.x);

  // Dead, or while a cinematic hides the marker: no target.
  for (int k = 0; k < 2; ++k) {
    c->dead = k == 0;
    gAimMarkerShown = k == 1 ? 0 : 1;
    MainActor_UpdateFireTarget();
    EXPECT_EQ(c->fireTargetActor.get(), nullptr) << k;
    EXPECT_NEAR(c->fireTarget.x, 5040.0f, 0.1f) << k;
  }
  // A spell that is not aimed (flags 0x0F) shows no target either.
  c->dead = 0;
  gAimMarkerShown = 1;
  SpellCast_Record(0)->flags = 0x4;
  MainActor_UpdateFireTarget();
  EXPECT_EQ(c->fireTargetActor.get(), nullptr);
  SpellCast_Record(0)->flags = 0;
}

}  // namespace
