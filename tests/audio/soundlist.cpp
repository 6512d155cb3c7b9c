// Sample list files, banks and reaping.
#include "audio/soundlist.h"

#include "platform/mixer.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/sound_fixture.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct SoundLists : ::testing::Test {
  TempDir dir;
  void SetUp() override { SoundTest_Start(); }
  void TearDown() override { SoundTest_Stop(); }

  static std::vector<SoundListEntry> Entries(std::initializer_list<const char*> names) {
    std::vector<SoundListEntry> out;
    u8 fill = 1;
    for (const char* n : names) out.push_back({n, std::vector<u8>(100 + fill, fill), 0, 0, 200, 2000}), ++fill;
    return out;
  }
  std::string Write(const char* name, const std::vector<u8>& image) {
    EXPECT_TRUE(Fixture_WriteFile(dir / name, image));
    return name;
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (i32 i = 0; i < gSoundList2D.count; ++i)
      out.push_back(std::string(RecordArray_Get<SoundSample>(&gSoundList2D, i)->name, 0, 16).c_str());
    return out;
  }
};

}  // namespace

TEST_F(SoundLists, GameInitGivesTheListsTheirCapacity) {
  EXPECT_EQ(gSoundList2D.capacity, 32);
  EXPECT_EQ(gSoundList2D.growth, 16);
  EXPECT_EQ(gSoundList3D.capacity, 32);
  EXPECT_EQ(gSoundList3D.recordSize, 48);
}

TEST_F(SoundLists, BanksKeepTheirRangesAcrossLoadsAndUnloads) {
  SoundBank a{}, b{}, c{};
  ASSERT_EQ(SoundList_Load(Write("a.lst", Fixture_SoundList(Entries({"A0", "A1", "A2"}), false)).c_str(), &a), 1);
  ASSERT_EQ(SoundList_Load(Write("b.lst", Fixture_SoundList(Entries({"B0", "B0"}), false)).c_str(), &b), 1);
  EXPECT_EQ(a.first, 0);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(b.first, 3);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A0", "A1", "A2", "B0", "B0"})) << "equal names are kept";
  const SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, 4);
  EXPECT_EQ(s->channel, -1);
  EXPECT_EQ(s->dataSize, 102u);
  EXPECT_EQ(*static_cast<const u8*>(Space_Span(s->data.a, 1)), 2);

  // A menu opened again replaces its own samples at the end of the list.
  ASSERT_EQ(SoundList_Load("b.lst", &b), 1);
  EXPECT_EQ(b.first, 3);
  EXPECT_EQ(gSoundList2D.count, 5);

  SoundList_Unload(&b);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A0", "A1", "A2"}));
  EXPECT_EQ(b.loaded, 0);
  EXPECT_EQ(a.count, 3);
  c = {2, 5, 1};
  SoundList_Unload(&c);
  EXPECT_EQ(gSoundList2D.count, 3) << "a range past the list's end changes nothing";
  EXPECT_EQ(c.count, 5);

  SoundBank three{};
  const std::vector<u8> ls3 = Fixture_SoundList(Entries({"D0", "D1"}), true);
  ASSERT_EQ(SoundList_Load3D(Write("d.ls3", ls3).c_str(), &three), 1);
  const SoundSample3D* d = RecordArray_Get<SoundSample3D>(&gSoundList3D, 1);
  EXPECT_EQ(d->minDistance, 200.0f);
  EXPECT_EQ(d->maxDistance, 2000.0f);
  EXPECT_EQ(d->channel, -1);
  SoundList_Unload3D(&three);
  EXPECT_EQ(gSoundList3D.count, 0);
}

