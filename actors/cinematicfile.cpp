// Cinematic file readers and loaders.
#include "actors/cinematicfile.h"

#include "actors/effect.h"
#include "actors/skeleton.h"
#include "actors/skelmath.h"
#include "actors/skx.h"
#include "audio/sound.h"
#include "audio/soundfile.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "core/lzh.h"
#include "core/pak.h"
#include "core/str.h"
#include "render/material.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Finds a cinematic's files in the archive while it is open, else on disk, and turns them into
// engine data. Models and tracks share one path: read whole, unpack if packed, relocate and check
// the image, then build pool records from it and free it. Camera and sound tracks are read
// straight into the block that the caller keeps. The listing code supplies the actor names and
// paths that the loaders are given. Loaders call SND_Frame between long steps so that sound goes
// on during a load.
constexpr char kFolder[] = "DATA\\RCinemat";
constexpr u32 kMagicPackedModel = 0x43584B53;  // "SKXC"
constexpr u32 kMagicPackedTrack = 0x43544B53;  // "SKTC"
constexpr u32 kPackedHead = 12;
// Larger files or unpacked images are refused before anything is allocated.
constexpr u32 kMaxImage = 0x40000000;
constexpr u32 kSpaceCinematicMeshTable = SpaceTag("CMTB");
constexpr f32 kRadiansToAngle = 10430.378f;

bool ArchiveOpen() { return gCinematicArchive.file != 0; }

// One open file of the cinematics: an archive entry while the archive is
// open, else a loose file.
class CinFile {
 public:
  // A null path or a failed lookup leaves both members at their defaults, which IsOpen reports as
  // closed.
  explicit CinFile(const char* path) {
    if (!path) return;
    if (ArchiveOpen()) entry_ = Pak_FindEntry(&gCinematicArchive, path);
    else file_ = File_Open(path, 0, 0);
  }
  ~CinFile() {
    if (file_) File_Close(file_);
  }
  CinFile(const CinFile&) = delete;
  CinFile& operator=(const CinFile&) = delete;

  bool IsOpen() const { return entry_ >= 0 || file_; }
  i64 Size() const {
    if (entry_ >= 0) return Pak_EntrySize(&gCinematicArchive, entry_, 0);
    return file_ ? File_Size(file_) : -1;
  }
  // True when all count bytes were read.
  bool Read(void* buffer, u32 count) {
    // Reads continue where the last one ended: the camera loader takes the count word first and
    // the keys with a second call. A short read counts as failure.
    if (entry_ >= 0) {
      u32 got = 0;
      return Pak_Read(&gCinematicArchive, entry_, buffer, count, &got) && got == count;
    }
    return file_ && File_Read(file_, buffer, count) == count;
  }

 private:
  i32 entry_ = -1;
  u32 file_ = 0;
};

// Copies the bytes instead of casting the pointer, because the offset need not be a multiple of
// four.
u32 Word(const u8* bytes, u64 at) {
  u32 v;
  std::memcpy(&v, bytes + at, 4);
  return v;
}

// The file whole in a new block; 0 when it is missing, empty, too large or short.
u32 ReadWhole(const char* path, u32* size) {
  CinFile f(path);
  const i64 bytes = f.IsOpen() ? f.Size() : -1;
  // Tested on the 64-bit size, before the casts to u32 below could cut it down. The -1 of an
  // unopened file ends here too.
  if (bytes <= 0 || bytes > kMaxImage) return 0;
  const u32 block = Space_AllocUninit(u32(bytes), kSpaceCinematicImage);
  if (!block) return 0;
  if (!f.Read(Space_Span(block, u32(bytes)), u32(bytes))) {
    Space_Free(block);
    return 0;
  }
  *size = u32(bytes);
  return block;
}

