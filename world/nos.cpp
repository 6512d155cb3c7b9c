// The sector geometry file (.NOS): loading with every count, offset and index
// checked, relocation inside the script space, textures into gMaterials, and
// the build of sectors, portal links and level objects; the containers of
// sector levels.
#include "world/nos.h"

#include "core/file.h"
#include "core/log.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/view.h"
#include "world/geom.h"
#include "world/object.h"
#include "world/sector.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns a geometry file into the live contents of a sector level. Nos_Load checks the raw bytes,
// aligns their arrays, copies them into one space block, turns offsets into addresses and replaces
// texture numbers with material numbers. Level_BuildObjects then takes that image and fills the
// sectors, their include lists, the portal links and the level objects. The check has to come
// first, because the later steps follow offsets and indices without testing them again. Sectors,
// links and include lists refer to objects by their position in the file, so gLevelObjects must
// keep the same order.
RecordArray gSectors, gVisSectors;
PtrArray gObjectCandidates;

namespace {

// Seven words, of which the code here uses four: the object count at 12, its offset at 16, the
// texture count at 20 and its offset at 24.
constexpr u32 kHeaderSize = 28;
constexpr i32 kMaxPortalNames = 10;

u32 Word(const u8* image, u64 at) {
  // Copied byte by byte because a word in the file may lie at an odd place.
  u32 w;
  std::memcpy(&w, image + at, 4);
  return w;
}

// count records of size bytes at offset lie inside the file.
bool ArrayOk(u32 size, u32 offset, i64 count, u64 recordSize) {
  if (count < 0) return false;
  // An empty array may carry any offset, since Nos_Relocate replaces it with 0.
  if (count == 0) return true;
  // The sum is made in 64 bits. In 32 bits, an offset of 0xFFFFFFF0 with two 12-byte records would
  // wrap to 8 and pass.
  return offset >= kHeaderSize && u64(offset) + u64(count) * recordSize <= size;
}

// A text shorter than the prefix fails at its terminator, so nothing beyond that is read.
bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (std::tolower(u8(*text)) != std::tolower(u8(*prefix))) return false;
  return true;
}

