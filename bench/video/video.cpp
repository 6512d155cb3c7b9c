// The video player at full speed: a 640 x 480 clip of moving pictures played
// through each back end's presenter (the Glide-like board, the
// DirectDraw-like device, OpenGL on llvmpipe) on a 640 x 480 screen, against
// FFmpeg's own decode of the same clip into memory (each picture converted to
// 5-6-5 pixels in a buffer, as a player that shows it must). Frames a second
// of each, and the ratio peer / ours: what presenting adds on top of the
// decode. Every frame is due at once (a clock that runs a second per
// reading), so pacing does not count. A clip of another size (an odd one,
// say) is fitted to the same screen; the peer converts it at its own size.
//   bench_video [FRAMES [WIDTH HEIGHT]]
#include "audio/video.h"
#include "core/config.h"
#include "core/input.h"
#include "core/window.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/softgpu_board.h"
#include "platform/softgpu_ddraw.h"
#include "platform/window.h"
#include "render/d3d/d3d.h"
#include "render/glide/glide.h"
#include "render/opengl/glbackend.h"
#include "render/poly.h"
#include "render/view.h"
#include "tests/fixtures/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr i32 kW = 640, kH = 480;  // the screen
i32 gClipW = kW, gClipH = kH;
const char* const kPath = "DATA\\VIDEO\\BENCH.BIK";

f64 Now() { return std::chrono::duration<f64>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Moving colour bands and a drifting checker, so that every frame has
// motion and detail to code.
void Paint(i32 frame, i32 w, i32 h, u8* rgb) {
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      u8* p = rgb + (size_t(y) * size_t(w) + size_t(x)) * 3;
      const i32 u = x + frame * 4, v = y + frame * 2;
      const bool check = ((u >> 5) ^ (v >> 5)) & 1;
      p[0] = u8(128 + 100 * std::sin((u + v) * 0.02));
      p[1] = u8(check ? 200 : 40);
      p[2] = u8((x * 255 / w + frame * 3) & 255);
    }
}

// ---- The peer: FFmpeg's decode to memory --------------------------------------------

struct Memory {
  const std::vector<u8>* bytes;
  size_t at = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<Memory*>(opaque);
  const size_t n = std::min(size_t(size), m->bytes->size() - m->at);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buf, m->bytes->data() + m->at, n);
  m->at += n;
  return int(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return i64(m->bytes->size());
  const i64 base = whence == SEEK_CUR ? i64(m->at) : whence == SEEK_END ? i64(m->bytes->size()) : 0;
  m->at = size_t(std::clamp<i64>(base + offset, 0, i64(m->bytes->size())));
  return i64(m->at);
}

// Frames decoded; *seconds the time it took.
u32 PeerDecode(const std::vector<u8>& clip, f64* seconds, u64* checksum) {
  Memory m{&clip};
  AVFormatContext* f = avformat_alloc_context();
  auto* buffer = static_cast<u8*>(av_malloc(65536));
  f->pb = avio_alloc_context(buffer, 65536, 0, &m, ReadMemory, nullptr, SeekMemory);
  f->flags |= AVFMT_FLAG_CUSTOM_IO;
  const f64 start = Now();
  u32 frames = 0;
  if (avformat_open_input(&f, "", nullptr, nullptr) == 0 && avformat_find_stream_info(f, nullptr) >= 0) {
    const int index = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(f->streams[index]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, f->streams[index]->codecpar);
    c->thread_count = 1;
    avcodec_open2(c, codec, nullptr);
    AVPacket* p = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<u16> out(size_t(gClipW) * size_t(gClipH));
    auto drain = [&] {
      while (avcodec_receive_frame(c, frame) == 0) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), gClipW, gClipH,
                                   AV_PIX_FMT_RGB565LE, SWS_BILINEAR, nullptr, nullptr, nullptr);
        u8* dst[4] = {reinterpret_cast<u8*>(out.data())};
        const int lines[4] = {gClipW * 2};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, lines);
        *checksum += out[size_t(frames) * 7919 % out.size()];
        ++frames;
      }
    };
    while (av_read_frame(f, p) >= 0) {
      if (p->stream_index == index) avcodec_send_packet(c, p);
      av_packet_unref(p);
      drain();
    }
    avcodec_send_packet(c, nullptr);
    drain();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&p);
    avcodec_free_context(&c);
  }
  *seconds = Now() - start;
  av_freep(&f->pb->buffer);
  avio_context_free(&f->pb);
  avformat_close_input(&f);
  return frames;
}

