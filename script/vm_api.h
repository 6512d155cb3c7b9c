// Script API conventions: the host tables, the argument block of a host
// function, and the engine's calls into script functions.
//
// A host function is void(Vm&, u32 args): args is the space address of the
// calling frame's result word. args[0] is the result (left as the script left
// it when the function has none), args[1...] the argument words in call
// order. Floats travel as their bit patterns; vectors, rotations, matrices,
// strings and engine records as space addresses. Every access goes through
// the checked helpers below: a bad address is the fatal fault.
//
// Nesting: a host function that calls back into the scripts reads all its
// argument words first and writes its result last, because the inner call's
// frame lies over its argument block.
#pragma once
#include "core/maths.h"
#include "core/space.h"
#include "script/vm.h"

#include <bit>
#include <cstring>
#include <span>

// The 206 host functions and 19 host variables under their fixed names.
// Families that are not built have no function (or address) in their row:
// those rows are not registered and imports of them stay unbound.
std::span<const ScriptExternalEntry> ScriptExternalFunctions();
std::span<const ScriptExternalVariable> ScriptExternalVariables();

// Argument word i of the block at args (0 is the result word).
inline u32 VM_Arg(Vm& vm, u32 args, u32 i) { return VM_Load(vm, args + 4 * i); }
inline f32 VM_ArgF(Vm& vm, u32 args, u32 i) { return std::bit_cast<f32>(VM_Arg(vm, args, i)); }
// Argument words 1..N of the block at args, as w[1..N] (w[0] is 0): one
// compare when the words lie in script memory, as nearly all frames do, else
// each word read and checked as VM_Arg reads it.
template <u32 N>
struct VmArgs {
  u32 w[N + 1];
  u32 operator[](u32 i) const { return w[i]; }
  f32 F(u32 i) const { return std::bit_cast<f32>(w[i]); }
};
template <u32 N>
inline VmArgs<N> VM_Args(Vm& vm, u32 args) {
  VmArgs<N> a;
  a.w[0] = 0;
  const u32 off = args + 4 - vm.GP;
  if (u64(off) + 4 * N <= vm.memSize) {
    // Word by word: the caller has just stored them one by one, and a wider
    // load would miss the store buffer.
    const u8* p = vm.memory + off;
    for (u32 i = 1; i <= N; ++i, p += 4) std::memcpy(&a.w[i], p, 4);
  } else {
    for (u32 i = 1; i <= N; ++i) a.w[i] = VM_Arg(vm, args, i);
  }
  return a;
}
// Native pointers to the blocks of a span form's argument words 1..count,
// when the argument block and every block lie in script memory (one compare
// each: words read one by one, as the caller has just stored them, so each
// load is served from the store buffer); false otherwise, and the caller
// takes its checked path.
inline bool VM_ArgSpansInMemory(const Vm& vm, u32 args, const VmSpanForm& form, u8* (&out)[3]) {
  const u32 GP = vm.GP;
  const u64 size = vm.memSize;
  const u32 off = args + 4 - GP;
  if (u64(off) + 4 * form.count > size) return false;
  for (u32 i = 0; i < form.count; ++i) {
    u32 w;
    std::memcpy(&w, vm.memory + off + 4 * i, 4);
    const u32 o = w - GP;
    if (u64(o) + form.len[i] > size) return false;
    out[i] = vm.memory + o;
  }
  return true;
}
inline void VM_Return(Vm& vm, u32 args, u32 value) { VM_Store(vm, args, value); }
inline void VM_ReturnF(Vm& vm, u32 args, f32 value) { VM_Store(vm, args, std::bit_cast<u32>(value)); }
// The text at addr copied into out (at most cap - 1 characters, the block's
// end also ends it). False for address 0; any other address outside the
// space is the fatal fault.
bool VM_ArgString(Vm& vm, u32 addr, char* out, u32 cap);
// A name argument (actor, group, effect) upper-cased where it lies, at most
// 16 characters, and a terminated copy of it; false for address 0.
bool VM_ArgUpperName(Vm& vm, u32 addr, char out[17]);
// Native pointer to len bytes at addr; outside one space block is fatal, and
// so is a write (forWrite) into a block scripts may not store into. Every
// host function that writes where a script says goes through here.
void* VM_ArgSpanOutside(Vm& vm, u32 addr, u32 len, bool forWrite);
inline void* VM_ArgSpan(Vm& vm, u32 addr, u32 len, bool forWrite) {
  // Script memory, where most arguments lie, is one compare.
  const u32 off = addr - vm.GP;
  if (u64(off) + len <= vm.memSize) return vm.memory + off;
  return VM_ArgSpanOutside(vm, addr, len, forWrite);
}
// The string at addr for the C-library functions: it ends at its first zero,
// at maxLen bytes or at the end of its block, whichever comes first; *len is
// its length. An address outside the space (0 too) is the fatal fault.
const char* VM_ArgStr(Vm& vm, u32 addr, u32 maxLen, u32* len);
// Conversion of an extended-precision product to an angle or integer word:
// toward zero through a 64-bit integer, low 32 bits kept; NaN and values
// beyond the 64-bit range give 0.
inline u32 VM_TruncWord(long double v) {
  if (!(v < 0x1p63L && v > -0x1p63L)) return 0;
  return u32(u64(i64(v)));
}
// len bytes out of script data (any alignment): false, with out untouched,
// for address 0.
bool VM_ArgCopy(Vm& vm, u32 addr, void* out, u32 len);
inline bool VM_ArgVec(Vm& vm, u32 addr, Vec3* out) { return VM_ArgCopy(vm, addr, out, sizeof *out); }
inline bool VM_ArgRot(Vm& vm, u32 addr, Rot3* out) { return VM_ArgCopy(vm, addr, out, sizeof *out); }
// Copies len bytes to where a script said: nothing for address 0; a range
// that is not one script-writable span is the fatal fault.
void VM_Write(Vm& vm, u32 addr, const void* src, u32 len);
template <typename T>
void VM_WriteOut(Vm& vm, u32 addr, const T& value) {
  VM_Write(vm, addr, &value, sizeof value);
}

