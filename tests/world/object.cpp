// Level objects: timed motion, the world transform, handlers and the
// snapshot block.
#include "actors/actor.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "render/material.h"
#include "render/view.h"
#include "tests/fixtures/nos_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "tests/support/vm_harness.h"
#include "world/nos.h"
#include "world/object.h"
#include "world/sector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

u32 gRestoredCalls = 0;
u32 CountRestored(LevelObject*, u32 message, i32, u32) {
  if (message == ObjMsg_Restored) ++gRestoredCalls;
  return 0;
}

struct ObjectTest : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(Materials_Init());
    Sectors_InitContainers();
    const std::string path = dir / "T.NOS";
    ASSERT_TRUE(Fixture_WriteFile(path, Fixture_NosImage(Fixture_NosTwoRooms())));
    u32 size = 0;
    u8* image = Nos_Load(path.c_str(), &size);
    ASSERT_NE(image, nullptr);
    Level_BuildObjects(image);
    Nos_Free(image);
    ASSERT_EQ(gLevelObjects.count, 7);
  }
  void TearDown() override {
    Level_FreeObjects();
    Materials_Truncate(gBaseTextureCount);
  }
  LevelObject* Pillar() { return Level_Object(4); }  // at (1600, 500, 0), box +-60 by 400 high
  void Frames(i32 n, f32 dt) {
    G_TimePast = dt;
    for (i32 i = 0; i < n; ++i) Objects_StepMotion();
  }
};

}  // namespace

TEST_F(ObjectTest, ATimedMoveEndsOnItsTarget) {
  LevelObject* o = Pillar();
  Object_SetMoveTarget(o, {1600, 500, 100}, 1.0f);
  EXPECT_EQ(o->motionMode, kMotionMove);
  Frames(3, 0.3f);
  EXPECT_NEAR(o->position.z, 90.0f, 1e-3f);
  Frames(1, 0.3f);  // only the owed 0.1 s
  EXPECT_NEAR(o->position.z, 100.0f, 1e-3f);
  EXPECT_EQ(o->motionMode, kMotionNone);
  EXPECT_EQ(o->velocity.z, 0.0f);
  // The world data followed: box and positions moved by 100.
  EXPECT_NEAR(o->instance.box[2], 100.0f, 1e-3f);
  EXPECT_NEAR(o->instance.box[5], 500.0f, 1e-3f);
  EXPECT_NEAR(o->instance.positions.get()->z - 100.0f, 0.0f, 1e-3f);
  // No time: the object jumps.
  Object_SetMoveTarget(o, {0, 0, 0}, 0.0f);
  EXPECT_EQ(o->position.x, 0.0f);
}

TEST_F(ObjectTest, RotationsTakeTheShortWayAndLoseFractions) {
  LevelObject* o = Pillar();
  o->rotation = {65000, 0, 0};
  Object_SetRotateTarget(o, {100, 0, 0}, 1.0f);
  EXPECT_FLOAT_EQ(o->angularVelocity.x, 636.0f);
  Frames(1, 1.0f);
  EXPECT_EQ(o->rotation.yaw & 0xFFFF, 100);
  // 10 units a second at 100 frames a second: each 0.1 is truncated away.
  o->rotation = {0, 0, 0};
  Object_SetRotateTarget(o, {10, 0, 0}, 1.0f);
  Frames(99, 0.01f);
  EXPECT_EQ(o->rotation.yaw, 0);
  // A move request stops the rotation.
  Object_SetRotateTarget(o, {1000, 0, 0}, 1.0f);
  Object_SetMoveTarget(o, o->position, 1.0f);
  EXPECT_EQ(o->motionMode, kMotionMove);
  // An endless spin keeps its mode with time left 0.
  o->motionMode = kMotionSpin;
  o->angularVelocity = {100, 0, 0};
  o->timeLeft = 0;
  o->rotation = {0, 0, 0};
  Frames(5, 0.5f);
  EXPECT_EQ(o->motionMode, kMotionSpin);
  EXPECT_EQ(o->timeLeft, 0.0f);
  EXPECT_EQ(o->rotation.yaw, 250);
}

