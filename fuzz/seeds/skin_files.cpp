// Seeds of the skinned model files and of the cinematic model and track
// image relocation.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/skin_writer.h"

// The last seed builds the same two-mesh image as the one before it, so the two differ only by the
// shift of 1.
FUZZ_SEEDS(skx) {
  return {{"one-mesh", Fixture_SkxImage(0, 2, {{}})},
          {"two-meshes-normals", Fixture_SkxImage(1, 3, {{}, {4, 2, 4}})},
          {"tables-off-words", Fixture_SkxShifted(Fixture_SkxImage(1, 3, {{}, {4, 2, 4}}), 1)}};
}

// The first event carries 52 bytes, a multiple of four, in one seed and 6, which is not, in the
// shifted one.
FUZZ_SEEDS(skt) {
  return {{"tracks", Fixture_SktImage("WALK", 30, 3, {{1, 0, 0, 3}, {2, 1, 1, 2}, {8, 0, 1, 1}, {5, 0, 0, 1}}, {})},
          {"events", Fixture_SktImage("HIT", 25, 2, {{2, 0, 0, 2}},
                                      {{1.0f, 0x40, std::vector<u8>(52, 1)}, {0.5f, 0x400, {}, 100}})},
          {"tables-off-words",
           Fixture_SktShifted(Fixture_SktImage("HIT", 25, 2, {{2, 0, 0, 2}, {1, 0, 0, 3}},
                                               {{1.0f, 0x40, std::vector<u8>(6, 1)}, {0.5f, 0x400, {}, 100}}),
                              3)}};
}

// The skg target runs entry 0 of an accepted group, so the sound is hung on that entry. The list
// holds one sound, which leaves 0 as its only index.
FUZZ_SEEDS(skg) {
  SkgFile sounds = Fixture_SkgSmallModel(2, 1);
  sounds.sounds = {{"STEP", 24}};
  sounds.entries[0].sound = 0;
  sounds.meshes[0].perVertex = false;
  // Same arguments as the two-meshes seed; only the lead of 3, not a multiple of four, sets it
  // apart.
  SkgFile offWords = Fixture_SkgSmallModel(3, 2);
  offWords.lead = 3;
  return {{"one-mesh", Fixture_SkgImage(Fixture_SkgSmallModel(3, 1))},
          {"two-meshes-no-entry-table", Fixture_SkgImageWithoutEntryTables(Fixture_SkgSmallModel(3, 2), 12)},
          {"two-meshes", Fixture_SkgImage(Fixture_SkgSmallModel(3, 2))},
          {"sounds", Fixture_SkgImage(sounds)},
          {"figure", Fixture_SkgImage(Fixture_SkgFigure())},
          {"tables-off-words", Fixture_SkgImage(offWords)}};
}
