// Effect instances: live occurrences of templates in the world or fastened to
// actors, their frame pass, expiry, detaching and the snapshot blocks.
//
// An attached instance refers to its actor's record fields by space address;
// destroying the actor detaches it first (Effects_DetachActor), so a
// reference never outlives its record. Snapshot blocks hold no address: the
// references are found again by the actor's name, and the whole node pool is
// checked (every list walked once, without loops) before anything is restored.
#include "actors/effect.h"

#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/clip.h"
#include "core/frametime.h"
#include "core/log.h"
#include "render/poly.h"
#include "render/view.h"
#include "world/level.h"
#include "world/sector.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Runs the table of effect instances, each of which owns up to six root nodes in the shared node
// pool. Spawning copies a template's prototype nodes into fresh roots; the frame pass then works
// out where the instance stands, skips it when out of view, and hands its roots to the node engine
// to be updated and drawn. A second sweep after the drawing stops and removes instances whose time
// is over. Pausing and snapshots share one device: tick stamps are made relative to the clock and
// later rebased on the clock of that moment, so no age is lost in between.
RecordArray gEffectInstances;
// Read in two ways: an instance flagged kEffectOwnScale keeps the value it found at its spawn,
// while one flagged kEffectGlobalScale follows the current value at each drawing.
// Effects_BindToActors sets it back to 1.
f32 gEffectScale = 1.0f;

// An index is a place in the table and not a lasting handle: a removal moves the later instances
// down by one.
EffectInstance* Effect_Instance(i32 index) { return RecordArray_Get<EffectInstance>(&gEffectInstances, index); }

