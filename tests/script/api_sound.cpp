// The sound host functions through assembled scripts on the script
// fixture's level part, against the mixer's channels (null sink).
#include "actors/actor.h"
#include "audio/sound.h"
#include "script/vm_api.h"
#include "tests/support/script_level.h"
#include "tests/support/vm_harness.h"
#include "tests/support/vm_host_cases.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Script results are read as raw words, so a float result needs its bits reinterpreted; a numeric
// conversion would give a wrong value.
f32 Float(u32 w) { return std::bit_cast<f32>(w); }

// The index counts within the quest bank, which is a stretch of the shared 2D list beginning at
// first. It is not checked, so callers must stay below the bank's count.
SoundSample* Quest(i32 i) { return RecordArray_Get<SoundSample>(&gSoundList2D, gSoundBankQuest.first + i); }
// Level sounds have a list and a record type of their own, so the same index here means an
// unrelated sound.
SoundSample3D* Level3D(i32 i) {
  return RecordArray_Get<SoundSample3D>(&gSoundList3D, gSoundBankLevel3D.first + i);
}

// A call in an exported function of its own, f<i>; its result at gp+result.
std::string Function(VmHostScript& s, size_t i, const std::string& fn, const std::vector<std::string>& args,
                     u32 result) {
  // The call text is built by hand instead of through s.Call, so the function's name is added to
  // the script's set here. This must happen before the script is loaded.
  s.names.insert(fn);
  const std::string name = "f" + std::to_string(i);
  return ".export " + name + " 0\n" + name + ":\n" + VmHostCall(fn, args, result) + " ret\n";
}

}  // namespace

// Quest speech: one at a time, not restarted while it plays, ducking the
// effects and the music; an index outside the bank plays nothing.
TEST(ScriptSound, QuestSpeechOnTheMixersChannels) {
  VmHarness h;
  VmHostScript s;
  s.Data(".string 0x400 \"BYE\"\n.string 0x410 \"bye\"\n.string 0x420 \"THANKSALOTTHANKSALOT\"");
  const std::vector<std::pair<const char*, std::vector<std::string>>> steps = {
      {"SND_PlayQuest", {"0"}},           {"SND_PlayQuest", {"0"}},
      {"SND_PlayQuestByName", {"gp+0x400"}}, {"SND_PlayQuestByName", {"gp+0x410"}},
      {"SND_PlayQuestByName", {"gp+0x400"}}, {"SND_PlayQuest", {"3"}},
      {"SND_PlayQuest", {"-1"}},          {"SND_PlayQuestByName", {"gp+0x420"}},
  };
  std::string more;
  // Step i becomes function f<i> with its result at 0x800 + 4 * i, so step 3 answers at 0x80C and
  // step 7 at 0x81C. Separate functions let the test inspect the channels between calls.
  for (size_t i = 0; i < steps.size(); ++i) more += Function(s, i, steps[i].first, steps[i].second, 0x800 + 4 * u32(i));
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s, more));
  // With three entries, the indices 3 and -1 in the steps lie just past either end of the bank.
  ASSERT_EQ(gSoundBankQuest.count, 3);
  // The marker is written after loading and before the first step, so a word that still holds it
  // proves that the call stored nothing. The bound of 8 has to follow the number of steps.
  for (u32 i = 0; i < 8; ++i) h.SetWord(0x800 + 4 * i, 0xA5A5A5A5u);
  auto run = [&](i32 i) { VM_CallByName(("f" + std::to_string(i)).c_str(), {}); };
  // Taken before any speech plays, as the ducked targets are checked against 0.6 of these levels.
  const f32 effects = gEffectsLevel, music = gMusicLevel;

  run(0);
  // Kept in a local because the sample's own channel field goes back to -1 once the speech is
  // stopped.
  const i32 hello = Quest(0)->channel;
  ASSERT_GE(hello, 0);
  EXPECT_EQ(Quest(0)->playing, 1);
  EXPECT_TRUE(SoundChannel_IsPlaying(hello));
  // This global holds a position in the whole 2D list, so the bank's first entry is added when
  // comparing.
  EXPECT_EQ(gQuestSoundEntry, gSoundBankQuest.first);
  EXPECT_FLOAT_EQ(gEffectsTarget, effects * 0.6f);
  EXPECT_FLOAT_EQ(gMusicTarget, music * 0.6f);
  // The channel number alone can't reveal a restart, as a sound could start again on the same
  // channel. An unchanged generation shows that it did not.
  const u32 generation = gSoundChannels[hello].generation;
  run(1);
  EXPECT_EQ(Quest(0)->channel, hello) << "a speech that plays is not restarted";
  EXPECT_EQ(gSoundChannels[hello].generation, generation);
  // By name, the result is the sample's index in the bank: BYE is entry 1, hence 1.
  run(2);
  EXPECT_EQ(h.Word(0x808), 1u);
  EXPECT_EQ(Quest(0)->channel, -1) << "the second speech stops the first";
  EXPECT_EQ(Quest(0)->playing, 0);
  const i32 bye = Quest(1)->channel;
  ASSERT_GE(bye, 0);
  EXPECT_TRUE(SoundChannel_IsPlaying(bye));
  EXPECT_EQ(gQuestSoundEntry, gSoundBankQuest.first + 1);
  const u32 byeGeneration = gSoundChannels[bye].generation;
  run(3);
  EXPECT_EQ(h.Word(0x80C), 0xFFFFFFFFu) << "letter case counts";
  // Asking for the speech already playing still answers with its index, yet leaves it running, as
  // the generation shows.
  run(4);
  EXPECT_EQ(h.Word(0x810), 1u);
  EXPECT_EQ(gSoundChannels[bye].generation, byeGeneration);
  run(5);
  run(6);
  EXPECT_EQ(Quest(1)->channel, bye) << "an index outside the bank plays nothing";
  EXPECT_EQ(gQuestSoundEntry, gSoundBankQuest.first + 1);
  run(7);
  EXPECT_EQ(h.Word(0x81C), 0xFFFFFFFFu) << "16 characters of a longer name match nothing";
  // Offset 0x814 belongs to step 5, the call with index 3.
  EXPECT_EQ(h.Word(0x814), 0xA5A5A5A5u) << "SND_PlayQuest writes no result";
  ScriptLevel_Stop();
}

