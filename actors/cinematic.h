// In-engine cinematics: a scene a script starts by level, part and variant,
// played in the engine while the game update stands still. Its camera
// follows a track, up to ten skinned actors play their own tracks (effects
// fire from them and ride on their bones), and a sound track streams. It
// ends when every actor has played its track or the player presses Esc;
// then what it loaded is released, the scene is put back and the script's
// end function runs. A final cinematic instead holds its last frame and asks
// for the level's end.
//
// The whole state is one fixed 1088-byte record, saved whole in game-state
// snapshots; in a snapshot its end-function word holds the function's name
// hash, so no address is relied on after a restore.
#pragma once
#include "actors/cinematicfile.h"
#include "core/containers.h"

struct Blob;

constexpr i32 kCinematicSlots = 10;
constexpr u32 kSpaceCinematic = SpaceTag("CINE");
constexpr u32 kSpaceCinematicBones = SpaceTag("CBON");

// One posed bone of a cinematic actor.
struct CinematicBone {
  Mat34 matrix;      // in the slot's frame: rotated by the slot, origin at its position
  Vec3 position;     // relative to the parent
  f32 rotation[4];   // quaternion relative to the parent
  i16 parent;        // -1 none
  i16 link[2];       // copied from the skeleton, not used
  i16 priority;      // of the last track that wrote the bone
};
static_assert(sizeof(CinematicBone) == 84);

struct CinematicPose {
  i32 group;
  i32 skeleton;  // -1 until bound
  i32 boneCount;
  Addr32<CinematicBone> bones;
  i32 clip;
  u32 loops;     // the entry's loop flag
  i32 unused24;  // -1
  u32 unused28;  // 0
  i32 entry;     // -1 until bound
  f32 duration;  // seconds
  f32 time;      // seconds
};
static_assert(sizeof(CinematicPose) == 44);

struct CinematicActorSlot {
  char name[20];  // "$" and the actor's name, also its group's name
  i32 group;      // -1 when its model or track did not load
  Vec3 position;  // placement (scripts may move it)
  i32 rotation[3];
  CinematicPose pose;
};
static_assert(sizeof(CinematicActorSlot) == 92);

struct CinematicState {
  u32 active;
  i32 level, part;
  i32 variant;  // -1 none, 0 for "a", ...
  char id[32];  // "LL_PP" or "LL_PPv"
  u32 started;  // the first update after the start has run
  u32 held;     // a final cinematic waits on its last frame for the level switch
  Vec3 basePosition;
  i32 baseRotation[3];  // yaw in angle units, 0, 0
  f32 time;             // seconds since the start
  u32 endFunction;      // export record (in a snapshot: its name hash), or 0
  Addr32<CamTrack> camera;
  CamKey startKey;     // the camera's placement and the default field of view at the start
  CamKey previousKey;  // the last key passed
  i32 keyCursor;       // the next key of the track
  i32 soundChannel;    // -1 none
  i32 slotCount;       // 0..10
  CinematicActorSlot slots[kCinematicSlots];
};
static_assert(sizeof(CinematicState) == 1088);
static_assert(offsetof(CinematicState, basePosition) == 56);
static_assert(offsetof(CinematicState, endFunction) == 84);
static_assert(offsetof(CinematicState, startKey) == 92);
static_assert(offsetof(CinematicState, keyCursor) == 156);
static_assert(offsetof(CinematicState, slots) == 168);

extern CinematicState& gCinematic;

// Script variable: the cinematic that ends the game runs (a space word, so
// that scripts write it in place).
extern i32& G_FinalCinematic;
u32 Cinematic_FinalCinematicAddress();
// The hidden bone-follower actors of the running cinematic (ActorRecord
// addresses); each gets the tick message from the frame drawing.
extern PtrArray gBoneFollowers;
// The actor slot being drawn.
extern i32 gCinematicSlot;

// Starts the cinematic of level, part and variant (negative: none) placed at
// position and turned by yaw degrees; end is the export record of the script
// function to run when it ends (0 none). Nothing when one runs; when nothing
// of it loads, end runs at once.
void Cinematic_Play(i32 level, i32 part, i32 variant, const Vec3* position, f32 yawDegrees, u32 end);
// One main-loop pass: advances the clock and the camera and detects the end.
// 1 while a camera track drives the view, else 0 (also on the first pass
// after the start).
i32 Cinematic_Update();
// Ends the running cinematic (0 when none runs): runEnd runs its end
// function; afterRestore ends a block copied back from a snapshot, whose
// addresses belong to a past run.
i32 Cinematic_Stop(i32 runEnd, i32 afterRestore);
// Poses, skins and draws one actor slot; 0 when it has nothing to draw.
i32 Cinematic_DrawActor(i32 slot);
i32 Cinematic_SlotCount();
// The snapshot block: a copy with the end function's name hash.
void Cinematic_SaveState(Blob* blob);
// Poses bones from the clip at t seconds with weight w and fires the clip's
// effect events passed by then (once each per load).
i32 Cinematic_EvaluateClip(CinematicBone* bones, i32 count, const AnimClip* clip, f32 t, f32 w, i32 slot);
// Binds the pose to an entry of its group; 1 when bound.
i32 CinematicPose_Bind(CinematicPose* pose, i32 entry);
// Bone `bone` of actor slot `slot` of the running cinematic as its last drawn
// pose gives it (rows applied to a row vector, then the translation), and the
// slot's position; false when no cinematic runs or it has no such slot or bone.
bool Cinematic_SlotBone(i32 slot, i32 bone, Mat34* matrix, Vec3* slotPosition);
// Places every slot named name (any case): position = the base position plus
// offset turned by the base rotation, yaw = degrees plus the base yaw, the
// base's other two words added to the slot's.
void Cinematic_SetCharacterBase(const char* name, const Vec3& offset, f32 degrees);
