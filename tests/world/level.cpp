/*
 * Starts, advances and unloads levels through the global request flags, then checks the state each
 * step leaves in the level, actor, sound, fade and item globals. A LevelTest case writes its files
 * into a temporary directory and enters a part with Jump, which raises both request flags; raising
 * gLevelEndRequest alone before Level_Advance moves on to the next part instead. All of this state
 * is global and outlives a test, so SetUp resets part of it and TearDown unloads whatever still
 * runs. The LevelScript cases have no such fixture: they run small script programs in a VmHarness
 * and read back the words those stored.
 */
#include "world/level.h"

#include "actors/actor.h"
#include "actors/camera.h"
#include "actors/clip.h"
#include "actors/fade.h"
#include "actors/player.h"
#include "core/frametime.h"
#include "core/log.h"
#include "frontend/frontend.h"
#include "frontend/spellbook.h"
#include "game/frame.h"
#include "platform/clock.h"
#include "render/camera.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/world_writer.h"
#include "tests/support/actor_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/test_clock.h"
#include "world/campath.h"
#include "world/levelmesh.h"
#include "world/physics.h"
#include "world/trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

// The entries of seen that expected names, in order.
std::vector<std::string> Watched(const std::vector<std::string>& seen,
                                 const std::vector<std::string>& expected) {
  // The set serves only the lookup; order and repeats come from seen. With expected {A, B}, a log
  // of A, X, B, A gives A, B, A, so a step that ran twice fails the comparison just as one out of
  // order does.
  const std::set<std::string> names(expected.begin(), expected.end());
  std::vector<std::string> out;
  for (const std::string& s : seen)
    if (names.count(s)) out.push_back(s);
  return out;
}
struct LevelTest : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install();  // the loading and fade frames draw
    G_LevelNum = G_LevelPartNum = 1;
    // The two request flags are not reset here: a test raises them itself right before it calls
    // Level_Advance.
    gLevelLoaded = gContinuePlay = gGameEnding = gPlayIntro = 0;
    // Each test begins with the heroine's group on disk; the test that needs her missing deletes
    // this file again. A failed assertion here keeps the test body from running.
    ASSERT_TRUE(Fixture_WriteFile(dir.Path() + "/DATA/GROUPS/BONEMIRN.SKG", DemoData_HeroineGroup()));
  }
  void TearDown() override {
    // Runs also when an assertion ended the test early, so no running part is carried over into
    // the next test.
    Level_Unload();
    Log_Close();
  }
  // With gLevelJumpRequest raised, the advance starts exactly the level and part set here. Without
  // it, the same call would treat them as the part just finished and go to the one after.
  void Jump(i32 level, i32 part) {
    G_LevelNum = level;
    G_LevelPartNum = part;
    gLevelJumpRequest = gLevelEndRequest = 1;
    Level_Advance();
  }
};

}  // namespace

