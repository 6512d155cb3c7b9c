// Drawing the static geometry of a mesh level: the faces of the grid cells
// listed visible this frame (gVisibleCells), each face at most once.
#pragma once
#include "core/types.h"

// The normal pass: opaque faces in cell order, then the transparent faces
// set aside, blended over them without depth writes.
void World_DrawCells();
// The developer's free-camera pass: hidden and transparent faces drawn too,
// faces the heroine touched in green, optional outlines and no vertex
// colours (the editor switches below).
void World_DrawCellsEditor();

// Developer switches of the free-camera pass: vertex colours off, faces
// outlined.
extern i32 gDevNoVertexColours;
extern i32 gDevOutlineFaces;
