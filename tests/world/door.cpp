// Doors and movers: the DOOR and MOVER words, opening and closing by touch,
// distance and message, locks, partners, holders, sounds, script calls, the
// snapshot of the extension, and movers' trips.
#include "actors/actor.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "render/material.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/nos_level.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/vm_harness.h"
#include "world/door.h"
#include "world/landscape.h"
#include "world/object.h"
#include "world/props.h"
#include "world/sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds a small room of slabs whose property text turns them into doors or movers, then drives
// them with messages and timed motion steps and checks the result in their extensions. Build
// places the slabs and runs the property pass; Send hands a slab a message, and Frames lets the
// motion that message started run on. The tests share the level's object list, the actor list and
// the heroine, whom a door takes as its first holder. A test must therefore build before it looks
// up a slab, and place the heroine before the touch or frame that reads her position.
constexpr std::array<f32, 4> kWood{0.6f, 0.4f, 0.2f, 1.0f};

// O, D and Send find a slab by name at the moment of the call, so they stay right after a rebuild;
// a pointer taken from them does not outlive Level_FreeObjects.
struct Doors : ::testing::Test {
  TempDir dir;
  ActorRecord* heroine = nullptr;
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(Materials_Init());
    Sectors_InitContainers();
    TestActors_Reset();
    // She stands on the low-y side of the first slab, beside its middle: the slab runs from x 500
    // to 600 at y 500. Tests that do not move her get the side A answer from a two-way door.
    heroine = TestActors_AddHeroine({550, 400, 0}, {{-20, -20, 0}, {20, 20, 180}});
  }
  void TearDown() override {
    LandscapeBatches_Free();
    Level_FreeObjects();
    // Cuts the material table back to its base count, so what one room added does not pile up in
    // the next test.
    Materials_Truncate(gBaseTextureCount);
    TestActors_Reset();
  }
  // The box room with one slab per entry: hinged at its origin (500, 500 +
  // 150 i), free edge 100 units along x; then the property pass.
  void Build(const std::vector<std::pair<std::string, std::string>>& doors) {
    NosFixture level = Fixture_NosBoxRoom();
    for (size_t i = 0; i < doors.size(); ++i) {
      // The box is relative to the origin, which puts the hinge at one end: 100 long, 10 thick,
      // 200 high. Entry 2, for instance, has its origin at y 500 + 150 x 2 = 800, a value the
      // mover test relies on.
      NosFixtureObject o = Fixture_NosSolid(doors[i].first, {500, 500 + 150.0f * f32(i), 0}, {0, -5, 0},
                                            {100, 5, 200}, 1, kWood);
      o.props = doors[i].second;
      level.objects.push_back(o);
    }
    ASSERT_TRUE(NosLevel_Build(level, dir / "D.NOS"));
    // Runs only once the whole room exists, because SynchWith and SameAs may name a slab that
    // comes later in the list.
    Objects_ParseProps();
  }
  static LevelObject* O(const char* name) { return Level_FindObject(name); }
  // Null when the slab carries another kind's extension, such as a link or a mover.
  static DoorExtension* D(const char* name) { return Door_Extension(O(name)); }
  // The last argument is the sender and stays 0 here, so a partner is not left out when the
  // command is passed on. The test that needs a sender calls Object_Message itself.
  static u32 Send(const char* name, u32 message, i32 a = 0) { return Object_Message(O(name), message, a, 0); }
  static void Frames(i32 n, f32 dt = 0.1f) {
    // The step length is a global and keeps its value after the call; at the default 0.1 s, ten
    // frames make one second.
    G_TimePast = dt;
    for (i32 i = 0; i < n; ++i) Objects_StepMotion();
  }
};

