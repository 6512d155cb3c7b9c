// The host tables, the argument-block helpers and the engine's calls into
// script functions.
#include "script/vm_api.h"

#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/spellcast.h"
#include "core/config.h"
#include "core/frametime.h"
#include "frontend/frontend.h"
#include "script/api_host.h"
#include "world/level.h"
#include "world/object.h"
#include "world/trace.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Joins the engine and the script machine in both directions. Script_Start hands two constant
// tables to VM_Init, binding script names to host functions and to engine variables. A script's
// call to a host function arrives as a machine and an argument block, from which the VM_Arg
// helpers turn words into records or copy memory in and out. Going the other way, the engine puts
// words into a CallBlock in the script space, passes its address to a script function and answers
// the function's result. Quest data uses one lasting record instead of a call block. Script_Start
// has to run before the calls into scripts can do anything.
constexpr ScriptExternalEntry kFunctions[] = {
    // calls between engine and scripts
    {"__call", Host_Call},
    // console and scalar maths
    {"PrintInt", Host_PrintInt}, {"PrintFloat", Host_PrintFloat}, {"PrintCR", Host_PrintCR}, {"PrintStr", Host_PrintStr},
    {"GetStr", Host_GetStr}, {"GetNum", Host_GetNum}, {"PrintVec", Host_PrintVec}, {"PrintRot", Host_PrintRot}, {"Sin", Host_Sin},
    {"Cos", Host_Cos}, {"Tan", Host_Tan}, {"Sqrt", Host_Sqrt}, {"InverseSqrt", Host_InverseSqrt}, {"DtoI", Host_DtoI},
    {"DtoR", Host_DtoR}, {"RtoD", Host_RtoD}, {"RtoI", Host_RtoI}, {"ItoR", Host_ItoR}, {"ItoD", Host_ItoD},
    // vectors, rotations and matrices
    {"rot_set_rot", Host_rot_set_rot, &HostSpans_rot_set_rot}, {"rot_set_int", Host_rot_set_int}, {"rot_set_vec", Host_rot_set_vec}, {"rot_mul_real", Host_rot_mul_real},
    {"rot_div_real", Host_rot_div_real}, {"rot_add", Host_rot_add, &HostSpans_rot_add}, {"rot_add2", Host_rot_add2, &HostSpans_rot_add2}, {"rot_sub", Host_rot_sub, &HostSpans_rot_sub},
    {"rot_sub2", Host_rot_sub2, &HostSpans_rot_sub2}, {"vec_set_vec", Host_vec_set_vec, &HostSpans_vec_set_vec}, {"vec_set_real", Host_vec_set_real}, {"vec_add", Host_vec_add, &HostSpans_vec_add},
    {"vec_add2", Host_vec_add2, &HostSpans_vec_add2}, {"vec_sub", Host_vec_sub, &HostSpans_vec_sub}, {"vec_sub2", Host_vec_sub2, &HostSpans_vec_sub2}, {"vec_mul_real", Host_vec_mul_real},
    {"vec_div_real", Host_vec_div_real}, {"vec_dot", Host_vec_dot}, {"vec_cross", Host_vec_cross, &HostSpans_vec_cross}, {"vec_rotate", Host_vec_rotate, &HostSpans_vec_rotate},
    {"vec_rotate2", Host_vec_rotate2, &HostSpans_vec_rotate2}, {"vec_crotate", Host_vec_crotate, &HostSpans_vec_crotate}, {"vec_crotate2", Host_vec_crotate2, &HostSpans_vec_crotate2}, {"vec_rotateX", Host_vec_rotateX},
    {"vec_rotateY", Host_vec_rotateY}, {"vec_rotateZ", Host_vec_rotateZ}, {"vec_crotateX", Host_vec_crotateX}, {"vec_crotateY", Host_vec_crotateY},
    {"vec_crotateZ", Host_vec_crotateZ}, {"vec_mul_matr", Host_vec_mul_matr, &HostSpans_vec_mul_matr}, {"vec_mul_matr2", Host_vec_mul_matr2, &HostSpans_vec_mul_matr2}, {"vec_mul_mat4", Host_vec_mul_mat4},
    {"vec_mul_mat42", Host_vec_mul_mat42}, {"vec_len", Host_vec_len}, {"vec_norm", Host_vec_norm}, {"matr_init", Host_matr_init, &HostSpans_matr_init},
    {"matr_set_matr", Host_matr_set_matr, &HostSpans_matr_set_matr}, {"matr_set_real", Host_matr_set_real}, {"matr_set_arr", Host_matr_set_arr, &HostSpans_matr_set_arr},
    {"matr_set_rot", Host_matr_set_rot}, {"matr_set_rotC", Host_matr_set_rotC}, {"mart_add", Host_mart_add, &HostSpans_mart_add}, {"mart_add2", Host_mart_add2, &HostSpans_mart_add2},
    {"mart_sub", Host_mart_sub, &HostSpans_mart_sub}, {"mart_sub2", Host_mart_sub2, &HostSpans_mart_sub2}, {"mart_mul_vec", Host_mart_mul_vec, &HostSpans_mart_mul_vec}, {"mart_mul_matr", Host_mart_mul_matr, &HostSpans_mart_mul_matr},
    {"mart_mul_matr2", Host_mart_mul_matr2, &HostSpans_mart_mul_matr2}, {"matr_transpose", Host_matr_transpose, &HostSpans_matr_transpose}, {"matr_transpose2", Host_matr_transpose2, &HostSpans_matr_transpose2},
    {"matr_rotateX", Host_matr_rotateX}, {"matr_rotateY", Host_matr_rotateY}, {"matr_rotateZ", Host_matr_rotateZ},
    // C library and random numbers
    {"malloc", Host_malloc}, {"realloc", Host_realloc}, {"free", Host_free}, {"memcpy", Host_memcpy}, {"memset", Host_memset},
    {"strlen", Host_strlen}, {"strcpy", Host_strcpy}, {"strncpy", Host_strncpy}, {"strcmp", Host_strcmp}, {"strncmp", Host_strncmp},
    {"atoi", Host_atoi}, {"itoa", Host_itoa}, {"strcat", Host_strcat}, {"strlwr", Host_strlwr}, {"strupr", Host_strupr},
    {"rand_max", Host_rand_max}, {"rand", Host_rand}, {"srand", Host_srand}, {"Rand2", Host_Rand2}, {"RandF", Host_RandF},
    // console and scalar maths
    {"atan", Host_atan}, {"atan2", Host_atan2}, {"exp", Host_exp}, {"log", Host_log}, {"log10", Host_log10},
    {"fabs", Host_fabs}, {"abs", Host_abs},
    // actors
    {"GetMainCharacter", Host_GetMainCharacter}, {"DistanceToMain", Host_DistanceToMain}, {"CloseToMain", Host_CloseToMain},
    {"LookAtPoint", Host_LookAtPoint}, {"ActorLookAt", Host_ActorLookAt}, {"ActorLookAtZ", Host_ActorLookAtZ}, {"ActorSetAni", Host_ActorSetAni},
    {"ActorSetAniN", Host_ActorSetAniN}, {"Actor_SetAniCh_ByNum", Host_ActorSetAniChByNum}, {"Actor_SetAniCh_ByName", Host_ActorSetAniChByName},
    {"Actor_GetBoneLoc", Host_ActorGetBoneLoc}, {"GetActorsList", Host_GetActorsList}, {"GetActorsNum", Host_GetActorsNum},
    {"GetActorByNum", Host_GetActorByNum}, {"GetActorByName", Host_GetActorByName}, {"ActorGetKey", Host_ActorGetKey},
    {"ActorGetKeyNum", Host_ActorGetKeyNum}, {"ActorPlayKey", Host_ActorPlayKey}, {"ActorPlayOtherKey", Host_ActorPlayOtherKey},
    {"ActorSpawnByName", Host_ActorSpawnByName}, {"ActorDestroyOld", Host_ActorDestroyOld}, {"ActorSendMessage", Host_ActorSendMessage},
    {"ActorNewFromOld", Host_ActorNewFromOld}, {"Actor_GetAniPlayTime", Host_ActorGetAniPlayTime}, {"GetGTime", Host_GetGTime},
    {"GetGTimePtr", Host_GetGTimePtr},
    // traces
    {"TraceActors", Host_TraceActors}, {"TraceRay_Actor", Host_TraceRay_Actor}, {"TraceLevel", Host_TraceLevel},
    {"TraceRay_Object", Host_TraceRay_Object},
    // vectors, rotations and matrices
    {"InterRot", Host_InterRot},
    // calls between engine and scripts
    {"GetFunctionPtr", Host_GetFunctionPtr},
    // actors
    {"GetGLifePtr", Host_GetGLifePtr}, {"MainCharacter_SetPosition", Host_MainCharacter_SetPosition}, {"Actors_DamgeInRadius", Host_ActorsDamageInRadius},
    {"Actors_DamgeInRadius2", Host_ActorsDamageInRadius2},
    // effects, cinematics and camera
    {"EffectLoadFromFile", Host_EffectLoadFromFile}, {"EffectSpawn", Host_EffectSpawn},
    {"EffectRemoveFromActor", Host_EffectRemoveFromActor},
    {"CinematicPlay", Host_CinematicPlay}, {"CinematicSetCharacterBase", Host_CinematicSetCharacterBase},
    {"Cinematic_GetSoundChannel", Host_CinematicGetSoundChannel},
    // level objects, triggers and zones
    {"TriggerGet", Host_TriggerGet}, {"TriggerSendMessage", Host_TriggerSendMessage}, {"TriggerGetNum", Host_TriggerGetNum},
    {"Object_GetByName", Host_Object_GetByName}, {"Object_BeginSearch", Host_Object_BeginSearch}, {"Object_ContinueSearch", Host_Object_ContinueSearch},
    // traces
    {"Objects_TraceRayDir", Host_Objects_TraceRayDir},
    // level objects, triggers and zones
    {"Object_UpdateData", Host_Object_UpdateData}, {"Object_SendMessage", Host_Object_SendMessage}, {"Object_MoveTo", Host_Object_MoveTo},
    {"Object_MoveToSpeed", Host_Object_MoveToSpeed}, {"Object_MoveShift", Host_Object_MoveShift}, {"Object_MoveShiftSpeed", Host_Object_MoveShiftSpeed},
    {"Object_RotateTo", Host_Object_RotateTo}, {"Object_RotateToSpeed", Host_Object_RotateToSpeed}, {"Object_RotateShift", Host_Object_RotateShift},
    {"Object_RotateShiftSpeed", Host_Object_RotateShiftSpeed}, {"Object_RotateLoop", Host_Object_RotateLoop}, {"Object_MoveRotTo", Host_Object_MoveRotTo},
    {"Object_MoveRotShift", Host_Object_MoveRotShift}, {"Object_SetPan_ByName", Host_Object_SetPan_ByName}, {"Object_SetPan_ByNum", Host_Object_SetPan_ByNum},
    {"Object_SetWaterParam", Host_Object_SetWaterParam},
    // traces
    {"Objects_TraceDir", Host_Objects_TraceDir},
    // level objects, triggers and zones
    {"Object_SetMRScript", Host_Object_SetMRScript},
    // sound
    {"SoundChannel_GetTime", Host_SoundChannel_GetTime}, {"Actor_GetAniSoundTime", Host_Actor_GetAniSoundTime}, {"Actor_GetAniSoundTimeN", Host_Actor_GetAniSoundTimeN},
    {"SND_PlayQuest", Host_SND_PlayQuest}, {"SND_PlayQuestByName", Host_SND_PlayQuestByName}, {"SND_PlayLevel", Host_SND_PlayLevel},
    {"SND_PlayLevelByName", Host_SND_PlayLevelByName},
    // inventory, Prismets, spells and journal
    {"Inventory_AddItem", Host_Inventory_AddItem}, {"Inventory_DelItem", Host_Inventory_DelItem},
    {"Inventory_Get", Host_Inventory_Get}, {"Inventory_SetCounting", Host_Inventory_SetCounting},
    {"Inventory_Reset", Host_Inventory_Reset}, {"Prismet_Add", Host_Prismet_Add},
    {"Spell_RechargeAll", Host_Spell_RechargeAll}, {"Spell_FillPrismets", Host_Spell_FillPrismets},
    {"SpellCast_LockSpell", Host_SpellCast_LockSpell}, {"SpellCast_UnLockSpell", Host_SpellCast_UnLockSpell},
    {"SpellCast_SpellActive", Host_SpellCast_SpellActive}, {"SpellCast_GetSpellDescr", Host_SpellCast_GetSpellDescr},
    // render settings, boss life bar and level end
    {"Get_Damage_Location", Host_GetDamageLocation}, {"BossLifeShow", Host_BossLifeShow}, {"Render_FogColor", Host_RenderFogColor},
    {"Render_ClearColor", Host_RenderClearColor}, {"Render_FogInit", Host_RenderFogInit},
    {"Render_FogMode", Host_RenderFogMode}, {"Render_SetFarClip", Host_RenderSetFarClip},
    {"Render_SkyBoxForceDraw", Host_RenderSkyBoxForceDraw},
    // effects, cinematics and camera
    {"Camera_Move", Host_CameraMove}, {"Camera_MoveByKey", Host_CameraMoveByKey},
    // actors
    {"ActorTypes_Init", Host_ActorTypes_Init}, {"ActorTypes_Get", Host_ActorTypes_Get},
    // level objects, triggers and zones
    {"Zones_Num", Host_Zones_Num}, {"Zones_Get", Host_Zones_Get},
    // render settings, boss life bar and level end
    {"Game_EndLevel", Host_GameEndLevel},
    // calls between engine and scripts
    {"Get_QuestData", Host_GetQuestData},
    // inventory, Prismets, spells and journal
    {"Journal_AddQuest", Host_Journal_AddQuest}, {"Journal_AddNote", Host_Journal_AddNote},
    {"Journal_AddQuote", Host_Journal_AddQuote},
    // actors
    {"Group_Find", Host_GroupFind},
};
// Pins the row count, so a row lost or doubled in an edit stops the build. Adding or removing a
// function means changing this number too. A row without a third member leaves spans null, meaning
// it has no span form.
static_assert(std::size(kFunctions) == 206);