// A packed image ("SKXC"/"SKTC": magic, unpacked size, packed size, stream)
// unpacked into a new block that replaces the read one. The stream has no
// end of its own, so the stated sizes are held to what the file can carry
// before the block is made.
u32 Unpack(u32 block, u32* size, u32 magic) {
  // Takes over the block passed in: it comes back unchanged when the magic does not match, so
  // plain files pass through, and is otherwise freed. The caller may go on only with the returned
  // address.
  const u8* bytes = static_cast<const u8*>(Space_Span(block, *size));
  if (*size < 4 || Word(bytes, 0) != magic) return block;
  u32 unpacked = 0, packed = 0;
  if (*size >= kPackedHead) {
    unpacked = Word(bytes, 4);
    packed = Word(bytes, 8);
  }
  u32 image = 0;
  // The sum is made in 64 bits: a packed size of 0xFFFFFFFF plus 12 would wrap to 11 in 32 bits
  // and pass for a tiny file. A file with the magic but shorter than the 12-byte head keeps both
  // sizes at 0 and fails.
  if (*size >= kPackedHead && u64(packed) + kPackedHead <= *size && unpacked > 0 && unpacked <= kMaxImage &&
      unpacked <= u64(packed) * kLzhMaxExpansion)
    image = Space_AllocUninit(unpacked, kSpaceCinematicImage);
  if (image) {
    u32 in = packed, out = unpacked;
    LZH_DecodeMem(bytes + kPackedHead, static_cast<u8*>(Space_Span(image, unpacked)), &in, &out);
  }
  Space_Free(block);
  *size = image ? unpacked : 0;
  return image;
}

// Every vertex hangs on 1 to 9 influences of bones the model has.
bool VerticesOk(u32 image) {
  // Must run after relocation, since the mesh table in word 6 and each mesh's vertex pointer are
  // used as space addresses. Mesh records lie 60 bytes apart.
  const u32* head = Space_Array<u32>(image, 9);
  const u32 boneCount = head[3], meshCount = head[5];
  for (u32 m = 0; m < meshCount; ++m) {
    SkxMeshRecord mesh;
    std::memcpy(&mesh, Space_Span(head[6] + m * 60, 60), sizeof mesh);
    const u8* vertices = static_cast<const u8*>(Space_SpanN(mesh.vertices.a, mesh.vertexCount, sizeof(SkxVertex)));
    for (u32 v = 0; v < mesh.vertexCount; ++v) {
      SkxVertex vertex;
      std::memcpy(&vertex, vertices + u64(v) * sizeof vertex, sizeof vertex);
      // The count is checked before the loop because it bounds the index into the vertex's bone
      // array. In a model of 20 bones, the indices 0 to 19 pass and 20 fails.
      if (vertex.influenceCount < 1 || vertex.influenceCount > u32(kSkxMaxInfluences)) return false;
      for (u32 k = 0; k < vertex.influenceCount; ++k)
        if (vertex.bone[k] >= boneCount) return false;
    }
  }
  return true;
}

// The caller's size stays 0 until every step has passed. A file that cannot be read returns
// quietly, while one that fails unpacking, relocation or the vertex check is logged with its path.
u32 ReadImage(const char* path, u32* size, u32 magic, bool (*relocate)(u32, u32), const char* what) {
  *size = 0;
  u32 bytes = 0;
  u32 image = ReadWhole(path, &bytes);
  if (!image) return 0;
  image = Unpack(image, &bytes, magic);
  bool ok = image && relocate(image, bytes);
  if (ok && magic == kMagicPackedModel) ok = VerticesOk(image);
  if (!ok) {
    Log_Add3(what, path, nullptr);
    Space_Free(image);
    return 0;
  }
  *size = bytes;
  return image;
}

// Gives one material index per image, in file order. An image that cannot be prepared keeps its
// -1, so the indices of the images after it do not shift.
i32 AddTextures(u32 images, u32 count, std::vector<i32>* out) {
  out->assign(count, -1);
  for (u32 i = 0; i < count; ++i) {
    ImageRecord record;
    std::memcpy(&record, Space_Span(images + i * 48, 48), sizeof record);
    if (Material* m = Tex_Prepare(&record, 7, 0)) (*out)[i] = Materials_Merge(m);
  }
  return 1;
}

// Answers the mesh's index in gMeshList, or -1. For kind 1 the normals start 8 bytes per texture
// coordinate behind the first: with 100 of them, at offset 800.
i32 AddMesh(const SkxMeshRecord& record, u32 kind, const std::vector<i32>& textures) {
  // Kind 1 keeps one normal per vertex directly behind the texture coordinates.
  const Addr32<Vec3> normals(kind == 1 ? record.uvs.a + u32(record.uvCount) * 8 : 0);
  Mesh* mesh = Mesh_BuildFromSkxModel(&record, textures.data(), i32(textures.size()), normals);
  if (!mesh) return -1;
  const i32 at = PtrArray_Append(&gMeshList, Space_AddrOf(mesh));
  // Without a place in the list nothing else would refer to the mesh, so it is freed here.
  if (at < 0) Mesh_Free(mesh);
  return at;
}

