// Developer keys and their switches.
#pragma once
#include "core/types.h"

// Mesh drawing binds textures only while set (developer toggle; 1 at start).
extern i32 gDrawTextured;
