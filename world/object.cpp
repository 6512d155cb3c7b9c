// Level objects: placement, timed motion, world geometry, handlers, drawing
// and the snapshot block.
#include "world/object.h"
#include "world/water.h"

#include "actors/actor.h"
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "render/render.h"
#include "render/view.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "world/geom.h"
#include "world/landscape.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <vector>

// Keeps the list of level objects and does their per-frame work: timed motion, world-space
// vertices, handler messages, drawing and snapshots. A side table keyed by object address holds
// each object's mesh and block addresses; transforms, snapshots and freeing read it instead of the
// words in the object record. Object_Own therefore has to run before Object_UpdateTransform can
// move any vertices. Objects_StepMotion advances motion first and then sends the tick, while
// Object_Render brings the transform up to date before an ordinary mesh draw. Handlers are stored
// in objects as small ids, where 0 means none.
PtrArray gLevelObjects;

namespace {

struct HandlerEntry {
  LevelObjectHandler fn;
  ExtensionScrub scrub;
};
constexpr size_t kMaxHandlers = 64;

// The table is built on the first call, so registration also works from static initialisers that
// run before this file's own.
std::vector<HandlerEntry>& Handlers() {
  static std::vector<HandlerEntry> table;
  return table;
}

// Ids are the table index plus one: id 1 is t[0], and id 0 or an id past the end gives null. The
// pointer lasts until the next registration, which may move the vector's storage.
const HandlerEntry* HandlerOf(u32 id) {
  const std::vector<HandlerEntry>& t = Handlers();
  return id >= 1 && id <= t.size() ? &t[id - 1] : nullptr;
}

// Compares without regard to case, up to n characters or a shared terminator. A fixed field filled
// to its last byte needs no terminator, and characters of b beyond n are ignored. The u8 casts
// matter because tolower is undefined for negative char values.
bool SameName(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(u8(a[i])) != std::tolower(u8(b[i]))) return false;
    if (!a[i]) return true;
  }
  return true;
}

// Rz(a) x Ry(b) x Rx(g) of the three angle words.
Mat3 RotationOf(const Rot3& r) {
  const f32 ca = Math_Cos(r.yaw), sa = Math_Sin(r.yaw);
  const f32 cb = Math_Cos(r.pitch), sb = Math_Sin(r.pitch);
  const f32 cg = Math_Cos(r.roll), sg = Math_Sin(r.roll);
  Mat3 m;
  // Stored row by row, as Apply reads it. A quarter turn of yaw with the other angles zero gives
  // rows (0,-1,0), (1,0,0), (0,0,1), so (1,0,0) turns into (0,1,0).
  Mat3_Set(&m, ca * cb, ca * sb * sg - sa * cg, sa * sg + ca * sb * cg,  //
           sa * cb, ca * cg + sa * sb * sg, sa * sb * cg - ca * sg,      //
           -sb, cb * sg, cb * cg);
  return m;
}

Vec3 Apply(const Mat3& m, const Vec3& v) {
  const f32* r = m.m;
  return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
          r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

// Turns stored normals into world normals. When both addresses name the same array nothing is
// written, because rotating in place would destroy the source and add each new rotation to the
// last.
void RotateNormals(u32 out, u32 in, i32 count, const Mat3& m) {
  Vec3* dst = Space_Array<Vec3>(out, count);
  const Vec3* src = Space_Array<Vec3>(in, count);
  if (!dst || !src || dst == src) return;
  for (i32 i = 0; i < count; ++i) dst[i] = Apply(m, src[i]);
}

// Element 0 is ignored and the top byte is fixed at FF; elements 1 to 3 land in bits 16, 8 and 0.
// Values 1.0, 0.5 and 0.0 become 255, 127 (127.5 cut off) and 0, giving 0xFFFF7F00. The clamp
// keeps a channel from spilling into its neighbour.
u32 PackColour(const f32* argb) {
  u32 packed = 0xFF000000u;
  for (i32 k = 1; k < 4; ++k) packed |= u32(std::clamp(argb[k], 0.0f, 1.0f) * 255.0f) << (8 * (3 - k));
  return packed;
}

std::unordered_map<u32, ObjectBlocks>& Owned() {
  static std::unordered_map<u32, ObjectBlocks> table;
  return table;
}

}  // namespace

