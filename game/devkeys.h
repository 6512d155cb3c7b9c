// Developer keys (G_Debug_Mode) and their switches, run after each drawn frame.
#pragma once
#include "core/types.h"

// Mesh drawing binds textures only while set (developer toggle; 1 at start).
extern i32 gDrawTextured;

// The frame set-up's wireframe view and reversed depth convention.
extern i32 gWireframe;
extern i32 gReverseDepth;
// Developer overlays drawn by the frame: portal views, the texture sheet,
// script zones.
extern i32 gShowPortals;
extern i32 gShowTextures;
extern i32 gShowZones;
// Mesh-level editor drawing: vertex colours off, faces outlined.
extern i32 gDevNoVertexColours;
extern i32 gDevOutlineFaces;

// The F11 callback.
extern u32 (*gDevKeyF11)();
void DevKeys_Update();
// Sends the damage message (a = 10, b = 1) to the heroine; 0 while no level
// is loaded.
u32 DevKeys_HurtMainActor();
