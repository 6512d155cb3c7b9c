#include "world/levelmesh.h"
#include "world/meshobject.h"

#include "actors/grp.h"
#include "core/log.h"
#include "platform/fs.h"
#include "render/material.h"
#include "render/render.h"
#include "render/view.h"
#include "tests/fixtures/chunk_writer.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "world/level.h"
#include "world/trace.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <cstring>

namespace {

// A floor of two 1000-unit squares at z 0 and a blended wall standing at
// x 1500.
OffMesh SmallMesh() {
  OffMesh m;
  m.textures.push_back(Fixture_OffTexture("FLOOR", 4, 4, 1, 2, 3));
  OffTexture glass = Fixture_OffTexture("GLASS", 4, 4, 0, 0, 0);
  glass.formatWord = 0x8888;
  glass.pixels.assign(4 * 4 * 4, 0x80);
  m.textures.push_back(glass);
  Fixture_OffQuad(&m, {0, 0, 0}, {2000, 0, 0}, {2000, 1000, 0}, {0, 1000, 0}, 0);
  Fixture_OffQuad(&m, {1500, 0, 0}, {1500, 0, 500}, {1500, 1000, 500}, {1500, 1000, 0}, 1);
  Fixture_OffFitBox(&m);
  return m;
}

// Six small textures named prefix0..prefix5, every third from the second
// blended.
std::vector<OffTexture> SixTextures(const std::string& prefix) {
  std::vector<OffTexture> textures;
  for (int t = 0; t < 6; ++t) {
    OffTexture tex = Fixture_OffTexture(prefix + std::to_string(t), 4, 4, u8(t), 2, 3);
    if (t % 3 == 1) {
      tex.formatWord = 0x8888;  // blended
      tex.pixels.assign(4 * 4 * 4, 0x80);
    }
    textures.push_back(tex);
  }
  return textures;
}

struct MeshLevel : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    G_LevelNum = 1;
    G_LevelPartNum = 1;
    Level_SetNames();
    Materials_Init();
  }
  void TearDown() override {
    LevelCells_Free();
    Automap_Free();
    LevelMesh_Free();
    PtrList_Free(&gVisibleCells);
    Materials_Truncate(0);
  }
  void Write(const std::string& ext, const std::vector<u8>& bytes) {
    ASSERT_TRUE(Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 1, ext), bytes));
  }
  bool Load(const OffMesh& m) {
    Write("OFF", Fixture_OffImage(m));
    return LevelMesh_Load(Level_FilePath("OFF")) == 1;
  }
  // Every cell visible, as the trace sees them after a frame's cell pass.
  void AllCellsVisible() {
    PtrList_Free(&gVisibleCells);
    PtrList_Init(&gVisibleCells, 10, 5);
    for (i32 i = 0; i < gLevelCells.count; ++i)
      PtrList_Append(&gVisibleCells, Space_AddrOf(LevelCells_At(i)));
  }
  std::vector<u32> FacesOf(i32 cell) {
    const LevelCell* c = LevelCells_At(cell);
    const u32* f = static_cast<const u32*>(Space_Span(c->faces.a, u32(c->faceCount) * 4));
    return c->faceCount ? std::vector<u32>(f, f + c->faceCount) : std::vector<u32>{};
  }
};

}  // namespace

TEST_F(MeshLevel, LoadsPlainAndPackedFilesIntoMaterialsAndFlags) {
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "plain");
    const std::vector<u8> image = Fixture_OffImage(SmallMesh());
    Write("OFF", packed ? Fixture_PackContainer(image) : image);
    ASSERT_EQ(LevelMesh_Load(Level_FilePath("OFF")), 1);
    ASSERT_EQ(gLevelMesh.faceCount, 4u);
    EXPECT_EQ(gLevelMesh.vertexCount, 8u);
    EXPECT_EQ(gLevelMesh.box.max.x, 2000.0f);
    const LevelFace* f = LevelMesh_Faces();
    const Material* floor = Materials_Get(f[0].material);
    const Material* glass = Materials_Get(f[2].material);
    ASSERT_TRUE(floor && glass);
    EXPECT_EQ(std::string(floor->name), "FLOOR");
    EXPECT_EQ(std::string(glass->name), "GLASS");
    EXPECT_EQ(f[0].flags, 0) << "stored flags are rebuilt";
    EXPECT_EQ(f[2].flags, kFaceTransparent);
    EXPECT_EQ(f[0].scrollU, 0);
    EXPECT_EQ(f[0].spare[0], 0);
    // The floor faces up and is large; the wall stands.
    EXPECT_EQ(gAutomapFaces.count, 2);
    LevelMesh_Free();
    Automap_Free();
    Materials_Truncate(0);
  }
}

TEST_F(MeshLevel, RegularGridFollowsTheLevelBox) {
  OffMesh m = SmallMesh();
  m.box = {0, 0, -5, 2500, 800, 50};
  ASSERT_TRUE(Load(m));
  LevelCells_Build();
  ASSERT_EQ(gLevelCells.count, 3) << "3 columns of 1 cell";
  const LevelCell* c = LevelCells_At(2);
  EXPECT_EQ(c->box.min.x, 2000.0f);
  EXPECT_EQ(c->box.max.y, 1000.0f);
  EXPECT_EQ(c->box.min.z, -5.0f);
  EXPECT_EQ(c->farDistance, 2000.0f);
  // Floor faces reach x 2000, so they lie on the third cell's face; the
  // blended wall comes after the opaque faces.
  EXPECT_EQ(FacesOf(0), (std::vector<u32>{0, 1}));
  EXPECT_EQ(FacesOf(1), (std::vector<u32>{0, 1, 2, 3}));
  EXPECT_EQ(FacesOf(2), (std::vector<u32>{0, 1}));
}

TEST_F(MeshLevel, GridIsBoundedForHugeAndBrokenBoxes) {
  for (const auto& box : {std::array<f32, 6>{-1e30f, -1e30f, 0, 1e30f, 1e30f, 1},
                          std::array<f32, 6>{-INFINITY, 0, 0, INFINITY, 10, 1},
                          std::array<f32, 6>{NAN, NAN, NAN, NAN, NAN, NAN}}) {
    OffMesh m = SmallMesh();
    m.box = box;
    ASSERT_TRUE(Load(m));
    LevelCells_Build();
    EXPECT_GE(gLevelCells.count, 1);
    EXPECT_LE(gLevelCells.count, kCellGridMaxSide * kCellGridMaxSide);
    LevelCells_Free();
    LevelMesh_Free();
  }
}

