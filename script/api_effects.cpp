// Host functions of the particle effects.
#include "actors/actor.h"
#include "actors/effect.h"
#include "core/frametime.h"
#include "script/vm_api.h"

// EffectLoadFromFile(name): loads the effect file of the name (upper-cased
// where it lies); 1 for a null name, else 0 whether or not a file loaded.
void Host_EffectLoadFromFile(Vm& vm, u32 args) {
  char name[17];
  if (!VM_ArgUpperName(vm, VM_Arg(vm, args, 1), name)) {
    VM_Return(vm, args, 1);
    return;
  }
  Effect_LoadByName(name);
  VM_Return(vm, args, 0);
}

// EffectSpawn(name, flags, position, rotation, duration, actor): 1.
void Host_EffectSpawn(Vm& vm, u32 args) {
  u32 w[7];
  for (u32 i = 1; i <= 6; ++i) w[i] = VM_Arg(vm, args, i);
  char name[17];
  const bool named = VM_ArgUpperName(vm, w[1], name);
  Vec3 position;
  Rot3 rotation;
  const bool placed = VM_ArgVec(vm, w[3], &position);
  const bool turned = VM_ArgRot(vm, w[4], &rotation);
  ActorRecord* actor = VM_ArgActor(vm, args, 6);
  if (named)
    Effect_Spawn(name, w[2], placed ? &position : nullptr, turned ? &rotation : nullptr, i32(w[5]), actor, G_FrameTick);
  VM_Return(vm, args, 1);
}

// EffectRemoveFromActor(actor): detaches the actor's effects; 1.
void Host_EffectRemoveFromActor(Vm& vm, u32 args) {
  if (ActorRecord* actor = VM_ArgActor(vm, args, 1))
    Effect_RemoveFromActor(actor, 0);
  VM_Return(vm, args, 1);
}
