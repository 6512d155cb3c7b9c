// Segment and direction traces on sector levels, the actor box traces, the
// landscape cell walk and the contact list's ground search.
#include "actors/actor.h"
#include "script/vm_api.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/sector_fixture.h"
#include "world/contacts.h"
#include "world/level.h"
#include "world/object.h"
#include "world/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Trace : ::testing::Test {
  void SetUp() override { TestActors_Reset(); }
  void TearDown() override {
    SectorFixture_Free();
    gContacts.count = 0;
  }
  static u32 Addr(const char* name) { return Space_AddrOf(Level_FindObject(name)); }
  static Vec3 Normal() { return *Space_Ptr<Vec3>(TRACE_Normal); }
};

// A query in the script's memory, as scripts build it.
struct Query {
  u32 addr = Space_Alloc(sizeof(TraceQuery));
  u32 text = 0;
  TraceQuery* q = Space_Ptr<TraceQuery>(addr);
  Query(const Vec3& start, const Vec3& dir, f32 length) {
    q->start = start, q->dir = dir, q->maxLength = length;
  }
  ~Query() {
    Space_Free(addr);
    if (text) Space_Free(text);
  }
  void Pattern(const char* s, i32 mode) {
    text = Space_Alloc(u32(std::strlen(s) + 1));
    std::memcpy(Space_Ptr<char>(text), s, std::strlen(s) + 1);
    q->flags = kTraceByPattern, q->pattern = text, q->patternMode = mode;
  }
};

}  // namespace

TEST_F(Trace, ObjectsTracePullsItsHitBackTwentyUnits) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosBoxRoom()));
  const Vec3 start{100, 500, 5}, end{100, 500, -100};
  Vec3 hit;
  f32 d = 0;
  u32 object = 7;
  ASSERT_EQ(Objects_Trace(&start, &end, &hit, &d, &object), 1);
  // 5 units out: the point lies 15 units behind the start, away from the end.
  EXPECT_FLOAT_EQ(d, 5.0f);
  EXPECT_FLOAT_EQ(hit.z, 20.0f);
  EXPECT_EQ(object, Addr("Sector1"));
  EXPECT_FLOAT_EQ(Normal().z, 1.0f);

  // The pillar's side nearer than the room's wall along x.
  const Vec3 a{100, 500, 100}, b{2000, 500, 100};
  ASSERT_EQ(Objects_Trace(&a, &b, &hit, &d, &object), 1);
  EXPECT_EQ(object, Addr("Pillar1"));
  EXPECT_FLOAT_EQ(d, 350.0f);
  EXPECT_FLOAT_EQ(Normal().x, -1.0f);
}

TEST_F(Trace, MissesZeroAndBrokenSegmentsMeetNothing) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosBoxRoom()));
  const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
  struct Case {
    Vec3 start, end;
  } cases[] = {
      {{100, 500, 100}, {200, 500, 100}},  // through the air
      {{100, 500, 100}, {100, 500, 100}},  // no length
      {{nan, 500, 100}, {100, 500, -100}},
      {{100, 500, 100}, {100, 500, -inf}},
      {{100, 500, 100}, {100, 500, -3e38f}},
  };
  for (const Case& c : cases) {
    Vec3 hit{1, 2, 3};
    u32 object = 7;
    EXPECT_EQ(Objects_Trace(&c.start, &c.end, &hit, nullptr, &object), 0);
    EXPECT_EQ(object, 0u);
    EXPECT_EQ(std::memcmp(&hit, &c.end, sizeof hit), 0);
  }
}

TEST_F(Trace, ObjectTraceMeetsOnlyFrontFaces) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosBoxRoom()));
  LevelObject* pillar = Level_FindObject("Pillar1");
  const Vec3 out{300, 500, 100}, in{500, 500, 100}, far{100, 500, 100};
  Vec3 hit{};
  ASSERT_EQ(Object_Trace(&out, &in, pillar, &hit), 1);
  EXPECT_FLOAT_EQ(hit.x, 430.0f);
  EXPECT_EQ(Object_Trace(&in, &far, pillar, &hit), 0);  // from inside: its back
  EXPECT_FLOAT_EQ(hit.x, 100.0f);
  hit = {};
  const Vec3 away{100, 900, 100};
  EXPECT_EQ(Object_Trace(&far, &away, pillar, &hit), 0);  // box missed: hit untouched
  EXPECT_FLOAT_EQ(hit.x, 0.0f);
  EXPECT_EQ(Object_Trace(&out, &in, nullptr, &hit), 0);
}