// Each variable lives with its owner; the owner fills its row.
constexpr ScriptExternalVariable kVariables[] = {
    {"G_TickPast", FrameTime_TickPastAddress},
    {"G_TimePast", FrameTime_TimePastAddress},
    {"G_FrameTick", FrameTime_FrameTickAddress},
    {"G_LevelNum", Level_NumAddress},
    {"G_LevelPartNum", Level_PartNumAddress},
    {"SpellCast_Spells", SpellCast_SpellsAddress},
    {"Damage_Location", Actor_DamageLocationAddress},
    {"MainActor_TorsoRot", MainActor_TorsoRotAddress},
    {"MainActor_StuffActive", MainActor_StuffActiveAddress},
    {"MainActor_FireLoc", MainActor_FireLocAddress},
    {"MainActor_FireDir", MainActor_FireDirAddress},
    {"MainActor_FireTarget", MainActor_FireTargetAddress},
    {"MainActor_FireTargetActor", MainActor_FireTargetActorAddress},
    {"MainActor_Dead", MainActor_DeadAddress},
    {"gMainActor", [] { return gMainActor.Address(); }},
    {"TRACE_Normal", Trace_NormalAddress},
    {"G_BossLife", Interface_BossLifeAddress},
    {"G_GAME_DificultLevel", MainActor_DifficultyAddress},
    {"G_FinalCinematic", Cinematic_FinalCinematicAddress},
};
// The rows hold functions that give an address, not addresses, so the table can be constant while
// each owner decides where its variable lives. The gMainActor row uses a lambda without captures,
// which converts to the same plain function pointer.
static_assert(std::size(kVariables) == 19);

