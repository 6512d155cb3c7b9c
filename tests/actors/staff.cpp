// The heroine's staff hits (sparks, surface sounds, damage once per actor in
// a row) and her footsteps (the foot, the surface under it, dust or water,
// never the same sample twice in a row), in a sector room whose floor and
// walls carry surface classes in their textures.
#include "actors/staff.h"

#include "actors/hitblock.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "core/random.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/effect_fixture.h"
#include "tests/support/sector_fixture.h"
#include "tests/support/sound_fixture.h"
#include "world/contacts.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/trace.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr i32 kSamples = 48;
constexpr u32 kFloorClass = 2, kWallClass = 3;
const Box kHeroineBox{{-15, -15, 0}, {15, 15, 120}};
constexpr f32 kDry = -3.4028235e38f;

// The texture's surface class, as the level's textures carry it.
u32 SurfaceMarker(u32 surface) { return 1u << 28 | surface << 20; }

struct Staff : testing::Test {
  ActorRecord* her = nullptr;
  MainActorControl* c = nullptr;

  void SetUp() override {
    TestActors_Reset();
    SoundTest_Start();
    for (i32 i = 0; i < kSamples; ++i) SoundTest_Add2D(std::vector<u8>(64, 0));
    gSoundBankHeroine = {0, kSamples, 1};
    NosFixture room = Fixture_NosBoxRoom();
    room.textures[0].formatWord = SurfaceMarker(kFloorClass);
    room.textures[1].formatWord = SurfaceMarker(kWallClass);
    ASSERT_TRUE(SectorFixture_Load(room));
    if (!gContacts.data) RecordArray_Init(&gContacts, sizeof(ContactRecord), 20, 10);
    gContacts.count = 0;
    her = TestActors_AddHeroine({200, 200, 0}, kHeroineBox, 35);
    c = MainActor_GetControl();
    c->waterLevel = kDry;
    c->meleeDamage = 7.0f;
    gMainActorWaterFx[0] = "SSTEP_W";
    gStaffLastHit = nullptr;
    gLastSparkSoundMs = 0;
    gFootstepSurface = 0;
    gLastFootstepPick = 0;
    G_FrameTick = 10000;
    G_TimePast = 1.0f / 64.0f;
    EffectTest_Reset();
    for (const char* name : {"SPARKS", "SSTEP_G", "SSTEP_W"}) ASSERT_TRUE(EffectTest_Load(name));
    seen.clear();
  }
  void TearDown() override {
    SectorFixture_Free();
    SoundTest_Stop();
    TestActors_Reset();
  }

  // The samples of her list playing now; each is stopped.
  std::vector<i32> Sounds() { return SoundTest_TakePlaying2D(kSamples); }
  // The instances of that name spawned since the last look.
  std::map<std::string, size_t> seen;
  std::vector<EffectInstance*> Spawned(const char* name) {
    std::vector<EffectInstance*> all = EffectTest_Instances(name);
    const size_t from = std::min(seen[name], all.size());
    seen[name] = all.size();
    return {all.begin() + long(from), all.end()};
  }
  i32 NoneSpawned() { return gEffectInstances.count == 0; }
  // Her feet (bones 30 and 34) at these offsets from her position.
  void Feet(const Vec3& left, const Vec3& right) {
    TestActors_Bones(her)[30].matrix.t = left;
    TestActors_Bones(her)[34].matrix.t = right;
  }
  // One step of her movement on the room's floor, which gathers the faces
  // she touches.
  void StandOnTheFloor() {
    her->velocity = {0, 0, -10};
    ASSERT_EQ(MainActor_MoveSectors(her), 1);
    ASSERT_GT(gContacts.count, 0);
  }
};