// The side is judged against the slab's plane at y 500. From y 400 the door turns by +16384 and
// its state carries the extra bit 0x20; from y 600 it turns by -16384 without that bit. 65536
// units make a full turn, so both are quarter turns.
TEST_F(Doors, TheDefaultDoorTurnsAQuarterAwayFromTheHeroine) {
  for (const f32 side : {400.0f, 600.0f}) {
    heroine->position = {550, side, 0};
    Build({{"Door01", "DOOR"}});
    LevelObject* o = O("Door01");
    DoorExtension* d = D("Door01");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->doorFlags, 0x5110u);
    EXPECT_EQ(d->state, kDoorClosed);
    Send("Door01", ObjMsg_Touch);
    const bool sideA = side < 500.0f;
    EXPECT_EQ(d->state, sideA ? 0x32u : 0x12u);
    EXPECT_EQ(o->motionMode, kMotionRotate);
    EXPECT_FLOAT_EQ(o->timeLeft, 0.625f) << "16384 / (0.4 x 65536)";
    // Six frames cover 0.6 s of the 0.625 s turn, so the seventh is the first that can finish it.
    Frames(7);
    EXPECT_NEAR(f32(o->rotation.yaw), sideA ? 16384.0f : -16384.0f, 8.0f);
    EXPECT_EQ(d->state, sideA ? 0x22u : 0x02u) << "the tick after the turn clears 0x10";
    // Empties the level inside the loop, since the second pass builds another Door01 and the
    // lookup goes by name.
    Level_FreeObjects();
  }
}

// One slab per group of rules: a size taken from the slab, words in another case, distances with
// angles, and over-long or unknown words. Door04 also shows that an unknown word is passed over,
// as the words behind Bogus still take effect.
TEST_F(Doors, DoorWordsFillTheExtension) {
  Build({{"Door01", "DOOR:MoveZ:0"},
         {"Door02", "DOOR:movez:50,Locked,TwoSideOpen"},
         {"Door03", "DOOR:CloseDist:-1,OpenDist:150,RotateY:45,RotateZ:0"},
         {"Door04", "DOOR:CloseSpeed:2,OpenSpeed:3,CloseDist:0,Bogus:7,"
                    "Func:AVeryLongFunctionName,OpenSound:AVeryLongSoundName0,"
                    "SynchWith:APartnerNameOfMoreThanThirtyOneChars"}});
  const DoorExtension* d1 = D("Door01");
  EXPECT_EQ(d1->doorFlags, kDoorMoving | kDoorOpenOnTouch);
  // MoveZ with 0 stands for the slab's own height, 200, so the door clears its opening completely.
  // Both open positions get it, because a sliding door has no side to choose.
  EXPECT_FLOAT_EQ(d1->openPositionA.z, 200.0f) << "named with 0";
  EXPECT_FLOAT_EQ(d1->openPositionB.z, 200.0f);
  EXPECT_EQ(d1->openRotationA.yaw, d1->startRotation.yaw) << "no Rotate word: no turn";
  const DoorExtension* d2 = D("Door02");
  EXPECT_FLOAT_EQ(d2->openPositionA.z, 50.0f);
  EXPECT_EQ(d2->state, kDoorClosed | kDoorLocked);
  EXPECT_EQ(d2->doorFlags, kDoorMoving | kDoorTwoSided | kDoorOpenOnTouch);
  const DoorExtension* d3 = D("Door03");
  // OpenDist takes the place of opening by touch, so kDoorOpenOnTouch is absent here though the
  // other doors of this test that are checked for flags have it.
  EXPECT_EQ(d3->doorFlags, kDoorRotating | kDoorOpenByDistance | kDoorCloseByDistance);
  // A negative distance is stored as it stands, while a positive one is squared: 150 becomes
  // 22500. The close-by-distance flag is set in both cases.
  EXPECT_FLOAT_EQ(d3->closeDistSq, -1.0f);
  EXPECT_FLOAT_EQ(d3->openDistSq, 22500.0f);
  // 45 degrees are 45 / 360 x 65536 = 8192 units. The B side gets the same angle with the opposite
  // sign.
  EXPECT_EQ(d3->openRotationA.pitch, 8192);
  EXPECT_EQ(d3->openRotationA.yaw, 16384) << "RotateZ named with 0: a quarter turn";
  EXPECT_EQ(d3->openRotationB.pitch, -8192);
  const DoorExtension* d4 = D("Door04");
  EXPECT_FLOAT_EQ(d4->closeSpeed, 2.0f);
  EXPECT_FLOAT_EQ(d4->openSpeed, 3.0f);
  EXPECT_FLOAT_EQ(d4->closeDistSq, 90000.0f) << "0 keeps the default";
  // Fifteen characters and the closing zero fill the field. The partner's name has a longer field
  // and keeps 31 characters.
  EXPECT_EQ(std::string(d4->func), "AVeryLongFuncti") << "cut to its field";
  EXPECT_EQ(d4->hasFunc, 1u);
  EXPECT_EQ(std::string(d4->openSoundName), "AVeryLongSoundN");
  EXPECT_EQ(std::string(d4->partnerName), "APartnerNameOfMoreThanThirtyOne");
  EXPECT_EQ(d4->partner, 0u) << "a name matching no object leaves no partner";
}

