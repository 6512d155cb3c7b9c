/*
 * Plays a video file through FFmpeg, reading it with the platform's file calls and pacing it by
 * the millisecond clock. For each frame a caller waits until PlatVideo_Wait returns 0, decodes
 * with PlatVideo_DoFrame, copies the picture out with PlatVideo_CopyToBuffer and steps on with
 * PlatVideo_NextFrame. Pictures and sound come from one packet reader: video packets are queued
 * until a picture is needed, while sound is decoded at once and moved through a queue into a
 * looping ring buffer. The stream record carries all of this state between calls, so Wait and
 * DoFrame also keep the sound fed.
 */
#include "platform/video.h"

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/mixer.h"
#include "platform/softgpu_ddraw.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr u32 kMaxSide = 4096;
constexpr u32 kAvioBytes = 64 * 1024;
// Sound: 44100 Hz 16-bit stereo in a ring of one second, fed from a queue of
// decoded samples that reading ahead keeps at least that full.
constexpr u32 kSoundFrameBytes = 4;
constexpr u32 kRingBytes = kPlatMixRate * kSoundFrameBytes;
// Eight rings' worth, about eight seconds. Sound packets that arrive while more than this is
// queued are dropped undecoded.
constexpr size_t kMaxQueuedSound = size_t(kRingBytes) * 8;
// Bounds how many compressed pictures pile up while ReadAhead looks for sound.
constexpr size_t kMaxQueuedPackets = 64;
// Packets in a row that the decoder refuses before the stream counts as broken.
constexpr u32 kMaxBadPackets = 64;

// Stands in frameCount until the end is found. Stated counts are clamped to one less, so they
// cannot be mistaken for it.
constexpr u32 kUnknownCount = 0x7FFFFFFF;

// Read only by PlatVideo_Open, so a change affects videos opened afterwards.
bool gSoundToMixer = false;

// The last conversion, reusable while both the surface type and the picture serial still match.
struct Converted {
  u32 type = 0;
  u32 serial = 0;  // picture serial it was made from
  i32 lineBytes = 0;
  std::vector<u8> pixels;
};

}  // namespace

// Owns everything it points to. Members not yet made stay null or zero, which lets FreeStream
// clean up after an open that failed at any step.
struct PlatVideoStream {
  i32 file = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  i32 videoIndex = -1, audioIndex = -1;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwrContext* resampler = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;    // the current picture
  AVFrame* ahead = nullptr;    // the next picture, decoded early to find the end
  bool haveAhead = false;
  AVFrame* scratch = nullptr;  // frames on their way out of a decoder
  AVPacket* packet = nullptr;
  std::deque<AVPacket*> videoPackets;
  // The file can end before the decoder does: flushed records that the decoder was told to hand
  // out the pictures it still holds.
  bool endOfFile = false, flushed = false;
  u32 serial = 0;  // pictures decoded so far
  Converted converted;
  // Pacing: frame n is due startMs + (n - 1) x rateDen x 1000 / rateNum.
  bool started = false;
  u32 startMs = 0;
  u32 rateNum = 15, rateDen = 1;
  bool countStated = false;  // the container says how many frames there are
  // Sound ring.
  PlatSoundBuffer* ring = nullptr;
  std::vector<u8> queued;  // decoded samples not yet in the ring
  // Bytes at the front of queued that are already in the ring. The unread amount is therefore
  // queued.size() - queuedStart.
  size_t queuedStart = 0;
  // After FeedRing, played <= written <= played + kRingBytes. Both are running totals, and the
  // remainder by kRingBytes gives the ring position.
  u64 written = 0, played = 0;  // ring bytes, counted from the start
  u32 lastCursor = 0;
};

