// Seeds of the container and archive readers.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/chunk_writer.h"
#include "tests/fixtures/font_writer.h"
#include "tests/fixtures/group_writer.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/pak_writer.h"

#include <tuple>

namespace {

// Three textures of different shapes on a floor and a wall, one face untextured.
OffMesh SmallMesh() {
  OffMesh m;
  // The first entry spells out the tuple type, and the plain brace lists after it are converted to
  // that type.
  for (const auto& [name, w, h] : {std::tuple{"A", 4, 4}, {"TALL", 2, 8}, {"WIDE", 16, 1}})
    m.textures.push_back(Fixture_OffTexture(name, w, h, 10, 20, 30));
  Fixture_OffQuad(&m, {0, 0, 0}, {500, 0, 0}, {500, 500, 0}, {0, 500, 0}, 1);
  Fixture_OffQuad(&m, {0, 0, 0}, {0, 0, 300}, {500, 0, 300}, {500, 0, 0}, 2);
  // Changes only the face added last; it has to follow the quad that adds it.
  m.faces.back().texture = 0xFFFF;
  // The box is fitted after the last quad, since it has to cover all the corners.
  Fixture_OffFitBox(&m);
  return m;
}

}  // namespace

FUZZ_SEEDS(chunkfile) {
  ChunkWriter w;
  w.Add("FIRST", {1, 2, 3, 4});
  w.AddRecords("RECORDS", std::vector<u8>(24, 7), 8);
  w.Add("EMPTY", {});
  // Only a header is written here, so the file ends where the body should begin.
  ChunkWriter past;
  past.AddHeader("PAST END", 1000, 32);
  return {{"three", w.out.bytes}, {"body-past-end", past.out.bytes}, {"level", Fixture_DemoLevelContent()}};
}

FUZZ_SEEDS(grp) {
  // One image is used both plain and packed, so the two seeds differ only in the container.
  const std::vector<u8> off = Fixture_OffImage(SmallMesh());
  return {{"grp0", Fixture_GroupImage(false)},
          {"grp1", Fixture_GroupImage(true)},
          {"off", off},
          {"grpc", Fixture_PackContainer(off)},
          {"grpc-grp1", Fixture_PackContainer(Fixture_GroupImage(true))}};
}

// The names with backslashes make the target's search go down: from the top to 01, then to 01\SUB
// at depth 2. EMPTY adds a directory with no file in it.
FUZZ_SEEDS(pak) {
  PakWriter w;
  w.AddFile("README.TXT", std::vector<u8>(10, 0));
  w.AddFile("01\\01_02A.SKT", std::vector<u8>(250, 1));
  w.AddFile("01\\01_02.CAM", std::vector<u8>(30, 2));
  w.AddFile("01\\SUB\\DEEP.WAV", std::vector<u8>(5, 4));
  w.AddDirectory("EMPTY");
  PakWriter one;
  one.AddFile("A.BIN", {1, 2, 3});
  return {{"tree", w.Build()}, {"one", one.Build()}};
}

FUZZ_SEEDS(font) {
  // The first byte picks the grid (odd) or the glyph scan (even).
  // A small picture keeps the inputs small: inked columns in two bands.
  std::vector<u32> picture(32 * 32, 0);
  // Ink falls on columns 0 and 1, 5 and 6, and so on to 30 and 31, which makes seven strokes with
  // three blank columns between them; the last one touches the right edge. The bands are rows 0 to
  // 11 and 16 to 27.
  for (i32 y = 0; y < 32; ++y)
    for (i32 x = 0; x < 32; ++x)
      if ((x % 5) < 2 && (y % 16) < 12) picture[size_t(y * 32 + x)] = 0xFFFFFFFF;
  // The grid and scan seeds carry the same container after this byte, so only the chosen path
  // differs. The packed one is even and takes the scan.
  std::vector<u8> grid{1}, scan{0}, packed{0};
  const std::vector<u8> font = Fixture_FontContainer(picture, 32, 32);
  grid.insert(grid.end(), font.begin(), font.end());
  scan.insert(scan.end(), font.begin(), font.end());
  // A fully inked picture has no blank column or row to part one glyph from the next.
  const std::vector<u8> small = Fixture_FontContainer(std::vector<u32>(16 * 16, 0xFFFFFFFF), 16, 16);
  const std::vector<u8> grpc = Fixture_PackContainer(small);
  packed.insert(packed.end(), grpc.begin(), grpc.end());
  return {{"grid", grid}, {"scan", scan}, {"packed-small", packed}};
}