// ---- Owned blocks ----------------------------------------------------------------

void Object_Own(LevelObject* object) {
  if (!object) return;
  ObjectBlocks& b = Owned()[Space_AddrOf(object)];
  const MeshInstance& in = object->instance;
  b.mesh = in.mesh.get();
  b.positions = in.positions.a;
  b.cornerNormals = in.cornerNormals.a;
  b.faceNormals = in.faceNormals.a;
}

const ObjectBlocks* Object_Blocks(const LevelObject* object) {
  auto it = Owned().find(Space_AddrOf(object));
  return it == Owned().end() ? nullptr : &it->second;
}

// Hands the block to the object and frees the previous one unless it is the same address. A size
// of 0 marks the extension as a plain word that is not owned, so it is never passed to Space_Free.
void Object_SetExtension(LevelObject* object, u32 extension, u32 size) {
  if (!object) return;
  ObjectBlocks& b = Owned()[Space_AddrOf(object)];
  if (b.extensionSize && b.extension != extension) Space_Free(b.extension);
  b.extension = extension;
  b.extensionSize = size;
  object->extension = extension;
  object->extensionSize = size;
}

void Object_SetRenderRecord(LevelObject* object, u32 record, u32 size, u32 renderType, u32 blocks) {
  if (!object) return;
  ObjectBlocks& b = Owned()[Space_AddrOf(object)];
  // Each old block is freed only when its address changes, so a caller can pass the current record
  // or blocks again to update just the size or type.
  if (b.renderRecord != record) Space_Free(b.renderRecord);
  if (b.renderBlocks != blocks) Space_Free(b.renderBlocks);
  b.renderBlocks = blocks;
  b.renderRecord = record;
  b.renderRecordSize = size;
  object->renderRecord = record;
  object->renderRecordSize = size;
  object->renderType = renderType;
}

void Object_Free(LevelObject* object) {
  if (!object) return;
  auto it = Owned().find(Space_AddrOf(object));
  if (it != Owned().end()) {
    const ObjectBlocks& b = it->second;
    if (Mesh* mesh = b.mesh) {
      // An instance array may be the mesh's own array. Such shared blocks are left out here, and
      // the comparison has to come before Mesh_Free because it reads the mesh.
      for (u32 own : {b.positions, b.cornerNormals, b.faceNormals})
        if (own != mesh->frames.a && own != mesh->cornerNormals.a && own != mesh->faceNormals.a)
          Space_Free(own);
      Mesh_Free(mesh);
    }
    if (b.extensionSize) Space_Free(b.extension);
    Space_Free(b.renderBlocks);
    Space_Free(b.renderRecord);
    Owned().erase(it);
  }
  Space_Free(Space_AddrOf(object));
}

// ---- Registry and lookups ------------------------------------------------------

u32 ObjectHandler_Register(LevelObjectHandler fn, ExtensionScrub scrub) {
  if (!fn) return 0;
  std::vector<HandlerEntry>& t = Handlers();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].fn == fn) return u32(i + 1);
  if (t.size() >= kMaxHandlers) return 0;
  t.push_back({fn, scrub});
  return u32(t.size());
}

LevelObjectHandler ObjectHandler_Get(u32 id) {
  const HandlerEntry* e = HandlerOf(id);
  return e ? e->fn : nullptr;
}

u32 Object_Message(LevelObject* object, u32 message, i32 a, u32 b) {
  LevelObjectHandler fn = object ? ObjectHandler_Get(object->handler) : nullptr;
  return fn ? fn(object, message, a, b) : 0;
}

bool Object_HasHandler(const LevelObject* object) { return object && ObjectHandler_Get(object->handler); }

LevelObject* Level_Object(i32 index) {
  return Space_Ptr<LevelObject>(PtrArray_Get(&gLevelObjects, index));
}

