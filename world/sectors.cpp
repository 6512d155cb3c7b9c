// The visible-sector walk through the portals, one frustum per entry, the
// drawing of the visible sectors' objects, the visibility tests of actors and
// effects, and the developer overlay of the portal openings.
#include "render/camera.h"
#include "render/font.h"
#include "render/mesh.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "world/level.h"
#include "world/light.h"
#include "world/object.h"
#include "world/sector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// More entries than this means openings keep seeing each other (a broken
// level: non-convex sectors or portals that overlap); the walk stops there.
constexpr i32 kMaxVisEntries = 1024;


// The opening of a portal object: its first part's first quad, in world
// space, with the plane through its first world position and first face
// normal. False when the object is missing or its first part is not a quad.
struct Opening {
  Vec3 corner[4];
  Vec3 point, normal;
};

bool OpeningOf(i32 portalIndex, Opening* out) {
  const LevelObject* o = Level_Object(portalIndex);
  const Mesh* mesh = o ? o->instance.mesh.get() : nullptr;
  const MeshPart* part = mesh ? mesh->parts.get() : nullptr;
  if (!part || part->quadCount < 1 || part->triangleCount != 0) return false;
  const MeshQuad* q = part->quads.get();
  // Quad indices come from the mesh, but the positions are the object's own, already placed copy,
  // so no transform is needed here.
  const Vec3* all = mesh->vertexCount > 0 ? Space_Array<Vec3>(o->instance.positions.a, u64(mesh->vertexCount))
                                           : nullptr;
  const Vec3* normal = mesh->faceNormalCount > 0 ? o->instance.faceNormals.get() : nullptr;
  if (!q || !all || !normal) return false;
  for (i32 k = 0; k < 4; ++k) {
    if (q->vertex[k] >= mesh->vertexCount) return false;
    out->corner[k] = all[q->vertex[k]];
  }
  out->point = all[0];
  out->normal = *normal;
  return true;
}

// (portal point - camera) . normal: <= 0 is the side of links with side 0.
f32 SideOf(const Opening& op) {
  Vec3 d;
  Vec3_Sub(op.point, &d, gCamera.position);
  return Vec3_Dot(d, op.normal);
}

// A camera exactly in the portal's plane gives d = 0 and counts as side 0. With the point at z = 5
// and the normal (0, 0, 1), a camera at z = 0 gives d = 5, side 1.
bool OnOwnSide(const Opening& op, i32 side) {
  const f32 d = SideOf(op);
  return (d <= 0.0f && side == 0) || (d > 0.0f && side == 1);
}

VisSector* Entry(i32 i) { return RecordArray_Get<VisSector>(&gVisSectors, i); }
Frustum* FrustumAt(i32 i) { return RecordArray_Get<Frustum>(&gFrustums, i); }

// The faces count as inside, so a camera on a face shared by two boxes lies in both and
// DecideRoots has to choose.
bool Contains(const f32* box, const Vec3& p) {
  return p.x >= box[0] && p.y >= box[1] && p.z >= box[2] && p.x <= box[3] && p.y <= box[4] &&
         p.z <= box[5];
}

// The root candidates when the camera lies in overlapping sector boxes: the
// portals between them decide.
void DecideRoots(std::vector<i32>& roots) {
  // Each candidate is weighed against the later ones it links to. With roots {2, 5} and a link
  // from 2 to 5 of side 0, d = -3 erases 5 and d = 3 erases 2. ai stays put when its candidate is
  // erased, as the next one has moved into its place.
  for (size_t ai = 0; ai < roots.size();) {
    const Sector* a = Level_Sector(roots[ai]);
    const i32 linkCount = a ? a->links.count : 0;
    bool removedA = false;
    for (i32 li = linkCount - 1; li >= 0 && !removedA; --li) {
      const PortalLink* l = RecordArray_Get<PortalLink>(&a->links, li);
      if (!l) continue;
      Opening op;
      const bool portal = OpeningOf(l->portal, &op);
      // The camera sector follows the camera across the portal before this link erases anything,
      // so the tie-break at the end uses the new value.
      if (l->neighbour == gCameraSector && gCameraSector != -1 && portal && OnOwnSide(op, l->side))
        gCameraSector = roots[ai];
      for (size_t bi = ai + 1; bi < roots.size();) {
        if (roots[bi] != l->neighbour) {
          ++bi;
          continue;
        }
        if (portal && OnOwnSide(op, l->side)) {
          roots.erase(roots.begin() + i64(bi));
        } else {
          roots.erase(roots.begin() + i64(ai));
          removedA = true;
          break;
        }
      }
    }
    if (!removedA) ++ai;
  }
  // Candidates with no link between them can both survive. The camera sector then wins if it is
  // among them; otherwise all of them stay roots.
  if (roots.size() > 1 && std::find(roots.begin(), roots.end(), gCameraSector) != roots.end())
    roots.assign(1, gCameraSector);
}

