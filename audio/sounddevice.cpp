// The sound device: the mixer output, the listener and the 64 channel records.
#include "audio/sound.h"
#include "audio/soundfile.h"
#include "platform/mixer.h"

#include <cstdlib>

SoundDevice gSoundDevice;
SoundChannel* gSoundChannels = nullptr;
i32 gSoundRefillBusy = 0;

namespace {

void HandListener(bool deferred) {
  const SoundDevice& d = gSoundDevice;
  const f32 pos[3] = {d.listenerPos.x, d.listenerPos.y, d.listenerPos.z};
  const f32 front[3] = {d.listenerFront.x, d.listenerFront.y, d.listenerFront.z};
  const f32 top[3] = {d.listenerTop.x, d.listenerTop.y, d.listenerTop.z};
  PlatListener_Set(pos, front, top, deferred);
}

void ReleaseChannels() {
  if (!gSoundChannels) return;
  for (i32 i = 0; i < kSoundChannelCount; ++i) SoundChannel_Release(i);
}

}  // namespace

u32 SoundDevice_Init(PlatWindow* window) {
  gSoundDevice = {};
  // A repeated call frees the old table first, and calloc makes the new records start out all
  // zero.
  std::free(gSoundChannels);
  gSoundChannels = static_cast<SoundChannel*>(std::calloc(kSoundChannelCount, sizeof(SoundChannel)));
  // Without a window the call stops here: the channel table exists, but ready stays 0, so
  // shutdown, stop and listener calls do nothing.
  if (!window) return 0xffffffffu;
  if (!gSoundChannels || !PlatMixer_Open()) return kSoundFail;
  gSoundDevice.listenerPos = {10000.0f, 10000.0f, -10000.0f};
  gSoundDevice.listenerFront = {0.0f, 0.0f, 1.0f};
  gSoundDevice.listenerTop = {0.0f, 1.0f, 0.0f};
  // The starting listener is applied at once, whereas SoundDevice_SetListener defers its values
  // until a commit.
  HandListener(false);
  gSoundDevice.primaryBytes = PlatMixer_BlockBytes();
  Mp3_InitLibrary();
  // Set only after the table, the mixer and the MP3 library are up, because the other functions
  // test this flag alone.
  gSoundDevice.ready = 1;
  gSoundRefillBusy = 0;
  return 0;
}

u32 SoundDevice_Shutdown() {
  if (!gSoundDevice.ready) return kSoundFail;
  // Channels go first, while both their records and the open mixer still exist.
  ReleaseChannels();
  PlatMixer_Close();
  std::free(gSoundChannels);
  gSoundChannels = nullptr;
  gSoundDevice.ready = 0;
  return 0;
}

void SoundDevice_StopAll() {
  if (gSoundDevice.ready) ReleaseChannels();
}

void SoundDevice_SetListener(const Vec3& position, const Vec3& velocity, const Vec3& front, const Vec3& top) {
  if (!gSoundDevice.ready) return;
  gSoundDevice.listenerPos = position;
  gSoundDevice.listenerVel = velocity;
  gSoundDevice.listenerFront = front;
  gSoundDevice.listenerTop = top;
  // Deferred: the new placement waits for SoundDevice_CommitListener, so the caller must follow up
  // with it.
  HandListener(true);
}

void SoundDevice_CommitListener() {
  if (gSoundDevice.ready) PlatListener_Commit();
}