// Checks that the address is a level object block before turning it into a pointer, so stale or
// foreign addresses give null.
LevelObject* Object_FromAddress(u32 addr) {
  return Space_IsBlock(addr, kSpaceLevelObject) ? Space_Ptr<LevelObject>(addr) : nullptr;
}

LevelObject* Level_FindObject(const char* name) {
  if (!name) return nullptr;
  for (i32 i = 0; i < gLevelObjects.count; ++i) {
    LevelObject* o = Level_Object(i);
    if (o && SameName(o->name, name, sizeof o->name)) return o;
  }
  return nullptr;
}

// ---- Handlers ------------------------------------------------------------------

u32 Water_Handler(LevelObject* object, u32 message, i32, u32) {
  if (message != ObjMsg_Touch) return 0;
  const Vec3* first = Space_Array<Vec3>(object->instance.positions.a, 1);
  MainActorControl* c = MainActor_GetControl();
  if (first && c) c->waterLevel = first->z;
  return 2;
}

namespace {

void CopyActor(LevelObject* object, const ActorRecord* r) {
  object->position = r->position;
  object->rotation = r->rotation;
  object->velocity = r->velocity;
  Object_UpdateTransform(object);
}

// Zeroes the actor address in a snapshot copy, since an address from one session means nothing in
// another. LinkToActor_Handler finds it again by name on ObjMsg_Restored.
void ScrubLink(u8* extension, u32 size) {
  if (size >= offsetof(LinkExtension, name)) std::memset(extension + offsetof(LinkExtension, actor), 0, 4);
}

}  // namespace

// Init and restore look the actor up by the first 16 characters of its name, then fall through to
// the copy, so the object is in place at once. Ticks reuse the stored address without searching.
// With no match the address stays 0 and the object is left where it is.
u32 LinkToActor_Handler(LevelObject* object, u32 message, i32, u32) {
  const ObjectBlocks* own = Object_Blocks(object);
  LinkExtension* link = own && own->extensionSize >= sizeof(LinkExtension)
                            ? Space_Ptr<LinkExtension>(own->extension)
                            : nullptr;
  if (!link) return 0;
  if (message == ObjMsg_Init || message == ObjMsg_Restored) {
    link->actor = 0;
    for (i32 i = 0; i < gActorList.count; ++i) {
      const ActorRecord* r = Actor_RecordAt(i);
      if (r && std::strncmp(r->name, link->name, 16) == 0) {
        link->actor = Space_AddrOf(r);
        break;
      }
    }
  } else if (message != ObjMsg_Tick) {
    return 0;
  }
  if (const ActorRecord* r = Space_Ptr<ActorRecord>(link->actor)) CopyActor(object, r);
  return 0;
}

u32 ObjectScript_Handler(LevelObject* object, u32 message, i32 a, u32 b) {
  // Here the extension word is an export index for the VM, not a block address.
  const VmSymbol* record = VM_IsInitialized() ? VM_ExportAt(object->extension) : nullptr;
  if (!record) return 0;
  // The function reads its call as the record {object, message, a, b}, then message, a, b.
  return u32(VM_CallMessage(record, Space_AddrOf(object), message, u32(a), b, VmMessageTail::NoSubject));
}

u32 Water_HandlerId() { return ObjectHandler_Register(Water_Handler); }
u32 LinkToActor_HandlerId() { return ObjectHandler_Register(LinkToActor_Handler, ScrubLink); }
u32 ObjectScript_HandlerId() { return ObjectHandler_Register(ObjectScript_Handler); }

// ---- Placement and motion ------------------------------------------------------