// Level sounds play once at the place given; channel times are the sample's
// length in seconds, 0.0 for the failure words.
TEST(ScriptSound, LevelSoundsAndTimes) {
  VmHarness h;
  VmHostScript s;
  s.Data(".word 0x400 100.0f, 200.0f, 30.0f\n.string 0x410 \"DRIP\"\n.string 0x418 \"NOPE\"\n"
         ".string 0x420 \"RUNNER\"\n.string 0x430 \"WALKER\"\n.string 0x440 \"RING\"\n.string 0x448 \"ring\"");
  // The bank has two sounds, so index 1 is its last and index 2 in the next call is just outside.
  s.Call("SND_PlayLevel", {"1", "gp+0x400"});
  s.Call("SND_PlayLevel", {"2", "gp+0x400"});
  const u32 drip = s.Call("SND_PlayLevelByName", {"gp+0x410", "gp+0x400"});
  const u32 nope = s.Call("SND_PlayLevelByName", {"gp+0x418", "gp+0x400"});
  s.Call("SND_PlayQuest", {"1"});
  // Three arguments that name no usable channel; each must give 0.0 and not a fault.
  const u32 noChannel = s.Call("SoundChannel_GetTime", {"0x10000"});
  const u32 failed = s.Call("SoundChannel_GetTime", {"0xFFFF0000"});
  const u32 past = s.Call("SoundChannel_GetTime", {"64"});
  const u32 runner = s.Call("GetActorByName", {"gp+0x420"});
  const u32 walker = s.Call("GetActorByName", {"gp+0x430"});
  // The operand is resolved only when the script runs, after the lookup of RUNNER earlier in the
  // same function has stored the actor's address.
  const std::string R = "[gp+" + std::to_string(runner) + "]";
  // Entry 1 is the one with a sound, entry 0 has none, and 2 is outside the list. The lookup by
  // the name RING further down must agree with entry 1.
  const u32 ring = s.Call("Actor_GetAniSoundTime", {R, "1"});
  const u32 idle = s.Call("Actor_GetAniSoundTime", {R, "0"});
  const u32 outside = s.Call("Actor_GetAniSoundTime", {R, "2"});
  const u32 skinned = s.Call("Actor_GetAniSoundTime", {"[gp+" + std::to_string(walker) + "]", "0"});
  const u32 none = s.Call("Actor_GetAniSoundTime", {"0", "1"});
  const u32 forged = s.Call("Actor_GetAniSoundTime", {"[gp+0x450]", "1"});
  const u32 byName = s.Call("Actor_GetAniSoundTimeN", {R, "gp+0x440"});
  const u32 byLower = s.Call("Actor_GetAniSoundTimeN", {R, "gp+0x448"});
  // A function apart from run, because the channel of the quest speech is known only once run has
  // started it. The test then writes that number to 0x460 and calls f0.
  const std::string more = Function(s, 0, "SoundChannel_GetTime", {"[gp+0x460]"}, 0x480);
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s, more));
  ASSERT_EQ(gSoundBankLevel3D.count, 2);
  // Makes 0x450 hold a valid script address that is no actor: it points at the position vector at
  // 0x400. It is written once the script is loaded, when GP is known, and before run reads it.
  h.SetWord(0x450, h.vm().GP + 0x400);
  VM_CallByName("run", {});

  const i32 creak = Level3D(1)->channel;
  ASSERT_GE(creak, 0);
  EXPECT_TRUE(gSoundChannels[creak].has3D);
  EXPECT_EQ(gSoundChannels[creak].position3D.x, 100.0f);
  EXPECT_EQ(gSoundChannels[creak].position3D.z, 30.0f);
  EXPECT_EQ(gSoundChannels[creak].flags & SoundChannel_Looping, 0u) << "once";
  // Zero is a success here, the index of DRIP in the level bank; failure is 0xFFFFFFFF, as for
  // NOPE.
  EXPECT_EQ(h.Word(drip), 0u);
  EXPECT_GE(Level3D(0)->channel, 0);
  EXPECT_EQ(h.Word(nope), 0xFFFFFFFFu);
  EXPECT_EQ(Float(h.Word(noChannel)), 0.0f);
  EXPECT_EQ(Float(h.Word(failed)), 0.0f);
  EXPECT_EQ(Float(h.Word(past)), 0.0f);
  // BYE, streamed: 44100 bytes of 22050 Hz 16-bit mono.
  h.SetWord(0x460, u32(Quest(1)->channel));
  VM_CallByName("f0", {});
  // 22050 samples of two bytes make 44100 bytes a second, so a speech of 44100 bytes lasts 1.0
  // second.
  EXPECT_FLOAT_EQ(Float(h.Word(0x480)), f32(kScriptLevelQuestBytes[1]) / 44100.0f);
  // RING's bell: 4410 bytes.
  EXPECT_FLOAT_EQ(Float(h.Word(ring)), 4410.0f * 2.2675737e-05f);
  EXPECT_EQ(Float(h.Word(idle)), 0.0f) << "an entry without sound";
  EXPECT_EQ(Float(h.Word(outside)), 0.0f);
  EXPECT_EQ(Float(h.Word(skinned)), 0.0f);
  EXPECT_EQ(Float(h.Word(none)), 0.0f);
  EXPECT_EQ(Float(h.Word(forged)), 0.0f);
  // The factor is 1 / 44100 seconds per byte, so 4410 bytes give about 0.1 second, the same as
  // through the entry number.
  EXPECT_FLOAT_EQ(Float(h.Word(byName)), 4410.0f * 2.2675737e-05f);
  // Letter case counts for animation names too: ring finds no entry, and the time is 0.0.
  EXPECT_EQ(Float(h.Word(byLower)), 0.0f);
  ScriptLevel_Stop();
}