TEST_F(ObjectTest, AQuarterTurnRotatesTheWorldGeometry) {
  LevelObject* o = Pillar();
  o->rotation = {16384, 0, 0};
  Object_UpdateTransform(o);
  // The +-60 box turned about z stays +-60; the radius follows the box.
  EXPECT_NEAR(o->instance.box[0], 1540.0f, 1e-2f);
  EXPECT_NEAR(o->instance.box[4], 560.0f, 1e-2f);
  // A face normal looking +x now looks +y.
  const Mesh* mesh = o->instance.mesh.get();
  const Vec3* local = mesh->faceNormals.get();
  const Vec3* world = o->instance.faceNormals.get();
  bool found = false;
  for (i32 i = 0; i < mesh->faceNormalCount; ++i)
    if (std::fabs((&local[0])[i].x - 1.0f) < 1e-4f) {
      EXPECT_NEAR(world[i].y, 1.0f, 1e-4f);
      found = true;
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(o->instance.rotation.yaw, 16384);
}

TEST_F(ObjectTest, HiddenObjectsAreNotDrawnButStillMove) {
  LevelObject* o = Pillar();
  o->flags |= kObjectInvisible;
  Object_SetMoveTarget(o, {1600, 500, 10}, 0.5f);
  Frames(1, 1.0f);
  EXPECT_EQ(o->position.z, 10.0f);
  Frustum everything{};
  gClipFrustum = &everything;
  RecBackend_Clear();
  Object_Render(o);
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 0);
}

TEST_F(ObjectTest, WaterAnswersTouchesWithItsSurfaceHeight) {
  LevelObject* water = Level_Object(6);
  water->handler = Water_HandlerId();
  MainActorControl* c = MainActor_GetControl();
  ASSERT_NE(c, nullptr);
  c->waterLevel = -1;
  EXPECT_EQ(Object_Message(water, ObjMsg_Touch, 0, 0), 2u);
  EXPECT_FLOAT_EQ(c->waterLevel, 20.0f);
  EXPECT_EQ(Object_Message(water, ObjMsg_Tick, 0, 0), 0u);
  // A forged handler word is no handler.
  water->handler = 0xDEAD;
  EXPECT_EQ(Object_Message(water, ObjMsg_Touch, 0, 0), 0u);
}

// The extension marker is a flag: any non-zero value says the bytes are
// stored, and the area is read with the live extensions' sizes.
TEST_F(ObjectTest, AnyNonZeroExtensionMarkerRestoresTheLiveSize) {
  gLevelObjects.count = 3;
  LevelObject* a = Level_Object(0);
  LevelObject* b = Level_Object(2);
  Object_SetExtension(a, Space_Alloc(8, kSpaceObjectExtension), 8);
  Object_SetExtension(b, Space_Alloc(6, kSpaceObjectExtension), 6);
  ByteWriter w;
  for (i32 i = 0; i < 3; ++i) {
    w.Zeros(60);
    w.U32(i == 0 ? 1u : i == 2 ? 0xFFFFFFFFu : 0u);  // markers 1, none, -1
  }
  w.Bytes({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'u', 'v', 'w', 'x', 'y', 'z'});
  const u32 data = Space_Alloc(u32(w.Size()));
  std::memcpy(Space_Span(data, u32(w.Size())), w.bytes.data(), w.Size());
  const Blob blob{3, u32(w.Size()), Addr32<u8>(data)};
  ASSERT_EQ(Objects_RestoreState(&blob), 1);
  EXPECT_EQ(std::memcmp(Space_Span(Object_Blocks(a)->extension, 8), "ABCDEFGH", 8), 0);
  EXPECT_EQ(std::memcmp(Space_Span(Object_Blocks(b)->extension, 6), "uvwxyz", 6), 0);
  // An area too short for a live extension leaves that extension's bytes.
  const Blob cut{3, u32(w.Size()) - 1, Addr32<u8>(data)};
  std::memcpy(Space_Span(Object_Blocks(b)->extension, 6), "------", 6);
  ASSERT_EQ(Objects_RestoreState(&cut), 1);
  EXPECT_EQ(std::memcmp(Space_Span(Object_Blocks(b)->extension, 6), "------", 6), 0);
  Object_SetExtension(a, 0, 0);
  Object_SetExtension(b, 0, 0);
  Space_Free(data);
  gLevelObjects.count = 7;
}