// Kind 1 normals lie in model space; each is carried into the space of its
// vertex's first bone by that bone's model-space rotation (rows times n).
void NormalsToBoneSpace(const u8* packedBones, u32 boneCount, const i32* meshes, i32 meshCount) {
  // One forward pass turns parent-relative matrices into model-space ones: a parent's matrix is
  // already complete when its child is multiplied by it.
  std::vector<Mat34> model(boneCount);
  for (u32 b = 0; b < boneCount; ++b) {
    const u8* bone = packedBones + u64(b) * kPackedBoneSize;
    std::memcpy(&model[b], bone, sizeof(Mat34));
    i16 parent;
    std::memcpy(&parent, bone + kPackedBoneLinks, 2);
    // Parents come before their children; any other index is taken as none.
    if (parent >= 0 && u32(parent) < b) Mat34_Mul(&model[b], model[u32(parent)]);
  }
  for (i32 m = 0; m < meshCount; ++m) {
    Mesh* mesh = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, meshes[m]));
    // The loop below writes one normal per vertex, so the normal array must be at least that long.
    if (!mesh || mesh->vertexCount <= 0 || mesh->cornerCount < mesh->vertexCount) continue;
    const u8* stream = static_cast<const u8*>(Space_Span(mesh->frames.a, u32(std::max(mesh->frameStride, 0))));
    Vec3* normals = Space_Array<Vec3>(mesh->cornerNormals.a, u64(mesh->vertexCount));
    if (!stream || !normals) continue;
    u64 at = 0;
    // The stream holds, for each vertex, a count word and then that many influences. The condition
    // keeps the count and the first influence inside the stream before either is read.
    for (i32 v = 0; v < mesh->vertexCount && at + 4 + sizeof(MeshInfluence) <= u64(mesh->frameStride); ++v) {
      const u32 n = Word(stream, at);
      MeshInfluence first;
      std::memcpy(&first, stream + at + 4, sizeof first);
      // Advances before the bone test, so a vertex that is skipped does not put the following ones
      // out of step.
      at += 4 + u64(n) * sizeof(MeshInfluence);
      if (first.bone >= boneCount) continue;
      const f32* r = model[first.bone].r.m;
      // Works on a copy, as all three old components are needed for each new one.
      const Vec3 nv = normals[v];
      normals[v] = {r[0] * nv.x + r[1] * nv.y + r[2] * nv.z, r[3] * nv.x + r[4] * nv.y + r[5] * nv.z,
                    r[6] * nv.x + r[7] * nv.y + r[8] * nv.z};
    }
  }
}

// An effect event's name (data byte 0, or 24 when the kind has 0x20) as a
// writable 16-byte field, or null when the data cannot hold it.
char* EffectEventName(const ClipEvent& e) {
  // The data must hold the whole field: at least 16 bytes, or 40 when the kind has 0x20.
  const u32 at = e.kind & 0x20 ? 24 : 0;
  if (!e.dataSize || !e.value || e.dataSize < at + 16) return nullptr;
  return static_cast<char*>(Space_Span(e.value + at, 16));
}

// Upper-cases the names inside the image itself. Clip_Build copies the event data afterwards, so
// the clip carries the upper-case names as well.
void PreloadEffects(u32 events, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    ClipEvent e;
    std::memcpy(&e, Space_Span(events + i * sizeof e, sizeof e), sizeof e);
    char* name = e.kind & 0x40 ? EffectEventName(e) : nullptr;
    if (!name) continue;
    for (int c = 0; c < 16; ++c)
      if (name[c] >= 'a' && name[c] <= 'z') name[c] = char(name[c] - 32);
    // One byte longer than the field, so a name that fills all 16 characters still ends in a zero.
    char plain[17] = {};
    std::memcpy(plain, name, 16);
    // The name becomes part of the effect file's path.
    if (File_NameIsPlain(plain, 16) && !std::strchr(plain, ':')) Effect_LoadByName(plain);
  }
}

