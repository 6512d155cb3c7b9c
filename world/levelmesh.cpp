#include "world/levelmesh.h"

#include "actors/grp.h"
#include "core/log.h"
#include "core/maths.h"
#include "render/material.h"
#include "render/render.h"
#include "render/view.h"
#include "world/levelcontent.h"
#include "world/movement.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

LevelMesh gLevelMesh;
PtrList gAutomapFaces;
AutomapFit gAutomap;

namespace {

constexpr u32 kSpaceMeshFaces = SpaceTag("LFAC");
constexpr u32 kSpaceMeshArray = SpaceTag("LMSH");
// The automap list's capacity at the least.
constexpr u32 kAutomapCapacity = 400;

// The level mesh record of an .OFF image (the first 36-byte model record).
struct OffModel {
  u32 kind;
  u16 faceCount, vertexCount, frameCount, uvCount;
  u32 faces, uvs, vertices, box;
  u32 spare[2];
};
static_assert(sizeof(OffModel) == 36);

// The image's offsets need not be word-aligned: its records are copied out
// before they are read.
struct OffImage {
  u32 textureCount;
  const u8* textures;  // textureCount ImageRecords
  u32 textureTable;
  u32 modelTable;
  OffModel model;
  const u8* faces;
  const u8* uvs;
  const u8* vertices;
  Box box;
};

template <typename T>
T RecordAt(const u8* records, u32 i) {
  T r;
  std::memcpy(&r, records + u64(i) * sizeof(T), sizeof r);
  return r;
}

u32 WordAt(u32 image, u32 at) {
  const u32* w = Space_Ptr<u32>(image + at);
  return w ? *w : 0;
}

// A span of count records of size bytes at addr; a zero count is always fine.
const u8* Records(u32 addr, u32 count, u32 size) {
  if (count == 0) return nullptr;
  return static_cast<const u8*>(Space_SpanN(addr, count, size));
}

bool Refuse(const char* why) {
  Log_Add3("Level mesh refused: ", why, nullptr);
  return false;
}

// Whether a face goes on the automap: it faces up (counter-clockwise seen
// from above) and is not a sliver. Both tests made, not cut short: the
// outcome follows no pattern. LoadFaces makes the same test on lanes.
bool OnAutomap(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 e1, e2;
  Vec3_Sub(b, &e1, a);
  Vec3_Sub(c, &e2, a);
  return (e1.x * e2.y - e1.y * e2.x > 0.0f) & (std::fabs(e1.x * e2.x) + std::fabs(e1.y * e2.y) > 1000.0f);
}

void TopIndices(const u8* faces, u32 count, u32* topVertex, u32* topUv);

// Checks the image; the face indices too with `indices` (else the caller
// checks them before its own pass over the faces).
bool Decode(u32 image, OffImage* o, bool indices) {
  o->textureCount = WordAt(image, 12);
  o->textureTable = WordAt(image, 16);
  o->modelTable = WordAt(image, 24);
  if (WordAt(image, 20) < 1) return Refuse("no mesh record");
  const u8* model = Records(o->modelTable, 1, sizeof(OffModel));
  if (!model) return Refuse("mesh record outside the file");
  o->model = RecordAt<OffModel>(model, 0);
  if (o->textureCount > 0xFFFF) return Refuse("texture count");
  o->textures = Records(o->textureTable, o->textureCount, sizeof(ImageRecord));
  const OffModel& m = o->model;
  o->faces = Records(m.faces, m.faceCount, sizeof(LevelFace));
  o->uvs = Records(m.uvs, m.uvCount, 8);
  o->vertices = Records(m.vertices, m.vertexCount, sizeof(Vec3));
  const u8* box = Records(m.box, 1, sizeof(Box));
  if ((o->textureCount && !o->textures) || (m.faceCount && !o->faces) ||
      (m.uvCount && !o->uvs) || (m.vertexCount && !o->vertices) || !box)
    return Refuse("array outside the file");
  o->box = RecordAt<Box>(box, 0);
  // A face needs a vertex and a texture coordinate to point at.
  if (m.faceCount && (!m.vertexCount || !m.uvCount)) return Refuse("face index");
  if (!indices) return true;
  u32 topVertex = 0, topUv = 0;
  TopIndices(o->faces, m.faceCount, &topVertex, &topUv);
  if (m.faceCount && (topVertex >= m.vertexCount || topUv >= m.uvCount)) return Refuse("face index");
  return true;
}

// Bytes of texture i's pixels: up to the next texture's, the last up to the
// model records.
i32 PixelBytes(const OffImage& o, u32 i) {
  const u32 from = RecordAt<ImageRecord>(o.textures, i).pixels;
  const u32 to = i + 1 < o.textureCount ? RecordAt<ImageRecord>(o.textures, i + 1).pixels : o.modelTable;
  return to > from && to - from < 0x7FFFFFFF ? i32(to - from) : 0;
}

template <typename T>
Addr32<T> CopyArray(const void* src, u32 count, u32 size) {
  const u32 bytes = count * size;
  const u32 block = Space_AllocUninit(bytes, kSpaceMeshArray);
  if (block && bytes) std::memcpy(Space_Span(block, bytes), src, bytes);
  return Addr32<T>(block);
}

void FreeArrays(LevelMesh* m) {
  Space_Free(m->faces.a);
  Space_Free(m->uvs.a);
  Space_Free(m->vertices.a);
  *m = LevelMesh{};
}

}  // namespace

