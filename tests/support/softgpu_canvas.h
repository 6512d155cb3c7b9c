// Colour and depth buffers of both formats for tests that draw straight
// through the software pixel core.
#pragma once
#include "platform/softgpu.h"

#include <vector>

struct SgpuCanvas {
  std::vector<u16> c16;
  std::vector<u32> c32, depth;
  SgpuTarget target;
  SgpuCanvas(i32 w, i32 h, SgpuBufferFormat f) : c16(size_t(w) * h), c32(size_t(w) * h), depth(size_t(w) * h) {
    target.colour = f == SGPU_BUF_565 ? static_cast<void*>(c16.data()) : static_cast<void*>(c32.data());
    target.depth = depth.data();
    target.width = w;
    target.height = h;
    target.colourStride = w;
    target.depthStride = w;
    target.format = f;
  }
};
