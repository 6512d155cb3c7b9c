// Sector levels: the .NOS file and its checks, sectors, include lists and
// portal links, the visible-sector walk and the drawing list.
#include "core/log.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/view.h"
#include "tests/fixtures/nos_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/recording_backend.h"
#include "tests/support/test_view.h"
#include "world/level.h"
#include "world/light.h"
#include "world/nos.h"
#include "world/object.h"
#include "world/sector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test gets its own directory and works on global level, camera and visibility state. SetUp
// rebuilds what a test reads, and TearDown removes the level and its materials again. A test
// usually calls Load, then Look, and then reads the result through Includes, Links or Visible.
struct SectorTest : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    RecBackend_Install();
    ASSERT_TRUE(Materials_Init());
    Sectors_InitContainers();
    TestView_Setup640x480();
    gCamera = CameraBlock{};
    // A walk that finds the camera outside the sectors leaves this number alone, so it would
    // otherwise carry over from the test before. -1 stands for no sector yet.
    gCameraSector = -1;
  }
  // The objects go first, then the material list is cut back to gBaseTextureCount, which drops
  // what the test's levels added and keeps the base entries.
  void TearDown() override {
    Level_FreeObjects();
    Materials_Truncate(gBaseTextureCount);
  }
  // Loads the level's image; false when Nos_Load refused it.
  bool Load(const std::vector<u8>& bytes) {
    // The same file name serves each load, so a test can load several levels in turn.
    const std::string path = dir / "T.NOS";
    if (!Fixture_WriteFile(path, bytes)) return false;
    u32 size = 0;
    u8* image = Nos_Load(path.c_str(), &size);
    // Leaving before Level_FreeObjects is what keeps the earlier level standing when a file is
    // refused. BrokenFilesAreRefusedAndTheLevelStays depends on this order.
    if (!image) return false;
    Level_FreeObjects();
    // The image is freed right after the build, so whatever a test reads later has to live in the
    // built objects and not in the file image.
    Level_BuildObjects(image);
    Nos_Free(image);
    return true;
  }
  bool Load(const NosFixture& level) { return Load(Fixture_NosImage(level)); }
  const Sector& SectorAt(i32 i) { return *Level_Sector(i); }
  // The entries are indexes into gLevelObjects, not addresses, and are copied out in list order so
  // that a test can compare the whole list at once.
  std::vector<u32> Includes(i32 s) {
    std::vector<u32> out;
    for (i32 i = 0; i < SectorAt(s).includes.count; ++i) out.push_back(PtrList_Get(&SectorAt(s).includes, i));
    return out;
  }
  std::vector<PortalLink> Links(i32 s) {
    std::vector<PortalLink> out;
    for (i32 i = 0; i < SectorAt(s).links.count; ++i)
      out.push_back(*RecordArray_Get<PortalLink>(&SectorAt(s).links, i));
    return out;
  }
  // The camera at p looking along the yaw (0: +x).
  void Look(const Vec3& p, i32 yaw) {
    // Position and rotation must be set before Camera_SetupView, and the walk comes last because
    // it uses the view made from them. A yaw of 32768 is half a turn and looks along -x.
    gCamera.position = p;
    gCamera.rotation = {yaw, 0, 0};
    Camera_SetupView();
    Vis_BuildVisibleSectors();
  }
  // The second number is the sector looked out of, not a position in the visible list: from the
  // second room back through the opening the pairs are {1, -1} and {0, 1}. -1 marks an entry
  // reached without an opening.
  std::vector<std::pair<i32, i32>> Visible() {  // {sector, from}
    std::vector<std::pair<i32, i32>> out;
    for (i32 i = 0; i < gVisSectors.count; ++i) {
      const VisSector* e = RecordArray_Get<VisSector>(&gVisSectors, i);
      out.push_back({e->sector, e->from});
    }
    return out;
  }
};

// The box runs from 0 to 100 on each axis around the object's own origin, so one placed at x 200
// spans 200 to 300 in the world.
NosFixtureObject Named(const std::string& name, const NosV3& position = {0, 0, 0}) {
  NosFixtureObject o;
  o.name = name;
  o.position = position;
  Fixture_NosBox(&o, {0, 0, 0}, {100, 100, 100}, false, 0, {1, 1, 1, 1});
  return o;
}

// Both ends are included: SectorLines(1, 4) gives four lines, each closed by a carriage return and
// a line feed.
std::string SectorLines(i32 from, i32 to) {
  std::string s;
  for (i32 i = from; i <= to; ++i) s += "Sector" + std::to_string(i) + "\r\n";
  return s;
}

}  // namespace

