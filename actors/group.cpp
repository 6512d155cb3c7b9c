// The group pool, .GRP group files and the model list of the level part.
#include "actors/group.h"

#include "actors/grp.h"
#include "actors/skelanim.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/file.h"
#include "core/frametime.h"
#include "core/log.h"
#include "core/space.h"
#include "core/str.h"
#include "core/timer.h"
#include "render/material.h"
#include "world/level.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Loads group files into a pool of named animation groups and steps the animations by elapsed
// milliseconds. Group_FindOrLoad asks the pool first and goes to disk only for a name it does not
// hold. Group_LoadGRP then maps textures, builds models and registers sounds before it appends
// animation entries, because models and entries refer to those results by file index. Groups are
// addressed by index in the pool, while an entry keeps the address of its model. Interface
// animations need Anim_Start before Anim_Advance, and both stop short when the group or entry is
// not there.
RecordArray gGroupPool;
PtrList gModelList;

namespace {

constexpr u32 kSpaceModel = SpaceTag("MODL");
constexpr u32 kSpaceGroupEntries = SpaceTag("GENT");
constexpr u32 kMagicGrp1 = 0x31505247;  // "GRP1"
// A material reference that names no material (an unmapped file texture).
constexpr u16 kNoMaterial = 0xFFFE;

// Copies four bytes, so the position need not be aligned. Nothing is checked here: the caller must
// know that at + 4 lies inside the image.
u32 Word(const u8* image, u32 at) {
  u32 v;
  std::memcpy(&v, image + at, 4);
  return v;
}

// Record i of a table read in place from the file image. A stored table
// offset need not be a multiple of the record's alignment, so the record is
// copied out rather than read through a typed pointer.
template <typename T>
T RecordAt(const void* table, u32 i) {
  T r;
  std::memcpy(&r, static_cast<const u8*>(table) + u64(i) * sizeof(T), sizeof r);
  return r;
}

// The target is zeroed first, so a short name is padded to n bytes. A source of n or more
// characters leaves no terminator; a caller that needs one must keep a spare byte behind the n.
void UpperCopy(char* to, const char* from, u32 n) {
  std::memset(to, 0, n);
  for (u32 i = 0; from && i < n && from[i]; ++i)
    to[i] = from[i] >= 'a' && from[i] <= 'z' ? char(from[i] - 32) : from[i];
}

// Over at most 16 characters, stopping at the terminator.
bool NameEqual(const char* a, const char* b, bool anyCase) {
  for (u32 i = 0; i < 16; ++i) {
    const char x = a[i], y = b[i];
    if (x != y && !(anyCase && (x - y == 32 || y - x == 32))) return false;
    if (!x) return true;
  }
  // Sixteen matching characters are a full name without a terminator, which a 16-byte name field
  // may hold.
  return true;
}

// A name that can become one file name: no folder separators, no "..".
bool FileNameOk(const char* name) {
  if (!name[0]) return false;
  // Looking one character ahead stays inside the string, since the loop stops at the terminator
  // and i + 1 is at worst that terminator.
  for (u32 i = 0; name[i]; ++i)
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':' || (name[i] == '.' && name[i + 1] == '.'))
      return false;
  return true;
}

// Materials of the file's textures, in file order; -1 where one cannot be added.
std::vector<i32> MapTextures(u32 image, u32 size, bool withMips) {
  // The table words in the header are handed to Space_SpanN as they stand, so at this point they
  // are addresses in the space and not offsets from the start of the image.
  const u8* bytes = static_cast<const u8*>(Space_Span(image, size));
  const u32 count = Word(bytes, 12);
  // Sized up front so that a skipped texture keeps its slot and the later file indices still reach
  // their own material.
  std::vector<i32> map(count, -1);
  const void* records = Space_SpanN(Word(bytes, 16), count, sizeof(Material));
  for (u32 i = 0; records && i < count; ++i) {
    Material m = RecordAt<Material>(records, i);
    if (withMips) {
      if (!Tex_BuildMips(&m, 4)) continue;
    } else {
      const u64 frames = u64(std::max(1, m.frameCount));
      const u64 level0 = u64(std::max(0, m.width)) * u64(std::max(0, m.height)) *
                         u64(Tex_BytesPerPixel(m.format & 0xFFFF));
      // A frame must hold at least its full-size level: 64 x 32 at 2 bytes per pixel needs 4096
      // bytes, and a record that declares fewer is skipped. The products are formed in 64 bits so
      // that large sides cannot wrap past the test.
      if (m.width < 1 || m.width > kTexMaxSide || m.height < 1 || m.height > kTexMaxHeight ||
          m.frameBytes < 0 || u64(m.frameBytes) < level0)
        continue;
      const u8* from = static_cast<const u8*>(Space_SpanN(m.pixels.a, frames, u64(m.frameBytes)));
      // The pixels move to a block of their own because Group_LoadGRP frees the image when it is
      // done.
      const u32 copy = from ? Space_AllocArray(frames, u64(m.frameBytes), kSpaceMaterialPixels) : 0;
      if (!copy) continue;
      std::memcpy(Space_Span(copy, u32(frames * u64(m.frameBytes))), from, frames * u64(m.frameBytes));
      m.pixels = Addr32<u8>(copy);
      m.frameCount = i32(frames);
    }
    map[i] = Materials_Merge(&m);
  }
  return map;
}