namespace {

// The first 16 characters upper-cased (a-z only), terminated.
void UpperName(char out[17], const char* name) {
  // At most 16 characters are copied over 17 zeroed bytes, so the result is terminated even when
  // the source fills its 16 bytes without a terminator.
  std::memset(out, 0, 17);
  for (u32 i = 0; i < 16 && name[i]; ++i) out[i] = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
}

// The instance's world position and rotation for this frame.
struct Placement {
  Vec3 p;
  Mat3 M;
  bool attached;
};

// For an attached instance the stored position and rotation are an offset in the actor's axes. The
// offset is turned first and the actor's position added last; the other way round, the turn would
// swing the actor's own position about the world origin. Without any reference the stored values
// are already world values.
Placement PlacementOf(const EffectInstance& e) {
  Placement pl{e.position, Effect_Rotation(e.rotation), false};
  const Vec3* at = e.actorPosition.get();
  const Rot3* turn = e.actorRotation.get();
  if (!at && !turn) return pl;
  pl.attached = true;
  if (turn) {
    const Mat3 Ra = Effect_Rotation(*turn);
    Vec3_MulMat3(Vec3(pl.p), &pl.p, Ra);
    Mat3_Mul(Ra, &pl.M, Mat3(pl.M));
  }
  if (at) Vec3_Add(&pl.p, *at);
  return pl;
}

// The box holds the three minima, then the three maxima. Sector levels and cell levels keep their
// visibility in different places, so the level's kind decides which test answers.
bool BoxVisible(const f32 box[6]) {
  if (gSectorLevel) return Vis_WorldBoxVisible(box) != 0;
  return View_BoxInVisibleCells(Box{{box[0], box[1], box[2]}, {box[3], box[4], box[5]}}) != 0;
}

// Matches by the addresses of the record's fields, not by name, so two actors of the same name
// stay apart. A record without a space address matches nothing.
bool RefersTo(const EffectInstance& e, const ActorRecord* actor) {
  const u32 position = Space_AddrOf(&actor->position), rotation = Space_AddrOf(&actor->rotation);
  return position && (e.actorPosition.a == position || e.actorRotation.a == rotation);
}

// The comparison is case-sensitive and the first match in list order wins. The name may fill all
// 16 bytes without a terminator.
ActorRecord* FindActor(const char name[16]) {
  for (i32 i = 0; i < gActorList.count; ++i)
    if (ActorRecord* r = Actor_RecordAt(i); r && std::strncmp(r->name, name, 16) == 0) return r;
  return nullptr;
}

void Attach(EffectInstance* e, ActorRecord* actor) {
  e->actorPosition = actor ? Addr32<Vec3>::Of(&actor->position) : Addr32<Vec3>();
  e->actorRotation = actor ? Addr32<Rot3>::Of(&actor->rotation) : Addr32<Rot3>();
}

u32 RootCount(const EffectInstance& e) { return std::min<u32>(e.rootCount, kEffectInstanceRoots); }

// The start becomes the negated age, in wrapping u32 arithmetic. Started at 1000 and paused at
// 1500, it holds -500; Resume at 9000 makes it 8500, so the instance is again 500 ticks old and
// the pause costs it nothing. Callers must check the flag first, because a second pause would
// subtract the clock twice.
void Pause(EffectInstance* e, u32 clock) {
  e->flags |= kEffectPaused;
  e->start -= clock;
  Effect_PackNodes(e->roots, RootCount(*e), clock);
}

void Resume(EffectInstance* e, u32 clock) {
  e->flags &= ~kEffectPaused;
  e->start += clock;
  Effect_UnpackNodes(e->roots, RootCount(*e), clock);
}

// The order matters. Restarting the emitter frees its particles and the later nodes of its chain,
// leaving the root alone to be freed. A root freed first would have def -1, the restart would
// return at once, and its particles would stay in the pool with no owner.
void FreeRoots(const i32* roots, u32 count) {
  for (u32 k = 0; k < count; ++k) {
    Effect_RestartEmitter(roots[k], 0);
    Effect_FreeNode(roots[k]);
  }
}

// Detaches every instance attached to the actor (of that name, when one is
// given) at its current world placement.
void Detach(const ActorRecord* actor, const char* name, i32 mode) {
  if (!actor) return;
  const u32 now = G_FrameTick;
  for (i32 i = 0; i < gEffectInstances.count; ++i) {
    EffectInstance* e = Effect_Instance(i);
    if (!e || !RefersTo(*e, actor) || (name && std::strncmp(e->name, name, 16) != 0)) continue;
    // Taken while the references are still set, since the bounds, position and rotation below must
    // all come from the actor's present place.
    const Placement pl = PlacementOf(*e);
    Box_TransformAABB(e->bounds, pl.p, pl.M, e->bounds);
    e->position = pl.p;
    // The first column of M is where the local X axis points in the world; the rotation is rebuilt
    // from that direction alone.
    RotFromVector(&e->rotation, {pl.M.m[0], pl.M.m[3], pl.M.m[6]});
    Attach(e, nullptr);
    // Free of its actor for good: a restore must not fasten it again.
    std::memset(e->actorName, 0, sizeof e->actorName);
    // Ends the instance's time now. Started at 1000 and detached at 1800, it gets a duration of
    // 800, so the first frame pass with a later tick finds it expired.
    e->duration = now - e->start;
    // A vanishing instance is removed on expiry with its particles still alive. Otherwise the
    // stopped roots emit no more and the sweep waits for their particles to die.
    if (mode == 16) e->flags |= kEffectVanish;
    for (u32 k = 0; k < RootCount(*e); ++k)
      if (EffectNode* root = Effect_Node(e->roots[k])) root->state |= kNodeStopped;
  }
}

}  // namespace

void Effect_RemoveInstance(i32 index) {
  EffectInstance* e = Effect_Instance(index);
  if (!e) return;
  i32 roots[kEffectInstanceRoots];
  const u32 count = RootCount(*e);
  std::copy(e->roots, e->roots + count, roots);
  // The record gives up its roots before they are freed, so it does not name nodes that are back
  // on the free list.
  e->rootCount = 0;
  FreeRoots(roots, count);
  RecordArray_RemoveAt(&gEffectInstances, index);
}

