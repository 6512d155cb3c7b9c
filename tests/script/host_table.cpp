// The host tables whole: the 206 function rows in their order and the 19
// variables, and an image that imports every one of them binds with nothing
// unresolved.
#include "script/vm_api.h"
#include "tests/support/vm_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The expected function names in table order. HoldsEveryRowInItsOrder compares them row by row
// with the table the engine hands out, so adding, removing or moving a host function means the
// same edit here. The second test does not use this list: it takes its names from the engine's own
// tables and passes them to BindLog.
const char* const kFunctionRows[] = {
    "__call", "PrintInt", "PrintFloat", "PrintCR", "PrintStr", "GetStr", "GetNum", "PrintVec", "PrintRot", "Sin", "Cos",
    "Tan", "Sqrt", "InverseSqrt", "DtoI", "DtoR", "RtoD", "RtoI", "ItoR", "ItoD", "rot_set_rot", "rot_set_int",
    "rot_set_vec", "rot_mul_real", "rot_div_real", "rot_add", "rot_add2", "rot_sub", "rot_sub2", "vec_set_vec",
    "vec_set_real", "vec_add", "vec_add2", "vec_sub", "vec_sub2", "vec_mul_real", "vec_div_real", "vec_dot",
    "vec_cross", "vec_rotate", "vec_rotate2", "vec_crotate", "vec_crotate2", "vec_rotateX", "vec_rotateY",
    "vec_rotateZ", "vec_crotateX", "vec_crotateY", "vec_crotateZ", "vec_mul_matr", "vec_mul_matr2", "vec_mul_mat4",
    "vec_mul_mat42", "vec_len", "vec_norm", "matr_init", "matr_set_matr", "matr_set_real", "matr_set_arr",
    "matr_set_rot", "matr_set_rotC", "mart_add", "mart_add2", "mart_sub", "mart_sub2", "mart_mul_vec",
    "mart_mul_matr", "mart_mul_matr2", "matr_transpose", "matr_transpose2", "matr_rotateX", "matr_rotateY",
    "matr_rotateZ", "malloc", "realloc", "free", "memcpy", "memset", "strlen", "strcpy", "strncpy", "strcmp",
    "strncmp", "atoi", "itoa", "strcat", "strlwr", "strupr", "rand_max", "rand", "srand", "Rand2", "RandF", "atan",
    "atan2", "exp", "log", "log10", "fabs", "abs", "GetMainCharacter", "DistanceToMain", "CloseToMain", "LookAtPoint",
    "ActorLookAt", "ActorLookAtZ", "ActorSetAni", "ActorSetAniN", "Actor_SetAniCh_ByNum", "Actor_SetAniCh_ByName",
    "Actor_GetBoneLoc", "GetActorsList", "GetActorsNum", "GetActorByNum", "GetActorByName", "ActorGetKey",
    "ActorGetKeyNum", "ActorPlayKey", "ActorPlayOtherKey", "ActorSpawnByName", "ActorDestroyOld", "ActorSendMessage",
    "ActorNewFromOld", "Actor_GetAniPlayTime", "GetGTime", "GetGTimePtr", "TraceActors", "TraceRay_Actor",
    "TraceLevel", "TraceRay_Object", "InterRot", "GetFunctionPtr", "GetGLifePtr", "MainCharacter_SetPosition",
    "Actors_DamgeInRadius", "Actors_DamgeInRadius2", "EffectLoadFromFile", "EffectSpawn", "EffectRemoveFromActor",
    "CinematicPlay", "CinematicSetCharacterBase", "Cinematic_GetSoundChannel", "TriggerGet", "TriggerSendMessage",
    "TriggerGetNum", "Object_GetByName", "Object_BeginSearch", "Object_ContinueSearch", "Objects_TraceRayDir",
    "Object_UpdateData", "Object_SendMessage", "Object_MoveTo", "Object_MoveToSpeed", "Object_MoveShift",
    "Object_MoveShiftSpeed", "Object_RotateTo", "Object_RotateToSpeed", "Object_RotateShift",
    "Object_RotateShiftSpeed", "Object_RotateLoop", "Object_MoveRotTo", "Object_MoveRotShift", "Object_SetPan_ByName",
    "Object_SetPan_ByNum", "Object_SetWaterParam", "Objects_TraceDir", "Object_SetMRScript", "SoundChannel_GetTime",
    "Actor_GetAniSoundTime", "Actor_GetAniSoundTimeN", "SND_PlayQuest", "SND_PlayQuestByName", "SND_PlayLevel",
    "SND_PlayLevelByName", "Inventory_AddItem", "Inventory_DelItem", "Inventory_Get", "Inventory_SetCounting",
    "Inventory_Reset", "Prismet_Add", "Spell_RechargeAll", "Spell_FillPrismets", "SpellCast_LockSpell",
    "SpellCast_UnLockSpell", "SpellCast_SpellActive", "SpellCast_GetSpellDescr", "Get_Damage_Location",
    "BossLifeShow", "Render_FogColor", "Render_ClearColor", "Render_FogInit", "Render_FogMode", "Render_SetFarClip",
    "Render_SkyBoxForceDraw", "Camera_Move", "Camera_MoveByKey", "ActorTypes_Init", "ActorTypes_Get", "Zones_Num",
    "Zones_Get", "Game_EndLevel", "Get_QuestData", "Journal_AddQuest", "Journal_AddNote", "Journal_AddQuote",
    "Group_Find",
};
// Guards the list itself: a forgotten comma would join two neighbouring literals into one name,
// and the count would drop to 205 at compile time instead of showing up as a shifted row.
static_assert(std::size(kFunctionRows) == 206);