TEST_F(SoundLists, MalformedFilesAreRefused) {
  const std::vector<u8> good = Fixture_SoundList(Entries({"A", "B"}), false);
  auto with = [&](size_t at, u32 v) {
    std::vector<u8> b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = u8(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<u8> image;
    i32 answer;
  } cases[] = {
      {"header cut short", std::vector<u8>(good.begin(), good.begin() + 19), -1},
      {"records past the end", with(0, 1000), -1},
      {"record count x size overflows 32 bits", with(0, 0x7FFFFFFF), -1},
      {"record offset past the end", with(16, u32(good.size())), -1},
      {"sample bytes past the end", with(20 + 44, u32(good.size()) - 50), -1},
      {"sample size past the end", with(20 + 16, 0xFFFFFFF0u), -1},
      {"no records", with(0, 0), 0},
      {"negative count", with(0, u32(-3)), 0},
      {"good", good, 2},
      {"record size word 44 (records still 48 apart)", with(12, 44), 2},
      {"record size word 0", with(12, 0), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundList_Check(c.image.data(), u32(c.image.size()), nullptr), c.answer) << c.what;
    SoundBank bank{7, 1, 1};
    const i32 loaded = SoundList_Load(Write("x.lst", c.image).c_str(), &bank);
    EXPECT_EQ(loaded, c.answer > 0 ? 1 : 0) << c.what;
    if (!loaded) {
      EXPECT_EQ(bank.first, 7) << c.what << ": the bank is untouched";
      EXPECT_EQ(gSoundList2D.count, 0) << c.what;
    }
  }
  SoundBank bank{};
  EXPECT_EQ(SoundList_Load("missing.lst", &bank), 0);
}

// Unloading does not touch channels: a sound still playing goes on until
// SoundDevice_StopAll (or, once ended, the reaping) releases its channel.
TEST_F(SoundLists, UnloadingABankLeavesItsChannelsPlaying) {
  SoundBank a{};
  ASSERT_EQ(SoundList_Load(Write("a.lst", Fixture_SoundList(Entries({"A0", "A1"}), false)).c_str(), &a), 1);
  ASSERT_EQ(SND_Play(1, 1), 0);  // looping
  ASSERT_NE(gSoundChannels[0].buffer, nullptr);
  SoundList_Unload(&a);
  EXPECT_EQ(gSoundList2D.count, 0);
  ASSERT_NE(gSoundChannels[0].buffer, nullptr);
  EXPECT_TRUE(SoundChannel_IsPlaying(0));
  SoundTest_Render(4096);
  SND_ReapFinished();
  EXPECT_TRUE(SoundChannel_IsPlaying(0)) << "a looping sound plays on";
  SoundDevice_StopAll();
  EXPECT_EQ(gSoundChannels[0].buffer, nullptr);
}

TEST_F(SoundLists, EndedSamplesAreReapedNextFrame) {
  const i32 s2 = SoundTest_Add2D(std::vector<u8>(400, 0));
  const i32 s3 = SoundTest_Add3D(std::vector<u8>(400, 0), 100, 1000);
  SND_Play(s2, 0);
  const f32 at[3] = {0, 0, 0};
  SND_Play3D(s3, at, 0);
  SND_ReapFinished();
  EXPECT_EQ(RecordArray_Get<SoundSample>(&gSoundList2D, s2)->playing, 1);
  SoundTest_Render(2048);  // the buffer rounded up to 1024 bytes
  SND_ReapFinished();
  EXPECT_EQ(RecordArray_Get<SoundSample>(&gSoundList2D, s2)->channel, -1);
  EXPECT_EQ(RecordArray_Get<SoundSample>(&gSoundList2D, s2)->playing, 0);
  EXPECT_EQ(RecordArray_Get<SoundSample3D>(&gSoundList3D, s3)->channel, -1);
  for (i32 i = 0; i < kSoundChannelCount; ++i) EXPECT_EQ(gSoundChannels[i].buffer, nullptr) << i;
  // A failed request's channel word carries the failure bits.
  SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, s2);
  s->playing = 1;
  s->channel = i32(kSoundNoChannel);
  SND_ReapFinished();
  EXPECT_EQ(s->playing, 0);
}

TEST_F(SoundLists, LevelListsComeFromTheLevelFolder) {
  std::snprintf(gLevelDir, sizeof gLevelDir, "DATA\\LEVEL01\\");
  std::snprintf(gLevelPartName, sizeof gLevelPartName, "L01P1");
  Write("DATA/LEVEL01/L01P1.lst", Fixture_SoundList(Entries({"Q0", "Q1"}), false));
  Write("DATA/LEVEL01/L01P1.ls3", Fixture_SoundList(Entries({"L0"}), true));
  EXPECT_EQ(SoundList_LoadLevel(), 1);
  EXPECT_EQ(SoundList_LoadLevel3D(), 1);
  EXPECT_EQ(gSoundBankQuest.count, 2);
  EXPECT_EQ(gSoundBankLevel3D.count, 1);
}
