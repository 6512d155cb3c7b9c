/*
 * Writes a playable level part to disk and starts it through the normal level advance. The demo
 * data is laid down first, then a content file, an actor group and two sound lists are added for
 * the script tests. Actors and triggers refer to script functions by name hash, so
 * ScriptLevel_Load writes the files, loads the script and only then starts the level. Stopping
 * unloads the level before the sound device goes down.
 */
#include "tests/support/script_level.h"

#include "actors/actor.h"
#include "audio/sound.h"
#include "script/vm.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/chunk_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/group_writer.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/fixtures/world_writer.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/vm_host_cases.h"
#include "world/level.h"

#include <gtest/gtest.h>

namespace {

// The actors' group: a crate whose second entry rings a bell.
std::vector<u8> BellCrate() {
  GrpFile f;
  f.withSounds = true;
  f.textures.push_back(GrpTexture("BELLWOOD"));
  f.models.push_back(Fixture_GrpBoxModel(2, 60.0f, 0.0f));
  f.anims.push_back({"IDLE", true, 0xFFFF, 0, 0, 1, 8.0f});
  f.anims.push_back({"RING", false, 0, 0, 0, 1, 8.0f});
  f.sounds.push_back({"BELL", 4410});
  return Fixture_GrpImage(f);
}

FixtureActor Actor(const char* name, const char* group, const Vec3& at) {
  FixtureActor a{name, group, {at.x, at.y, at.z}, ActorType_Solid};
  return a;
}

std::vector<u8> Content() {
  ChunkWriter lev;
  lev.Add("START LOCATION", Fixture_StartLocation({400.0f, 1000.0f, 0.0f}, {0, 0, 0}));
  lev.AddRecords("LEVEL CAMERA", Fixture_LevelCamera({400.0f, 950.0f, 300.0f}, {3000.0f, 1100.0f, 250.0f}), 68);
  FixtureActor runner = Actor(kScriptLevelRunner, "BELLCRATE", kScriptLevelKeys[0]);
  for (i32 k = 0; k < 3; ++k) {
    const Vec3& p = kScriptLevelKeys[k];
    // Keys 0 and 1 carry the chain flag 0x400 and key 2 does not, so the chain ends there. The
    // last field numbers the keys 1 to 3.
    runner.keys.push_back({{p.x, p.y, p.z}, k < 2 ? 0x400u : 0u, 1.0f, u8(k + 1)});
  }
  FixtureActor pedlar = Actor(kScriptLevelPedlar, "BELLCRATE", {1500, 1500, 0});
  // The hash must match the name exported by the script in ScriptLevel_Load; renaming one side
  // alone breaks the link.
  pedlar.handler = VM_HashName("Pedlar");
  FixtureActor walker = Actor(kScriptLevelWalker, "FIGURE", {3000, 300, 0});
  // Overrides the solid type that Actor() gives. The box is 60 units wide and deep and rises 190
  // from the actor's position.
  walker.type = 0;
  walker.box = {-30, -30, 0, 30, 30, 190};
  ByteWriter actors;
  // The order here fixes the actors' list indices, so a new actor belongs at the end.
  const FixtureActor list[] = {runner, Actor(kScriptLevelCrate, "BELLCRATE", {1500, 400, 0}), pedlar, walker};
  for (const FixtureActor& a : list) actors.Bytes(Fixture_ActorsListElement(a));
  lev.Add("ACTORS LIST", actors.bytes, 216, u32(std::size(list)));
  TriggerSpec plain, scripted, switcher;
  plain.position = {1000, 300, 100};
  scripted.position = {1000, 1700, 100};
  scripted.scriptHash = VM_HashName("OnTrigger");
  switcher.position = {3000, 1700, 100};
  switcher.type = 10;  // enables (1) or disables (0) trigger 1
  switcher.enter = {1, 0, 0, 0};
  // Only the second word differs from enter: going in disables the target and coming out enables
  // it again.
  switcher.leave = {1, 1, 0, 0};
  ByteWriter triggers;
  for (const TriggerSpec& t : {plain, scripted, switcher}) triggers.Bytes(Fixture_TriggerRecord(t));
  lev.AddRecords("LEVEL TRIGGERS", triggers.bytes, 216);
  // The start location (400, 1000) lies in the middle of the first zone, so the heroine begins
  // inside it. kScriptLevelZones must equal the number of outlines given here.
  lev.Add("ZONE LIST",
          Fixture_ZoneList({{{200, 800, 0}, {600, 800, 0}, {600, 1200, 0}, {200, 1200, 0}},
                            {{2500, 200, 0}, {2900, 200, 0}, {2700, 500, 0}}}),
          44, kScriptLevelZones);
  return lev.out.bytes;
}

// n bytes of a tone.
std::vector<u8> Bytes(u32 n) {
  // One second is 44100 bytes (22050 samples of two bytes). The extra 0.01 s makes the tone
  // slightly too long, so that the resize cuts it instead of padding with silence: 22050 bytes ask
  // for 0.51 s, about 22491 bytes.
  std::vector<u8> tone = Fixture_Tone(22050, 1, 440.0f, f32(n) / 44100.0f + 0.01f);
  tone.resize(n);
  return tone;
}

}  // namespace