TEST_F(Trace, DirectionTraceFiltersByNamePattern) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosTwoRooms()));
  struct Case {
    const char* pattern;
    i32 mode;
    const char* hit;
    f32 distance;
  } cases[] = {
      {nullptr, 0, "Pillar1", 150},   // no filter
      {"pil*", 1, "Pillar1", 150},    // only the pillars, any case
      {"pil*", 0, "Sector1", 900},    // all but the pillars: the far wall
      {"PILLAR?", 1, "Pillar1", 150},
      {"Pillar", 1, nullptr, 0},      // the whole name must match
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern ? c.pattern : "none");
    Query query({300, 100, 200}, {0, 1, 0}, 1000);
    if (c.pattern) query.Pattern(c.pattern, c.mode);
    const i32 answer = Objects_TraceDirection(query.q);
    if (!c.hit) {
      EXPECT_EQ(answer, 0);
      continue;
    }
    ASSERT_EQ(answer, 1);
    EXPECT_EQ(query.q->hitObject, Addr(c.hit));
    EXPECT_FLOAT_EQ(query.q->hitDistance, c.distance);
    EXPECT_FLOAT_EQ(query.q->hitPoint.y, 100 + c.distance);  // no pull-back
    EXPECT_FLOAT_EQ(query.q->hitNormal.y, -1.0f);
    EXPECT_EQ(TRACE_Normal, Space_AddrOf(&query.q->hitNormal));
    EXPECT_GE(query.q->faceId, 0);
  }
}

TEST_F(Trace, DirectionTraceWithoutHitsAndWithBrokenWords) {
  ASSERT_TRUE(SectorFixture_Load(Fixture_NosTwoRooms()));
  Query air({300, 100, 200}, {0, 1, 0}, 50);
  EXPECT_EQ(Objects_TraceDirection(air.q), 0);
  EXPECT_FLOAT_EQ(air.q->hitDistance, 50.0f);
  EXPECT_FLOAT_EQ(air.q->hitPoint.y, 150.0f);
  EXPECT_EQ(air.q->hitObject, 0u);
  // A pattern word naming nothing in the space matches no object.
  Query bad({300, 100, 200}, {0, 1, 0}, 1000);
  bad.q->flags = kTraceByPattern, bad.q->pattern = 0xFFFFFFF0u, bad.q->patternMode = 1;
  bad.q->hitPoint = {1, 2, 3};
  EXPECT_EQ(Objects_TraceDirection(bad.q), 0);
  EXPECT_FLOAT_EQ(bad.q->hitPoint.x, 1.0f);  // no candidates: left alone
  bad.q->patternMode = 0;  // ...so with mode 0 every object takes part
  EXPECT_EQ(Objects_TraceDirection(bad.q), 1);
  EXPECT_EQ(Objects_TraceDirection(nullptr), 0);
}