TEST_F(MeshLevel, CellsComeFromTheZonFileOrTheLevelFile) {
  ASSERT_TRUE(Load(SmallMesh()));
  Write("ZON", Fixture_ZonFile({{0, 0, -1, 1000, 1000, 1}, {1400, 0, -1, 1600, 1000, 600}}, 48));
  LevelCells_Build();
  ASSERT_EQ(gLevelCells.count, 2);
  EXPECT_EQ(gLevelCells.recordSize, 48);
  EXPECT_EQ(LevelCells_At(1)->farDistance, 3000.0f);
  EXPECT_EQ(FacesOf(0), (std::vector<u32>{0, 1}));
  EXPECT_EQ(FacesOf(1), (std::vector<u32>{0, 1, 2, 3}));
  LevelCells_Free();

  // A record size below 40 is refused: the regular grid is used.
  Write("ZON", Fixture_ZonFile({{0, 0, -1, 1000, 1000, 1}}, 36));
  LevelCells_Build();
  EXPECT_EQ(gLevelCells.recordSize, kLevelCellRecord);
  EXPECT_EQ(gLevelCells.count, 6) << "a cell ending on the box's max starts another";
  LevelCells_Free();
  // Any record size from 40 on holds cells, also one that is not a whole
  // number of words.
  for (const i32 size : {40, 41, 42, 43, 45}) {
    Write("ZON", Fixture_ZonFile({{0, 0, -1, 1000, 1000, 1}, {1400, 0, -1, 1600, 1000, 600}}, size));
    LevelCells_Build();
    ASSERT_EQ(gLevelCells.count, 2) << size;
    EXPECT_EQ(LevelCells_At(1)->farDistance, 3000.0f) << size;
    EXPECT_EQ(LevelCells_At(1)->box.max.z, 600.0f) << size;
    EXPECT_EQ(FacesOf(1), (std::vector<u32>{0, 1, 2, 3})) << size;
    LevelCells_Free();
  }

  // "LEVEL ZONES" wins over the .ZON file; the stored face words are rebuilt.
  RecordArray_Init(&gLevelCameras, kLevelCameraRecord, 30, 20);
  ChunkWriter lev;
  lev.AddRecords("LEVEL ZONES", Fixture_Cell({1400, 0, -1, 1600, 1000, 600}, 900, 3, 5), 40);
  Write("LEV", lev.out.bytes);
  LevelFile_Read(Level_FilePath("LEV"));
  LevelCells_Build();
  ASSERT_EQ(gLevelCells.count, 1);
  EXPECT_EQ(LevelCells_At(0)->farDistance, 900.0f);
  EXPECT_EQ(LevelCells_At(0)->flags, 5);
  EXPECT_EQ(FacesOf(0), (std::vector<u32>{0, 1, 2, 3}));
  RecordArray_Free(&gLevelCameras);
}

TEST_F(MeshLevel, FaceOverlapTestsTheBoxFaces) {
  const f32 box[6] = {0, 0, 0, 10, 10, 10};
  const f32 onFace[9] = {10, 0, 0, 10, 5, 0, 10, 0, 5};
  const f32 beyond[9] = {10.01f, 0, 0, 11, 5, 0, 12, 0, 5};
  const f32 straddle[9] = {-5, 5, 5, 15, 5, 5, 5, -5, 5};
  EXPECT_EQ(Face_MayOverlapBox(onFace, box), 1);
  EXPECT_EQ(Face_MayOverlapBox(beyond, box), 0);
  EXPECT_EQ(Face_MayOverlapBox(straddle, box), 1);
}

TEST_F(MeshLevel, TraceHitsFrontFacesOfVisibleCells) {
  ASSERT_TRUE(Load(SmallMesh()));
  LevelCells_Build();
  AllCellsVisible();
  const f32 down[2][3] = {{500, 500, 300}, {500, 500, -300}};
  f32 hit[3], dist = -1;
  ASSERT_EQ(LevelMesh_Trace(down[0], down[1], hit, &dist), 1);
  EXPECT_FLOAT_EQ(dist, 300.0f);
  EXPECT_NEAR(hit[2], 20.0f, 1e-3) << "pulled back 20 units";
  const Vec3* n = Space_Ptr<Vec3>(TRACE_Normal);
  ASSERT_NE(n, nullptr);
  EXPECT_NEAR(n->z, 1.0f, 1e-3);

  // From below the floor is a back face.
  const f32 up[2][3] = {{500, 500, -300}, {500, 500, 300}};
  EXPECT_EQ(LevelMesh_Trace(up[0], up[1], hit, nullptr), 0);
  EXPECT_EQ(hit[2], 300.0f) << "a miss answers the end";

  // Starting 5 units above the floor: the hit point lies behind the start.
  const f32 close[2][3] = {{500, 500, 5}, {500, 500, -100}};
  ASSERT_EQ(LevelMesh_Trace(close[0], close[1], hit, &dist), 1);
  EXPECT_NEAR(hit[2], 20.0f, 1e-3);

  // Zero length: no direction, no hit, no division by zero.
  EXPECT_EQ(LevelMesh_Trace(down[0], down[0], hit, &dist), 0);
  EXPECT_EQ(hit[2], 300.0f);

  // Faces hidden by the level file are not traced; only visible cells are.
  LevelMesh_Faces()[0].flags |= kFaceHidden;
  LevelMesh_Faces()[1].flags |= kFaceNoCollide;
  EXPECT_EQ(LevelMesh_Trace(down[0], down[1], hit, nullptr), 0);
  LevelMesh_Faces()[0].flags = LevelMesh_Faces()[1].flags = 0;
  gVisibleCells.count = 0;
  EXPECT_EQ(LevelMesh_Trace(down[0], down[1], hit, nullptr), 0);
}