void Effect_Spawn(const char* name, u32 flags, const Vec3* position, const Rot3* rotation, i32 duration,
                  ActorRecord* actor, u32 t) {
  if (!name) return;
  char upper[17];
  UpperName(upper, name);
  const i32 templateIndex = Effect_FindTemplate(upper);
  const EffectTemplate* found = RecordArray_Get<EffectTemplate>(&gEffectTemplates, templateIndex);
  if (!found) return;
  const EffectTemplate tpl = *found;
  EffectInstance e{};
  u32 longest = 0;
  // An instance has room for six roots: a template's later nodes are left out.
  const u32 protos = std::min<u32>(tpl.nodeCount, kEffectTemplateNodes);
  for (u32 k = 0; k < protos && e.rootCount < kEffectInstanceRoots; ++k) {
    const EffectNode* proto = Effect_Node(tpl.nodes[k]);
    if (!proto || !Effect_Def(proto->def)) continue;
    // Copied by value because taking a node may move the pool, which would leave proto pointing at
    // the old storage.
    const EffectNode copy = *proto;
    const i32 index = Effect_TakeNode();
    EffectNode* node = Effect_Node(index);
    if (!node) break;
    *node = copy;
    // Clears the links, stamps, definition and life that came with the prototype, so the
    // definition and life must be written after it. What it leaves alone, such as the state word,
    // stays as the prototype had it.
    Effect_NodeInit(node, t);
    node->def = copy.def;
    node->life = duration != -1 ? u32(duration) : copy.life;
    node->self = index;
    // Keeps Effect_UpdateEmitter from stopping the root when its own life runs out; the instance's
    // duration decides instead. The flag sits in the definition, so it holds for other nodes that
    // share it.
    Effect_Def(copy.def)->nodeFlags |= kParticleEndless;
    longest = std::max(longest, node->life);
    e.roots[e.rootCount++] = index;
  }
  if (position) e.position = *position;
  if (rotation) e.rotation = *rotation;
  std::memcpy(e.bounds, tpl.bounds, sizeof e.bounds);
  e.callback = kEffectInstanceCallback;
  e.flags = flags;
  e.templateIndex = templateIndex;
  // An attached instance keeps the template's box in local space, and the frame pass transforms it
  // anew each time. A free one has its box put into world space once, and the flag records this so
  // that Effects_BindToActors can turn it back.
  if (actor && Space_AddrOf(actor)) {
    std::memcpy(e.actorName, actor->name, sizeof e.actorName);
    Attach(&e, actor);
  } else {
    Box_TransformAABB(e.bounds, e.position, Effect_Rotation(e.rotation), tpl.bounds);
    e.flags |= kEffectWorldBounds;
  }
  // Particles emitted before the first frame pass turn with the placement.
  const Mat3 rotationNow = PlacementOf(e).M;
  for (u32 k = 0; k < e.rootCount; ++k) {
    Effect_RestartEmitter(e.roots[k], t);
    Effect_SetRootRotation(e.roots[k], rotationNow);
  }
  // With a duration of -1 the longest-lived root decides: lives of 800 and 2500 give 2500.
  e.duration = duration != -1 ? u32(duration) : longest;
  e.start = t;
  std::memcpy(e.name, upper, 15);
  e.scale = (flags & kEffectOwnScale) ? gEffectScale : 1.0f;
  // If the table cannot take the record, the roots go back to the pool, as nothing else would
  // refer to them.
  if (RecordArray_Append(&gEffectInstances, &e) < 0) FreeRoots(e.roots, e.rootCount);
}

// Reads the position at byte 0, the rotation at 12, the effect's name at 32 and the actor's name
// at 56, so the record must hold at least 72 bytes. False means no record or an effect that could
// not be loaded; true does not promise that an instance was made.
bool Effect_LoadLevelEffect(const u8* record) {
  if (!record) return false;
  Vec3 position;
  Rot3 rotation;
  char name[17], actor[16];
  std::memcpy(&position, record, sizeof position);
  std::memcpy(&rotation, record + 12, sizeof rotation);
  char stored[17] = {};
  std::memcpy(stored, record + 32, 16);
  UpperName(name, stored);
  std::memcpy(actor, record + 56, sizeof actor);
  if (!Effect_LoadByName(name)) return false;
  if (gEffectTemplates.count > 0) {
    const i32 before = gEffectInstances.count;
    // Spawned free at its world placement, even when the record names an actor. The
    // kEffectToActorSpace flag leaves the conversion to Effects_BindToActors.
    Effect_Spawn(name, 0x8 | kEffectToActorSpace, &position, &rotation, -1, nullptr, G_FrameTick);
    // Only an instance this record made takes its actor's name.
    if (actor[0] && gEffectInstances.count > before)
      std::memcpy(Effect_Instance(gEffectInstances.count - 1)->actorName, actor, sizeof actor);
  }
  return true;
}