// SameAs goes on reading in the other door's DOOR text, found here between two other properties,
// and does not come back. Door01 thus never reaches its own CloseSpeed:9 and keeps the default
// 0.6. Names match without regard to case, so door03 is Door03 itself: the 5 before it counts and
// the 7 after it is not read. Doors 04, 05 and 06 point in a circle, which the reading must leave
// by itself.
TEST_F(Doors, SameAsBorrowsAnotherDoorsWordsAndEnds) {
  Build({{"Door01", "DOOR:SameAs:Door02,CloseSpeed:9"},
         {"Door02", "NOCOLLIDE;DOOR:MoveZ:120,OpenSpeed:60,SynchWith:Door03;NOCOLLIDEACTOR"},
         {"Door03", "DOOR:OpenSpeed:5,SameAs:door03,OpenSpeed:7"},
         {"Door04", "DOOR:SameAs:Door05"},
         {"Door05", "DOOR:SameAs:Door06"},
         {"Door06", "DOOR:SameAs:Door04,CloseSpeed:4"},
         {"Door07", "DOOR:SameAs:Nobody,OpenSpeed:2"}});
  const DoorExtension* d1 = D("Door01");
  EXPECT_EQ(d1->doorFlags & kDoorMoving, kDoorMoving);
  EXPECT_FLOAT_EQ(d1->openPositionA.z, 120.0f);
  EXPECT_FLOAT_EQ(d1->openSpeed, 60.0f);
  EXPECT_FLOAT_EQ(d1->closeSpeed, 0.6f) << "the borrowed text replaces the rest";
  EXPECT_EQ(d1->partnerName[0], 0) << "a partner is never borrowed";
  EXPECT_FLOAT_EQ(D("Door03")->openSpeed, 5.0f) << "SameAs on itself ends the reading";
  EXPECT_NE(D("Door04"), nullptr) << "a cycle ends";
  EXPECT_FLOAT_EQ(D("Door07")->openSpeed, 2.0f) << "a missing name is read as a word";
}

// An object has one handler and one extension, and the property that comes first in the text
// claims them. A later DOOR must not replace them, or the link or mover would read a door's fields
// as its own.
TEST_F(Doors, DoorLeavesAnotherKindsExtension) {
  Build({{"Door01", "LINKTOACTOR:MAINACTOR;DOOR:MoveZ:10"}, {"Door02", "MOVER:MoveX:10;DOOR"}});
  EXPECT_EQ(O("Door01")->handler, LinkToActor_HandlerId());
  EXPECT_EQ(O("Door01")->extensionSize, sizeof(LinkExtension));
  EXPECT_EQ(O("Door02")->handler, Mover_HandlerId());
  EXPECT_EQ(D("Door01"), nullptr);
}

// The speed's unit depends on the kind of door: the same default 0.4 means turns a second when
// rotating and units a second when sliding, hence 200 / 0.4 = 500 s for this slab.
TEST_F(Doors, AMovingDoorSlidesAtItsSpeed) {
  Build({{"Door01", "DOOR:MoveZ:0"}});
  heroine->position = {550, 400, 0};
  Send("Door01", ObjMsg_Touch);
  EXPECT_EQ(O("Door01")->motionMode, kMotionMove);
  EXPECT_FLOAT_EQ(O("Door01")->timeLeft, 500.0f) << "200 units at 0.4 units a second";
  EXPECT_FLOAT_EQ(O("Door01")->velocity.z, 0.4f);
}

