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
    // Tables may lie at any offset: every record is read by copy. Empty
    // tables may sit at the image's end: only non-empty ones are read.
    u32 head[9];
    std::memcpy(head, Space_Span(image, sizeof head), sizeof head);
    if (head[3] && !Space_SpanN(head[4], head[3], kPackedBoneSize)) __builtin_trap();
    const u8* meshes = static_cast<const u8*>(Space_SpanN(head[6], head[5], sizeof(SkxMeshRecord)));
    if (head[5] && !meshes) __builtin_trap();
    for (u32 m = 0; m < head[5]; ++m) {
      SkxMeshRecord r;
      std::memcpy(&r, meshes + u64(m) * sizeof r, sizeof r);
      if ((r.vertexCount && !Space_SpanN(r.vertices.a, r.vertexCount, sizeof(SkxVertex))) ||
          (r.faceCount && !Space_SpanN(r.faces.a, r.faceCount, sizeof(SkxFace))))
        __builtin_trap();
    }
  }
  Space_Free(image);
  return 0;
}
