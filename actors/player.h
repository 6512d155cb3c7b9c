// The player controller: the heroine's per-frame control from the actions,
// the movement axes and the mouse, and the camera orbit it steers.
#pragma once
#include "core/maths.h"

struct ActorRecord;

// Program start: forgets the torso aim of the previous frame.
void PlayerControl_Init();
// One running frame, before her physics step; nothing without the heroine.
void PlayerControl_Update();

// What carries the heroine: the level object (space address, 0 none) or
// actor she stood on last, and its placement then.
extern u32 gCarrierObject;
extern ActorRecord* gCarrierActor;
extern Vec3 gCarrierPos;
extern Rot3 gCarrierRot;
// Idle animations: milliseconds standing still (negative after an idle
// animation) and idle animations played in a row with the staff drawn.
extern i32 gIdleTimerMs;
extern i32 gIdleAnimCount;
// The torso yaw and pitch of the previous frame.
extern i32 gPrevTorsoRot[2];
// A jump press waiting for ground, and its age in milliseconds.
extern u32 gJumpRequest;
extern u32 gJumpRequestAgeMs;