TEST_F(Doors, DistanceDoorsOpenForNearHoldersOnly) {
  Build({{"Door01", "DOOR:OpenDist:150,CloseDist:300"}});
  DoorExtension* d = D("Door01");
  // Along x she is 140 from the hinge, inside the 150 of OpenDist, so only her height keeps the
  // door shut. At z 90 the same spot opens it.
  heroine->position = {500 + 140, 500, 120};  // near horizontally, too high
  Frames(1);
  EXPECT_EQ(d->state, kDoorClosed);
  Send("Door01", ObjMsg_Touch);
  EXPECT_EQ(d->state, kDoorClosed) << "not opened by touch";
  heroine->position.z = 90;
  Frames(1);
  EXPECT_EQ(d->state, kDoorOpen | kDoorInMotion);
  // One second, more than the 0.625 s of the turn, so the in-motion bit is gone before the close
  // distance is tried.
  Frames(10);
  EXPECT_EQ(d->state, kDoorOpen);
  // Between the two distances, 150 and 300, the door keeps the state it has. That gap stops it
  // from swinging to and fro when a holder lingers near the edge.
  heroine->position = {500 + 250, 500, 0};
  Frames(1);
  EXPECT_EQ(d->state, kDoorOpen) << "within CloseDist";
  heroine->position = {500 + 310, 500, 0};
  Frames(1);
  EXPECT_EQ(d->state, kDoorClosed | kDoorInMotion);
}

// A lock holds against distance and open commands but not against a close command. The doors name
// each other as partners, so each step also checks what reaches the second one.
TEST_F(Doors, LocksHoldAndScriptsStillClose) {
  Build({{"Door01", "DOOR:CloseDist:1000,SynchWith:Door02"}, {"Door02", "DOOR:SynchWith:Door01"}});
  DoorExtension* a = D("Door01");
  DoorExtension* b = D("Door02");
  ASSERT_EQ(a->partner, Space_AddrOf(O("Door02")));
  Send("Door01", ObjMsg_DoorOpen);
  // She is still well within CloseDist 1000, so the door stays open when its turn ends.
  Frames(10);
  ASSERT_TRUE(a->state & kDoorOpen);
  Send("Door01", ObjMsg_DoorLock);
  EXPECT_TRUE(b->state & kDoorLocked) << "the partner follows";
  heroine->position = {5000, 5000, 0};
  Frames(3);
  EXPECT_EQ(a->state, kDoorOpen | kDoorLocked) << "a locked door does not close by distance";
  EXPECT_EQ(Send("Door01", ObjMsg_DoorGetState), a->state);
  Send("Door01", ObjMsg_DoorClose);
  EXPECT_EQ(a->state, kDoorClosed | kDoorInMotion) << "closing clears the lock";
  // An argument of -1 closes at once: no motion is left and the start rotation is back in the same
  // call, without a frame in between.
  Send("Door01", ObjMsg_DoorClose, -1);
  EXPECT_EQ(a->state, kDoorClosed);
  EXPECT_EQ(O("Door01")->motionMode, kMotionNone);
  EXPECT_EQ(O("Door01")->rotation.yaw, a->startRotation.yaw) << "snapped shut";
  // Locked A: an open command changes nothing on it but still reaches B.
  Send("Door02", ObjMsg_DoorClose, -1);
  // Names Door02 as the sender, so the lock is not passed to it. This leaves the pair in different
  // states, A locked and B free, which the next command needs.
  Object_Message(O("Door01"), ObjMsg_DoorLock, 0, Space_AddrOf(O("Door02")));
  EXPECT_FALSE(b->state & kDoorLocked) << "not sent back to the sender";
  Send("Door01", ObjMsg_DoorOpen);
  EXPECT_EQ(a->state, kDoorClosed | kDoorLocked);
  EXPECT_TRUE(b->state & kDoorOpen);
}

// gp+0: calls; gp+4: opening word; gp+8: the door.
constexpr const char* kDoorScript = R"(
.export OnDoor 1
OnDoor:
  add [gp+0], 1
  mov [gp+8], [[lp+16]]
  mov [gp+12], [lp+16]
  add [gp+12], 4
  mov [gp+4], [[gp+12]]
  ret
)";