TEST_F(MeshLevel, AutomapOfAFlatLevelDividesByNothing) {
  OffMesh m = SmallMesh();
  m.box = {5, 5, 0, 5, 5, 0};
  ASSERT_TRUE(Load(m));
  EXPECT_TRUE(std::isfinite(gAutomap.scale));
  EXPECT_TRUE(std::isfinite(gAutomap.offsetX));
  EXPECT_TRUE(std::isfinite(gAutomap.offsetY));
  m.box = {0, 0, 0, 100, 400, 0};
  ASSERT_TRUE(Load(m));
  EXPECT_EQ(gAutomap.rotated, 1);
  EXPECT_FLOAT_EQ(gAutomap.scale, std::min(0.9f * gScreenWidthF / 400, 0.9f * gScreenHeightF / 100));
}

TEST_F(MeshLevel, BrokenFilesAreRefusedAndTheLoadedMeshStays) {
  OffLayout l;
  const OffMesh good = SmallMesh();
  const std::vector<u8> bytes = Fixture_OffImage(good, &l);
  auto poke16 = [&](size_t at, u16 v) {
    std::vector<u8> b = bytes;
    std::memcpy(b.data() + at, &v, 2);
    return b;
  };
  auto poke32 = [&](size_t at, u32 v) {
    std::vector<u8> b = bytes;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<u8> file;
  };
  const Case cases[] = {
      {"vertex index", poke16(l.faces + 36 + 2, 8)},
      {"texture-coordinate index", poke16(l.faces + 8, 200)},
      {"last face's last texture-coordinate index", poke16(l.faces + 3 * 36 + 10, 8)},
      {"first face's first vertex index", poke16(l.faces, 8)},
      {"face count past the file", poke16(l.models + 4, 60000)},
      {"vertex count past the file", poke16(l.models + 6, 60000)},
      {"no mesh record", poke32(20, 0)},
      {"box past the file", poke32(l.models + 24, u32(bytes.size() - 8))},
      {"cut file", std::vector<u8>(bytes.begin(), bytes.begin() + l.faces + 10)},
  };
  ASSERT_TRUE(Load(good));
  const LevelMesh before = gLevelMesh;
  const i32 materials = Materials_Count();
  for (const Case& c : cases) {
    Write("OFF", c.file);
    const u32 used = Space_BytesInUse();
    EXPECT_EQ(LevelMesh_Load(Level_FilePath("OFF")), 0) << c.name;
    EXPECT_EQ(Space_BytesInUse(), used) << c.name;
    EXPECT_EQ(gLevelMesh.faces, before.faces) << c.name;
    EXPECT_EQ(Materials_Count(), materials) << c.name;
  }
  // Faces are checked in the pass that follows the textures: a file refused
  // there leaves no material of its own textures behind (new names, so they
  // are added, not found), and an index far past the vertices reads nothing
  // outside them.
  OffMesh other = SmallMesh();
  other.textures = SixTextures("REFUSED");
  for (OffFace& f : other.faces) f.texture = u16(f.texture + 3);
  // Nine faces, broken at the first, in the middle and at the last.
  Fixture_OffQuad(&other, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, 3);
  Fixture_OffQuad(&other, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, 4);
  other.faces.push_back(other.faces[0]);
  ASSERT_EQ(other.faces.size(), 9u);
  OffLayout ol;
  const std::vector<u8> otherFile = Fixture_OffImage(other, &ol);
  const u32 vertices = u32(other.vertices.size()), uvs = u32(other.uvs.size());
  struct Poke {
    size_t at;
    u16 index;
  };
  const Poke pokes[] = {
      {ol.faces + 2, u16(vertices)}, // face 0, vertex 1
      {ol.faces + 3 * 36 + 4, 0xFFFF}, // face 3, vertex 2
      {ol.faces + 36 + 10, u16(uvs)}, // face 1, texture coordinate 2
      {ol.faces + 7 * 36 + 6, 0xFFFF}, // face 7, texture coordinate 0
      {ol.faces + 8 * 36 + 0, u16(vertices)}, // face 8, vertex 0
      {ol.faces + 8 * 36 + 8, 0x8000}, // face 8, texture coordinate 1
  };
  for (const Poke& k : pokes) {
    SCOPED_TRACE(testing::Message() << k.index << " at " << k.at);
    std::vector<u8> b = otherFile;
    std::memcpy(b.data() + k.at, &k.index, 2);
    Write("OFF", b);
    const u32 used = Space_BytesInUse();
    EXPECT_EQ(LevelMesh_Load(Level_FilePath("OFF")), 0);
    EXPECT_EQ(Space_BytesInUse(), used);
    EXPECT_EQ(gLevelMesh.faces, before.faces);
    EXPECT_EQ(Materials_Count(), materials);
  }
  // A face without a texture is fine, and so is one whose texture index is
  // past the file's textures: both keep no material, the level loads.
  for (u16 t : {u16(0xFFFF), u16(2), u16(0x7FFF)}) {
    Write("OFF", poke16(l.faces + 14, t));
    ASSERT_EQ(LevelMesh_Load(Level_FilePath("OFF")), 1) << t;
    EXPECT_EQ(gLevelMesh.faceCount, before.faceCount) << t;
    EXPECT_EQ(LevelMesh_Faces()[0].material, kNoMaterial) << t;
    EXPECT_NE(LevelMesh_Faces()[1].material, kNoMaterial) << t;
  }
}