TEST_F(Staff, WallSparksEveryFrameAndSoundsAtMostEveryHalfSecond) {
  // The staff pokes through the wall at x 0: from its base at x 100 the
  // level is met 100 units on.
  const Vec3 base{100, 300, 100}, tip{-20, 300, 100};
  std::vector<i32> sounds;
  std::vector<u32> soundTicks;
  for (i32 frame = 0; frame < 12; ++frame, G_FrameTick += 100) {
    Sparks_Spawn(&tip, &base);
    const std::vector<EffectInstance*> sparks = Spawned("SPARKS");
    ASSERT_EQ(sparks.size(), 1u) << "frame " << frame;
    EXPECT_NEAR(sparks[0]->position.x, 0.0f, 0.01f);
    EXPECT_EQ(sparks[0]->flags & 1u, 1u);
    EXPECT_EQ(sparks[0]->duration, 1000u) << "the life of its root";
    EXPECT_EQ(sparks[0]->actorPosition.a, 0u);
    EXPECT_EQ(sparks[0]->rotation.pitch, 0) << "the wall's normal lies flat";
    for (i32 s : Sounds()) {
      sounds.push_back(s);
      soundTicks.push_back(G_FrameTick);
    }
  }
  // Ticks 10000 .. 11100: a sound at 10000 and 10600 only (more than 500 ms).
  EXPECT_EQ(soundTicks, (std::vector<u32>{10000, 10600}));
  for (i32 s : sounds) EXPECT_TRUE(s >= 33 && s <= 36) << "class 3 sounds 33..36, got " << s;
  EXPECT_TRUE(TestActors_Sent(ActorMsg_Damage).empty());
}

TEST_F(Staff, ASwingHitsEachActorOnceInARowNearerFirst) {
  const Box thin{{-5, -5, 0}, {5, 5, 200}};
  ActorRecord* nearer = TestActors_Add("NEAR", {60, 300, 0}, thin);
  ActorRecord* farther = TestActors_Add("FAR", {30, 300, 0}, thin);
  const Vec3 base{100, 300, 100}, tip{-20, 300, 100};
  std::vector<ActorRecord*> hit;
  for (i32 frame = 0; frame < 3; ++frame, G_FrameTick += 16) {
    Sparks_Spawn(&tip, &base);
    const std::vector<RecordedMessage> sent = TestActors_Sent(ActorMsg_Damage);
    ASSERT_EQ(sent.size(), size_t(frame + 1));
    hit.push_back(sent.back().record);
    EXPECT_EQ(sent.back().b, 0xFFFFFFFFu);
    EXPECT_EQ(Sounds(), std::vector<i32>{40}) << "an actor hit, no surface sound";
    const std::vector<EffectInstance*> sparks = Spawned("SPARKS");
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_NEAR(sparks[0]->position.x, hit.back()->position.x + 5.0f + kTracePullBack, 0.01f)
        << "at the actor's near side, as actor traces report it";
  }
  EXPECT_EQ(hit, (std::vector<ActorRecord*>{nearer, farther, nearer}));
  EXPECT_EQ(gStaffLastHit, nearer);
  const HitBlock* h = HitBlock_Get();
  EXPECT_EQ(h->damage, 7.0f);
  EXPECT_EQ(h->extra, 1u);
  EXPECT_EQ(h->spell, -1);
  EXPECT_EQ(h->direction.a, 0u);
  ASSERT_NE(h->position.get(), nullptr);
  EXPECT_NEAR(h->position.get()->x, 85.0f, 0.01f);
  EXPECT_EQ(Damage_Location()->x, h->position.get()->x);
  // An actor destroyed after its hit is let go.
  ASSERT_EQ(Actor_RecordAt(1), nearer);
  Actor_Destroy(1);
  EXPECT_EQ(gStaffLastHit, nullptr);
}

TEST_F(Staff, NothingMetOrNoStaffPointsDoNothing) {
  const Vec3 base{300, 300, 100}, tip{400, 300, 100};
  Sparks_Spawn(&tip, &base);  // in the open room
  Sparks_Spawn(nullptr, &base);
  Sparks_Spawn(&tip, nullptr);
  EXPECT_TRUE(NoneSpawned());
  EXPECT_TRUE(Sounds().empty());
}