// Partners that name each other, or form a ring, would pass a command round without end unless
// each door took it once. The script's call counter shows this for a pair: 2 after opening, 4
// after closing. Chain stands outside the ring but leads into it, so its lock must stop on coming
// round to Ring2 again, not on meeting the door that began it.
TEST_F(Doors, PartnersAndRingsHandleEachCommandOnceEach) {
  VmHarness vm;
  ASSERT_EQ(vm.Start(VmProgram("", kDoorScript)), 0);
  Build({{"DoorA", "DOOR:Func:OnDoor,SynchWith:DoorB"},
         {"DoorB", "DOOR:Func:OnDoor,SynchWith:DoorA"},
         {"Ring1", "DOOR:SynchWith:Ring2"},
         {"Ring2", "DOOR:SynchWith:Ring3"},
         {"Ring3", "DOOR:SynchWith:Ring1"},
         {"Chain", "DOOR:SynchWith:Ring2"}});
  Send("DoorA", ObjMsg_DoorOpen);
  EXPECT_EQ(vm.Word(0), 2u) << "A and B opened once each";
  EXPECT_EQ(vm.Word(4), 1u) << "opening";
  EXPECT_TRUE(D("DoorB")->state & kDoorOpen);
  Send("DoorB", ObjMsg_DoorClose);
  EXPECT_EQ(vm.Word(0), 4u);
  EXPECT_EQ(vm.Word(4), 0u) << "closing";
  EXPECT_EQ(vm.Word(8), Space_AddrOf(O("DoorA"))) << "the partner calls last, with itself";

  ActorRecord* bat = TestActors_Add("BAT", {0, 0, 0}, {{-5, -5, -5}, {5, 5, 5}});
  Send("Ring1", ObjMsg_DoorAddHolder, i32(Space_AddrOf(bat)));
  for (const char* r : {"Ring1", "Ring2", "Ring3"}) {
    // Two holders: the heroine in place 0 and the bat behind her.
    EXPECT_EQ(D(r)->holderCount, 2) << r;
    EXPECT_EQ(D(r)->holders[1].actor, Space_AddrOf(bat)) << r;
  }
  Send("Ring1", ObjMsg_DoorRemoveHolder, i32(Space_AddrOf(bat)));
  for (const char* r : {"Ring1", "Ring2", "Ring3"}) EXPECT_EQ(D(r)->holderCount, 1) << r;
  Send("Chain", ObjMsg_DoorLock);
  for (const char* r : {"Chain", "Ring1", "Ring2", "Ring3"}) EXPECT_TRUE(D(r)->state & kDoorLocked) << r;
}

// A door function may write its message record, as any handler may; an
// address of it kept past the call meets only another call's record.
TEST_F(Doors, DoorFunctionsMayWriteTheirRecord) {
  // The script keeps the record's address at gp+0, moves its own argument on by 8 bytes and writes
  // 7 there, so the third word of the record must be writable.
  VmHarness vm;
  const char* script = R"(
.export OnDoor 1
OnDoor:
  mov [gp+0], [lp+16]
  add [lp+16], 8
  mov [[lp+16]], 7
  mov [gp+4], [[lp+16]]
  ret
)";
  ASSERT_EQ(vm.Start(VmProgram("", script)), 0);
  Build({{"Door01", "DOOR:Func:OnDoor"}});
  Send("Door01", ObjMsg_DoorOpen);
  EXPECT_EQ(vm.Word(4), 7u);
  const u32 kept = vm.Word(0);
  ASSERT_NE(kept, 0u);
  // A fresh block is taken after the call to see whether it lands on the kept address. A lookup
  // that finds nothing there passes too; only finding this probe's tag fails.
  const u32 probe = Space_Alloc(16, SpaceTag("PRBE"));
  SpaceBlockInfo info;
  if (Space_Lookup(kept, &info)) {
    EXPECT_NE(info.kind, SpaceTag("PRBE")) << "the record's block went back to the space";
  }
  Space_Free(probe);
}

TEST_F(Doors, HoldersAreAddedAndRemoved) {
  Build({{"Door01", "DOOR"}});
  DoorExtension* d = D("Door01");
  std::vector<ActorRecord*> actors;
  for (i32 i = 0; i < 10; ++i)
    actors.push_back(TestActors_Add(("A" + std::to_string(i)).c_str(), {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}}));
  // The heroine holds place 0, so A0 to A8 fill places 1 to 9. A9 finds the list full and
  // overwrites A8 in the last place, leaving A7 in place 8.
  for (i32 i = 0; i < 10; ++i) Send("Door01", ObjMsg_DoorAddHolder, i32(Space_AddrOf(actors[i])));
  EXPECT_EQ(d->holderCount, 10);
  EXPECT_EQ(d->holders[9].actor, Space_AddrOf(actors[9])) << "the eleventh replaced the tenth";
  EXPECT_STREQ(d->holders[9].name, "A9");
  EXPECT_EQ(d->holders[8].actor, Space_AddrOf(actors[7])) << "after the heroine";
  Send("Door01", ObjMsg_DoorAddHolder, 0);
  EXPECT_EQ(d->holderCount, 10) << "a null actor is no holder";

  // Init puts the list back to the heroine alone. After two additions it reads heroine, A0, A1;
  // removing her moves A1 into place 0 and leaves A0 where it was, so the order of holders is not
  // kept.
  Send("Door01", ObjMsg_Init);
  Send("Door01", ObjMsg_DoorAddHolder, i32(Space_AddrOf(actors[0])));
  Send("Door01", ObjMsg_DoorAddHolder, i32(Space_AddrOf(actors[1])));
  Send("Door01", ObjMsg_DoorRemoveHolder, i32(Space_AddrOf(heroine)));
  EXPECT_EQ(d->holderCount, 2);
  EXPECT_EQ(d->holders[0].actor, Space_AddrOf(actors[1])) << "the last moved into place 0";
  Send("Door01", ObjMsg_DoorRemoveHolder, i32(Space_AddrOf(heroine)));
  EXPECT_EQ(d->holderCount, 2) << "not a holder: nothing changes";
}

