/*
 * Builds small level files chunk by chunk, reads them with LevelFile_Read and checks what reached
 * the global camera, text plane and actor lists and the main actor's start values. ActorEntry and
 * Cat make the chunk bodies, sound or damaged on purpose. The reader fills lists that must already
 * exist, so the fixture creates them, with one group for actors to name, and frees them
 * afterwards. The last case reads no file and checks only the names and part counts worked out
 * from level numbers.
 */
#include "actors/actor.h"
#include "actors/mainactor.h"
#include "core/log.h"
#include "tests/fixtures/chunk_writer.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "world/campath.h"
#include "world/level.h"
#include "world/levelmesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Lays out one actor record: name at byte 0, three floats at 16, group name at 84 and five words
// from 196 on, 216 bytes in all, with the key bytes behind it. keyBytes is separate from keyCount
// times keySize so that a case can store fewer keys than it announces.
std::vector<u8> ActorEntry(const std::string& name, const std::string& group, i32 keyCount,
                           i32 keyCapacity, i32 keySize, size_t keyBytes) {
  ByteWriter w;
  w.Fixed(name, 16);
  w.F32(1), w.F32(2), w.F32(3);
  w.Zeros(84 - w.Size());
  w.Fixed(group, 16);
  w.Zeros(196 - w.Size());
  w.I32(keyCount), w.I32(keyCapacity), w.I32(2), w.I32(keySize), w.U32(0xCAFEF00D);
  // Each key byte holds its own offset (modulo 256), so a test can tell whether the last one
  // arrived in its place.
  for (size_t i = 0; i < keyBytes; ++i) w.U8(u8(i));
  return w.bytes;
}

std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// All six values differ, so a field read from the wrong place shows.
const std::vector<u8> kStart = Fixture_StartLocation({10, 20, 30}, {100, 200, 300});
const std::vector<u8> kCamera = Fixture_LevelCamera({1, 2, 3}, {4, 5, 6});

struct LevelFileTest : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    RecordArray_Init(&gLevelCameras, kLevelCameraRecord, 30, 20);
    RecordArray_Init(&gTextPlanes, sizeof(TextPlane), 10, 20);
    PtrArray_Init(&gActorList, 50, 20);
    RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 20, 20);
    GroupRecord g{};
    // The record was zeroed, so the seven letters are followed by a terminator. This is group 0,
    // the index an actor that names it gets.
    std::memcpy(g.name, "TESTGRP", 7);
    RecordArray_Append(&gGroupPool, &g);
  }
  void TearDown() override {
    // From the last down, so the remaining indexes stay valid while the list shrinks. The actors
    // go before the group pool, which their group indexes refer to.
    for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
    PtrArray_Free(&gActorList);
    RecordArray_Free(&gLevelCameras);
    RecordArray_Free(&gTextPlanes);
    RecordArray_Free(&gGroupPool);
    LevelCells_Free();
  }
};

}  // namespace

