// Host functions of the sound: the level's quest speech and its positional
// level sounds by index in their bank or by name, and the lengths of a
// channel's sound and of an actor animation's sound. An index outside its
// bank plays nothing: it would name a sample of another bank.
#include "actors/actor.h"
#include "actors/group.h"
#include "audio/sound.h"
#include "script/api_host.h"
#include "script/vm_api.h"

#include <algorithm>

namespace {

// One second of 22050 Hz 16-bit mono, per byte.
constexpr f32 kSecondsPerAniSoundByte = 2.2675737e-05f;
constexpr u32 kSampleName = sizeof(SoundSample::name);

// The sample index of a position in the bank, or -1 outside it.
i32 InBank(const SoundBank& bank, i32 index) {
  return index >= 0 && index < bank.count ? bank.first + index : -1;
}

// The position in the bank of its first sample of that name (16 characters,
// letter case counts), or -1.
template <typename Sample>
i32 FindInBank(Vm& vm, u32 nameAddr, const RecordArray& list, const SoundBank& bank) {
  char name[kSampleName + 1];
  if (!VM_ArgString(vm, nameAddr, name, sizeof name)) return -1;
  for (i32 i = 0; i < bank.count; ++i)
    if (const Sample* s = RecordArray_Get<Sample>(&list, bank.first + i); s && Name16_Equal(s->name, name)) return i;
  return -1;
}

// Quest speech: the speech already playing goes on; otherwise every speech
// of the bank stops, this one plays once at the effects level, and the
// effects and the music duck while it lasts.
void PlayQuest(i32 index) {
  const SoundBank& bank = gSoundBankQuest;
  const i32 s = InBank(bank, index);
  const SoundSample* sample = RecordArray_Get<SoundSample>(&gSoundList2D, s);
  if (!sample || sample->playing) return;
  for (i32 i = 0; i < bank.count; ++i)
    if (const SoundSample* q = RecordArray_Get<SoundSample>(&gSoundList2D, bank.first + i); q && q->channel != -1)
      SND_Stop(bank.first + i);
  SND_PlayAtVolume(s, 0, u32(std::max(Math_TruncI32(gEffectsLevel), 0)));
  gEffectsTarget = gEffectsLevel * 0.6f;
  gMusicTarget = gMusicLevel * 0.6f;
  gQuestSoundEntry = s;
}

void PlayLevel(Vm& vm, i32 index, u32 positionAddr) {
  Vec3 position;
  const bool placed = VM_ArgVec(vm, positionAddr, &position);
  const i32 s = InBank(gSoundBankLevel3D, index);
  if (s >= 0) SND_Play3D(s, placed ? &position.x : nullptr, 0);
}

// The length of the sound of entry n of the actor's vertex group.
f32 AniSoundSeconds(const ActorRecord* r, i32 n) {
  const GroupRecord* g = r ? Group_At(r->group) : nullptr;
  const AnimEntry* e = g && g->kind != GroupKind_Skinned ? Group_Entry(g, n) : nullptr;
  const SoundSample3D* s = e && e->sound >= 1 ? RecordArray_Get<SoundSample3D>(&gAniSoundList, e->sound - 1) : nullptr;
  return s ? f32(s->dataSize) * kSecondsPerAniSoundByte : 0.0f;
}

}  // namespace

void Host_SND_PlayQuest(Vm& vm, u32 args) { PlayQuest(i32(VM_Arg(vm, args, 1))); }

void Host_SND_PlayQuestByName(Vm& vm, u32 args) {
  const i32 index = FindInBank<SoundSample>(vm, VM_Arg(vm, args, 1), gSoundList2D, gSoundBankQuest);
  if (index >= 0) PlayQuest(index);
  VM_Return(vm, args, u32(index));
}

// SND_PlayLevel(index, position)
void Host_SND_PlayLevel(Vm& vm, u32 args) { PlayLevel(vm, i32(VM_Arg(vm, args, 1)), VM_Arg(vm, args, 2)); }

// SND_PlayLevelByName(name, position)
void Host_SND_PlayLevelByName(Vm& vm, u32 args) {
  const i32 index = FindInBank<SoundSample3D>(vm, VM_Arg(vm, args, 1), gSoundList3D, gSoundBankLevel3D);
  if (index >= 0) PlayLevel(vm, index, VM_Arg(vm, args, 2));
  VM_Return(vm, args, u32(index));
}

// SoundChannel_GetTime(channel): 0.0 for words above 65535, such as the
// answers of a play request that found no channel or failed.
void Host_SoundChannel_GetTime(Vm& vm, u32 args) {
  const u32 channel = VM_Arg(vm, args, 1);
  VM_ReturnF(vm, args, channel <= 0xFFFF ? f32(SoundChannel_GetDuration(i32(channel))) : 0.0f);
}

// Actor_GetAniSoundTime(actor, entry)
void Host_Actor_GetAniSoundTime(Vm& vm, u32 args) {
  VM_ReturnF(vm, args, AniSoundSeconds(VM_ArgActor(vm, args, 1), i32(VM_Arg(vm, args, 2))));
}

// Actor_GetAniSoundTimeN(actor, animation name)
void Host_Actor_GetAniSoundTimeN(Vm& vm, u32 args) {
  const ActorRecord* r = VM_ArgActor(vm, args, 1);
  char name[17];
  const i32 entry = r && VM_ArgString(vm, VM_Arg(vm, args, 2), name, sizeof name) ? Group_FindAnim(r->group, name) : -1;
  VM_ReturnF(vm, args, entry < 0 ? 0.0f : AniSoundSeconds(r, entry));
}
