// The chunk-file reader over any file: every header in order, each body read
// whole (when a byte of its header says so and it is not huge) or skipped.
#include "core/chunkfile.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("FUZZ.CHK", data, size);
  ChunkFile file{};
  if (ChunkFile_Open(&file, "FUZZ.CHK", 0, 0)) {
    ChunkHeader h;
    std::vector<u8> body;
    while (ChunkFile_NextChunk(&file, &h)) {
      if ((h.name[15] & 1) == 0 && h.bodySize <= size) {
        body.resize(h.bodySize);
        if (ChunkFile_Read(&file, body.data(), h.bodySize) > h.bodySize) std::abort();
      }
      if (!ChunkFile_SkipChunk(&file, &h)) break;
    }
    ChunkFile_Close(&file);
  }
  PlatFs_ClearMemoryFiles();
  return 0;
}