TEST_F(LevelTest, StartRunsItsStepsInOrder) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  // The log has to be open before the jump, as the step lines checked below are written while the
  // part loads.
  Log_Start();
  Jump(1, 1);
  ASSERT_EQ(gLevelLoaded, 1);
  EXPECT_EQ(gSectorLevel, 0);
  EXPECT_EQ(gLevelJumpRequest, 0);
  EXPECT_EQ(gContinuePlay, 0);
  EXPECT_EQ(gWorldVisible, 1);
  EXPECT_EQ(gSuppressSpawnMsg, 0);
  EXPECT_GT(gLevelMesh.faceCount, 0u);
  EXPECT_GT(gLevelCells.count, 0);
  EXPECT_EQ(gLevelCameras.count, 1);
  EXPECT_EQ(gLevelStartActorCount, 1) << "the heroine";
  ASSERT_NE(gMainActor, nullptr);
  EXPECT_STREQ(gMainActor->name, "MAINACTOR");
  // Placed by her spawn at the file's start location.
  EXPECT_EQ(gMainActor->position.x, 2000.0f);
  EXPECT_EQ(gMainActor->position.y, 2000.0f);
  ASSERT_TRUE(GameState_IsValid(gLevelStartState)) << "the level-start snapshot";
  EXPECT_EQ(gFade.active, 1u) << "a fresh part fades in";

  const std::vector<std::string> lines = LogTest_Lines();
  const std::vector<std::string> logSteps = {"Initializing level",
                                             "Loading DATA\\LEVEL01\\L01P1.NOS",
                                             "Loading DATA\\LEVEL01\\L01P1.OFF",
                                             "Loading Level Resource",
                                             "     Resource : START LOCATION",
                                             "     Resource : LEVEL CAMERA",
                                             "LEVEL Loading done"};
  // Lines not listed in logSteps are dropped first, so other log output may change freely; the
  // listed ones must each appear once and in this order.
  EXPECT_EQ(Watched(lines, logSteps), logSteps);

  // Starting again closes the running part first.
  Jump(1, 1);
  EXPECT_EQ(gLevelLoaded, 1);
  // The heroine alone: had the first run's actors stayed, the list would hold her twice.
  EXPECT_EQ(gActorList.count, 1);
}

// The demo part's level-end trigger ends it through the level advance: the
// next part by the level table starts.
TEST_F(LevelTest, LevelEndTriggerStartsTheNextPart) {
  ASSERT_TRUE(DemoData_WriteLevel(dir.Path()));
  Jump(1, 1);
  ASSERT_EQ(gLevelLoaded, 1);
  ASSERT_EQ(gTriggers.count, 3);  // the level end and the cinematic's two
  EXPECT_EQ(gZones.count, 1);
  ASSERT_NE(gMainActor, nullptr);
  Triggers_Update();
  EXPECT_EQ(gLevelEndRequest, 0) << "she starts away from it";
  const Vec3 exit = DemoData_ExitCentre();
  gMainActor->position = {exit.x, exit.y, 180.0f};  // on the top step
  // Moving her raises nothing by itself; the request appears once the triggers are updated with
  // her new position.
  Triggers_Update();
  ASSERT_EQ(gLevelEndRequest, 1);
  Level_Advance();
  // Level 1 has a single part, so the part after 1, 1 is 2, 1 and not 1, 2.
  EXPECT_EQ(G_LevelNum, 2);
  EXPECT_EQ(G_LevelPartNum, 1);
  EXPECT_EQ(gLevelLoaded, 1);
  EXPECT_EQ(gLevelEndRequest, 0);
  EXPECT_EQ(gTriggers.count, 0) << "the next part has its own triggers";
}

// The advance fades out through the program's whole frame, the world
// standing still in every fade frame, before the next part starts.
TEST_F(LevelTest, AdvanceDrawsItsFadeFramesWithTheWorldFrozen) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 4, 1));
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 4, 2));
  Jump(4, 1);
  ASSERT_EQ(gLevelLoaded, 1);
  // Static, as is frames below, so that the lambdas can change them without capturing anything.
  static u32 now;
  now = Plat_TimeMs();
  // Each reading of the clock moves it on by 100 ms, so the fade runs to its end without real
  // waiting. It starts from the current time and therefore never goes backwards.
  Plat_SetClock([] { return now += 100; });
  static std::vector<std::pair<i32, u32>> frames;  // frozen, step
  frames.clear();
  // Called for each fade frame: it notes the frozen flag and the time step before drawing, so the
  // values are those the frame is drawn with.
  gLevelFadeFrame = [] {
    frames.push_back({gLevelFrozen, G_TickPast});
    Render_Frame();
  };
  gLevelEndRequest = 1;
  Level_Advance();
  // The hook and the clock are put back before the first check that can end the test, so a failure
  // does not leave them to later tests.
  gLevelFadeFrame = nullptr;
  TestClock_Use();
  EXPECT_EQ(G_LevelNum, 4);
  EXPECT_EQ(G_LevelPartNum, 2);
  EXPECT_EQ(gLevelLoaded, 1);
  EXPECT_EQ(gLevelFrozen, 0);
  // Seven steps of 100 ms fill 0.7 s, but one frame may read the clock more than once, so only a
  // low bound is asked for.
  ASSERT_GE(frames.size(), 2u) << "a 0.7 s fade in 100 ms frames";
  for (const auto& [frozen, step] : frames) {
    EXPECT_EQ(frozen, 1);
    EXPECT_EQ(step, 0u);
  }
}

