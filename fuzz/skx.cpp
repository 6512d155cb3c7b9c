// Cinematic model images through SkxFile_Relocate: refused whole, or every
// table it relocated is read through its checked span.
#include "actors/skeleton.h"
#include "actors/skx.h"
#include "core/space.h"
#include "fuzz/support/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  const u32 image = Space_AllocUninit(u32(size));
  if (size) std::memcpy(Space_Span(image, u32(size)), data, size);
  if (SkxFile_Relocate(image, u32(size))) {
    const u32* head = Space_Array<u32>(image, 9);
    // Empty tables may sit at the image's end: only non-empty ones are read.
    if (!head || (head[3] && !Space_SpanN(head[4], head[3], kPackedBoneSize))) __builtin_trap();
    const SkxMeshRecord* meshes = Space_Array<SkxMeshRecord>(head[6], head[5]);
    if (head[5] && !meshes) __builtin_trap();
    for (u32 m = 0; m < head[5]; ++m)
      if ((meshes[m].vertexCount && !Space_Array<SkxVertex>(meshes[m].vertices.a, meshes[m].vertexCount)) ||
          (meshes[m].faceCount && !Space_Array<SkxFace>(meshes[m].faces.a, meshes[m].faceCount)))
        __builtin_trap();
  }
  Space_Free(image);
  return 0;
}