struct ActorRecord;
struct LevelObject;
// Engine records handed back as argument word i: the record when the word is
// the start of a live record of its kind, else null (0, a forged word and a
// stale one alike), and the function then acts as it does for 0.
ActorRecord* VM_ArgActor(Vm& vm, u32 args, u32 i);
LevelObject* VM_ArgObject(Vm& vm, u32 args, u32 i);
// A script function's export record of the running image, else null.
const VmSymbol* VM_ArgFunction(Vm& vm, u32 args, u32 i);

// Host functions of the calls between engine and scripts.
void Host_Call(Vm& vm, u32 args);            // __call(record, argument words)
void Host_GetFunctionPtr(Vm& vm, u32 args);  // GetFunctionPtr(name)
void Host_GetQuestData(Vm& vm, u32 args);    // Get_QuestData()
void Host_GameEndLevel(Vm& vm, u32 args);    // Game_EndLevel()
void Host_BossLifeShow(Vm& vm, u32 args);    // BossLifeShow(show)

// Host functions of the render settings.
void Host_RenderFogColor(Vm& vm, u32 args);         // Render_FogColor(rgb)
void Host_RenderClearColor(Vm& vm, u32 args);       // Render_ClearColor(argb)
void Host_RenderFogInit(Vm& vm, u32 args);          // Render_FogInit(law, parameters)
void Host_RenderFogMode(Vm& vm, u32 args);          // Render_FogMode(on)
void Host_RenderSetFarClip(Vm& vm, u32 args);       // Render_SetFarClip(distance)
void Host_RenderSkyBoxForceDraw(Vm& vm, u32 args);  // Render_SkyBoxForceDraw(value)

// Host functions of the inventory.
void Host_Inventory_AddItem(Vm& vm, u32 args);
void Host_Inventory_DelItem(Vm& vm, u32 args);
void Host_Inventory_Get(Vm& vm, u32 args);
void Host_Inventory_SetCounting(Vm& vm, u32 args);
void Host_Inventory_Reset(Vm& vm, u32 args);
void Host_Prismet_Add(Vm& vm, u32 args);  // Prismet_Add(colour)

// Host functions of the particle effects.
void Host_EffectLoadFromFile(Vm& vm, u32 args);
void Host_EffectSpawn(Vm& vm, u32 args);
void Host_EffectRemoveFromActor(Vm& vm, u32 args);

