// Input actions: 24 named actions, each with three binding slots.
#pragma once
#include "core/types.h"

struct InputAction {
  i32 binding[3];  // BindingCode of slots 0..2
  u32 state;       // byte 0: slots held now; byte 1: last frame's byte 0
  u32 repeatDeadline;
  char displayName[32];
};

constexpr u32 kInputActionCount = 24;
extern InputAction InputActions[kInputActionCount];
