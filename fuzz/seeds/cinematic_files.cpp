// Seeds of the cinematic camera tracks and of the cinematic models and
// tracks as the cinematic start reads them, plain and packed.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/cinematic_writer.h"

FUZZ_SEEDS(cam) {
  return {{"two-keys", Fixture_CamFile({{0, {1, 2, 3}, {0.5f, -0.5f, 0}, 60}, {2, {4, 5, 6}, {0, 0, 1}, 75}})},
          {"no-keys", Fixture_CamFile({})}};
}

FUZZ_SEEDS(cinematic_model) {
  SkxModelSpec normals = Fixture_SkxSmallModel(3);
  normals.kind = 1;
  normals.meshes.push_back(normals.meshes[0]);
  const std::vector<u8> plain = Fixture_SkxModel(Fixture_SkxSmallModel(2));
  return {{"plain", plain},
          {"normals-two-meshes", Fixture_SkxModel(normals)},
          {"packed", Fixture_PackedCinematicImage("SKXC", plain)},
          {"figure-packed", Fixture_PackedCinematicImage("SKXC", Fixture_SkxModel(Fixture_SkxFromSkg(Fixture_SkgFigure())))}};
}

FUZZ_SEEDS(cinematic_track) {
  const std::vector<u8> plain = Fixture_SktClip(Fixture_SktSampleClip(), 25, {{4, "EMBER", {1, 2, 3}, 1, 500}, {6, "GLOW", {}, -1, 100, 0x60}});
  return {{"plain", plain}, {"packed", Fixture_PackedCinematicImage("SKTC", plain)}};
}
