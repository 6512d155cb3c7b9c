// Cinematic playback: the start, the per-pass update of clock and camera,
// the actors' posing and drawing, the end and the snapshot block.
#include "actors/cinematic.h"

#include "actors/actor.h"
#include "actors/aiming.h"
#include "actors/camera.h"
#include "actors/effect.h"
#include "actors/group.h"
#include "actors/skeleton.h"
#include "actors/skelmath.h"
#include "actors/skindraw.h"
#include "actors/skinmodel.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/input.h"
#include "core/pak.h"
#include "core/random.h"
#include "core/str.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/render.h"
#include "render/view.h"
#include "script/vm.h"
#include "world/geom.h"
#include "world/level.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// A reference into a fixed block, so assigning a fresh CinematicState clears it in place, and
// Cinematic_SaveState can copy it out as plain bytes.
CinematicState& gCinematic = Space_Forever<CinematicState>(kSpaceCinematic, "the cinematic state");
// Scripts hold its address for the life of the process.
i32& G_FinalCinematic = Space_Forever<i32>(kSpaceHostVariable, "the final-cinematic flag");
u32 Cinematic_FinalCinematicAddress() { return Space_AddrOf(&G_FinalCinematic); }
i32 gCinematicSlot = 0;

namespace {

// 65536 angle units make a full turn, so 90 degrees become 16384.
constexpr f32 kDegreesToAngle = 182.04445f;
constexpr u32 kActorHidden = ActorFlag_Hidden | ActorFlag_TrueSight | ActorFlag_Transient;
constexpr u32 kEffectEventKind = 0x40;
// The event data as FireEffectEvents reads it: the effect name in bytes 0 to 15, a velocity at 32,
// the bone at 44 and the duration at 48.
constexpr u32 kEffectEventBytes = 52;

// The sound track's bytes when the cinematic read them itself (from the
// archive); a track loaded from a loose file belongs to its channel.
u32 gSoundData = 0;

void FreeSoundData() {
  Space_Free(gSoundData);
  gSoundData = 0;
}

// The slot count of the block, which a snapshot may have brought in.
i32 SlotCount() { return std::clamp(gCinematic.slotCount, 0, kCinematicSlots); }

// Turns p as the scripts' vec_rotate does: about z by word 0, about y by
// word 1, then about x by word 2 when it is not 0.
Vec3 TurnByBase(Vec3 p, const i32 r[3]) {
  // Each turn works on the result of the one before, so the order matters. With word 0 at 16384
  // and the others 0, the point (1,0,0) becomes (0,1,0).
  f32 c = Math_Cos(r[0]), s = Math_Sin(r[0]);
  p = {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
  c = Math_Cos(r[1]), s = Math_Sin(r[1]);
  p = {p.x * c + p.z * s, p.y, p.z * c - p.x * s};
  if (r[2] != 0) {
    c = Math_Cos(r[2]), s = Math_Sin(r[2]);
    p = {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
  }
  return p;
}

// A clamp would let a value that is not a number through, so that case is caught first.
f32 UsableFov(f32 fov) { return std::isnan(fov) ? 90.0f : std::clamp(fov, kCamMinFov, kCamMaxFov); }

void SetProjection(f32 fov) {
  gDefaultFieldOfView = fov;
  View_SetFov(fov);
}

// While a cinematic plays, endFunction locates an export of the running program; in a snapshot the
// same field holds a name hash, which must not be looked up here.
VmSymbol* EndFunction() { return gCinematic.endFunction ? VM_ExportAt(gCinematic.endFunction) : nullptr; }

const SkinAnimEntry* EntryOf(i32 group, i32 entry) {
  const GroupRecord* g = Group_At(group);
  if (!g || g->kind != GroupKind_Skinned || entry < 0 || u32(entry) >= g->entryCount) return nullptr;
  return reinterpret_cast<const SkinAnimEntry*>(Group_Entry(g, entry));
}

// The address is checked for its kind before it is used, so a pose whose word names no bone block
// yields null and is not drawn.
CinematicBone* PoseBones(const CinematicPose& pose) {
  if (pose.boneCount <= 0 || !Space_ValidKind(pose.bones.a, 1, kSpaceCinematicBones)) return nullptr;
  return Space_Array<CinematicBone>(pose.bones.a, u64(pose.boneCount));
}

// The words are cleared even when the address is not a bone block, so a pose never keeps an
// address it has given up.
void FreePoseBones(CinematicPose* pose) {
  if (pose->bones && Space_ValidKind(pose->bones.a, 1, kSpaceCinematicBones)) Space_Free(pose->bones.a);
  pose->bones = Addr32<CinematicBone>();
  pose->boneCount = 0;
}

// Each actor of the list in order, up to its first empty entry.
template <typename Fn>
void ForEachActor(Fn fn) {
  for (i32 i = 0; i < gActorList.count; ++i) {
    ActorRecord* r = Actor_RecordAt(i);
    if (!r) break;
    fn(r);
  }
}

// The scene as the camera track shows it: no HUD or aiming mark, the heroine
// and every transient actor hidden (their effects paused).
void HideScene() {
  gAimMarkerShown = 0;
  gHudVisible = 0;
  // The heroine gets the transient flag before the pass over the list, so the pass pauses her
  // effects too. It also finds her already hidden and marks her as such, which is why ShowScene
  // clears her flags last.
  if (ActorRecord* hero = gMainActor.get()) hero->flags |= kActorHidden;
  ForEachActor([](ActorRecord* r) {
    // Remembers which actors were hidden beforehand, so that ShowScene does not reveal them.
    if (r->flags & ActorFlag_Hidden) r->flags |= ActorFlag_WasHidden;
    else r->flags &= ~ActorFlag_WasHidden;
    if (!(r->flags & ActorFlag_Transient)) return;
    Effects_PauseActor(r);
    r->flags |= ActorFlag_Hidden;
  });
  gSkipRenderOnce = 1;
}

// The heroine was transient while it ran, so her effects were paused with
// the others': they resume before she loses the flags.
void ShowScene() {
  ForEachActor([](ActorRecord* r) {
    if (!(r->flags & ActorFlag_Transient)) return;
    Effects_ResumeActor(r);
    if (r->flags & ActorFlag_WasHidden) r->flags |= ActorFlag_Hidden;
    else r->flags &= ~ActorFlag_Hidden;
  });
  // Must follow the pass above, which hides her again when HideScene marked her as hidden before.
  if (ActorRecord* hero = gMainActor.get()) hero->flags &= ~kActorHidden;
}

void LoadActors() {
  static CinematicActorFiles files[kCinematicSlots];
  const i32 n = Cinematic_ListActors(gCinematic.id, files, kCinematicSlots);
  for (i32 i = 0; i < n; ++i) {
    // The slot is taken before anything loads, so an actor whose files fail still counts in
    // slotCount and keeps Cinematic_Play from treating the cinematic as empty. Its group then
    // stays -1.
    CinematicActorSlot& slot = gCinematic.slots[gCinematic.slotCount++];
    std::snprintf(slot.name, sizeof slot.name, "$%.18s", files[i].name);  // the field holds 19 characters
    SkinAnimEntry entry{};
    slot.group = -1;
    if (Cinematic_LoadModel(files[i].model, &entry) && Cinematic_LoadTrack(files[i].track, &entry)) {
      entry.flags |= AnimEntryFlag_Loops;
      i32 group = Group_Find(slot.name);
      if (group < 0) group = Group_Add(slot.name);
      if (Group_AddAnimEntry(group, &entry) >= 0) slot.group = group;
    }
    // An entry no group took has nobody to free its mesh table.
    if (slot.group < 0 && entry.meshCount > 1) Space_Free(entry.meshes);
    slot.position = gCinematic.basePosition;
    std::memcpy(slot.rotation, gCinematic.baseRotation, sizeof slot.rotation);
    slot.pose = CinematicPose{};
    slot.pose.group = slot.group;
    // No real skeleton or entry has the index -1, so binding entry 0 below is seen as a change of
    // both and sets up the bones.
    slot.pose.skeleton = -1;
    slot.pose.entry = -1;
    CinematicPose_Bind(&slot.pose, 0);
    SND_Frame();
  }
}

// Answers the channel, or -1 when no sound can play. Only bytes read from the archive are
// remembered in gSoundData and freed by this code.
i32 LoadSoundTrack() {
  char path[kCinematicPathSize];
  Cinematic_TrackPath(path, sizeof path, gCinematic.id, "RCS");
  if (!gCinematicArchive.file) return SoundChannel_LoadFile(path);
  if (!gSoundDevice.ready) return -1;
  u32 data = 0, length = 0;
  const u32 code = Cinematic_LoadSound(path, &data, &length);
  if (!data) return -1;
  SoundSample sample{};
  sample.dataSize = length;
  sample.channel = -1;
  sample.formatCode = code;
  sample.data = Addr32<u8>(data);
  const u32 answer = SoundChannel_Alloc(&sample);
  // Anything beyond the channel range is a failure. No channel took the bytes then, so they are
  // freed here.
  if (answer & 0xFFFF0000u || answer >= u32(kSoundChannelCount)) {
    Space_Free(data);
    return -1;
  }
  gSoundData = data;
  return i32(answer);
}

// Called before and after loading, so each pair of marks brackets what the cinematic added: 40
// meshes before and 43 after mean that records 40 to 42 are its own.
void SaveMarks(bool to) {
  i32 counts[Mark_Count] = {gMeshList.count, gSkeletonPool.count, gGroupPool.count, gClipPool.count};
  Effects_Counts(&counts[Mark_EffectTemplates], &counts[Mark_EffectPaths], &counts[Mark_Emitters]);
  for (i32 m = 0; m < Mark_Count; ++m) (to ? gCinematicMarks[m].to : gCinematicMarks[m].from) = counts[m];
}

// Quest voices stop while the sound track plays; the music ducks under it.
void QuietScene() {
  // Only the target changes and the level stays as it was, so Cinematic_Stop can bring the music
  // back from gMusicLevel.
  gMusicTarget = gMusicLevel * 0.6f;
  for (i32 i = 0; i < gSoundBankQuest.count; ++i) {
    const SoundSample* s = RecordArray_Get<SoundSample>(&gSoundList2D, gSoundBankQuest.first + i);
    if (s && s->channel != -1) SND_Stop(gSoundBankQuest.first + i);
  }
}

// Moves the camera along the track to the cinematic's time.
void PlaceCamera(const CamTrack& track) {
  // keyCursor is the next key still ahead and previousKey a copy of the last one passed. Until the
  // first key is passed, previousKey is the start key that Cinematic_Play made from the view of
  // that moment.
  CinematicState& c = gCinematic;
  const CamKey* keys = Space_Array<CamKey>(track.keys.a, track.keyCount);
  const i32 count = keys ? i32(std::min<u32>(track.keyCount, 0x7FFFFFFF)) : 0;
  if (count > 0) {
    c.keyCursor = std::clamp(c.keyCursor, 0, count - 1);
    // A long frame may pass several keys at once. Past the end both keys are the last one, the
    // span is 0 and the camera rests there.
    while (keys[c.keyCursor].time <= c.time) {
      c.previousKey = keys[c.keyCursor];
      if (++c.keyCursor >= count) {
        c.keyCursor = count - 1;
        break;
      }
    }
  }
  const CamKey& prev = c.previousKey;
  const CamKey& next = count > 0 ? keys[c.keyCursor] : prev;
  const f32 span = next.time - prev.time;
  // Between keys at 2 s and 4 s a time of 2.5 s gives 0.25. Keys closer than a millisecond are not
  // divided by and give 0.
  f32 s = std::fabs(span) < 0.001f ? 0.0f : (c.time - prev.time) / span;
  if (!(s >= 0.0f)) s = 0.0f;  // a time that is not a number
  s = std::min(s, 1.0f);

  const f32 fov = UsableFov(prev.fov + (next.fov - prev.fov) * s);
  if (fov != gFieldOfView) gFieldOfView = fov;
  const Vec3 p{prev.position.x + (next.position.x - prev.position.x) * s,
               prev.position.y + (next.position.y - prev.position.y) * s,
               prev.position.z + (next.position.z - prev.position.z) * s};
  const Vec3 turned = TurnByBase(p, c.baseRotation);
  gCamera.position = {c.basePosition.x + turned.x, c.basePosition.y + turned.y, c.basePosition.z + turned.z};
  i32* words[3] = {&gCamera.rotation.yaw, &gCamera.rotation.pitch, &gCamera.rotation.roll};
  for (int i = 0; i < 3; ++i) {
    // The short way round: the smaller word takes a turn when they lie
    // half a turn or more apart.
    i64 a = u32(prev.rotation[i]) & 0xFFFF, b = u32(next.rotation[i]) & 0xFFFF;
    // From 65000 to 500 the plain difference is 64500, so 500 becomes 66036 and the camera turns
    // by 1036 units instead of nearly a full circle.
    if (std::abs(a - b) >= 0x8000) (a < b ? a : b) += 0x10000;
    // Halfway between 65000 and 66036 is 65518; at three quarters, 65777 wraps to 241. The base
    // angle is subtracted after the mask, so the stored word may be negative.
    const i64 value = i64(f64(a) + f64(b - a) * f64(s)) & 0xFFFF;
    *words[i] = i32(value) - c.baseRotation[i];
  }
}

// Without actor slots a cinematic lasts as long as its camera track and its
// sound.
bool CameraAndSoundDone() {
  // The sound is asked first: while it plays the cinematic goes on, even past the last camera key.
  // A missing or empty track counts as finished.
  const CinematicState& c = gCinematic;
  if (c.soundChannel >= 0 && SoundChannel_IsPlaying(c.soundChannel)) return false;
  const CamTrack* track = c.camera.get();
  const CamKey* keys = track ? Space_Array<CamKey>(track->keys.a, track->keyCount) : nullptr;
  return !keys || !track->keyCount || !(c.time < keys[track->keyCount - 1].time);
}

template <typename Key>
const Key* TrackKeys(const ClipTrack& t) {
  // A track without keys gives null, which keeps it away from FindKey, where the first and last
  // key are read unchecked.
  return t.keyCount ? Space_Array<Key>(t.keys, t.keyCount) : nullptr;
}

const ClipTrack* Tracks(const ClipTracks& kind) {
  return kind.count ? Space_Array<ClipTrack>(kind.tracks, kind.count) : nullptr;
}

// A key has two values: the one reached from the key before and the one the next stretch starts
// from. Blending runs from out of one key to in of the next, so a key can hold a jump.
struct PositionKey {
  f32 time;
  Vec3 in, out;
};
struct RotationKey {
  f32 time;
  f32 in[4], out[4];
};
struct ParentKey {
  f32 time;
  u32 parent;
};
// The keys are read in place as arrays of these structs, so a changed size would shift every key
// after the first.
static_assert(sizeof(PositionKey) == kPositionKey && sizeof(RotationKey) == kRotationKey &&
              sizeof(ParentKey) == kParentKey);

// The key f falls in, searched from the start: before the first key the first,
// past the last the last (*next null), else key k with time(k) <= f < time(k+1)
// and *next = k + 1.
template <typename Key>
const Key* FindKey(const Key* keys, u32 n, f32 f, const Key** next) {
  *next = nullptr;
  if (f <= keys[0].time) return &keys[0];
  if (f >= keys[n - 1].time) return &keys[n - 1];
  // A pair matches only when its second time is greater than its first, so callers can divide by
  // the difference of the two times.
  for (u32 k = 0; k + 1 < n; ++k)
    if (keys[k].time <= f && f < keys[k + 1].time) {
      *next = &keys[k + 1];
      return &keys[k];
    }
  // Reached when f is not a number or the times are out of order.
  return &keys[n - 1];
}

// The bone a track writes, when the track may write it.
CinematicBone* Claim(CinematicBone* bones, i32 count, const ClipTrack& t) {
  // The priority is shared by the position, rotation and parent tracks of a bone: after one of
  // priority 5 a later one of 3 is refused, while an equal one overwrites. Cinematic_DrawActor
  // resets it to 0 after each evaluation.
  if (t.bone >= u32(count) || !t.keyCount) return nullptr;
  CinematicBone& b = bones[t.bone];
  if (b.priority > t.priority) return nullptr;
  b.priority = i16(t.priority);
  return &b;
}

// Spawns a helper actor and its effect for each event the clip has passed. The duration inside the
// clip's own data serves as the mark: zero means already fired, so evaluating the same frame again
// spawns nothing.
void FireEffectEvents(const AnimClip* clip, f32 f, i32 slot) {
  ClipEvent* events = clip->eventCount ? Space_Array<ClipEvent>(clip->events, clip->eventCount) : nullptr;
  for (u32 e = 0; events && e < clip->eventCount; ++e) {
    ClipEvent& ev = events[e];
    if (!(ev.time < f) || ev.kind != kEffectEventKind || ev.dataSize < kEffectEventBytes) continue;
    u8* data = static_cast<u8*>(Space_Span(ev.value, kEffectEventBytes));
    if (!data) continue;
    u32 duration;
    std::memcpy(&duration, data + 48, 4);
    if (!duration) continue;
    // The clock may stand at its last value: the pick is taken in 64 bits.
    const u64 tick = G_FrameTick;
    char name[24];
    // At tick 100 the number lies between 100 and 200. In 32 bits the tick's last value plus one
    // would be 0, and the remainder would divide by it.
    std::snprintf(name, sizeof name, "FIRE%llu",
                  static_cast<unsigned long long>(u64(Random_Next()) % (tick + 1) + tick));
    char group[16] = "FIREBALL";
    const i32 index = Actor_SpawnByGroupName({0, 0, 0}, {0, 0, 0}, name, group, HandlerIndex_Null, 0);
    if (ActorRecord* helper = index >= 0 ? Actor_RecordAt(index) : nullptr) {
      helper->state = ActorState_Disabled;
      i32 bone;
      std::memcpy(&bone, data + 44, 4);
      if (bone >= 0) {
        std::memcpy(&helper->velocity, data + 32, sizeof helper->velocity);
        helper->position = {0, 0, 0};
        // Slot and bone share one word, the slot in the upper half: slot 2 and bone 5 give 131077.
        helper->handlerData = u32(slot) * 65536u + u32(bone);
        Actor_SetHandler(helper, HandlerIndex_BoneFollower);
      }
      PtrArray_Append(&gBoneFollowers, Space_AddrOf(helper));
      // The name field may fill all 16 bytes without a terminator; the extra zero byte supplies
      // it.
      char effect[17] = {};
      std::memcpy(effect, data, 16);
      Effect_Spawn(effect, 0x80, nullptr, nullptr, i32(duration), helper, G_FrameTick);
    }
    // Fired once per load of the clip, spawned or not.
    std::memset(data + 48, 0, 4);
  }
}

}  // namespace

// Loads everything and marks the cinematic active, while clock and sound start in the first
// Cinematic_Update. A call while one is active does nothing, and its end function is not run.
void Cinematic_Play(i32 level, i32 part, i32 variant, const Vec3* position, f32 yawDegrees, u32 end) {
  CinematicState& c = gCinematic;
  if (c.active) return;
  c = CinematicState{};
  gSoundData = 0;
  c.level = level;
  c.part = part;
  c.variant = variant;
  // Level 3, part 7 gives 03_07 without a variant and 03_07c with variant 2.
  if (variant < 0) std::snprintf(c.id, sizeof c.id, "%02d_%02d", level, part);
  else std::snprintf(c.id, sizeof c.id, "%02d_%02d%c", level, part, char('a' + variant));
  // The id names the cinematic's folder and files: only the letters a to z
  // name a variant.
  const bool named = variant < 26;

  char path[kCinematicPathSize];
  Cinematic_TrackPath(path, sizeof path, c.id, "CAM");
  c.camera = Addr32<CamTrack>(named ? Cinematic_LoadCam(path) : 0);
  // Keeps the view from before the cinematic: the first stretch of the camera track starts from
  // it, and Cinematic_Stop takes the field of view back from it.
  c.startKey = CamKey{0.0f, gCamera.position, {gCamera.rotation.yaw, gCamera.rotation.pitch, gCamera.rotation.roll},
                      gDefaultFieldOfView};
  c.previousKey = c.startKey;
  c.endFunction = end;
  if (position) c.basePosition = *position;
  c.baseRotation[0] = Math_TruncI32(f64(yawDegrees * kDegreesToAngle));

  SaveMarks(false);
  c.soundChannel = -1;
  if (named) {
    LoadActors();
    c.soundChannel = LoadSoundTrack();
  }
  SaveMarks(true);

  if (c.soundChannel < 0 && c.slotCount == 0) {
    // Nothing plays: the end function runs at once, and a camera track
    // loaded alone goes with the rest.
    Space_Free(c.camera.a);
    // The function is looked up before the block is cleared, since the clearing wipes its word,
    // and called afterwards, so a cinematic it starts is not wiped in turn.
    const VmSymbol* fn = EndFunction();
    c = CinematicState{};
    if (fn) VM_CallFunction(fn, {});
    return;
  }
  c.active = 1;
  c.time = 0.0f;
  // Without a camera track the game's own view goes on, so the actors and the HUD stay visible.
  if (c.camera) HideScene();
  if (c.soundChannel >= 0) QuietScene();
  c.started = 0;
}

// Answers 1 when a camera track drives the view, else 0. The first pass only starts the sound and
// resets the timer, so the loading time does not advance the cinematic.
i32 Cinematic_Update() {
  CinematicState& c = gCinematic;
  if (!c.active) return 0;
  const f32 dt = f32(gRealFrameMs) * 0.001f;
  if (!c.started) {
    VOLUME_SFX = i32(gEffectsLevel);
    gEffectsVolume = gEffectsTarget = f32(VOLUME_SFX);
    if (c.soundChannel >= 0) {
      SoundChannel_SetVolume(c.soundChannel, u32(VOLUME_SFX));
      SoundChannel_Play(c.soundChannel, 0);
    }
    c.time = 0.0f;
    c.started = 1;
    gSkipRenderOnce = 1;
    // The loading time counts as no frame.
    Timer_UpdateFrame();
    return 0;
  }
  // Holding stops only the cinematic's time; the game clocks below run on.
  if (!c.held) c.time += dt;
  // Adds up how far real time departs from the frame's game time: 40 ms real against 25 gives 15.
  // It must come before the next line overwrites G_TickPast.
  gClockAdjustMs += i32(gRealFrameMs - G_TickPast);
  G_TickPast = gRealFrameMs;
  G_FrameTick = gPrevFrameTick + gRealFrameMs;
  G_TimePast = dt;

  const CamTrack* track = c.camera.get();
  if (track && gCameraFollow) PlaceCamera(*track);

  bool done = true;
  for (i32 i = 0; i < SlotCount(); ++i) {
    CinematicPose& pose = c.slots[i].pose;
    pose.time = c.time;
    // One pose still within its duration keeps the cinematic going; the shorter ones stand on
    // their last frame meanwhile.
    if (c.time <= pose.duration) done = false;
    else pose.time = pose.duration;
  }
  // Camera and sound decide only when there are no slots; otherwise the cinematic ends with its
  // longest pose, even if the sound still plays.
  if (SlotCount() == 0) done = CameraAndSoundDone();
  if (gKeyDownEvent && gLastKeyCode == 1) {
    done = true;
    Input_Flush();
  }
  // A held cinematic has already had its end function called, so it is not stopped again from
  // here.
  if (done && !c.held) Cinematic_Stop(1, 0);
  // track was fetched before the stop cleared the block, so the pass that ends the cinematic still
  // answers 1. Only its being null matters here, as the track itself may be freed by now.
  return track ? 1 : 0;
}

// Ends the cinematic and answers 1, or 0 when none is active. runEnd says whether to call the end
// function, afterRestore that the block came from a snapshot.
i32 Cinematic_Stop(i32 runEnd, i32 afterRestore) {
  CinematicState& c = gCinematic;
  if (!c.active) return 0;
  // The final cinematic is held instead of closed: its sound goes, but camera track, slots and
  // bones stay, so its last picture stands while the level ends. The flag is cleared, so a later
  // call does the full clean-up.
  if (runEnd && !afterRestore && G_FinalCinematic) {
    SoundChannel_Unload(c.soundChannel);
    FreeSoundData();
    c.soundChannel = -1;
    G_FinalCinematic = 0;
    gSkipRenderOnce = 1;
    c.held = 1;
    gLevelEndRequest = 1;
    if (const VmSymbol* fn = EndFunction()) VM_CallFunction(fn, {});
    return 1;
  }
  G_FinalCinematic = 0;
  const VmSymbol* fn = nullptr;
  if (afterRestore) {
    // The restored words belong to a past run: nothing is freed, and the
    // end function is found again by its name.
    fn = c.endFunction ? VM_FindFunctionByHash(c.endFunction) : nullptr;
  } else {
    SoundChannel_Unload(c.soundChannel);
    FreeSoundData();
    Space_Free(c.camera.a);
    for (i32 i = 0; i < SlotCount(); ++i) FreePoseBones(&c.slots[i].pose);
    SkelAnim_ReleaseToMark();
    Effects_CinematicEnd();
    gMusicTarget = gMusicLevel;
    // Fetched now because the block that holds its word is cleared before the call.
    fn = EndFunction();
  }
  // Taken before SetProjection overwrites it with the start key's value; it is put back below when
  // the level is ending.
  const f32 defaultFov = gDefaultFieldOfView;
  SetProjection(UsableFov(c.startKey.fov));
  ShowScene();
  // Clearing before the end function lets that function start the next cinematic, as
  // Cinematic_Play refuses while one is active.
  c = CinematicState{};
  gAimMarkerShown = 1;
  gHudVisible = 1;
  // gSoundData is not part of the snapshot, so after a restore it still names this process's own
  // bytes, which are freed here. On the normal path it is already 0.
  FreeSoundData();
  if (runEnd && fn) VM_CallFunction(fn, {});
  // Tested after the end function, so that a request made by it counts too.
  if (gLevelEndRequest) {
    gSkipRenderOnce = 1;
    SetProjection(defaultFov);
  }
  return 1;
}

i32 Cinematic_SlotCount() { return gCinematic.active ? SlotCount() : 0; }

void Cinematic_SaveState(Blob* blob) {
  CinematicState copy = gCinematic;
  const VmSymbol* fn = copy.active ? EndFunction() : nullptr;
  // The export's location means nothing in another run, so the copy carries the name hash that
  // Cinematic_Stop looks up after a restore. The live block keeps its own word.
  copy.endFunction = fn ? fn->nameHash : 0;
  BlobFromBytes(blob, &copy, sizeof copy);
}

// Answers 1 only when the pose changed. Binding the entry it already has answers 0 and does not
// restart its time.
i32 CinematicPose_Bind(CinematicPose* pose, i32 entry) {
  if (!pose || pose->entry == entry) return 0;
  const SkinAnimEntry* e = EntryOf(pose->group, entry);
  if (!e) return 0;
  // An entry with the same skeleton keeps the bones as they stand, so those the new clip leaves
  // alone hold their last pose.
  if (e->skeleton != pose->skeleton) {
    u32 count = 0;
    const SkelBone* bones = Skeleton_Bones(e->skeleton, &count);
    if (!bones) return 0;
    const u32 block = count ? Space_AllocArray(count, sizeof(CinematicBone), kSpaceCinematicBones) : 0;
    CinematicBone* out = Space_Array<CinematicBone>(block, count);
    if (count && !out) return 0;
    // The old bones go only once the new block exists, so a failed allocation leaves the pose as
    // it was.
    FreePoseBones(pose);
    pose->skeleton = e->skeleton;
    pose->boneCount = i32(count);
    pose->bones = Addr32<CinematicBone>(block);
    // The bones start in the skeleton's rest pose, which remains for any bone that no track
    // writes.
    for (u32 b = 0; b < count; ++b) {
      out[b].position = {bones[b].position[0], bones[b].position[1], bones[b].position[2]};
      Quat_Copy(out[b].rotation, bones[b].rotation);
      out[b].parent = i16(bones[b].parent);
      out[b].link[0] = i16(bones[b].link[0]);
      out[b].link[1] = i16(bones[b].link[1]);
      out[b].priority = 0;
    }
  }
  pose->clip = e->clip;
  pose->duration = e->duration;
  pose->loops = e->flags & AnimEntryFlag_Loops;
  pose->time = 0.0f;
  pose->entry = entry;
  pose->unused24 = -1;
  pose->unused28 = 0;
  return 1;
}

// Writes each bone's position and rotation relative to its parent; Cinematic_DrawActor builds the
// matrices from them. The answer is 1 even when bones or clip are null.
i32 Cinematic_EvaluateClip(CinematicBone* bones, i32 count, const AnimClip* clip, f32 t, f32 w, i32 slot) {
  if (!bones || !clip) return 1;
  // Key and event times count in frames: 2.5 s at 30 frames a second is 75.
  const f32 f = t * clip->fps;
  if (const ClipTrack* tracks = Tracks(clip->position))
    for (u32 i = 0; i < clip->position.count; ++i) {
      const PositionKey* keys = TrackKeys<PositionKey>(tracks[i]);
      CinematicBone* b = keys ? Claim(bones, count, tracks[i]) : nullptr;
      if (!b) continue;
      const PositionKey* next;
      const PositionKey* k = FindKey(keys, tracks[i].keyCount, f, &next);
      Vec3 v = k->out;
      if (next) {
        const f32 s = (f - k->time) / (next->time - k->time);
        v = {k->out.x + (next->in.x - k->out.x) * s, k->out.y + (next->in.y - k->out.y) * s,
             k->out.z + (next->in.z - k->out.z) * s};
      }
      // w is the share of the new value: 0.25 between an old 10 and a new 20 gives 12.5. Full
      // weight copies directly and ignores the old pose.
      if (w == 1.0f) b->position = v;
      else b->position = {(1 - w) * b->position.x + w * v.x, (1 - w) * b->position.y + w * v.y,
                          (1 - w) * b->position.z + w * v.z};
    }
  if (const ClipTrack* tracks = Tracks(clip->rotation))
    for (u32 i = 0; i < clip->rotation.count; ++i) {
      const RotationKey* keys = TrackKeys<RotationKey>(tracks[i]);
      CinematicBone* b = keys ? Claim(bones, count, tracks[i]) : nullptr;
      if (!b) continue;
      const RotationKey* next;
      const RotationKey* k = FindKey(keys, tracks[i].keyCount, f, &next);
      f32 q[4];
      if (next) Quat_Slerp(k->out, next->in, (f - k->time) / (next->time - k->time), q);
      else Quat_Copy(q, k->out);
      if (w == 1.0f) Quat_Copy(b->rotation, q);
      else Quat_Slerp(b->rotation, q, w, b->rotation);
    }
  if (const ClipTrack* tracks = Tracks(clip->parent))
    for (u32 i = 0; i < clip->parent.count; ++i) {
      const ParentKey* keys = TrackKeys<ParentKey>(tracks[i]);
      CinematicBone* b = keys ? Claim(bones, count, tracks[i]) : nullptr;
      if (!b) continue;
      const ParentKey* next;
      // A parent is an index and cannot be blended, so it switches at its key.
      b->parent = i16(FindKey(keys, tracks[i].keyCount, f, &next)->parent);
    }
  FireEffectEvents(clip, f, slot);
  return 1;
}

i32 Cinematic_DrawActor(i32 index) {
  if (!gCinematic.active || index < 0 || index >= SlotCount()) return 0;
  CinematicActorSlot& slot = gCinematic.slots[index];
  CinematicPose& pose = slot.pose;
  const SkinAnimEntry* entry = EntryOf(pose.group, pose.entry);
  CinematicBone* bones = PoseBones(pose);
  if (!entry || !bones) return 0;
  const i32 count = pose.boneCount;
  Cinematic_EvaluateClip(bones, count, Clip_Get(pose.clip), pose.time, 1.0f, index);

  // The slot's turn goes into the root's matrix only: a clip that leaves the
  // root alone must not turn it again every frame.
  f32 qz[4], qy[4], qx[4], q[4], root[4];
  // q becomes the z, y and x turns multiplied in that order; Quat_Mul puts its result in the
  // middle argument.
  Quat_FromAxisAngle(qz, 0.0f, 0.0f, 1.0f, slot.rotation[0]);
  Quat_FromAxisAngle(qy, 0.0f, 1.0f, 0.0f, slot.rotation[1]);
  Quat_FromAxisAngle(qx, 1.0f, 0.0f, 0.0f, slot.rotation[2]);
  Quat_Mul(qz, q, qy);
  Quat_Mul(q, q, qx);
  Quat_Mul(q, root, bones[0].rotation);
  Quat_ToMat34(&bones[0].matrix, nullptr, root);
  // The root's position is turned as well, or the figure would face the new way while moving along
  // its old path.
  Quat_RotateVec(bones[0].position, &bones[0].matrix.t, q);
  // Priorities matter only within one evaluation; left standing, they would shut out weaker tracks
  // in the next frame.
  bones[0].priority = 0;
  // Going upward, a parent's matrix already includes its own parents when a child uses it: bone 5
  // with parent 2 needs only one multiplication.
  for (i32 b = 1; b < count; ++b) {
    CinematicBone& bone = bones[b];
    Quat_ToMat34(&bone.matrix, nullptr, bone.rotation);
    bone.matrix.t = bone.position;
    bone.priority = 0;
    // A parent must come before its bone; any other index is none.
    if (bone.parent >= 0 && bone.parent < b) Mat34_Mul(&bone.matrix, bones[bone.parent].matrix);
  }

  R_ColorCombine(kCombineTexture);
  R_AlphaCombine(kCombineTexture);
  i32 meshCount = 0;
  const i32* meshes = SkinEntry_Meshes(entry, &meshCount);
  for (i32 m = 0; m < meshCount; ++m) {
    Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, meshes[m]));
    if (!mesh) continue;
    MeshInstance& in = mesh->instance;
    // The bone matrices hold the slot's turn but not its place, which reaches the mesh through the
    // instance.
    in.position = slot.position;
    in.rotation = {slot.rotation[0], slot.rotation[1], slot.rotation[2]};
    Skin_WeightedVertices(bones, count, &in);
    Box box{};
    // The bounds are taken anew from the skinned vertices, since each pose moves them, and must be
    // ready before the frustum test.
    if (const Vec3* p = Space_Array<Vec3>(in.positions.a, u64(std::max(mesh->vertexCount, 0))))
      Geom_BoundsOfPoints(&box, p, mesh->vertexCount);
    std::memcpy(in.box, &box, sizeof in.box);
    if (Frustum_TestBox(gClipFrustum, in.box, 1) >= 0) Mesh_DrawInstance(&in);
  }
  return 1;
}