TEST_F(LevelFileTest, ChunksAreReadWithinTheirBodies) {
  struct Case {
    const char* name;
    std::function<void(ChunkWriter&)> build;
    // Whole 68-byte records that must be read: a body of 68 + 30 bytes counts as one.
    i32 cameras;
    bool start;  // START LOCATION was applied
    i32 actors = 0;
  };
  const Case cases[] = {
      {"empty file", [](ChunkWriter&) {}, 0, false},
      {"cut header", [](ChunkWriter& w) { w.out.Fixed("LEVEL CAMERA", 20); }, 0, false},
      {"name only starts like a known one",
       [](ChunkWriter& w) {
         // A chunk name must match in full: these two begin with known names but must count as
         // unknown.
         w.AddRecords("LEVEL CAMERAS", kCamera, 68);
         w.Add("START LOCATIONS", kStart);
       },
       0, false},
      {"duplicate chunks are both handled",
       [](ChunkWriter& w) {
         w.AddRecords("LEVEL CAMERA", kCamera, 68);
         // Adds to the first chunk's camera instead of replacing it: 1 + 2 = 3.
         w.AddRecords("LEVEL CAMERA", Cat({kCamera, kCamera}), 68);
       },
       3, false},
      {"a short rest of a record body is left",
       [](ChunkWriter& w) { w.Add("LEVEL CAMERA", Cat({kCamera, std::vector<u8>(30, 1)})); }, 1,
       false},
      {"empty camera chunk", [](ChunkWriter& w) { w.Add("LEVEL CAMERA", {}); }, 0, false},
      {"wrong element size skips the body",
       [](ChunkWriter& w) {
         // Actor records take 216 bytes, so an element size of 100 is refused. The body is still
         // stepped over by its length, which is how the start location behind it is found.
         w.Add("ACTORS LIST", ActorEntry("A", "TESTGRP", 0, 0, 60, 0), 100, 1);
         w.Add("ZONE LIST", std::vector<u8>(44), 40, 1);
         w.Add("START LOCATION", kStart);
       },
       0, true},
      {"short start location and recover info are refused, reading goes on",
       [](ChunkWriter& w) {
         // Only the first 12 bytes of the chunk. The start must stay at zero and not be filled in
         // part, while the camera chunk further on is still read.
         w.Add("START LOCATION", std::vector<u8>(kStart.begin(), kStart.begin() + 12));
         w.Add("RECOVER INFO", std::vector<u8>(4, 9));
         w.AddRecords("LEVEL CAMERA", kCamera, 68);
       },
       1, false},
      {"unknown chunks are skipped",
       [](ChunkWriter& w) {
         w.Add("SOMETHING NEW", std::vector<u8>(100, 7));
         w.Add("START LOCATION", kStart);
       },
       0, true},
      {"actors with their keys",
       [](ChunkWriter& w) {
         // Two of the three remain: group names match in either case, and the last actor names a
         // group that does not exist. To find the second record, the reader must step over exactly
         // the 2 x 60 = 120 key bytes of the first.
         w.Add("ACTORS LIST",
               Cat({ActorEntry("a1", "testgrp", 2, 4, 60, 120), ActorEntry("A2", "TESTGRP", 0, 0, 60, 0),
                    ActorEntry("NOGROUP", "MISSING", 1, 1, 60, 60)}),
               216, 3);
         w.Add("START LOCATION", kStart);
       },
       0, true, 2},
      {"key count above capacity ends the chunk",
       [](ChunkWriter& w) {
         // Nine keys in room for two cannot be right, and the place of the next record would
         // depend on that count. A1, read before it, stays, and reading goes on with the next
         // chunk.
         w.Add("ACTORS LIST",
               Cat({ActorEntry("A1", "TESTGRP", 0, 0, 60, 0), ActorEntry("A2", "TESTGRP", 9, 2, 60, 120)}),
               216, 2);
         w.Add("START LOCATION", kStart);
       },
       0, true, 1},
      {"keys not whole words end the chunk",
       [](ChunkWriter& w) {
         // All 2 x 62 = 124 key bytes are present; the size alone is at fault, as 62 is not a
         // multiple of 4.
         w.Add("ACTORS LIST",
               Cat({ActorEntry("A1", "TESTGRP", 0, 0, 60, 0), ActorEntry("A2", "TESTGRP", 2, 2, 62, 124)}),
               216, 2);
         w.Add("START LOCATION", kStart);
       },
       0, true, 1},
      {"keys past the body end the chunk",
       [](ChunkWriter& w) {
         // Announces 3 x 60 = 180 key bytes where the body has 50 left. With no actor read, the
         // memory check at the end of the loop applies to this case too.
         w.Add("ACTORS LIST", ActorEntry("A1", "TESTGRP", 3, 3, 60, 50), 216, 1);
         w.Add("START LOCATION", kStart);
       },
       0, true, 0},
      {"body past the end of the file",
       [](ChunkWriter& w) {
         w.Add("START LOCATION", kStart);
         // Announces 4 x 68 = 272 bytes while a single record of 68 follows. Not even that whole
         // record is taken.
         w.AddHeader("LEVEL CAMERA", 68 * 4, u32(w.out.Size() + 32));
         w.out.Bytes(kCamera);
       },
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case empty lists. The calls stay paired with the framework's own: its SetUp ran
    // before the loop and its TearDown follows.
    TearDown();
    SetUp();
    ChunkWriter w;
    c.build(w);
    ASSERT_TRUE(Fixture_WriteFile(dir / "T.LEV", w.out.bytes));
    MainActorControl* control = MainActor_GetControl();
    // Values no case expects, so the zeros checked below show that reading resets the start even
    // when the file has no start location.
    control->startPos = {9, 9, 9};
    control->startCamera = 7;
    const u32 used = Space_BytesInUse();
    LevelFile_Read("T.LEV");
    EXPECT_EQ(gLevelCameras.count, c.cameras);
    EXPECT_EQ(gActorList.count, c.actors);
    EXPECT_EQ(control->startPos.x, c.start ? 10.0f : 0.0f);
    EXPECT_EQ(control->startPos.z, c.start ? 30.0f : 0.0f);
    EXPECT_EQ(control->startRot.roll, c.start ? 300 : 0);
    EXPECT_EQ(control->startCamera, 0);
    // Actors that were read rightly hold memory, so the comparison only makes sense when there are
    // none.
    if (c.actors == 0) {
      EXPECT_EQ(Space_BytesInUse(), used) << "refused keys are freed";
    }
  }
}

TEST_F(LevelFileTest, ActorKeysArePackedBehindTheRecord) {
  ChunkWriter w;
  w.Add("ACTORS LIST", ActorEntry("walker", "testgrp", 2, 4, 60, 120), 216, 1);
  ASSERT_TRUE(Fixture_WriteFile(dir / "A.LEV", w.out.bytes));
  LevelFile_Read("A.LEV");
  ASSERT_EQ(gActorList.count, 1);
  ActorRecord* r = Actor_RecordAt(0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "WALKER");
  EXPECT_EQ(r->group, 0);
  EXPECT_EQ(r->animEntry, -1);
  EXPECT_EQ(r->keys.count, 2);
  const u8* keys = static_cast<const u8*>(Space_Span(r->keys.data.a, 120));
  ASSERT_NE(keys, nullptr);
  // The last byte of the second key: both keys were copied whole.
  EXPECT_EQ(keys[119], 119);
  EXPECT_EQ(r->owner.get(), Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, 0)));
  EXPECT_EQ(gMainActor, r);
}

