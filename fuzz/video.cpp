// Video files as the player opens them, from memory: the container is probed
// by content; an accepted video is paced, decoded and advanced for a few
// frames with its sound fed to the mixer's null sink, and each frame is
// copied in every surface type into an exact-size buffer, inside it and cut
// at its edges.
#include "platform/fs.h"
#include "platform/mixer.h"
#include "platform/video.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr u32 kTypes[] = {PLAT_VIDEO_565, PLAT_VIDEO_555, PLAT_VIDEO_RGB24, PLAT_VIDEO_BGR24, PLAT_VIDEO_RGBA32,
                          PLAT_VIDEO_BGRA32};
// Pictures above this many pixels are only opened: decoding and copying
// them would make an input slow without reaching other code.
constexpr u64 kMaxPixels = 512 * 512;
constexpr u32 kFrames = 6;

void Copy(PlatVideo* v, u32 type, i32 x, i32 y) {
  const u32 bytes = PlatVideo_TypeBytes(type);
  const u32 w = v->width / 2 + 3, h = v->height / 2 + 2;
  std::vector<u8> out(size_t(w) * bytes * h);
  if (!PlatVideo_CopyToBuffer(v, out.data(), w * bytes, h, x, y, type | PLAT_VIDEO_COPY_ALL)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  static const bool ready = [] {
    PlatMixer_SetSink(PLAT_SINK_NULL);
    return PlatMixer_Open() && PlatVideo_Init();
  }();
  if (!ready) std::abort();
  PlatVideo_SetSound(true);
  PlatFs_SetMemoryFile("DATA\\VIDEO\\FUZZ.BIK", data, size);
  if (PlatVideo* v = PlatVideo_Open("DATA\\VIDEO\\FUZZ.BIK", 0)) {
    if (v->width == 0 || v->height == 0 || v->width > 4096 || v->height > 4096 || v->currentFrame != 1) std::abort();
    if (u64(v->width) * v->height <= kMaxPixels) {
      static i16 out[1024 * 2];
      for (u32 i = 0; i < kFrames; ++i) {
        PlatVideo_Wait(v);
        PlatMixer_Render(out, 1024);
        const bool decoded = PlatVideo_DoFrame(v);
        for (u32 type : kTypes) {
          Copy(v, type, 0, 0);
          Copy(v, type, -i32(v->width) / 3, i32(v->height) / 3);
        }
        if (!decoded || v->currentFrame == v->frameCount) break;
        PlatVideo_NextFrame(v);
      }
    }
    PlatVideo_Close(v);
  }
  PlatFs_ClearMemoryFiles();
  return 0;
}