// Addresses differ from one run to the next, so the snapshot clears them and a restore looks
// partner and holders up by their stored names.
TEST_F(Doors, TheSnapshotStoresNoAddressesAndARestoreFindsThemAgain) {
  Build({{"Door01", "DOOR:CloseDist:1000,SynchWith:Door02"}, {"Door02", "DOOR:SynchWith:Door01"}});
  Send("Door01", ObjMsg_DoorOpen);
  Frames(10);
  Blob blob;
  ASSERT_EQ(Objects_SaveState(&blob), 1);
  const i32 index = PtrArray_Find(&gLevelObjects, Space_AddrOf(O("Door01")));
  u8* bytes = Space_Array<u8>(blob.data.a, blob.byteSize);
  // The blob starts with one fixed-size record per object, followed by the extensions one after
  // another in the same order. The door's own extension lies behind those of the objects before
  // it, whose sizes the loop adds up.
  u64 at = u64(blob.count) * sizeof(ObjectStateRecord);
  for (i32 i = 0; i < index; ++i) {
    ObjectStateRecord r;
    std::memcpy(&r, bytes + u64(i) * sizeof r, sizeof r);
    at += r.extension;
  }
  DoorExtension stored;
  std::memcpy(&stored, bytes + at, sizeof stored);
  EXPECT_EQ(stored.partner, 0u);
  EXPECT_EQ(stored.farVertex, 0u);
  EXPECT_EQ(stored.holders[0].actor, 0u);
  EXPECT_STREQ(stored.holders[0].name, "MAINACTOR");
  // A broken count and a holder nobody answers to.
  stored.holderCount = 50;
  std::strcpy(stored.holders[1].name, "NOBODY");
  std::memcpy(bytes + at, &stored, sizeof stored);
  // Changes the live door, so that finding it open afterwards proves the state came from the blob.
  D("Door01")->state = kDoorClosed;
  ASSERT_EQ(Objects_RestoreState(&blob), 1);
  DoorExtension* d = D("Door01");
  EXPECT_EQ(d->state, kDoorOpen);
  // The count of 50 is cut to the size of the array, or later walks over the holders would run
  // past its end.
  EXPECT_EQ(d->holderCount, kDoorMaxHolders);
  EXPECT_EQ(d->partner, Space_AddrOf(O("Door02")));
  EXPECT_NE(d->farVertex, 0u);
  EXPECT_EQ(d->holders[0].actor, Space_AddrOf(heroine));
  EXPECT_EQ(d->holders[1].actor, 0u);
  // The null holders take no part: the heroine alone closes it.
  heroine->position = {5000, 5000, 0};
  Frames(1);
  EXPECT_TRUE(d->state & kDoorClosed);
  BlobFree(&blob);
}