// The mesh arrays need not be word-aligned in the file: shifted by two bytes
// they load to the same mesh, automap and flags.
TEST_F(MeshLevel, UnalignedMeshArraysLoadTheSame) {
  OffLayout l;
  const OffMesh m = SmallMesh();
  const std::vector<u8> aligned = Fixture_OffImage(m, &l);
  std::vector<u8> shifted = aligned;
  shifted.insert(shifted.begin() + std::ptrdiff_t(l.faces), {0, 0});
  for (size_t field = 12; field <= 24; field += 4) {
    u32 at;
    std::memcpy(&at, shifted.data() + l.models + field, 4);
    at += 2;
    std::memcpy(shifted.data() + l.models + field, &at, 4);
  }
  ASSERT_TRUE(Load(m));
  const std::vector<LevelFace> faces(LevelMesh_Faces(), LevelMesh_Faces() + gLevelMesh.faceCount);
  const std::vector<Vec3> vertices(LevelMesh_Vertices(), LevelMesh_Vertices() + gLevelMesh.vertexCount);
  const i32 automap = gAutomapFaces.count;
  Write("OFF", shifted);
  ASSERT_EQ(LevelMesh_Load(Level_FilePath("OFF")), 1);
  ASSERT_EQ(gLevelMesh.faceCount, faces.size());
  EXPECT_EQ(std::memcmp(LevelMesh_Faces(), faces.data(), faces.size() * sizeof(LevelFace)), 0);
  EXPECT_EQ(std::memcmp(LevelMesh_Vertices(), vertices.data(), vertices.size() * sizeof(Vec3)), 0);
  EXPECT_EQ(gLevelMesh.box.max.x, m.box[3]);
  EXPECT_EQ(gAutomapFaces.count, automap);
}

// A plain file's face, texture-coordinate and vertex arrays are read straight
// into the mesh's blocks where nothing else the load reads lies in them;
// other layouts are read whole. Every layout loads (or is refused) exactly
// as from the whole image: mesh, box, automap, materials and their texels,
// space in use; from disk and from memory files.
TEST_F(MeshLevel, ArraysReadApartLoadAsTheWholeImage) {
  OffLayout l;
  const OffMesh small = SmallMesh();
  const std::vector<u8> file = Fixture_OffImage(small, &l);
  auto patch32 = [](std::vector<u8> b, size_t at, u32 v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The arrays and the box moved after the tables in the given order, each
  // after a few bytes of its own.
  auto rearrangedOf = [](const std::vector<u8>& file, const OffLayout& l, std::initializer_list<int> order) {
    const size_t from[4] = {l.faces, l.uvs, l.vertices, l.box};
    const size_t to[4] = {l.uvs, l.vertices, l.box, file.size()};
    std::vector<u8> b(file.begin(), file.begin() + std::ptrdiff_t(l.faces));
    for (int k : order) {
      b.insert(b.end(), size_t(2 + 2 * k), u8(0xE0 + k));
      const u32 at = u32(b.size());
      std::memcpy(b.data() + l.models + 12 + 4 * size_t(k), &at, 4);
      b.insert(b.end(), file.begin() + std::ptrdiff_t(from[k]), file.begin() + std::ptrdiff_t(to[k]));
    }
    return b;
  };
  auto rearranged = [&](std::initializer_list<int> order) { return rearrangedOf(file, l, order); };
  // Textures of 12 KB first: the tables lie past the first bytes read.
  OffMesh large = SmallMesh();
  large.textures.insert(large.textures.begin(), Fixture_OffTexture("LARGE", 64, 64, 9, 8, 7));
  for (OffFace& f : large.faces) f.texture = u16(f.texture + 1);
  OffLayout ll;
  const std::vector<u8> largeFile = Fixture_OffImage(large, &ll);
  ASSERT_GT(ll.models, 4096u);
  // 304 faces: the first bytes read end inside the faces.
  OffMesh many = SmallMesh();
  for (int q = 0; q < 150; ++q)
    Fixture_OffQuad(&many, {f32(q), 0, 0}, {f32(q) + 900, 0, 0}, {f32(q) + 900, 900, 0}, {f32(q), 900, 5}, u16(q % 2));
  OffLayout ml;
  const std::vector<u8> manyFile = Fixture_OffImage(many, &ml);
  ASSERT_LT(ml.faces, 4096u);
  ASSERT_GT(ml.uvs, 4096u);
  std::vector<u8> badIndex = file;
  badIndex[l.faces + 2 * 36 + 4] = 9;
  // 4,004 faces, the last naming a vertex past the others: refused after
  // most faces are already in place.
  OffMesh lots = SmallMesh();
  for (int q = 0; q < 2000; ++q)
    Fixture_OffQuad(&lots, {f32(q), 0, 0}, {f32(q) + 900, 0, 0}, {f32(q) + 900, 900, 0}, {f32(q), 900, 5}, u16(q % 2));
  OffLayout lotsLayout;
  std::vector<u8> badLastIndex = Fixture_OffImage(lots, &lotsLayout);
  ASSERT_EQ(lots.faces.size(), 4004u);
  badLastIndex[lotsLayout.faces + (lots.faces.size() - 1) * 36 + 2] = 0xFF;
  badLastIndex[lotsLayout.faces + (lots.faces.size() - 1) * 36 + 3] = 0xFF;
  struct Case {
    const char* name;
    std::vector<u8> file;
    bool apart, loads;
  };
  const Case cases[] = {
      {"as written", file, true, true},
      {"vertices, box, faces, texture coordinates", rearranged({2, 3, 0, 1}), true, true},
      {"box, texture coordinates, vertices, faces", rearranged({3, 1, 2, 0}), true, true},
      {"tables past the first read", largeFile, true, true},
      {"tables past the first read, rearranged", rearrangedOf(largeFile, ll, {1, 3, 2, 0}), true, true},
      {"faces past the first read", manyFile, true, true},
      {"faces past the first read, rearranged", rearrangedOf(manyFile, ml, {0, 2, 3, 1}), true, true},
      {"box inside the faces", patch32(file, l.models + 24, u32(l.faces + 40)), false, true},
      {"box inside the vertices", patch32(file, l.models + 24, u32(l.vertices + 4)), false, true},
      // The blended 4 x 4 texture said to be 4 x 8: it reads on over the
      // mesh record into the faces.
      {"texture reading into the faces", patch32(file, l.textures + 48 + 24, 8), false, true},
      {"texture coordinates over the vertices", patch32(file, l.models + 16, u32(l.vertices - 8)), false, true},
      {"texture coordinates inside the textures", patch32(file, l.models + 16, u32(l.textures + 96)), false, true},
      {"vertices cut short", std::vector<u8>(file.begin(), file.begin() + std::ptrdiff_t(l.vertices + 10)), false,
       false},
      {"face index past the vertices", badIndex, true, false},
      {"face index past the vertices in the last of many faces", badLastIndex, true, false},
      {"damaged table", patch32(file, 16, u32(file.size() + 4)), false, false},
  };
  struct Loaded {
    i32 result;
    u32 used;
    std::vector<u8> faces, uvs, vertices, materials;
    Box box;
    std::vector<u32> automap;
    AutomapFit fit;
  };
  auto bytesOf = [](u32 addr, u64 n) {
    const u8* p = n ? static_cast<const u8*>(Space_Span(addr, u32(n))) : nullptr;
    return p ? std::vector<u8>(p, p + n) : std::vector<u8>{};
  };
  auto load = [&](bool apart) {
    LevelMesh_Free();
    Automap_Free();
    Materials_Truncate(0);
    const bool was = LevelMesh_ReadArraysApart(apart);
    Loaded r{};
    r.result = LevelMesh_Load(Level_FilePath("OFF"));
    LevelMesh_ReadArraysApart(was);
    r.used = Space_BytesInUse();
    r.faces = bytesOf(gLevelMesh.faces.a, u64(gLevelMesh.faceCount) * sizeof(LevelFace));
    r.uvs = bytesOf(gLevelMesh.uvs.a, u64(gLevelMesh.uvCount) * 8);
    r.vertices = bytesOf(gLevelMesh.vertices.a, u64(gLevelMesh.vertexCount) * sizeof(Vec3));
    r.box = gLevelMesh.box;
    for (i32 k = 0; k < gAutomapFaces.count; ++k) r.automap.push_back(PtrList_Get(&gAutomapFaces, k) - gLevelMesh.faces.a);
    r.fit = gAutomap;
    for (i32 i = 0; i < Materials_Count(); ++i) {
      const Material* m = Materials_Get(i);
      const u8* head = reinterpret_cast<const u8*>(m);
      r.materials.insert(r.materials.end(), head, head + offsetof(Material, pixels));
      const std::vector<u8> texels = bytesOf(m->pixels.a, u64(m->frameBytes) * u64(m->frameCount));
      r.materials.insert(r.materials.end(), texels.begin(), texels.end());
    }
    return r;
  };
  for (bool memory : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (memory ? " (memory file)" : ""));
      Write("OFF", c.file);
      if (memory) PlatFs_SetMemoryFile(Level_FilePath("OFF"), c.file.data(), c.file.size());
      const Loaded whole = load(false);
      const u32 apartBefore = LevelMesh_LoadsReadApart();
      const Loaded read = load(true);
      PlatFs_RemoveMemoryFile(Level_FilePath("OFF"));
      EXPECT_EQ(LevelMesh_LoadsReadApart() - apartBefore, c.apart ? 1u : 0u);
      EXPECT_EQ(whole.result, c.loads ? 1 : 0);
      EXPECT_EQ(read.result, whole.result);
      EXPECT_EQ(read.used, whole.used);
      EXPECT_EQ(read.faces, whole.faces);
      EXPECT_EQ(read.uvs, whole.uvs);
      EXPECT_EQ(read.vertices, whole.vertices);
      EXPECT_EQ(std::memcmp(&read.box, &whole.box, sizeof(Box)), 0);
      EXPECT_EQ(read.automap, whole.automap);
      EXPECT_EQ(std::memcmp(&read.fit, &whole.fit, sizeof(AutomapFit)), 0);
      EXPECT_EQ(read.materials, whole.materials);
      if (c.loads) {
        EXPECT_GT(read.faces.size(), 0u);
      }
    }
  }
}

