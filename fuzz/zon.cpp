// Cell files (.ZON): the input is the part's cells beside the demo level's
// mesh and .LEV; the part is started and drawn for a few frames through the
// recording back end (the cells decide what is drawn), then unloaded.
#include "fuzz/support/fuzz_support.h"
#include "tests/fixtures/level_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const std::vector<u8> lev = Fixture_DemoLevelContent();
  static const std::vector<u8> off = Fixture_OffImage(Fixture_DemoMesh());
  FuzzLevelFiles files;
  files.lev = lev;
  files.off = off;
  files.zon.assign(data, data + size);
  files.haveZon = true;
  Fuzz_WarmLevel();
  FuzzBlockCheck check;
  Fuzz_RunLevel(files, 3);
  return 0;
}