bool ActorNameOk(const char* name) { return File_NameIsPlain(name, kCinematicActorName) && !std::strchr(name, ':'); }

// The actor name of a track file: up to its first '-' (or, lacking one, its
// first '.'), at most 15 characters.
void ActorName(const char* file, char out[kCinematicActorName + 1]) {
  // "GUARD-03_01.SKT" and "GUARD.SKT" both give "GUARD". A file that starts with '-' gives an
  // empty name, which the listing passes over.
  const char* end = std::strchr(file, '-');
  if (!end) end = std::strchr(file, '.');
  size_t n = end ? size_t(end - file) : std::strlen(file);
  n = std::min<size_t>(n, kCinematicActorName);
  std::memcpy(out, file, n);
  out[n] = 0;
}

// One search over the archive or the disk. The choice is stored at the start because a handle must
// be continued and closed by the same interface that opened it; copying is barred so that it is
// closed once.
struct Finder {
  bool archive;
  i32 handle;
  FindData data;
  explicit Finder(const char* pattern) : archive(ArchiveOpen()) {
    handle = archive ? Pak_FindFirst(&gCinematicArchive, pattern, &data) : File_FindFirst(pattern, &data);
  }
  ~Finder() {
    if (handle < 0) return;
    if (archive) Pak_FindClose(handle);
    else File_FindClose(handle);
  }
  Finder(const Finder&) = delete;
  Finder& operator=(const Finder&) = delete;
  bool Found() const { return handle >= 0; }
  bool Next() {
    return archive ? Pak_FindNext(&gCinematicArchive, handle, &data) != 0 : File_FindNext(handle, &data) != 0;
  }
};

}  // namespace

// Negates the angle and lifts a negative result by one turn of 65536 words. For -1.0 radian, 1.0 *
// 10430.378 is cut to 10430; for 1.0 radian, 5.2831855 * 10430.378 is cut to 55105.
i32 Cinematic_AngleWord(f32 radians) {
  f32 r = -radians;
  if (r < 0.0f) r += 6.2831855f;
  return Math_TruncI32(f64(r * kRadiansToAngle));
}

u32 Cinematic_ReadModelFile(const char* path, u32* size) {
  return ReadImage(path, size, kMagicPackedModel, SkxFile_Relocate, "Damaged cinematic model file: ");
}

u32 Cinematic_ReadTrackFile(const char* path, u32* size) {
  return ReadImage(path, size, kMagicPackedTrack, SktFile_Relocate, "Damaged cinematic track file: ");
}

// Textures come first, since meshes refer to them by index, then meshes, then the skeleton. The
// image is freed last because all of these steps read from it.
i32 Cinematic_LoadModel(const char* path, SkinAnimEntry* entry) {
  u32 size = 0;
  const u32 image = Cinematic_ReadModelFile(path, &size);
  SND_Frame();
  if (!image || !entry) {
    Space_Free(image);
    return 0;
  }
  u32 head[9];
  std::memcpy(head, Space_Span(image, sizeof head), sizeof head);
  const u32 kind = head[1], boneCount = head[3], meshCount = head[5], textureCount = head[7];
  // At least one element is asked for, so that a model without meshes still gets a table and a
  // null pointer can only mean failure.
  const u32 meshTable = Space_AllocArray(std::max(meshCount, 1u), 4, kSpaceCinematicMeshTable);
  i32* meshIndex = Space_Array<i32>(meshTable, std::max(meshCount, 1u));
  if (!meshIndex) {
    Space_Free(image);
    return 0;
  }
  std::vector<i32> textures;
  AddTextures(head[8], textureCount, &textures);
  for (u32 m = 0; m < meshCount; ++m) {
    SkxMeshRecord record;
    std::memcpy(&record, Space_Span(head[6] + m * 60, 60), sizeof record);
    // A mesh that cannot be built leaves -1 in its place and the load goes on.
    meshIndex[m] = AddMesh(record, kind, textures);
  }
  entry->meshCount = i32(meshCount);
  const u8* bones = boneCount ? static_cast<const u8*>(Space_SpanN(head[4], boneCount, kPackedBoneSize)) : nullptr;
  entry->skeleton = Skeleton_Add(boneCount, bones);
  // Needs both the finished meshes, whose normals it rewrites, and the packed bones that are still
  // in the image.
  if (kind == 1 && bones) NormalsToBoneSpace(bones, boneCount, meshIndex, i32(meshCount));
  // The meaning of entry->meshes depends on meshCount. A single mesh at list index 37 is stored as
  // 37 itself and the table is freed; with two or more, the field holds the table's address and
  // the entry keeps the table. Readers must look at meshCount first.
  if (meshCount < 2) {
    entry->meshes = meshCount ? u32(meshIndex[0]) : 0;
    Space_Free(meshTable);
  } else {
    entry->meshes = meshTable;
  }
  Space_Free(image);
  return 1;
}