// CREAK stands twice in the sound list, once before the level bank and once as its first entry. A
// search of the full list would stop at index 0, so getting first proves that the bank's bounds
// are used.
TEST_F(Doors, SoundsPlayThroughTheLevelBank) {
  SoundTest_Start();
  const std::vector<u8> data(2000, 0x10);
  SoundTest_Add3D(data, 100, 1000);  // outside the level bank
  const i32 first = SoundTest_Add3D(data, 100, 1000);
  SoundTest_Add3D(data, 100, 1000);
  std::strncpy(RecordArray_Get<SoundSample3D>(&gSoundList3D, 0)->name, "CREAK", 16);
  std::strncpy(RecordArray_Get<SoundSample3D>(&gSoundList3D, first)->name, "CREAK", 16);
  std::strncpy(RecordArray_Get<SoundSample3D>(&gSoundList3D, first + 1)->name, "SLAM", 16);
  gSoundBankLevel3D = {first, 2, 1};
  Build({{"Door01", "DOOR:OpenSound:CREAK,CloseSound:SLAM"}, {"Door02", "DOOR:OpenSound:NONE"}});
  const DoorExtension* d = D("Door01");
  EXPECT_EQ(d->openSound, first) << "found within the level bank";
  EXPECT_EQ(d->closeSound, first + 1);
  EXPECT_EQ(D("Door02")->openSound, -1);
  EXPECT_EQ(D("Door02")->closeSound, -1);
  Send("Door01", ObjMsg_DoorOpen);
  // A channel of 0 or more marks a sample that is playing, a negative one a silent sample.
  EXPECT_GE(RecordArray_Get<SoundSample3D>(&gSoundList3D, first)->channel, 0);
  EXPECT_LT(RecordArray_Get<SoundSample3D>(&gSoundList3D, first + 1)->channel, 0);
  Send("Door01", ObjMsg_DoorClose);
  EXPECT_GE(RecordArray_Get<SoundSample3D>(&gSoundList3D, first + 1)->channel, 0);
  // A sound index of -1 must be skipped when the door opens, not used to index the list.
  Send("Door02", ObjMsg_DoorOpen);
  gSoundBankLevel3D = {};
  SoundTest_Stop();
}

// A mover's waypoint is the one it is heading for. Repeated Move words add up, so Lift1 goes from
// x 500 to 650 and needs 150 / 100 = 1.5 s at the default speed. StartOnRun sets it off in the
// property pass, before a frame has run.
TEST_F(Doors, MoversTravelBetweenTheirWaypoints) {
  Build({{"Lift1", "MOVER:MoveX:100,MoveX:50,StartOnRun"},
         {"Lift2", "MOVER:MoveZ:100,Speed:50,StartOnRun,MoveOnce"},
         {"Lift3", "MOVER:MoveY:100"}});
  LevelObject* l1 = O("Lift1");
  const MoverExtension* m1 = Mover_Extension(l1);
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1->waypoint, 1);
  EXPECT_FLOAT_EQ(m1->waypoints[1].x, 650.0f);
  EXPECT_FLOAT_EQ(l1->velocity.x, 100.0f);
  EXPECT_FLOAT_EQ(l1->timeLeft, 1.5f);
  EXPECT_EQ(l1->motionMode, kMotionMove);

  LevelObject* l2 = O("Lift2");
  const MoverExtension* m2 = Mover_Extension(l2);
  // 100 units at 50 a second take 20 frames; the twenty-first already carries the lift 5 units
  // back down. MoveOnce clears running as the return begins, not when it ends.
  Frames(21);  // 2 s up, then the trip back starts
  EXPECT_FLOAT_EQ(l2->position.z, 100.0f - 50.0f * 0.1f);
  EXPECT_EQ(m2->waypoint, 0);
  EXPECT_EQ(m2->running, 0u);
  Frames(30);
  EXPECT_NEAR(l2->position.z, 0.0f, 1e-3f);
  EXPECT_EQ(l2->motionMode, kMotionNone) << "a MoveOnce mover stays at waypoint 0";
  Send("Lift2", ObjMsg_MoverStart);
  EXPECT_EQ(m2->waypoint, 1);
  EXPECT_EQ(m2->running, 1u);

  LevelObject* l3 = O("Lift3");
  EXPECT_EQ(l3->motionMode, kMotionNone) << "waits for its start";
  // Lift3 is the third slab, so it starts at y 800, and five frames at 100 units a second bring it
  // halfway, to 850.
  Send("Lift3", ObjMsg_MoverStart);
  Frames(5);
  EXPECT_NEAR(l3->position.y, 800.0f + 50.0f, 1e-3f);
  Send("Lift3", ObjMsg_MoverStart);
  EXPECT_LT(l3->velocity.y, 0.0f) << "a start while travelling turns it back";
  EXPECT_EQ(Mover_Extension(l3)->waypoint, 0);
}

}  // namespace