// Space blocks carry a kind tag, and a check such as Space_ValidKind compares it. Separate tags
// keep a call block or the quest record from passing for a record of another kind.
constexpr u32 kVmKindCallBlock = SpaceTag("VMCB");
constexpr u32 kVmKindQuest = SpaceTag("VMQD");

// Blocks the engine builds for one call, in the space so that scripts can
// read them; given back when the call returns (calls nest, so each has its
// own). Given-back blocks are kept for later calls and never return to the
// space, so an address a script kept past its call meets only another call
// block, never a record of another kind.
class CallBlock {
 public:
  // Takes a block of the right size from its pool, or allocates one when the pool is empty, then
  // fills it with the words. Two words make 8 bytes and four make 16.
  explicit CallBlock(std::initializer_list<u32> words) {
    const u32 bytes = u32(words.size() * 4);
    std::vector<u32>& pool = Pool(bytes);
    if (!pool.empty()) {
      // The address leaves the pool for as long as this object lives, so a nested call that builds
      // its own block can't be handed the same one.
      addr = pool.back();
      pool.pop_back();
    } else {
      addr = Space_Alloc(bytes, kVmKindCallBlock);
    }
    // Writes every word of the block, which also clears what an earlier call left in a reused one.
    // If the space gives no span for the address, addr becomes 0 and the destructor has nothing to
    // give back.
    if (void* p = Space_Span(addr, bytes)) std::memcpy(p, words.begin(), bytes);
    else addr = 0;
  }
  // Runs when the calling function's scope ends, after the script has returned. The object keeps
  // only the address, so the size that picks the pool is asked from the space.
  ~CallBlock() {
    SpaceBlockInfo info;
    if (addr && Space_Lookup(addr, &info)) Pool(info.size).push_back(addr);
  }
  // A copy would put the same address into the pool twice, and two calls alive at once could then
  // share one block.
  CallBlock(const CallBlock&) = delete;
  CallBlock& operator=(const CallBlock&) = delete;