// The load's one pass over the faces (materials, flags, cleared scroll
// bytes, automap) leaves the mesh the separate passes leave: the plain import
// (which keeps the file's flags and scroll bytes), then the face flags, then
// the automap. The faces are more than one run of the pass (2,048) and end
// inside a word of its automap bits.
TEST_F(MeshLevel, LoadMatchesThePlainPasses) {
  OffMesh m;
  m.textures = SixTextures("P");
  u32 seed = 5;
  auto rnd = [&](f32 lo, f32 hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * f32(seed >> 8) / f32(1 << 24);
  };
  const u16 textures[] = {0, 1, 2, 3, 4, 5, 9, 0xFFFF};
  for (int i = 0; i < 2300; ++i) {
    // Faces up and down, large and slivers (the automap takes only large
    // upward ones), sharing corners with the faces before.
    const u16 v = u16(m.vertices.size());
    const f32 size = i % 5 == 0 ? 20.0f : 400.0f;
    m.vertices.push_back({rnd(0, 5000), rnd(0, 5000), rnd(-50, 50)});
    m.uvs.push_back({rnd(0, 1), rnd(0, 1)});
    const u16 a = i > 0 && i % 3 == 0 ? u16(v - 1) : v;
    const u16 b = u16(m.vertices.size()), c = u16(b + 1);
    m.vertices.push_back({m.vertices[a][0] + rnd(-size, size), m.vertices[a][1] + rnd(-size, size), 0});
    m.vertices.push_back({m.vertices[a][0] + rnd(-size, size), m.vertices[a][1] + rnd(-size, size), 10});
    m.faces.push_back({{a, b, c}, {u16(i % 2), 0, u16(m.uvs.size() - 1)}, textures[i % 8], u32(seed)});
  }
  m.vertices.push_back({100, 100, NAN});
  m.faces.push_back({{0, u16(m.vertices.size() - 1), 1}, {0, 0, 0}, 0});
  Fixture_OffFitBox(&m);
  OffLayout l;
  std::vector<u8> file = Fixture_OffImage(m, &l);
  // Flags and scroll bytes in the file: the load derives the one and clears
  // the other.
  for (size_t i = 0; i < m.faces.size(); ++i)
    for (size_t at : {size_t(12), size_t(13), size_t(28), size_t(29), size_t(30), size_t(31), size_t(34)})
      file[l.faces + i * 36 + at] = u8(i * 7 + at);
  Write("OFF", file);
  // Each listed face's place in the face block, in bytes (the two loads
  // put their blocks at different addresses), and the list's other fields.
  auto automap = [] {
    std::vector<u32> faces;
    for (i32 k = 0; k < gAutomapFaces.count; ++k) faces.push_back(PtrList_Get(&gAutomapFaces, k) - gLevelMesh.faces.a);
    faces.push_back(u32(gAutomapFaces.capacity));
    faces.push_back(u32(gAutomapFaces.growth));
    return faces;
  };
  ASSERT_EQ(LevelMesh_Load(Level_FilePath("OFF")), 1);
  const std::vector<LevelFace> loaded(LevelMesh_Faces(), LevelMesh_Faces() + gLevelMesh.faceCount);
  const std::vector<u32> up = automap();
  const AutomapFit fit = gAutomap;
  EXPECT_GT(up.size(), 50u);
  EXPECT_LT(up.size(), m.faces.size() - 50);
  for (size_t k = 0; k + 2 < up.size(); ++k) EXPECT_EQ(up[k] % sizeof(LevelFace), 0u);

  const u32 image = Grp_Load(Level_FilePath("OFF"));
  ASSERT_NE(image, 0u);
  ASSERT_TRUE(LevelMesh_Import(image));
  Space_Free(image);
  const std::vector<LevelFace> plain(LevelMesh_Faces(), LevelMesh_Faces() + gLevelMesh.faceCount);
  LevelMesh_SetFaceFlags();
  Automap_Build();
  ASSERT_EQ(gLevelMesh.faceCount, loaded.size());
  for (size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(std::memcmp(&LevelMesh_Faces()[i], &loaded[i], sizeof(LevelFace)), 0) << "face " << i;
    EXPECT_EQ(plain[i].flags, u16(file[l.faces + i * 36 + 12] | file[l.faces + i * 36 + 13] << 8)) << "face " << i;
  }
  EXPECT_EQ(automap(), up);
  EXPECT_EQ(std::memcmp(&gAutomap, &fit, sizeof fit), 0);
}

