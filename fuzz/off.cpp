// Mesh level files (.OFF, plain or packed): the input is the part's mesh
// beside the demo level's .LEV; the part is started and drawn for a few
// frames through the recording back end, then unloaded.
#include "fuzz/support/fuzz_support.h"
#include "tests/fixtures/level_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const std::vector<u8> lev = Fixture_DemoLevelContent();
  FuzzLevelFiles files;
  files.lev = lev;
  files.off.assign(data, data + size);
  Fuzz_WarmLevel();
  FuzzBlockCheck check;
  Fuzz_RunLevel(files, 3);
  return 0;
}