  // The space address to pass to the script, valid as a call's own block only while this object
  // lives; 0 when the words could not be stored.
  u32 addr = 0;

 private:
  // Blocks are 8 or 16 bytes: one pool per size.
  static std::vector<u32>& Pool(u32 bytes) {
    // Indexed by word count: 8 bytes use pools[2] and 16 bytes use pools[4]. Counts above four are
    // clamped to 4, so a five-word block would share the pool of the 16-byte ones; larger blocks
    // need more pools first. Being static, the pools are shared by every CallBlock.
    static std::vector<u32> pools[5];
    return pools[std::min<u32>(bytes / 4, 4)];
  }
};

// Passes the level and part twice, as a block the script reads through its address and as plain
// words after it. The export record decides how many arguments are taken, so a script function
// with one parameter gets just the address. The words are copies: what the script writes to the
// block does not reach G_LevelNum or G_LevelPartNum.
void CallLevelPair(const char* name) {
  u32 level = u32(G_LevelNum), part = u32(G_LevelPartNum);
  CallBlock pair({level, part});
  u32 args[] = {pair.addr, level, part};
  VM_CallByName(name, args);
}

}  // namespace

// The spans point at constant arrays that last for the whole program, so callers may keep them.
std::span<const ScriptExternalEntry> ScriptExternalFunctions() { return kFunctions; }
std::span<const ScriptExternalVariable> ScriptExternalVariables() { return kVariables; }