// A level whose faces all face up lists every one on the automap, in face
// order: the list's block has room for no more than the faces (sizes over
// its least capacity of 400, at the end of a run of the pass and inside
// one).
TEST_F(MeshLevel, AutomapOfOnlyUpwardFacesListsThemAll) {
  for (const int quads : {201, 1024, 1027}) {
    SCOPED_TRACE(quads);
    OffMesh m;
    m.textures.push_back(Fixture_OffTexture("UP", 4, 4, 1, 2, 3));
    for (int q = 0; q < quads; ++q) {
      const f32 x = f32(q % 40) * 100.0f, y = f32(q / 40) * 100.0f;
      Fixture_OffQuad(&m, {x, y, 0}, {x + 100, y, 0}, {x + 100, y + 100, 0}, {x, y + 100, 0}, 0);
    }
    Fixture_OffFitBox(&m);
    ASSERT_TRUE(Load(m));
    ASSERT_EQ(gAutomapFaces.count, 2 * quads);
    for (i32 k = 0; k < gAutomapFaces.count; ++k)
      ASSERT_EQ(PtrList_Get(&gAutomapFaces, k), gLevelMesh.faces.a + u32(k) * u32(sizeof(LevelFace))) << k;
  }
}

// The binned collection at load gives each cell the lists a scan of every
// face gives, also for faces with non-finite corners.
TEST_F(MeshLevel, CellListsMatchAFullScan) {
  OffMesh m;
  m.textures.push_back(Fixture_OffTexture("A", 4, 4, 1, 2, 3));
  m.textures.push_back(Fixture_OffTexture("B", 4, 4, 3, 2, 1));
  u32 seed = 12345;
  auto rnd = [&](f32 lo, f32 hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * f32(seed >> 8) / f32(1 << 24);
  };
  for (int i = 0; i < 600; ++i) {
    const f32 x = rnd(-500, 5500), y = rnd(-500, 3500), z = rnd(-100, 100);
    m.vertices.push_back({x, y, z});
    m.vertices.push_back({x + rnd(-900, 900), y + rnd(-900, 900), z + rnd(-50, 50)});
    m.vertices.push_back({x + rnd(-900, 900), y + rnd(-900, 900), z});
    m.uvs.push_back({0, 0});
    const u16 v = u16(3 * i);
    m.faces.push_back({{v, u16(v + 1), u16(v + 2)}, {0, 0, 0}, u16(i % 3 == 0 ? 1 : 0)});
  }
  m.vertices[5] = {NAN, 100, 0};
  m.vertices[10] = {100, 100, INFINITY};
  m.box = {0, 0, -100, 5000, 3000, 100};
  ASSERT_TRUE(Load(m));
  LevelCells_Build();
  ASSERT_EQ(gLevelCells.count, 24);
  for (i32 c = 0; c < gLevelCells.count; ++c) {
    const std::vector<u32> binned = FacesOf(c);
    LevelCell_CollectFaces(LevelCells_At(c));
    EXPECT_EQ(FacesOf(c), binned) << "cell " << c;
  }
}

