// The video player as start-up, shutdown and the level see it.
#pragma once
#include "core/types.h"

extern i32 gBinkReady;

struct DdSurface;
// Surfaces the player presents its frames with under the Direct3D 7 back end;
// null when not made.
extern DdSurface* gVideoDDSurfaces[3];

// 1 when the video library is ready.
i32 Video_LoadBink();
// 1 after playing the video; 0 at once, playing nothing, when the library is
// not ready or the file does not open.
i32 Video_Play(const char* path);