TEST_F(SectorTest, TwoRoomsGiveKindsIncludeListsAndLinkSides) {
  ASSERT_TRUE(Load(Fixture_NosTwoRooms()));
  ASSERT_EQ(gLevelObjects.count, 7);
  const u32 kinds[] = {kObjectKindSector, kObjectKindSector, kObjectKindPortal, 0, 0,
                       kObjectKindDoor,   kObjectKindWater};
  for (i32 i = 0; i < 7; ++i) {
    ASSERT_NE(Level_Object(i), nullptr) << i;
    EXPECT_EQ(Level_Object(i)->kind, kinds[i]) << Level_Object(i)->name;
  }
  ASSERT_EQ(gSectors.count, 2);
  // The number comes from the name, while neighbours and include lists are checked by position.
  // "Sector1" is at position 0 of gSectors, so a neighbour of 1 below means "Sector2".
  EXPECT_EQ(SectorAt(0).number, 1);
  EXPECT_EQ(SectorAt(1).number, 2);
  EXPECT_EQ(SectorAt(1).objectIndex, 1);
  // The box holds its three minimums first and then its three maximums, so elements 0 and 3 are
  // the two ends on x.
  EXPECT_FLOAT_EQ(SectorAt(1).worldBox[0], 1000.0f);
  EXPECT_FLOAT_EQ(SectorAt(1).worldBox[3], 2000.0f);
  // Index 3 lies in the first room and 4 to 6 in the second. The two sectors and the portal,
  // indexes 0 to 2, are in neither list.
  EXPECT_EQ(Includes(0), (std::vector<u32>{3}));
  EXPECT_EQ(Includes(1), (std::vector<u32>{4, 5, 6}));
  // Sector 1 sees 2 with side 0; sector 2 sees 1 (the first name) with side 1.
  ASSERT_EQ(Links(0).size(), 1u);
  ASSERT_EQ(Links(1).size(), 1u);
  EXPECT_EQ(Links(0)[0].neighbour, 1);
  EXPECT_EQ(Links(0)[0].side, 0);
  EXPECT_EQ(Links(0)[0].portal, 2);
  EXPECT_EQ(Links(1)[0].neighbour, 0);
  EXPECT_EQ(Links(1)[0].side, 1);
  // The instance lies in the world.
  const LevelObject* pillar = Level_Object(4);
  EXPECT_FLOAT_EQ(pillar->instance.box[0], 1540.0f);
  EXPECT_FLOAT_EQ(pillar->instance.box[5], 400.0f);
  // The level's own textures have become materials on top of the base ones.
  EXPECT_GT(Materials_Count(), gBaseTextureCount);
}

// The file's arrays need not lie on word boundaries: a writer packing them
// back to back gives the level an aligned one gives.
TEST_F(SectorTest, ArraysAtOddPlacesLoadAsAlignedOnes) {
  NosFixture odd = Fixture_NosTwoRooms();
  odd.oddOffsets = true;
  NosLayout l;
  const std::vector<u8> bytes = Fixture_NosImage(odd, &l);
  // These two checks guard the test itself: if the writer happened to align the arrays, the
  // comparison below would pass without showing anything.
  ASSERT_NE(l.objects % 4, 0u);
  ASSERT_NE(l.faces[0] % 4, 0u);
  // Turns the built level into lines of text: name, kind, box, parts and positions of each object,
  // then the includes and links of each sector. Two loads can then be compared whole, and a
  // difference shows up in readable form.
  auto summary = [&] {
    std::vector<std::string> out;
    for (i32 i = 0; i < gLevelObjects.count; ++i) {
      // A null entry still gets its line, so the later lines keep their places and an object
      // missing from one load can't shift the comparison.
      const LevelObject* o = Level_Object(i);
      if (!o) {
        out.push_back("null");
        continue;
      }
      std::string s = std::string(o->name) + " kind " + std::to_string(o->kind);
      for (f32 b : o->instance.box) s += " " + std::to_string(b);
      const Mesh* m = Space_Ptr<Mesh>(o->instance.mesh.a);
      const MeshPart* parts = m ? Space_Array<MeshPart>(m->parts.a, m->partCount) : nullptr;
      for (i32 p = 0; parts && p < m->partCount; ++p)
        s += " part " + std::to_string(parts[p].material) + "x" +
             std::to_string(parts[p].triangleCount + parts[p].quadCount);
      if (const Vec3* v = m ? Space_Array<Vec3>(o->instance.positions.a, m->vertexCount) : nullptr)
        for (i32 k = 0; k < m->vertexCount; ++k)
          s += " " + std::to_string(v[k].x) + "," + std::to_string(v[k].y) + "," + std::to_string(v[k].z);
      out.push_back(s);
    }
    for (i32 i = 0; i < gSectors.count; ++i) {
      std::string s = "sector " + std::to_string(SectorAt(i).number) + " includes";
      for (u32 k : Includes(i)) s += " " + std::to_string(k);
      for (const PortalLink& k : Links(i)) s += " link " + std::to_string(k.neighbour) + "/" + std::to_string(k.side);
      out.push_back(s);
    }
    return out;
  };
  ASSERT_TRUE(Load(Fixture_NosTwoRooms()));
  // The text has to be taken before the second Load, which frees the objects it describes.
  const std::vector<std::string> aligned = summary();
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(summary(), aligned);
  ASSERT_EQ(gLevelObjects.count, 7);
}