FUZZ_SEEDS(off) {
  const std::vector<u8> demo = Fixture_OffImage(Fixture_DemoMesh());
  // Files past the first bytes a load reads, whose arrays are read apart:
  // the faces run on past them, or the tables lie past them.
  OffMesh manyFaces = SmallMesh();
  // Each quad is moved one unit along x, so no two are alike. The last corner lies at height 9
  // while the others lie at 0, so the four corners are not in one plane.
  for (int q = 0; q < 60; ++q)
    Fixture_OffQuad(&manyFaces, {f32(q), 0, 0}, {f32(q) + 400, 0, 0}, {f32(q) + 400, 400, 0}, {f32(q), 400, 9}, 0);
  Fixture_OffFitBox(&manyFaces);
  OffMesh largeTexture = SmallMesh();
  // Putting the large texture first pushes the small ones back, while the faces keep their
  // numbers: a face holding 1 named TALL and now names A. The face with 0xFFFF stays untextured.
  largeTexture.textures.insert(largeTexture.textures.begin(), Fixture_OffTexture("LARGE", 48, 48, 1, 2, 3));
  return {{"demo", demo},
          {"demo-packed", Fixture_PackContainer(demo)},
          {"small", Fixture_OffImage(SmallMesh())},
          {"many-faces", Fixture_OffImage(manyFaces)},
          {"large-texture", Fixture_OffImage(largeTexture)}};
}

// Each cell is a low corner followed by a high one, and the first two meet at x = 2000. A record
// size of 42 is no multiple of four, so if the first record starts on a word, the second does not.
FUZZ_SEEDS(zon) {
  return {{"two-cells", Fixture_ZonFile({{0, 0, -1, 2000, 4000, 700}, {2000, 0, -1, 4000, 4000, 700}})},
          {"one-cell-48", Fixture_ZonFile({{0, 0, -1, 4000, 4000, 700}}, 48)},
          {"short-records", Fixture_ZonFile({{0, 0, -1, 4000, 4000, 700}}, 36)},
          {"odd-records", Fixture_ZonFile({{0, 0, -1, 2000, 4000, 700}, {2000, 0, -1, 4000, 4000, 700}}, 42)},
          // A grid stored row by row, and cells that form none (one inverted).
          {"grid-by-rows", Fixture_ZonFile({{0, 0, -1, 1500, 2000, 700}, {1500, 0, -1, 4000, 2000, 700},
                                            {0, 2000, -1, 1500, 4000, 700}, {1500, 2000, -1, 4000, 4000, 700}})},
          {"uneven-cells", Fixture_ZonFile({{0, 0, -1, 4000, 4000, 700}, {3000, 500, -1, 1000, 900, 700},
                                            {500, 500, 0, 800, 3500, 10}})}};
}

FUZZ_SEEDS(lev) {
  ChunkWriter w;
  w.Add("START LOCATION", Fixture_StartLocation({2000, 2000, 0}, {0, 1024, 0}));
  w.AddRecords("LEVEL CAMERA", Fixture_LevelCamera({2000, 200, 300}, {2000, 2000, 100}), 68);
  w.Add("LEVEL ZONES", Fixture_Cell({0, 0, -1, 4000, 4000, 700}, 3000, 0, 0), 40, 1);
  // From here on the bodies are all zeros and only their lengths differ, 10 * 4 = 40 bytes for
  // this one.
  w.Add("LEVEL FACEFLAGS", std::vector<u8>(10 * 4, 0));
  w.Add("TEXTPLANES LIST", std::vector<u8>(120, 0));
  w.Add("RECOVER INFO", std::vector<u8>(16, 0));
  w.Add("ZONE LIST", std::vector<u8>(44, 0), 44, 1);
  return {{"demo", Fixture_DemoLevelContent()}, {"chunks", w.out.bytes}};
}

FUZZ_SEEDS(group) {
  GrpFile f;
  f.textures.push_back({"SKIN", 4, 4, 0, 200, 100, 50});
  f.textures.push_back({"CLOTH", 8, 2, 0x4000000, 50, 50, 50});
  f.models.push_back(Fixture_GrpBoxModel(3, 100.0f, 10.0f, 0));
  f.models.push_back(Fixture_GrpBoxModel(1, 50.0f, 0.0f, 0xFFFF));
  // This reaches the second model because it was pushed just before. One of its faces gets a
  // texture number of its own, so the model mixes two.
  f.models.back().faces[1].texture = 1;
  f.anims.push_back({"IDLE", false, 0xFFFF, 0, 0, 0, 10.0f});
  f.anims.push_back({"WALK", true, 0, 0, 0, 2, 15.0f});
  f.anims.push_back({"CAPE", false, 0xFFFF, 1, 0, 0, 10.0f});
  // Built before the sounds are switched on. The later image holds the same textures, models and
  // animations plus the sound, so the order of these steps is what tells the two apart.
  const std::vector<u8> grp0 = Fixture_GrpImage(f);
  f.withSounds = true;
  f.sounds.push_back({"STEP", 32});
  const std::vector<u8> grp1 = Fixture_GrpImage(f);
  return {{"grp0", grp0}, {"grp1", grp1}, {"grpc-grp0", Fixture_PackContainer(grp0)},
          {"grpc-grp1", Fixture_PackContainer(grp1)}};
}