u16 MapMaterial(const std::vector<i32>& map, u16 fileIndex) {
  // The largest index that passes is 0xFFFD; anything above would collide with the reserved
  // references at the top of the 16-bit range.
  if (fileIndex >= map.size() || map[fileIndex] < 0 || map[fileIndex] >= 0xFFFE) return kNoMaterial;
  return u16(map[fileIndex]);
}

// Three vertex and three UV indices of 16 bits make 12 bytes; a face that carries its own material
// takes 4 more.
u32 FaceBytes(const Model& m) { return m.material == kModelFaceMaterials ? 16 : 12; }

// The group's base name: the file name up to its first '.', 15 characters.
void BaseName(const char* path, char out[16]) {
  // The name starts after the last separator of either kind, so a dot in a folder name does not
  // cut it: "a.b/door.v2.grp" gives "DOOR".
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  char plain[16] = {};
  for (u32 i = 0; i < 15 && name[i] && name[i] != '.'; ++i) plain[i] = name[i];
  UpperCopy(out, plain, 16);
}

i32 FindOrAppend(const char* name) {
  const i32 found = Group_Find(name);
  return found >= 0 ? found : Group_Add(name);
}

bool AppendEntry(i32 group, const AnimEntry& entry) {
  GroupRecord* g = Group_At(group);
  if (!g) return false;
  // The table is replaced by one that is an entry longer, and the old block is freed only after
  // the copy, so a failed allocation leaves the group as it was. Every append moves the table:
  // entry pointers and stored entry addresses taken before it are no longer valid.
  const u32 grown = Space_AllocArray(u64(g->entryCount) + 1, kAnimEntryRecord, kSpaceGroupEntries);
  AnimEntry* to = Space_Array<AnimEntry>(grown, u64(g->entryCount) + 1);
  if (!to) return false;
  if (const AnimEntry* from = Space_Array<AnimEntry>(g->entries, g->entryCount))
    std::memcpy(to, from, u64(g->entryCount) * kAnimEntryRecord);
  to[g->entryCount] = entry;
  Space_Free(g->entries);
  g->entries = grown;
  ++g->entryCount;
  return true;
}

bool TryLoad(const char* path, bool skinned, i32* group) {
  // A missing file is an ordinary miss here, and a file that fails to load also returns false, so
  // the caller goes on to its next candidate.
  if (!File_Exists(path)) return false;
  *group = skinned ? SkinModel_Load(path) : Group_LoadGRP(path);
  return *group >= 0;
}

}  // namespace

GroupRecord* Group_At(i32 index) { return RecordArray_Get<GroupRecord>(&gGroupPool, index); }

AnimEntry* Group_Entry(const GroupRecord* group, i32 n) {
  if (!group || n < 0 || u32(n) >= group->entryCount) return nullptr;
  AnimEntry* entries = Space_Array<AnimEntry>(group->entries, group->entryCount);
  return entries ? entries + n : nullptr;
}

i32 Group_Find(const char* name) {
  if (!name) return -1;
  // The comparison is exact, and names made by Group_FindOrLoad or BaseName are stored in upper
  // case, so a direct caller has to pass upper case to find them.
  for (i32 i = 0; i < gGroupPool.count; ++i)
    if (const GroupRecord* g = Group_At(i); g && NameEqual(g->name, name, false)) return i;
  return -1;
}