// May be called again: an instance whose actor is not found keeps its name and flags for a later
// call, and one already converted has lost kEffectToActorSpace, so its position is not converted
// twice.
void Effects_BindToActors() {
  gEffectScale = 1.0f;
  for (i32 i = 0; i < gEffectInstances.count; ++i) {
    EffectInstance* e = Effect_Instance(i);
    if (!e || !e->actorName[0]) continue;
    char upper[17];
    UpperName(upper, e->actorName);
    std::memcpy(e->actorName, upper, sizeof e->actorName);
    ActorRecord* actor = FindActor(e->actorName);
    if (!actor) continue;
    if (e->flags & kEffectToActorSpace) {
      const Mat3 M = Effect_Rotation(e->rotation);
      if (e->flags & kEffectWorldBounds) {
        // The transpose of a rotation is its inverse, so this undoes the turn made at the spawn.
        // The box can only grow: a square of half-width 1 at 45 degrees is first boxed at 1.414,
        // and turning that back gives 2, which still encloses the effect.
        const Mat3 Mt{{M.m[0], M.m[3], M.m[6], M.m[1], M.m[4], M.m[7], M.m[2], M.m[5], M.m[8]}};
        Box_TransformCorners(e->bounds, e->position, Mt, e->bounds);
      }
      Vec3 relative;
      // The reverse of the order in PlacementOf, which turns the offset and then adds the actor's
      // position: here the position comes off first and the turn follows.
      Vec3_Sub(e->position, &relative, actor->position);
      Vec3_Rotate(&relative, actor->rotation);
      e->position = relative;
      e->flags &= ~(kEffectToActorSpace | 0x4u | kEffectWorldBounds);
    }
    Attach(e, actor);
  }
}

void Effects_UpdateDraw() {
  const u32 now = G_FrameTick;
  gBackfaceCull = 0;
  // From here to Effect_EndPass the node engine skips render state it has already sent, so nothing
  // else may draw in between.
  Effect_BeginPass();
  for (i32 i = 0; i < gEffectInstances.count; ++i) {
    const EffectInstance* e = Effect_Instance(i);
    if (!e || (e->flags & kEffectPaused)) continue;
    gEffectDrawScale = 1.0f;
    const Placement pl = PlacementOf(*e);
    f32 world[6];
    if (pl.attached) Box_TransformAABB(world, pl.p, pl.M, e->bounds);
    else std::memcpy(world, e->bounds, sizeof world);
    // Out of view an instance neither advances nor draws: its particles wait.
    if (!BoxVisible(world)) continue;
    if (e->flags & kEffectGlobalScale) gEffectDrawScale = gEffectScale;
    else if (e->flags & kEffectOwnScale) gEffectDrawScale = e->scale;
    if (e->callback != kEffectInstanceCallback) continue;
    i32 roots[kEffectInstanceRoots];
    const u32 count = RootCount(*e);
    std::copy(e->roots, e->roots + count, roots);
    Effect_InstanceCallback(now, roots, count, &pl.p, &pl.M);
  }
  Effect_EndPass();
  gEffectDrawScale = 1.0f;
  for (i32 i = 0; i < gEffectInstances.count;) {
    const EffectInstance* e = Effect_Instance(i);
    // The sum is taken in 64 bits, because a very long duration added to the start could wrap in
    // 32 bits and end the instance at once.
    if (!e || (e->flags & kEffectPaused) || u64(e->start) + e->duration >= now) {
      ++i;
      continue;
    }
    // An instance with no usable roots stays idle and goes at once. Expiry does not ask about
    // visibility, but particles age only in the drawn pass, so an expired instance out of view
    // keeps its live particles, and its place, until it is seen again.
    bool idle = true;
    if (!(e->flags & kEffectVanish))
      for (u32 k = 0; k < RootCount(*e); ++k)
        if (EffectNode* root = Effect_Node(e->roots[k])) {
          root->state |= kNodeStopped;
          idle = idle && root->liveChildren <= 0;
        }
    if (idle) Effect_RemoveInstance(i);  // the next instance takes its index
    else ++i;
  }
  gBackfaceCull = 1;
}