// The program's start of the machine with every host table bound (kept here
// with the tables, so that a script-only tool linking the machine alone does
// not pull in the engine).
void Script_Start(const char* settingsText) {
  VmSettings s;
  // The default image name goes in before the settings are parsed, so whatever parsing writes to
  // vm_exe_name stands. Reversing the two would overwrite it.
  std::snprintf(s.vm_exe_name, sizeof s.vm_exe_name, "%s", File_PreferInstallPath("Mirn.pe0"));
  VM_ParseSettings(settingsText, &s);
  // Opened ahead of VM_Init, so the console is already there while the machine starts.
  if (s.show_log) VM_ConsoleOpen(&s);
  VmInitParams p;
  // Points into the local settings, so the name is good only until this function returns.
  p.imageName = s.vm_exe_name;
  p.memSize = s.vm_mem_size;
  p.functions = ScriptExternalFunctions();
  p.variables = ScriptExternalVariables();
  // The result is dropped here; later callers find out through VM_IsInitialized or an answer of
  // -1.
  VM_Init(&p);
}

// Copies len bytes out of script memory. For address 0 it answers false and leaves out untouched,
// so a caller must set its own default beforehand. Copying by bytes also means the script's
// address need not be aligned for the type.
bool VM_ArgCopy(Vm& vm, u32 addr, void* out, u32 len) {
  if (addr) std::memcpy(out, VM_ArgSpan(vm, addr, len, false), len);
  return addr != 0;
}