void Object_UpdateTransform(LevelObject* object) {
  if (!object) return;
  MeshInstance& in = object->instance;
  const ObjectBlocks* own = Object_Blocks(object);
  const Mesh* mesh = own ? own->mesh : nullptr;
  const i32 n = mesh ? mesh->vertexCount : 0;
  const u32 positions = own ? own->positions : 0;
  const bool sameRotation = object->rotation.yaw == in.rotation.yaw &&
                            object->rotation.pitch == in.rotation.pitch &&
                            object->rotation.roll == in.rotation.roll;
  if (sameRotation) {
    Vec3 d;
    Vec3_Sub(object->position, &d, in.position);
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return;
    // The vertices are already rotated, so only the change in position is added: a move from x 10
    // to x 12 adds 2 to each vertex and to both box corners. Normals do not depend on position and
    // stay as they are.
    if (Vec3* p = n > 0 ? Space_Array<Vec3>(positions, u64(n)) : nullptr)
      for (i32 i = 0; i < n; ++i) Vec3_Add(&p[i], d);
    for (int k = 0; k < 3; ++k) {
      in.box[k] += (&d.x)[k];
      in.box[k + 3] += (&d.x)[k];
    }
    in.position = object->position;
    return;
  }
  const Mat3 m = RotationOf(object->rotation);
  Vec3* world = n > 0 ? Space_Array<Vec3>(positions, u64(n)) : nullptr;
  const Vec3* local = n > 0 ? Space_Array<Vec3>(mesh->frames.a, u64(n)) : nullptr;
  // A rotation is rebuilt from the mesh's unrotated vertices, so errors do not build up from turn
  // to turn. It is skipped if both arrays are the same, as writing would overwrite the source.
  if (world && local && world != local) {
    for (i32 i = 0; i < n; ++i) {
      world[i] = Apply(m, local[i]);
      Vec3_Add(&world[i], object->position);
    }
    Box box;
    Geom_BoundsOfPoints(&box, world, n);
    std::memcpy(in.box, &box, sizeof box);
    object->radius = Box_Radius(in.box);
  }
  if (mesh) {
    RotateNormals(own->cornerNormals, mesh->cornerNormals.a, mesh->cornerCount, m);
    RotateNormals(own->faceNormals, mesh->faceNormals.a, mesh->faceNormalCount, m);
  }
  // Must be updated together with the vertices, because the next call measures its change from
  // these values.
  in.position = object->position;
  in.rotation = object->rotation;
}

// Sets the velocity that covers the distance in the given time: 10 units in 2 gives 5 per time
// unit. A time of zero or less places the object at once; its vertices follow at the next
// Object_UpdateTransform.
void Object_SetMoveTarget(LevelObject* object, const Vec3& target, f32 time) {
  if (!object) return;
  if (time > 0.0f) {
    object->motionMode = kMotionMove;
    Vec3_Sub(target, &object->velocity, object->position);
    Vec3_Div(&object->velocity, time);
    object->timeLeft = time;
  } else {
    object->position = target;
    object->motionMode = kMotionNone;
  }
}

void Object_SetRotateTarget(LevelObject* object, const Rot3& target, f32 time) {
  if (!object) return;
  if (time <= 0.0f) {
    object->rotation = target;
    object->motionMode = kMotionNone;
    return;
  }
  object->motionMode = kMotionRotate;
  const i32 cur[3] = {object->rotation.yaw, object->rotation.pitch, object->rotation.roll};
  const i32 want[3] = {target.yaw, target.pitch, target.roll};
  f32* w = &object->angularVelocity.x;
  for (i32 k = 0; k < 3; ++k) {
    i32 c = cur[k] & 0xFFFF, t = want[k] & 0xFFFF;
    // Takes the shorter way round a 65536-step circle by lifting the smaller angle one full turn.
    // From 65000 to 100 the gap is 64900, so 100 becomes 65636 and the turn is +636 instead of
    // -64900.
    if ((c > t ? c - t : t - c) >= 32768) (c < t ? c : t) += 65536;
    w[k] = f32(t - c) / time;
  }
  object->timeLeft = time;
}

