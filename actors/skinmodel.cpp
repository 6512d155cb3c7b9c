// Skinned group files: the whole file is read into one block and checked
// before anything is added to a pool; then every part goes to its pool and
// the image is freed.
//
// The image itself is never rewritten: each record is copied out and its
// offsets become space addresses in the copy, so tables that overlap or are
// named twice are read as the checks saw them.
#include "actors/skinmodel.h"

#include "actors/clip.h"
#include "actors/group.h"
#include "actors/skelanim.h"
#include "actors/skeleton.h"
#include "audio/sound.h"
#include "core/file.h"
#include "core/log.h"
#include "core/space.h"
#include "render/material.h"
#include "render/mesh.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr u32 kSpaceSkgImage = SpaceTag("SKGI");
constexpr u32 kSpaceMeshTable = SpaceTag("SKGM");
constexpr u32 kNoParent = 0xFFFFFFFF;
constexpr u32 kMaxPerVertex = 0x10000;

// Mesh record words the loader reads (byte offsets in the 220-byte record).
enum : u32 {
  kMeshVertices = 52, kMeshFrames = 56, kMeshStreamBytes = 64, kMeshStream = 68, kMeshBoxes = 72,
  kMeshPerVertex = 76, kMeshColours = 80, kMeshNormals = 84, kMeshFaceNormalCount = 88,
  kMeshFaceNormals = 92, kMeshUvCount = 96, kMeshUvs = 100, kMeshFaceCount = 104, kMeshFaces = 108,
  kMeshFaceWords = 112, kMeshPartCount = 212, kMeshParts = 216,
};
constexpr u32 kMeshOffsets[] = {kMeshStream,      kMeshBoxes, kMeshColours, kMeshNormals, kMeshFaceNormals,
                                kMeshUvs,         kMeshFaces, kMeshFaceWords, kMeshParts};

// The file image with checked reads. Tables must lie whole inside the file;
// they need not be word-aligned (every record is copied out before use).
struct SkgFile {
  const u8* bytes = nullptr;
  u32 addr = 0, size = 0;
  u32 boneCount = 0;

  u32 Word(u64 at) const {
    u32 v = 0;
    if (at + 4 <= size) std::memcpy(&v, bytes + at, 4);
    return v;
  }
  i32 Int(u64 at) const { return i32(Word(at)); }
  // count records of size bytes at offset; a non-empty table needs an offset.
  bool Holds(u32 offset, u64 count, u64 recordSize) const {
    if (count == 0) return true;
    if (offset == 0 || count >= 0x80000000ull) return false;
    return offset <= size && count * recordSize <= size - offset;
  }
  // Bytes at offset (pixel and sample data).
  bool HoldsBytes(u32 offset, u64 bytes) const { return offset <= size && bytes <= size - offset; }
  u32 At(u32 offset) const { return offset ? addr + offset : 0; }
};

bool Counted(u32 count) { return count < 0x80000000u; }

bool CheckSkeleton(SkgFile* f) {
  const u32 record = f->Word(52);
  if (!record) return true;
  if (!f->Holds(record, 1, 8)) return false;
  const u32 count = f->Word(record), bones = f->Word(record + 4);
  if (!f->Holds(bones, count, kSkgBone)) return false;
  for (u32 b = 0; b < count; ++b) {
    const i32 parent = f->Int(u64(bones) + u64(b) * kSkgBone + 52);
    if (parent < -1 || parent >= i32(b)) return false;  // a parent comes before its children
  }
  f->boneCount = count;
  return true;
}

bool CheckTracks(const SkgFile& f, u32 count, u32 headers, u32 keySize, bool parentKeys) {
  if (!f.Holds(headers, count, kSkgTrack)) return false;
  for (u32 t = 0; t < count; ++t) {
    const u64 h = u64(headers) + u64(t) * kSkgTrack;
    const u32 keyCount = f.Word(h + 4), bone = f.Word(h + 8), keys = f.Word(h + 12);
    if (bone >= f.boneCount || !f.Holds(keys, keyCount, keySize)) return false;
    for (u32 k = 0; parentKeys && k < keyCount; ++k) {
      const u32 parent = f.Word(u64(keys) + u64(k) * kParentKey + 4);
      if (parent != kNoParent && parent >= f.boneCount) return false;
    }
  }
  return true;
}

