// Host functions by their script names (Host_<name>): the console and scalar
// maths, vector, rotation and matrix, C library, actor, trace, level object
// and sound families. The lists give the rows of the host table (vm_api.cpp)
// their functions.
#pragma once
#include "script/vm_exec.h"

#define VM_HOST_CONSOLE(X)                                                                          \
  X(PrintInt) X(PrintFloat) X(PrintCR) X(PrintStr) X(GetStr) X(GetNum) X(PrintVec) X(PrintRot)      \
  X(Sin) X(Cos) X(Tan) X(Sqrt) X(InverseSqrt) X(DtoI) X(DtoR) X(RtoD) X(RtoI) X(ItoR) X(ItoD)      \
  X(atan) X(atan2) X(exp) X(log) X(log10) X(fabs) X(abs)

#define VM_HOST_MATHS(X)                                                                            \
  X(rot_set_rot) X(rot_set_int) X(rot_set_vec) X(rot_mul_real) X(rot_div_real) X(rot_add)            \
  X(rot_add2) X(rot_sub) X(rot_sub2) X(vec_set_vec) X(vec_set_real) X(vec_add) X(vec_add2)            \
  X(vec_sub) X(vec_sub2) X(vec_mul_real) X(vec_div_real) X(vec_dot) X(vec_cross) X(vec_rotate)        \
  X(vec_rotate2) X(vec_crotate) X(vec_crotate2) X(vec_rotateX) X(vec_rotateY) X(vec_rotateZ)          \
  X(vec_crotateX) X(vec_crotateY) X(vec_crotateZ) X(vec_mul_matr) X(vec_mul_matr2) X(vec_mul_mat4)    \
  X(vec_mul_mat42) X(vec_len) X(vec_norm) X(matr_init) X(matr_set_matr) X(matr_set_real)             \
  X(matr_set_arr) X(matr_set_rot) X(matr_set_rotC) X(mart_add) X(mart_add2) X(mart_sub)               \
  X(mart_sub2) X(mart_mul_vec) X(mart_mul_matr) X(mart_mul_matr2) X(matr_transpose)                  \
  X(matr_transpose2) X(matr_rotateX) X(matr_rotateY) X(matr_rotateZ) X(InterRot)

#define VM_HOST_CLIB(X)                                                                             \
  X(malloc) X(realloc) X(free) X(memcpy) X(memset) X(strlen) X(strcpy) X(strncpy) X(strcmp)          \
  X(strncmp) X(atoi) X(itoa) X(strcat) X(strlwr) X(strupr) X(rand_max) X(rand) X(srand) X(Rand2)     \
  X(RandF)

#define VM_HOST_ACTORS(X)                                                                           \
  X(DistanceToMain) X(CloseToMain) X(LookAtPoint) X(ActorLookAt) X(ActorLookAtZ) X(ActorSetAni)      \
  X(ActorSetAniN) X(GetActorsList) X(ActorGetKey) X(ActorGetKeyNum) X(ActorPlayKey)                  \
  X(ActorPlayOtherKey) X(GetGTime) X(GetGTimePtr) X(MainCharacter_SetPosition) X(ActorTypes_Init)    \
  X(ActorTypes_Get)

#define VM_HOST_TRACES(X)                                                                           \
  X(TraceActors) X(TraceRay_Actor) X(TraceLevel) X(TraceRay_Object) X(Objects_TraceRayDir)           \
  X(Objects_TraceDir)

#define VM_HOST_OBJECTS(X)                                                                          \
  X(TriggerGet) X(TriggerSendMessage) X(TriggerGetNum) X(Object_GetByName) X(Object_BeginSearch)     \
  X(Object_ContinueSearch) X(Object_UpdateData) X(Object_SendMessage) X(Object_MoveTo)               \
  X(Object_MoveToSpeed) X(Object_MoveShift) X(Object_MoveShiftSpeed) X(Object_RotateTo)              \
  X(Object_RotateToSpeed) X(Object_RotateShift) X(Object_RotateShiftSpeed) X(Object_RotateLoop)      \
  X(Object_MoveRotTo) X(Object_MoveRotShift) X(Object_SetPan_ByName) X(Object_SetPan_ByNum)          \
  X(Object_SetWaterParam) X(Object_SetMRScript) X(Zones_Num) X(Zones_Get)

#define VM_HOST_SOUND(X)                                                                            \
  X(SoundChannel_GetTime) X(Actor_GetAniSoundTime) X(Actor_GetAniSoundTimeN) X(SND_PlayQuest)        \
  X(SND_PlayQuestByName) X(SND_PlayLevel) X(SND_PlayLevelByName)

#define VM_HOST_SPELLS(X)                                                                           \
  X(Spell_RechargeAll) X(Spell_FillPrismets) X(SpellCast_LockSpell) X(SpellCast_UnLockSpell)         \
  X(SpellCast_SpellActive) X(SpellCast_GetSpellDescr)

// The maths functions whose argument words are all blocks of script data,
// with their span forms (HostSpans_<name>, VmSpanForm).
#define VM_HOST_SPAN_FORMS(X)                                                                       \
  X(rot_set_rot) X(rot_add) X(rot_add2) X(rot_sub) X(rot_sub2) X(vec_set_vec) X(vec_add) X(vec_add2) \
  X(vec_sub) X(vec_sub2) X(vec_cross) X(vec_rotate) X(vec_rotate2) X(vec_crotate) X(vec_crotate2)    \
  X(vec_mul_matr) X(vec_mul_matr2) X(matr_init) X(matr_set_matr) X(matr_set_arr) X(mart_add)        \
  X(mart_add2) X(mart_sub) X(mart_sub2) X(mart_mul_vec) X(mart_mul_matr) X(mart_mul_matr2)          \
  X(matr_transpose) X(matr_transpose2)

#define VM_HOST_DECLARE(name) void Host_##name(Vm& vm, u32 args);
VM_HOST_CONSOLE(VM_HOST_DECLARE)
VM_HOST_MATHS(VM_HOST_DECLARE)
VM_HOST_CLIB(VM_HOST_DECLARE)
VM_HOST_ACTORS(VM_HOST_DECLARE)
VM_HOST_TRACES(VM_HOST_DECLARE)
VM_HOST_OBJECTS(VM_HOST_DECLARE)
VM_HOST_SOUND(VM_HOST_DECLARE)
VM_HOST_SPELLS(VM_HOST_DECLARE)
#undef VM_HOST_DECLARE
#define VM_HOST_DECLARE_SPANS(name) extern const VmSpanForm HostSpans_##name;
VM_HOST_SPAN_FORMS(VM_HOST_DECLARE_SPANS)
#undef VM_HOST_DECLARE_SPANS

// The direction rule: rotation words of a unit vector (word 0 from y and x,
// word 1 from z and x, word 2 zero); words may exceed 65535 (up to a turn
// and a quarter). Also used by the actors' look-at functions.
void VM_DirectionToRotation(const f32 v[3], u32 out[3]);

// Frees every script heap block (the machine is shutting down).
void VM_HeapFreeAll();