LevelFace* LevelMesh_Faces() {
  return gLevelMesh.faceCount ? Space_Array<LevelFace>(gLevelMesh.faces.a, gLevelMesh.faceCount) : nullptr;
}

Vec3* LevelMesh_Vertices() {
  return gLevelMesh.vertexCount ? Space_Array<Vec3>(gLevelMesh.vertices.a, gLevelMesh.vertexCount) : nullptr;
}

namespace {

// The face flags each material gives (indexed by material).
std::vector<u16> MaterialFaceFlags() {
  std::vector<u16> flagsOf(size_t(std::max(Materials_Count(), 0)), 0);
  for (size_t i = 0; i < flagsOf.size(); ++i) {
    const Material* m = Materials_Get(i32(i));
    if (!m) continue;
    if (m->flags & kMatTwoSided) flagsOf[i] |= kFaceTwoSided;
    const u32 low = m->flags & 0xFF;
    if ((low & kMatBlended) && !(low & kMatCutOut)) {
      flagsOf[i] |= kFaceTransparent;
      if (low & kMatAdditive) flagsOf[i] |= kFaceBlend2;
    }
  }
  return flagsOf;
}

// A face's flags from its material, with the scroll speeds and the bytes
// after them cleared.
void DeriveFlags(LevelFace* f, const std::vector<u16>& flagsOf) {
  f->scrollU = f->scrollV = 0;
  std::memset(f->unused, 0, sizeof f->unused);
  std::memset(f->spare, 0, sizeof f->spare);
  f->flags = f->material < flagsOf.size() ? flagsOf[f->material] : 0;
}

// The automap list of the given faces (their space addresses) and the fit of
// the level to the screen. With `block` (a PtrList block of at least as many
// slots as the list's capacity, holding the faces), the list takes it: 0 then.
void SetAutomap(const u32* faces, u32 count, u32* block = nullptr);

// Copies the image's faces into the mesh, each given its material index in
// place of the file's texture index (a texture index past the file's
// textures leaves the face without a material, 0xFFFF, as a texture that
// made none does).
void CopyFaces(const u8* from, LevelFace* to, u32 count, const u16* materialOf, u32 textures) {
  if (count) std::memcpy(to, from, u64(count) * sizeof(LevelFace));
  for (u32 i = 0; i < count; ++i) {
    const u16 texture = to[i].material;
    to[i].material = texture < textures ? materialOf[texture] : kNoMaterial;
  }
}

// The load's one pass over the faces: each is copied straight into place
// with its material index and flags (the word at 12: flags, then material,
// taken from `words`, indexed by the file's texture, with one more entry for
// a texture index past the file's textures), its scroll speeds and the bytes
// after them cleared, and the automap's test, whose outcome is a bit a face
// in `up` (bit i % 64 of word i / 64; those past the count clear). The
// caller has checked every index (TopIndices).
//
// The pass only sets bits, and ListUp lists the faces after it: a store to a
// place that hangs on the tests before it (the list's next slot) kept the
// pass's corner loads waiting, and it ran at half the speed.
struct FacePass {
  const u8* from;
  LevelFace* to;
  u32 count;  // at most kFaceRun
  const u32* words;  // textures + 1 entries
  u32 textures;
  const Vec3* v;
  u64* up;
};

// Faces checked and passed at a time: 72 KB, well inside the core's cache.
constexpr u32 kFaceRun = 2048;
constexpr u32 kFaceRunWords = kFaceRun / 64;

// The largest vertex and texture-coordinate index of count faces, without a
// branch per face: faces are almost always sound (SSE2: the six indices' largest lane by lane, unsigned
// through the sign bias, two faces a step in two registers).
void TopIndices(const u8* faces, u32 count, u32* topVertex, u32* topUv) {
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi16(i16(0x8000));
  auto biased = [&](const u8* f) { return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f)), bias); };
  __m128i top = bias, next = bias;
  u32 i = 0;
  for (; i + 1 < count; i += 2) {
    top = _mm_max_epi16(top, biased(faces + u64(i) * sizeof(LevelFace)));
    next = _mm_max_epi16(next, biased(faces + u64(i + 1) * sizeof(LevelFace)));
  }
  if (i < count) top = _mm_max_epi16(top, biased(faces + u64(i) * sizeof(LevelFace)));
  alignas(16) u16 lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(_mm_max_epi16(top, next), bias));
  *topVertex = std::max({lanes[0], lanes[1], lanes[2]});
  *topUv = std::max({lanes[3], lanes[4], lanes[5]});