TEST_F(LevelFileTest, AStoredKeyCapacityAsksForNoMoreThanTheStoredKeys) {
  // 35 million keys of room around two stored ones: the writer's allocation,
  // not data; only the two are kept.
  ChunkWriter w;
  // 35,000,000 x 60 is 2,100,000,000 bytes, just below the limit of a signed 32-bit number, so a
  // check for overflow alone would let the request through.
  w.Add("ACTORS LIST", ActorEntry("roomy", "testgrp", 2, 35000000, 60, 120), 216, 1);
  ASSERT_TRUE(Fixture_WriteFile(dir / "K.LEV", w.out.bytes));
  const u32 used = Space_BytesInUse();
  LevelFile_Read("K.LEV");
  ASSERT_EQ(gActorList.count, 1);
  const ActorRecord* r = Actor_RecordAt(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->keys.count, 2);
  // Cut down from the stored 35,000,000 to the number of keys kept.
  EXPECT_EQ(r->keys.capacity, 2);
  EXPECT_LT(Space_BytesInUse() - used, 64u * 1024);
  EXPECT_LT(Space_CommittedBytes(), 256u << 20);
}

TEST_F(LevelFileTest, TextPlanesLoseTheirWordAt24AndMissingFilesReadAsEmpty) {
  ByteWriter plane;
  // 30 words make one 120-byte record, and none of them is zero. Word 6, at byte 24, is 0x77777777
  // in the file, so the zero found there after reading was put in by the reader; its neighbour,
  // word 5, keeps 0x66666666.
  for (int i = 0; i < 30; ++i) plane.U32(0x11111111u * u32(i % 15 + 1));
  ChunkWriter w;
  w.AddRecords("TEXTPLANES LIST", plane.bytes, 120);
  ASSERT_TRUE(Fixture_WriteFile(dir / "P.LEV", w.out.bytes));
  LevelFile_Read("P.LEV");
  ASSERT_EQ(gTextPlanes.count, 1);
  const u32* words = RecordArray_Get<u32>(&gTextPlanes, 0);
  EXPECT_EQ(words[6], 0u);
  EXPECT_EQ(words[5], 0x66666666u);

  MainActor_GetControl()->startPos = {5, 5, 5};
  LevelFile_Read("NOTHERE.LEV");
  // A missing file resets the start values just as an empty one does.
  EXPECT_EQ(MainActor_GetControl()->startPos.x, 0.0f);
  EXPECT_EQ(gMainActor, nullptr);
}