// Plane normals point into the frustum, so a sphere is out only when its centre lies behind one
// plane by more than the radius: d = -5 rejects radius 3 and keeps radius 8. A sphere near a
// corner can pass without touching the frustum.
bool SphereVisible(const Frustum& f, const Vec3& centre, f32 radius) {
  for (i32 i = 0; i < f.planeCount && i < kFrustumMaxPlanes; ++i) {
    const FrustumPlane& p = f.planes[i];
    const f32 d = Vec3_Dot(p.normal, centre) + p.d;
    if (d < 0.0f && radius < -d) return false;
  }
  return true;
}

bool IsRoot(i32 sector) {
  for (i32 i = 0; i < gVisSectors.count; ++i)
    if (const VisSector* e = Entry(i); e && e->from == -1 && e->sector == sector) return true;
  return false;
}

void AddEntry(i32 sector, i32 frustum, i32 from) {
  const VisSector e{sector, frustum, from, {0, 0}};
  RecordArray_Append(&gVisSectors, &e);
}

// gVisSectors is both the result and the queue: the loop rereads count, so entries appended below
// are walked in turn, breadth first. A sector reached through two openings gets two entries, each
// with its own frustum.
void Walk() {
  for (i32 ei = 0; ei < gVisSectors.count; ++ei) {
    const VisSector e = *Entry(ei);
    const Sector* s = Level_Sector(e.sector);
    if (!s) continue;
    for (i32 li = 0; li < s->links.count; ++li) {
      // Fetched by index for each link, since the previous one may have appended to gFrustums.
      // Portal_ClipToFrustum takes its frustum from this global.
      gClipFrustum = FrustumAt(e.frustum);
      const PortalLink* l = RecordArray_Get<PortalLink>(&s->links, li);
      // This stops only the step straight back; a longer ring of sectors ends when an opening
      // faces away or is clipped to nothing.
      if (!l || l->neighbour == e.from) continue;
      if (!Portal_ClipToFrustum(l) || IsRoot(l->neighbour)) continue;
      if (gVisSectors.count >= kMaxVisEntries) return;
      const i32 fi = RecordArray_Append(&gFrustums, nullptr);
      Frustum* f = FrustumAt(fi);
      if (!f) continue;
      // Builds on the polygon that the clip has just left in the shared polygon globals, so
      // nothing that writes them may come in between.
      Frustum_FromPolygon(f);
      if (gFarClipOn && f->planeCount < kFrustumMaxPlanes) f->planes[f->planeCount++] = gFarPlane;
      AddEntry(l->neighbour, fi, e.sector);
    }
  }
}

// The drawing list and its storage, kept between frames.
RecordArray& Pairs() {
  static RecordArray pairs;
  if (!pairs.data) RecordArray_Init(&pairs, sizeof(DrawPair), 20, 10);
  return pairs;
}

// Where each object went in the list being collected: its pair index, valid
// while its stamp is the current collection's. Storage kept between frames.
struct Seen {
  std::vector<u32> stamp;
  std::vector<i32> pair;
  // Vis_CollectObjects raises this before collecting, so 0 is not a live value and a slot fresh
  // from resize, stamped 0, does not look already seen.
  u32 current = 0;
};
Seen& SeenObjects() {
  static Seen seen;
  return seen;
}