i32 Group_Add(const char* name) {
  if (!gGroupPool.data && !RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16)) return -1;
  GroupRecord g{};
  for (u32 i = 0; name && i < 15 && name[i]; ++i) g.name[i] = name[i];
  g.kind = GroupKind_Vertex;
  return RecordArray_Append(&gGroupPool, &g);
}

i32 Group_FindOrLoad(const char* given) {
  if (!given) return -1;
  // The 17th byte keeps a 16-character name terminated for the path building below.
  char name[17] = {};
  UpperCopy(name, given, 16);
  const i32 found = Group_Find(name);
  if (found >= 0) return found;
  if (!FileNameOk(name)) {
    Log_Add3("Group name refused: ", name, nullptr);
    return -1;
  }
  char path[96];
  i32 group = -1;
  // The level's own folder wins over the shared folders, and within a folder GRP is tried before
  // SKG. The first letter of the extension selects the skinned loader.
  for (const char* ext : {"GRP", "SKG"}) {
    Str_Concat(path, sizeof path, {gLevelDir, name, ".", ext});
    if (TryLoad(path, ext[0] == 'S', &group)) return group;
  }
  for (const char* folder : {"DATA\\GROUPS\\", "DATA\\BASEDATA\\"})
    for (const char* ext : {"GRP", "SKG"}) {
      Str_Concat(path, sizeof path, {folder, name, ".", ext});
      if (TryLoad(File_PreferInstallPath(path), ext[0] == 'S', &group)) return group;
    }
  return -1;
}

i32 Group_LoadGRP(const char* path) {
  u32 size = 0;
  // From here on the image belongs to this function, and each way out has to free it.
  const u32 image = Grp_Load(path, &size);
  if (!image) return -1;
  const u8* bytes = static_cast<const u8*>(Space_Span(image, size));
  const u32 magic = Word(bytes, 0);
  if (magic != kMagicGrp1 && magic != 0x30505247) {
    Log_Add3("Not a group file: ", path, nullptr);
    Space_Free(image);
    return -1;
  }
  // Grp_Load checked the animation table's offset but not its extent.
  const u32 animCount = Word(bytes, 28);
  const u8* anims = static_cast<const u8*>(Space_SpanN(Word(bytes, 32), animCount, kGrpAnimRecord));
  // The end of the table is measured from the image start in 64 bits, so a huge count cannot wrap.
  // A count of zero passes and gives a group without new entries.
  if (animCount && (!anims || u64(Word(bytes, 32)) - image + u64(animCount) * kGrpAnimRecord > size)) {
    Log_Add3("Damaged animation table in group file: ", path, nullptr);
    Space_Free(image);
    return -1;
  }
  // The other accepted tag has no sound table read, and its textures are copied as stored instead
  // of having mips built.
  const bool sounds = magic == kMagicGrp1;
  const std::vector<i32> materials = MapTextures(image, size, sounds);

  // Models in file order, their material references rewritten to materials.
  const u32 modelCount = Word(bytes, 20);
  const void* fileModels = Space_SpanN(Word(bytes, 24), modelCount, sizeof(Model));
  std::vector<i32> modelIndex(modelCount, -1);
  for (u32 i = 0; fileModels && i < modelCount; ++i) {
    Model file = RecordAt<Model>(fileModels, i);
    // The model-wide reference is rewritten in the local record before it is copied; per-face
    // references are rewritten afterwards, in the model's own face array.
    if (file.material != kModelFaceMaterials) file.material = MapMaterial(materials, file.material);
    const u32 model = Model_CreateFromImage(&file, image, size);
    if (!model) {
      Log_Add3("Damaged model in group file: ", path, nullptr);
      continue;
    }
    Model* m = Space_Ptr<Model>(model);
    if (m->material == kModelFaceMaterials)
      if (auto* faces = Space_Array<ModelFaceTextured>(m->faces, m->faceCount))
        for (u32 f = 0; f < m->faceCount; ++f) faces[f].material = MapMaterial(materials, faces[f].material);
    // Must follow the material rewrite, because adding scales the UVs by the aspect of the final
    // materials. If the list refuses the model, it is still owned here and is freed.
    modelIndex[i] = ModelList_Add(model, nullptr);
    if (modelIndex[i] < 0) Model_Free(model);
  }

  std::vector<i32> soundNumber;
  if (sounds) {
    const u32 n = Word(bytes, 36);
    const void* records = Space_SpanN(Word(bytes, 40), n, sizeof(SoundSample3D));
    for (u32 i = 0; records && i < n; ++i) {
      SoundSample3D s = RecordAt<SoundSample3D>(records, i);
      soundNumber.push_back(AniSound_Register(&s));
    }
  }

  char name[16];
  BaseName(path, name);
  // A file whose base name already has a group adds its entries to that group instead of replacing
  // them.
  const i32 group = FindOrAppend(name);
  for (u32 i = 0; group >= 0 && anims && i < animCount; ++i) {
    const u8* a = anims + u64(i) * kGrpAnimRecord;
    const u32 model = Word(a, 20);
    AnimEntry e{};
    UpperCopy(e.name, reinterpret_cast<const char*>(a), 16);
    e.flags = (a[16] & 1) ? kAnimEntryLoops : 0;
    u16 sound;
    std::memcpy(&sound, a + 18, 2);
    // 0xFFFF means no sound and becomes -1, as does every entry of a file without sounds. With
    // three registered sounds, index 2 gives the third number and index 7 gives 0.
    e.sound = !sounds || sound == 0xFFFF ? -1 : sound < soundNumber.size() ? soundNumber[sound] : 0;
    e.firstFrame = i32(Word(a, 24));
    e.lastFrame = i32(Word(a, 28));
    // Both ends are included: frames 10 to 19 are 10 frames, which last 0.5 seconds at 20 per
    // second. The unsigned arithmetic lets extreme file values wrap without signed overflow.
    e.frameCount = i32(u32(e.lastFrame) - u32(e.firstFrame) + 1);
    std::memcpy(&e.framesPerSecond, a + 32, 4);
    e.duration = f32(e.frameCount) / e.framesPerSecond;
    // A model that was damaged or not listed left -1 in modelIndex, so its entries get model 0
    // while the rest of the file stays usable.
    e.model = model < modelIndex.size() && modelIndex[model] >= 0 ? PtrList_Get(&gModelList, modelIndex[model]) : 0;
    if (!AppendEntry(group, e)) break;
  }
  Space_Free(image);
  return group;
}