namespace {

// FFmpeg expects an explicit end-of-file code rather than a count of zero, so a read that yields
// nothing is reported as the end.
int ReadFile(void* opaque, uint8_t* buffer, int size) {
  auto* s = static_cast<PlatVideoStream*>(opaque);
  const u32 n = PlatFs_Read(s->file, buffer, u32(std::max(size, 0)));
  return n ? int(n) : AVERROR_EOF;
}

// FFmpeg also uses this callback to ask for the file size, which must be answered without moving
// the position.
int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<PlatVideoStream*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return PlatFs_Size(s->file);
  i64 base = 0;
  if (whence == SEEK_CUR) base = PlatFs_Tell(s->file);
  else if (whence == SEEK_END) base = PlatFs_Size(s->file);
  else if (whence != SEEK_SET) return -1;
  // Refuses targets before the start of the file: from base 100, an offset of -101 fails and -100
  // lands on 0.
  if (base < 0 || offset < -base) return -1;
  return PlatFs_Seek(s->file, base + offset);
}

// A container never opens further files or addresses (playlists, references):
// what plays is the one file the game named.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

void QuietLibraries() {
  static bool done = false;
  if (!done) av_log_set_level(AV_LOG_QUIET);
  done = true;
}

// Returns an opened decoder owned by the caller, or null. When opening fails, avcodec_free_context
// also nulls c, so the same return serves both outcomes.
AVCodecContext* OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->thread_count = 1;
  if (avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0)
    avcodec_free_context(&c);
  return c;
}

void FreeStream(PlatVideoStream* s) {
  if (s->ring) {
    PlatSound_Stop(s->ring);
    PlatSound_Release(s->ring);
  }
  for (AVPacket* p : s->videoPackets) av_packet_free(&p);
  av_packet_free(&s->packet);
  av_frame_free(&s->frame);
  av_frame_free(&s->ahead);
  av_frame_free(&s->scratch);
  sws_freeContext(s->scaler);
  swr_free(&s->resampler);
  avcodec_free_context(&s->video);
  avcodec_free_context(&s->audio);
  // Closing the input leaves a custom AVIOContext alone, so it is freed separately below, after
  // the format context that reads through it.
  avformat_close_input(&s->format);
  if (s->io) {
    // The buffer is taken from the context because FFmpeg may have replaced the one allocated at
    // open.
    av_freep(&s->io->buffer);
    avio_context_free(&s->io);
  }
  if (s->file) PlatFs_Close(s->file);
  delete s;
}

// ---- Sound ---------------------------------------------------------------------

bool OpenSound(PlatVideoStream* s) {
  // On a false return, whatever was already made stays in the stream for PlatVideo_Open to
  // release.
  const AVStream* st = s->format->streams[s->audioIndex];
  s->audio = OpenDecoder(st);
  if (!s->audio) return false;
  // Some streams give only a channel count. They get the default layout for that count, and at
  // least one channel, since the resampler needs a definite layout.
  AVChannelLayout in{};
  if (s->audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || s->audio->ch_layout.nb_channels <= 0)
    av_channel_layout_default(&in, std::max(s->audio->ch_layout.nb_channels, 1));
  else if (av_channel_layout_copy(&in, &s->audio->ch_layout) < 0)
    return false;
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  const bool ok = s->audio->sample_rate > 0 &&
                  swr_alloc_set_opts2(&s->resampler, &out, AV_SAMPLE_FMT_S16, i32(kPlatMixRate), &in,
                                      s->audio->sample_fmt, s->audio->sample_rate, 0, nullptr) == 0 &&
                  swr_init(s->resampler) == 0;
  av_channel_layout_uninit(&in);
  if (!ok) return false;
  s->ring = PlatSound_Create({kPlatMixRate, 2, 16}, kRingBytes, 0);
  return s->ring != nullptr;
}

void QueueSamples(PlatVideoStream* s, const AVFrame* f) {
  // An upper bound on the output, including samples the resampler still holds. The queue grows by
  // that much and is then cut to what was really written: room for 1100 frames with 1024 produced
  // keeps 4096 bytes. A failed conversion keeps none.
  const i32 room = swr_get_out_samples(s->resampler, f->nb_samples);
  if (room <= 0) return;
  const size_t at = s->queued.size();
  s->queued.resize(at + size_t(room) * kSoundFrameBytes);
  u8* out = s->queued.data() + at;
  const i32 n = swr_convert(s->resampler, &out, room, const_cast<const u8**>(f->extended_data), f->nb_samples);
  s->queued.resize(at + size_t(std::max(n, 0)) * kSoundFrameBytes);
}