void Effect_RemoveFromActor(const ActorRecord* actor, i32 mode) { Detach(actor, nullptr, mode); }

// A null name is refused here because Detach takes it to mean all the actor's instances.
void Effect_RemoveNamedFromActor(const ActorRecord* actor, const char* name, i32 mode) {
  if (name) Detach(actor, name, mode);
}

void Effects_DetachActor(const ActorRecord* actor) { Detach(actor, nullptr, 0); }

void Effects_PauseActor(const ActorRecord* actor) {
  for (i32 i = 0; actor && i < gEffectInstances.count; ++i)
    if (EffectInstance* e = Effect_Instance(i); e && RefersTo(*e, actor) && !(e->flags & kEffectPaused))
      Pause(e, G_FrameTick);
}

void Effects_ResumeActor(const ActorRecord* actor) {
  for (i32 i = 0; actor && i < gEffectInstances.count; ++i)
    if (EffectInstance* e = Effect_Instance(i); e && RefersTo(*e, actor) && (e->flags & kEffectPaused))
      Resume(e, G_FrameTick);
}

// Lifts pauses made through Effects_PauseActor too, since the flag does not record who set it.
void Effects_ResumeAll() {
  for (i32 i = 0; i < gEffectInstances.count; ++i)
    if (EffectInstance* e = Effect_Instance(i); e && (e->flags & kEffectPaused)) Resume(e, G_FrameTick);
}

void Effects_ResetAll() {
  // Emptying the pool frees every root and particle at once.
  gEffectInstances.count = 0;
  // Only the counts are reset. The free-list head has to go with the node count, as it would
  // otherwise name a node of the emptied pool; the loaded names are separate allocations and are
  // freed one by one.
  gEffectNodes.count = 0;
  gEmitterDefs.count = 0;
  gEffectTemplates.count = 0;
  gEffectNodeFree = -1;
  for (i32 i = 0; i < gPffLoaded.count; ++i) Space_Free(PtrArray_Get(&gPffLoaded, i));
  gPffLoaded.count = 0;
  gBoneFollowers.count = 0;
}

// ---- Snapshot blocks -------------------------------------------------------------