// The entry is written only once the clip exists, so a failed load leaves it as it was. The
// duration is frames over rate: 90 frames at 30 give 3 seconds.
i32 Cinematic_LoadTrack(const char* path, SkinAnimEntry* entry) {
  u32 size = 0;
  const u32 image = Cinematic_ReadTrackFile(path, &size);
  SND_Frame();
  if (!image || !entry) {
    Space_Free(image);
    return 0;
  }
  u32 head[18];
  std::memcpy(head, Space_Span(image, sizeof head), sizeof head);
  const u32 fps = head[11], frameCount = head[12];
  // Has to come before Clip_Build, which copies the event data with the names as this call leaves
  // them.
  PreloadEffects(head[16], head[15]);
  ClipSource source{};
  // The source was zeroed above, so the 15 copied characters are followed by a zero.
  std::memcpy(source.name, Space_Span(image + 12, 15), 15);
  source.fps = f32(fps);
  source.frameCount = frameCount;
  source.trackCount = head[13];
  source.tracks = head[14];
  source.eventCount = head[15];
  source.events = head[16];
  const i32 clip = Clip_Build(&source);
  // Can go whether or not the build worked: the clip holds copies of its keys and events.
  Space_Free(image);
  if (clip < 0) return 0;
  std::memcpy(entry->name, source.name, sizeof entry->name);
  entry->clip = clip;
  // A track without a rate has no length rather than an endless one.
  entry->duration = fps ? f32(frameCount) / f32(fps) : 0.0f;
  entry->lastFrame = i32(frameCount);
  entry->fps = f32(fps);
  entry->sound = -1;
  return 1;
}

u32 Cinematic_LoadCam(const char* path) {
  CinFile f(path);
  u32 count = 0;
  if (!f.IsOpen() || !f.Read(&count, 4)) return 0;
  // The keys must all be in the file before the block is made for them.
  const i64 size = f.Size();
  // Ten keys need 4 + 10 * 32 = 324 bytes. A longer file is accepted and its tail ignored.
  if (size < 4 || u64(count) * sizeof(CamKey) > u64(size) - 4) {
    Log_Add3("Damaged camera track: ", path, nullptr);
    return 0;
  }
  const u64 bytes = sizeof(CamTrack) + u64(count) * sizeof(CamKey);
  const u32 block = bytes <= kMaxImage ? Space_Alloc(u32(bytes), kSpaceCamTrack) : 0;
  CamTrack* track = Space_Ptr<CamTrack>(block);
  if (!track) return 0;
  track->keyCount = count;
  // Header and keys share one block, so a single Space_Free releases the track.
  track->keys = Addr32<CamKey>(block + sizeof(CamTrack));
  CamKey* keys = Space_Array<CamKey>(track->keys.a, count);
  // A count of 0 is valid and gives a track without keys.
  if (count && !f.Read(keys, u32(count * sizeof(CamKey)))) {
    Space_Free(block);
    return 0;
  }
  for (u32 k = 0; k < count; ++k) {
    f32 radians[3];
    // The file's radians sit as float bits in the integer fields. They are copied out before the
    // same fields receive the angle words.
    std::memcpy(radians, keys[k].rotation, sizeof radians);
    for (int i = 0; i < 3; ++i) keys[k].rotation[i] = Cinematic_AngleWord(radians[i]);
    const f32 fov = keys[k].fov;
    // NaN compares false with both bounds and would pass through the clamp, so it is replaced by
    // 90 first. A field of view of 0 becomes 1, and 200 becomes 179.
    keys[k].fov = std::isnan(fov) ? 90.0f : std::clamp(fov, kCamMinFov, kCamMaxFov);
  }
  return block;
}

