// Animated level geometry: reading the groups of "LEVEL OBJECTS" and moving
// their vertices by their keys.
#include "world/meshobject.h"

#include "core/frametime.h"
#include "core/log.h"
#include "world/level.h"
#include "world/levelcontent.h"
#include "world/levelmesh.h"
#include "world/movement.h"

#include <cmath>
#include <cstring>

namespace {

// Moves groups of level vertices along timed keys. MeshObject_ReadRegister checks a group against
// the loaded gLevelMesh, so the mesh has to come first, and stores its lists in one script space
// block owned by the record in gMeshObjects. Each tick turns elapsed time into progress within the
// current key, and MeshObject_Apply writes the resulting positions straight into the level's
// vertex array. Positions are worked out from the stored offsets and origin, not from the last
// frame, so rounding does not build up.
constexpr u32 kLevelFaceBytes = sizeof(LevelFace);

struct Lists {
  const u32* faces;
  const u32* vertices;
  const Vec3* offsets;
};

// The group's three lists, or false when its block does not hold them.
bool GroupLists(const MeshObject& m, Lists* out) {
  if (m.faceCount < 0 || m.vertexCount < 0) return false;
  const u64 f = u64(m.faceCount) * 4, v = u64(m.vertexCount) * 4;
  // The lists lie end to end: 2 faces and 3 vertices take 8 + 12 + 36 = 56 bytes, with vertices at
  // 8 and offsets at 20.
  u8* block = static_cast<u8*>(Space_SpanN(m.faces, 1, f + v + u64(m.vertexCount) * sizeof(Vec3)));
  SpaceBlockInfo info;
  // The kind is checked too, so an address that lies in some other sort of block is refused.
  if (!block || !Space_Lookup(m.faces, &info) || info.kind != kSpaceMeshObjectLists) return false;
  *out = {reinterpret_cast<const u32*>(block), reinterpret_cast<const u32*>(block + f),
          reinterpret_cast<const Vec3*>(block + f + v)};
  return true;
}

// Key numbers come from four flag bits (up to 15) or a successor byte (up to 255), so they are
// checked before they index keys.
bool KeyValid(i32 key) { return key >= 0 && key < kMeshObjectKeyCount; }

// Turns about the axis that the key's first two angles give, by its third
// angle times p: B Rx(c p) B^T with B the matrix of (a, b, 0).
Mat3 AxisTurn(const Rot3& angles, f32 p) {
  const Mat3 B = Move_RotationMatrix({angles.yaw, angles.pitch, 0});
  const Mat3 T = Move_RotationMatrix({0, 0, Math_TruncI32(f64(angles.roll) * p)});
  Mat3 BT, M, R;
  // B is a rotation, so its transpose is its inverse: the product goes into the axis's frame,
  // turns there and comes back.
  for (i32 r = 0; r < 3; ++r)
    for (i32 c = 0; c < 3; ++c) BT.m[r * 3 + c] = B.m[c * 3 + r];
  for (i32 r = 0; r < 3; ++r)
    for (i32 c = 0; c < 3; ++c) {
      M.m[r * 3 + c] = B.m[r * 3] * T.m[c] + B.m[r * 3 + 1] * T.m[3 + c] + B.m[r * 3 + 2] * T.m[6 + c];
    }
  for (i32 r = 0; r < 3; ++r)
    for (i32 c = 0; c < 3; ++c) {
      R.m[r * 3 + c] = M.m[r * 3] * BT.m[c] + M.m[r * 3 + 1] * BT.m[3 + c] + M.m[r * 3 + 2] * BT.m[6 + c];
    }
  return R;
}

}  // namespace

MeshObject* MeshObject_At(i32 index) { return RecordArray_Get<MeshObject>(&gMeshObjects, index); }