i32 Group_FindAnim(i32 group, const char* name) {
  const GroupRecord* g = Group_At(group);
  if (!g || !name) return -1;
  // Skinned groups match in either case. Vertex groups match exactly, and their entry names were
  // stored in upper case.
  const bool anyCase = g->kind == GroupKind_Skinned;
  for (u32 i = 0; i < g->entryCount; ++i)
    if (const AnimEntry* e = Group_Entry(g, i32(i)); e && NameEqual(e->name, name, anyCase)) return i32(i);
  return -1;
}

i32 Group_FreeAnims(GroupRecord* group) {
  if (!group || !group->entries) return 0;
  // Entries of one multi-mesh file share its mesh index table; a group that
  // several files appended to holds one table per file.
  if (group->kind == GroupKind_Skinned)
    for (u32 i = 0; i < group->entryCount; ++i) {
      AnimEntry* e = Group_Entry(group, i32(i));
      // With word52 above 1, the model field holds the shared table's address rather than a single
      // model.
      if (!e || e->word52 <= 1 || !e->model) continue;
      const u32 table = e->model;
      Space_Free(table);
      // Starting at i clears this entry too, so each table is freed once. If entries 0 to 2 share
      // one table and 3 to 4 another, the frees happen at 0 and 3.
      for (u32 j = i; j < group->entryCount; ++j)
        if (AnimEntry* later = Group_Entry(group, i32(j)); later->word52 > 1 && later->model == table)
          later->model = 0;
    }
  Space_Free(group->entries);
  group->entries = 0;
  group->entryCount = 0;
  return 1;
}

// ---- Models ----------------------------------------------------------------------