bool CheckClip(const SkgFile& f, u32 c) {
  const u64 r = u64(f.Word(60)) + u64(c) * kSkgClip;
  return CheckTracks(f, f.Word(r + 24), f.Word(r + 28), kPositionKey, false) &&
         CheckTracks(f, f.Word(r + 32), f.Word(r + 36), kRotationKey, false) &&
         CheckTracks(f, f.Word(r + 40), f.Word(r + 44), kParentKey, true) &&
         f.Holds(f.Word(r + 52), f.Word(r + 48), kSkgEvent);
}

// The first frame of the weighted-vertex stream holds every vertex, each with
// at least one influence on a bone of the skeleton.
bool CheckStream(const SkgFile& f, u32 stream, u32 length, u32 vertices) {
  u64 at = 0;
  for (u32 v = 0; v < vertices; ++v) {
    if (at + 4 > length) return false;
    const u32 n = f.Word(u64(stream) + at);
    if (n == 0 || u64(n) * sizeof(MeshInfluence) > length - at - 4) return false;
    for (u32 i = 0; i < n; ++i)
      if (f.Word(u64(stream) + at + 4 + u64(i) * sizeof(MeshInfluence) + 12) >= f.boneCount) return false;
    at += 4 + u64(n) * sizeof(MeshInfluence);
  }
  return true;
}

bool CheckMesh(const SkgFile& f, u32 m) {
  const u64 r = u64(f.Word(68)) + u64(m) * kSkgMesh;
  const u32 vertices = f.Word(r + kMeshVertices), frames = f.Word(r + kMeshFrames);
  const u32 length = f.Word(r + kMeshStreamBytes), perVertex = f.Word(r + kMeshPerVertex);
  const u32 faceNormals = f.Word(r + kMeshFaceNormalCount), uvs = f.Word(r + kMeshUvCount);
  const u32 faces = f.Word(r + kMeshFaceCount), parts = f.Word(r + kMeshPartCount);
  for (u32 count : {vertices, frames, length, perVertex, faceNormals, uvs, faces, parts})
    if (!Counted(count)) return false;
  // The arrays as the mesh copy takes them; an absent array is copied as none.
  const struct {
    u32 word;
    u64 bytes;
  } arrays[] = {{kMeshStream, u64(frames) * length},
                {kMeshBoxes, u64(frames) * 24},
                {kMeshColours, u64(perVertex) * 4},
                {kMeshNormals, u64(perVertex) * frames * 12},
                {kMeshFaceNormals, u64(faceNormals) * frames * 12},
                {kMeshUvs, u64(uvs) * 8},
                {kMeshFaces, u64(faces) * 16},
                {kMeshFaceWords, u64(faces) * 4},
                {kMeshParts, u64(parts) * kSkgPart}};
  for (const auto& a : arrays) {
    const u32 offset = f.Word(r + a.word);
    if (offset && !f.Holds(offset, a.bytes, 1)) return false;
  }
  const u32 stream = f.Word(r + kMeshStream);
  if (vertices && (!stream || !frames || !CheckStream(f, stream, length, vertices))) return false;
  // Normals are one per skinned vertex. The instance gets per-vertex blocks
  // of this count whether or not the file holds the arrays, and no face
  // corner (16 bits) reaches past 65536.
  if (f.Word(r + kMeshNormals) && perVertex && perVertex < vertices) return false;
  if (perVertex > kMaxPerVertex && perVertex > vertices) return false;
  const u32 partTable = f.Word(r + kMeshParts);
  if (parts && !partTable) return false;
  for (u32 p = 0; p < parts; ++p) {
    const u64 part = u64(partTable) + u64(p) * kSkgPart;
    const u32 count = f.Word(part + 32);
    if (!Counted(count) || !f.Holds(f.Word(part + 36), count, kSkgFace)) return false;
  }
  return true;
}