// The .CMR path is read only when the level file gave no cameras.
TEST_F(LevelTest, CameraPathFileOnlyWithoutLevelCameras) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  // Three default nodes, against the single camera of the demo level file: the count alone tells
  // which source was used.
  ASSERT_TRUE(Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 1, "CMR"), Fixture_CmrFile({{}, {}, {}})));
  Jump(1, 1);
  EXPECT_EQ(gLevelCameras.count, 1) << "the level file's own camera";
  // Replaces the level file by one with a start location and no camera chunk, while the .CMR file
  // stays as it was.
  ChunkWriter lev;
  lev.Add("START LOCATION", Fixture_StartLocation({0, 0, 0}, {0, 0, 0}));
  ASSERT_TRUE(Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 1, "LEV"), lev.out.bytes));
  Jump(1, 1);
  EXPECT_EQ(gLevelCameras.count, 3);
  EXPECT_EQ(gCurLevelCamera, 0);
}

TEST_F(LevelTest, SoundBanksLoadInOrderAndGoWithTheLevel) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  // Writes a sound list of n entries, each with 64 data bytes. The different lengths used below
  // make a bank that is loaded out of turn show up in its first index.
  auto list = [&](const std::string& path, i32 n, bool threeD) {
    std::vector<SoundListEntry> entries;
    for (i32 i = 0; i < n; ++i) entries.push_back({"S" + std::to_string(i), std::vector<u8>(64, u8(i))});
    ASSERT_TRUE(Fixture_WriteFile(dir / path, Fixture_SoundList(entries, threeD)));
  };
  list("DATA/sound/gameSND.lst", 2, false);
  list("DATA/LEVEL01/music.lst", 3, false);
  list("DATA/sound/MIRNSND.LST", 6, false);
  list("DATA/LEVEL01/L01P1.lst", 1, false);
  list("DATA/LEVEL01/L01P1.ls3", 2, true);
  list("DATA/sound/MagicSND.ls3", 4, true);
  SoundTest_Start();
  // Any value but 0 would do; it makes the reset by the level start visible.
  gMusicPhase = 10;
  Jump(1, 1);
  ASSERT_EQ(gLevelLoaded, 1);
  // First index, count and loaded flag. The four flat lists share one numbering: 2 game sounds put
  // music at 2, its 3 put the heroine at 5, and her 6 put the quest sound at 11. The 3D lists
  // count from 0 on their own, so the magic bank follows the level's 2 sounds at 2.
  const SoundBank expected[] = {{0, 2, 1}, {2, 3, 1}, {5, 6, 1}, {11, 1, 1}, {0, 2, 1}, {2, 4, 1}};
  const SoundBank* banks[] = {&gSoundBankGame,  &gSoundBankMusic,   &gSoundBankHeroine,
                              &gSoundBankQuest, &gSoundBankLevel3D, &gSoundBankMagic};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(banks[i]->first, expected[i].first) << i;
    EXPECT_EQ(banks[i]->count, expected[i].count) << i;
  }
  EXPECT_EQ(gMusicPhase, 0) << "the playlist starts again with the level";
  // Gives the unload a started sound to stop, for the channel check below.
  SND_Play(gSoundBankGame.first, 1);
  Level_Unload();
  for (const SoundBank* b : banks) EXPECT_EQ(b->loaded, 0);
  EXPECT_EQ(gSoundList2D.count, 0);
  EXPECT_EQ(gSoundList3D.count, 0);
  // The 12 flat sounds loaded above could not fit in a capacity of 10, so this cannot be the old
  // list merely emptied.
  EXPECT_EQ(gSoundList2D.capacity, 10) << "level unload makes the lists again";
  EXPECT_EQ(gSoundChannels[0].buffer, nullptr) << "every channel stopped";
  SoundTest_Stop();
}

