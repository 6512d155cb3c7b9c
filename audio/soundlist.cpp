// The 2-D and 3-D sample lists, filled from sample list files in banks that
// unload as wholes, and the reaping of samples whose sound has ended.
#include "audio/soundlist.h"

#include "audio/soundinternal.h"
#include "core/config.h"
#include "core/file.h"
#include "world/level.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

RecordArray gSoundList2D, gSoundList3D;
SoundBank gSoundBankMenu, gSoundBankGame, gSoundBankMusic, gSoundBankHeroine, gSoundBankQuest, gSoundBankLevel3D,
    gSoundBankMagic;

namespace {

constexpr u32 kHeaderSize = 20;

u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
f32 LeF32(const u8* p) {
  const u32 v = Le32(p);
  f32 f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Copies a record's sample bytes into a block of their own; 0 when memory
// cannot be had.
u32 CopyData(const u8* image, const u8* record) {
  const u32 size = Le32(record + 16);
  const u32 block = Space_AllocUninit(size, kSpaceSoundData);
  if (block && size) std::memcpy(Space_Span(block, size), image + Le32(record + 44), size);
  return block;
}

i32 Load(const char* path, SoundBank* bank, bool threeD) {
  if (!path) return 0;
  u32 size = 0;
  u8* image = File_ReadAll(path, &size);
  if (!image) return 0;
  const i32 r = SoundList_LoadImage(image, size, bank, threeD);
  std::free(image);
  return r;
}

}  // namespace

i32 SoundList_LoadImage(const u8* image, u32 size, SoundBank* bank, bool threeD) {
  RecordArray* list = threeD ? &gSoundList3D : &gSoundList2D;
  if (!bank || !list->data) return 0;
  u32 records = 0;
  const i32 n = SoundList_Check(image, size, &records);
  if (n <= 0) return 0;
  // A bank loaded again replaces its old samples when they are still the
  // last of the list (a menu opened twice); otherwise the list keeps them
  // until it is freed.
  if (bank->loaded && bank->count > 0 && bank->first + bank->count == list->count)
    threeD ? SoundList_Unload3D(bank) : SoundList_Unload(bank);
  const i32 first = list->count;
  for (i32 i = 0; i < n; ++i) {
    const u8* r = image + records + u64(i) * kSoundSampleRecord;
    const u32 data = CopyData(image, r);
    if (!data) continue;
    i32 at;
    if (threeD) {
      SoundSample3D s{};
      std::memcpy(s.name, r, 16);
      s.dataSize = Le32(r + 16);
      s.minDistance = LeF32(r + 20);
      s.maxDistance = LeF32(r + 24);
      s.loop = Le32(r + 28);
      s.channel = -1;
      s.data = Addr32<u8>(data);
      at = RecordArray_Append(list, &s);
    } else {
      SoundSample s{};
      std::memcpy(s.name, r, 16);
      s.dataSize = Le32(r + 16);
      s.channel = -1;
      s.loop = Le32(r + 28);
      s.formatCode = Le32(r + 32);
      s.data = Addr32<u8>(data);
      at = RecordArray_Append(list, &s);
    }
    if (at < 0) Space_Free(data);
  }
  if (list->count == first) return 0;
  *bank = {first, list->count - first, 1};
  return 1;
}

namespace {

template <typename Sample>
void Unload(SoundBank* bank, RecordArray* list) {
  if (!bank || !bank->loaded || bank->count == 0 || bank->first < 0 || bank->count < 0 ||
      i64(bank->first) + bank->count > list->count)
    return;
  // A channel still playing a sample goes on until it is released (the next
  // level start stops every channel); it keeps the sample's bytes till then.
  for (i32 i = bank->first + bank->count - 1; i >= bank->first; --i) {
    if (Sample* s = RecordArray_Get<Sample>(list, i)) {
      if (Sound_Holds(s->channel, s->data.a, s->generation))
        gSoundChannels[s->channel].ownedSample = s->data.a;
      else
        Space_Free(s->data.a);
    }
    RecordArray_RemoveAt(list, i);
  }
  *bank = {};
}

template <typename Sample>
void FreeList(RecordArray* list) {
  for (i32 i = list->count - 1; i >= 0; --i)
    if (Sample* s = RecordArray_Get<Sample>(list, i)) Space_Free(s->data.a);
  RecordArray_Free(list);
}

i32 LoadLevelList(const char* format, SoundBank* bank, bool threeD) {
  char path[300];
  std::snprintf(path, sizeof path, format, gLevelDir, gLevelPartName);
  const char* name = File_PreferInstallPath(path);
  return threeD ? SoundList_Load3D(name, bank) : SoundList_Load(name, bank);
}

}  // namespace

i32 SoundList_Check(const u8* image, u32 size, u32* recordsAt) {
  if (!image || size < kHeaderSize) return -1;
  // The record-size word is not read: records are 48 bytes apart.
  const i32 n = i32(Le32(image));
  if (n <= 0) return 0;
  const u64 records = Le32(image + 16);
  if (records + u64(n) * kSoundSampleRecord > size) return -1;
  for (i32 i = 0; i < n; ++i) {
    const u8* r = image + records + u64(i) * kSoundSampleRecord;
    if (u64(Le32(r + 44)) + Le32(r + 16) > size) return -1;
  }
  if (recordsAt) *recordsAt = u32(records);
  return n;
}

void SoundLists_Init() {
  if (!gSoundList2D.data) RecordArray_Init(&gSoundList2D, kSoundSampleRecord, 32, 16);
  if (!gSoundList3D.data) RecordArray_Init(&gSoundList3D, kSoundSampleRecord, 32, 16);
}

void SoundLists_Free() {
  FreeList<SoundSample>(&gSoundList2D);
  FreeList<SoundSample3D>(&gSoundList3D);
}

i32 SoundList_Load(const char* path, SoundBank* bank) { return Load(path, bank, false); }
i32 SoundList_Load3D(const char* path, SoundBank* bank) { return Load(path, bank, true); }
i32 SoundList_LoadLevel() { return LoadLevelList("%s%s.lst", &gSoundBankQuest, false); }
i32 SoundList_LoadLevel3D() { return LoadLevelList("%s\\%s.ls3", &gSoundBankLevel3D, true); }
void SoundList_Unload(SoundBank* bank) { Unload<SoundSample>(bank, &gSoundList2D); }
void SoundList_Unload3D(SoundBank* bank) { Unload<SoundSample3D>(bank, &gSoundList3D); }

i32 Sound_SampleChannel2D(i32 index) {
  const SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, index);
  return s && Sound_Holds(s->channel, s->data.a, s->generation) ? s->channel : -1;
}