// The expected variable names, compared in the same way by position.
const char* const kVariableRows[] = {
    "G_TickPast", "G_TimePast", "G_FrameTick", "G_LevelNum", "G_LevelPartNum", "SpellCast_Spells",
    "Damage_Location", "MainActor_TorsoRot", "MainActor_StuffActive", "MainActor_FireLoc", "MainActor_FireDir",
    "MainActor_FireTarget", "MainActor_FireTargetActor", "MainActor_Dead", "gMainActor", "TRACE_Normal",
    "G_BossLife", "G_GAME_DificultLevel", "G_FinalCinematic",
};
static_assert(std::size(kVariableRows) == 19);

// Binds an image importing the given functions and variables; the binding
// log.
std::string BindLog(const std::vector<std::string>& functions, const std::vector<std::string>& variables) {
  // Each name becomes one line of assembler text, which VmProgram adds to an otherwise empty entry
  // body.
  std::string extra;
  for (const std::string& f : functions) extra += ".import " + f + "\n";
  // The offset is raised before it is used, so the first variable gets 0x804 and the nineteenth
  // 0x84C. Each one has its own word, and no binding overwrites another.
  u32 offset = 0x800;
  for (const std::string& v : variables) extra += ".var " + v + " " + std::to_string(offset += 4) + "\n";
  VmHarness h;
  // The capture has to exist before Start, because the binding messages are printed while the
  // image starts.
  VmCapturedConsole console;
  // EXPECT and not ASSERT, since the fatal form returns without a value and cannot be used in a
  // function that returns a string. The result is 0 even for an image with an unresolved import,
  // so callers must judge the binding by the log.
  EXPECT_EQ(h.Start(VmProgram("", extra), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
  return console.Text();
}

}  // namespace

TEST(HostTable, HoldsEveryRowInItsOrder) {
  const auto functions = ScriptExternalFunctions();
  // Fatal on purpose: the loop below runs to the engine's size and would read past the end of
  // kFunctionRows if the engine's table were longer.
  ASSERT_EQ(functions.size(), std::size(kFunctionRows));
  for (size_t i = 0; i < functions.size(); ++i) EXPECT_STREQ(functions[i].name, kFunctionRows[i]) << "row " << i;
  const auto variables = ScriptExternalVariables();
  ASSERT_EQ(variables.size(), std::size(kVariableRows));
  // Compares the text of the names, not their pointers, and the row number in the message shows
  // where the order first departs.
  for (size_t i = 0; i < variables.size(); ++i) EXPECT_STREQ(variables[i].name, kVariableRows[i]) << "row " << i;
}

TEST(HostTable, AnImageImportingEveryRowBinds) {
  std::vector<std::string> functions, variables;
  for (const ScriptExternalEntry& e : ScriptExternalFunctions()) {
    // Checked row by row before binding, so a failure names the entry directly.
    EXPECT_NE(e.fn, nullptr) << e.name << " is unbound";
    functions.push_back(e.name);
  }
  for (const ScriptExternalVariable& v : ScriptExternalVariables()) {
    // The address is obtained by calling the entry, so the entry is tested first; an empty one
    // fails the check without being called.
    EXPECT_TRUE(v.address && v.address()) << v.name << " is unbound";
    variables.push_back(v.name);
  }
  // One image imports everything at once, so all the rows are bound in a single start.
  const std::string log = BindLog(functions, variables);
  EXPECT_NE(log.find("No unresolved symbols"), std::string::npos) << log;
  EXPECT_EQ(log.find("unresolved ext. func"), std::string::npos) << log;
  EXPECT_EQ(log.find("unresolved ext. var"), std::string::npos) << log;
  // A name outside the table is named by the binding.
  const std::string missing = BindLog({"NoSuchHostFunction"}, {});
  // Also shows that the text searched for above does appear when a function is missing, so its
  // absence from the first log means something.
  EXPECT_NE(missing.find("unresolved ext. func. 'NoSuchHostFunction'"), std::string::npos) << missing;
}