// One packet may hold several frames, so the decoder is drained before returning. A packet it
// refuses is skipped and the sound goes on with the next.
void DecodeSound(PlatVideoStream* s, const AVPacket* p) {
  if (s->queued.size() - s->queuedStart > kMaxQueuedSound) return;  // a container that puts sound far ahead
  if (avcodec_send_packet(s->audio, p) < 0) return;
  while (avcodec_receive_frame(s->audio, s->scratch) == 0) {
    QueueSamples(s, s->scratch);
    av_frame_unref(s->scratch);
  }
}

// Moves queued samples into the ring behind the play cursor, and silences
// what was played, so that a ring that runs dry plays nothing stale.
void FeedRing(PlatVideoStream* s) {
  if (!s->ring) return;
  const u32 cursor = PlatSound_Cursor(s->ring);
  const u64 before = s->played;
  // The cursor wraps, so the distance is taken modulo the ring: with 176400 bytes, moving from
  // 176000 to 400 means 800 bytes played. A full lap between two calls cannot be seen, so this
  // must run more than once a second.
  s->played += (cursor + kRingBytes - s->lastCursor) % kRingBytes;
  s->lastCursor = cursor;
  // Walks a stretch of the ring, split where it wraps: 1000 bytes from position 176000 become 400
  // at the end and 600 at the start.
  auto region = [&](u64 from, u64 bytes, auto&& fill) {
    while (bytes) {
      const u32 at = u32(from % kRingBytes);
      const u32 n = u32(std::min<u64>(bytes, kRingBytes - at));
      u8* p = nullptr;
      if (PlatSound_Lock(s->ring, at, n, &p)) {
        fill(p, n);
        PlatSound_Unlock(s->ring);
      }
      from += n;
      bytes -= n;
    }
  };
  // Silencing comes before the copy below, because new samples may go into these same bytes.
  region(before, std::min<u64>(s->played - before, kRingBytes), [](u8* p, u32 n) { std::memset(p, 0, n); });
  // The ring ran dry. Writing resumes at the play cursor, as positions behind it would not be
  // heard until the next lap.
  if (s->written < s->played) s->written = s->played;
  // Free space is the ring less what is still unplayed: with played at 1000 and written at 5000,
  // 4000 bytes are waiting and 172400 are free.
  const u64 room = s->played + kRingBytes - s->written;
  const u64 n = std::min<u64>(room, s->queued.size() - s->queuedStart);
  region(s->written, n, [&](u8* p, u32 k) {
    std::memcpy(p, s->queued.data() + s->queuedStart, k);
    s->queuedStart += k;
  });
  s->written += n;
  // Used bytes are erased only once more than a ring's worth has gathered, so the remaining
  // samples are not shifted on every call.
  if (s->queuedStart > kRingBytes) {
    s->queued.erase(s->queued.begin(), s->queued.begin() + ptrdiff_t(s->queuedStart));
    s->queuedStart = 0;
  }
}

// ---- Packets and pictures --------------------------------------------------------

// Reads one packet: video packets wait in their queue, sound is decoded at
// once. False at the end of the file.
bool ReadPacket(PlatVideoStream* s) {
  if (s->endOfFile) return false;
  // Any read error counts as the end of the file, and endOfFile keeps later calls from trying
  // again.
  if (av_read_frame(s->format, s->packet) < 0) {
    s->endOfFile = true;
    return false;
  }
  if (s->packet->stream_index == s->videoIndex) {
    AVPacket* p = av_packet_alloc();
    if (p) {
      // Moves the data into the queued packet and leaves s->packet blank, so the unref below does
      // not touch what was queued.
      av_packet_move_ref(p, s->packet);
      s->videoPackets.push_back(p);
    }
  } else if (s->audio && s->packet->stream_index == s->audioIndex) {
    DecodeSound(s, s->packet);
  }
  // Packets of other streams, and sound when no sound decoder is open, are dropped here.
  av_packet_unref(s->packet);
  return true;
}