#else
  u32 tv = 0, tu = 0;
  for (u32 i = 0; i < count; ++i) {
    u16 index[6];  // vertex[3], uv[3]
    std::memcpy(index, faces + u64(i) * sizeof(LevelFace), sizeof index);
    tv = std::max({tv, u32(index[0]), u32(index[1]), u32(index[2])});
    tu = std::max({tu, u32(index[3]), u32(index[4]), u32(index[5])});
  }
  *topVertex = tv;
  *topUv = tu;
#endif
}

#if defined(__SSE2__)
// A corner's x and y in the low lanes, zeros above.
__m128 CornerXY(const Vec3& v) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x)));
}
#endif

// In place (`from` is `to`: the faces were read into their block), the
// copy is left out; every word is read before the face's stores.
template <bool InPlace>
void LoadFaces(FacePass* p) {
  static_assert(offsetof(LevelFace, uv) == 6 && offsetof(LevelFace, material) == offsetof(LevelFace, flags) + 2);
  // Locals, so that the stores into the faces (bytes, which may alias
  // anything) do not reload them.
  const u8* const from = p->from;
  u8* const to = reinterpret_cast<u8*>(p->to);
  const u32* const words = p->words;
  const u32 count = p->count, textures = p->textures;
  const Vec3* const v = p->v;
  u64* const up = p->up;
#if defined(__SSE2__)
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 zero = _mm_setzero_ps(), sliver = _mm_set1_ps(1000.0f);
#endif
  // The bits of the faces since the last word stored.
  u64 bits = 0;
  // Copies face i into place with its flag word and cleared bytes, and gives
  // its corners.
  auto face = [&](u32 i, u32 corners[3]) {
    const u8* src = from + u64(i) * sizeof(LevelFace);
    u8* dst = to + u64(i) * sizeof(LevelFace);
    if (!InPlace) std::memcpy(dst, src, sizeof(LevelFace));
    // Read from the source, not back from the copy just stored.
    auto word = [src](size_t at) {
      u16 w;
      std::memcpy(&w, src + at, 2);
      return u32(w);
    };
    const u32 texture = word(offsetof(LevelFace, material));
    std::memcpy(dst + offsetof(LevelFace, flags), &words[std::min(texture, textures)], 4);
    const u64 none = 0;
    std::memcpy(dst + offsetof(LevelFace, scrollU), &none, 8);
    for (int k = 0; k < 3; ++k) corners[k] = word(2 * size_t(k));
  };
  u32 i = 0;
#if defined(__SSE2__)
  // Two faces a step: OnAutomap's operations with the first face's x and y
  // in lanes 0 and 1, the second's in lanes 2 and 3.
  for (; i + 1 < count; i += 2) {
    u32 f[3], g[3];
    face(i, f);
    face(i + 1, g);
    auto corners = [v](u32 a, u32 b) {
      return _mm_loadh_pi(CornerXY(v[a]), reinterpret_cast<const __m64*>(&v[b].x));
    };
    const __m128 corner = corners(f[0], g[0]);
    const __m128 e1 = _mm_sub_ps(corners(f[1], g[1]), corner), e2 = _mm_sub_ps(corners(f[2], g[2]), corner);
    const __m128 across = _mm_mul_ps(e1, _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(2, 3, 0, 1)));  // e1x e2y, e1y e2x
    const __m128 along = _mm_and_ps(_mm_mul_ps(e1, e2), magnitude);                         // |e1x e2x|, |e1y e2y|
    const __m128 cross = _mm_sub_ps(across, _mm_shuffle_ps(across, across, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128 dot = _mm_add_ps(along, _mm_shuffle_ps(along, along, _MM_SHUFFLE(2, 3, 0, 1)));
    const u32 on = u32(_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(cross, zero), _mm_cmpgt_ps(dot, sliver))));
    // i is even: both bits fall in one word.
    bits |= u64((on & 1) | ((on >> 1) & 2)) << (i % 64);
    if (i % 64 == 62) up[i / 64] = bits, bits = 0;
  }