// An object met through two entries keeps its first place in the list but changes to the camera
// frustum, since the frustum of one opening could cut off what shows through the other.
void Collect(const VisSector& e, RecordArray& pairs, bool lookForRepeats) {
  const Sector* s = Level_Sector(e.sector);
  const Frustum* f = FrustumAt(e.frustum);
  if (!s || !f) return;
  const u32 camera = Space_AddrOf(FrustumAt(0));
  Seen& seen = SeenObjects();
  auto add = [&](i32 objectIndex) {
    const u32 o = PtrArray_Get(&gLevelObjects, objectIndex);
    if (!o) return;
    const size_t k = size_t(objectIndex);
    if (lookForRepeats && seen.stamp[k] == seen.current) {
      if (DrawPair* p = RecordArray_Get<DrawPair>(&pairs, seen.pair[k])) p->frustum = camera;
      return;
    }
    const DrawPair p{o, Space_AddrOf(f)};
    const i32 at = RecordArray_Append(&pairs, &p);
    if (at >= 0) {
      seen.stamp[k] = seen.current;
      seen.pair[k] = at;
    }
  };
  add(s->objectIndex);
  for (i32 i = 0; i < s->includes.count; ++i) add(i32(PtrList_Get(&s->includes, i)));
}

// argb[0] is left out and the result is opaque. Scale 0.5 on red 1, green 0.5, blue 0 gives 127,
// 63 and 0 after truncation, packed as 0xFF7F3F00.
u32 PackScaled(const f32* argb, f32 scale) {
  u32 out = 0xFF000000u;
  for (i32 k = 1; k < 4; ++k)
    out |= u32(std::min(255.0f, scale * 255.0f * argb[k])) << (8 * (3 - k));
  return out;
}

// Colours of an object drawn without lights: pulsing ones follow gPulseValue,
// ones lit in an earlier frame get their plain colours back.
const Mesh* OwnMesh(const LevelObject* o) {
  const ObjectBlocks* own = Object_Blocks(o);
  return own ? own->mesh : nullptr;
}

void PlainColours(LevelObject* o) {
  const Mesh* mesh = OwnMesh(o);
  const i32 n = mesh ? mesh->cornerCount : 0;
  if (n <= 0) return;
  const f32* f = Space_Array<f32>(mesh->cornerColoursF.a, u64(n) * 4);
  u32* packed = Space_Array<u32>(mesh->cornerColours.a, u64(n));
  if (!f || !packed) return;
  if (o->flags & kObjectPulsing) {
    // Computed from the float colours, which stay untouched, so repeating it every frame does not
    // drift. The added 0.1 keeps a tenth of the brightness when gPulseValue is 0.
    for (i32 i = 0; i < n; ++i) packed[i] = PackScaled(&f[4 * i], gPulseValue + 0.1f);
  } else if (o->flags & kObjectLitUnpacked) {
    for (i32 i = 0; i < n; ++i) {
      f32 c[4];
      for (i32 k = 0; k < 4; ++k) c[k] = std::clamp(f[4 * i + k], 0.0f, 1.0f);
      packed[i] = PackScaled(c, 1.0f);
    }
    o->flags &= ~kObjectLitUnpacked;
  }
}

// Scales the packed colours in place, so it has to follow Light_ApplyToObject in the same frame;
// on colours it had already scaled, the factor would compound. With gPulseValue 0.4 the factor is
// 0.5 and a channel of 200 becomes 100.
void PulseLit(LevelObject* o) {
  const Mesh* mesh = OwnMesh(o);
  const i32 n = mesh ? mesh->cornerCount : 0;
  u32* packed = n > 0 ? Space_Array<u32>(mesh->cornerColours.a, u64(n)) : nullptr;
  const f32 s = gPulseValue + 0.1f;
  for (i32 i = 0; packed && i < n; ++i) {
    u32 c = 0xFF000000u;
    for (i32 k = 0; k < 3; ++k)
      c |= u32(std::min(255.0f, f32((packed[i] >> (8 * k)) & 0xFF) * s)) << (8 * k);
    packed[i] = c;
  }
}

}  // namespace