// A start asks once whether others changed the files: each start sees what
// they made or changed before it began.
TEST_F(LevelTest, EachStartSeesTheFilesOthersChangedBeforeIt) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  auto music = [&](i32 n) {
    std::vector<SoundListEntry> entries;
    for (i32 i = 0; i < n; ++i) entries.push_back({"M" + std::to_string(i), std::vector<u8>(64, u8(i))});
    ASSERT_TRUE(Fixture_WriteFile(dir / "DATA/LEVEL01/music.lst", Fixture_SoundList(entries, false)));
  };
  SoundTest_Start();
  // With 0 no file is written, so the first start finds none. The second start must notice that
  // the file now exists, and the third that its contents changed from 3 entries to 5; a remembered
  // miss or an old listing would fail one of them.
  for (const i32 tracks : {0, 3, 5}) {
    SCOPED_TRACE(tracks);
    if (tracks) music(tracks);
    Jump(1, 1);
    ASSERT_EQ(gLevelLoaded, 1);
    EXPECT_EQ(gSoundBankMusic.count, tracks);
  }
  SoundTest_Stop();
}

TEST_F(LevelTest, PendingSnapshotIsRestoredInsteadOfLevelStart) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  Jump(1, 1);
  ASSERT_NE(gMainActor, nullptr);
  // Far from the file's start location at 2000, 2000, so a restored position cannot be mistaken
  // for a fresh spawn.
  gMainActor->position = {123.0f, -45.0f, 6.0f};
  GameState* pending = nullptr;
  ASSERT_EQ(GameState_Save(&pending), 1);
  // Hands the snapshot over: the restore frees it, and the test must not use pending after the
  // jump.
  pending->releaseAfterRestore = 1;
  gPendingSnapshot = pending;
  // The first start left its fade-in running; cleared here, so that an active fade after the
  // second start could only come from that start.
  gFade = {};
  Jump(1, 1);
  EXPECT_EQ(gPendingSnapshot, nullptr) << "restored and freed";
  ASSERT_NE(gMainActor, nullptr);
  EXPECT_EQ(gMainActor->position.x, 123.0f);
  EXPECT_EQ(gMainActor->position.y, -45.0f);
  ASSERT_TRUE(GameState_IsValid(gLevelStartState));
  EXPECT_EQ(gFade.active, 0u) << "no fade-in for a restore";
  // The level-start snapshot is the fresh part, not the loaded game.
  ASSERT_EQ(GameState_Restore(gLevelStartState), 1);
  EXPECT_NE(gMainActor->position.x, 123.0f);
}

// Without her group the part runs without her: no actor stands in for her,
// the per-frame work that needs her is skipped and the level is still drawn
// from the camera as it stands.
TEST_F(LevelTest, WithoutTheHeroinesGroupThePartRunsWithoutHer) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  // SetUp wrote this file, so it has to go before the jump loads the part.
  std::filesystem::remove(dir.Path() + "/DATA/GROUPS/BONEMIRN.SKG");
  Jump(1, 1);
  ASSERT_EQ(gLevelLoaded, 1);
  EXPECT_EQ(gMainActor, nullptr);
  EXPECT_EQ(gActorList.count, 0);
  gCamera.position = {200, 2000, 100};  // inside the room, looking along +x
  gCamera.rotation = Rot3{};
  // A step above zero, so the calls below have time to act on and do not pass merely because
  // nothing moved.
  G_TimePast = 0.02f;
  // gMainActor is null through these four calls; each must return without reaching through it.
  PlayerControl_Update();
  MainActor_Physics();
  Triggers_Update();
  Game_CameraFollow();
  gFade.active = 0;
  // Drops what the loading frames drew, so the polygons counted below come from this one frame.
  RecBackend_Clear();
  Render_Frame();
  EXPECT_GT(RecBackend_Get().polys.size(), 0u) << "the level's faces";
}