TEST_F(SectorTest, KindsComeFromTheNamePrefixWithoutRegardToCase) {
  // The boxes here all stand at the origin and overlap, so position rules nothing out and the
  // include list depends on the kind alone.
  NosFixture level;
  level.textures = {Fixture_OffTexture("T", 8, 8, 1, 2, 3)};
  for (const char* name : {"sector3", "SECTOR4", "Doorway", "Waterfall", "skyboxA", "PORTALX", "Rock"})
    level.objects.push_back(Named(name));
  ASSERT_TRUE(Load(level));
  // A prefix is enough, whatever follows it: "Doorway" is a door and "Waterfall" is water. "Rock"
  // matches none of the prefixes and gets kind 0.
  const u32 kinds[] = {kObjectKindSector, kObjectKindSector, kObjectKindDoor, kObjectKindWater,
                       kObjectKindSkyBox, kObjectKindPortal, 0};
  for (i32 i = 0; i < 7; ++i) EXPECT_EQ(Level_Object(i)->kind, kinds[i]) << i;
  EXPECT_EQ(SectorAt(0).number, 3);
  EXPECT_EQ(SectorAt(1).number, 4);
  // Only the plain, door and water objects are included; the portal and the
  // sky box never are.
  EXPECT_EQ(Includes(0), (std::vector<u32>{2, 3, 6}));
}

TEST_F(SectorTest, TouchingObjectsAreIncludedAndEmptyObjectsGetAnEmptyBox) {
  NosFixture level;
  level.textures = {Fixture_OffTexture("T", 8, 8, 1, 2, 3)};
  level.objects.push_back(Named("Sector1"));
  level.objects.push_back(Named("Touching", {100, 0, 0}));  // its min x on the sector's max x
  // Half a unit beyond the sector's max x of 100 is enough to leave it out, while the box that
  // starts at exactly 100 counts as touching.
  level.objects.push_back(Named("Apart", {100.5f, 0, 0}));
  // It has a name and a position inside the sector but no vertices or faces.
  NosFixtureObject empty;
  empty.name = "Empty";
  empty.position = {50, 50, 50};
  level.objects.push_back(empty);
  ASSERT_TRUE(Load(level));
  // The empty object is listed although no mesh was made for it. An include list can therefore
  // hold an index whose Level_Object is null, and code that walks the list has to check for that.
  EXPECT_EQ(Includes(0), (std::vector<u32>{1, 3}));
  // No mesh could be built for the empty object: a null entry at its index.
  EXPECT_EQ(gLevelObjects.count, 4);
  EXPECT_EQ(Level_Object(3), nullptr);
}

TEST_F(SectorTest, PortalNamesLinkEveryPairUpToTenLines) {
  NosFixture level;
  level.textures = {Fixture_OffTexture("T", 8, 8, 1, 2, 3)};
  // The boxes are 100 wide and stand 200 apart, so no two sectors touch, and the links below can
  // only come from the names in the portals' text.
  for (i32 i = 1; i <= 11; ++i) level.objects.push_back(Named("Sector" + std::to_string(i), {f32(200 * i), 0, 0}));
  NosFixtureObject three = Named("PortalA");
  // Cuts this portal down to four vertices and two faces while PortalB stays a full box. Both give
  // links, so linking doesn't ask for a quad.
  three.vertices.resize(4);
  three.faces.resize(2);
  // The lines end in a line feed, a carriage return or both, and one name is in lower case. The
  // first three lines must still be read as sectors 1, 2 and 3.
  three.props = "Sector1\nSector2\rsector3\r\nSectorX\r\nSector99\r\nSector\r\n";
  level.objects.push_back(three);
  NosFixtureObject eleven = Named("PortalB");
  eleven.props = SectorLines(1, 11);
  level.objects.push_back(eleven);
  ASSERT_TRUE(Load(level));
  ASSERT_EQ(gSectors.count, 11);
  // "SectorX" names sector 0 (none), "Sector99" none, "Sector" is too short:
  // three named sectors get two links each from PortalA, plus PortalB's nine.
  for (i32 s = 0; s < 3; ++s) {
    const std::vector<PortalLink> links = Links(s);
    ASSERT_EQ(links.size(), 11u) << s;
    // The eleven sectors take indexes 0 to 10, so PortalA is object 11. Its links come before
    // PortalB's because it comes first in the file.
    EXPECT_EQ(links[0].portal, 11);
    // Side 0 belongs to the sector named on the first line, and the sectors named after it get
    // side 1.
    EXPECT_EQ(links[0].side, s == 0 ? 0 : 1);
  }
  EXPECT_EQ(Links(0)[0].neighbour, 1);
  EXPECT_EQ(Links(0)[1].neighbour, 2);
  // These sectors are named by PortalB alone. Ten of its lines are read, and each sector links to
  // the other nine.
  for (i32 s = 3; s < 10; ++s) EXPECT_EQ(Links(s).size(), 9u) << s;
  EXPECT_EQ(Links(10).size(), 0u) << "the eleventh line is ignored";
}

