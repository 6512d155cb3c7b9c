// The level part that the tests of the script host functions start the way a
// player reaches it (level start through Level_Advance): the demo's sector
// part, level 1 part 2 (two rooms with pillars, a door, a landscape mound, a
// pool and a step), with a content file of its own that adds actors, triggers
// and zones, and the part's quest and 3-D sound lists. Start the script
// machine first when the level's script-run actors and triggers should find
// their functions.
#pragma once
#include "core/maths.h"

#include <string>

// The content file's actors (list index in gActorList after the heroine).
constexpr const char* kScriptLevelRunner = "RUNNER";  // DEMOCRATE, three keys, solid
constexpr const char* kScriptLevelCrate = "CRATE2";   // DEMOCRATE, no keys, solid
constexpr const char* kScriptLevelPedlar = "PEDLAR";  // DEMOCRATE, run by the script function "Pedlar"
constexpr const char* kScriptLevelWalker = "WALKER";  // the skinned figure
// RUNNER's keys, each one second long, the first two chained.
constexpr Vec3 kScriptLevelKeys[3] = {{1000, 1500, 0}, {1200, 1500, 0}, {1200, 1700, 0}};
// Triggers: 0 a plain one (type 0), 1 bound to the script function
// "OnTrigger" by its name hash, 2 one that enables or disables trigger 0.
constexpr i32 kScriptLevelTriggers = 3;
// Zones: a square of four points around the start, a triangle of three.
constexpr i32 kScriptLevelZones = 2;
// The quest list ("HELLO", "BYE", "THANKS") and the 3-D list ("DRIP",
// "CREAK"); each sample is so many bytes of 22050 Hz 16-bit mono, "BYE"
// streamed (format code 0x161001), the others in static buffers.
constexpr u32 kScriptLevelQuestBytes[3] = {22050, 44100, 4410};
constexpr u32 kScriptLevelSoundBytes[2] = {8820, 2200};

// Writes the demo data (without sounds) and the part's own files under dir.
bool ScriptLevel_Write(const std::string& dir);
// Starts the sound device on the null sink, the recording back end and level
// 1 part 2 (dir must be the current directory); false when it did not load.
bool ScriptLevel_Start();
// Unloads the level and stops the sound device.
void ScriptLevel_Stop();

// The script functions the level binds by name: "Pedlar" answers each
// message + 1 and keeps the message at gp+kScriptLevelPedlarWord;
// "OnTrigger" answers message + a and keeps the trigger word at
// gp+kScriptLevelTriggerWord.
constexpr u32 kScriptLevelPedlarWord = 0x300, kScriptLevelTriggerWord = 0x304;
struct VmHarness;
struct VmHostScript;
// Writes the level under the harness's directory, starts the machine with
// the script's calls in "run" (VmHostScript::Load) and the two functions,
// then the level; the test calls "run" next.
void ScriptLevel_Load(VmHarness& h, VmHostScript& script, const std::string& more = {});