namespace {

// The part of a table a snapshot takes: while a cinematic runs and the table
// still ends where the cinematic's loading left it, what it added stays out.
i32 SavedCount(i32 count, CinematicMark mark) {
  const PoolMark& m = gCinematicMarks[mark];
  // With marks from 12 to 20 and a count of 20, 12 entries are saved. At a count of 23 the
  // cinematic's entries are no longer the tail, so all 23 are.
  if (gCinematic.active && count == m.to && m.from >= 0 && m.from <= count) return m.from;
  return count;
}

// Paused instances are passed over because their stamps are relative already. Packing also marks
// the nodes as relative, and that mark travels with the snapshot, which is how the unpacking in
// Effects_Restore knows which nodes to rebase.
void PackInstances(u32 clock, bool pack) {
  for (i32 i = 0; i < gEffectInstances.count; ++i) {
    EffectInstance* e = Effect_Instance(i);
    if (!e || (e->flags & kEffectPaused)) continue;
    if (pack) {
      e->start -= clock;
      Effect_PackNodes(e->roots, RootCount(*e), clock);
    } else {
      e->start += clock;
      Effect_UnpackNodes(e->roots, RootCount(*e), clock);
    }
  }
}

template <typename T>
T* BlockRecords(const Blob* b) {
  return b && b->count ? Space_Array<T>(b->data.a, b->count) : nullptr;
}

const u8* BlockBytes(const Blob* b) {
  return b && b->byteSize ? static_cast<const u8*>(Space_Span(b->data.a, b->byteSize)) : nullptr;
}

// The product is formed in 64 bits: 2^28 records of 176 bytes would come to 0 in 32 bits and seem
// to fit an empty block.
bool RecordsFit(const Blob* b, u32 size) {
  return b && u64(b->count) * size <= b->byteSize && (b->count == 0 || BlockBytes(b));
}

// The stored node pool is a forest: every chain starts at an instance's root
// (no parent), each later chain node's parent comes earlier in its chain,
// every particle of a child list has the list's owner as parent, links agree
// both ways, no node is met twice, and the free list holds free nodes only.
bool NodesWellFormed(const EffectNode* nodes, u32 n, const EffectInstance* inst, u32 instances, i32 freeHead) {
  const auto link = [n](i32 v) { return v >= -1 && v < i32(n); };
  if (!link(freeHead)) return false;
  // All links are range-checked before any list is followed, since the walks below index the pool
  // without further checks.
  for (u32 i = 0; i < n; ++i) {
    const EffectNode& x = nodes[i];
    if (!link(x.prevSibling) || !link(x.nextSibling) || !link(x.parent) || !link(x.firstChild) ||
        !link(x.chainPrev) || !link(x.chainNext) || x.def < -1)
      return false;
  }
  // Chain and child-list membership are marked apart because a particle that emits in turn is
  // rightly in both. The marks also end the walks: a loop comes back to a marked node and fails.
  std::vector<u8> isFree(n, 0), inChain(n, 0), inList(n, 0);
  std::vector<i32> position(n, -1);
  for (i32 f = freeHead; f >= 0; f = nodes[f].nextSibling) {
    if (isFree[size_t(f)] || nodes[f].def != -1) return false;
    isFree[size_t(f)] = 1;
  }
  for (u32 i = 0; i < instances; ++i)
    for (u32 r = 0; r < std::min<u32>(inst[i].rootCount, kEffectInstanceRoots); ++r) {
      const i32 root = inst[i].roots[r];
      if (root < 0 || u32(root) >= n || inChain[size_t(root)] || inList[size_t(root)] || nodes[root].parent != -1 ||
          nodes[root].chainPrev != -1)
        return false;
      i32 prev = -1;
      for (i32 c = root, at = 0; c >= 0; c = nodes[c].chainNext, ++at) {
        if (inChain[size_t(c)] || isFree[size_t(c)] || nodes[c].def == -1 || nodes[c].chainPrev != prev) return false;
        // In a chain 5, 9, 7 the parent of 9 must be 5, and that of 7 may be 5 or 9. A position of
        // 0 or more means the node was already met in this same chain.
        if (c != root && (nodes[c].parent < 0 || position[size_t(nodes[c].parent)] < 0 ||
                          !inChain[size_t(nodes[c].parent)]))
          return false;
        inChain[size_t(c)] = 1;
        position[size_t(c)] = at;
        prev = c;
      }
      for (i32 c = root; c >= 0; c = nodes[c].chainNext) {
        i32 before = -1, live = 0;
        for (i32 p = nodes[c].firstChild; p >= 0; p = nodes[p].nextSibling, ++live) {
          if (inList[size_t(p)] || isFree[size_t(p)] || nodes[p].parent != c || nodes[p].prevSibling != before ||
              nodes[p].def == -1)
            return false;
          inList[size_t(p)] = 1;
          before = p;
        }
        // The count must be exact: spawning refuses particles by it, and an expired instance waits
        // for it to reach 0.
        if (live != nodes[c].liveChildren) return false;
      }
      // Chain nodes met again by a later chain walk would have failed above;
      // forget the positions so that another chain's parents are its own.
      for (i32 c = root; c >= 0; c = nodes[c].chainNext) position[size_t(c)] = -1;
    }
  // Nodes that are neither free nor reached from an instance are accepted; a template's prototype
  // nodes are of this kind.
  return true;
}

}  // namespace