bool CheckEntry(const SkgFile& f, u32 e) {
  const u64 r = u64(f.Word(48)) + u64(e) * kSkgEntry;
  const u32 meshes = f.Word(64), sounds = f.Word(80);
  const i32 sound = f.Int(r + 28);
  if (f.Word(r + 44) >= f.Word(56)) return false;          // clip
  if (sound >= 0 && sounds && u32(sound) >= sounds) return false;
  if (f.Word(r + 52) != meshes) return false;               // every entry names all the meshes
  // With two or more meshes the entry takes the file's whole mesh table and
  // its own is not read.
  if (meshes != 1) return true;
  return f.Holds(f.Word(r + 56), 1, 4) && f.Word(f.Word(r + 56)) < meshes;
}

// Checks the whole file; false names no pool change.
bool CheckFile(SkgFile* f) {
  if (f->size < sizeof(SkgHeader)) return false;
  const struct {
    u32 count, offset, recordSize;
  } tables[] = {{44, 48, kSkgEntry}, {56, 60, kSkgClip}, {64, 68, kSkgMesh}, {72, 76, kSkgImage}, {80, 84, kSkgSound}};
  for (const auto& t : tables)
    if (!f->Holds(f->Word(t.offset), f->Word(t.count), t.recordSize)) return false;
  if (!CheckSkeleton(f)) return false;
  for (u32 c = 0; c < f->Word(56); ++c)
    if (!CheckClip(*f, c)) return false;
  for (u32 m = 0; m < f->Word(64); ++m)
    if (!CheckMesh(*f, m)) return false;
  for (u32 i = 0; i < f->Word(72); ++i) {
    ImageRecord image;
    std::memcpy(&image, f->bytes + f->Word(76) + u64(i) * kSkgImage, sizeof image);
    if (!f->HoldsBytes(image.pixels, image.packedSize > 0 ? u64(image.packedSize) : 0)) return false;
  }
  for (u32 s = 0; s < f->Word(80); ++s) {
    const u64 r = u64(f->Word(84)) + u64(s) * kSkgSound;
    if (!f->HoldsBytes(f->Word(r + 44), f->Word(r + 16))) return false;
  }
  for (u32 e = 0; e < f->Word(44); ++e)
    if (!CheckEntry(*f, e)) return false;
  return true;
}

// ---- Adding the parts --------------------------------------------------------

i32 AddSkeleton(const SkgFile& f) {
  const u32 record = f.Word(52);
  if (!record || !f.boneCount) return -1;
  std::vector<SkelBone> bones(f.boneCount);
  std::memcpy(bones.data(), f.bytes + f.Word(record + 4), bones.size() * sizeof(SkelBone));
  return Skeleton_AddBones(f.boneCount, bones.data());
}

std::vector<i32> AddTextures(const SkgFile& f) {
  std::vector<i32> map(f.Word(72), -1);
  for (u32 i = 0; i < map.size(); ++i) {
    ImageRecord image;
    std::memcpy(&image, f.bytes + f.Word(76) + u64(i) * kSkgImage, sizeof image);
    image.pixels += f.addr;
    if (Material* m = Tex_Prepare(&image, 7, 0)) map[i] = Materials_Merge(m);
  }
  return map;
}

std::vector<i32> AddSounds(const SkgFile& f) {
  std::vector<i32> numbers(f.Word(80), 0);
  for (u32 s = 0; s < numbers.size(); ++s) {
    SoundSample3D sample;
    std::memcpy(&sample, f.bytes + f.Word(84) + u64(s) * kSkgSound, sizeof sample);
    sample.data = Addr32<u8>(f.addr + sample.data.a);
    numbers[s] = AniSound_Register(&sample);
  }
  return numbers;
}

