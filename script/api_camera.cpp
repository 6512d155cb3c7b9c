// Host functions of the scripted camera moves.
#include "actors/camera.h"
#include "script/vm_api.h"
#include "world/campath.h"

#include <cstring>

// Camera_Move(position, angles, seconds, flags)
void Host_CameraMove(Vm& vm, u32 args) {
  Vec3 position;
  Rot3 angles;
  std::memcpy(&position, VM_ArgSpan(vm, VM_Arg(vm, args, 1), sizeof position, false), sizeof position);
  std::memcpy(&angles, VM_ArgSpan(vm, VM_Arg(vm, args, 2), sizeof angles, false), sizeof angles);
  Camera_StartMove(position, angles, VM_ArgF(vm, args, 3), VM_Arg(vm, args, 4));
}

// Camera_MoveByKey(level camera index, seconds, flags): nothing for an index
// outside the level cameras.
void Host_CameraMoveByKey(Vm& vm, u32 args) {
  const LevelCamera* node = LevelCamera_At(i32(VM_Arg(vm, args, 1)));
  if (!node) return;
  const Rot3 angles{i32(node->angles[0]), i32(node->angles[1]), i32(node->angles[2])};
  Camera_StartMove(node->position, angles, VM_ArgF(vm, args, 2), VM_Arg(vm, args, 3));
}