// Returns the head of the free list, which is in none of the blocks and must be kept with them for
// Effects_Restore.
i32 Effects_Snapshot(Blob* names, Blob* templates, Blob* instances, Blob* nodes) {
  *names = *templates = *instances = *nodes = Blob{};
  std::string bytes;
  const i32 nameCount = SavedCount(gPffLoaded.count, Mark_EffectPaths);
  for (i32 i = 0; i < nameCount; ++i) {
    // A string that cannot be read still adds its terminator, so the number of names in the block
    // agrees with the count.
    u32 len = 0;
    if (const char* s = Space_Str(PtrArray_Get(&gPffLoaded, i), 0xFFFF, &len)) bytes.append(s, len);
    bytes.push_back('\0');
  }
  if (!bytes.empty()) BlobFromBytes(names, bytes.data(), u32(bytes.size()));
  if (names->data) names->count = u32(nameCount);

  const i32 templateCount = SavedCount(gEffectTemplates.count, Mark_EffectTemplates);
  if (const u8* t = templateCount > 0 ? RecordArray_Span(&gEffectTemplates, templateCount) : nullptr) {
    BlobFromBytes(templates, t, u32(templateCount) * sizeof(EffectTemplate));
    if (templates->data) templates->count = u32(templateCount);
  }

  const u32 clock = G_FrameTick;
  // The live records are packed in place, copied, and unpacked with the same clock, so the running
  // effects end up with the stamps they had.
  PackInstances(clock, true);
  BlobFromArray(instances, &gEffectInstances);
  BlobFromArray(nodes, &gEffectNodes);
  PackInstances(clock, false);
  // No live address goes into a block.
  if (EffectInstance* e = BlockRecords<EffectInstance>(instances))
    for (u32 i = 0; i < instances->count; ++i) Attach(&e[i], nullptr);
  if (EffectNode* n = BlockRecords<EffectNode>(nodes))
    for (u32 i = 0; i < nodes->count; ++i) n[i].ownerRotation = 0;
  // Instances without their nodes cannot be restored.
  if (gEffectNodes.count && !nodes->data) {
    BlobFree(instances);
    *instances = Blob{};
  }
  return gEffectNodeFree;
}

bool Effects_CheckSnapshot(const Blob* names, const Blob* templates, const Blob* instances, const Blob* nodes,
                           i32 freeHead) {
  if (!names || !templates || !instances || !nodes) return false;
  const u8* text = BlockBytes(names);
  u64 at = 0;
  // Each name must end inside the block, because Effects_Restore measures them with strlen and no
  // bound.
  for (u32 i = 0; i < names->count; ++i) {
    const void* end = text && at < names->byteSize ? std::memchr(text + at, 0, names->byteSize - at) : nullptr;
    if (!end) return false;
    at = u64(static_cast<const u8*>(end) - text) + 1;
  }
  if (!RecordsFit(templates, sizeof(EffectTemplate)) || !RecordsFit(instances, sizeof(EffectInstance)) ||
      !RecordsFit(nodes, sizeof(EffectNode)))
    return false;
  const u32 n = nodes->count;
  const EffectTemplate* t = BlockRecords<EffectTemplate>(templates);
  for (u32 i = 0; i < templates->count; ++i) {
    if (t[i].nodeCount > kEffectTemplateNodes) return false;
    for (u32 k = 0; k < t[i].nodeCount; ++k)
      if (t[i].nodes[k] < 0 || u32(t[i].nodes[k]) >= n) return false;
  }
  const EffectInstance* e = BlockRecords<EffectInstance>(instances);
  for (u32 i = 0; i < instances->count; ++i)
    if (e[i].rootCount > kEffectInstanceRoots) return false;
  // Without nodes the head names nothing, whatever it holds.
  if (n == 0) return instances->count == 0 || NodesWellFormed(nullptr, 0, e, instances->count, -1);
  const EffectNode* pool = BlockRecords<EffectNode>(nodes);
  return NodesWellFormed(pool, n, e, instances->count, freeHead);
}