// Gives every part its material and a face block of its own; quads are the
// renderer's own pairing, which a file does not carry.
bool OwnPartFaces(const SkgFile& f, Mesh* mesh, const std::vector<i32>& materials) {
  MeshPart* parts = Space_Array<MeshPart>(mesh->parts.a, u64(mesh->partCount));
  if (!parts) return mesh->partCount == 0;
  std::vector<u32> fileFaces(u32(mesh->partCount));
  for (i32 p = 0; p < mesh->partCount; ++p) {
    MeshPart& part = parts[p];
    fileFaces[p] = part.triangles.a;
    part.triangles = Addr32<MeshTri>();
    part.quads = Addr32<MeshQuad>();
    part.quadCount = 0;
    const u32 texture = u32(part.material);
    part.material = texture < materials.size() ? materials[texture] : -1;
  }
  bool ok = true;
  for (i32 p = 0; p < mesh->partCount; ++p) {
    MeshPart& part = parts[p];
    if (part.triangleCount <= 0) {
      part.triangleCount = 0;
      continue;
    }
    const u64 bytes = u64(part.triangleCount) * kSkgFace;
    const u32 block = Space_AllocUninit(u32(bytes), kSpaceMeshFaces);
    if (!block) {
      part.triangleCount = 0;
      ok = false;
      continue;
    }
    std::memcpy(Space_Span(block, u32(bytes)), f.bytes + fileFaces[p], bytes);
    part.triangles = Addr32<MeshTri>(block);
  }
  return ok;
}

i32 AddMesh(const SkgFile& f, u32 index, const std::vector<i32>& materials) {
  Mesh record;
  std::memcpy(&record, f.bytes + f.Word(68) + u64(index) * kSkgMesh, sizeof record);
  u8* words = reinterpret_cast<u8*>(&record);
  for (u32 at : kMeshOffsets) {
    u32 v;
    std::memcpy(&v, words + at, 4);
    v = f.At(v);
    std::memcpy(words + at, &v, 4);
  }
  record.instance = MeshInstance{};
  Mesh* mesh = Mesh_Clone(&record);
  if (!mesh) return -1;
  bool ok = OwnPartFaces(f, mesh, materials);
  if (f32* uv = Space_Array<f32>(mesh->uvs.a, u64(mesh->uvCount) * 2))
    for (i32 i = 0; i < 2 * mesh->uvCount; ++i) uv[i] *= gTexCoordScale;
  ok = ok && Mesh_PrepareSkinnedInstance(mesh);
  const i32 at = ok ? PtrArray_Append(&gMeshList, Space_AddrOf(mesh)) : -1;
  if (at < 0) Mesh_Free(mesh);
  return at;
}

// A relocated copy of a track header table, or 0 for none.
u32 CopyTracks(const SkgFile& f, u32 count, u32 headers) {
  if (!count) return 0;
  const u32 block = Space_AllocArray(count, sizeof(ClipTrack), kSpaceRaw);
  ClipTrack* copy = Space_Array<ClipTrack>(block, count);
  if (!copy) return 0;
  std::memcpy(copy, f.bytes + headers, u64(count) * sizeof(ClipTrack));
  for (u32 t = 0; t < count; ++t) copy[t].keys = copy[t].keyCount ? f.At(copy[t].keys) : 0;
  return block;
}

i32 AddClip(const SkgFile& f, u32 index) {
  ClipRecord record;
  std::memcpy(&record, f.bytes + f.Word(60) + u64(index) * kSkgClip, sizeof record);
  for (ClipTracks* t : {&record.position, &record.rotation, &record.parent})
    t->tracks = CopyTracks(f, t->count, t->tracks);
  record.events = record.eventCount ? f.At(record.events) : 0;
  f32 box[6];
  std::memcpy(box, f.bytes + 88, sizeof box);
  const i32 clip = Clip_AddCopy(&record, box);
  for (ClipTracks* t : {&record.position, &record.rotation, &record.parent}) Space_Free(t->tracks);
  return clip;
}

// The file's base name: after the last separator, up to the last '.',
// upper-cased and cut to the 15 characters of a group name.
void BaseName(const char* path, char out[16]) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  const char* dot = std::strrchr(name, '.');
  const size_t length = dot ? size_t(dot - name) : std::strlen(name);
  std::memset(out, 0, 16);
  for (size_t i = 0; i < length && i < 15; ++i)
    out[i] = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
}