// The counterpart of VM_ArgCopy, asking for a writable span. Address 0 means the script doesn't
// want this output, and nothing is written.
void VM_Write(Vm& vm, u32 addr, const void* src, u32 len) {
  if (addr) std::memcpy(VM_ArgSpan(vm, addr, len, true), src, len);
}

// These three turn argument word i, counted from 1, into an engine pointer by looking the address
// up instead of casting it.
ActorRecord* VM_ArgActor(Vm& vm, u32 args, u32 i) { return Actor_FromAddress(VM_Arg(vm, args, i)); }
LevelObject* VM_ArgObject(Vm& vm, u32 args, u32 i) { return Object_FromAddress(VM_Arg(vm, args, i)); }
const VmSymbol* VM_ArgFunction(Vm& vm, u32 args, u32 i) { return VM_ExportAt(VM_Arg(vm, args, i)); }

// Lets a script call a function through its export record: word 1 is the record's address, word 2
// the address of an array of argument words. A word that names no export record answers -1 without
// a call.
void Host_Call(Vm& vm, u32 args) {
  u32 recordAddr = VM_Arg(vm, args, 1);
  u32 argv = VM_Arg(vm, args, 2);
  const VmSymbol* record = VM_ExportAt(recordAddr);
  // Take the argument words before the call: its frame lies over this block.
  std::vector<u32> words;
  // sizeOrOffset counts bytes with one word more than the arguments, so 16 means three. The test
  // for at least 4 keeps 0 / 4 - 1 from turning into a huge count. With argv 0 the call still
  // runs, with no words given.
  if (record && argv && record->sizeOrOffset >= 4) {
    SpaceBlockInfo info;
    // An array address outside any block is raised as a read fault at that address.
    if (!Space_Lookup(argv, &info)) VM_Fatal(vm, VmFaultKind::Read, argv);
    // Whole words from argv to the end of its block, in 64 bits so that the sum can't wrap. For a
    // block at 0x1000 of 32 bytes and argv 0x1010, that is 16 / 4 = 4 words.
    u64 avail = (u64(info.addr) + info.size - argv) / 4;
    u64 want = record->sizeOrOffset / 4 - 1;
    // The smaller count wins, so the copy stays inside the block: a record wanting 5 words with 4
    // available gets 4, and VM_CallFunction takes the missing one as 0.
    words.resize(size_t(want < avail ? want : avail));
    if (!words.empty()) std::memcpy(words.data(), Space_Span(argv, u32(words.size() * 4)), words.size() * 4);
  }
  i32 r = record ? VM_CallFunction(record, words) : -1;
  VM_Return(vm, args, u32(r));
}

