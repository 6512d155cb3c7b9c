// Animation channels of skinned actors and the posing of their bones.
//
// An actor's AnimState holds a copy of its skeleton's bones and a list of
// channels, each playing one animation entry of its group on a layer with its
// own time, rate and weight. AniCh_Update advances the channels once per
// drawn frame and evaluates them from the most to the least important into
// the bones; Skel_BuildBoneMatrices then turns the bones into matrices in
// the actor's frame (rotated by the actor, translation relative to it).
//
// The state lives inside the actor's script-writable block, so every word
// of it is checked before use: bone and cursor blocks are only freed when
// they are blocks of their own kinds, track and parent bone indices are
// bounded by the bone count, and entries and clips are looked up by index.
#pragma once
#include "actors/actor.h"
#include "actors/clip.h"

constexpr u32 kSpaceBoneStates = SpaceTag("BONE");
constexpr u32 kSpaceKeyCursors = SpaceTag("ACUR");

// Channel flags (the play request's flags word, stored unchanged).
enum : u32 {
  AniFlag_BlendIn = 0x1,        // weight rises from 0 to 1 over the blend seconds
  AniFlag_BlendOut = 0x4,       // weight falls by blend per second; removed below 0
  AniFlag_Frozen = 0x10,        // time does not advance
  AniFlag_Hold = 0x1000,        // a non-looping channel keeps its last pose at the end
  AniFlag_Timed = 0x2000,       // removed when its milliseconds run out
  AniFlag_Restart = 0x100000,   // request: restart the entry when it already plays
  AniFlag_FreezeOthers = 0x1000000,  // request: freeze every other channel
  AniFlag_OthersTimed = 0x20000000,  // request: every other channel becomes timed
};

struct AniChannel {
  i32 entry;         // entry index in the actor's group
  u32 entryRecord;   // space address of that entry (kept for the layout; looked up by index)
  i32 clip;
  f32 time;          // seconds
  f32 fps;           // the entry's frames per second
  i32 layer;
  u32 flags;         // AniFlag_*
  f32 weight;        // 0..1
  f32 blend;         // seconds to blend in, or weight lost per second blending out
  i32 msLeft;        // timed channels
  i32 arg;           // the play request's argument (stored, not read)
  f32 priority;      // weight * 10 - layer
  u32 unused[4];
  u32 cursorCount;
  u32 cursors;       // block of cursorCount KeyCursors (kind kSpaceKeyCursors), or 0
};
static_assert(sizeof(AniChannel) == kAnimChannelRecord);
static_assert(offsetof(AniChannel, priority) == 44);
static_assert(offsetof(AniChannel, cursorCount) == 64);

// One per track (and one first for the events when the clip has them):
// the keys after the current one (events: not yet announced) and the index
// of the current key (events: of the next event).
struct KeyCursor {
  i32 remaining;
  u32 current;
};
static_assert(sizeof(KeyCursor) == 8);

// The one shared play request; callers fill it before AniCh_Play, and fields
// they do not fill keep the previous caller's values.
struct AniPlayParams {
  i32 entry;
  i32 layer;
  u32 flags;
  f32 blend;  // seconds
  i32 ms;     // for AniFlag_OthersTimed
  i32 arg;
};
extern AniPlayParams gAniPlayParams;

// The record whose handler gets ActorMsg_AnimEvent (a = the event record's
// space address, b = the channel's entry index) while its state is updated.
extern ActorRecord* gAnimEventActor;

// Frees the cursor blocks, the channel storage and the bone states; bone
// count 0, group and skeleton -1. A channel array or bone block the state
// does not own (its words are script-writable) is let go without a free.
void AniCh_Clear(AnimState* state);
// A copy of a state takes over the channel storage and bones its source owned
// (when an actor is packed into one block and the source state is freed).
void AniCh_Adopt(AnimState* to, const AnimState* from);
// Binds the state to a skinned group (its first entry's skeleton): fresh bone
// states from the skeleton, no channels. Nothing for an invalid or vertex
// group, or when already bound to the group or its skeleton.
void AniCh_BindModel(AnimState* state, i32 group);
// Puts count cursors at the clip's first event and first keys; the clip.
const AnimClip* AniCh_ResetCursors(KeyCursor* cursors, u32 count, const AnimClip* clip);
// Cursors a channel playing the clip needs.
u32 AniCh_CursorCount(const AnimClip* clip);
// Replaces every channel by entry at full weight; copies the clip's box to
// box when given. 0 when the entry already plays or cannot be played.
u32 AniCh_Set(AnimState* state, i32 entry, Box* box);
// Starts request->entry on request->layer (see the flags).
void AniCh_Play(AnimState* state, const AniPlayParams* request);
// Removes one channel (freeing its cursors); later channels move down;
// nothing for an index outside.
void AniCh_Remove(AnimState* state, i32 index);
// Removes every channel of the layer.
void AniCh_StopLayer(AnimState* state, i32 layer);
// Advances (G_TimePast, G_TickPast) and evaluates every channel.
void AniCh_Update(AnimState* state);
// Writes one channel's pose into the bones and announces its passed events.
void AniCh_Evaluate(AnimState* state, AniChannel* channel);
// After the channel records were copied from another actor or a snapshot:
// re-points each at its entry and clip with fresh cursors, dropping those
// whose entry or clip is gone. The copied cursor words are not owned and are
// never freed.
void AniCh_Rebind(AnimState* state);
// Builds every bone's matrix in the actor's frame; the bone count (0 unbound).
i32 Skel_BuildBoneMatrices(AnimState* state, const ActorRecord* record);

// The state's bone states (checked against their block), or null.
BoneState* AniCh_Bones(const AnimState* state, i32* count);
// Channel index of the state, or null.
AniChannel* AniCh_Channel(AnimState* state, i32 index);
i32 AniCh_ChannelCount(const AnimState* state);
// The translation of bone's matrix (relative to the actor's position, as the
// drawing places it); false when the state has no such bone.
bool AniCh_BonePoint(const AnimState* state, i32 bone, Vec3* out);