u32 Model_CreateFromImage(const Model* file, u32 image, u32 imageSize) {
  if (!file) return 0;
  const u32 faceBytes = FaceBytes(*file);
  const u64 faces = u64(file->faceCount) * faceBytes, uvs = u64(file->uvCount) * 8;
  const u64 frameBytes = u64(file->vertexCount) * 12, frames = file->frameCount;
  // The arrays must lie in the container image, inside its block.
  auto inImage = [&](u32 at, u64 bytes) -> const u8* {
    // An empty array gives null without being an error; the test below rejects null only where
    // bytes were expected.
    if (bytes == 0) return nullptr;
    // The lower bound is tested first so that the subtraction cannot go below zero.
    if (at < image || u64(at) - image + bytes > imageSize) return nullptr;
    return static_cast<const u8*>(Space_Span(at, u32(bytes)));
  };
  const u8* srcFaces = inImage(file->faces, faces);
  const u8* srcUvs = inImage(file->uvs, uvs);
  const u8* srcFrames = inImage(file->frames, frames * frameBytes);
  const u8* srcBoxes = inImage(file->boxes, frames * 24);
  if ((faces && !srcFaces) || (uvs && !srcUvs) || (frames * frameBytes != 0 && !srcFrames) || (frames && !srcBoxes))
    return 0;
  // Words 0 to 2 index vertices and 3 to 5 index UV pairs. One index out of range rejects the
  // whole model before anything is allocated.
  for (u32 f = 0; f < file->faceCount; ++f) {
    u16 w[6];
    std::memcpy(w, srcFaces + u64(f) * faceBytes, sizeof w);
    for (u32 k = 0; k < 3; ++k)
      if (w[k] >= file->vertexCount || w[3 + k] >= file->uvCount) return 0;
  }

  const u32 model = Space_Alloc(u32(sizeof(Model) + faces + uvs), kSpaceModel);
  // One frame more than the file has is reserved at the front of both blocks. With 10 vertices and
  // 3 frames, a frame is 120 bytes, the block 480, and the file's frames start at byte 120. The
  // front frame is not filled here.
  const u32 vertexBlock = Space_AllocArray(frames + 1, frameBytes ? frameBytes : 1, kSpaceModel);
  const u32 boxBlock = Space_AllocArray(frames + 1, 24, kSpaceModel);
  Model* m = Space_Ptr<Model>(model);
  if (!m || !vertexBlock || !boxBlock) {
    Space_Free(model);
    Space_Free(vertexBlock);
    Space_Free(boxBlock);
    return 0;
  }
  *m = *file;
  // Faces and UVs sit behind the header in the same block, so they go away with it; only the
  // vertex and box blocks are freed separately.
  m->faces = model + sizeof(Model);
  m->uvs = m->faces + u32(faces);
  m->vertexBlock = vertexBlock;
  m->boxBlock = boxBlock;
  m->frames = vertexBlock + u32(frameBytes);
  m->boxes = boxBlock + 24;
  m->totalBytes = u32((frames + 1) * (frameBytes + 24) + faces + uvs + sizeof(Model));
  u8* body = static_cast<u8*>(Space_Span(model, u32(sizeof(Model) + faces + uvs)));
  if (faces) std::memcpy(body + sizeof(Model), srcFaces, faces);
  if (uvs) std::memcpy(body + sizeof(Model) + faces, srcUvs, uvs);
  if (frames * frameBytes != 0)
    std::memcpy(Space_Span(m->frames, u32(frames * frameBytes)), srcFrames, frames * frameBytes);
  if (frames) std::memcpy(Space_Span(m->boxes, u32(frames * 24)), srcBoxes, frames * 24);
  return model;
}

void Model_ScaleUV(Model* m) {
  // The scaling is done in place, so a second call would scale again. ModelList_Add makes the
  // call, and a model should pass through it once.
  if (!m || m->kind != 0 || (!gTexCoordTexels && gTexCoordScale == 1.0f)) return;
  f32* uv = Space_Array<f32>(m->uvs, u64(m->uvCount) * 2);
  if (!uv) return;
  // The material each pair is used with: the first face that uses it.
  std::vector<i32> aspect(m->uvCount, 0);
  auto aspectOf = [](u32 material) {
    const Material* mat = Materials_Get(i32(material));
    return mat ? mat->aspectLog2 : 0;
  };
  if (m->material != kModelFaceMaterials) {
    aspect.assign(m->uvCount, aspectOf(m->material));
  } else if (const auto* faces = Space_Array<ModelFaceTextured>(m->faces, m->faceCount)) {
    // A UV pair can be scaled for only one material, so later faces that share it do not change
    // the choice.
    std::vector<bool> seen(m->uvCount, false);
    for (u32 f = 0; f < m->faceCount; ++f)
      for (u32 k = 0; k < 3; ++k)
        if (const u16 p = faces[f].uv[k]; p < m->uvCount && !seen[p]) {
          seen[p] = true;
          aspect[p] = aspectOf(faces[f].material);
        }
  }
  for (u32 i = 0; i < m->uvCount; ++i) {
    f32 u = uv[2 * i] * gTexCoordScale, v = uv[2 * i + 1] * gTexCoordScale;
    // With a scale of 256, the pair (0.5, 0.5) becomes (128, 64) for aspect 1 and (64, 128) for
    // aspect -1. The clamp keeps the shift inside 32 bits.
    const i32 a = std::clamp(aspect[i], -30, 30);
    if (a > 0) v /= f32(1u << a);
    if (a < 0) u /= f32(1u << -a);
    uv[2 * i] = u;
    uv[2 * i + 1] = v;
  }
}

