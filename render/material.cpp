// What every back end's R_SetMaterial relies on in a material.
#include "render/material.h"

i32 Material_StepFrame(Material* m, u32 now) {
  const i32 count = m->frameCount;
  if (!(m->flags & kMatAnimated) || now == m->lastFrameTime || count < 1) return m->currentFrame;
  const u32 fps = (m->flags & kMatFpsMask) >> kMatFpsShift;
  if (fps == 0) return m->currentFrame;  // a rate of 0 holds the frame
  const u64 steps = u64(fps) * u64(now - m->lastFrameTime) / 1000;
  m->lastFrameTime += u32(steps * 1000 / fps);
  m->currentFrame = u16((u64(m->currentFrame) + steps) % u64(count));
  return m->currentFrame;
}

i32 Material_BlendPreset(const Material* m) {
  if (m->flags & kMatCutOut) return kBlendOpaque;
  if (m->flags & kMatBlended) return (m->flags & kMatAdditive) ? kBlendAdditive : kBlendAlpha;
  return kBlendOpaque;
}
