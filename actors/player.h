// The player controller: the heroine's per-frame control from the actions,
// gMoveDir and the mouse.
#pragma once
#include "core/maths.h"

struct ActorRecord;

void PlayerControl_Update();

// What carries the heroine: the level object (space address, 0 none) or
// actor she stood on last, and its placement then.
extern u32 gCarrierObject;
extern ActorRecord* gCarrierActor;
extern Vec3 gCarrierPos;
extern Rot3 gCarrierRot;
// Idle animations: milliseconds standing still and idle animations played.
extern i32 gIdleTimerMs;
extern i32 gIdleAnimCount;