// The decimal number at text (digits only; a very long one saturates).
i32 NumberAt(const char* text, size_t n) {
  i64 v = 0;
  for (size_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    v = std::min<i64>(v * 10 + (text[i] - '0'), 0x7FFFFFFF);
  return i32(v);
}

// Only the beginning of the name counts, in any letter case, so "sector12" is a sector. The name
// must be terminated before the call.
u32 KindOfName(const char* name) {
  static const struct {
    const char* prefix;
    u32 kind;
  } kKinds[] = {{"Sector", kObjectKindSector}, {"SkyBox", kObjectKindSkyBox},
                {"Portal", kObjectKindPortal}, {"Door", kObjectKindDoor},
                {"Water", kObjectKindWater}};
  for (const auto& k : kKinds)
    if (StartsWith(name, k.prefix)) return k.kind;
  return kObjectKindPlain;
}

// Returns false so that a caller can record the reason and fail in one statement.
bool Refuse(const char** why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// The object array of a relocated image.
NosObject* Objects(u8* image, i32* count) {
  const i32 n = i32(Word(image, 12));
  *count = n;
  return n > 0 ? Space_Array<NosObject>(Word(image, 16), n) : nullptr;
}

// Must run while gSectors.count still covers the records, because the lists are reached through
// them.
void FreeSectorLists() {
  for (i32 i = 0; i < gSectors.count; ++i)
    if (Sector* s = Level_Sector(i)) {
      PtrList_Free(&s->includes);
      RecordArray_Free(&s->links);
    }
}

// The sector numbers named by a portal's property text, at most ten.
std::vector<i32> PortalNames(const char* text, size_t n) {
  std::vector<i32> names;
  size_t i = 0;
  while (i < n && text[i]) {
    size_t end = i;
    while (end < n && text[end] && text[end] != '\r' && text[end] != '\n') ++end;
    // At least one character must follow the word: "Sector12" yields 12 and a bare "Sector" is
    // passed over. A name without digits there yields 0.
    if (end - i > 6 && StartsWith(text + i, "Sector") && names.size() < kMaxPortalNames)
      names.push_back(NumberAt(text + i + 6, end - i - 6));
    i = end;
    while (i < n && (text[i] == '\r' || text[i] == '\n')) ++i;
  }
  return names;
}

void AddSector(const NosObject& o, i32 index) {
  Sector s{};
  std::memcpy(s.name, o.name, sizeof s.name);
  s.name[31] = 0;
  std::memcpy(s.propText, o.properties, sizeof s.propText);
  s.propText[255] = 0;
  std::memcpy(s.localBox, o.box, sizeof s.localBox);
  // The remainder pairs each bound with its axis, so k = 1 and k = 4 both add position.y.
  for (i32 k = 0; k < 6; ++k) s.worldBox[k] = s.localBox[k] + (&o.position.x)[k % 3];
  s.position = o.position;
  s.radius = Box_Radius(s.localBox);
  s.radiusSquared = s.radius * s.radius;
  s.objectIndex = index;
  // The digits after the six letters of "Sector" are the number portals refer to; it is separate
  // from the index in gSectors.
  s.number = NumberAt(o.name + 6, sizeof o.name - 6);
  // A sector whose lists cannot be made is left out. Once the append succeeds, the lists belong to
  // the record in gSectors and are released by FreeSectorLists.
  if (!PtrList_Init(&s.includes, 10, 2)) return;
  if (!RecordArray_Init(&s.links, sizeof(PortalLink), 5, 2) ||
      RecordArray_Append(&gSectors, &s) < 0) {
    PtrList_Free(&s.includes);
    RecordArray_Free(&s.links);
  }
}

void LinkPortal(const NosObject& portal, i32 portalIndex) {
  // Holds indices into gSectors, not the numbers from the text. A number without a sector is
  // dropped, and the first sector with a matching number is taken.
  std::vector<i32> named;
  for (i32 number : PortalNames(portal.properties, sizeof portal.properties))
    for (i32 i = 0; i < gSectors.count; ++i)
      if (Level_Sector(i)->number == number) {
        named.push_back(i);
        break;
      }
  // Links every ordered pair: two sectors get one link each, three get six in all. The side is 1
  // only in links that lead to the first sector named.
  for (size_t i = 0; i < named.size(); ++i)
    for (size_t j = 0; j < named.size(); ++j) {
      if (i == j) continue;
      PortalLink link{};
      link.sector = named[i];
      link.neighbour = named[j];
      link.portal = portalIndex;
      link.side = j == 0 ? 1 : 0;
      if (Sector* s = Level_Sector(named[i])) RecordArray_Append(&s->links, &link);
    }
}

// Each texture as the file's records give it: the pixels of its frames lie
// one plain frame apart (Tex_BuildMips refuses pixels outside the image).
void MergeTextures(u8* image, std::vector<i32>* materialOf) {
  const i32 n = i32(Word(image, 20));
  ImageRecord* records = Space_Array<ImageRecord>(Word(image, 24), n);
  // Every texture starts as -1, so one that yields no material, or an unreadable record array,
  // leaves that value for the faces.
  materialOf->assign(size_t(std::max(n, 0)), -1);
  for (i32 i = 0; records && i < n; ++i) {
    Material* m = Tex_Prepare(&records[i], 7, 0);
    (*materialOf)[size_t(i)] = m ? Materials_Merge(m) : -1;
  }
}

// The format does not make its offsets word-aligned, but the records and
// arrays are read in place: every array at an odd place is copied to a word
// boundary past the end of the file and its offset word pointed there. Arrays
// at one place share a copy; copies that would outgrow the file itself (arrays
// overlapping each other) refuse it. The file has been checked.
bool AlignArrays(std::vector<u8>* file, const char** why) {
  struct Ref {
    u64 word;   // where the offset word lies
    u64 bytes;  // what the array at that offset covers
  };
  struct Copy {
    u32 from;
    u64 bytes, to;
  };
  const u64 size = file->size();
  // Reads through the vector each time, because a resize can move its bytes.
  auto wordAt = [file](u64 at) { return Word(file->data(), at); };
  std::vector<Copy> copies;
  u64 added = 0;
  auto move = [&](const std::vector<Ref>& refs) {
    for (const Ref& r : refs) {
      const u32 from = wordAt(r.word);
      if (!r.bytes || from % 4 == 0) continue;
      const Copy* copy = nullptr;
      // A copy is shared only if it is long enough. A longer array at the same offset gets a copy
      // of its own.
      for (const Copy& c : copies)
        if (c.from == from && c.bytes >= r.bytes) copy = &c;
      if (!copy) {
        // Rounds the end up to a multiple of four: 101 becomes 104.
        const u64 to = (file->size() + 3) & ~u64(3);
        added += r.bytes;
        if (added > size || to + r.bytes > 0x7FFFFFFFull) return Refuse(why, "arrays overlap");
        file->resize(size_t(to + r.bytes), 0);
        std::memcpy(file->data() + to, file->data() + from, size_t(r.bytes));
        copies.push_back({from, r.bytes, to});
        copy = &copies.back();
      }
      const u32 to = u32(copy->to);
      std::memcpy(file->data() + r.word, &to, 4);
    }
    return true;
  };
  const i32 objectCount = i32(wordAt(12)), textureCount = i32(wordAt(20));
  // The object and texture arrays move first, so the offset words rewritten in the second round
  // are those of the object records that will be used.
  if (!move({{16, u64(std::max(objectCount, 0)) * sizeof(NosObject)},
             {24, u64(std::max(textureCount, 0)) * sizeof(ImageRecord)}}))
    return false;
  std::vector<Ref> arrays;
  // Read again after the first round, which may have pointed this word at a copy.
  const u32 objects = wordAt(16);
  for (i32 i = 0; i < objectCount; ++i) {
    const u64 o = u64(objects) + u64(i) * sizeof(NosObject);
    auto count = [&](size_t field) { return u64(std::max(i32(wordAt(o + field)), 0)); };
    const u64 corners = count(offsetof(NosObject, cornerCount));
    arrays.push_back({o + offsetof(NosObject, vertices), count(offsetof(NosObject, vertexCount)) * 12});
    arrays.push_back({o + offsetof(NosObject, faces), count(offsetof(NosObject, faceCount)) * sizeof(NosFace)});
    arrays.push_back({o + offsetof(NosObject, uvs), count(offsetof(NosObject, uvCount)) * 8});
    arrays.push_back({o + offsetof(NosObject, cornerNormals), corners * 12});
    arrays.push_back({o + offsetof(NosObject, cornerColours), corners * 16});
  }
  return move(arrays);
}

}  // namespace

Sector* Level_Sector(i32 index) { return RecordArray_Get<Sector>(&gSectors, index); }

// Each box is three minima followed by three maxima, and offset shifts b into the space of a.
// Touching counts: 0 to 10 against 0 to 5 shifted by 10 overlaps. The negated test makes a NaN
// bound count as no overlap.
i32 Box_Overlap(const f32* a, const f32* b, const f32* offset) {
  for (i32 k = 0; k < 3; ++k)
    if (!(offset[k] + b[k] <= a[k + 3] && offset[k] + b[k + 3] >= a[k])) return 0;
  return 1;
}

bool Nos_Check(const u8* image, u32 size, const char** why) {
  if (!image || size < kHeaderSize) return Refuse(why, "header cut short");
  const i32 objectCount = i32(Word(image, 12)), textureCount = i32(Word(image, 20));
  const u32 objects = Word(image, 16), textures = Word(image, 24);
  if (!ArrayOk(size, objects, objectCount, sizeof(NosObject))) return Refuse(why, "object array");
  if (!ArrayOk(size, textures, textureCount, sizeof(ImageRecord))) return Refuse(why, "texture array");
  for (i32 t = 0; t < textureCount; ++t) {
    const u32 pixels = Word(image, u64(textures) + u64(t) * sizeof(ImageRecord) + 44);
    // Only the start of the pixels is tested here.
    if (pixels < kHeaderSize || pixels >= size) return Refuse(why, "texture pixel offset");
  }
  for (i32 i = 0; i < objectCount; ++i) {
    NosObject o;
    // Copied out because the check runs before the arrays are aligned.
    std::memcpy(&o, image + objects + u64(i) * sizeof o, sizeof o);
    if (!ArrayOk(size, o.vertices.a, o.vertexCount, 12)) return Refuse(why, "vertex array");
    if (!ArrayOk(size, o.faces.a, o.faceCount, sizeof(NosFace))) return Refuse(why, "face array");
    if (!ArrayOk(size, o.uvs.a, o.uvCount, 8)) return Refuse(why, "texture coordinate array");
    if (!ArrayOk(size, o.cornerNormals.a, o.cornerCount, 12) ||
        !ArrayOk(size, o.cornerColours.a, o.cornerCount, 16))
      return Refuse(why, "corner array");
    for (i32 f = 0; f < o.faceCount; ++f) {
      NosFace face;
      std::memcpy(&face, image + o.faces.a + u64(f) * sizeof face, sizeof face);
      u32 bad = 0;
      // Only the low 16 bits of an index are compared, so 0x10003 is tested as 3. A face in an
      // object with no vertices is refused, since even index 0 is not below a count of 0.
      for (i32 k = 0; k < 3; ++k)
        bad |= u32((face.vertex[k] & 0xFFFF) >= u32(o.vertexCount)) << 0 |
               u32((face.uv[k] & 0xFFFF) >= u32(o.uvCount)) << 1 |
               u32((face.corner[k] & 0xFFFF) >= u32(o.cornerCount)) << 2;
      if (bad & 1) return Refuse(why, "vertex index");
      if (bad & 2) return Refuse(why, "texture coordinate index");
      if (bad & 4) return Refuse(why, "corner index");
    }
  }
  return true;
}

// Must run exactly once per image, because a second run would add the base again. With a base of
// 0x5000 an offset of 28 becomes 0x501C.
void Nos_Relocate(u8* image) {
  const u32 base = Space_AddrOf(image);
  // An empty array becomes address 0, so an arbitrary offset that Nos_Check let through is never
  // turned into an address.
  auto move = [base](u32* word, i64 count) { *word = count > 0 ? *word + base : 0; };
  u32 header[7];
  std::memcpy(header, image, sizeof header);
  const i32 objectCount = i32(header[3]), textureCount = i32(header[5]);
  move(&header[4], objectCount);
  move(&header[6], textureCount);
  std::memcpy(image, header, sizeof header);
  if (ImageRecord* t = Space_Array<ImageRecord>(header[6], textureCount))
    for (i32 i = 0; i < textureCount; ++i) t[i].pixels += base;
  NosObject* objects = Space_Array<NosObject>(header[4], objectCount);
  for (i32 i = 0; objects && i < objectCount; ++i) {
    NosObject& o = objects[i];
    move(&o.vertices.a, o.vertexCount);
    move(&o.faces.a, o.faceCount);
    move(&o.uvs.a, o.uvCount);
    move(&o.cornerNormals.a, o.cornerCount);
    move(&o.cornerColours.a, o.cornerCount);
  }
}

u8* Nos_Load(const char* path, u32* size) {
  *size = 0;
  u32 read = 0;
  u8* raw = File_ReadAll(path, &read);
  if (!raw) return nullptr;
  // A growing buffer is needed because AlignArrays may append copies; the block is therefore sized
  // from the buffer and not from the bytes read.
  std::vector<u8> bytesOf(raw, raw + read);
  std::free(raw);
  const bool link = read >= 4 && std::memcmp(bytesOf.data(), "NOSL", 4) == 0;
  const char* why = nullptr;
  if (!link && (!Nos_Check(bytesOf.data(), read, &why) || !AlignArrays(&bytesOf, &why))) {
    Log_Add3("Sector geometry refused: ", why, nullptr);
    return nullptr;
  }
  const u8* file = bytesOf.data();
  const u32 bytes = u32(bytesOf.size());
  const u32 block = Space_AllocUninit(bytes, kSpaceNosImage);
  u8* image = static_cast<u8*>(Space_Span(block, bytes ? bytes : 1));
  if (!image) return nullptr;
  if (bytes) std::memcpy(image, file, bytes);
  *size = bytes;
  // A file that begins with "NOSL" is returned as read, without relocation or materials.
  if (link) return image;
  Nos_Relocate(image);
  std::vector<i32> materialOf;
  MergeTextures(image, &materialOf);
  // Texture numbers come from the file as read, not from the image: objects
  // may share or overlap face arrays, so a face already given its material
  // would otherwise be mapped again.
  const u32 base = Space_AddrOf(image);
  i32 n = 0;
  NosObject* objects = Objects(image, &n);
  for (i32 i = 0; objects && i < n; ++i) {
    const i32 count = objects[i].faceCount;
    NosFace* faces = Space_Array<NosFace>(objects[i].faces.a, count);
    // The image is a copy of the buffer, so an address less the base is also the offset in the
    // buffer.
    const u64 at = u64(objects[i].faces.a) - base;
    if (!faces || count <= 0 || at > bytes || u64(count) * sizeof(NosFace) > bytes - at) continue;
    // A texture number past the file's textures names no material, as a
    // texture that made none.
    for (i32 f = 0; f < count; ++f) {
      u32 texture = 0;
      std::memcpy(&texture, file + at + u64(f) * sizeof(NosFace) + offsetof(NosFace, texture), 4);
      faces[f].texture = texture < materialOf.size() ? u32(materialOf[texture]) : u32(-1);
    }
  }
  return image;
}

void Nos_Free(u8* image) { Space_Free(Space_AddrOf(image)); }

void Sectors_InitContainers() {
  // Each container is set up only while it has no storage, so this can be called for every level:
  // Level_FreeObjects resets the counts and leaves the storage in place.
  if (!gLevelObjects.data) PtrArray_Init(&gLevelObjects, 50, 20);
  if (!gObjectCandidates.data) PtrArray_Init(&gObjectCandidates, 50, 20);
  if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
  if (!gSectors.data) RecordArray_Init(&gSectors, sizeof(Sector), 50, 20, kSpaceSector);
  if (!gVisSectors.data) RecordArray_Init(&gVisSectors, sizeof(VisSector), 50, 20);
  if (!gFrustums.data) RecordArray_Init(&gFrustums, sizeof(Frustum), 50, 20);
}

void Level_BuildObjects(u8* image) {
  Sectors_InitContainers();
  i32 n = 0;
  NosObject* objects = image ? Objects(image, &n) : nullptr;
  if (!objects) return;
  for (i32 i = 0; i < n; ++i) {
    NosObject& o = objects[i];
    // No vertices: the empty box, and point 0 is never read.
    const Vec3* points = Space_Array<Vec3>(o.vertices.a, o.vertexCount);
    Box box;
    Geom_BoundsOfPoints(&box, points, points ? o.vertexCount : 0);
    // The bounds go into the record before AddSector, which copies them as the sector's local box.
    std::memcpy(o.box, &box, sizeof box);
    o.name[31] = 0;
    o.kind = KindOfName(o.name);
    if (o.kind == kObjectKindSector) AddSector(o, i);
  }
  // Waits until the first loop has finished, since an object later in the file may reach into an
  // earlier sector and needs its box first.
  for (i32 s = 0; s < gSectors.count; ++s) {
    Sector* sector = Level_Sector(s);
    for (i32 i = 0; i < n; ++i) {
      const NosObject& o = objects[i];
      if (o.kind & kObjectKindSpecial) continue;
      Vec3 offset;
      // Both boxes are relative to their own positions, and the difference brings the object into
      // the sector's space: a sector at x 100 and an object at 130 give 30.
      Vec3_Sub(o.position, &offset, sector->position);
      if (Box_Overlap(sector->localBox, o.box, &offset.x)) PtrList_Append(&sector->includes, u32(i));
    }
  }
  // Portals come after all sectors are present, so the text may name a sector that stands later in
  // the file.
  for (i32 i = 0; i < n; ++i)
    if (objects[i].kind == kObjectKindPortal) LinkPortal(objects[i], i);
  // The append is made even when the creation returns null, so that later objects keep the indices
  // already stored in sectors and links.
  for (i32 i = 0; i < n; ++i) PtrArray_Append(&gLevelObjects, Space_AddrOf(Object_Create(&objects[i])));
}

LevelObject* Object_Create(const NosObject* source) {
  if (!source) return nullptr;
  const u32 addr = Space_Alloc(sizeof(LevelObject), kSpaceLevelObject);
  LevelObject* o = Space_Ptr<LevelObject>(addr);
  if (!o) return nullptr;
  std::memcpy(o->name, source->name, sizeof o->name);
  o->name[31] = 0;
  std::memcpy(o->propText, source->properties, sizeof o->propText);
  o->propText[255] = 0;
  o->kind = source->kind;
  o->position = source->position;
  Mesh* mesh = Mesh_BuildFromNosObject(source);
  if (!mesh) {
    Space_Free(addr);
    return nullptr;
  }
  // The whole instance is taken over from the mesh first; the mesh address and the object's own
  // arrays must be set afterwards or they would be overwritten.
  MeshInstance& in = o->instance;
  in = mesh->instance;
  in.mesh = Addr32<Mesh>::Of(mesh);
  // Gives the object its own arrays, so that its positions can be moved without changing the mesh.
  // The result is 0 both for an empty array and for a failed copy.
  auto copy = [](u32 from, i64 count) -> u32 {
    const Vec3* src = count > 0 ? Space_Array<Vec3>(from, u64(count)) : nullptr;
    if (!src) return 0;
    const u32 bytes = u32(count * 12);
    const u32 to = Space_AllocUninit(bytes, kSpaceMeshArray);
    if (to) Space_Write(to, src, bytes);
    return to;
  };
  in.positions = Addr32<Vec3>(copy(mesh->frames.a, mesh->vertexCount));
  in.cornerNormals = Addr32<Vec3>(copy(mesh->cornerNormals.a, mesh->cornerCount));
  in.faceNormals = Addr32<Vec3>(copy(mesh->faceNormals.a, mesh->faceNormalCount));
  // The count tells the two meanings of 0 apart: a null array is a failure only if there was
  // something to copy.
  if ((mesh->vertexCount > 0 && !in.positions) || (mesh->cornerCount > 0 && !in.cornerNormals) ||
      (mesh->faceNormalCount > 0 && !in.faceNormals)) {
    Object_Own(o);
    Object_Free(o);
    return nullptr;
  }
  // From here the positions are in world space, and the box below gets the same shift; rotation
  // plays no part in either.
  if (Vec3* p = Space_Array<Vec3>(in.positions.a, mesh->vertexCount))
    for (i32 i = 0; i < mesh->vertexCount; ++i) Vec3_Add(&p[i], o->position);
  if (const f32* box = Space_Array<f32>(mesh->frameBoxes.a, 6))
    for (i32 k = 0; k < 6; ++k) in.box[k] = box[k] + (&o->position.x)[k % 3];
  o->radius = Box_Radius(in.box);
  in.position = o->position;
  in.rotation = o->rotation;
  Object_Own(o);
  return o;
}

void Level_FreeObjects() {
  for (i32 i = 0; i < gLevelObjects.count; ++i) Object_Free(Level_Object(i));
  // The meshes of skinned and cinematic models belong to the level part too.
  for (i32 i = 0; i < gMeshList.count; ++i) Mesh_Free(Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, i)));
  // Has to precede the resetting of gSectors.count, or the lists would no longer be reached.
  FreeSectorLists();
  gLevelObjects.count = gObjectCandidates.count = gMeshList.count = 0;
  gSectors.count = gVisSectors.count = gFrustums.count = 0;
}