#endif
  for (; i < count; ++i) {
    u32 f[3];
    face(i, f);
#if defined(__SSE2__)
    // OnAutomap's operations on the x and y lanes.
    const __m128 corner = CornerXY(v[f[0]]);
    const __m128 e1 = _mm_sub_ps(CornerXY(v[f[1]]), corner), e2 = _mm_sub_ps(CornerXY(v[f[2]]), corner);
    const __m128 across = _mm_mul_ps(e1, _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 2, 0, 1)));  // e1x e2y, e1y e2x
    const __m128 along = _mm_and_ps(_mm_mul_ps(e1, e2), magnitude);                         // |e1x e2x|, |e1y e2y|
    const __m128 cross = _mm_sub_ss(across, _mm_shuffle_ps(across, across, 1));
    const __m128 dot = _mm_add_ss(along, _mm_shuffle_ps(along, along, 1));
    const u32 on = u32(_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ss(cross, zero), _mm_cmpgt_ss(dot, sliver)))) & 1;
#else
    const u32 on = OnAutomap(v[f[0]], v[f[1]], v[f[2]]);
#endif
    bits |= u64(on) << (i % 64);
    if (i % 64 == 63) up[i / 64] = bits, bits = 0;
  }
  if (count % 64) up[count / 64] = bits;
}

#if defined(__SSE2__)
// By four bits: the byte offsets of the faces they set (of four in a row),
// and how many.
struct NibbleFaces {
  alignas(16) u32 offsets[16][4] = {};
  u8 count[16] = {};
  constexpr NibbleFaces() {
    for (u32 m = 0; m < 16; ++m)
      for (u32 k = 0; k < 4; ++k)
        if (m >> k & 1) offsets[m][count[m]++] = k * u32(sizeof(LevelFace));
  }
};
constexpr NibbleFaces kNibbleFaces;
#endif