// Reads ahead until a second of sound is queued, within bounds.
void ReadAhead(PlatVideoStream* s) {
  // Without a ring there is nothing to keep filled, and DecodePicture reads packets as it needs
  // them.
  if (!s->ring) return;
  while (s->queued.size() - s->queuedStart < kRingBytes && s->videoPackets.size() < kMaxQueuedPackets &&
         ReadPacket(s)) {
  }
}

// Puts the next picture in into and returns true, or returns false at the end or on a decoder
// error. It asks for output first and sends a packet only when the decoder wants input, since one
// packet need not yield one picture.
bool DecodePicture(PlatVideoStream* s, AVFrame* into) {
  u32 refused = 0;
  for (;;) {
    const int r = avcodec_receive_frame(s->video, s->scratch);
    if (r == 0) {
      av_frame_unref(into);
      av_frame_move_ref(into, s->scratch);
      return true;
    }
    if (r != AVERROR(EAGAIN)) return false;
    // Reads on until a video packet turns up. Sound packets met on the way are decoded and queued
    // by ReadPacket.
    while (s->videoPackets.empty() && ReadPacket(s)) {
    }
    if (s->videoPackets.empty()) {
      if (s->flushed) return false;
      // A null packet switches the decoder to draining, so pictures held back for reordering still
      // come out. It is sent once. After the last picture the decoder reports its end and the
      // check above returns false.
      s->flushed = true;
      avcodec_send_packet(s->video, nullptr);
      continue;
    }
    AVPacket* p = s->videoPackets.front();
    s->videoPackets.pop_front();
    const int sent = avcodec_send_packet(s->video, p);
    av_packet_free(&p);
    // Only refusals in a row count, because any accepted packet resets the tally. A few damaged
    // packets are passed over, while 64 together end the stream.
    if (sent < 0 && ++refused >= kMaxBadPackets) return false;
    if (sent >= 0) refused = 0;
  }
}

AVPixelFormat PixelFormatOf(u32 type) {
  switch (type) {
    case PLAT_VIDEO_BGR24: return AV_PIX_FMT_BGR24;
    case PLAT_VIDEO_RGB24: return AV_PIX_FMT_RGB24;
    case PLAT_VIDEO_BGRA32: return AV_PIX_FMT_BGRA;
    case PLAT_VIDEO_RGBA32: return AV_PIX_FMT_RGBA;
    case PLAT_VIDEO_555: return AV_PIX_FMT_RGB555LE;
    case PLAT_VIDEO_565: return AV_PIX_FMT_RGB565LE;
    default: return AV_PIX_FMT_NONE;
  }
}

// Whether the current picture can be converted straight into dest: a whole
// frame at (0, 0), rows aligned for the converter, and a width the converter
// covers in whole blocks, so that nothing past the frame's right edge is
// written.
bool ConvertsInPlace(const PlatVideo* v, u8* dest, u32 pitch, u32 destHeight, i32 x, i32 y, u32 bytes) {
  const PlatVideoStream* s = v->stream;
  // At 640 pixels and 4 bytes each, the pitch must be at least 2560. Joining dest and pitch with
  // OR tests both for 16-byte alignment at once.
  return x == 0 && y == 0 && s->serial != 0 && s->frame->format >= 0 && v->width % 16 == 0 &&
         pitch >= v->width * bytes && destHeight >= v->height &&
         ((reinterpret_cast<uintptr_t>(dest) | pitch) & 15) == 0;
}

bool ConvertInto(PlatVideo* v, u32 type, u8* dest, i32 lineBytes) {
  PlatVideoStream* s = v->stream;
  const AVFrame* f = s->frame;
  // The cached context is reused while sizes and formats stay the same and replaced when they
  // change. If the pictures change size partway through, they are still scaled to the width and
  // height set at open.
  s->scaler = sws_getCachedContext(s->scaler, f->width, f->height, AVPixelFormat(f->format), i32(v->width),
                                   i32(v->height), PixelFormatOf(type), SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s->scaler) return false;
  u8* out[4] = {dest, nullptr, nullptr, nullptr};
  const i32 lines[4] = {lineBytes, 0, 0, 0};
  sws_scale(s->scaler, f->data, f->linesize, 0, f->height, out, lines);
  return true;
}