u32 ReadWhole(const char* path, u32* size) {
  const u32 file = File_Open(path, 0, 0);
  if (!file) return 0;
  const i64 bytes = File_Size(file);
  u32 block = bytes > 0 && bytes <= 0xFFFF0000ll ? Space_AllocUninit(u32(bytes), kSpaceSkgImage) : 0;
  if (block && File_Read(file, Space_Span(block, u32(bytes)), u32(bytes)) != u64(bytes)) {
    Space_Free(block);
    block = 0;
  }
  File_Close(file);
  *size = block ? u32(bytes) : 0;
  return block;
}

}  // namespace

i32 SkinModel_Load(const char* path) {
  if (!path) return -1;
  SkgFile f;
  f.addr = ReadWhole(path, &f.size);
  if (!f.addr) return -1;
  f.bytes = static_cast<const u8*>(Space_Span(f.addr, f.size));
  if (!CheckFile(&f)) {
    Log_Add3("Damaged skinned model file: ", path, nullptr);
    Space_Free(f.addr);
    return -1;
  }
  const u32 meshCount = f.Word(64);
  const u32 meshTable = Space_AllocArray(meshCount ? meshCount : 1, 4, kSpaceMeshTable);
  i32* meshIndex = Space_Array<i32>(meshTable, meshCount ? meshCount : 1);
  if (!meshIndex) {
    Space_Free(f.addr);
    return -1;
  }

  const i32 skeleton = AddSkeleton(f);
  const std::vector<i32> materials = AddTextures(f);
  const std::vector<i32> sounds = AddSounds(f);
  for (u32 m = 0; m < meshCount; ++m) meshIndex[m] = AddMesh(f, m, materials);
  std::vector<i32> clips(f.Word(56));
  for (u32 c = 0; c < clips.size(); ++c) clips[c] = AddClip(f, c);

  char name[16];
  BaseName(path, name);
  i32 group = Group_Find(name);
  if (group < 0) group = Group_Add(name);
  const u32 entryCount = f.Word(44);
  u32 added = 0;
  for (u32 e = 0; group >= 0 && e < entryCount; ++e) {
    SkinAnimEntry entry;
    std::memcpy(&entry, f.bytes + f.Word(48) + u64(e) * kSkgEntry, sizeof entry);
    entry.sound = entry.sound >= 0 && !sounds.empty() ? sounds[u32(entry.sound)] : -1;
    entry.skeleton = skeleton;
    entry.clip = clips[u32(entry.clip)];
    entry.lastFrame = i32(u32(entry.lastFrame) - 1);  // the stored frame count wraps like the word it is
    // A frame count of 0 would give a negative duration, which no clock wraps.
    const f32 duration = entry.fps > 0.0f && entry.lastFrame > 0 ? f32(entry.lastFrame) / entry.fps : 0.0f;
    entry.duration = std::isfinite(duration) ? duration : 0.0f;
    const u32 table = f.Word(u64(f.Word(48)) + u64(e) * kSkgEntry + 56);
    entry.meshes = meshCount == 0 ? kNoParent
                   : meshCount == 1 ? u32(meshIndex[f.Word(table)])
                                    : meshTable;
    if (Group_AddAnimEntry(group, &entry) >= 0) ++added;
  }
  // With two or more meshes the group's entries share the table and free it
  // with the group.
  if (meshCount < 2 || added == 0) Space_Free(meshTable);
  Space_Free(f.addr);
  if (entryCount && !added) {
    Log_Add3("Skinned model entries not added: ", path, nullptr);
    return -1;
  }
  return group;
}

const i32* SkinGroup_Meshes(i32 group, i32* count) {
  *count = 0;
  const GroupRecord* g = Group_At(group);
  if (!g || g->kind != GroupKind_Skinned) return nullptr;
  return SkinEntry_Meshes(reinterpret_cast<const SkinAnimEntry*>(Group_Entry(g, 0)), count);
}

const i32* SkinEntry_Meshes(const SkinAnimEntry* e, i32* count) {
  *count = 0;
  if (!e || e->meshCount <= 0) return nullptr;
  if (e->meshCount == 1) {
    *count = 1;
    return reinterpret_cast<const i32*>(&e->meshes);
  }
  const i32* table = Space_Array<i32>(e->meshes, u64(e->meshCount));
  if (table) *count = e->meshCount;
  return table;
}