// Lists the space addresses of the faces whose bits are set, from `at` (the
// first face's) on, into `up`, which has `room` slots (at least the count);
// returns how many. Four faces at a time, their places from a table stored
// four at once: those past the set ones are written over by the next four
// (a branch a face on bits that follow no pattern cost as much as the pass).
u32 ListUp(const u64* bits, u32 count, u32 at, u32* up, u32 room) {
  u32 listed = 0, face = 0;
#if defined(__SSE2__)
  for (; face + 4 <= count && listed + 4 <= room; face += 4) {
    const u32 nibble = u32(bits[face / 64] >> (face % 64)) & 15;
    const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleFaces.offsets[nibble]));
    const __m128i first = _mm_set1_epi32(i32(at + face * u32(sizeof(LevelFace))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(up + listed), _mm_add_epi32(offsets, first));
    listed += kNibbleFaces.count[nibble];
  }
#endif
  for (; face < count; ++face)
    if (bits[face / 64] >> (face % 64) & 1) up[listed++] = at + face * u32(sizeof(LevelFace));
  (void)room;
  return listed;
}

// The automap's faces found by the pass, in a block the automap list takes.
// In the space: its pages stay committed from one load to the next, where a
// heap block this large would be mapped afresh (page faults) and unmapped at
// every load.
struct AutomapFaces {
  u32 block = 0;
  u32 count = 0;
  ~AutomapFaces() { Space_Free(block); }
  const u32* faces() const { return count ? Space_Array<u32>(block, count) : nullptr; }
};

// The mesh's arrays as read apart from the image (blocks of the face,
// texture-coordinate and vertex arrays, in that order), until the mesh takes
// them; freed unless it does.
struct ArraysRead {
  GrpSpan spans[kGrpMaxSpans] = {};
  u32 count = 0;
  ~ArraysRead() {
    for (u32 k = 0; k < count; ++k) Space_Free(spans[k].block);
  }
};