TEST_F(ObjectTest, RestoreOfThreeRecordsOntoFiveObjects) {
  // Five live objects, two of them with owned extensions of different sizes.
  gLevelObjects.count = 5;
  const u32 counting = ObjectHandler_Register(CountRestored);
  for (i32 i = 0; i < 5; ++i) Level_Object(i)->handler = counting;
  LevelObject* linked = Level_Object(1);
  linked->handler = LinkToActor_HandlerId();
  Object_SetExtension(linked, Space_Alloc(sizeof(LinkExtension), kSpaceObjectExtension),
                      sizeof(LinkExtension));
  LinkExtension* link = Space_Ptr<LinkExtension>(linked->extension);
  std::strcpy(link->name, "NOBODY");
  link->actor = 0x12345678;  // an address: stored as 0
  LevelObject* other = Level_Object(0);
  Object_SetExtension(other, Space_Alloc(8, kSpaceObjectExtension), 8);
  std::memcpy(Space_Span(other->extension, 8), "ABCDEFGH", 8);

  Blob blob{};
  ASSERT_EQ(Objects_SaveState(&blob), 1);
  EXPECT_EQ(blob.count, 5u);
  EXPECT_EQ(blob.byteSize, 5u * 64u + 8u + 44u);

  // Keep only three records, but the extension area as it was.
  Blob three = blob;
  const u32 area = 5 * 64;
  const u32 data = Space_Alloc(3 * 64 + 52);
  std::memcpy(Space_Span(data, 3 * 64), Space_Span(blob.data.a, 3 * 64), 3 * 64);
  std::memcpy(static_cast<u8*>(Space_Span(data, 3 * 64 + 52)) + 3 * 64,
              static_cast<u8*>(Space_Span(blob.data.a, area + 52)) + area, 52);
  three = {3, 3 * 64 + 52, Addr32<u8>(data)};

  for (i32 i = 0; i < 5; ++i) Level_Object(i)->position = {1, 2, 3};
  std::memcpy(Space_Span(other->extension, 8), "xxxxxxxx", 8);

  // The live extension shrank since: the stored 44 bytes still take their
  // place in the area.
  Object_SetExtension(linked, linked->extension, 40);
  // The record's words are the script's: they name no block for the engine.
  other->extension = Space_AddrOf(Level_Object(4));
  other->extensionSize = 400;
  gRestoredCalls = 0;
  ASSERT_EQ(Objects_RestoreState(&three), 1);
  EXPECT_EQ(Level_Object(2)->position.x, 1000.0f);
  EXPECT_EQ(Level_Object(3)->position.x, 1.0f) << "beyond the stored records";
  EXPECT_EQ(Level_Object(0)->position.x, 0.0f);
  EXPECT_EQ(std::memcmp(Space_Span(Object_Blocks(other)->extension, 8), "ABCDEFGH", 8), 0);
  EXPECT_STREQ(Level_Object(4)->name, "Pillar2");
  EXPECT_STREQ(link->name, "NOBODY");
  EXPECT_EQ(link->actor, 0u) << "looked up again, no such actor";
  EXPECT_EQ(gRestoredCalls, 4u) << "every handler gets the restore message";
  Blob empty{};
  EXPECT_EQ(Objects_RestoreState(&empty), 0);
  gLevelObjects.count = 7;
  BlobFree(&blob);
  BlobFree(&three);
}

// An object given a script function gets the record {object, message, a, b}
// and then message, a, b; it may write the record, and the function's answer
// is the handler's.
TEST_F(ObjectTest, AScriptedObjectGetsItsRecordThenItsWords) {
  VmHarness h;
  const char* script = R"(
.export OnMsg 4
OnMsg:
  mov [gp+0], [[lp+16]]
  mov [gp+4], [lp+20]
  mov [gp+8], [lp+24]
  mov [gp+12], [lp+28]
  add [lp+16], 8
  mov [gp+16], [[lp+16]]
  mov [[lp+16]], 99
  mov [lp+12], 17
  ret
)";
  ASSERT_EQ(h.Start(VmProgram("", script)), 0);
  LevelObject* o = Pillar();
  o->handler = ObjectScript_HandlerId();
  Object_SetExtension(o, Space_AddrOf(VM_FindFunction("OnMsg")), 0);
  EXPECT_EQ(Object_Message(o, 0x77, -3, 5), 17u);
  EXPECT_EQ(h.Word(0), Space_AddrOf(o));
  EXPECT_EQ(h.Word(4), 0x77u);
  EXPECT_EQ(h.Word(8), u32(-3));
  EXPECT_EQ(h.Word(12), 5u);
  EXPECT_EQ(h.Word(16), u32(-3)) << "word 2 of the record is a";
}