TEST_F(SectorTest, BrokenFilesAreRefusedAndTheLevelStays) {
  ASSERT_TRUE(Load(Fixture_NosTwoRooms()));
  NosLayout l;
  const std::vector<u8> good = Fixture_NosImage(Fixture_NosTwoRooms(), &l);
  // Works on a copy of the good file and overwrites one 32-bit word, so each case is wrong in a
  // single place and doesn't carry over the damage of the one before.
  auto patched = [&](size_t at, u32 value) {
    std::vector<u8> b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  // The numbers added to these below are byte offsets within one object record and one face record
  // of the file.
  const size_t object0 = l.objects, face0 = l.faces[0];
  // Odd array offsets do load, as the test above shows. In the case that adds 2 to the object
  // array's offset the records themselves stay where they were, so they would be read two bytes
  // out of step.
  struct Case {
    const char* name;
    std::vector<u8> bytes;
  } cases[] = {
      {"header cut short", std::vector<u8>(good.begin(), good.begin() + 20)},
      {"negative object count", patched(12, 0xFFFFFFFFu)},
      {"object array past the end", patched(12, 1000)},
      {"object array offset misaligned", patched(16, u32(l.objects + 2))},
      {"texture array past the end", patched(24, u32(good.size() - 8))},
      {"texture pixels past the end", patched(l.textures + 44, u32(good.size()))},
      {"vertex count past the file", patched(object0 + 328, 0x8000)},
      {"face array offset past the end", patched(object0 + 340, u32(good.size()))},
      {"texture coordinate array past the end", patched(object0 + 348, u32(good.size() - 4))},
      {"corner colours past the end", patched(object0 + 360, u32(good.size() - 4))},
      {"vertex index", patched(face0 + 0, 0xFFFF)},
      {"texture coordinate index", patched(face0 + 16, 500)},
      {"corner index", patched(face0 + 28, 999)},
  };
  Log_Start();
  for (const Case& c : cases) {
    // The cases run one after another against the same loaded level, so the counts are checked
    // after each of them to show which refusal disturbed it.
    EXPECT_FALSE(Load(c.bytes)) << c.name;
    EXPECT_EQ(gLevelObjects.count, 7) << c.name;
    EXPECT_EQ(gSectors.count, 2) << c.name;
  }
  Log_Close();
  // High index bits are not read: an index of 0x10000 + 1 is index 1.
  EXPECT_TRUE(Load(patched(face0 + 0, 0x10001)));
  // A texture number past the file's textures names no material: the face
  // is kept in a part of material -1, as when its texture made none.
  for (const u32 texture : {2u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(Load(patched(face0 + 40, texture))) << texture;
    const Mesh* m = Space_Ptr<Mesh>(Level_Object(0)->instance.mesh.a);
    ASSERT_NE(m, nullptr);
    const MeshPart* parts = Space_Array<MeshPart>(m->parts.a, m->partCount);
    ASSERT_NE(parts, nullptr);
    // A material of -1 means the face has none. Code that looks materials up by a part's number
    // has to expect it.
    EXPECT_EQ(parts[0].material, -1) << texture;
    // Only the patched face went into this part. Triangles and quads are added up because the part
    // counts them separately.
    EXPECT_EQ(parts[0].triangleCount + parts[0].quadCount, 1) << texture;
  }
  // So does every texture number of a file with no textures at all.
  NosFixture bare = Fixture_NosTwoRooms();
  bare.textures.clear();
  ASSERT_TRUE(Load(bare));
  EXPECT_EQ(gLevelObjects.count, 7);
  EXPECT_EQ(gSectors.count, 2);
}

// Counts are not limited: an object of more than 65536 vertices, texture
// coordinates or corners loads, its faces using the low 16 bits of each index.
TEST_F(SectorTest, ObjectsOfMoreThan65536VerticesLoad) {
  NosFixture level = Fixture_NosTwoRooms();
  NosFixtureObject big;
  big.name = "Big";
  constexpr u32 kMany = 70000;
  for (u32 i = 0; i < kMany; ++i) {
    // The vertices form a grid 100 wide, so index i lies at (i % 100, i / 100). The two faces
    // below make up the unit square between indexes 0, 1, 100 and 101.
    big.vertices.push_back({f32(i % 100), f32(i / 100), 0});
    big.uvs.push_back({0, 0});
    big.normals.push_back({0, 0, 1});
    big.colours.push_back({1, 1, 1, 1});
  }
  big.faces.push_back({{0, 1, 100}, {0, 1, 2}, {0, 1, 2}, 0});
  // The index is 65637, which is below the count of 70000, so a range check on the full number
  // would accept it too. Read in full it would name the vertex at (37, 656), far from the square.
  big.faces.push_back({{1, 0x10000 + 101, 100}, {0, 1, 2}, {0, 1, 2}, 0});  // index 101
  level.objects.push_back(big);
  ASSERT_TRUE(Load(level));
  ASSERT_EQ(gLevelObjects.count, 8);
  const LevelObject* o = Level_FindObject("Big");
  ASSERT_NE(o, nullptr);
  const Mesh* m = Space_Ptr<Mesh>(o->instance.mesh.a);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->vertexCount, i32(kMany));
  EXPECT_EQ(m->uvCount, i32(kMany));
  EXPECT_EQ(m->cornerCount, i32(kMany));
  const MeshPart* parts = Space_Array<MeshPart>(m->parts.a, m->partCount);
  ASSERT_NE(parts, nullptr);
  // The two triangles share an edge and may have been joined into one quad, which counts double
  // here, so the sum is 2 either way.
  EXPECT_EQ(parts[0].triangleCount + 2 * parts[0].quadCount, 2);
}

// Textures are prepared with Tex_Prepare(record, 7, 0): frames lie one plain
// frame apart, whatever the bytes after the pixels to the end of the file
// (here exactly what two frames with their mip chains would take).
TEST_F(SectorTest, TextureFramesLieOnePlainFrameApart) {
  NosLayout l;
  std::vector<u8> bytes = Fixture_NosImage(Fixture_NosTwoRooms(), &l);
  // The new pixels are added at the end, so their offset is the old file size. It has to be taken
  // before the insert.
  const u32 pixels = u32(bytes.size());
  std::vector<u8> frames(30, 0);  // 2 frames x (2x2 + 1x1) texels x 3 bytes
  // Frame 0 takes 2 x 2 x 3 = 12 bytes. Splitting the 30 bytes evenly would put frame 1 at byte
  // 15, where there are only zeros, and the check at the end would fail.
  frames[12] = 0x10, frames[13] = 0x20, frames[14] = 0xF8;  // frame 1, texel 0: blue, green, red
  bytes.insert(bytes.end(), frames.begin(), frames.end());
  const u32 words[7] = {2, 2, 0, 2, 10, 0, pixels};  // width, height, format, frames, fps, packed, pixels
  std::memcpy(bytes.data() + l.textures + 20, words, sizeof words);
  char name[16];
  // The name is taken as 16 raw bytes because the search below compares the whole field, including
  // what follows the terminator.
  std::memcpy(name, bytes.data() + l.textures + 4, 16);
  ASSERT_TRUE(Load(bytes));
  const Material* m = nullptr;
  for (i32 i = 0; i < Materials_Count() && !m; ++i)
    if (const Material* t = Materials_Get(i); t && std::memcmp(t->name, name, 16) == 0) m = t;
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->frameCount, 2);
  // The count is in 16-bit texels, so frameBytes of them cover two frames, and element frameBytes
  // / 2 is the first texel of frame 1.
  const u16* texels = Space_Array<u16>(m->pixels.a, u64(m->frameBytes));
  ASSERT_NE(texels, nullptr);
  // The texel is packed as 5 bits of red, 6 of green and 5 of blue: 0xF8 gives 31 << 11 = 0xF800,
  // 0x20 gives 8 << 5 = 0x0100 and 0x10 gives 2, together 0xF902.
  EXPECT_EQ(texels[m->frameBytes / 2], 0xF902) << "frame 1 starts 12 bytes in";
}

