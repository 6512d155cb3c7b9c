#include "audio/video.h"

#include "audio/sound.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/window.h"
#include "platform/clock.h"
#include "platform/video.h"
#include "platform/window.h"
#include "render/render.h"
#include "render/videoframe.h"

#include <algorithm>

i32 gBinkReady;

namespace {

constexpr i32 kRendererGlide = 0, kRendererOpenGL = 1, kRendererD3D = 2;
constexpr u32 kWideGlideVideo = 320;
// While a frame is not yet due the loop sleeps, but never longer than this,
// so that messages and the joystick are still looked at every few
// milliseconds.
constexpr u32 kPumpIntervalMs = 4;

i32 Present(i32 renderer, PlatVideo* video) {
  switch (renderer) {
    case kRendererGlide:
      return video->width > kWideGlideVideo ? Video_FrameGlide(video, G_BinkFitToScreen)
                                            : Video_FrameGlideSmall(video, G_BinkFitToScreen);
    case kRendererOpenGL: return Video_FrameOpenGL(video, G_BinkFitToScreen);
    case kRendererD3D: return Video_FrameDirectDraw(video, G_BinkFitToScreen);
    default: return 0;
  }
}

// One pass of input as the main loop's: false when the playback is to end
// (a quit message, a fresh key press, a joystick change).
bool PumpInput() {
  Input_Roll();
  gKeyDownEvent = gKeyUpEvent = 0;
  if (!PlatWindow_Pump(gMainWindow)) return false;
  Joy_Poll();
  return !gKeyFirstPress && !gJoyChanged;
}

}  // namespace

i32 Video_LoadBink() { return PlatVideo_Init() ? 1 : 0; }

i32 Video_Play(const char* path) {
  if (!gBinkReady) return 0;
  gKeyDownEvent = 0;
  PlatVideo_SetSound(gSoundDevice.ready != 0);
  PlatVideo* video = PlatVideo_Open(path, 0);
  if (!video) {
    if (File_Exists(path)) Log_Add3("Video ", path, ": not a video this player can show");
    return 0;
  }
  const i32 renderer = G_Renderer;
  R_BeginFrame();
  R_SwapBuffers();
  Input_Flush();
  while (PumpInput()) {
    if (const u32 wait = PlatVideo_Wait(video)) {
      Plat_Sleep(std::min(wait, kPumpIntervalMs));
      continue;
    }
    if (!Present(renderer, video)) break;
  }
  if (video->flags & PLAT_VIDEO_BROKEN) Log_Add3("Video ", path, ": cannot be decoded to its end");
  Input_Flush();
  PlatVideo_Close(video);
  Video_ReleaseDirectDraw();
  if (renderer == kRendererGlide) Video_ReleaseGlide();
  if (renderer == kRendererOpenGL) Video_ReleaseOpenGL();
  return 1;
}