// The actors go first: while their destroy messages run, their groups and
// the skinned clips are still there.
TEST_F(LevelTest, UnloadDestroysTheActorsBeforeTheirGroupsAndClips) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  TestActors_Reset();
  if (!gClipPool.data) SkelPools_Init();
  Jump(1, 1);
  ASSERT_NE(gMainActor, nullptr);
  // Added once the part runs, so that the unload destroys it along with the heroine.
  ActorRecord* watcher = TestActors_Add("WATCHER", {0, 0, 0}, {{-1, -1, -1}, {1, 1, 1}});
  // -1 stands for no destroy message seen; the checks for more than 0 below then fail instead of
  // passing by accident.
  i32 groups = -1, clips = -1;
  TestActors_Recorder().answer = [&](ActorRecord* r, u32 message, u32) {
    // Reads the pool sizes at the moment of the message. After the unload it would be too late to
    // tell which went first.
    if (r == watcher && message == ActorMsg_Destroy) groups = gGroupPool.count, clips = gClipPool.count;
    return 0u;
  };
  Level_Unload();
  EXPECT_GT(groups, 0) << "the heroine's group";
  EXPECT_GT(clips, 0) << "her clips";
  EXPECT_EQ(gActorList.count, 0);
}

TEST_F(LevelTest, MissingMeshReturnsToTheMenuAndLeaksNothing) {
  // No level files were written, so this start fails. It also comes before the measurement, which
  // lets anything set up once on a first start be in place already.
  Jump(1, 1);
  EXPECT_EQ(gLevelLoaded, 0);
  EXPECT_EQ(gMenuPage, 0) << "back to the main menu";
  const u32 used = Space_BytesInUse(), blocks = Space_BlockCount();
  // Four more failed starts must end at the same byte and block counts, so even one block kept per
  // attempt would show.
  for (int i = 0; i < 4; ++i) Jump(1, 1);
  EXPECT_EQ(Space_BytesInUse(), used);
  EXPECT_EQ(Space_BlockCount(), blocks);
  EXPECT_EQ(gLevelLoaded, 0);
}

TEST_F(LevelTest, NosLinkChainsEnd) {
  ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), 1, 1));
  const std::string nos11 = Fixture_LevelFile(dir.Path(), 1, 1, "NOS");
  const std::string nos21 = Fixture_LevelFile(dir.Path(), 2, 1, "NOS");
  // The file for part 1, 1 and the one for 2, 1; an empty second writes nothing.
  struct Case {
    const char* name;
    std::vector<u8> first, second;
  };
  // The third case goes from 1, 1 to 2, 1 and then circles there: a reader that only watched for a
  // return to the start would never stop. The last one is cut after six bytes and must not be
  // followed at all.
  const Case cases[] = {
      {"self link", Fixture_NosLink(1, 1), {}},
      {"two-part cycle", Fixture_NosLink(2, 1), Fixture_NosLink(1, 1)},
      {"loop that does not include the start", Fixture_NosLink(2, 1), Fixture_NosLink(2, 1)},
      {"cut link", std::vector<u8>{'N', 'O', 'S', 'L', 1, 0}, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Fixture_WriteFile(nos11, c.first));
    // The directory is shared by all cases, so a case without a second file still finds the link
    // an earlier case wrote for 2, 1.
    if (!c.second.empty()) {
      ASSERT_TRUE(Fixture_WriteFile(nos21, c.second));
    }
    Jump(1, 1);
    EXPECT_EQ(gLevelLoaded, 1) << c.name << ": loads as the mesh level";
    EXPECT_EQ(gSectorLevel, 0) << c.name;
  }
}

