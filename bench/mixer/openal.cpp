// OpenAL Soft's software mixer on a loopback device: the scene rendered into
// memory by alcRenderSamplesSOFT on this thread, at 44.1 kHz 16-bit stereo.
// Its extras that ours has no counterpart of are switched off (HRTF, the
// output limiter, dithering), and every source uses its point resampler,
// which is ours: a 22050 Hz sample is heard twice. 3-D sources take the
// inverse-distance-clamped model with rolloff 1, ours: min / d from the
// minimum distance to the maximum one. 2-D streams are sources relative to
// the listener at its place; stereo ones go to the output channels as they
// are (direct channels).
#include "bench/mixer/scene.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// One configuration file for the whole run, read when the library starts.
void Configure() {
  static bool done = false;
  if (done) return;
  done = true;
  char path[] = "/tmp/bench_mixer_alsoftXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  const char text[] =
      "[general]\nhrtf = false\nstereo-mode = speakers\noutput-limiter = false\ndither = false\n"
      "resampler = point\nsources = 256\n";
  if (write(fd, text, sizeof text - 1) < 0) std::perror("bench_mixer: OpenAL configuration");
  close(fd);
  setenv("ALSOFT_CONF", path, 1);
  static std::string keep = path;
  std::atexit([] { unlink(keep.c_str()); });
}

ALenum Format(const Voice& v) {
  if (v.channels == 1) return v.bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  return v.bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

void PlaceListener(const Listener& l) {
  const f32 a = f32(l.yaw & 0xFFFF) * (2.0f * 3.14159265f / 65536.0f);
  const ALfloat orient[6] = {std::cos(a), -std::sin(a), 0.0f, 0.0f, 0.0f, 1.0f};
  alListenerfv(AL_POSITION, l.position);
  alListenerfv(AL_ORIENTATION, orient);
}

}  // namespace

bool Peer_OpenAL(const Scene& s, u32 blocks, Timing* t) {
  Configure();
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!device) return false;
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                          ALC_FREQUENCY, ALCint(kMixRate), ALC_MONO_SOURCES, 128, ALC_STEREO_SOURCES, 128,
                          ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
  if (!alcIsRenderFormatSupportedSOFT(device, kMixRate, ALC_STEREO_SOFT, ALC_SHORT_SOFT)) {
    alcCloseDevice(device);
    return false;
  }
  ALCcontext* context = alcCreateContext(device, attrs);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return false;
  }
  ALint point = -1;
  std::string resampler = "default";
  if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
    const ALint n = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < n; ++i) {
      const char* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
      if (name && (std::strstr(name, "Point") || std::strstr(name, "Nearest"))) {
        point = i;
        resampler = name;
      }
    }
  }
  const bool direct = alIsExtensionPresent("AL_SOFT_direct_channels");
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  PlaceListener(s.At(0));

  const size_t n = s.voices.size();
  std::vector<ALuint> buffers(n), sources(n);
  alGenBuffers(ALsizei(n), buffers.data());
  alGenSources(ALsizei(n), sources.data());
  for (size_t i = 0; i < n; ++i) {
    const Voice& v = s.voices[i];
    alBufferData(buffers[i], Format(v), v.pcm.data(), ALsizei(v.pcm.size()), ALsizei(v.rate));
    const ALuint src = sources[i];
    alSourcei(src, AL_BUFFER, ALint(buffers[i]));
    alSourcei(src, AL_LOOPING, AL_TRUE);
    if (point >= 0) alSourcei(src, AL_SOURCE_RESAMPLER_SOFT, point);
    if (v.spatial) {
      alSourcefv(src, AL_POSITION, v.at);
      alSourcef(src, AL_REFERENCE_DISTANCE, v.minDistance);
      alSourcef(src, AL_MAX_DISTANCE, v.maxDistance);
      alSourcef(src, AL_ROLLOFF_FACTOR, 1.0f);
    } else {
      alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
      alSourcef(src, AL_GAIN, Voice_Gain2D(v));
      if (direct && v.channels == 2) alSourcei(src, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
  }
  alSourcePlayv(ALsizei(n), sources.data());
  const bool ok = alGetError() == AL_NO_ERROR;

  std::vector<i16> out(kMixBlock * 2);
  alcRenderSamplesSOFT(device, out.data(), kMixBlock);  // the first block starts every source
  f64 sum = 0;
  const f64 c0 = ThreadCpuSeconds(), w0 = WallSeconds();
  for (u32 b = 1; b <= blocks; ++b) {
    if (s.moving) PlaceListener(s.At(b));
    alcRenderSamplesSOFT(device, out.data(), kMixBlock);
    for (i16 x : out) sum += f64(x) * x;
  }
  t->cpu = ThreadCpuSeconds() - c0;
  t->wall = WallSeconds() - w0;
  t->rms = std::sqrt(sum / (f64(blocks) * out.size()));
  t->note = "OpenAL Soft " + std::string(alGetString(AL_VERSION)) + ", loopback device, resampler " + resampler +
            ", no HRTF, limiter or dither";

  alSourceStopv(ALsizei(n), sources.data());
  alDeleteSources(ALsizei(n), sources.data());
  alDeleteBuffers(ALsizei(n), buffers.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  return ok;
}