i32 ModelList_Add(u32 model, i32* firstFrame) {
  if (firstFrame) *firstFrame = 0;
  Model_ScaleUV(Space_Ptr<Model>(model));
  if (!gModelList.data && !PtrList_Init(&gModelList, 10, 5)) return -1;
  return PtrList_Append(&gModelList, model);
}

void Model_Free(u32 model) {
  const Model* m = Space_Ptr<Model>(model);
  if (!m) return;
  Space_Free(m->vertexBlock);
  Space_Free(m->boxBlock);
  // The header block goes last because the two block addresses are read from it.
  Space_Free(model);
}

const f32* Model_FrameBox(const Model* m, i32 frame) {
  if (!m || m->frameCount == 0) return nullptr;
  // Out-of-range frames use the nearest box: frame 5 of a 3-frame model reads box 2, at byte 48.
  frame = std::clamp(frame, 0, i32(m->frameCount) - 1);
  return Space_Array<f32>(m->boxes + u32(frame) * 24, 6);
}

// ---- Interface animations -------------------------------------------------------

void Anim_Start(InterfaceAnim* anim, i32 group, i32 entry) {
  // Asking for the entry that is already playing changes nothing, so repeated calls do not restart
  // it; once it has ended, the same call starts it again.
  if (!anim || entry < 0 || (anim->entry == entry && anim->playing)) return;
  const GroupRecord* g = Group_At(group);
  const AnimEntry* e = g && g->kind == GroupKind_Vertex ? Group_Entry(g, entry) : nullptr;
  if (!e) return;
  anim->clock = G_FrameTick;
  anim->entry = entry;
  anim->frame = e->firstFrame;
  anim->fraction = 0.0f;
  anim->entryRecord = Space_AddrOf(e);
  // An entry of a single frame shows that frame and is not marked as playing, so Anim_Advance
  // leaves it alone.
  anim->playing = e->firstFrame != e->lastFrame;
}

void Anim_Advance(InterfaceAnim* anim) {
  if (!anim || !anim->playing) return;
  const AnimEntry* e = Space_Ptr<AnimEntry>(anim->entryRecord);
  if (!e) return;
  // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
  // 0x10 is 32 ms.
  const u32 elapsed = gRealTimeMs - anim->clock;
  anim->clock = gRealTimeMs;
  if (AnimEntry_Step(*e, elapsed, &anim->frame, &anim->nextFrame, &anim->fraction) == AnimStep_Ended)
    anim->playing = 0;
}

AnimStep AnimEntry_Step(const AnimEntry& e, u32 elapsedMs, i32* frame, i32* next, f32* fraction) {
  // The fraction carries part frames between calls. From frame 4 with fraction 0.5, 100 ms at 12
  // frames per second gives 1.7, so the result is frame 5, fraction 0.7 and next frame 6.
  f64 f = f64(elapsedMs) * f64(e.framesPerSecond) * 0.001 + f64(*fraction);
  // Written as a negated test so that a sum that is not a number also becomes 0, as a negative one
  // does.
  if (!(f >= 0.0)) f = 0.0;
  // Past the last frame is past it by any amount: keep the sum in range.
  const f64 whole = std::min(std::floor(f), f64(1 << 30));
  const i64 at = i64(*frame) + i64(whole);
  *fraction = f32(f - std::floor(f));
  AnimStep step = AnimStep_Running;
  // Whole frames beyond the end are dropped: in a looping entry of frames 0 to 9, reaching 12
  // restarts at 0, not 2. An entry that does not loop stays on its last frame.
  if (at > e.lastFrame) {
    step = (e.flags & kAnimEntryLoops) ? AnimStep_Looped : AnimStep_Ended;
    *frame = step == AnimStep_Looped ? e.firstFrame : e.lastFrame;
  } else {
    *frame = i32(at);
  }
  // The frame after the advanced one, before any loop: past the last frame
  // (also when the entry just looped) it is the first frame.
  *next = at + 1 > e.lastFrame ? e.firstFrame : i32(at + 1);
  return step;
}