// One group: its record, then the face entries (byte offsets into the level
// face array), the level vertex indices and the offsets. Entries that name no
// face or vertex of the level refuse the group.
void MeshObject_ReadRegister(const u8* bytes, u32 size) {
  if (!gLevelMesh.faces || size < sizeof(MeshObject)) return;  // sector levels have no face array
  MeshObject m;
  std::memcpy(&m, bytes, sizeof m);
  if (m.faceCount < 0 || m.vertexCount < 0) return;
  // Summed in 64 bits so large counts cannot wrap and slip past the size test.
  const u64 f = u64(m.faceCount) * 4, v = u64(m.vertexCount) * 4, o = u64(m.vertexCount) * sizeof(Vec3);
  if (sizeof m + f + v + o > size) return;
  const u8* in = bytes + sizeof m;
  const u32 block = Space_AllocUninit(u32(f + v + o), kSpaceMeshObjectLists);
  // A group with both counts zero still asks for one byte, so the span is not empty.
  u8* out = static_cast<u8*>(Space_Span(block, u32(f + v + o ? f + v + o : 1)));
  if (!out) {
    Space_Free(block);
    return;
  }
  bool ok = true;
  for (i32 i = 0; i < m.faceCount && ok; ++i) {
    u32 offset;
    std::memcpy(&offset, in + 4 * u64(i), 4);
    // An offset must fall on the start of a 36-byte face: 72 becomes face 2, while 40 refuses the
    // group.
    ok = offset % kLevelFaceBytes == 0 && offset / kLevelFaceBytes < gLevelMesh.faceCount;
    const u32 index = offset / kLevelFaceBytes;
    std::memcpy(out + 4 * u64(i), &index, 4);
  }
  for (i32 i = 0; i < m.vertexCount && ok; ++i) {
    u32 index;
    std::memcpy(&index, in + f + 4 * u64(i), 4);
    ok = index < gLevelMesh.vertexCount;
  }
  if (!ok) {
    Log_Add("            Level Object names faces or vertices outside the level: skipped");
    Space_Free(block);
    return;
  }
  // Vertex indices and offsets are adjacent in the file in the same order as in the block, so one
  // copy moves both.
  std::memcpy(out + f, in + f, v + o);
  // The three addresses read from the file are replaced by ones inside the new block.
  m.faces = block;
  m.vertices = u32(block + f);
  m.offsets = u32(block + f + v);
  if (m.flags & MeshObj_PlaysFromLoad) {
    m.playing = 1;
    m.startTime = G_FrameTick;
    // The top four flag bits choose the key a self-starting group begins with.
    m.currentKey = i32(m.flags >> 28);
  }
  for (char& c : m.name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  m.startTime = G_FrameTick;
  // If the record is not stored, nothing else owns the block, so it is freed here.
  if (gMeshObjects.recordSize != i32(sizeof m) || RecordArray_Append(&gMeshObjects, &m) < 0) Space_Free(block);
}

void MeshObjects_FreeBlocks() {
  for (i32 i = 0; i < gMeshObjects.count; ++i)
    if (MeshObject* m = MeshObject_At(i)) {
      // The faces address is the start of the block, so this one call releases all three lists.
      Space_Free(m->faces);
      m->faces = m->vertices = m->offsets = 0;
    }
}

void MeshObject_Apply(MeshObject* m) {
  Lists lists;
  Vec3* level = Space_Array<Vec3>(gLevelMesh.vertices.a, gLevelMesh.vertexCount);
  if (!level || !GroupLists(*m, &lists)) return;
  // With no valid key the group is placed unturned at its origin.
  const bool keyed = KeyValid(m->currentKey);
  const MeshObjectKey* k = keyed ? &m->keys[m->currentKey] : nullptr;
  const u32 kind = k ? k->flags & (MeshKey_Translate | MeshKey_Rotate | MeshKey_AxisTurn) : 0;
  // A backwards key runs from its end to its start: progress 0.25 is applied as 0.75.
  const f32 p = k && (k->flags & MeshKey_Backwards) ? 1.0f - m->progress : m->progress;
  Vec3 shift = m->origin;
  Mat3 R{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  bool turn = false;
  // The axis turn wins when a key has both turning flags.
  if (k && (kind & MeshKey_AxisTurn)) {
    R = AxisTurn(k->angles, p);
    turn = true;
  } else if (k && (kind & MeshKey_Rotate)) {
    R = Move_RotationMatrix({Math_TruncI32(f64(k->angles.yaw) * p), Math_TruncI32(f64(k->angles.pitch) * p),
                             Math_TruncI32(f64(k->angles.roll) * p)});
    turn = true;
  }
  // An axis turn also applies the key's translation, even without the translate flag; a plain
  // rotation needs that flag to move.
  if (k && ((kind & MeshKey_AxisTurn) || (kind & MeshKey_Translate)))
    shift = {shift.x + p * k->translation.x, shift.y + p * k->translation.y, shift.z + p * k->translation.z};
  for (i32 i = 0; i < m->vertexCount; ++i) {
    const u32 idx = lists.vertices[i];
    if (idx >= gLevelMesh.vertexCount) continue;
    Vec3 o = lists.offsets[i];
    if (turn) Vec3_MulMat3(lists.offsets[i], &o, R);
    level[idx] = {o.x + shift.x, o.y + shift.y, o.z + shift.z};
  }
}

void MeshObject_Tick(MeshObject* m) {
  const f32 t = f32(G_FrameTick - m->startTime) * 0.001f;
  if (!KeyValid(m->currentKey)) return;
  const MeshObjectKey& k = m->keys[m->currentKey];
  const bool moves = !(k.flags & MeshKey_TimingOnly);
  // A key of no length (or none a number) is over at once.
  const bool timed = k.duration > 0.0f && std::isfinite(k.duration);
  if (timed && t < k.duration) {
    // A timing-only key lets its time pass without touching the vertices.
    if (moves) {
      m->progress = t / k.duration;
      MeshObject_Apply(m);
    }
    return;
  }
  if (k.flags & MeshKey_Loop) {
    const f32 q = timed ? t / k.duration : 1.0f;
    // Only the fraction of the run is kept: 2.5 s into a 2 s key gives q = 1.25 and progress 0.25.
    m->progress = timed ? q - std::trunc(q) : 1.0f;
    m->startTime = G_FrameTick;
    MeshObject_Apply(m);
    return;
  }
  // Advanced by the key's length, not set to the present, so the overrun carries over: a 2 s key
  // noticed at 2.03 s starts its successor 0.03 s in.
  if (timed) m->startTime += u32(Math_TruncI32(f64(k.duration) * 1000.0));
  if (moves) {
    // A frame seldom falls exactly on the end of a key, so the final pose is set outright.
    m->progress = 1.0f;
    MeshObject_Apply(m);
  }
  if (k.flags & MeshKey_Successor)
    m->currentKey = i32(k.successor & 0xFF);
  else
    m->playing = 0;
}

void MeshObjects_TickPlaying() {
  for (i32 i = 0; i < gMeshObjects.count; ++i)
    if (MeshObject* m = MeshObject_At(i); m && m->playing == 1) MeshObject_Tick(m);
}