// The current picture in the surface type, converted once per picture.
const Converted* Convert(PlatVideo* v, u32 type) {
  PlatVideoStream* s = v->stream;
  Converted& c = s->converted;
  if (c.type == type && c.serial == s->serial) return &c;
  const u32 bytes = PlatVideo_TypeBytes(type);
  c.type = type;
  c.serial = s->serial;
  // Rows are padded to a multiple of 64 bytes: 642 pixels of 2 bytes take 1284, rounded up to
  // 1344.
  c.lineBytes = i32((v->width * bytes + 63) & ~63u);
  // The extra 64 bytes leave room for a converter that writes whole blocks past the end of the
  // last row.
  c.pixels.resize(size_t(c.lineBytes) * v->height + 64);
  const AVFrame* f = s->frame;
  if (s->serial == 0 || f->format < 0) {  // black until a picture is decoded
    std::fill(c.pixels.begin(), c.pixels.end(), u8(0));
    return &c;
  }
  ConvertInto(v, type, c.pixels.data(), c.lineBytes);
  return &c;
}


}  // namespace

// One of the two decoders is enough for success. PlatVideo_Open does not depend on this call, as
// it quiets the libraries itself.
bool PlatVideo_Init() {
  QuietLibraries();
  return avcodec_find_decoder(AV_CODEC_ID_BINKVIDEO) || avcodec_find_decoder(AV_CODEC_ID_MPEG4);
}

void PlatVideo_SetSound(bool toMixer) { gSoundToMixer = toMixer; }

// Returns null when the file, its container or its video stream cannot be used. The second
// argument is ignored. Missing or unusable sound does not fail the open.
PlatVideo* PlatVideo_Open(const char* path, u32) {
  QuietLibraries();
  if (!path) return nullptr;
  auto* s = new PlatVideoStream;
  s->file = PlatFs_Open(path, PLATFS_READ);
  u8* buffer = s->file ? static_cast<u8*>(av_malloc(kAvioBytes)) : nullptr;
  if (buffer) s->io = avio_alloc_context(buffer, kAvioBytes, 0, s, ReadFile, nullptr, SeekFile);
  if (!s->io) {
    // Until the AVIOContext exists the buffer has no other owner. Once it does, FreeStream frees
    // the buffer through it.
    av_free(buffer);
    FreeStream(s);
    return nullptr;
  }
  s->format = avformat_alloc_context();
  if (s->format) {
    // The reader must be in place before avformat_open_input, which is given an empty name and
    // takes its data from here.
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s->format->io_open = RefuseOpen;
  }
  // A failed open frees the format context itself.
  if (!s->format || avformat_open_input(&s->format, "", nullptr, nullptr) < 0 ||
      avformat_find_stream_info(s->format, nullptr) < 0) {
    FreeStream(s);
    return nullptr;
  }
  s->videoIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVStream* st = s->videoIndex >= 0 ? s->format->streams[s->videoIndex] : nullptr;
  const u32 w = st ? u32(std::max(st->codecpar->width, 0)) : 0, h = st ? u32(std::max(st->codecpar->height, 0)) : 0;
  // The size is checked before the decoder is opened, so an oversized or empty picture is turned
  // away early.
  if (!st || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || !(s->video = OpenDecoder(st)) ||
      !(s->frame = av_frame_alloc()) || !(s->ahead = av_frame_alloc()) || !(s->scratch = av_frame_alloc()) ||
      !(s->packet = av_packet_alloc())) {
    FreeStream(s);
    return nullptr;
  }
  AVRational rate = av_guess_frame_rate(s->format, const_cast<AVStream*>(st), nullptr);
  // Rates that are missing or outside 1 to 240 frames a second fall back to 15.
  if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) < 1.0 || av_q2d(rate) > 240.0) rate = {15, 1};
  s->rateNum = u32(rate.num);
  s->rateDen = u32(rate.den);
  if (gSoundToMixer && PlatMixer_IsOpen()) {
    s->audioIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, s->videoIndex, nullptr, 0);
    if (s->audioIndex >= 0 && !OpenSound(s)) {
      // The picture plays on without its sound.
      if (s->ring) PlatSound_Release(s->ring);
      // With a null ring, FeedRing and ReadAhead return at once. With no sound decoder, ReadPacket
      // drops the sound packets.
      s->ring = nullptr;
      avcodec_free_context(&s->audio);
      swr_free(&s->resampler);
    }
  }
  const AVPixFmtDescriptor* pix = av_pix_fmt_desc_get(AVPixelFormat(st->codecpar->format));
  // Without a stated count, the stream's own end sets it (PlatVideo_DoFrame).
  s->countStated = st->nb_frames > 0;
  const u32 count = s->countStated ? u32(std::min<i64>(st->nb_frames, kUnknownCount - 1)) : kUnknownCount;
  // Frames are numbered from 1, and PlatVideo_Wait subtracts that 1 when it works out a due time.
  auto* v = new PlatVideo{w, h, count, 1,
                          pix && (pix->flags & AV_PIX_FMT_FLAG_ALPHA) ? PLAT_VIDEO_ALPHA : 0, s};
  return v;
}