void Vis_BuildVisibleSectors() {
  gVisSectors.count = 0;
  gFrustums.count = 0;
  gDeferredWater.count = 0;
  if (!gVisSectors.data) Sectors_InitContainers();
  // The camera frustum must be record 0: root entries name it by that index, and the drawing and
  // visibility tests fetch it with FrustumAt(0).
  const i32 first = RecordArray_Append(&gFrustums, nullptr);
  Frustum* camera = FrustumAt(first);
  if (!camera) return;
  Frustum_FromCamera(camera);
  gClipFrustum = camera;

  static std::vector<i32> roots;  // storage kept between frames
  roots.clear();
  for (i32 i = 0; i < gSectors.count; ++i)
    if (const Sector* s = Level_Sector(i); s && Contains(s->worldBox, gCamera.position)) roots.push_back(i);
  if (roots.size() > 1) DecideRoots(roots);
  // With several roots or none, the earlier camera sector is kept here, ready to settle a later
  // tie in DecideRoots.
  if (roots.size() == 1) gCameraSector = roots[0];
  if (roots.empty()) {
    for (i32 i = 0; i < gSectors.count; ++i)
      if (const Sector* s = Level_Sector(i); s && SphereVisible(*camera, s->position, s->radius))
        AddEntry(i, 0, -1);
    return;
  }
  for (i32 r : roots) AddEntry(r, 0, -1);
  Walk();
  gClipFrustum = FrustumAt(0);
}

// Non-zero when part of the opening shows through gClipFrustum, with the clipped polygon left in
// gPolyVerts and gPolyVertCount for Walk. A link whose side does not match the camera's gives 0
// before any clipping.
i32 Portal_ClipToFrustum(const PortalLink* link) {
  Opening op;
  if (!link || !gClipFrustum || !OpeningOf(link->portal, &op)) return 0;
  const f32 d = SideOf(op);
  bool reverse;
  if (d <= 0.0f && link->side == 0)
    reverse = false;
  else if (d > 0.0f && link->side == 1)
    reverse = true;
  else
    return 0;
  for (i32 k = 0; k < 4; ++k) {
    // From side 1 the corners are taken as 3, 2, 1, 0, so that the polygon winds the same way for
    // the camera from either side.
    const Vec3& c = op.corner[reverse ? 3 - k : k];
    gVertexBuffer[k] = ScreenVertex{};
    gVertexBuffer[k].x = c.x;
    gVertexBuffer[k].y = c.y;
    gVertexBuffer[k].z = c.z;
  }
  gPolyVerts = gVertexBuffer;
  gPolyVertCount = 4;
  // An opening that crosses the camera's near plane still counts.
  FrustumPlane& near = gClipFrustum->planes[0];
  const bool skipNear = gClipFrustum->planeCount > 0 && near.kind == kPlaneNear;
  const u32 tag = near.tag;
  // The tag makes the clip pass over this plane. It is put back straight after, because the
  // frustum is shared with the later links and with drawing.
  if (skipNear) near.tag = 1;
  const i32 visible = Clip_PolyToFrustum();
  if (skipNear) near.tag = tag;
  return visible;
}

void Vis_CollectObjects(RecordArray* pairs) {
  pairs->count = 0;
  Seen& seen = SeenObjects();
  const size_t n = size_t(std::max(gLevelObjects.count, 0));
  if (seen.stamp.size() < n) {
    seen.stamp.resize(n, 0);
    seen.pair.resize(n, -1);
  }
  if (++seen.current == 0) {  // the stamps wrapped: start them afresh
    std::fill(seen.stamp.begin(), seen.stamp.end(), 0);
    seen.current = 1;
  }
  if (gVisSectors.count > 1) {
    // Walk appends outwards from the roots, so going from last to first lists the objects of
    // sectors more portals away before those around the camera.
    for (i32 i = gVisSectors.count - 1; i >= 0; --i)
      if (const VisSector* e = Entry(i)) Collect(*e, *pairs, true);
  } else if (gVisSectors.count == 1) {
    Collect(*Entry(0), *pairs, false);
  }
}

void Vis_RenderSectors() {
  RecordArray& pairs = Pairs();
  Vis_CollectObjects(&pairs);
  const bool lights = gFrameLights && (gFrameLights->packedAmbient != 0 || gFrameLights->lights.count > 0);
  for (i32 i = 0; i < pairs.count; ++i) {
    const DrawPair p = *RecordArray_Get<DrawPair>(&pairs, i);
    LevelObject* o = Space_Ptr<LevelObject>(p.object);
    if (!o) continue;
    if (o->renderType == kRenderWater) {
      const DeferredWater w{Addr32<LevelObject>(p.object), Addr32<Frustum>(p.frustum)};
      RecordArray_Append(&gDeferredWater, &w);
      continue;
    }
    if (!lights) {
      PlainColours(o);
    } else {
      Light_ApplyToObject(gFrameLights, o);
      if (o->flags & kObjectPulsing) PulseLit(o);
    }
    gClipFrustum = Space_Ptr<Frustum>(p.frustum);
    Object_Render(o);
  }
  pairs.count = 0;
  if (Frustum* camera = FrustumAt(0)) {
    gClipFrustum = camera;
    for (FrustumPlane& plane : camera->planes) plane.tag = 0;
  }
}

