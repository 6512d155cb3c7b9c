// Seeds of the flare texture group: the two textures as FLARE.GRP holds
// them, one texture alone, the finished-record layout and the packed form.
#include "fuzz/seeds/seeds.h"
#include "render/material.h"
#include "tests/fixtures/flare_writer.h"
#include "tests/fixtures/level_writer.h"

#include <cstring>

FUZZ_SEEDS(flare) {
  const std::vector<u8> two = FlareGrp_Build({FlareTexture_Sun(8), FlareTexture_Ring(16)});
  // GRP0: the same records taken as finished 5-6-5 textures of one level.
  std::vector<u8> finished = FlareGrp_Build({FlareTexture_Sun(8), FlareTexture_Ring(8)});
  std::memcpy(finished.data(), "GRP0", 4);
  for (size_t rec = 44; rec < 44 + 2 * 88; rec += 88) {
    Material m;
    std::memcpy(&m, &finished[rec], sizeof m);
    m.format = kFmt565;
    m.frameBytes = m.level0Bytes = 8 * 8 * 2;
    std::memcpy(&finished[rec], &m, sizeof m);
  }
  return {{"two", two},
          {"one", FlareGrp_Build({FlareTexture_Sun(4)})},
          {"finished", finished},
          {"packed", Fixture_PackContainer(two)}};
}