// Host functions of the journal.
void Host_Journal_AddQuest(Vm& vm, u32 args);
void Host_Journal_AddNote(Vm& vm, u32 args);
void Host_Journal_AddQuote(Vm& vm, u32 args);

// Host functions of the scripted camera moves.
void Host_CameraMove(Vm& vm, u32 args);
void Host_CameraMoveByKey(Vm& vm, u32 args);

// Host functions of the cinematics.
void Host_CinematicPlay(Vm& vm, u32 args);
void Host_CinematicSetCharacterBase(Vm& vm, u32 args);
void Host_CinematicGetSoundChannel(Vm& vm, u32 args);  // Cinematic_GetSoundChannel

// Host functions of the actors.
void Host_GetMainCharacter(Vm& vm, u32 args);
void Host_GetGLifePtr(Vm& vm, u32 args);
void Host_GetActorsNum(Vm& vm, u32 args);
void Host_GetActorByNum(Vm& vm, u32 args);
void Host_GetActorByName(Vm& vm, u32 args);
void Host_ActorNewFromOld(Vm& vm, u32 args);
void Host_ActorDestroyOld(Vm& vm, u32 args);
void Host_ActorSendMessage(Vm& vm, u32 args);
void Host_ActorSpawnByName(Vm& vm, u32 args);
void Host_ActorsDamageInRadius(Vm& vm, u32 args);   // Actors_DamgeInRadius
void Host_ActorsDamageInRadius2(Vm& vm, u32 args);  // Actors_DamgeInRadius2
void Host_GetDamageLocation(Vm& vm, u32 args);
void Host_GroupFind(Vm& vm, u32 args);
void Host_ActorSetAniChByNum(Vm& vm, u32 args);   // Actor_SetAniCh_ByNum
void Host_ActorSetAniChByName(Vm& vm, u32 args);  // Actor_SetAniCh_ByName
void Host_ActorGetAniPlayTime(Vm& vm, u32 args);  // Actor_GetAniPlayTime
void Host_ActorGetBoneLoc(Vm& vm, u32 args);      // Actor_GetBoneLoc
// Address of the Damage_Location host variable.
u32 Actor_DamageLocationAddress();
// Addresses of the heroine's control-block fields that are host variables.
u32 MainActor_TorsoRotAddress();
u32 MainActor_DifficultyAddress();  // G_GAME_DificultLevel
u32 MainActor_StuffActiveAddress();
u32 MainActor_FireLocAddress();
u32 MainActor_FireDirAddress();
u32 MainActor_FireTargetAddress();
u32 MainActor_FireTargetActorAddress();
u32 MainActor_DeadAddress();

// The scripts' quest data as "Get_QuestData" describes it; game-state
// snapshots copy size bytes at data.
struct QuestData {
  u32 unused;
  u32 size;
  Addr32<u8> data;
};
static_assert(sizeof(QuestData) == 12);
QuestData* VM_QuestData();  // lives in the space for the life of the process

// Calls "Get_QuestData" with the address of the quest data block as it
// stands (start-up clears it first). Answers the call's result.
i32 VM_CallGetQuestData();
// Calls "Init1" with a two-word block (both 0 on entry) and answers the two
// words the script stored there; start-up keeps them in gScriptActorVar and
// gScriptActorData (both 0 while the machine does not run).
i32 VM_CallInit1(u32* actorVar, u32* actorData);
// Space addresses of the two script words that the actor handler trampoline
// fills before each call: the actor's record and its script variables.
extern u32 gScriptActorVar, gScriptActorData;

// Message handlers run by scripts: the first argument word is the address of
// the record {subject, message, a, b} built for the call.
enum class VmMessageTail {
  Full,       // then subject, message, a, b (actors, trigger handlers)
  NoSubject,  // then message, a, b (level objects, trigger activation)
  None,       // nothing more (doors)
};
i32 VM_CallMessage(const VmSymbol* record, u32 subject, u32 message, u32 a, u32 b, VmMessageTail tail);
// Door functions are called by name with {door, opening, 0, 0}.
i32 VM_CallDoor(const char* name, u32 door, u32 opening);

// "LevelReinit" and "LevelClose" get {address of the pair, level, part}.
void Game_LevelReinit();
void Game_LevelClose();