// Imports the image. With `automap`, also lists the automap's faces and
// derives the face flags, in the pass that copies the faces. With `apart`
// read, the arrays are its blocks (the image's spans of them are not read):
// the faces are converted in place.
bool Import(u32 image, AutomapFaces* automap, ArraysRead* apart = nullptr) {
  OffImage o{};
  if (!Decode(image, &o, !automap)) return false;
  const OffModel& src = o.model;
  LevelMesh mesh{src.faceCount, src.vertexCount, src.uvCount, {}, {}, {}, o.box};
  const bool inPlace = apart && apart->count == 3;
  if (inPlace) {
    mesh.faces = Addr32<LevelFace>(apart->spans[0].block);
    mesh.uvs = Addr32<f32>(apart->spans[1].block);
    mesh.vertices = Addr32<Vec3>(apart->spans[2].block);
    apart->count = 0;  // the mesh's now
    o.faces = static_cast<const u8*>(Space_SpanN(mesh.faces.a, mesh.faceCount, sizeof(LevelFace)));
  } else {
    mesh.faces = Addr32<LevelFace>(Space_AllocUninit(mesh.faceCount * u32(sizeof(LevelFace)), kSpaceMeshArray));
    mesh.uvs = CopyArray<f32>(o.uvs, mesh.uvCount, 8);
    mesh.vertices = CopyArray<Vec3>(o.vertices, mesh.vertexCount, sizeof(Vec3));
  }
  if (!mesh.faces || !mesh.uvs || !mesh.vertices) {
    FreeArrays(&mesh);
    return Refuse("out of memory");
  }
  const i32 materialsBefore = Materials_Count();
  std::vector<u16> materialOf(o.textureCount, kNoMaterial);
  for (u32 i = 0; i < o.textureCount; ++i) {
    const ImageRecord record = RecordAt<ImageRecord>(o.textures, i);
    Material* m = Tex_Prepare(&record, 7, PixelBytes(o, i));
    const i32 index = m ? Materials_Merge(m) : -1;
    materialOf[i] = u16(index);
  }
  LevelFace* faces = mesh.faceCount ? Space_Array<LevelFace>(mesh.faces.a, mesh.faceCount) : nullptr;
  if (automap) {
    automap->count = 0;
    if (faces) {
      // Each texture's flag word: its material's flags, then the material.
      const std::vector<u16> flagsOf = MaterialFaceFlags();
      std::vector<u32> words(size_t(o.textureCount) + 1);
      for (u32 t = 0; t <= o.textureCount; ++t) {
        const u16 material = t < o.textureCount ? materialOf[t] : kNoMaterial;
        words[t] = (material < flagsOf.size() ? flagsOf[material] : 0u) | u32(material) << 16;
      }
      // Every slot up to the count is written; room for the list's least
      // capacity, so that the list can take the block.
      const u32 slots = std::max(mesh.faceCount, kAutomapCapacity);
      automap->block = Space_AllocUninit(slots * 4, kSpacePtrList);
      u32* up = Space_Array<u32>(automap->block, slots);
      if (!up) {
        FreeArrays(&mesh);
        Materials_Truncate(materialsBefore);
        return Refuse("out of memory");
      }
      // A run of faces at a time: its indices checked, then the pass over
      // it (which reads each corner as it stands) while the run is still in
      // the core's cache. A bad index refuses the file as before any pass:
      // the faces passed so far are in blocks that go with the refusal.
      const Vec3* vertices = Space_Array<Vec3>(mesh.vertices.a, mesh.vertexCount);
      u32 listed = 0;
      for (u32 first = 0; first < mesh.faceCount; first += kFaceRun) {
        const u32 n = std::min(kFaceRun, mesh.faceCount - first);
        const u8* from = o.faces + u64(first) * sizeof(LevelFace);
        u32 topVertex = 0, topUv = 0;
        TopIndices(from, n, &topVertex, &topUv);
        if (topVertex >= mesh.vertexCount || topUv >= mesh.uvCount) {
          // As if refused before the textures: the materials they added go.
          FreeArrays(&mesh);
          Materials_Truncate(materialsBefore);
          return Refuse("face index");
        }
        u64 bits[kFaceRunWords];
        FacePass pass{from, faces + first, n, words.data(), o.textureCount, vertices, bits};
        inPlace ? LoadFaces<true>(&pass) : LoadFaces<false>(&pass);
        listed += ListUp(bits, n, mesh.faces.a + first * u32(sizeof(LevelFace)), up + listed, slots - listed);
      }
      automap->count = listed;
    }
  } else if (faces) {
    CopyFaces(o.faces, faces, mesh.faceCount, materialOf.data(), o.textureCount);
  }
  FreeArrays(&gLevelMesh);
  gLevelMesh = mesh;
  LevelMesh_ScaleUV();
  return true;
}

bool gArraysApart = true;
u32 gLoadsApart = 0;

