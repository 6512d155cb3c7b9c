// Particle effects: .PFF files loaded into templates, one pool of nodes for
// every emitter and particle, and the live instances spawned from templates.
//
// Every table holds records of a stored layout (files and snapshot blocks
// carry them byte for byte) and is addressed by index: the pool moves when it
// grows, so no pointer to a node is kept across a node take. Indices read
// from files, snapshots or the live tables are checked where they are used.
#pragma once
#include "core/containers.h"
#include "core/maths.h"

#include <cstddef>

struct ActorRecord;
struct Blob;

// ---- Emitter definitions (284 bytes, as in .PFF files) ---------------------------
// Particle flags (also copied into the node flags of the particle definition).
enum : u32 {
  kParticleWorld = 0x1,       // position absolute, fixed at emission
  kParticleFollow = 0x2,      // relative to the parents, added at draw time
  kParticleQuad = 0x4,
  kParticleRibbon = 0x8,
  kParticleEndless = 0x10,    // node flag: an emitter of this definition never ends
  kParticleCells = 0x20,      // texture cell by age on a cell sheet
  kParticleOrbitFromEmitter = 0x40,
  kParticleInOwnerPlane = 0x100,
  kParticleLocal = 0x200,     // local space turned with the owners at draw time
};

struct EmitterDef {
  u32 nodeFlags;
  u32 particleFlags;
  i32 maxParticles;     // for a particle definition: above 0, each particle emits
  i32 particleDef;      // in the file: among the file's definitions
  i32 delay, delayVar;  // ms before the first emission
  f32 velPitch, velPitchVar;
  f32 velYaw, velYawVar;
  f32 speed, speedVar;
  Vec3 direction;
  f32 offsetDist, offsetDistVar;
  f32 offsetPitch, offsetPitchVar;
  f32 offsetYaw, offsetYawVar;
  i32 burst, burstVar;
  i32 interval, intervalVar;  // ms
  i32 life, lifeVar;          // ms
  f32 startColour[4], startColourVar[4];  // red, green, blue, alpha
  f32 startSize, startSizeVar;
  f32 roll, rollVar;
  f32 rollRate, rollRateVar;  // degrees per second
  f32 endColour[4], endColourVar[4];
  f32 endSize, endSizeVar;
  i32 blendSrc, blendDst;     // R_BlendFunc codes
  Vec3 acceleration;
  i32 texture;                // in the file: among the file's textures; then a material
  f32 azimuth, azimuthVar, azimuthRate, azimuthRateVar;
  f32 elevation, elevationVar, elevationRate, elevationRateVar;
  f32 azimuthStep, elevationStep;  // added to the bases after every emission
  f32 radiusStart, radiusStartVar, radiusEnd, radiusEndVar;
};
static_assert(sizeof(EmitterDef) == 284);
static_assert(offsetof(EmitterDef, direction) == 48);
static_assert(offsetof(EmitterDef, burst) == 84);
static_assert(offsetof(EmitterDef, startColour) == 108);
static_assert(offsetof(EmitterDef, endColour) == 164);
static_assert(offsetof(EmitterDef, blendSrc) == 204);
static_assert(offsetof(EmitterDef, texture) == 224);
static_assert(offsetof(EmitterDef, azimuthStep) == 260);
static_assert(offsetof(EmitterDef, radiusEnd) == 276);

// ---- Nodes (176 bytes, as in .PFF files and snapshots) ----------------------------
enum : u32 {
  kNodeStopped = 0x80,
  kNodeRelative = 0x10000000,  // times held relative to the clock
};

struct EffectNode {
  i32 prevSibling, nextSibling;  // in the parent's child list; next free while free
  u32 ownerRotation;             // roots: 1 + own index while the frame's rotation is set
  u32 reserved12, reserved16;
  u32 state;
  Vec3 position;
  Vec3 velocity;
  u32 birth, life, lastUpdate, nextEmission;  // ms of G_FrameTick
  f32 colour[4], colourRate[4];
  f32 size, sizeRate;
  f32 roll, rollRate;  // degrees
  i32 blendSrc, blendDst;
  i32 material;
  i32 def;  // -1: free
  i32 self;
  i32 parent;
  i32 firstChild;  // the newest particle
  i32 chainPrev, chainNext;
  i32 liveChildren;
  f32 radius, radiusRate;
  f32 azimuth, azimuthRate;
  f32 elevation, elevationRate;
};
static_assert(sizeof(EffectNode) == 176);
static_assert(offsetof(EffectNode, state) == 20);
static_assert(offsetof(EffectNode, birth) == 48);
static_assert(offsetof(EffectNode, life) == 52);
static_assert(offsetof(EffectNode, colour) == 64);
static_assert(offsetof(EffectNode, blendSrc) == 112);
static_assert(offsetof(EffectNode, def) == 124);
static_assert(offsetof(EffectNode, chainPrev) == 140);
static_assert(offsetof(EffectNode, radius) == 152);

