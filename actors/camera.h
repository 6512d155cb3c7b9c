// The camera controllers: the scripted timed transition, the orbit and the
// keypad camera that place the goal of the camera follow.
#pragma once
#include "core/maths.h"

// Set while a scripted camera transition runs.
extern i32 gCameraTransition;
i32 Camera_Transition();
// Places gCameraGoal from the target point and the orbit settings.
void Camera_Orbit(const Vec3* target);
void Camera_KeypadControl(const Vec3* target);
