// The save/load page on the fixture interface: the list read from the save
// folder (files that do not check out left out), Save writing a numbered
// save with its thumbnail once per visit, Load restoring at once or
// switching parts, Delete after its question, the numbering, the column
// sorts, local times, the double-click window and the held arrow's
// auto-repeat.
#include "tests/support/interface_fixture.h"

#include "actors/actor.h"
#include "core/input.h"
#include "core/lzh.h"
#include "core/space.h"
#include "core/timer.h"
#include "frontend/saveload.h"
#include "render/material.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/save_writer.h"
#include "world/level.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct SavePage : InterfaceTest {
  void SetUp() override {
    InterfaceTest::SetUp();
    setenv("TZ", "UTC0", 1);
  }
  void TearDown() override {
    if (gMenuSaveLoadPage) SaveLoadPage_Leave();
    unsetenv("TZ");
    InterfaceTest::TearDown();
  }
  // The menu's main page (opened when closed), then its "Save/Load".
  void Open() {
    if (!gMenuOpen) Menu_Open(kMenuPageMain);
    Frames(1);
    MainMenu_Execute(kMenuCmdSaveLoad, nullptr);
    Frames(1);
    ASSERT_EQ(gSavePageReady, 1);
  }
  static const MenuHotRect& Button(i32 id) {
    for (const MenuHotRect& r : gSaveHotRects)
      if (r.id == id) return r;
    return gSaveHotRects[0];
  }
  // The pointer onto the button for a frame; then a press of the left button.
  void Over(i32 id) {
    const MenuHotRect& r = Button(id);
    Pointer((f32(r.x) + f32(r.w) * 0.5f) / 640.0f, (f32(r.y) + f32(r.h) * 0.5f) / 480.0f);
    Frames(1);
  }
  void Down(u32 ms = 50) {
    gMouseButtons.held[0] = 0x80;
    gMouseButtons.pressed[0] = 1;
    Frames(1, ms);
  }
  void Up(u32 ms = 50) {
    gMouseButtons.held[0] = 0;
    Frames(1, ms);
  }
  void Click(i32 id) {
    Over(id);
    Down();
    Up();
  }
  // "Move Forward" or "Move Backward" pressed for a frame: the list keys.
  void Move(u32 action) {
    Press(action);
    Frames(1);
    Release(action);
  }
  // Up to the first entry, then down to the save of that number.
  void SelectNumber(i32 number) {
    for (i32 i = 0; i < gSaveList.count; ++i) Move(ACTION_MOVE_FORWARD);
    for (i32 i = 0; i < gSaveList.count && SaveList_Selected()->number != number; ++i) Move(ACTION_MOVE_BACKWARD);
    ASSERT_EQ(SaveList_Selected()->number, number);
  }
  static std::vector<i32> Numbers() {
    std::vector<i32> n;
    for (i32 i = 0; i < gSaveList.count; ++i) n.push_back(RecordArray_Get<SaveListEntry>(&gSaveList, i)->number);
    return n;
  }
  std::string SavePath(i32 number) const {
    char name[16];
    std::snprintf(name, sizeof name, "Save%04d.sav", number);
    return dir / ("Save/" + std::string(name));
  }
  // A save of the file form with its modification time.
  void WriteSave(const std::string& path, const SaveFixture& s, i64 time = 1700000000) const {
    ASSERT_TRUE(Fixture_WriteFile(path, Fixture_SaveFile(s)));
    const timespec t[2] = {{time_t(time), 0}, {time_t(time), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  }
};

SaveFixture Save(i32 level, i32 part, u32 playTime) {
  SaveFixture s;
  s.level = level;
  s.part = part;
  s.playTimeSeconds = playTime;
  s.thumbnailOffset = 420;
  return s;
}

std::vector<u8> Bytes(u32 address, u32 size) {
  const u8* p = static_cast<const u8*>(Space_Span(address, size));
  return p ? std::vector<u8>(p, p + size) : std::vector<u8>{};
}

TEST_F(SavePage, WithNoSavesTheListIsEmptyAndOnlyBackLeaves) {
  Open();  // the title menu: no game runs, so nothing can be saved
  EXPECT_EQ(gSaveList.count, 0);
  EXPECT_EQ(gSaveListSelected, -1);
  EXPECT_EQ(gSaveButtonEnabled, 0);
  Click(kSaveButtonSave);
  Click(kSaveButtonLoad);
  EXPECT_EQ(gMenuSaveLoadPage, 1);
  Click(kSaveButtonDelete);
  ASSERT_EQ(gPopupOpen, 1);
  Enter();
  Frames(1);
  EXPECT_EQ(gPopupOpen, 0);
  EXPECT_EQ(gSaveList.count, 0);
  EXPECT_EQ(Fixture_ReadFile(dir / "Save/Save0000.sav").size(), 0u) << "nothing was written";
  Click(kSaveButtonBack);
  EXPECT_EQ(gMenuSaveLoadPage, 0);
  EXPECT_EQ(gSavePageReady, 0);
  EXPECT_EQ(gMenuOpen, 1) << "the menu's list is back";
  Open();
  Esc();
  Frames(1);
  EXPECT_EQ(gMenuSaveLoadPage, 0);
}

TEST_F(SavePage, SaveWritesANumberedSaveWithItsThumbnailOnceAndLoadBringsTheGameBack) {
  StartLevel();
  Menu_Open(kMenuPageMain);
  Frames(20);  // the top bar down: the interface stands still
  // The picture the menu grabbed: rows of colours from the top.
  for (i32 i = 0; i < 256 * 256; ++i) gSaveThumbnail[i] = u16((i / 256) * 0x0821 + (i % 256 < 128 ? 0 : 0xF800));
  Open();
  ASSERT_EQ(gSaveButtonEnabled, 1);
  const Vec3 saved = gMainActor->position;
  Click(kSaveButtonSave);
  // Without "Quick.sav" the first save is number 0.
  const std::vector<u8> file = Fixture_ReadFile(SavePath(0));
  ASSERT_GT(file.size(), 420u);
  EXPECT_EQ(Numbers(), std::vector<i32>{0});
  EXPECT_EQ(gSaveListSelected, 0);
  EXPECT_EQ(gSaveButtonEnabled, 0);
  Click(kSaveButtonSave);
  EXPECT_EQ(gSaveList.count, 1) << "one save per visit";

  // The file: the head, the thumbnail packed with LZHUF at 420, then the
  // snapshot's blocks (the frozen world snapshots the same again).
  std::vector<u8> packed(0x20000);
  u32 inLen = 0x20000, outLen = 0x20000;
  ASSERT_EQ(LZH_EncodeMem(reinterpret_cast<const u8*>(gSaveThumbnail), packed.data(), &inLen, &outLen), 1);
  packed.resize(outLen);
  GameState* again = nullptr;
  ASSERT_EQ(GameState_Save(&again), 1);
  SaveFixture expect = Save(1, 1, again->playTimeSeconds);
  expect.thumbnail = packed;
  expect.levelStartActorCount = again->levelStartActorCount;
  expect.effectNodeFree = again->effectNodeFree;
  for (u32 i = 0; i < GS_BLOCK_COUNT; ++i)
    expect.blocks[i] = {again->blocks[i].count, Bytes(again->blocks[i].data.a, again->blocks[i].byteSize)};
  GameState_Free(&again);
  EXPECT_EQ(file, Fixture_SaveFile(expect));

  // The selected save shows its picture.
  ASSERT_EQ(gSavePreviewReady, 1);
  const Material* m = Materials_Get(gSavePreviewMaterial);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(m->name, strnlen(m->name, 16)), "Screen Shot");
  EXPECT_EQ(m->width, 256);
  EXPECT_EQ(m->format, 0x565);
  EXPECT_EQ(Bytes(m->pixels.a, 0x20000),
            std::vector<u8>(reinterpret_cast<const u8*>(gSaveThumbnail),
                            reinterpret_cast<const u8*>(gSaveThumbnail) + 0x20000));

  gMainActor->position.x += 300.0f;
  Click(kSaveButtonLoad);
  EXPECT_EQ(gMenuOpen, 0) << "a load closes the menu";
  EXPECT_EQ(gMenuSaveLoadPage, 0);
  EXPECT_EQ(gPendingSnapshot, nullptr) << "the running part is restored at once";
  ASSERT_NE(gMainActor, nullptr);
  EXPECT_EQ(gMainActor->position.x, saved.x);
}

