// Seeds of the save-file targets: a quick save of level 1 part 1 with a few
// blocks, a numbered save's form with a thumbnail before the blocks, and a
// record without blocks; numbered saves with a packed picture, one of another
// level part and one without a picture.
#include "core/lzh.h"
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/save_writer.h"

#include <vector>

FUZZ_SEEDS(quicksave) {
  SaveFixture quick;
  quick.playTimeSeconds = 61;
  quick.blocks[12].bytes.assign(364, 0);
  quick.blocks[15] = {0, {1, 2, 3, 4}};
  quick.blocks[19].bytes = {0x40, 0x30, 0x20, 0xFF, 1, 0, 0, 0, 0x80, 0x80, 0x80, 0, 1, 0, 0, 0,
                            1,    0,    0,    0,    0, 0, 0xFA, 0x44, 0, 0, 0xFA, 0x45};
  SaveFixture numbered = quick;
  numbered.thumbnail = {0x12, 0x34, 0x56};
  numbered.thumbnailOffset = 420;
  return {{"quick", Fixture_SaveFile(quick)},
          {"numbered", Fixture_SaveFile(numbered)},
          {"empty", Fixture_SaveFile(SaveFixture{})}};
}

FUZZ_SEEDS(savefile) {
  SaveFixture save;
  save.playTimeSeconds = 61;
  save.thumbnailOffset = 420;
  save.blocks[12].bytes.assign(364, 0);
  save.blocks[19].bytes.assign(28, 0);
  // A picture of bands, packed as the writer packs it.
  std::vector<u8> picture(0x20000), packed(0x20000);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = u8(i / 4096);
  u32 inLen = u32(picture.size()), outLen = u32(packed.size());
  if (LZH_EncodeMem(picture.data(), packed.data(), &inLen, &outLen)) packed.resize(outLen);
  SaveFixture pictured = save;
  pictured.thumbnail = packed;
  SaveFixture other = pictured;
  other.level = 2;
  return {{"pictured", Fixture_SaveFile(pictured)},
          {"other-part", Fixture_SaveFile(other)},
          {"no-picture", Fixture_SaveFile(save)}};
}
