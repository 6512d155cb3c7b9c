// Seeds of the cinematic model and track image relocation.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/skin_writer.h"

FUZZ_SEEDS(skx) {
  return {{"one-mesh", Fixture_SkxImage(0, 2, {{}})},
          {"two-meshes-normals", Fixture_SkxImage(1, 3, {{}, {4, 2, 4}})}};
}

FUZZ_SEEDS(skt) {
  return {{"tracks", Fixture_SktImage("WALK", 30, 3, {{1, 0, 0, 3}, {2, 1, 1, 2}, {8, 0, 1, 1}, {5, 0, 0, 1}}, {})},
          {"events", Fixture_SktImage("HIT", 25, 2, {{2, 0, 0, 2}},
                                      {{1.0f, 0x40, std::vector<u8>(52, 1)}, {0.5f, 0x400, {}, 100}})}};
}