// Nodes are indexed across the whole file: a node may link to one that a
// later "LEVEL CAMERA" chunk holds; a link to no node points at its own.
TEST_F(LevelFileTest, CameraLinksMayNameNodesOfLaterChunks) {
  // Copies the plain camera and overwrites its last 16 bytes, 52 to 67, with the four links.
  auto node = [](i32 next, i32 next2, i32 previous, i32 previous2) {
    std::vector<u8> r = kCamera;
    const i32 links[4] = {next, next2, previous, previous2};
    std::memcpy(r.data() + 52, links, sizeof links);
    return r;
  };
  ChunkWriter w;
  w.AddRecords("LEVEL CAMERA", node(1, 2, 0, 0), 68);
  w.Add("START LOCATION", kStart);
  // These become nodes 1 and 2. The links of node 0 can therefore be checked only once the whole
  // file is read: judged at the end of its own chunk, both would point past the single node known
  // by then.
  w.AddRecords("LEVEL CAMERA", Cat({node(2, 2, 0, 0), node(2, 9, 1, -1)}), 68);
  ASSERT_TRUE(Fixture_WriteFile(dir / "C.LEV", w.out.bytes));
  LevelFile_Read("C.LEV");
  ASSERT_EQ(gLevelCameras.count, 3);
  const LevelCamera* c = LevelCamera_At(0);
  EXPECT_EQ(c->next, 1);
  EXPECT_EQ(c->next2, 2);
  c = LevelCamera_At(2);
  // Node 2 asked for 9 and -1 as second links; neither exists, so both become 2, its own index.
  // Its link to node 1 is valid and stays.
  EXPECT_EQ(c->next2, 2);
  EXPECT_EQ(c->previous, 1);
  EXPECT_EQ(c->previous2, 2);
}

TEST(LevelPaths, PartsAreNamedByLevelAndPart) {
  G_LevelNum = 4;
  G_LevelPartNum = 2;
  Level_SetNames();
  EXPECT_STREQ(gLevelPartName, "L04P2");
  EXPECT_STREQ(gLevelDir, "DATA\\LEVEL04\\");
  EXPECT_STREQ(Level_FilePath("LEV"), "DATA\\LEVEL04\\L04P2.LEV");
  // Takes its level and part as arguments and does not depend on the two globals set above. The
  // level is padded to two digits, the part is not.
  EXPECT_STREQ(Level_PartFilePath(12, 3, "NOS"), "DATA\\LEVEL12\\L12P3.NOS");
  EXPECT_EQ(Level_PartCount(5), 3);
  EXPECT_EQ(Level_PartCount(0), 101);
  EXPECT_EQ(Level_PartCount(17), 0);
  // A number this far out must be answered without being used as an index.
  EXPECT_EQ(Level_PartCount(-2000000000), 0);
}