void SND_ReapFinished() {
  for (i32 i = 0; i < gSoundList2D.count; ++i) {
    SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, i);
    if (!s || !s->playing) continue;
    if (u32(s->channel) & 0xffff0000u) {
      s->playing = 0;
      continue;
    }
    const bool held = Sound_Holds(s->channel, s->data.a, s->generation);
    if (held) {
      if (s->formatCode != 0 ? (gSoundChannels[s->channel].flags & SoundChannel_Playing) != 0
                             : SoundChannel_IsPlaying(s->channel))
        continue;
    }
    Sound_ReleaseHeld(&s->channel, s->data.a, s->generation);
    s->playing = 0;
  }
  for (i32 i = 0; i < gSoundList3D.count; ++i) {
    SoundSample3D* s = RecordArray_Get<SoundSample3D>(&gSoundList3D, i);
    if (!s || !s->playing) continue;
    if (Sound_Holds(s->channel, s->data.a, s->generation) && SoundChannel_IsPlaying(s->channel)) continue;
    Sound_ReleaseHeld(&s->channel, s->data.a, s->generation);
    s->playing = 0;
  }
  // A sound whose bank was unloaded plays on; once it has ended its channel
  // goes back as any finished sound's does.
  for (i32 c = 0; gSoundDevice.ready && gSoundChannels && c < kSoundChannelCount; ++c)
    if (gSoundChannels[c].ownedSample && !(gSoundChannels[c].flags & SoundChannel_Streamed) &&
        !SoundChannel_IsPlaying(c))
      SoundChannel_Release(c);
}