TEST_F(LevelTest, AdvanceWalksEveryPartAndEndsInTheOutro) {
  // Writes every part the level table names, so no advance below can stop at a missing file.
  for (i32 level = 1; level <= kLevelCount; ++level)
    for (i32 part = 1; part <= Level_PartCount(level); ++part)
      ASSERT_TRUE(Fixture_WriteDemoLevel(dir.Path(), level, part));
  Jump(1, 1);
  ASSERT_EQ(gLevelLoaded, 1);
  // A carried item survives the advance, the others go.
  RecordArray_Free(&gPlayerItems);
  // Made anew so that the item counts below start from a list this test filled itself.
  RecordArray_Init(&gPlayerItems, sizeof(InventoryItem), 4, 4);
  InventoryItem carried{}, plain{};
  carried.flags = kItemCarriedFlag;
  // The carried item stands between two plain ones, so keeping simply the first or the last item
  // would not pass unnoticed.
  RecordArray_Append(&gPlayerItems, &plain);
  RecordArray_Append(&gPlayerItems, &carried);
  RecordArray_Append(&gPlayerItems, &plain);

  std::vector<std::pair<i32, i32>> visited{{1, 1}};
  // The start plus 24 advances visit all 25 parts.
  for (int step = 0; step < 24; ++step) {  // 25 parts in all
    gLevelEndRequest = 1;
    Level_Advance();
    ASSERT_EQ(gLevelLoaded, 1) << step;
    EXPECT_EQ(gContinuePlay, 0);
    visited.push_back({G_LevelNum, G_LevelPartNum});
    if (step == 0) {
      EXPECT_EQ(gPlayerItems.count, 1);
    }
  }
  // Levels 1 to 3 have one part each and fill places 0 to 2; level 4 has two, at 3 and 4, so level
  // 5 starts at 5.
  EXPECT_EQ(visited[4], (std::pair<i32, i32>{4, 2}));
  EXPECT_EQ(visited[5], (std::pair<i32, i32>{5, 1}));
  EXPECT_EQ(visited.back(), (std::pair<i32, i32>{16, 2}));

  // Nothing follows 16, 2, so this end request leads to the outro, which unloads the level and
  // sets the numbers back to 1, 1.
  gLevelEndRequest = 1;
  Level_Advance();
  EXPECT_EQ(gLevelLoaded, 0);
  EXPECT_EQ(G_LevelNum, 1);
  EXPECT_EQ(G_LevelPartNum, 1);
  EXPECT_EQ(gGameEnding, 0);
  EXPECT_EQ(gMenuPage, 0) << "the main menu after the outro";

  // A jump resets the possessions.
  RecordArray_Append(&gPlayerItems, &carried);
  Jump(4, 2);
  EXPECT_EQ(gLevelLoaded, 1);
  // Even the carried item goes: the flag protects it when a part ends, not on a jump.
  EXPECT_EQ(gPlayerItems.count, 0);
  EXPECT_STREQ(gLevelPartName, "L04P2");
  RecordArray_Free(&gPlayerItems);
}

TEST_F(LevelTest, LevelNumbersOutsideTheTableAreNotLookedUp) {
  G_LevelNum = 99;
  G_LevelPartNum = 1;
  gLevelEndRequest = 1;
  Level_Advance();
  EXPECT_EQ(G_LevelNum, 1) << "past the last level: the outro";
  G_LevelNum = -7;
  G_LevelPartNum = 1;
  gLevelEndRequest = 1;
  Level_Advance();
  // Below the table the number just moves up by one, from -7 to -6. This test wrote no level
  // files, so nothing is loaded.
  EXPECT_EQ(G_LevelNum, -6);
  EXPECT_EQ(gLevelLoaded, 0);
}

#include "tests/support/vm_harness.h"

