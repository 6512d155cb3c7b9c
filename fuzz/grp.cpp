// Group containers through Grp_Load: GRP0, GRP1, the packed GRPC form and the
// .OFF layout, relocated in place or refused whole.
#include "actors/grp.h"
#include "core/space.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("FUZZ.GRP", data, size);
  Space_Free(Grp_Load("FUZZ.GRP"));
  PlatFs_ClearMemoryFiles();
  return 0;
}