void PlatVideo_Close(PlatVideo* video) {
  if (!video) return;
  FreeStream(video->stream);
  delete video;
}

// Returns the milliseconds until the current frame is due, or 0 when it is due or late. The first
// call starts the clock.
u32 PlatVideo_Wait(PlatVideo* video) {
  if (!video) return 0;
  PlatVideoStream* s = video->stream;
  const u32 now = Plat_TimeMs();
  if (!s->started) {
    s->started = true;
    s->startMs = now;
    // The ring is filled before playback starts, so the sound does not open with a gap.
    ReadAhead(s);
    FeedRing(s);
    if (s->ring) PlatSound_Play(s->ring, true);
    return 0;
  }
  ReadAhead(s);
  FeedRing(s);
  // Taken from the start rather than from the previous frame, so rounding does not add up. At 15
  // frames a second, frame 4 is due 3 x 1000 / 15 = 200 ms in. The product is 64-bit so that long
  // videos do not overflow it.
  const u64 offset = u64(video->currentFrame - 1) * s->rateDen * 1000u / s->rateNum;
  // Subtracting unsigned and reading the result as signed stays right when the millisecond clock
  // wraps. For a frame due at 200 ms, 150 ms in gives 50, and 230 ms in gives -30, returned as 0.
  const i32 early = i32(u32(s->startMs + u32(offset)) - now);
  return early > 0 ? u32(early) : 0;
}

// Decodes the picture for currentFrame without advancing it; PlatVideo_NextFrame does that. False
// means there are no more pictures, and the previous conversion stays valid because the serial is
// unchanged.
bool PlatVideo_DoFrame(PlatVideo* video) {
  if (!video) return false;
  PlatVideoStream* s = video->stream;
  bool decoded = s->haveAhead;
  // The picture was already decoded by the look-ahead of the previous call. The swap makes it
  // current and leaves the old frame to be overwritten by the next look-ahead.
  if (decoded) std::swap(s->frame, s->ahead);
  else decoded = DecodePicture(s, s->frame);
  s->haveAhead = false;
  if (!decoded) {
    // Running out before a stated count marks the video as broken. Without a stated count, running
    // out is just the end.
    if (s->countStated && video->currentFrame < video->frameCount) video->flags |= PLAT_VIDEO_BROKEN;
    video->frameCount = video->currentFrame;
    return false;
  }
  // A new serial makes the cached conversion stale, so the next copy converts again.
  ++s->serial;
  // Without a stated count, the end is the picture after which none follows.
  if (!s->countStated && video->currentFrame < video->frameCount) {
    // Decodes one picture too many on purpose. If none follows, this one is the last, and
    // frameCount drops from the unknown value to currentFrame while it is still on show.
    s->haveAhead = DecodePicture(s, s->ahead);
    if (!s->haveAhead) video->frameCount = video->currentFrame;
  }
  FeedRing(s);
  return true;
}

