// Seeds of the quick-save target: a quick save of level 1 part 1 with a few
// blocks, a numbered save's form with a thumbnail before the blocks, and a
// record without blocks.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/save_writer.h"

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