// Objects may share one face array: each face is given the material of its
// texture number once, as if the array were its own.
TEST_F(SectorTest, ObjectsSharingAFaceArrayGiveEachFaceItsMaterialOnce) {
  NosLayout l;
  std::vector<u8> shared = Fixture_NosImage(Fixture_NosTwoRooms(), &l);
  const std::vector<u8> plain = shared;
  // From vertexCount on, the record holds the counts and array offsets. Copying that tail makes
  // object 1 use object 0's arrays while it keeps the fields before them, such as its name.
  constexpr size_t kArrays = offsetof(NosObject, vertexCount);
  std::memcpy(shared.data() + l.objects + sizeof(NosObject) + kArrays, shared.data() + l.objects + kArrays,
              sizeof(NosObject) - kArrays);
  // Nos_Load replaces the texture numbers in the faces with material numbers inside the image, so
  // this reads them there and copies them out before the image is freed. A refused file gives an
  // empty list.
  auto textures = [&](const std::vector<u8>& bytes, i32 object) {
    const std::string path = dir / "T.NOS";
    EXPECT_TRUE(Fixture_WriteFile(path, bytes));
    u32 size = 0;
    u8* image = Nos_Load(path.c_str(), &size);
    std::vector<u32> out;
    if (!image) return out;
    const auto* o = reinterpret_cast<const NosObject*>(image + l.objects) + object;
    for (i32 f = 0; f < o->faceCount; ++f) out.push_back(Space_Array<NosFace>(o->faces.a, o->faceCount)[f].texture);
    Nos_Free(image);
    return out;
  };
  // Materials already there, so that a material is never its own texture number.
  for (const char* name : {"before0", "before1", "before2"}) {
    std::vector<u8> px(8 * 8 * 3, u8(name[6]));
    ImageRecord img{};
    std::strncpy(img.name, name, sizeof img.name);
    img.width = img.height = 8;
    img.pixels = Space_Alloc(u32(px.size()));
    Space_Write(img.pixels, px.data(), u32(px.size()));
    ASSERT_GE(Materials_Merge(Tex_Prepare(&img, 7, 0)), 0);
  }
  const std::vector<u32> own = textures(plain, 0);
  ASSERT_FALSE(own.empty());
  // With three materials in front, a file texture 0 can't become material 0. If a shared face were
  // converted twice, its material number would be taken for a texture number and the result would
  // differ from the plain file's.
  EXPECT_GE(own[0], 3u);
  EXPECT_EQ(textures(shared, 0), own);
  EXPECT_EQ(textures(shared, 1), own);
}