TEST_F(Staff, StepsFindTheFloorsSurfaceAndNeverRepeatASample) {
  Feet({0, -10, 8}, {0, 10, 2});
  StandOnTheFloor();
  Random_Seed(7);
  i32 last = -1;
  for (i32 step = 0; step < 40; ++step) {
    Footstep_Spawn(step % 2);
    const std::vector<i32> s = Sounds();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0] >= 14 && s[0] <= 17) << "class 2 steps sound 14..17, got " << s[0];
    EXPECT_NE(s[0], last) << "step " << step;
    last = s[0];
    const std::vector<EffectInstance*> dust = Spawned("SSTEP_G");
    ASSERT_EQ(dust.size(), 1u);
    EXPECT_EQ(dust[0]->position.z, (step % 2 ? 2.0f : 8.0f) - 5.0f) << "under the foot asked for";
    EXPECT_EQ(dust[0]->duration, 1000u);
  }
  EXPECT_EQ(gFootstepSurface, i32(kFloorClass));
  // Any other foot value: the lower foot.
  Footstep_Spawn(5);
  const std::vector<EffectInstance*> dust = Spawned("SSTEP_G");
  ASSERT_EQ(dust.size(), 1u);
  EXPECT_EQ(dust[0]->position.y, 210.0f);
}

TEST_F(Staff, WaterAndWalkingOffTheContactsKeepTheirRules) {
  Feet({0, 0, 5}, {0, 0, 5});
  StandOnTheFloor();
  // Below the surface it is water whatever lies under her.
  c->waterLevel = 40.0f;
  Footstep_Spawn(0);
  const std::vector<i32> wet = Sounds();
  ASSERT_EQ(wet.size(), 1u);
  EXPECT_TRUE(wet[0] >= 21 && wet[0] <= 23);
  const std::vector<EffectInstance*> ripple = Spawned("SSTEP_W");
  ASSERT_EQ(ripple.size(), 1u);
  EXPECT_EQ(ripple[0]->position.z, 43.0f);
  EXPECT_EQ(ripple[0]->rotation.pitch, -0x4000);
  EXPECT_TRUE(Spawned("SSTEP_G").empty());
  // Out of the water and off every contact: the floor's class stays when
  // she had one; with none yet (-1) she steps on class 0, without dust.
  c->waterLevel = kDry;
  gFootstepSurface = i32(kFloorClass);
  gContacts.count = 0;
  Footstep_Spawn(0);
  EXPECT_EQ(Spawned("SSTEP_G").size(), 1u);
  const std::vector<i32> kept = Sounds();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0] >= 14 && kept[0] <= 17);
  gFootstepSurface = -1;
  Footstep_Spawn(0);
  EXPECT_TRUE(Spawned("SSTEP_G").empty());
  EXPECT_TRUE(Spawned("SSTEP_W").empty());
  const std::vector<i32> plain = Sounds();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(plain[0] >= 8 && plain[0] <= 10);
  EXPECT_EQ(gFootstepSurface, 0);
}

TEST_F(Staff, AFigureWithoutFeetPlacesNoStep) {
  TestActors_Reset();
  her = TestActors_AddHeroine({200, 200, 0}, kHeroineBox, 31);  // bone 30 only
  TestActors_Bones(her)[30].matrix.t = {0, 0, 3};
  c = MainActor_GetControl();
  c->waterLevel = kDry;
  Footstep_Spawn(1);
  EXPECT_EQ(Sounds().size(), 1u) << "the one foot she has";
  TestActors_Reset();
  her = TestActors_AddHeroine({200, 200, 0}, kHeroineBox, 30);
  MainActor_GetControl()->waterLevel = kDry;
  Footstep_Spawn(0);
  EXPECT_TRUE(Sounds().empty());
  EXPECT_TRUE(NoneSpawned());
}

}  // namespace
