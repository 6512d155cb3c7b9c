// Tex_Prepare of any image record: the first 48 bytes are the record (its
// pixel word taken as an offset into the rest), the rest the pixel bytes in
// a space block of their own, as a loaded container holds them.
#include "core/space.h"
#include "fuzz/support/fuzz_support.h"
#include "render/material.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  if (size < sizeof(ImageRecord) + 2) return 0;
  const i32 maxLevels = data[0] % 9;
  const i32 padded = data[1] & 1;  // the stored chain's size given, as level loads do
  data += 2;
  size -= 2;
  ImageRecord r;
  std::memcpy(&r, data, sizeof r);
  const u32 bodySize = u32(size - sizeof r);
  const u32 body = Space_Alloc(bodySize);
  if (!body) return 0;
  Space_Write(body, data + sizeof r, bodySize);
  r.pixels = body + (bodySize ? r.pixels % bodySize : 0);
  const i32 dataSize = padded ? i32(bodySize - (r.pixels - body)) : 0;
  if (Material* m = Tex_Prepare(&r, maxLevels, dataSize)) Space_Free(m->pixels.a);
  Space_Free(body);
  return 0;
}