// ---- Templates (84 bytes) and instances (152 bytes), as in snapshots -------------
constexpr u32 kEffectTemplateNodes = 10;
constexpr u32 kEffectInstanceRoots = 6;

struct EffectTemplate {
  char name[16];  // upper case, at most 15 characters
  u32 nodeCount;
  i32 nodes[kEffectTemplateNodes];  // prototype nodes, in file order
  f32 bounds[6];
};
static_assert(sizeof(EffectTemplate) == 84);

// Instance flags.
enum : u32 {
  kEffectToActorSpace = 0x2,   // world placement made actor-relative by binding
  kEffectVanish = 0x10,        // removed at once when its time is over
  kEffectPaused = 0x20,
  kEffectWorldBounds = 0x40,
  kEffectCinematic = 0x80,
  kEffectGlobalScale = 0x100,
  kEffectOwnScale = 0x200,
};

struct EffectInstance {
  Vec3 position;  // world, or relative to the attached actor once bound
  Rot3 rotation;
  u32 flags;
  i32 templateIndex;
  char name[16];
  u8 reserved48[8];
  char actorName[16];
  Addr32<Vec3> actorPosition;  // the attached actor's record fields; 0: not attached
  Addr32<Rot3> actorRotation;
  u32 rootCount;
  u32 reserved84;
  u32 callback;  // kEffectInstanceCallback
  u32 duration, start;  // ms
  i32 roots[kEffectInstanceRoots];
  f32 bounds[6];  // world box, or around the instance's own origin when attached
  f32 scale;
};
static_assert(sizeof(EffectInstance) == 152);
static_assert(offsetof(EffectInstance, actorName) == 56);
static_assert(offsetof(EffectInstance, rootCount) == 80);
static_assert(offsetof(EffectInstance, duration) == 92);
static_assert(offsetof(EffectInstance, roots) == 100);
static_assert(offsetof(EffectInstance, scale) == 148);

// The one instance callback (Effect_InstanceCallback) as stored.
constexpr u32 kEffectInstanceCallback = 1;

// ---- Tables -------------------------------------------------------------------------
extern RecordArray gEmitterDefs, gEffectTemplates, gEffectNodes, gEffectInstances;
extern PtrArray gPffLoaded;  // names of the files opened (space strings)
extern i32 gEffectNodeFree;  // first free node, -1 none
extern f32 gEffectScale;     // global scale, 1.0 after level load
extern f32 gEffectDrawScale; // scale of the instance being drawn

// Makes the tables (game start); answers false when they cannot be made.
bool Effects_Init();
// Empties everything and frees the tables (shutdown).
void Effects_Shutdown();

// ---- Files and templates --------------------------------------------------------
// Loads one .PFF file into a template. True on success and when a file of the
// same name part was loaded before; false when it does not open or is refused
// (a log line says why; nothing of a refused file is kept).
bool Effect_LoadFile(const char* path);
// Looks for "<name>.PFF" in the level folder, "DATA\EFFECTS\" and
// "DATA\BASEDATA\" (the last two under G_InstallPath when there) and loads the
// first that loads; the name is taken upper-cased (16 characters). Answers 1
// when one of the three loaded or had been loaded.
i32 Effect_LoadByName(const char* name);
// The template of exactly that name (compared over 16 bytes), or -1.
i32 Effect_FindTemplate(const char* name);
// Rewrites start and end colours of the instance's template's definitions
// from a mask and up to 16 pairs of ARGB words {start, end}.
void Effect_SetTemplateColours(i32 instance, u32 mask, const u32* pairs, u32 pairCount);

// ---- Nodes and particles --------------------------------------------------------
EffectNode* Effect_Node(i32 index);
EmitterDef* Effect_Def(i32 index);
// A node from the free list, else appended; -1 when the pool cannot grow.
i32 Effect_TakeNode();
void Effect_NodeInit(EffectNode* node, u32 time);
i32 Effect_SpawnParticle(i32 emitter, u32 time);
void Effect_FreeParticle(i32 particle, i32 emitter);
void Effect_UpdateParticle(i32 particle, i32 emitter, u32 now);
void Effect_FreeNode(i32 index);
// One particle of the emitter now (linked into the chain when it emits
// itself): its index, or -1 when the emitter is at its maximum.
i32 Effect_EmitOne(i32 emitter, u32 time);
void Effect_UpdateEmitter(i32 root, u32 now);
void Effect_DrawEmitter(i32 root, u32 now);
void Effect_DrawParticles(i32 particle);
void Effect_RestartEmitter(i32 root, u32 time);
// Places the roots at the world position and rotation, advances and draws them.
void Effect_InstanceCallback(u32 now, const i32* roots, u32 count, const Vec3* position, const Mat3* rotation);
// The frame's pass over the instances: between the two the emitters' drawing
// sends each state only when it changes (the end turns depth writes on).
void Effect_BeginPass();
void Effect_EndPass();
// The world rotation particles emitted from the root take until the next
// frame pass sets it again (spawning sets the instance's own).
void Effect_SetRootRotation(i32 root, const Mat3& rotation);
// Times of the chains of the roots made relative to the clock, or back.
void Effect_PackNodes(const i32* roots, u32 count, u32 clock);
void Effect_UnpackNodes(const i32* roots, u32 count, u32 clock);