// ---- Ours: the player through a back end ----------------------------------------------

u32 gClock;
u32 RunningClock() { return gClock += 1000; }

bool StartBackEnd(i32 renderer) {
  VideoSettings = {};
  VideoSettings.screenX = kW;
  VideoSettings.screenY = kH;
  VideoSettings.bitDepth = renderer == 1 ? 32 : 16;
  VideoSettings.refresh = 60;
  VideoSettings.fullScreen = 1;
  VideoSettings.renderer = renderer;
  VideoSettings.device = 1;
  VideoSettings.modeNum = -1;
  gScreenWidthF = kW;
  gScreenHeightF = kH;
  Poly_SetScreenBounds(kW, kH);
  if (renderer == 0) return Glide_Init(nullptr, &VideoSettings) == 1;
  if (renderer == 2) return D3D_Init(nullptr, &VideoSettings) == 1;
  return GL_Init(gMainWindow, &VideoSettings) == 1;
}

void StopBackEnd(i32 renderer) {
  if (renderer == 0) Glide_Shutdown();
  if (renderer == 2) D3D_Shutdown();
  if (renderer == 1) GL_Shutdown();
}

f64 Ours(i32 renderer) {
  if (!StartBackEnd(renderer)) return -1;
  Input_Flush();
  const f64 start = Now();
  Video_Play(kPath);
  const f64 seconds = Now() - start;

  StopBackEnd(renderer);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const i32 frames = argc > 1 ? std::atoi(argv[1]) : 240;
  if (argc > 3) {
    gClipW = std::atoi(argv[2]);
    gClipH = std::atoi(argv[3]);
  }
  if (frames <= 0 || gClipW <= 0 || gClipH <= 0 || gClipW > 4096 || gClipH > 4096) {
    std::printf("usage: bench_video [FRAMES [WIDTH HEIGHT]]\n");
    return 1;
  }
  FixtureClip clip;
  clip.width = gClipW;
  clip.height = gClipH;
  clip.frames = frames;
  clip.painter = Paint;
  const std::vector<u8> bytes = Fixture_VideoClip(clip);
  if (bytes.empty()) {
    std::printf("video: the clip could not be made\n");
    return 1;
  }
  PlatFs_SetMemoryFile(kPath, bytes.data(), bytes.size());
  Config_ApplyDefaults();
  G_BinkFitToScreen = 1;
  gMainWindow = PlatWindow_Create("Quorlane", Game_WndProc);
  gBinkReady = Video_LoadBink();
  Plat_SetClock(RunningClock);
  Board_Configure(Board_DefaultConfig());
  Dd_Configure(Dd_DefaultProfile());
  std::printf("clip: %d frames of %dx%d, MPEG-4 in AVI, %zu bytes, on a %dx%d screen\n", frames, gClipW, gClipH,
              bytes.size(), kW, kH);
  const char* const names[3] = {"Glide", "OpenGL", "Direct3D 7"};
  constexpr i32 kRounds = 5;
  f64 best[3] = {1e9, 1e9, 1e9}, peer = 1e9;
  u64 checksum = 0;
  // Paired rounds, best of each: the peer, then every back end.
  for (i32 round = 0; round < kRounds; ++round) {
    f64 s = 0;
    const u32 decoded = PeerDecode(bytes, &s, &checksum);
    if (decoded != u32(frames)) std::printf("peer decoded %u frames\n", decoded);
    peer = std::min(peer, s);
    for (i32 r = 0; r < 3; ++r) {
      const f64 t = Ours(r);
      if (t < 0) std::printf("%s did not start\n", names[r]);
      else best[r] = std::min(best[r], t);
    }
  }
  const f64 peerFps = frames / peer;
  std::printf("FFmpeg decode to 5-6-5 memory: %8.1f frames/s\n", peerFps);
  bool ok = true;
  for (i32 r = 0; r < 3; ++r) {
    const f64 fps = frames / best[r], ratio = peerFps / fps;
    // OpenGL shows every second frame of a video this wide; all are decoded.
    std::printf("%-11s decode + present: %8.1f frames/s  ratio %.2f%s\n", names[r], fps, ratio,
                r == 1 && gClipW > 400 ? "  (every second frame shown)" : "");
    ok = ok && ratio < 1.5;
  }
  std::printf("(checksum %llu)\n", (unsigned long long)checksum);
  Plat_SetClock(nullptr);
  PlatWindow_Destroy(gMainWindow);
  if (!ok) std::printf("video: presenting costs more than half the decode again\n");
  return ok ? 0 : 1;
}