// The level script's functions run in order, with their argument words.
TEST(LevelScript, CallsOnLevelLoadLevelInitOnLevelStartAndLevelClose) {
  VmHarness h;
  // The word at gp+0 counts calls. Each function raises it and stores the new count in its own
  // place (16, 32, 48 and 64), followed by the arguments it keeps, so the counts give the order of
  // the calls. LevelClose takes three words and stores the last two.
  const std::string functions =
      ".export OnLevelLoad 2\n.export LevelInit 0\n.export OnLevelStart 1\n.export LevelClose 3\n"
      "OnLevelLoad: add [gp+0], 1\n mov [gp+16], [gp+0]\n mov [gp+20], [lp+16]\n"
      " mov [gp+24], [lp+20]\n ret\n"
      "LevelInit: add [gp+0], 1\n mov [gp+32], [gp+0]\n ret\n"
      "OnLevelStart: add [gp+0], 1\n mov [gp+48], [gp+0]\n mov [gp+52], [lp+16]\n ret\n"
      "LevelClose: add [gp+0], 1\n mov [gp+64], [gp+0]\n mov [gp+68], [lp+20]\n"
      " mov [gp+72], [lp+24]\n ret\n";
  ASSERT_EQ(h.Start(VmProgram("mov [gp+0], 0", functions)), 0);
  RecBackend_Install();
  ASSERT_TRUE(Fixture_WriteDemoLevel(h.dir.Path(), 4, 2));
  G_LevelNum = 4;
  G_LevelPartNum = 2;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  ASSERT_EQ(gLevelLoaded, 1);
  EXPECT_EQ(h.Word(16), 1u);
  EXPECT_EQ(h.Word(20), 4u);
  EXPECT_EQ(h.Word(24), 2u);
  EXPECT_EQ(h.Word(32), 2u);
  EXPECT_EQ(h.Word(48), 3u);
  EXPECT_EQ(h.Word(52), 0u) << "OnLevelStart always receives 0";
  // Both flags with the numbers left at 4, 2 start the same part again, which closes the running
  // one first: LevelClose is call 4 and the new OnLevelLoad call 5.
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  EXPECT_EQ(h.Word(64), 4u) << "the running part closes first";
  EXPECT_EQ(h.Word(68), 4u);
  EXPECT_EQ(h.Word(72), 2u);
  EXPECT_EQ(h.Word(16), 5u);
  // There is no TearDown here, so the test unloads the part itself, while the harness still
  // exists.
  Level_Unload();
}

#include "script/vm_api.h"

// Scripts reach the level and part numbers in place and end the part.
TEST(LevelScript, HostVariablesAndGameEndLevel) {
  VmHarness h;
  // The words at gp+64 and gp+68 hold the addresses of the two host variables, so the double
  // brackets read and write the variables themselves. The script saves the old level number, 3,
  // then writes 7 and 2 and asks for the end of the part.
  const std::string body =
      " mov [gp+0], [[gp+64]]\n mov [[gp+64]], 7\n mov [[gp+68]], 2\n"
      " enter 32, 3\n xcall Game_EndLevel\n ret\n";
  G_LevelNum = 3;
  gLevelEndRequest = 0;
  // Starts raised to show that Game_EndLevel clears it: the script's request is an ordinary end,
  // not a jump.
  gLevelJumpRequest = 1;
  ASSERT_EQ(h.Start(VmProgram(body, ".import Game_EndLevel\n.var G_LevelNum 64\n.var G_LevelPartNum 68\n"),
                    ScriptExternalFunctions(), ScriptExternalVariables()),
            0);
  EXPECT_EQ(h.Word(0), 3u);
  EXPECT_EQ(G_LevelNum, 7);
  EXPECT_EQ(G_LevelPartNum, 2);
  EXPECT_EQ(gLevelEndRequest, 1);
  EXPECT_EQ(gLevelJumpRequest, 0);
}