// R = Rz(yaw) Ry(pitch) Rx(roll), mapping column vectors.
Mat3 Effect_Rotation(const Rot3& r);
// out = A x B.
void Mat3_Mul(const Mat3& A, Mat3* out, const Mat3& B);
// The axis box around M c + t for the corners c of box; and around M (c - origin).
void Box_TransformAABB(f32 out[6], const Vec3& t, const Mat3& M, const f32 box[6]);
void Box_TransformCorners(f32 out[6], const Vec3& origin, const Mat3& M, const f32 box[6]);

// ---- Instances ----------------------------------------------------------------------
EffectInstance* Effect_Instance(i32 index);
// Spawns an instance of the loaded template of that name (upper-cased, 16
// characters) at the placement (zero for none); duration -1 takes the longest
// life of its roots; attached to the actor when one is given. Nothing when no
// template has the name. The new instance is the last of gEffectInstances.
void Effect_Spawn(const char* name, u32 flags, const Vec3* position, const Rot3* rotation, i32 duration,
                  ActorRecord* actor, u32 startTime);
// One 124-byte "EFFECTS LIST" record: loads the effect and spawns it; false
// when its file is in none of the three folders.
bool Effect_LoadLevelEffect(const u8* record);
// After level load: instances that name an actor are attached to it.
void Effects_BindToActors();
// The frame's pass: instances in view advance and draw; expired ones go.
void Effects_UpdateDraw();
// Removes every instance and empties every effect table.
void Effects_ResetAll();
// Detaches the actor's instances (all of them, or those of that name) at its
// current placement; they expire at the next frame, at once with mode 16.
void Effect_RemoveFromActor(const ActorRecord* actor, i32 mode);
void Effect_RemoveNamedFromActor(const ActorRecord* actor, const char* name, i32 mode);
// Lets go of an actor being destroyed: no instance refers to it afterwards.
void Effects_DetachActor(const ActorRecord* actor);
// Frees an instance's roots and removes it.
void Effect_RemoveInstance(i32 index);
// Pauses (or resumes) every instance attached to the actor.
void Effects_PauseActor(const ActorRecord* actor);
void Effects_ResumeActor(const ActorRecord* actor);
void Effects_ResumeAll();

// ---- Snapshot blocks -------------------------------------------------------------
// Blocks 2 to 5 of a snapshot: the file names, templates, instances and nodes
// (times relative to the clock), with a running cinematic's own files and
// templates left out.
// Answers the free-list head, which the snapshot's head keeps.
i32 Effects_Snapshot(Blob* names, Blob* templates, Blob* instances, Blob* nodes);
// True when the four blocks and the free-list head are well formed: sizes,
// names, every index inside the stored tables, node lists without loops.
bool Effects_CheckSnapshot(const Blob* names, const Blob* templates, const Blob* instances, const Blob* nodes,
                           i32 freeHead);
// Resets the effects, reloads the files and restores the blocks (checked
// first with Effects_CheckSnapshot); instances that cannot be restored against
// the reloaded tables are dropped.
void Effects_Restore(const Blob* names, const Blob* templates, const Blob* instances, const Blob* nodes,
                     i32 freeHead);

// Counts a cinematic marks before and after loading its files (templates,
// loaded names, definitions), and the release of what it added.
void Effects_Counts(i32* templates, i32* names, i32* defs);
void Effects_ReleaseToMarks(i32 templatesFrom, i32 templatesTo, i32 namesFrom, i32 namesTo, i32 defsFrom,
                            i32 defsTo);

// ---- Helper actors ----------------------------------------------------------------
// The bone followers' handler: on the tick message, the follower stands at
// its offset in its cinematic slot's bone.
u32 ActorHandler_BoneFollower(ActorRecord* record, u32 message, u32 a, u32 b);
// A cinematic stops: followers removed, its instances removed, paused
// instances resumed.
void Effects_CinematicEnd();
// Moves every particle of the effects attached to the actor by v.
void Effect_ShiftActorParticles(const ActorRecord* actor, const Vec3& v);
// Emits particles of the instance's first root along the direction: mode 1
// thins them out geometrically, any other mode every step.
void Effect_EmitAlongSegment(i32 instance, const Vec3& direction, f32 length, f32 step, i32 mode);