TEST_F(SavePage, ASaveOfAnotherPartSwitchesParts) {
  StartLevel();
  WriteSave(SavePath(3), Save(2, 1, 500));
  Menu_Open(kMenuPageMain);
  Open();
  ASSERT_EQ(gSaveList.count, 1);
  Enter();
  Frames(1);
  EXPECT_EQ(gMenuOpen, 0);
  ASSERT_NE(gPendingSnapshot, nullptr);
  EXPECT_EQ(gLevelJumpRequest, 1);
  EXPECT_EQ(G_LevelNum, 2);
  Level_Advance();
  EXPECT_EQ(gLevelLoaded, 1);
  EXPECT_EQ(G_LevelNum, 2);
  EXPECT_EQ(gPendingSnapshot, nullptr);
  EXPECT_EQ(gPlayTimeMs, 500000u) << "level start restored the save";
}

TEST_F(SavePage, NumberingAfterADeleteAndFilesThatAreNotListed) {
  StartLevel();
  WriteSave(dir / "Save/Quick.sav", Save(1, 1, 10));
  for (i32 n = 1; n <= 3; ++n) WriteSave(SavePath(n), Save(1, 1, u32(n) * 100));
  // Damaged or foreign files: never listed, never replaced.
  SaveFixture magic = Save(1, 1, 5), version = Save(1, 1, 6);
  magic.magic = "SAVF";
  version.version = 0x00010000;
  SaveFixture withBlock = Save(1, 1, 7);
  withBlock.blocks[12].bytes.assign(364, 1);
  std::vector<u8> cut = Fixture_SaveFile(withBlock);
  cut.pop_back();
  std::vector<u8> thumbnail = Fixture_SaveFile(Save(1, 1, 8));
  thumbnail[8] = 0x40;  // 64 thumbnail bytes the file does not have
  const std::vector<std::vector<u8>> damaged = {Fixture_SaveFile(magic), Fixture_SaveFile(version), cut, thumbnail,
                                                {'S', 'A', 'V', 'E'}};
  for (size_t i = 0; i < damaged.size(); ++i) ASSERT_TRUE(Fixture_WriteFile(SavePath(5 + i32(i)), damaged[i]));
  Menu_Open(kMenuPageMain);
  Open();
  std::vector<i32> numbers = Numbers();
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<i32>{0, 1, 2, 3}));
  // The quick save has no picture: the words stand in its place.
  SelectNumber(0);
  EXPECT_EQ(gSavePreviewReady, 0);
  EXPECT_EQ(gSavePreviewMaterial, -1);

  // Delete number 1 after the question.
  SelectNumber(1);
  Click(kSaveButtonDelete);
  ASSERT_EQ(gPopupOpen, 1);
  Enter();
  Frames(1);
  EXPECT_TRUE(Fixture_ReadFile(SavePath(1)).empty());
  EXPECT_EQ(gSaveList.count, 3);
  EXPECT_EQ(gSaveListSelected, 0);
  EXPECT_EQ(gSaveListFirst, 0);
  Click(kSaveButtonSave);
  GameState* read = nullptr;
  EXPECT_EQ(SaveFile_Read((dir / "Save/Save0001.sav").c_str(), &read), 1) << "number 1 is free again";
  GameState_Free(&read);
  EXPECT_EQ(SaveList_Selected()->number, 1);
  for (size_t i = 0; i < damaged.size(); ++i) EXPECT_EQ(Fixture_ReadFile(SavePath(5 + i32(i))), damaged[i]);
}