u32 Cinematic_LoadSound(const char* path, u32* data, u32* length) {
  *data = 0;
  *length = 0;
  CinFile f(path);
  const i64 size = f.IsOpen() ? f.Size() : -1;
  // At least four bytes are needed for the header word tested below.
  if (size < 4 || size > kMaxImage) return 0;
  const u32 block = Space_AllocUninit(u32(size), kSpaceCinematicSound);
  u8* bytes = static_cast<u8*>(Space_Span(block, u32(size)));
  if (!bytes) return 0;
  // A file of 1200000 bytes is read as 524288, 524288 and 151424, with the streams served after
  // each piece.
  for (u32 at = 0; at < u32(size);) {
    const u32 piece = std::min(kCinematicSoundPiece, u32(size) - at);
    if (!f.Read(bytes + at, piece)) {
      Space_Free(block);
      return 0;
    }
    at += piece;
    SND_Frame();
  }
  // A file whose first word is no MPEG audio header would play as noise.
  Mp3Frame frame;
  // MPEG headers are stored high byte first, so the word is put together by hand: FF FB 90 00
  // gives 0xFFFB9000.
  const u32 header = u32(bytes[0]) << 24 | u32(bytes[1]) << 16 | u32(bytes[2]) << 8 | bytes[3];
  if (!Mp3_DecodeHeader(header, &frame)) {
    Log_Add3("Sound track is no MPEG audio: ", path, nullptr);
    Space_Free(block);
    return 0;
  }
  *data = block;
  *length = u32(size);
  return Mp3_FormatCode(frame);
}

// For id "03_01" and ext "CAM" the path is DATA\RCinemat\03_01\03_01.CAM, used as it stands in the
// archive. A cut-off result is emptied, since it could name a different file.
void Cinematic_TrackPath(char* out, u32 cap, const char* id, const char* ext) {
  char path[128];
  std::snprintf(path, sizeof path, "%s\\%s\\%s.%s", kFolder, id, id, ext);
  if (std::snprintf(out, cap, "%s", ArchiveOpen() ? path : File_PreferInstallPath(path)) >= i32(cap)) *out = 0;
}

i32 Cinematic_ListActors(const char* id, CinematicActorFiles* out, i32 max) {
  char pattern[96];
  if (!id || std::snprintf(pattern, sizeof pattern, "%s\\%s\\*.SKT", kFolder, id) >= i32(sizeof pattern)) return 0;
  // Loose files are looked for under the install folder first; the paths
  // then carry it too.
  const char* prefix = "";
  char installed[kCinematicPathSize];
  if (!ArchiveOpen() && G_InstallPath[0] &&
      std::snprintf(installed, sizeof installed, "%s%s", G_InstallPath, pattern) < i32(sizeof installed)) {
    // Only tells whether the install folder has matching files. The probe closes at the end of
    // this block, before the real search reuses the buffer.
    Finder probe(installed);
    if (probe.Found()) prefix = G_InstallPath;
  }
  if (std::snprintf(installed, sizeof installed, "%s%s", prefix, pattern) >= i32(sizeof installed)) return 0;
  FileLookupBurst burst;
  Finder find(installed);
  i32 n = 0;
  for (bool more = find.Found(); more && n < max; more = find.Next()) {
    // The slot counts only when n advances. After a refused name or a path that does not fit, the
    // next file overwrites it.
    CinematicActorFiles& a = out[n];
    ActorName(find.data.name, a.name);
    if (!ActorNameOk(a.name)) {
      Log_Add3("Cinematic actor file passed over: ", find.data.name, nullptr);
      continue;
    }
    // Models lie directly in the cinematics folder, tracks in the folder of the id: GUARD.SKX
    // beside 03_01\GUARD-03_01.SKT.
    if (std::snprintf(a.model, sizeof a.model, "%s%s\\%s.SKX", prefix, kFolder, a.name) < i32(sizeof a.model) &&
        std::snprintf(a.track, sizeof a.track, "%s%s\\%s\\%s-%s.SKT", prefix, kFolder, id, a.name, id) <
            i32(sizeof a.track))
      ++n;
  }
  return n;
}