// The camera test rejects cheaply first. After that one and the same entry must pass both tests:
// the box touches its sector and shows through its frustum. With no entries the answer is 0.
i32 Vis_WorldBoxVisible(const f32* box) {
  Frustum* camera = FrustumAt(0);
  if (!box || Frustum_TestBox(camera, box, 0) < 0) return 0;
  for (i32 i = 0; i < gVisSectors.count; ++i) {
    const VisSector* e = Entry(i);
    const Sector* s = e ? Level_Sector(e->sector) : nullptr;
    if (!s) continue;
    const f32 zero[3] = {0, 0, 0};
    if (Box_Overlap(s->worldBox, box, zero) && Frustum_TestBox(FrustumAt(e->frustum), box, 0) >= 0)
      return 1;
  }
  return 0;
}

i32 Vis_BoxVisible(const f32* box, const Vec3* position, const Rot3* rotation) {
  if (!box) return 0;
  f32 world[6];
  if (!position) {
    std::memcpy(world, box, sizeof world);
  } else if (!rotation) {
    // k % 3 picks the axis for both corners: the box {-1, -1, 0, 1, 1, 2} at (10, 0, 5) becomes
    // {9, -1, 5, 11, 1, 7}.
    for (i32 k = 0; k < 6; ++k) world[k] = box[k] + (&position->x)[k % 3];
  } else {
    // Any turn of the box stays inside the cube of its largest extent.
    f32 h = 0.0f;
    for (i32 k = 0; k < 6; ++k) h = std::max(h, std::fabs(box[k]));
    for (i32 k = 0; k < 6; ++k) world[k] = (&position->x)[k % 3] + (k < 3 ? -h : h);
  }
  return Vis_WorldBoxVisible(world);
}

void Portal_DebugDrawRegion(Frustum* frustum) {
  if (!frustum) return;
  const i32 n = std::min(frustum->planeCount, kPolyMaxInput);
  // The plane points are used as the corners of the opening, which the point of a near or far
  // plane is not, so such a frustum is not drawn.
  for (i32 i = 0; i < n; ++i)
    if (frustum->planes[i].kind == kPlaneNear || frustum->planes[i].kind == kPlaneFar) return;
  for (i32 i = 0; i < n; ++i) {
    View_Vertex(frustum->planes[i].point, &gVertexBuffer[i]);
    gVertexBuffer[i].colour = 0x30008F00u;
  }
  gPolyVertCount = n;
  if (n < 3 || !Poly_ClipProject()) return;
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendAlpha);
  R_DrawPoly();
  for (i32 k = 0; k < gPolyVertCount; ++k) gPolyVerts[k].colour = 0xFF00FF00u;
  for (i32 k = 0; k < gPolyVertCount; ++k) R_DrawLine(&gPolyVerts[k], &gPolyVerts[(k + 1) % gPolyVertCount]);
}

void Vis_DebugOverlay() {
  R_DepthFunc(kDepthAlways);
  for (i32 i = gVisSectors.count - 1; i >= 0; --i) {
    const VisSector* e = Entry(i);
    if (!e) continue;
    gClipFrustum = FrustumAt(e->frustum);
    Portal_DebugDrawRegion(gClipFrustum);
  }
  gClipFrustum = FrustumAt(0);
  R_AlphaCombine(kCombineTexture);
  if (gVisSectors.count <= 0) return;
  // The names share a height of 480 units, at most 14 each: 60 entries get 8 units, while 10
  // entries would get 48 and are held to 14. The return above keeps the count from being zero
  // here.
  const f32 line = std::min(480.0f / f32(gVisSectors.count), 14.0f);
  for (i32 i = 0; i < gVisSectors.count; ++i) {
    const VisSector* e = Entry(i);
    const Sector* s = e ? Level_Sector(e->sector) : nullptr;
    if (!s) continue;
    Font_DrawText(s->name, 520.0f * gScreenScaleX, f32(i) * line * gScreenScaleY, line * gScreenScaleY,
                  0xFFFFFFFFu);
  }
}