TEST_F(SavePage, CaptionsSortTheListAndTheFirstClickOnTheSameKeyFlipsIt) {
  // Times in UTC: 2023-05-10 13:00:00, 2022-01-02 23:59:58, 2024-12-31
  // 12:30:00, 2023-05-09 07:59:59.
  WriteSave(SavePath(1), Save(1, 1, 100), 1683723600);
  WriteSave(SavePath(2), Save(2, 1, 300), 1641167998);
  WriteSave(SavePath(3), Save(3, 2, 200), 1735648200);
  WriteSave(SavePath(4), Save(3, 1, 50), 1683619199);
  Open();
  EXPECT_EQ(Numbers(), (std::vector<i32>{3, 4, 2, 1})) << "by level and part, descending";
  Click(kSaveCaptionName);
  EXPECT_EQ(Numbers(), (std::vector<i32>{1, 2, 4, 3})) << "the initial key again: ascending";
  Click(kSaveButtonBack);

  Open();
  gSaveListSelected = 2;
  Click(kSaveCaptionPlayTime);
  EXPECT_EQ(Numbers(), (std::vector<i32>{2, 3, 1, 4})) << "by play time, descending";
  EXPECT_EQ(gSaveListSelected, 0);
  Click(kSaveCaptionTime);
  EXPECT_EQ(gSaveListShowTime, 1);
  EXPECT_EQ(Numbers(), (std::vector<i32>{2, 3, 1, 4})) << "the column shows times, unsorted";
  Click(kSaveCaptionTime);
  EXPECT_EQ(Numbers(), (std::vector<i32>{2, 1, 3, 4})) << "by time of day, descending";
  Click(kSaveCaptionTime);
  EXPECT_EQ(Numbers(), (std::vector<i32>{4, 3, 1, 2})) << "the same key again: ascending";
  Click(kSaveCaptionDate);
  EXPECT_EQ(gSaveListShowTime, 0);
  Click(kSaveCaptionDate);
  EXPECT_EQ(Numbers(), (std::vector<i32>{2, 4, 1, 3})) << "by date, ascending";
  const SaveListEntry* first = RecordArray_Get<SaveListEntry>(&gSaveList, 0);
  EXPECT_EQ(first->time.year, 2022);
  EXPECT_EQ(first->time.month, 1);
  EXPECT_EQ(first->time.day, 2);
  EXPECT_EQ(first->time.hour, 23);
  Click(kSaveButtonBack);

  // The same files three hours east: the local times move with the zone.
  setenv("TZ", "EAST-3", 1);
  Open();
  const SaveListEntry* e = nullptr;
  for (i32 i = 0; i < gSaveList.count; ++i)
    if (RecordArray_Get<SaveListEntry>(&gSaveList, i)->number == 2) e = RecordArray_Get<SaveListEntry>(&gSaveList, i);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->time.year, 2022);
  EXPECT_EQ(e->time.day, 3);
  EXPECT_EQ(e->time.hour, 2);
  EXPECT_EQ(e->time.minute, 59);
}