// Every way the lists are built (on a grid of either layout, through bins for
// other cells) gives each cell the list a scan of every face with the rule
// gives, in the same order: faces on cell borders, degenerate and huge faces,
// faces beyond the cells in z, non-finite corners, faces of many materials,
// blended or not or none, and cells inverted, empty or not finite.
TEST_F(MeshLevel, EveryCellBuildMatchesTheScan) {
  OffMesh m;
  m.textures = SixTextures("T");
  m.uvs.push_back({0, 0});
  u32 seed = 99;
  auto rnd = [&](f32 lo, f32 hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * f32(seed >> 8) / f32(1 << 24);
  };
  // Textures 0..5, 7 (past the file's textures) and none.
  const u16 textures[] = {0, 1, 2, 3, 4, 5, 7, 0xFFFF};
  auto face = [&](std::array<f32, 3> a, std::array<f32, 3> b, std::array<f32, 3> c, int texture = -1) {
    const u16 v = u16(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {a, b, c});
    m.faces.push_back({{v, u16(v + 1), u16(v + 2)}, {0, 0, 0}, texture < 0 ? textures[m.faces.size() % 8] : u16(texture)});
  };
  for (int i = 0; i < 400; ++i) {
    // Small faces, a quarter of them with corners on the 1000-unit lines.
    f32 x = rnd(-200, 4200), y = rnd(-200, 3200);
    if (i % 4 == 0) x = std::round(x / 1000) * 1000, y = std::round(y / 1000) * 1000;
    const f32 z = rnd(-50, 50);
    face({x, y, z}, {x + rnd(-300, 300), y + rnd(-300, 300), z}, {x + rnd(-300, 300), y, z + rnd(-20, 20)});
  }
  for (int i = 0; i < 96; ++i) {
    // Two corners above or below the cells and the third anywhere: whether
    // the face meets any cell hangs on the one corner.
    const f32 x = rnd(-200, 4200), y = rnd(-200, 3200), side = i % 2 ? 300.0f : -300.0f;
    face({x, y, side}, {x + rnd(-300, 300), y + rnd(-300, 300), side}, {x + rnd(-300, 300), y, rnd(-400, 400)});
  }
  // Up to the grid's far edges (4000 and 3000 in the regular grid).
  for (f32 k : {0.0f, 1000.0f, 2000.0f, 3000.0f, 4000.0f}) {
    face({k, k, 0}, {k, k, 0}, {k, k, 0});                    // a point on a cell corner
    face({k, 0, 0}, {k, 3000, 0}, {k, 1500, 0});              // a line along a cell border
    face({k - 1e-3f, 0, 0}, {k - 1e-3f, 10, 0}, {k - 2e-3f, 5, 1});  // just short of it
  }
  // Runs of faces of one texture that meet the same cells one after another:
  // across a column border, across a row border and over a cell corner,
  // with a face inside one of those cells now and then.
  for (int i = 0; i < 8; ++i) {
    const f32 d = 25.0f * f32(i);
    face({990, 1200 + d, 0}, {1010, 1200 + d, 0}, {1000, 1220 + d, 0}, 2);
    if (i % 3 == 2) face({1100, 1200 + d, 0}, {1120, 1200 + d, 0}, {1110, 1220 + d, 0}, 2);
  }
  for (int i = 0; i < 8; ++i) {
    const f32 d = 25.0f * f32(i);
    face({1200 + d, 1990, 0}, {1220 + d, 1990, 0}, {1210 + d, 2010, 0}, 2);
  }
  for (int i = 0; i < 8; ++i) {
    const f32 d = f32(i);
    face({990 + d, 1990, 0}, {1010, 1990 + d, 0}, {1000, 2010, 0}, 2);
    if (i % 3 == 1) face({1100, 2100, 0}, {1120, 2100, 0}, {1110, 2120, 0}, 2);
  }
  face({-1e6f, -1e6f, 0}, {1e6f, -1e6f, 0}, {0, 1e6f, 0});    // over every cell
  face({-100, 500, 0}, {4100, 500, 0}, {2000, 600, 0});      // across every column
  face({500, 500, 900}, {600, 500, 900}, {550, 600, 950});   // above every cell
  face({500, 500, -900}, {600, 500, -900}, {550, 600, -950});  // below every cell
  face({500, 500, 100}, {600, 500, 100}, {550, 600, 100});   // on the cells' top
  face({NAN, 500, 0}, {600, 500, 0}, {550, 600, 0});
  face({500, NAN, 0}, {600, NAN, 0}, {550, NAN, 0});
  face({500, 500, INFINITY}, {600, 500, 0}, {550, 600, 0});
  face({-INFINITY, 1500, 0}, {INFINITY, 1500, 0}, {0, 1600, 0});
  face({1500, 1500, NAN}, {1600, 1500, -900}, {1550, 1600, -900});
  m.box = {0, 0, -100, 3500, 2500, 100};
  ASSERT_LT(m.vertices.size(), 65536u);
  ASSERT_TRUE(Load(m));

  std::vector<std::array<f32, 6>> byColumns, byRows, unevenZ, irregular, fine, uneven, inverted;
  // Columns of very different widths: narrow ones share a lookup bucket.
  for (f32 x : {-200.0f, 1500.0f, 1510.0f, 1515.0f, 1517.0f, 1600.0f, 4300.0f})
    for (int r = 0; r < 3; ++r) uneven.push_back({x, r * 1100.0f, -100, x == 4300.0f ? 4400.0f : 0, r * 1100.0f + 1000, 100});
  for (size_t k = 0; k + 3 < uneven.size(); ++k) uneven[k][3] = uneven[k + 3][0];
  // Many small cells: more cells by materials than faces.
  for (int c = 0; c < 60; ++c)
    for (int r = 0; r < 40; ++r) fine.push_back({c * 75.0f - 200, r * 90.0f - 200, -100, c * 75.0f - 125, r * 90.0f - 110, 100});
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) byColumns.push_back({c * 1000.0f, r * 1000.0f, -100, c * 1000.0f + 1000, r * 1000.0f + 1000, 100});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) byRows.push_back({c * 900.0f, r * 1100.0f, -100, c * 900.0f + 1000, r * 1100.0f + 1000, 100});
  // Every column stored with its min more than two columns above its max:
  // runs of columns come out negative, and only faces reaching across both
  // bounds meet a cell.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) inverted.push_back({c * 1000.0f + 2300, r * 1000.0f, -100, c * 1000.0f, r * 1000.0f + 1000, 100});
  unevenZ = byColumns;
  unevenZ[5][5] = 40;
  irregular = {{0, 0, -100, 4000, 3000, 100},  {500, 500, -10, 1500, 700, 10}, {2000, 2000, -100, 1000, 1000, 100},
               {1000, 1000, 0, 1000, 1000, 0},  {NAN, 0, -100, 1000, 1000, 100}, {0, 0, -100, INFINITY, 1000, 100},
               {3000, -500, -100, 5000, 500, 100}, {-300, 2500, 50, 300, 3500, 60}};
  struct Case {
    const char* name;
    const std::vector<std::array<f32, 6>>* cells;  // null: the regular grid
    size_t fewestListed = 0;  // 0: more than the faces
  } cases[] = {{"regular grid", nullptr}, {"grid of columns", &byColumns}, {"grid of rows", &byRows},
               {"grid with one cell's z apart", &unevenZ}, {"irregular cells", &irregular},
               {"grid of many small cells", &fine}, {"grid of uneven columns", &uneven},
               {"grid of inverted columns", &inverted, 10}};
  // Each build with the processor's wide steps (where it has them) and with
  // the portable ones.
  const bool hasWide = LevelCells_UseWideSteps(true);
  for (const bool wide : {false, true}) {
    if (wide && !hasWide) continue;
    LevelCells_UseWideSteps(wide);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wide ? ", wide steps" : ", portable steps"));
      const std::string zon = Fixture_LevelFile(dir.Path(), 1, 1, "ZON");
      std::remove(zon.c_str());
      if (c.cells) Write("ZON", Fixture_ZonFile(*c.cells));
      LevelCells_Build();
      ASSERT_EQ(gLevelCells.count, c.cells ? i32(c.cells->size()) : 12);
      size_t listed = 0;
      for (i32 k = 0; k < gLevelCells.count; ++k) {
        const std::vector<u32> built = FacesOf(k);
        listed += built.size();
        LevelCell_CollectFaces(LevelCells_At(k));
        EXPECT_EQ(FacesOf(k), built) << "cell " << k;
      }
      EXPECT_GT(listed, c.fewestListed ? c.fewestListed : m.faces.size());
      LevelCells_Free();
    }
    // A face whose material index lies past the table (changed after the
    // load): no grid table may be indexed by it, and the lists still match.
    SCOPED_TRACE(wide ? "material past the table, wide steps" : "material past the table, portable steps");
    std::remove(Fixture_LevelFile(dir.Path(), 1, 1, "ZON").c_str());
    LevelFace& changed = LevelMesh_Faces()[17];
    const u16 material = changed.material;
    changed.material = u16(Materials_Count() + 3);
    LevelCells_Build();
    for (i32 k = 0; k < gLevelCells.count; ++k) {
      const std::vector<u32> built = FacesOf(k);
      LevelCell_CollectFaces(LevelCells_At(k));
      EXPECT_EQ(FacesOf(k), built) << "cell " << k;
    }
    LevelCells_Free();
    changed.material = material;
  }
  LevelCells_UseWideSteps(true);
}