// Looks up a script function by name and answers its record's address, the form __call expects as
// its first word. The name is first copied into a local buffer; if that fails, no lookup is made.
void Host_GetFunctionPtr(Vm& vm, u32 args) {
  char name[256];
  u32 addr = VM_Arg(vm, args, 1);
  const VmSymbol* s = VM_ArgString(vm, addr, name, sizeof name) ? VM_FindFunction(name) : nullptr;
  VM_Return(vm, args, Space_AddrOf(s));
}

// A script reaches this host function under the same name that the engine then calls on the script
// side. It sets no result; the data is found in the shared quest record.
void Host_GetQuestData(Vm&, u32) { VM_CallGetQuestData(); }

QuestData* VM_QuestData() {
  // Allocated on the first call and never given back, so all callers share one record and its
  // address stays the same.
  static u32 addr = Space_Alloc(sizeof(QuestData), kVmKindQuest);
  return Space_Ptr<QuestData>(addr);
}

// Passes only the address of the shared record. The answer is the function's result word; the
// record itself is read through VM_QuestData.
i32 VM_CallGetQuestData() {
  u32 args[] = {Space_AddrOf(VM_QuestData())};
  return VM_CallByName("Get_QuestData", args);
}

u32 gScriptActorVar = 0, gScriptActorData = 0;

// The script gets the address of two zeroed words and returns its values by writing them there.
// They are read back before the block returns to its pool. If the script writes nothing or doesn't
// run, the outputs are 0. Either output pointer may be null when the caller doesn't need it.
i32 VM_CallInit1(u32* actorVar, u32* actorData) {
  CallBlock out({0, 0});
  u32 args[] = {out.addr};
  i32 r = VM_CallByName("Init1", args);
  const u32* w = static_cast<const u32*>(Space_Span(out.addr, 8));
  if (actorVar) *actorVar = w ? w[0] : 0;
  if (actorData) *actorData = w ? w[1] : 0;
  return r;
}

// Puts all four words into the block whatever the tail; the tail only chooses which of them also
// follow as plain arguments. For subject 5, message 2, a 7 and b 9, Full passes address, 5, 2, 7,
// 9, NoSubject passes address, 2, 7, 9, and None passes the address alone. Each return runs the
// call first, so the block outlives it.
i32 VM_CallMessage(const VmSymbol* record, u32 subject, u32 message, u32 a, u32 b, VmMessageTail tail) {
  // Tested before the block is built, so an object without a record or a machine that didn't start
  // costs no space.
  if (!record || !VM_IsInitialized()) return -1;
  CallBlock msg({subject, message, a, b});
  switch (tail) {
    case VmMessageTail::Full: {
      u32 args[] = {msg.addr, subject, message, a, b};
      return VM_CallFunction(record, args);
    }
    case VmMessageTail::NoSubject: {
      u32 args[] = {msg.addr, message, a, b};
      return VM_CallFunction(record, args);
    }
    case VmMessageTail::None: break;
  }
  u32 args[] = {msg.addr};
  return VM_CallFunction(record, args);
}

// Uses the same four-word layout as a message, with the door as subject and opening in the
// message's place; the last two words are 0. The script gets just the address, and a null name
// answers -1.
i32 VM_CallDoor(const char* name, u32 door, u32 opening) {
  if (!name || !VM_IsInitialized()) return -1;
  CallBlock msg({door, opening, 0, 0});
  u32 args[] = {msg.addr};
  return VM_CallByName(name, args);
}

// Both calls read the level and part globals at the moment they run, so the script is told
// whichever level those name then. Its result is ignored.
void Game_LevelReinit() { CallLevelPair("LevelReinit"); }
void Game_LevelClose() { CallLevelPair("LevelClose"); }