TEST_F(SavePage, TheHeldArrowRepeatsEvery300msAndTwoClicksWithin400msLoad) {
  StartLevel();
  for (i32 n = 0; n < 10; ++n) {
    SaveFixture s = Save(1, 1, 1000 - u32(n));
    s.blocks[12].bytes.assign(364, 0);
    WriteSave(SavePath(n), s);
  }
  Menu_Open(kMenuPageMain);
  Open();
  ASSERT_EQ(gSaveList.count, 10);
  // One step at the press, then one every 300 ms; the eighth row scrolls.
  Over(kSaveScrollDown);
  Down();
  EXPECT_EQ(gSaveListSelected, 1);
  Frames(5);
  EXPECT_EQ(gSaveListSelected, 1);
  Frames(1);
  EXPECT_EQ(gSaveListSelected, 2);
  Frames(6 * 5);
  EXPECT_EQ(gSaveListSelected, 7);
  EXPECT_EQ(gSaveListFirst, 0);
  Frames(6);
  EXPECT_EQ(gSaveListSelected, 8);
  EXPECT_EQ(gSaveListFirst, 1);
  Frames(12);
  EXPECT_EQ(gSaveListSelected, 9);
  EXPECT_EQ(gSaveListFirst, 2) << "the last entry ends it";
  Up();

  // Row 0 shows entry 2: the first click selects it, one 400 ms later is
  // only another click, one 399 ms after that loads.
  Over(kSaveRowFirst);
  Down();
  EXPECT_EQ(gSaveListSelected, 2);
  Up(100);
  Down(300);
  EXPECT_EQ(gMenuSaveLoadPage, 1);
  const u32 playTime = SaveList_Selected()->header.state.playTimeSeconds;
  Up(100);
  Down(299);
  EXPECT_EQ(gMenuSaveLoadPage, 0) << "a double click loads";
  EXPECT_EQ(gMenuOpen, 0);
  EXPECT_EQ(gPlayTimeMs, playTime * 1000u);
}

}  // namespace
