// "setup.cfg": read over the defaults as start-up does, then rewritten from
// the old text as shutdown does (a real file in the scratch folder, since
// the rewrite replaces it).
#include "core/config.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/fixtures/byte_writer.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  FuzzInScratch scratch;
  if (!Fixture_WriteFile("setup.cfg", std::vector<u8>(data, data + size))) return 0;
  Config_ApplyDefaults();
  Config_Load();
  Config_Save(".");
  return 0;
}