TEST_F(SectorTest, TheCameraSeesTheNextRoomThroughThePortalOnlyFromTheRightSide) {
  ASSERT_TRUE(Load(Fixture_NosTwoRooms()));
  Look({500, 500, 150}, 0);  // towards the opening
  EXPECT_EQ(Visible(), (std::vector<std::pair<i32, i32>>{{0, -1}, {1, 0}}));
  EXPECT_EQ(gCameraSector, 0);
  // One frustum belongs to the camera and one was made by looking through the opening.
  EXPECT_EQ(gFrustums.count, 2);
  Look({500, 500, 150}, 32768);  // away from it
  EXPECT_EQ(Visible(), (std::vector<std::pair<i32, i32>>{{0, -1}}));
  Look({1500, 500, 150}, 32768);  // from the second room back
  EXPECT_EQ(Visible(), (std::vector<std::pair<i32, i32>>{{1, -1}, {0, 1}}));
  EXPECT_EQ(gCameraSector, 1);
  // Outside every box: the sectors in view, no opening used.
  Look({-3000, 500, 150}, 0);
  EXPECT_EQ(Visible(), (std::vector<std::pair<i32, i32>>{{0, -1}, {1, -1}}));
  EXPECT_EQ(gCameraSector, 1) << "kept";
  Look({-3000, 500, 150}, 32768);
  EXPECT_TRUE(Visible().empty());
}

TEST_F(SectorTest, TheRootSectorFollowsThePortalSideWhereBoxesOverlap) {
  NosFixture level = Fixture_NosTwoRooms();
  // The boxes now overlap from x 900 to 1000, and both camera positions below are inside both of
  // them. The opening at 950 has to decide: 930 lies on the first sector's side and 970 on the
  // second's.
  level.objects[1].position[0] = 900;  // Sector2 spans 900..1900
  level.objects[2].position[0] = 950;  // the opening at x 950
  ASSERT_TRUE(Load(level));
  Look({930, 500, 150}, 0);
  EXPECT_EQ(Visible().at(0), (std::pair<i32, i32>{0, -1}));
  EXPECT_EQ(gCameraSector, 0);
  Look({970, 500, 150}, 0);
  EXPECT_EQ(Visible().at(0), (std::pair<i32, i32>{1, -1}));
  EXPECT_EQ(gCameraSector, 1);
  for (const auto& e : Visible()) EXPECT_NE(e.first, 0) << "a root is never entered again";
}