// The spans of the mesh record's face, texture-coordinate and vertex arrays,
// to be read straight into the mesh's blocks, when every other byte the load
// reads lies outside them or among the first bytes read (those stay in the
// image): the header and both tables (all among the first bytes read; asked
// for when not), the box, and each texture's pixels as far as Tex_Prepare
// reads them. Any other layout is read whole, so that each byte anything
// reads is the file's.
u32 ArraysApart(const u8* image, u32 have, u32 size, u32* need, GrpSpan spans[kGrpMaxSpans]) {
  constexpr u32 kHeader = 36;
  if (have < kHeader) return 0;
  auto word = [image](u32 at) {
    u32 v;
    std::memcpy(&v, image + at, 4);
    return v;
  };
  const u32 textures = word(12), textureTable = word(16), models = word(20), modelTable = word(24);
  if (models < 1 || textures > 0xFFFF) return 0;
  const u64 tablesEnd = std::max({u64(kHeader), u64(textureTable) + u64(textures) * sizeof(ImageRecord),
                                  u64(modelTable) + u64(models) * sizeof(OffModel)});
  if (tablesEnd > size) return 0;
  if (tablesEnd > have) {
    *need = u32(tablesEnd);
    return 0;
  }
  const OffModel m = RecordAt<OffModel>(image + modelTable, 0);
  if (!m.faceCount || !m.uvCount || !m.vertexCount) return 0;
  const u32 at[3] = {m.faces, m.uvs, m.vertices};
  const u64 bytes[3] = {u64(m.faceCount) * sizeof(LevelFace), u64(m.uvCount) * 8, u64(m.vertexCount) * sizeof(Vec3)};
  auto meets = [&](u64 from, u64 count) {
    for (int k = 0; k < 3; ++k)
      if (count && from < at[k] + bytes[k] && at[k] < from + count) return true;
    return false;
  };
  for (int k = 0; k < 3; ++k)
    if (at[k] + bytes[k] > size) return 0;
  for (int k = 0; k < 3; ++k)
    for (int j = k + 1; j < 3; ++j)
      if (at[k] < at[j] + bytes[j] && at[j] < at[k] + bytes[k]) return 0;
  if (meets(m.box, sizeof(Box))) return 0;
  const u8* records = image + textureTable;
  for (u32 i = 0; i < textures; ++i) {
    ImageRecord r = RecordAt<ImageRecord>(records, i);
    // The load clears the packed size; the bytes as PixelBytes gives them.
    r.packedSize = 0;
    const u32 to = i + 1 < textures ? RecordAt<ImageRecord>(records, i + 1).pixels : modelTable;
    const i32 stored = to > r.pixels && to - r.pixels < 0x7FFFFFFF ? i32(to - r.pixels) : 0;
    if (meets(r.pixels, Tex_SourceBytes(&r, stored))) return 0;
  }
  for (int k = 0; k < 3; ++k) spans[k] = {at[k], u32(bytes[k]), kSpaceMeshArray, 0};
  return 3;
}

}  // namespace

bool LevelMesh_ReadArraysApart(bool apart) {
  const bool was = gArraysApart;
  gArraysApart = apart;
  return was;
}

u32 LevelMesh_LoadsReadApart() { return gLoadsApart; }

i32 LevelMesh_Load(const char* path) {
  ArraysRead apart;
  const u32 image = gArraysApart ? Grp_LoadApart(path, nullptr, ArraysApart, apart.spans, &apart.count)
                                 : Grp_Load(path);
  if (!image) return 0;
  gLoadsApart += apart.count != 0;
  // Import, automap and face flags in the passes of the import.
  AutomapFaces up;
  const bool ok = Import(image, &up, &apart);
  Space_Free(image);
  if (!ok) return 0;
  SetAutomap(up.faces(), up.count, &up.block);
  return 1;
}

bool LevelMesh_Import(u32 image) { return Import(image, nullptr); }

void LevelMesh_ScaleUV() {
  if (!gTexCoordTexels && gTexCoordScale == 1.0f) return;
  const LevelFace* faces = LevelMesh_Faces();
  f32* uv = gLevelMesh.uvCount ? Space_Array<f32>(gLevelMesh.uvs.a, u64(gLevelMesh.uvCount) * 2) : nullptr;
  if (!faces || !uv) return;
  std::vector<u8> done(gLevelMesh.uvCount, 0);
  for (u32 i = 0; i < gLevelMesh.faceCount; ++i) {
    const Material* m = faces[i].material == kNoMaterial ? nullptr : Materials_Get(faces[i].material);
    const i32 a = m ? m->aspectLog2 : 0;
    const f32 su = a < 0 ? gTexCoordScale / std::ldexp(1.0f, -a) : gTexCoordScale;
    const f32 sv = a > 0 ? gTexCoordScale / std::ldexp(1.0f, a) : gTexCoordScale;
    for (int k = 0; k < 3; ++k) {
      const u16 c = faces[i].uv[k];
      if (done[c]) continue;
      done[c] = 1;
      uv[2 * c] *= su;
      uv[2 * c + 1] *= sv;
    }
  }
}

