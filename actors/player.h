// The player controller: the heroine's per-frame control from the actions,
// gMoveDir and the mouse.
#pragma once

void PlayerControl_Update();