bool ScriptLevel_Write(const std::string& dir) {
  const std::vector<SoundListEntry> quest = {{"HELLO", Bytes(kScriptLevelQuestBytes[0])},
                                             {"BYE", Bytes(kScriptLevelQuestBytes[1]), 0, 0x161001},
                                             {"THANKS", Bytes(kScriptLevelQuestBytes[2])}};
  const std::vector<SoundListEntry> level = {{"DRIP", Bytes(kScriptLevelSoundBytes[0])},
                                             {"CREAK", Bytes(kScriptLevelSoundBytes[1])}};
  // The chain stops at the first failed write. The part's own files come after the demo data, so
  // they win where both use the same file name.
  return DemoData_WriteLevel(dir) && DemoData_WriteSectorLevel(dir) &&
         Fixture_WriteFile(Fixture_LevelFile(dir, 1, 2, "LEV"), Content()) &&
         Fixture_WriteFile(dir + "/DATA/LEVEL01/BELLCRATE.GRP", BellCrate()) &&
         Fixture_WriteFile(dir + "/DATA/LEVEL01/L01P2.lst", Fixture_SoundList(quest, false)) &&
         Fixture_WriteFile(dir + "/DATA/LEVEL01/L01P2.ls3", Fixture_SoundList(level, true));
}

bool ScriptLevel_Start() {
  // Sound and renderer slots are set up before the level, so that its load runs against the null
  // sink and the recorder.
  SoundTest_Start();
  RecBackend_Install();
  G_LevelNum = 1;
  G_LevelPartNum = 2;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  return gLevelLoaded && gSectorLevel;
}

void ScriptLevel_Stop() {
  Level_Unload();
  SoundTest_Stop();
}

void ScriptLevel_Load(VmHarness& h, VmHostScript& script, const std::string& more) {
  // A failed ASSERT leaves only this function, not the calling test, which has to check for a
  // fatal failure itself.
  ASSERT_TRUE(ScriptLevel_Write(h.dir.Path()));
  // to_string writes the offsets in decimal, 0x300 as 768. The answer goes to [lp+12]: Pedlar
  // turns message 7 into 8, and OnTrigger adds [lp+28] to the message, so 7 and 2 give 9.
  const std::string functions =
      ".export Pedlar 5\nPedlar:\n mov [gp+" + std::to_string(kScriptLevelPedlarWord) +
      "], [lp+24]\n mov [lp+12], [lp+24]\n add [lp+12], 1\n ret\n"
      ".export OnTrigger 5\nOnTrigger:\n mov [gp+" + std::to_string(kScriptLevelTriggerWord) +
      "], [lp+20]\n mov [lp+12], [lp+24]\n add [lp+12], [lp+28]\n ret\n";
  script.Load(h, functions + more);
  ASSERT_TRUE(ScriptLevel_Start());
}