void LevelMesh_SetFaceFlags() {
  LevelFace* faces = LevelMesh_Faces();
  const std::vector<u16> flagsOf = MaterialFaceFlags();
  for (u32 i = 0; i < gLevelMesh.faceCount; ++i) DeriveFlags(&faces[i], flagsOf);
}

void LevelMesh_Free() {
  FreeArrays(&gLevelMesh);
  gGroundFace = 0;
}

// ---- Automap ------------------------------------------------------------------

void Automap_Build() {
  const LevelFace* faces = LevelMesh_Faces();
  const Vec3* v = LevelMesh_Vertices();
  std::vector<u32> up;
  up.reserve(gLevelMesh.faceCount);
  for (u32 i = 0; i < gLevelMesh.faceCount; ++i) {
    const LevelFace& f = faces[i];
    if (OnAutomap(v[f.vertex[0]], v[f.vertex[1]], v[f.vertex[2]]))
      up.push_back(gLevelMesh.faces.a + i * u32(sizeof(LevelFace)));
  }
  SetAutomap(up.data(), u32(up.size()));
}

namespace {

void SetAutomap(const u32* faces, u32 count, u32* block) {
  // Sized once (growing by 20 at a time would copy the list over and over)
  // and written once: in place when the faces' block can be the list's.
  PtrList_Free(&gAutomapFaces);
  const i32 capacity = std::max(i32(kAutomapCapacity), i32(count));
  if (block && *block && PtrList_Adopt(&gAutomapFaces, *block, capacity, 20, i32(count)))
    *block = 0;
  else
    PtrList_InitWith(&gAutomapFaces, capacity, 20, faces, i32(count));
  const Box& b = gLevelMesh.box;
  const f32 w = b.max.x - b.min.x, h = b.max.y - b.min.y;
  gAutomap.rotated = w < h;
  const f32 longSide = gAutomap.rotated ? h : w, shortSide = gAutomap.rotated ? w : h;
  const f32 first = gAutomap.rotated ? -b.min.y : -b.min.x;
  const f32 second = gAutomap.rotated ? -b.min.x : -b.min.y;
  // A side of no extent sets no limit on the scale; a flat point map gets 1.
  const f32 byLong = longSide > 0.0f ? 0.9f * gScreenWidthF / longSide : INFINITY;
  const f32 byShort = shortSide > 0.0f ? 0.9f * gScreenHeightF / shortSide : INFINITY;
  f32 scale = byLong < byShort ? byLong : byShort;
  if (!std::isfinite(scale)) scale = 1.0f;
  gAutomap.scale = scale;
  gAutomap.offsetX = scale * first + (gScreenWidthF - scale * longSide) / 2.0f;
  gAutomap.offsetY = scale * second + (gScreenHeightF - scale * shortSide) / 2.0f;
}

}  // namespace

void Automap_Free() { PtrList_Free(&gAutomapFaces); }

// ---- Face flags of the level file ---------------------------------------------------

void FaceFlags_Read(const u8* body, u32 bodySize) {
  constexpr u32 kRecord = 10;
  constexpr u16 kFileFlags = kFaceHarmful | kFaceKept | kFaceNoCollide | kFaceHidden | kFaceScroll;
  if (bodySize / kRecord != gLevelMesh.faceCount) return;
  LevelFace* faces = LevelMesh_Faces();
  for (u32 i = 0; i < gLevelMesh.faceCount; ++i) {
    const u8* r = body + i * kRecord;
    const u16 flags = u16(r[0] | r[1] << 8);
    if (!flags) continue;
    faces[i].flags |= flags & kFileFlags;
    if (flags & kFaceScroll) std::memcpy(&faces[i].scrollU, r + 2, 4);
  }
}