// Gives the matrix as the last Cinematic_DrawActor left it, with the slot's position apart because
// the matrix lacks it. Both outputs stay untouched when the answer is false.
bool Cinematic_SlotBone(i32 index, i32 bone, Mat34* matrix, Vec3* slotPosition) {
  if (!gCinematic.active || index < 0 || index >= SlotCount()) return false;
  const CinematicActorSlot& slot = gCinematic.slots[index];
  const CinematicBone* bones = PoseBones(slot.pose);
  if (!bones || bone < 0 || bone >= slot.pose.boneCount) return false;
  *matrix = bones[bone].matrix;
  *slotPosition = slot.position;
  return true;
}

void Cinematic_SetCharacterBase(const char* name, const Vec3& offset, f32 degrees) {
  CinematicState& c = gCinematic;
  if (!name) return;
  for (i32 i = 0; i < SlotCount(); ++i) {
    CinematicActorSlot& slot = c.slots[i];
    // Letter case is ignored and each slot of that name is changed. Slot names begin with a dollar
    // sign, so the name passed in needs one too.
    if (strncasecmp(slot.name, name, sizeof slot.name) != 0) continue;
    const Vec3 p{c.basePosition.x + offset.x, c.basePosition.y + offset.y, c.basePosition.z + offset.z};
    slot.position = TurnByBase(p, c.baseRotation);
    // The yaw is set anew rather than added to: 90 degrees over a base of 8192 gives 24576,
    // however often it is called.
    slot.rotation[0] = Math_TruncI32(f64(degrees * kDegreesToAngle)) + c.baseRotation[0];
    slot.rotation[1] += c.baseRotation[1];
    slot.rotation[2] += c.baseRotation[2];
  }
}