void Effects_Restore(const Blob* names, const Blob* templates, const Blob* instances, const Blob* nodes,
                     i32 freeHead) {
  if (!Effects_CheckSnapshot(names, templates, instances, nodes, freeHead)) return;
  // Reached only after the check, so a refused snapshot leaves the present effects as they are.
  Effects_ResetAll();
  if (const u8* text = BlockBytes(names))
    for (u32 i = 0, at = 0; i < names->count; ++i) {
      const char* name = reinterpret_cast<const char*>(text + at);
      at += u32(std::strlen(name)) + 1;
      // Cuts the folder and everything from the first dot: effects\smoke.pff gives smoke.
      const char* part = name;
      for (const char* p = name; *p; ++p)
        if (*p == '\\') part = p + 1;
      Effect_LoadByName(std::string(part, std::strcspn(part, ".")).c_str());
    }
  // Each table grows to the stored count (never shrinks) and takes the
  // stored records over its first ones.
  const auto restore = [](RecordArray* table, const Blob* block) {
    if (!block->count) return true;
    if (table->count < i32(block->count)) {
      if (!RecordArray_Reserve(table, i32(block->count) - table->count)) return false;
      table->count = i32(block->count);
    }
    u8* to = RecordArray_Span(table, block->count);
    if (!to) return false;
    std::memcpy(to, BlockBytes(block), size_t(block->count) * size_t(table->recordSize));
    return true;
  };
  if (!restore(&gEffectTemplates, templates)) Log_Add("Effects: the templates could not be restored");
  if (!restore(&gEffectInstances, instances) || !restore(&gEffectNodes, nodes)) {
    Log_Add("Effects: the instances could not be restored");
    gEffectInstances.count = 0;
    return;
  }
  // The word is an index into a table of rotations kept outside the blocks, so a stored one would
  // pick whatever that table holds now.
  for (i32 i = 0; i < gEffectNodes.count; ++i) Effect_Node(i)->ownerRotation = 0;
  gEffectNodeFree = nodes->count ? freeHead : -1;
  const u32 clock = G_FrameTick;
  for (i32 i = 0; i < gEffectInstances.count;) {
    EffectInstance* e = Effect_Instance(i);
    e->callback = kEffectInstanceCallback;
    ActorRecord* actor = e->actorName[0] ? FindActor(e->actorName) : nullptr;
    Attach(e, actor);
    // Removed here are instances of a cinematic and those whose named actor no longer exists,
    // which would otherwise play at their local offset as if it were a world position.
    if ((e->flags & kEffectCinematic) || (e->actorName[0] && !actor)) {
      Effect_RemoveInstance(i);
      continue;
    }
    // Paused instances stay relative; Resume adds the clock of its own moment.
    if (!(e->flags & kEffectPaused)) {
      e->start += clock;
      Effect_UnpackNodes(e->roots, RootCount(*e), clock);
    }
    const Mat3 M = PlacementOf(*e).M;
    for (u32 k = 0; k < RootCount(*e); ++k) Effect_SetRootRotation(e->roots[k], M);
    ++i;
  }
}

void Effects_Counts(i32* templates, i32* names, i32* defs) {
  if (templates) *templates = gEffectTemplates.count;
  if (names) *names = gPffLoaded.count;
  if (defs) *defs = gEmitterDefs.count;
}

// Each table is cut back only if it still ends at its upper mark, so entries added later are not
// lost: marks 12 to 20 turn a count of 20 into 12 but leave 21 alone.
void Effects_ReleaseToMarks(i32 templatesFrom, i32 templatesTo, i32 namesFrom, i32 namesTo, i32 defsFrom,
                            i32 defsTo) {
  const auto release = [](RecordArray* table, i32 from, i32 to) {
    if (table->count == to && from >= 0 && from <= to) table->count = from;
  };
  release(&gEffectTemplates, templatesFrom, templatesTo);
  release(&gEmitterDefs, defsFrom, defsTo);
  if (gPffLoaded.count == namesTo && namesFrom >= 0 && namesFrom <= namesTo) {
    for (i32 i = namesFrom; i < namesTo; ++i) Space_Free(PtrArray_Get(&gPffLoaded, i));
    gPffLoaded.count = namesFrom;
  }
}