// Under a texel-unit back end each coordinate is scaled once, by the aspect
// of the first face's material, even when several faces share it.
TEST_F(MeshLevel, TexelBackEndScalesEachCoordinateOnce) {
  OffMesh m;
  m.textures.push_back(Fixture_OffTexture("WIDE", 8, 2, 1, 2, 3));  // aspect 2
  m.textures.push_back(Fixture_OffTexture("TALL", 2, 8, 1, 2, 3));  // aspect -2
  Fixture_OffQuad(&m, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, 0);
  Fixture_OffQuad(&m, {0, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}, 1);
  m.uvs[2] = {0.5f, 0.5f};
  m.uvs[6] = {0.5f, 0.5f};
  Fixture_OffFitBox(&m);
  const f32 scale = gTexCoordScale;
  const i32 texels = gTexCoordTexels;
  gTexCoordScale = 256.0f;
  gTexCoordTexels = 1;
  const bool loaded = Load(m);
  gTexCoordScale = scale;
  gTexCoordTexels = texels;
  ASSERT_TRUE(loaded);
  const f32* uv = static_cast<const f32*>(Space_Span(gLevelMesh.uvs.a, gLevelMesh.uvCount * 8));
  EXPECT_FLOAT_EQ(uv[2 * 2], 128.0f) << "u of the wide texture";
  EXPECT_FLOAT_EQ(uv[2 * 2 + 1], 32.0f) << "v divided by 2^2, once";
  EXPECT_FLOAT_EQ(uv[2 * 6], 32.0f) << "u of the tall texture divided by 2^2";
  EXPECT_FLOAT_EQ(uv[2 * 6 + 1], 128.0f);
}

// "LEVEL FACEFLAGS" adds its bits when it has one record per face, and the
// animated face groups of "LEVEL OBJECTS" are cut at the body's end.
TEST_F(MeshLevel, LevelFileFaceFlagsAndFaceGroups) {
  ASSERT_TRUE(Load(SmallMesh()));
  auto flags = [](size_t records, u16 first) {
    ByteWriter w;
    for (size_t i = 0; i < records; ++i) {
      w.U16(i == 0 ? first : 0);
      w.U32(0x0000FE02);
      w.U32(0);
    }
    return w.bytes;
  };
  auto group = [](i32 faces, i32 vertices, size_t extra) {
    ByteWriter w;
    w.U32(0), w.I32(faces), w.I32(vertices);
    w.Zeros(60 - w.Size());
    w.Fixed("WHEEL", 16);
    w.Zeros(700 - w.Size() + extra);
    return w.bytes;
  };
  std::vector<u8> groups = group(1, 1, 20);
  const std::vector<u8> second = group(1000, 0, 0);  // its faces run past the body
  groups.insert(groups.end(), second.begin(), second.end());
  ChunkWriter lev;
  lev.Add("LEVEL FACEFLAGS", flags(3, kFaceHarmful));  // one record short: skipped
  lev.Add("LEVEL FACEFLAGS", flags(4, kFaceScroll | kFaceNoCollide | 0x8));
  lev.Add("LEVEL OBJECTS", groups);
  Write("LEV", lev.out.bytes);
  RecordArray_Init(&gLevelCameras, kLevelCameraRecord, 30, 20);
  RecordArray_Init(&gMeshObjects, sizeof(MeshObject), 10, 20);
  Log_Start();
  LevelFile_Read(Level_FilePath("LEV"));
  const LevelFace& f = LevelMesh_Faces()[0];
  EXPECT_EQ(f.flags, kFaceScroll | kFaceNoCollide) << "only the file's own bits";
  EXPECT_EQ(f.scrollU, 2);
  EXPECT_EQ(f.scrollV, -2);
  EXPECT_EQ(LevelMesh_Faces()[1].flags, 0);
  ASSERT_EQ(gMeshObjects.count, 1) << "the group cut at the chunk's end is not read";
  EXPECT_STREQ(MeshObject_At(0)->name, "WHEEL");
  Log_Close();
  MeshObjects_FreeBlocks();
  RecordArray_Free(&gMeshObjects);
  RecordArray_Free(&gLevelCameras);
}