TEST_F(SectorTest, AnObjectSeenThroughTwoOpeningsIsDrawnOnceWithTheCameraFrustum) {
  NosFixture level = Fixture_NosTwoRooms();
  // The copy keeps the portal's sector names, so it joins the same two rooms. Moved down by 300,
  // its opening leaves a gap from y 300 to 400, and the camera at 350 looks through both.
  NosFixtureObject second = level.objects[2];
  second.name = "Portal2";
  for (auto& v : second.vertices) v[1] -= 300;  // y 100..300
  level.objects.push_back(second);
  ASSERT_TRUE(Load(level));
  Look({300, 350, 150}, 0);
  ASSERT_EQ(Visible(), (std::vector<std::pair<i32, i32>>{{0, -1}, {1, 0}, {1, 0}}));
  RecordArray pairs;
  ASSERT_TRUE(RecordArray_Init(&pairs, sizeof(DrawPair), 4, 4));
  Vis_CollectObjects(&pairs);
  const u32 camera = Space_AddrOf(RecordArray_Get<Frustum>(&gFrustums, 0));
  i32 pillar2 = 0;
  for (i32 i = 0; i < pairs.count; ++i) {
    const DrawPair* p = RecordArray_Get<DrawPair>(&pairs, i);
    if (p->object != PtrArray_Get(&gLevelObjects, 4)) continue;
    ++pillar2;
    // Each opening's frustum would cut off what shows only through the other, so an object reached
    // through both is drawn with the camera's frustum, which covers them.
    EXPECT_EQ(p->frustum, camera);
  }
  EXPECT_EQ(pillar2, 1);
  EXPECT_EQ(pairs.count, 6) << "two sectors and their four objects";
  RecordArray_Free(&pairs);

  // A water surface is put aside, the rest drawn.
  Level_Object(6)->renderType = kRenderWater;
  // The array is global and may be left from another test, so it is set up only when it has no
  // storage yet.
  if (!gDeferredWater.data) {
    ASSERT_TRUE(RecordArray_Init(&gDeferredWater, sizeof(DeferredWater), 4, 4));
  }
  RecBackend_Clear();
  Vis_RenderSectors();
  EXPECT_EQ(gDeferredWater.count, 1);
  EXPECT_GT(RecBackend_Count("R_DrawPoly"), 0);
}

TEST_F(SectorTest, APortalThatIsNotAQuadIsNeverLookedThrough) {
  NosFixture level = Fixture_NosTwoRooms();
  NosFixtureObject& portal = level.objects[2];
  // The portal still names both sectors. From this same camera the whole opening shows the second
  // room, so the missing triangle alone makes the difference.
  portal.faces.pop_back();  // one triangle left
  ASSERT_TRUE(Load(level));
  Look({500, 500, 150}, 0);
  EXPECT_EQ(Visible(), (std::vector<std::pair<i32, i32>>{{0, -1}}));
}

TEST_F(SectorTest, BoxVisibilityUsesTheVisibleSectors) {
  ASSERT_TRUE(Load(Fixture_NosTwoRooms()));
  Look({500, 500, 150}, 0);
  const f32 inSecond[6] = {1400, 450, 50, 1500, 550, 150};
  // The box is inside the second room, but its y of 50 to 100 is well clear of the opening, which
  // spans 400 to 600.
  const f32 behindWall[6] = {1400, 50, 50, 1500, 100, 150};
  const f32 behindCamera[6] = {100, 450, 50, 200, 550, 150};
  EXPECT_EQ(Vis_WorldBoxVisible(inSecond), 1);
  EXPECT_EQ(Vis_WorldBoxVisible(behindWall), 0) << "outside the opening's frustum";
  EXPECT_EQ(Vis_WorldBoxVisible(behindCamera), 0);
  // Placed at (1450, 500, 100) this is exactly the inSecond box, so the answer must be the same. A
  // null rotation means unturned, and the small turn doesn't move it out of view.
  const f32 local[6] = {-50, -50, -50, 50, 50, 50};
  const Vec3 at{1450, 500, 100};
  const Rot3 turn{1000, 0, 0};
  EXPECT_EQ(Vis_BoxVisible(local, &at, nullptr), 1);
  EXPECT_EQ(Vis_BoxVisible(local, &at, &turn), 1);
}

TEST_F(SectorTest, APartLinkedToAnotherLoadsItsGeometry) {
  // Part 2 of level 1 uses part 1's sector geometry.
  ASSERT_TRUE(Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 1, "NOS"),
                                Fixture_NosImage(Fixture_NosTwoRooms())));
  // Part 2's own geometry file holds only a link to level 1, part 1. Its start location and lights
  // still come from part 2's own files.
  ASSERT_TRUE(Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 2, "NOS"), Fixture_NosLink(1, 1)));
  ChunkWriter lev;
  lev.Add("START LOCATION", Fixture_StartLocation({500, 500, 0}, {0, 0, 0}));
  ASSERT_TRUE(Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 2, "LEV"), lev.out.bytes));
  ASSERT_TRUE(Fixture_WriteFile(Fixture_LevelFile(dir.Path(), 1, 2, "LOS"),
                                Fixture_LosImage({1, 0.2f, 0.2f, 0.2f}, {{{500, 500, 200}, {1, 1, 1, 1}, 100, 600, "Pillar1\r\nSector1\r\n"}})));
  G_LevelNum = 1;
  G_LevelPartNum = 2;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  EXPECT_EQ(gLevelLoaded, 1);
  EXPECT_EQ(gSectorLevel, 1);
  EXPECT_EQ(gSectors.count, 2);
  EXPECT_EQ(gLevelObjects.count, 7);
  ASSERT_NE(gLevelLights, nullptr);
  EXPECT_EQ(gLevelLights->lights.count, 1);
  // The baseline is taken after a second start, so both readings follow the same steps of
  // unloading and loading. What the first start alone sets up doesn't count. Both requests are
  // raised again before each Level_Advance.
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  const u32 used = Space_BytesInUse(), blocks = Space_BlockCount();
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  EXPECT_EQ(Space_BytesInUse(), used) << "unload frees what the start made";
  EXPECT_EQ(Space_BlockCount(), blocks);
  Level_Unload();
  EXPECT_EQ(gLevelLights, nullptr);
  EXPECT_EQ(gLevelObjects.count, 0);
}

