// "ZONE LIST": the first word is the element count, the rest the chunk body.
// Every zone read must hold its points inside the buffer; the zones are then
// drawn through the recording back end and freed.
#include "fuzz/support/fuzz_support.h"
#include "render/camera.h"
#include "tests/support/recording_backend.h"
#include "world/level.h"
#include "world/zone.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool made = [] {
    RecBackend_Install();
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  const u32 count = Fuzz_Word(data, size, 0);
  const std::vector<u8> body(data + (size < 4 ? size : 4), data + size);
  PtrArray_Init(&gZones, 8, 4);
  if (Zones_ReadChunk(body.data(), u32(body.size()), count, kZoneHeaderSize)) {
    for (i32 i = 0; i < gZones.count; ++i) {
      const Zone* z = Space_Ptr<Zone>(PtrArray_Get(&gZones, i));
      if (!z || (z->pointCount && !Space_SpanN(z->points, z->pointCount, kZonePointSize))) std::abort();
    }
    gCamera.view = Mat34{{{0, -1, 0, 0, 0, -1, 1, 0, 0}}, {0, 0, 0}};
    Zones_DebugDraw();
    RecBackend_Clear();
  }
  Zones_FreeChunk();
  PtrArray_Free(&gZones);
  return 0;
}