namespace {

void Turn(LevelObject* o, f32 dt) {
  Rot3_AddFloats(&o->rotation, o->angularVelocity.x * dt, o->angularVelocity.y * dt,
                 o->angularVelocity.z * dt);
}

void Move(LevelObject* o, f32 dt) {
  Vec3 step;
  Vec3_Scale(o->velocity, &step, dt);
  Vec3_Add(&o->position, step);
}

void StepOne(LevelObject* o) {
  const f32 frame = G_TimePast;
  o->timeLeft -= frame;
  if (o->timeLeft < 0.0f) {
    // timeLeft is negative here, so this is the part of the frame that was still due. With 0.01
    // left and a frame of 0.03, timeLeft becomes -0.02 and 0.01 is owed, which stops the motion on
    // its target instead of beyond it.
    const f32 owed = frame + o->timeLeft;
    o->timeLeft = 0.0f;
    if (o->motionMode & kMotionMove) {
      Move(o, owed);
      o->velocity = {0.0f, 0.0f, 0.0f};
    }
    // A spin has no end: it turns for the full frame and keeps its mode after the time runs out,
    // while other modes are cleared.
    if ((o->motionMode & kMotionSpin) == kMotionSpin) {
      Turn(o, frame);
    } else {
      if (o->motionMode & kMotionRotate) {
        Turn(o, owed);
        o->angularVelocity = {0.0f, 0.0f, 0.0f};
      }
      o->motionMode = kMotionNone;
    }
  } else {
    if (o->motionMode & kMotionMove) Move(o, frame);
    if (o->motionMode & kMotionRotate) Turn(o, frame);
  }
  Object_UpdateTransform(o);
}

}  // namespace

void Objects_StepMotion() {
  for (i32 i = 0; i < gLevelObjects.count; ++i) {
    LevelObject* o = Level_Object(i);
    if (!o) continue;
    if (o->motionMode != kMotionNone) StepOne(o);
    // The tick follows the timed step, so a handler that sets the placement, such as
    // LinkToActor_Handler, has the last word for the frame.
    if (o->handler) Object_Message(o, ObjMsg_Tick, 0, 0);
  }
}

// ---- Drawing -------------------------------------------------------------------

void Object_Render(LevelObject* object) {
  if (!object || (object->flags & kObjectInvisible)) return;
  if (Frustum_TestBox(gClipFrustum, object->instance.box, 1) < 0) return;
  // A landscape object without a grid falls through and is drawn as an ordinary mesh.
  if (object->renderType == kRenderLandscape && gDevLandscape && Landscape_Grid(object)) {
    Landscape_Render(object);
    return;
  }
  if (object->renderType == kRenderWater && gDevLandscape) {
    Water_Render(object);
    return;
  }
  Object_UpdateTransform(object);
  // Fog is switched off for this one draw and then restored. gFogOn changes along with it so that
  // it keeps matching the render state.
  if (gFogWanted && (object->flags & kObjectNoFog) && gFogOn) {
    R_FogEnable(0);
    gFogOn = 0;
    Mesh_DrawInstance(&object->instance);
    R_FogEnable(1);
    gFogOn = 1;
    return;
  }
  Mesh_DrawInstance(&object->instance);
}

// ---- Snapshots -----------------------------------------------------------------

namespace {

// The owned extension and its size, whatever the record's words say now.
u8* OwnedExtension(const LevelObject* o, u32* size) {
  const ObjectBlocks* b = Object_Blocks(o);
  *size = b ? b->extensionSize : 0;
  return *size ? Space_Array<u8>(b->extension, *size) : nullptr;
}

// Packs the float corner colours into the mesh's 32-bit colours, and does nothing if either array
// is absent.
void FinishLighting(LevelObject* o) {
  const ObjectBlocks* b = Object_Blocks(o);
  const Mesh* mesh = b ? b->mesh : nullptr;
  const i32 n = mesh ? mesh->cornerCount : 0;
  const f32* f = n > 0 ? Space_Array<f32>(mesh->cornerColoursF.a, u64(n) * 4) : nullptr;
  u32* packed = n > 0 ? Space_Array<u32>(mesh->cornerColours.a, u64(n)) : nullptr;
  if (!f || !packed) return;
  for (i32 i = 0; i < n; ++i) packed[i] = PackColour(&f[4 * i]);
}

}  // namespace

