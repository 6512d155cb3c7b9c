// Effects on a started demo part, drawn by the frame: the level's effects
// where its "EFFECTS LIST" put them and fastened to their actor, instances
// that wait out of view and expire with or without their particles, and the
// heroine's shadow and Veil look from the demo's "EFFECTS" group.
#include "actors/actor.h"
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "core/log.h"
#include "render/camera.h"
#include "game/frame.h"
#include "render/material.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/pff_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/physics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct EffectsOnLevel : testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
    PffFile puff = Fixture_PffSimple();
    puff.defs[0].interval = 50;
    puff.defs[0].life = 2000;
    puff.withBounds = true;  // a box of 10 around its origin
    ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/EFFECTS/PUFF.PFF", Fixture_PffImage(puff)));
    Start(1, 1);
  }
  void TearDown() override {
    Level_Unload();
    Log_Close();
  }
  void Start(i32 level, i32 part) {
    gLevelLoaded = gContinuePlay = gGameEnding = gPlayIntro = 0;
    G_LevelNum = level;
    G_LevelPartNum = part;
    gLevelJumpRequest = gLevelEndRequest = 1;
    Level_Advance();
    ASSERT_EQ(gLevelLoaded, 1);
    const DemoCamera c = level == 1 && part == 2 ? DemoData_SectorCamera() : DemoData_Camera();
    gCamera.position = c.position;
    gCamera.rotation = c.rotation;
  }
  void Frame(u32 ms) {
    G_FrameTick += ms;
    gSkipPresentOnce = 1;
    Render_Frame();
  }
  static ActorRecord* Actor(const char* name) {
    for (i32 i = 0; i < gActorList.count; ++i)
      if (ActorRecord* r = Actor_RecordAt(i); r && std::strcmp(r->name, name) == 0) return r;
    return nullptr;
  }
};

TEST_F(EffectsOnLevel, TheLevelsEffectsStandWhereItPutThemOrFollowTheirActor) {
  ASSERT_EQ(EffectTest_Instances("FLAME").size(), 2u);
  const EffectInstance* flame = EffectTest_Instances("FLAME")[0];
  EXPECT_EQ(flame->position.x, kDemoFlame.x);
  EXPECT_FALSE(flame->actorPosition);
  EXPECT_TRUE(flame->flags & kEffectWorldBounds);
  ASSERT_EQ(EffectTest_Instances("AURA").size(), 1u);
  ActorRecord* oracle = Actor("ORACLE");
  ASSERT_NE(oracle, nullptr);
  const EffectInstance* aura = EffectTest_Instances("AURA")[0];
  EXPECT_EQ(aura->actorPosition.get(), &oracle->position);
  EXPECT_FALSE(aura->flags & (kEffectToActorSpace | kEffectWorldBounds)) << "bound into the actor's space";
  // The oracle turns a quarter and walks on: its aura goes with it.
  oracle->rotation = {16384, 0, 0};
  oracle->position = {200.0f, 300.0f, 0.0f};
  Frame(16);
  const EffectNode* root = Effect_Node(aura->roots[0]);
  EXPECT_NEAR(root->position.x, 200.0f, 1e-3f);
  EXPECT_NEAR(root->position.y, 300.0f, 1e-3f);
  EXPECT_GT(root->liveChildren, 0);
  EXPECT_GT(EffectTest_Particles(flame), 0);
}

TEST_F(EffectsOnLevel, OutOfViewTheyWaitAndTheyExpireOnceTheirParticlesAreGone) {
  ASSERT_GE(Actor_Spawn(0, 0, 50, 0, 0, 0, "CARRIER", Group_Find("DEMOCRATE"), HandlerIndex_Null, 0), 0);
  ActorRecord* carrier = Actor("CARRIER");
  ASSERT_NE(carrier, nullptr);
  ASSERT_EQ(Effect_LoadByName("PUFF"), 1);
  const u32 start = G_FrameTick;
  Effect_Spawn("PUFF", 0, nullptr, nullptr, 200, carrier, start);
  Effect_Spawn("PUFF", kEffectVanish, nullptr, nullptr, 200, carrier, start);
  const auto puffs = [] { return EffectTest_Instances("PUFF"); };
  Frame(0);
  Frame(100);
  ASSERT_EQ(puffs().size(), 2u);
  const i32 live = EffectTest_Particles(puffs()[0]);
  EXPECT_GT(live, 0);
  // Out of the room: nothing moves, whatever the time.
  carrier->position = {50000.0f, 50000.0f, 50.0f};
  Frame(1000);
  ASSERT_EQ(puffs().size(), 1u) << "the one that vanishes went at once";
  EXPECT_EQ(EffectTest_Particles(puffs()[0]), live);
  const EffectNode* first = Effect_Node(Effect_Node(puffs()[0]->roots[0])->firstChild);
  EXPECT_EQ(first->lastUpdate, start + 100) << "frozen";
  // Back in view its particles live out their time, no more are emitted,
  // and then it goes.
  carrier->position = {0.0f, 0.0f, 50.0f};
  Frame(16);
  ASSERT_EQ(puffs().size(), 1u);
  EXPECT_EQ(EffectTest_Particles(puffs()[0]), live);
  EXPECT_EQ(first->lastUpdate, G_FrameTick);
  Frame(1000);
  EXPECT_TRUE(puffs().empty());
}

TEST_F(EffectsOnLevel, TheHeroineCastsHerShadowOrWearsTheVeilFromTheEffectsGroup) {
  ASSERT_TRUE(DemoData_WriteSectorLevel(dir.Path()));
  Start(1, 2);
  ASSERT_NE(gMainActor, nullptr);
  i32 shadow = -1, veil = -1;
  for (i32 i = 0; i < Materials_Count(); ++i) {
    if (std::strcmp(Materials_Get(i)->name, "DEMOSHADOW") == 0) shadow = i;
    if (std::strcmp(Materials_Get(i)->name, "DEMOVEIL") == 0) veil = i;
  }
  ASSERT_GE(shadow, 0);
  ASSERT_GE(veil, 0);
  // Her step on the floor gives the contacts her shadow lies on.
  G_TimePast = 0.016f;
  MainActor_Physics();
  // The camera looks down at her.
  gCamera.position = {gMainActor->position.x - 300.0f, gMainActor->position.y, 400.0f};
  Vec3 look{300.0f, 0.0f, -400.0f};
  Vec3_Normalize(&look);
  RotFromVectorAlt(&gCamera.rotation, look);
  RecBackend_Clear();
  Frame(16);
  const auto bound = [](i32 material) {
    for (const RecCall& c : RecBackend_CallsOf("R_SetMaterial"))
      if (c.materialIndex == material) return true;
    return false;
  };
  EXPECT_TRUE(bound(shadow));
  EXPECT_FALSE(bound(veil));
  // The shadow: black faces, their alpha 100 at most (full at her feet).
  i32 shadows = 0;
  for (const std::vector<ScreenVertex>& poly : RecBackend_Get().polys) {
    bool black = !poly.empty();
    for (const ScreenVertex& v : poly) black = black && (v.colour & 0xFFFFFF) == 0 && (v.colour >> 24) <= 100;
    shadows += black;
  }
  EXPECT_GT(shadows, 0);
  MainActor_GetControl()->veilActive = 1;
  RecBackend_Clear();
  Frame(16);
  EXPECT_TRUE(bound(veil));
  EXPECT_FALSE(bound(shadow)) << "no shadow in the Veil";
}

}  // namespace