void PlatVideo_NextFrame(PlatVideo* video) {
  // Stays on the last frame, so a caller can recognise the end by currentFrame equal to
  // frameCount.
  if (video && video->currentFrame < video->frameCount) ++video->currentFrame;
}

// Places the picture at (x, y) in dest and clips it to the destination; x and y may be negative.
// False means a missing video or buffer, or an unknown type.
bool PlatVideo_CopyToBuffer(PlatVideo* video, void* dest, u32 pitch, u32 destHeight, i32 x, i32 y, u32 flags) {
  const u32 type = flags & PLAT_VIDEO_TYPE_MASK;
  const u32 bytes = PlatVideo_TypeBytes(type);
  if (!video || !dest || bytes == 0) return false;
  u8* out = static_cast<u8*>(dest);
  // A picture copied whole at the destination's origin skips the
  // intermediate buffer, unless it is already converted there.
  const Converted& cached = video->stream->converted;
  const bool converted = cached.type == type && cached.serial == video->stream->serial;
  if (!converted && ConvertsInPlace(video, out, pitch, destHeight, x, y, bytes) &&
      ConvertInto(video, type, out, i32(pitch)))
    return true;
  const Converted* c = Convert(video, type);
  // The rectangle of the frame that lands inside the destination.
  const i64 destWidth = pitch / bytes;
  // With x = -10, a 640-wide frame and a 320-wide destination, x0 is 10 and x1 is 330, so frame
  // columns 10 to 329 land in columns 0 to 319.
  const i64 x0 = std::max<i64>(0, -i64(x)), y0 = std::max<i64>(0, -i64(y));
  const i64 x1 = std::min<i64>(video->width, destWidth - x), y1 = std::min<i64>(video->height, i64(destHeight) - y);
  // A frame wholly outside the destination counts as success with nothing to copy.
  if (x0 >= x1 || y0 >= y1) return true;
  for (i64 row = y0; row < y1; ++row)
    std::memcpy(out + size_t(row + y) * pitch + size_t(x0 + x) * bytes,
                c->pixels.data() + size_t(row) * size_t(c->lineBytes) + size_t(x0) * bytes, size_t(x1 - x0) * bytes);
  return true;
}

// Derives the video type from the surface's bit count and masks. It gives 0 for a null surface, a
// failed query or a layout not listed.
u32 PlatVideo_SurfaceType(DdSurface* surface) {
  DdSurfaceDesc d{};
  if (!surface || DdSurface_GetSurfaceDesc(surface, &d) != DD_OK) return 0;
  const DdPixelFormat& f = d.format;
  switch (f.bitCount) {
    // Green tells the 16-bit layouts apart: 0x7E0 is six bits wide and 0x3E0 is five.
    case 16: return f.gMask == 0x7E0 ? PLAT_VIDEO_565 : f.gMask == 0x3E0 ? PLAT_VIDEO_555 : 0;
    // Red in the high byte of a little-endian pixel means blue is stored first, hence BGR. The
    // 32-bit case follows the same rule.
    case 24: return f.rMask == 0xFF0000 ? PLAT_VIDEO_BGR24 : f.rMask == 0xFF ? PLAT_VIDEO_RGB24 : 0;
    case 32: return f.rMask == 0xFF0000 ? PLAT_VIDEO_BGRA32 : f.rMask == 0xFF ? PLAT_VIDEO_RGBA32 : 0;
    default: return 0;
  }
}

// Bytes per pixel. The 0 for an unknown type is what makes PlatVideo_CopyToBuffer refuse it before
// dividing the pitch by this value.
u32 PlatVideo_TypeBytes(u32 type) {
  switch (type) {
    case PLAT_VIDEO_BGR24:
    case PLAT_VIDEO_RGB24: return 3;
    case PLAT_VIDEO_BGRA32:
    case PLAT_VIDEO_RGBA32: return 4;
    case PLAT_VIDEO_555:
    case PLAT_VIDEO_565: return 2;
    default: return 0;
  }
}