// Writes one fixed record per list slot, then the extension bytes packed in list order. Three
// objects with extensions of 0, 16 and 8 bytes give three records plus 24 bytes, with the last
// extension starting 16 bytes after the records. Returns 0 on failure.
i32 Objects_SaveState(Blob* blob) {
  if (!blob) return 0;
  const i32 count = gLevelObjects.count > 0 ? gLevelObjects.count : 0;
  u64 size = u64(count) * sizeof(ObjectStateRecord);
  for (i32 i = 0; i < count; ++i) {
    u32 n = 0;
    if (const LevelObject* o = Level_Object(i); o && OwnedExtension(o, &n)) size += n;
  }
  if (size > 0x7FFFFFFFull) return 0;
  const u32 data = Space_Alloc(u32(size), kSpaceBlob);
  u8* out = Space_Array<u8>(data, i64(size));
  if (!data || (size && !out)) {
    Space_Free(data);
    return 0;
  }
  u64 ext = u64(count) * sizeof(ObjectStateRecord);
  for (i32 i = 0; i < count; ++i) {
    ObjectStateRecord r{};
    if (const LevelObject* o = Level_Object(i)) {
      r = {o->flags, o->position, o->rotation, o->velocity, o->angularVelocity, o->motionMode,
           o->timeLeft, 0};
      u32 n = 0;
      if (const u8* bytes = OwnedExtension(o, &n)) {
        std::memcpy(out + ext, bytes, n);
        // The scrub works on the copied bytes, so the live extension keeps its values.
        if (const HandlerEntry* h = HandlerOf(o->handler); h && h->scrub) h->scrub(out + ext, n);
        r.extension = n;
        ext += n;
      }
    }
    // An empty slot still gets a zeroed record, because restoring matches records to objects by
    // index.
    std::memcpy(out + u64(i) * sizeof r, &r, sizeof r);
  }
  // The old data is released only once the new block is complete, so a failed save leaves the
  // previous snapshot usable.
  Space_Free(blob->data.a);
  blob->count = u32(count);
  blob->byteSize = u32(size);
  blob->data = Addr32<u8>(data);
  return 1;
}

i32 Objects_RestoreState(const Blob* blob) {
  if (!blob || !blob->data) return 0;
  const u8* in = Space_Array<u8>(blob->data.a, blob->byteSize);
  if (!in) return 0;
  const u64 stored = blob->count;
  const u64 records = std::min<u64>(stored, blob->byteSize / sizeof(ObjectStateRecord));
  // The count is limited by both the bytes present and the live list. If the blob claims 10
  // records but holds bytes for 4, at most 4 are read, and the extension area, which starts after
  // 10, lies past the end and is not read.
  const u64 n = std::min<u64>(records, u64(std::max(gLevelObjects.count, 0)));
  u64 ext = stored * sizeof(ObjectStateRecord);
  for (u64 i = 0; i < n; ++i) {
    ObjectStateRecord r;
    std::memcpy(&r, in + i * sizeof r, sizeof r);
    LevelObject* o = Level_Object(i32(i));
    if (!o) continue;
    // This has to happen before the flags are overwritten, since the live flag tells that packing
    // is still due. The bit is then masked out of the saved flags as well.
    if (o->flags & kObjectLitUnpacked) FinishLighting(o);
    o->flags = r.flags & ~kObjectLitUnpacked;
    o->position = r.position;
    o->rotation = r.rotation;
    o->velocity = r.velocity;
    o->angularVelocity = r.angularVelocity;
    o->motionMode = r.motionMode;
    o->timeLeft = r.timeLeft;
    // The marker only says that bytes were stored; they are read with the
    // live extension's size; an area too short for it leaves the live bytes.
    u32 liveSize = 0;
    u8* live = OwnedExtension(o, &liveSize);
    if (r.extension && live) {
      if (ext + liveSize <= blob->byteSize) std::memcpy(live, in + ext, liveSize);
      ext += liveSize;
    }
    // The instance still holds the placement its vertices were built for, as snapshots do not
    // touch it, so this call moves the geometry correctly to the restored place.
    Object_UpdateTransform(o);
  }
  // Sent in a second pass, after the records have been applied, so a handler that looks at other
  // objects sees their restored state. Objects beyond the stored records get the message too.
  for (i32 i = 0; i < gLevelObjects.count; ++i)
    if (LevelObject* o = Level_Object(i); o && o->handler) Object_Message(o, ObjMsg_Restored, 0, 0);
  return 1;
}