TEST_F(SectorTest, TheWalkEndsWhenOpeningsKeepSeeingEachOther) {
  // One opening in front of the camera joins four sectors: the three behind
  // it see each other through it over and over, each frustum the same.
  NosFixture level = Fixture_NosTwoRooms();
  // Keeps the two sectors and the portal, and drops the objects in the rooms.
  level.objects.resize(3);
  level.objects.push_back(Named("Sector3", {5000, 0, 0}));
  level.objects.push_back(Named("Sector4", {6000, 0, 0}));
  NosFixtureObject& portal = level.objects[2];
  portal.position = {800, 0, 0};
  portal.props = SectorLines(1, 4);
  ASSERT_TRUE(Load(level));
  Look({500, 500, 150}, 0);
  // Looking again through the same opening doesn't narrow the frustum, so the walk would not run
  // dry by itself. The limit of 1024 entries ends it.
  EXPECT_EQ(gVisSectors.count, 1024);
  EXPECT_EQ(Visible()[0], (std::pair<i32, i32>{0, -1}));
  // Drawing it lists every object once.
  RecordArray pairs;
  ASSERT_TRUE(RecordArray_Init(&pairs, sizeof(DrawPair), 4, 4));
  Vis_CollectObjects(&pairs);
  // The four sectors are drawn and the portal is not, although the visible list names the same
  // sectors hundreds of times.
  EXPECT_EQ(pairs.count, 4);
  RecordArray_Free(&pairs);
}

TEST_F(SectorTest, DrawingLightsWithTheFrameLightsAndRepacksOnceTheyAreGone) {
  ASSERT_TRUE(Load(Fixture_NosTwoRooms()));
  if (!gDeferredWater.data) {
    ASSERT_TRUE(RecordArray_Init(&gDeferredWater, sizeof(DeferredWater), 4, 4));
  }
  LightSet* saved = gFrameLights;
  // The test works with a light set of its own. The pointer is cleared before LightSet_Init fills
  // it, and the set that was there before is put back at the end.
  gFrameLights = nullptr;
  LightSet_Init(&gFrameLights, 0);
  DynamicLight torch{};
  torch.position = {300, 300, 450};
  torch.enabled = 1;
  torch.innerRadius = 100;
  torch.outerRadius = 2000;
  torch.falloff = 1900;
  torch.colour[1] = 1.0f;
  torch.intensity = 1.0f;
  RecordArray_Append(&gFrameLights->lights, &torch);
  Look({500, 500, 150}, 0);
  Vis_RenderSectors();
  const LevelObject* pillar = Level_Object(3);
  EXPECT_NE(pillar->flags & kObjectLitUnpacked, 0u);
  // Mesh and colour pointers are fetched once and read again after the second drawing, so the
  // colours must be repacked in place.
  const Mesh* mesh = Object_Blocks(pillar)->mesh;
  const u32* packed = Space_Array<u32>(mesh->cornerColours.a, u64(mesh->cornerCount));
  u32 brightest = 0;
  // Red is in bits 16 to 23 of a packed colour. Unlit corners hold 0x99 there, so a higher value
  // can only come from the torch.
  for (i32 i = 0; i < mesh->cornerCount; ++i) brightest = std::max(brightest, (packed[i] >> 16) & 0xFF);
  EXPECT_GT(brightest, 0x99u) << "the torch adds red to the lit sides";
  // The light goes: the plain colours come back and the mark is cleared.
  gFrameLights->lights.count = 0;
  Vis_RenderSectors();
  EXPECT_EQ(pillar->flags & kObjectLitUnpacked, 0u);
  for (i32 i = 0; i < mesh->cornerCount; ++i) EXPECT_EQ(packed[i], 0xFF999999u) << i;
  // The developer overlay outlines the opening and lists both sectors.
  RecBackend_Clear();
  Vis_DebugOverlay();
  EXPECT_EQ(RecBackend_Count("R_DrawPoly"), 1) << "the opening of the second entry";
  EXPECT_EQ(RecBackend_Count("R_DrawLine"), 4);
  // The test's set is freed while the pointer still refers to it. Restoring the saved pointer
  // first would free the wrong set.
  LightSet_Free(&gFrameLights);
  gFrameLights = saved;
}
