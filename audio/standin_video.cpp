// Stand-in until the video player lands: no video library, so every video is
// skipped.
#include "audio/video.h"

i32 gBinkReady;
DdSurface* gVideoDDSurfaces[3] = {};

i32 Video_LoadBink() { return 0; }
i32 Video_Play(const char*) { return 0; }
