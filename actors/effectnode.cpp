// The particle engine: one pool of 176-byte nodes for every emitter and
// particle, addressed by index.
//
// A root node heads an emitter chain (chainPrev/chainNext) of itself and, in
// order of creation, every particle that emits in turn; each chain node keeps
// the particles it emitted in a child list (newest first, siblings linked
// both ways). Taking a node may move the pool, so nodes are looked up again
// by index after every take. List walks are bounded by the pool's size, and
// a definition index that names no definition makes its node inert.
#include "actors/effect.h"

#include "core/frametime.h"
#include "core/random.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/render.h"

#include <algorithm>
#include <cstring>
#include <vector>

RecordArray gEffectNodes;
i32 gEffectNodeFree = -1;
f32 gEffectDrawScale = 1.0f;

namespace {

// The most nodes the pool grows to: an effect whose particles emit particles
// of their own could otherwise take the whole space in one frame.
constexpr i32 kEffectNodeMax = 1 << 16;
// Particles of one chain drawn in a frame.
constexpr i32 kDrawListMax = 1000;

// The pool's storage as a native base, found again when the block changes.
struct PoolView {
  u32 addr = 0;
  i32 capacity = -1;
  EffectNode* base = nullptr;
};
PoolView gPool;

inline EffectNode* PoolBase() {
  if (gEffectNodes.data.a != gPool.addr || gEffectNodes.capacity != gPool.capacity) {
    gPool.addr = gEffectNodes.data.a;
    gPool.capacity = gEffectNodes.capacity;
    gPool.base = gEffectNodes.recordSize == i32(sizeof(EffectNode))
                     ? reinterpret_cast<EffectNode*>(RecordArray_Span(&gEffectNodes, gEffectNodes.capacity))
                     : nullptr;
  }
  return gPool.base;
}

// Bound of every list walk: no list holds more nodes than the pool.
inline i32 WalkLimit() { return gEffectNodes.count + 1; }

// The frame's world rotation of each root, by the root's index; a root's
// ownerRotation word is 1 + that index while one is set.
std::vector<Mat3>& RootRotations() {
  static std::vector<Mat3> table;
  return table;
}

const Mat3* OwnerRotation(const EffectNode& n) {
  const u32 k = n.ownerRotation - 1;
  const std::vector<Mat3>& table = RootRotations();
  return n.ownerRotation && k < table.size() ? &table[k] : nullptr;
}

void SetOwnerRotation(i32 index, EffectNode* n, const Mat3& m) {
  std::vector<Mat3>& table = RootRotations();
  if (table.size() <= size_t(index)) table.resize(size_t(gEffectNodes.count));
  table[size_t(index)] = m;
  n->ownerRotation = u32(index) + 1;
}

// One draw of the 15-bit generator, as (rand - 16383) / 16383.
inline f32 Draw() { return f32(Random_Next() - 16383) / 16383.0f; }
inline f32 Vary(f32 base, f32 var) { return base + Draw() * var; }
inline i32 VaryInt(i32 base, i32 var) { return i32(u32(base) + u32(Math_TruncI32(Draw() * f32(var)))); }
// A float truncated toward zero; NaN and values beyond the i32 range give 0
// (angles and colours are bounded only by what a file or a rate made of them).
inline i32 Trunc(f32 v) { return v > -2147483520.0f && v < 2147483520.0f ? i32(v) : 0; }
inline i32 Units(f32 degrees) { return Trunc(degrees * 182.04445f); }

// R(yaw, pitch) of two angles in degrees.
Mat3 YawPitch(f32 yawDegrees, f32 pitchDegrees) { return Effect_Rotation({Units(yawDegrees), Units(pitchDegrees), 0}); }

// dir(a, e) = (cos a cos e, -sin a cos e, sin e), angles in degrees.
Vec3 Dir(f32 azimuth, f32 elevation) {
  const i32 a = Units(azimuth), e = Units(elevation);
  const f32 ce = Math_Cos(e);
  return {Math_Cos(a) * ce, -Math_Sin(a) * ce, Math_Sin(e)};
}

inline Vec3 Mul(const Mat3& M, const Vec3& v) {
  Vec3 out;
  Vec3_MulMat3(v, &out, M);
  return out;
}

const Mat3 kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

f32 Clamp01(f32 v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

void PushFree(i32 index, EffectNode* n) {
  n->def = -1;
  n->nextSibling = gEffectNodeFree;
  gEffectNodeFree = index;
}

// The last node of the chain holding index.
i32 ChainLast(i32 index) {
  i32 last = index;
  for (i32 k = 0, n = index; n >= 0 && k < WalkLimit(); ++k) {
    const EffectNode* node = Effect_Node(n);
    if (!node) break;
    last = n;
    n = node->chainNext;
  }
  return last;
}

void AppendToChain(i32* last, i32 index) {
  EffectNode* tail = Effect_Node(*last);
  EffectNode* n = Effect_Node(index);
  if (!tail || !n) return;
  tail->chainNext = index;
  n->chainPrev = *last;
  n->chainNext = -1;
  *last = index;
}

void UnlinkChain(EffectNode* n) {
  if (EffectNode* prev = Effect_Node(n->chainPrev)) prev->chainNext = n->chainNext;
  if (EffectNode* next = Effect_Node(n->chainNext)) next->chainPrev = n->chainPrev;
  n->chainPrev = n->chainNext = -1;
}

// The emitters of a chain and their particles, each visited once.
template <typename Fn>
void ForChainAndChildren(i32 root, Fn fn) {
  for (i32 k = 0, n = root; n >= 0 && k < WalkLimit(); ++k) {
    EffectNode* node = Effect_Node(n);
    if (!node) break;
    const i32 next = node->chainNext;
    fn(node);
    for (i32 j = 0, c = node->firstChild; c >= 0 && j < WalkLimit(); ++j) {
      EffectNode* child = Effect_Node(c);
      if (!child) break;
      c = child->nextSibling;
      if (child->chainPrev < 0 && child->chainNext < 0) fn(child);  // chain members come in their turn
    }
    n = next;
  }
}

}  // namespace

EffectNode* Effect_Node(i32 index) {
  if (u32(index) >= u32(gEffectNodes.count)) return nullptr;
  EffectNode* base = PoolBase();
  return base ? base + index : nullptr;
}

i32 Effect_TakeNode() {
  if (EffectNode* n = Effect_Node(gEffectNodeFree); n && n->def == -1) {
    const i32 index = gEffectNodeFree;
    gEffectNodeFree = n->nextSibling;
    n->self = index;
    return index;
  }
  gEffectNodeFree = -1;  // a head that names no free node ends the list
  if (gEffectNodes.count >= kEffectNodeMax || !Effects_Init()) return -1;
  // The pool grows by half of itself at least: particles come and go by
  // the thousand, and each growth copies the whole pool.
  if (gEffectNodes.count >= gEffectNodes.capacity &&
      !RecordArray_Reserve(&gEffectNodes, std::max(gEffectNodes.growth, gEffectNodes.capacity / 2)))
    return -1;
  EffectNode blank{};
  blank.def = -1;
  blank.self = gEffectNodes.count;
  return RecordArray_Append(&gEffectNodes, &blank);
}

void Effect_NodeInit(EffectNode* n, u32 t) {
  n->prevSibling = n->nextSibling = -1;
  n->ownerRotation = 0;
  n->position = {0, 0, 0};
  n->velocity = {1, 0, 0};
  n->birth = n->lastUpdate = n->nextEmission = t;
  n->life = 0;
  std::memset(n->colour, 0, sizeof n->colour + sizeof n->colourRate);
  n->size = n->sizeRate = n->roll = n->rollRate = 0.0f;
  n->material = 0;
  n->def = -1;
  n->parent = n->firstChild = n->chainPrev = n->chainNext = -1;
  n->liveChildren = 0;
  n->radius = n->radiusRate = n->azimuth = n->azimuthRate = n->elevation = n->elevationRate = 0.0f;
}

i32 Effect_SpawnParticle(i32 emitter, u32 t) {
  EffectNode* e = Effect_Node(emitter);
  EmitterDef* D = e ? Effect_Def(e->def) : nullptr;
  EmitterDef* PD = D ? Effect_Def(D->particleDef) : nullptr;
  if (!PD || e->liveChildren >= D->maxParticles) return -1;
  const i32 p = Effect_TakeNode();
  e = Effect_Node(emitter);  // the take may have moved the pool
  EffectNode* P = Effect_Node(p);
  if (!P || !e) return -1;
  P->state = 0;
  if (EffectNode* first = Effect_Node(e->firstChild)) first->prevSibling = p;
  Effect_NodeInit(P, t);
  P->nextSibling = e->firstChild;
  P->prevSibling = -1;
  e->firstChild = p;

  const u32 flags = D->particleFlags;
  PD->nodeFlags = flags;
  P->def = D->particleDef;
  P->nextEmission = t + u32(VaryInt(PD->delay, PD->delayVar));
  P->parent = emitter;
  P->blendSrc = D->blendSrc;
  P->blendDst = D->blendDst;
  P->material = D->texture;

  const f32 s = Vary(D->offsetDist, D->offsetDistVar);
  const f32 A = Vary(D->velPitch, D->velPitchVar);
  const f32 B = Vary(D->velYaw, D->velYawVar);
  const Vec3 v = Mul(YawPitch(B, -A), D->direction);
  const f32 Q = Vary(D->offsetYaw, D->offsetYawVar);
  const f32 Pp = Vary(D->offsetPitch, D->offsetPitchVar);
  Vec3 base;
  Vec3_Scale(D->direction, &base, s);
  const Vec3 o = Mul(YawPitch(Q, -Pp), base);
  const Mat3* owner = OwnerRotation(*e);
  const Mat3& W = owner && ((flags & kParticleWorld) || !(flags & kParticleLocal)) ? *owner : kIdentity;
  P->position = Mul(W, o);
  if (flags & kParticleWorld) Vec3_Add(&P->position, e->position);
  Vec3_Scale(Mul(W, v), &P->velocity, Vary(D->speed, D->speedVar));

  f32 start[4], end[4];
  for (i32 c = 0; c < 4; ++c) start[c] = Clamp01(Vary(D->startColour[c], D->startColourVar[c]));
  for (i32 c = 0; c < 4; ++c) end[c] = Clamp01(Vary(D->endColour[c], D->endColourVar[c]));
  P->roll = Vary(D->roll, D->rollVar);
  P->rollRate = Vary(D->rollRate, D->rollRateVar);
  const f32 startSize = Vary(D->startSize, D->startSizeVar);
  const f32 endSize = Vary(D->endSize, D->endSizeVar);
  // A life of 0 (or below) ends at the first update after its birth; its
  // rates stay 0 rather than infinite.
  const i32 life = std::max(VaryInt(D->life, D->lifeVar), 0);
  P->life = u32(life);
  const f32 k = life > 0 ? 1.0f / (f32(life) * 0.001f) : 0.0f;
  for (i32 c = 0; c < 4; ++c) {
    P->colour[c] = start[c];
    P->colourRate[c] = (end[c] - start[c]) * k;
  }
  P->size = startSize;
  P->sizeRate = (endSize - startSize) * k;
  P->radius = Vary(D->radiusStart, D->radiusStartVar);
  P->radiusRate = (Vary(D->radiusEnd, D->radiusEndVar) - P->radius) * k;
  P->azimuth = Vary(D->azimuth, D->azimuthVar);
  P->azimuthRate = Vary(D->azimuthRate, D->azimuthRateVar);
  D->azimuth += D->azimuthStep;
  P->elevation = Vary(D->elevation, D->elevationVar);
  P->elevationRate = Vary(D->elevationRate, D->elevationRateVar);
  D->elevation += D->elevationStep;
  if (flags & kParticleOrbitFromEmitter) {
    P->radius = e->radius;
    P->azimuth = e->azimuth;
    P->elevation = e->elevation;
  }
  ++e->liveChildren;
  return p;
}

void Effect_FreeParticle(i32 particle, i32 emitter) {
  EffectNode* P = Effect_Node(particle);
  EffectNode* E = Effect_Node(emitter);
  if (!P || !E) return;
  if (EffectNode* prev = Effect_Node(P->prevSibling)) prev->nextSibling = P->nextSibling;
  else if (E->firstChild == particle) E->firstChild = P->nextSibling;
  if (EffectNode* next = Effect_Node(P->nextSibling)) next->prevSibling = P->prevSibling;
  P->prevSibling = P->nextSibling = -1;
  if (P->chainPrev < 0 && P->chainNext < 0) {
    PushFree(particle, P);
  } else {
    // An emitter itself: it stays in its chain until its own particles die.
    const EmitterDef* d = Effect_Def(P->def);
    if (!d || !(d->nodeFlags & kParticleEndless)) P->state = kNodeStopped;
  }
  --E->liveChildren;
}

namespace {

// The update of one particle P (at index p) of the emitter E (at e).
inline void UpdateParticle(EffectNode* P, i32 p, i32 e, const EmitterDef* D, u32 now) {
  if (P->birth > now) return;
  if (u64(P->birth) + P->life < now) {
    Effect_FreeParticle(p, e);
    return;
  }
  const f32 dt = f32(now - P->lastUpdate) / 1000.0f;
  P->position.x += dt * P->velocity.x;
  P->position.y += dt * P->velocity.y;
  P->position.z += dt * P->velocity.z;
  if (D) {
    P->velocity.x += dt * D->acceleration.x;
    P->velocity.y += dt * D->acceleration.y;
    P->velocity.z += dt * D->acceleration.z;
  }
  for (i32 c = 0; c < 4; ++c) P->colour[c] += dt * P->colourRate[c];
  P->size += dt * P->sizeRate;
  P->roll += dt * P->rollRate;
  P->radius += dt * P->radiusRate;
  P->azimuth += dt * P->azimuthRate;
  P->elevation += dt * P->elevationRate;
  P->lastUpdate = now;
}

}  // namespace

void Effect_UpdateParticle(i32 particle, i32 emitter, u32 now) {
  EffectNode* P = Effect_Node(particle);
  const EffectNode* E = Effect_Node(emitter);
  if (P && E) UpdateParticle(P, particle, emitter, Effect_Def(E->def), now);
}

void Effect_UpdateEmitter(i32 root, u32 now) {
  if (!Effect_Node(root)) return;
  i32 last = ChainLast(root);
  // How many nodes of the chain each node is the parent of, kept through the
  // pass: a stopped emitter is freed only when none is left, and asking the
  // rest of the chain for each of many would take their square.
  // The counts are all zero between passes: only the entries a pass touched
  // are cleared after it, not a table the size of the pool for every root.
  static std::vector<i32> chainChildren;
  static std::vector<i32> touched;
  const auto countChild = [](i32 parent, i32 by) {
    if (parent < 0) return;
    if (size_t(parent) >= chainChildren.size()) chainChildren.resize(size_t(parent) + 1, 0);
    chainChildren[size_t(parent)] += by;
    touched.push_back(parent);
  };
  for (i32 k = 0, c = root; c >= 0 && k < WalkLimit(); ++k) {
    const EffectNode* C = Effect_Node(c);
    if (!C) break;
    countChild(C->parent, 1);
    c = C->chainNext;
  }
  for (i32 k = 0, n = root; n >= 0 && k < WalkLimit(); ++k) {
    EffectNode* N = Effect_Node(n);
    if (!N) break;
    const i32 next = N->chainNext;
    EmitterDef* D = Effect_Def(N->def);
    for (i32 j = 0, c = N->firstChild; c >= 0 && j < WalkLimit(); ++j) {
      EffectNode* C = Effect_Node(c);
      if (!C) break;
      const i32 after = C->nextSibling;
      UpdateParticle(C, c, n, D, now);
      c = after;
    }
    if (D && now >= N->nextEmission && !(N->state & kNodeStopped)) {
      const i32 count = VaryInt(D->burst, D->burstVar);
      const i32 before = N->liveChildren;
      for (i32 i = 0; i < count; ++i) {
        // A refusal (the emitter full, the pool at its end) refuses the rest too.
        const i32 p = Effect_SpawnParticle(n, now);
        if (p < 0) break;
        const EmitterDef* pd = Effect_Def(Effect_Node(p)->def);
        if (pd && pd->maxParticles > 0) {
          AppendToChain(&last, p);
          countChild(n, 1);
        }
      }
      N = Effect_Node(n);
      if (N->liveChildren != before) N->nextEmission = now + u32(VaryInt(D->interval, D->intervalVar));
    }
    if (u64(N->birth) + N->life < now && !(D && (D->nodeFlags & kParticleEndless))) {
      N->state |= kNodeStopped;
      // A root stays at the head of its chain whatever its definition says.
      if (N->parent >= 0 && N->liveChildren == 0 &&
          (size_t(n) >= chainChildren.size() || chainChildren[size_t(n)] <= 0)) {
        if (last == n) last = N->chainPrev;
        countChild(N->parent, -1);
        UnlinkChain(N);
        PushFree(n, N);
      }
    }
    n = next;
  }
  for (const i32 parent : touched) chainChildren[size_t(parent)] = 0;
  touched.clear();
}

void Effect_RestartEmitter(i32 root, u32 t) {
  EffectNode* r = Effect_Node(root);
  if (!r || r->def < 0) return;
  for (i32 k = 0, n = root; n >= 0 && k < WalkLimit(); ++k) {
    EffectNode* N = Effect_Node(n);
    if (!N) break;
    for (i32 j = 0; N->firstChild >= 0 && j < WalkLimit(); ++j) Effect_FreeParticle(N->firstChild, n);
    n = N->chainNext;
  }
  for (i32 k = 0, n = ChainLast(root); n != root && n >= 0 && k < WalkLimit(); ++k) {
    EffectNode* N = Effect_Node(n);
    if (!N) break;
    const i32 prev = N->chainPrev;
    UnlinkChain(N);
    PushFree(n, N);
    n = prev;
  }
  r = Effect_Node(root);
  r->birth = r->lastUpdate = t;
  const EmitterDef* d = Effect_Def(r->def);
  r->nextEmission = t + u32(d ? VaryInt(d->delay, d->delayVar) : 0);
}

void Effect_FreeNode(i32 index) {
  EffectNode* n = Effect_Node(index);
  if (!n || index == gEffectNodeFree || n->def == -1) return;
  UnlinkChain(n);
  PushFree(index, n);
}

i32 Effect_EmitOne(i32 emitter, u32 t) {
  i32 last = ChainLast(emitter);
  const i32 p = Effect_SpawnParticle(emitter, t);
  if (p < 0) return -1;
  const EmitterDef* pd = Effect_Def(Effect_Node(p)->def);
  if (pd && pd->maxParticles >= 1) AppendToChain(&last, p);
  return p;
}

// ---- Drawing -----------------------------------------------------------------------

namespace {

// The state the emitters' drawing sends, kept while it is known: a back end
// may take every call as a change of state (OpenGL draws what it gathered,
// and its driver sets up every draw after a change again), so what is set is
// not sent again. Within the frame's pass nothing else draws between the
// emitters, so the combines, the depth mask and the blend factors last sent
// hold from one emitter to the next; binding a material sets its own blend.
// Outside the pass each emitter sets its state, and blend factors are sent
// for every particle drawn on its own.
struct SentState {
  bool pass = false;     // inside the frame's pass
  bool drawing = false;  // inside an emitter's drawing
  bool combines = false;
  i32 depthMask = -1;
  i32 blend[2] = {-1, -1};
};
SentState gSent;

void SendDepthMask(i32 on) {
  if (gSent.pass && gSent.depthMask == on) return;
  R_DepthMask(on);
  gSent.depthMask = on;
}

inline u32 ColourByte(f32 v) { return u32(Trunc(v * 255.0f)) & 255u; }

inline u32 ColourWord(const f32 c[4]) {
  return ColourByte(c[3]) << 24 | ColourByte(c[0]) << 16 | ColourByte(c[1]) << 8 | ColourByte(c[2]);
}

inline Vec3 ToView(const Vec3& p) { return Mat34_MulPoint(gViewMatrix, p); }

// Every field stored on its own: a whole-record clear first costs more than
// the particle's own arithmetic.
inline void PutVertex(i32 k, const Vec3& v, u32 colour, f32 u, f32 t) {
  ScreenVertex& s = gVertexBuffer[k];
  s.x = v.x;
  s.y = v.y;
  s.z = v.z;
  s.w = 0.0f;
  s.colour = colour;
  s.u = u;
  s.v = t;
  s.depth = 0.0f;
  s.q = 1.0f;
  s.spare[0] = s.spare[1] = s.spare[2] = s.spare[3] = 0;
}

inline void PrefetchNode(i32 index) {
  if (const EffectNode* n = Effect_Node(index)) {
    const char* at = reinterpret_cast<const char*>(n);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
  }
}

// Sorts the draw keys ascending. Their low words are the list positions,
// distinct and increasing, so a stable sort by the high words alone (four
// byte-wide counting passes, a pass skipped when every key shares its byte)
// gives the order a sort of the whole keys gives.
void SortDrawKeys(u64* keys, i32 count) {
  static u64 scratch[kDrawListMax];
  if (count < 32) {
    std::sort(keys, keys + count);
    return;
  }
  u32 counts[4][256] = {};
  for (i32 i = 0; i < count; ++i) {
    const u32 high = u32(keys[i] >> 32);
    for (i32 b = 0; b < 4; ++b) ++counts[b][(high >> (8 * b)) & 255];
  }
  u64* from = keys;
  u64* to = scratch;
  for (i32 b = 0; b < 4; ++b) {
    const i32 shift = 32 + 8 * b;
    u32* c = counts[b];
    if (c[(from[0] >> shift) & 255] == u32(count)) continue;
    u32 at = 0;
    for (i32 v = 0; v < 256; ++v) {
      const u32 n = c[v];
      c[v] = at;
      at += n;
    }
    for (i32 i = 0; i < count; ++i) to[c[(from[i] >> shift) & 255]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::memcpy(keys, from, size_t(count) * sizeof *keys);
}

void DrawCurrent() {
  gPolyVertCount = 4;
  if (Poly_ClipProject()) R_DrawPoly();
}

// Texture coordinates of the particle's quad: the whole texture, or its
// cell by age on a cell sheet.
void QuadCoordinates(const EffectNode& p, u32 flags, f32* u0, f32* v0, f32* u1, f32* v1) {
  const f32 U = gTexCoordScale;
  *u0 = *v0 = 0.0f;
  *u1 = *v1 = U;
  const Material* m = (flags & kParticleCells) ? Materials_Get(p.material) : nullptr;
  if (!m || !(m->flags & kMatCellSheet)) return;
  const u32 columns = std::max<u32>(m->cellLayout >> 8, 1), rows = std::max<u32>(m->cellLayout & 255, 1);
  const u32 fps = (m->flags & kMatFpsMask) >> kMatFpsShift;
  const u32 frame = u32(u64(p.lastUpdate - p.birth) * fps / 1000);
  const u32 column = frame % columns, row = (rows - 1) - (frame / columns) % rows;
  *u0 = f32(column) / f32(columns) * U;
  *u1 = f32(column + 1) / f32(columns) * U;
  *v0 = f32(row) / f32(rows) * U;
  *v1 = f32(row + 1) / f32(rows) * U;
}

}  // namespace

void Effect_DrawParticles(i32 particle) {
  const EffectNode* P = Effect_Node(particle);
  if (!P) return;
  if (P->material != gBoundMaterial) {
    R_SetMaterial(Materials_Get(P->material), P->material, 0);
    gSent.blend[0] = gSent.blend[1] = -1;
  }
  if (!gSent.drawing || P->blendSrc != gSent.blend[0] || P->blendDst != gSent.blend[1]) {
    R_BlendFunc(P->blendSrc, P->blendDst);
    gSent.blend[0] = P->blendSrc;
    gSent.blend[1] = P->blendDst;
  }
  const EmitterDef* PD = Effect_Def(P->def);
  if (!PD) return;
  const u32 F = PD->nodeFlags;
  const f32 s = gEffectDrawScale;
  Vec3 O{0, 0, 0};
  if (P->radius != 0.0f) Vec3_Scale(Dir(P->azimuth, P->elevation), &O, s * P->radius);

  // The parents' places: S for particles that follow (0x2), A and t for
  // those turned with their owners (0x200); M1 the owners' rotations. A
  // scaled instance grows about its root: every place but the root's scales.
  Vec3 S{0, 0, 0}, t{0, 0, 0};
  Mat3 A = kIdentity, M1 = kIdentity;
  const bool walk = F & (kParticleFollow | kParticleLocal);
  if (walk) {
    const EffectNode* N = P;
    for (i32 k = 0; N->parent >= 0 && k < WalkLimit(); ++k) {
      const EmitterDef* nd = Effect_Def(N->def);
      const EffectNode* Q = Effect_Node(N->parent);
      if (!nd || !(nd->nodeFlags & (kParticleFollow | kParticleLocal)) || !Q) break;
      Vec3 at = Q->position;
      if (Q->parent >= 0) Vec3_Scale(at, &at, s);
      Vec3_Add(&S, at);
      const Mat3* R = OwnerRotation(*Q);
      if (R) Mat3_Mul(*R, &M1, Mat3(M1));
      if ((F & kParticleLocal) && R) {
        Mat3_Mul(*R, &A, Mat3(A));
        t = Mul(*R, t);
      }
      Vec3_Add(&t, at);
      N = Q;
    }
  }
  Vec3 q = P->position;
  if (walk) Vec3_Scale(q, &q, s);  // world places stay where they are
  Vec3_Add(&q, O);
  Vec3 W;
  if (F & kParticleLocal) {
    W = Mul(A, q);
    Vec3_Add(&W, t);
  } else {
    Vec3_Sum(q, &W, S);
  }
  const Vec3 c = ToView(W);
  const f32 h = s * P->size;
  const u32 colour = ColourWord(P->colour);
  const f32 U = gTexCoordScale;

  if (F & kParticleQuad) {
    const i32 roll = Units(P->roll);
    const f32 cr = Math_Cos(roll), sr = Math_Sin(roll);
    f32 u0, v0, u1, v1;
    QuadCoordinates(*P, F, &u0, &v0, &u1, &v1);
    const f32 cx[4] = {-h, h, h, -h}, cy[4] = {h, h, -h, -h};
    const f32 us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    if (F & kParticleInOwnerPlane) {
      // V x M1 x C x Z: the quad in the owners' Y-Z plane, seen from the view.
      static const Mat3 C{{0, 0, -1, 1, 0, 0, 0, -1, 0}};
      const Mat3 Z{{cr, -sr, 0, sr, cr, 0, 0, 0, 1}};
      Mat3 m, vm;
      Mat3_Mul(C, &m, Z);
      Mat3_Mul(M1, &m, Mat3(m));
      Mat3_Mul(gViewMatrix.r, &vm, m);
      for (i32 k = 0; k < 4; ++k) {
        Vec3 corner = Mul(vm, {cx[k], cy[k], 0.0f});
        Vec3_Add(&corner, c);
        PutVertex(k, corner, colour, us[k], vs[k]);
      }
    } else {
      for (i32 k = 0; k < 4; ++k)
        PutVertex(k, {c.x + cr * cx[k] - sr * cy[k], c.y + sr * cx[k] + cr * cy[k], c.z}, colour, us[k], vs[k]);
    }
    DrawCurrent();
  }

  if (F & kParticleRibbon) {
    // The other end: the particle emitted next, or for the newest the emitter.
    const EffectNode* other = Effect_Node(P->prevSibling);
    const bool toEmitter = !other;
    if (toEmitter) other = Effect_Node(P->parent);
    if (!other) return;
    Vec3 end;
    Vec3_Scale(Dir(other->azimuth, other->elevation), &end, other->radius);
    Vec3_Add(&end, other->position);
    if (!toEmitter) Vec3_Add(&end, S);
    u32 otherColour;
    f32 h2;
    if (toEmitter) {
      const EmitterDef* ed = Effect_Def(other->def);
      if (!ed) return;
      otherColour = ColourWord(ed->startColour);
      h2 = ed->startSize;
    } else {
      otherColour = ColourWord(other->colour);
      h2 = other->size;
    }
    const Vec3 e = ToView(end);
    f32 dx = e.x - c.x, dy = e.y - c.y;
    const f32 len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0.0f)) return;
    dx /= len;
    dy /= len;
    PutVertex(0, {c.x + dy * h, c.y - dx * h, c.z}, colour, 0.0f, U / 2);
    PutVertex(1, {c.x - dy * h, c.y + dx * h, c.z}, colour, U, U / 2);
    PutVertex(2, {e.x - dy * h2, e.y + dx * h2, e.z}, otherColour, U, U / 2);
    PutVertex(3, {e.x + dy * h2, e.y - dx * h2, e.z}, otherColour, 0.0f, U / 2);
    DrawCurrent();
  }
}

void Effect_DrawEmitter(i32 root, u32 now) {
  SendDepthMask(0);
  if (!gSent.pass) gSent.blend[0] = gSent.blend[1] = -1;
  gSent.drawing = true;
  static i32 list[kDrawListMax];
  static u64 keys[kDrawListMax];
  i32 count = 0;
  const Vec3 eye = gCamera.position;
  for (i32 k = 0, n = root; n >= 0 && k < WalkLimit() && count < kDrawListMax; ++k) {
    const EffectNode* N = Effect_Node(n);
    if (!N) break;
    for (i32 j = 0, c = N->firstChild; c >= 0 && j < WalkLimit() && count < kDrawListMax; ++j) {
      const EffectNode* C = Effect_Node(c);
      if (!C) break;
      if (C->birth <= now) {
        const f32 dx = C->position.x - eye.x, dy = C->position.y - eye.y, dz = C->position.z - eye.z;
        const f32 d = dx * dx + dy * dy + dz * dz;
        u32 bits;
        std::memcpy(&bits, &d, 4);
        // Farthest first; of equal distances the earlier one.
        keys[count] = u64(~bits) << 32 | u32(count);
        list[count++] = c;
      }
      c = C->nextSibling;
    }
    n = N->chainNext;
  }
  SortDrawKeys(keys, count);
  if (!gSent.combines) {
    R_ColorCombine(kCombineTextureVertex);
    R_AlphaCombine(kCombineTextureVertex);
    gSent.combines = gSent.pass;
  }
  // Far order visits the nodes out of pool order: the next few are fetched
  // ahead while one is drawn.
  constexpr i32 kAhead = 4;
  for (i32 i = 0; i < count; ++i) {
    if (i + kAhead < count) PrefetchNode(list[u32(keys[i + kAhead])]);
    Effect_DrawParticles(list[u32(keys[i])]);
  }
  gSent.drawing = false;
  // In the pass depth writes come back on at its end.
  if (!gSent.pass) R_DepthMask(1);
}

void Effect_InstanceCallback(u32 now, const i32* roots, u32 count, const Vec3* position, const Mat3* rotation) {
  for (u32 i = 0; i < count; ++i) {
    EffectNode* r = Effect_Node(roots[i]);
    if (!r || r->def < 0) continue;
    if (position) r->position = *position;
    if (rotation) SetOwnerRotation(roots[i], r, *rotation);
    Effect_UpdateEmitter(roots[i], now);
    Effect_DrawEmitter(roots[i], now);
  }
}

void Effect_BeginPass() { gSent = SentState{true}; }

void Effect_EndPass() {
  if (gSent.depthMask == 0) R_DepthMask(1);
  gSent = SentState{};
}

void Effect_SetRootRotation(i32 root, const Mat3& rotation) {
  if (EffectNode* r = Effect_Node(root)) SetOwnerRotation(root, r, rotation);
}

void Effect_PackNodes(const i32* roots, u32 count, u32 clock) {
  for (u32 i = 0; i < count; ++i)
    ForChainAndChildren(roots[i], [clock](EffectNode* n) {
      if (n->state & kNodeRelative) return;
      n->birth -= clock;
      n->lastUpdate -= clock;
      n->nextEmission -= clock;
      n->state |= kNodeRelative;
    });
}

void Effect_UnpackNodes(const i32* roots, u32 count, u32 clock) {
  for (u32 i = 0; i < count; ++i)
    ForChainAndChildren(roots[i], [clock](EffectNode* n) {
      if (!(n->state & kNodeRelative)) return;
      n->birth += clock;
      n->lastUpdate += clock;
      n->nextEmission += clock;
      n->state &= ~kNodeRelative;
    });
}

// ---- Matrices and boxes --------------------------------------------------------------

Mat3 Effect_Rotation(const Rot3& r) {
  const f32 sA = Math_Sin(r.yaw), cA = Math_Cos(r.yaw);
  const f32 sB = Math_Sin(r.pitch), cB = Math_Cos(r.pitch);
  const f32 sC = Math_Sin(r.roll), cC = Math_Cos(r.roll);
  return Mat3{{cA * cB, cA * sB * sC - sA * cC, sA * sC + cA * sB * cC, sA * cB, cA * cC + sA * sB * sC,
               sA * sB * cC - cA * sC, -sB, cB * sC, cB * cC}};
}

void Mat3_Mul(const Mat3& A, Mat3* out, const Mat3& B) {
  Mat3 r;
  for (i32 i = 0; i < 3; ++i)
    for (i32 j = 0; j < 3; ++j)
      r.m[3 * i + j] = A.m[3 * i] * B.m[j] + A.m[3 * i + 1] * B.m[3 + j] + A.m[3 * i + 2] * B.m[6 + j];
  *out = r;
}

namespace {
void BoxAround(f32 out[6], const Vec3& shift, const Mat3& M, const f32 box[6], bool before) {
  f32 lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
  for (i32 k = 0; k < 8; ++k) {
    Vec3 c{box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]};
    if (before) Vec3_Sub(c, &c, shift);
    Vec3 p = Mul(M, c);
    if (!before) Vec3_Add(&p, shift);
    const f32 v[3] = {p.x, p.y, p.z};
    for (i32 a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], v[a]);
      hi[a] = std::max(hi[a], v[a]);
    }
  }
  for (i32 a = 0; a < 3; ++a) {
    out[a] = lo[a];
    out[3 + a] = hi[a];
  }
}
}  // namespace

void Box_TransformAABB(f32 out[6], const Vec3& t, const Mat3& M, const f32 box[6]) { BoxAround(out, t, M, box, false); }
void Box_TransformCorners(f32 out[6], const Vec3& origin, const Mat3& M, const f32 box[6]) {
  BoxAround(out, origin, M, box, true);
}