TEST(TraceNames, PatternTable) {
  struct Case {
    const char* pattern;
    const char* name;
    i32 match;
  } cases[] = {{"abc", "ABC", 1}, {"a?c", "abc", 1}, {"a?", "a", 0}, {"ab*", "abcdef", 1}, {"*", "", 1},
               {"abc", "abcd", 0}, {"abcd", "abc", 0}, {"", "", 1},  {nullptr, "a", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Trace_NameMatches(c.pattern, c.pattern ? std::strlen(c.pattern) : 0, c.name, 32), c.match)
        << (c.pattern ? c.pattern : "null") << " " << c.name;
}

TEST_F(Trace, ActorTracesSkipTheHeroineAndTheActorNamed) {
  ActorRecord* her = TestActors_AddHeroine({200, 0, 0}, {{-15, -15, 0}, {15, 15, 120}});
  ActorRecord* near = TestActors_Add("NEAR", {300, 0, 0}, {{-10, -10, 0}, {10, 10, 100}});
  ActorRecord* far = TestActors_Add("FAR", {400, 0, 0}, {{-10, -10, 0}, {10, 10, 100}});
  const Vec3 start{0, 0, 50}, end{1000, 0, 50};
  Vec3 hit;
  f32 d = 0;
  ActorRecord* who = nullptr;
  ASSERT_EQ(Actors_Trace(&start, &end, &hit, &d, &who), 1);
  EXPECT_EQ(who, near);
  EXPECT_FLOAT_EQ(d, 290.0f);
  EXPECT_FLOAT_EQ(hit.x, 270.0f);
  who = near;
  ASSERT_EQ(Actors_Trace(&start, &end, &hit, &d, &who), 1);
  EXPECT_EQ(who, far);
  far->flags |= ActorFlag_NoCollide;
  near->state = ActorState_Disabled;
  who = nullptr;
  EXPECT_EQ(Actors_Trace(&start, &end, &hit, &d, &who), 0);
  EXPECT_FLOAT_EQ(hit.x, 1000.0f);
  // Actor_Trace on one actor, turned a quarter round: its face at x 290 still.
  near->state = ActorState_Idle;
  near->rotation.yaw = 16384;
  ASSERT_EQ(Actor_Trace(&start, &end, &hit, &d, near), 1);
  EXPECT_NEAR(d, 290.0f, 0.01f);
  EXPECT_EQ(Actor_Trace(&start, &end, &hit, &d, her), 1);  // asked for by name
  EXPECT_EQ(Actor_Trace(&start, &end, &hit, &d, nullptr), 0);
}

TEST(TraceGridWalk, VisitsTheCellsAlongTheRay) {
  const TraceGrid g{0, 0, 10, 10, 5, 5};
  auto walk = [&](const Vec3& start, const Vec3& dir, f32 len, const TraceGrid& grid) {
    std::vector<std::pair<i32, i32>> cells;
    Trace_WalkGrid(grid, start, dir, len, [&](i32 i, i32 j) {
      cells.push_back({i, j});
      return false;
    });
    return cells;
  };
  // Exactly along x: only x steps, the y boundary always farther.
  using Cells = std::vector<std::pair<i32, i32>>;
  EXPECT_EQ(walk({1, 15, 0}, {1, 0, 0}, 30, g), (Cells{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  // From outside the grid: outside cells are passed without a visit.
  EXPECT_EQ(walk({-25, 5, 0}, {1, 0, 0}, 40, g), (Cells{{0, 0}, {1, 0}}));
  // Diagonal steps cross one boundary at a time.
  EXPECT_EQ(walk({5, 5, 0}, {0.70710678f, 0.70710678f, 0}, 15, g).size(), 3u);
  // Stopping at the first cell the visitor takes.
  i32 visits = 0;
  Trace_WalkGrid(g, {1, 1, 0}, {1, 0, 0}, 40, [&](i32, i32) { return ++visits == 2; });
  EXPECT_EQ(visits, 2);

  const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
  for (const TraceGrid& bad : {TraceGrid{0, 0, 0, 10, 5, 5}, TraceGrid{0, 0, inf, 10, 5, 5},
                               TraceGrid{0, 0, nan, 10, 5, 5}, TraceGrid{0, 0, -10, 10, 5, 5},
                               TraceGrid{0, 0, 10, 10, 0, 5}})
    EXPECT_TRUE(walk({1, 1, 0}, {1, 0, 0}, 30, bad).empty());
  EXPECT_TRUE(walk({1, 1, 0}, {1, 0, 0}, nan, g).empty());
  EXPECT_TRUE(walk({1, 1, 0}, {1, 0, 0}, 3e38f, g).empty());  // cell numbers beyond i32
  EXPECT_TRUE(walk({nan, 1, 0}, {1, 0, 0}, 30, g).empty());
  // A long ray in fine cells: bounded by the grid, not by the length.
  const TraceGrid fine{0, 0, 1e-3f, 1e-3f, 4, 4};
  i64 steps = 0;
  Trace_WalkGrid(fine, {0.0005f, 0.0005f, 0}, {1, 0, 0}, 1e6f, [&](i32, i32) { return ++steps > 100; });
  EXPECT_EQ(steps, 4);
}

TEST_F(Trace, FindGroundSearchesTheContactList) {
  RecordArray_Init(&gContacts, sizeof(ContactRecord), 20, 10);
  auto add = [](u32 flags, u32 object, i32 face) {
    ContactRecord r{};
    r.flags = flags;
    r.triangle[0] = {-100, -100, 0}, r.triangle[1] = {100, -100, 0}, r.triangle[2] = {0, 100, 0};
    r.triangleCount = 3;
    r.normal = {0, 0, 1};
    r.object = object, r.faceId = face;
    RecordArray_Append(&gContacts, &r);
  };
  Query down({0, 0, 50}, {0, 0, -1}, 100);
  EXPECT_EQ(Contacts_FindGround(down.q), 0);  // empty list: q untouched
  EXPECT_FLOAT_EQ(down.q->hitDistance, 0.0f);
  add(kContactIgnored, 1, 1);  // a water surface
  EXPECT_EQ(Contacts_FindGround(down.q), 0);
  add(0, 2, 5);
  add(0, 3, 6);  // the same triangle again: the later is reported
  const u32 normalBefore = TRACE_Normal;
  ASSERT_EQ(Contacts_FindGround(down.q), 1);
  EXPECT_EQ(down.q->hitObject, 3u);
  EXPECT_EQ(down.q->faceId, 6);
  EXPECT_FLOAT_EQ(down.q->hitDistance, 50.0f);
  EXPECT_FLOAT_EQ(down.q->hitPoint.z, 0.0f);
  EXPECT_EQ(TRACE_Normal, normalBefore);
  Query up({0, 0, 50}, {0, 0, 1}, 100);
  EXPECT_EQ(Contacts_FindGround(up.q), 0);
  Query shortRay({0, 0, 50}, {0, 0, -1}, 10);
  EXPECT_EQ(Contacts_FindGround(shortRay.q), 0);
  EXPECT_FLOAT_EQ(shortRay.q->hitPoint.z, 40.0f);
  EXPECT_EQ(Contacts_FindGround(nullptr), 0);
  RecordArray_Free(&gContacts);
}

TEST(TraceNormal, IsTheScriptsHostVariable) {
  for (const ScriptExternalVariable& v : ScriptExternalVariables())
    if (std::string(v.name) == "TRACE_Normal") {
      ASSERT_NE(v.address, nullptr);
      EXPECT_EQ(v.address(), Trace_NormalAddress());
      EXPECT_EQ(*Space_Ptr<u32>(v.address()), TRACE_Normal);
      return;
    }
  FAIL() << "TRACE_Normal not in the table";
}
