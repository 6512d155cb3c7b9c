// Host functions of the cinematics.
#include "actors/cinematic.h"
#include "script/vm_api.h"

#include <cstring>

namespace {

// A script vector; 0 reads as the origin.
Vec3 ArgVector(Vm& vm, u32 addr) {
  Vec3 v{0, 0, 0};
  if (addr) std::memcpy(&v, VM_ArgSpan(vm, addr, sizeof v, false), sizeof v);
  return v;
}

}  // namespace

// CinematicPlay(level, part, variant, base position, base angle in degrees,
// end function record): 1. The end function may run inside the call (nothing
// to play), so every argument is read first.
void Host_CinematicPlay(Vm& vm, u32 args) {
  const i32 level = i32(VM_Arg(vm, args, 1)), part = i32(VM_Arg(vm, args, 2)), variant = i32(VM_Arg(vm, args, 3));
  const Vec3 base = ArgVector(vm, VM_Arg(vm, args, 4));
  const f32 degrees = VM_ArgF(vm, args, 5);
  const u32 end = VM_Arg(vm, args, 6);
  Cinematic_Play(level, part, variant, &base, degrees, end);
  VM_Return(vm, args, 1);
}

// CinematicSetCharacterBase(slot name, offset, angle in degrees): 1.
void Host_CinematicSetCharacterBase(Vm& vm, u32 args) {
  char name[sizeof CinematicActorSlot::name + 1];
  const bool named = VM_ArgString(vm, VM_Arg(vm, args, 1), name, sizeof name);
  const Vec3 offset = ArgVector(vm, VM_Arg(vm, args, 2));
  if (named) Cinematic_SetCharacterBase(name, offset, VM_ArgF(vm, args, 3));
  VM_Return(vm, args, 1);
}

// Cinematic_GetSoundChannel(): the running cinematic's sound channel.
void Host_CinematicGetSoundChannel(Vm& vm, u32 args) { VM_Return(vm, args, u32(gCinematic.soundChannel)); }
