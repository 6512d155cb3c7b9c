// The video player: full-screen videos with their sound, paced to their
// frame rate, until they end or a fresh key press or a joystick change skips
// them. Frames reach the screen through the active back end's presenter
// (render/videoframe.h); the video library is our layer over FFmpeg
// (platform/video.h).
#pragma once
#include "core/types.h"

// Video_LoadBink's answer, kept by Game_Init.
extern i32 gBinkReady;

// 1 when the video library is usable.
i32 Video_LoadBink();
// 1 after playing the video (however it ended); 0 at once, drawing nothing,
// when the library is not ready or the file does not open as a video. A quit
// message that arrives meanwhile ends the playback and stays posted, so the
// main loop ends the program after it.
i32 Video_Play(const char* path);
