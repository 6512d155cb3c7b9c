// The level content file (.LEV) and every chunk reader behind it: the input
// is the part's .LEV beside the demo level's mesh; the part is started and
// drawn for a few frames through the recording back end, then unloaded.
#include "fuzz/support/fuzz_support.h"
#include "tests/fixtures/level_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const std::vector<u8> off = Fixture_OffImage(Fixture_DemoMesh());
  FuzzLevelFiles files;
  files.lev.assign(data, data + size);
  files.off = off;
  Fuzz_WarmLevel();
  FuzzBlockCheck check;
  Fuzz_RunLevel(files, 3);
  return 0;
}
