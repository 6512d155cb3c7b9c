/*
 * Keeps a fixed table of lens flares, projects them onto the screen and draws glows, ring chains
 * and a full-screen tint as additive quads. Flare_AddPoint and Flare_AddSun claim slots, after
 * which Flare_LoadTextures fetches the sun and ring materials. Flare_Render works out a flare's
 * screen position, range factor and fade; Flare_DrawRings reads those results, so it must follow
 * Flare_Render for the same flare. The two materials and the spin angle are shared by all flares.
 */
#include "world/flare.h"

#include "actors/grp.h"
#include "core/frametime.h"
#include "core/space.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/poly.h"
#include "render/primitives.h"
#include "render/render.h"
#include "render/view.h"
#include "world/level.h"
#include "world/levelmesh.h"
#include "world/trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

FlareRecord gFlares[kFlareCount];
i32 gFlareTextures = 0;
i32 gFlareSunMaterial = 0, gFlareRingMaterial = 0;
f32 gFlareSpin = 0.0f;

namespace {

constexpr u32 kMagicGrp1 = 0x31505247;  // "GRP1"
constexpr f32 kFadeSeconds = 0.3f;
constexpr f32 kSunDistance = 5000.0f;
constexpr f32 kRadiansToAngle = 10430.378f;
constexpr i32 kTestInterval = 4;

// One ghost of the flare. t places it on the line from the flare through the screen centre: 0 is
// on the flare, 1 on the centre, 2 as far again beyond it. The colour values weight the flare's
// own colour.
struct Ring {
  f32 t, size, red, green, blue;
};
constexpr Ring kRings[7] = {{0.73f, 3.64f, 0.25f, 0.25f, 0.35f}, {1.3f, 0.64f, 0.25f, 0.25f, 0.25f},
                            {2.2f, 1.4f, 0.25f, 0.25f, 0.25f},   {1.7f, 1.64f, 0.25f, 0.25f, 0.15f},
                            {1.9f, 0.46f, 0.25f, 0.25f, 0.25f},  {0.8f, 0.34f, 0.25f, 0.25f, 0.25f},
                            {0.7f, 1.1f, 0.25f, 0.25f, 0.35f}};

i32 FreeSlot() {
  for (i32 i = 0; i < kFlareCount; ++i)
    if (!gFlares[i].active) return i;
  return -1;
}

// Writes the settings both flare types share, reading colour as 0xRRGGBB and ignoring higher bits.
// Run-time fields such as fade and testCountdown keep what the slot held; Flares_Clear resets
// them.
FlareRecord* Fill(i32 slot, u32 colour, f32 sunIntens, f32 ringIntens, f32 fadeIntens, f32 size, f32 sunSize,
                  f32 startK) {
  FlareRecord& f = gFlares[slot];
  f.colour[0] = f32((colour >> 16) & 0xFF) * 0.003921569f;
  f.colour[1] = f32((colour >> 8) & 0xFF) * 0.003921569f;
  f.colour[2] = f32(colour & 0xFF) * 0.003921569f;
  f.sunSize = sunSize;
  f.size = size;
  f.startK = startK;
  f.sunIntens = sunIntens;
  f.ringIntens = ringIntens;
  f.fadeIntens = fadeIntens;
  f.rangeFactor = 1.0f;
  f.active = 1;
  return &f;
}

// One colour byte: large intensity words would carry into the next channel.
u32 Channel(f32 v) { return u32(std::clamp(Math_TruncI32(v), 0, 255)); }
u32 Pack(f32 r, f32 g, f32 b) { return 0xFF000000u | Channel(r) << 16 | Channel(g) << 8 | Channel(b); }

void Bind(i32 index) {
  if (index == gBoundMaterial) return;
  R_SetMaterial(Materials_Get(index), index, 0);
}

i32 FloorLog2(u32 v) {
  i32 n = -1;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

bool SideOk(i32 w, i32 h) { return w >= 1 && h >= 1 && w <= kTexMaxSide && h <= kTexMaxSide; }

void SetSizes(Material* m) {
  m->largeLog2 = FloorLog2(u32(std::max(m->width, m->height)));
  // Signed by orientation: 256 by 64 gives 2, 64 by 256 gives -2. Either side can be the divisor,
  // so callers check SideOk first.
  m->aspectLog2 = m->width >= m->height ? FloorLog2(u32(m->width / m->height))
                                        : -FloorLog2(u32(m->height / m->width));
}

// A record in its source format: the chain is built here.
i32 AddSource(Material m) {
  if (!SideOk(m.width, m.height)) return -1;
  if (m.format != kFmt888 && m.format != kFmt8888 && m.format != kFmt8000) return -1;
  m.handle = 0;
  SetSizes(&m);
  if (!Tex_BuildMips(&m, 4)) return -1;
  return Materials_Merge(&m);
}

// A finished record in its device format: its pixels are copied out of the
// image, and its chain must hold every level it claims.
i32 AddFinished(Material m) {
  m.handle = 0;
  const i32 b = Tex_BytesPerPixel(m.format);
  if (!SideOk(m.width, m.height)) return -1;
  if (m.format != kFmt565 && m.format != kFmt1555 && m.format != kFmt4444 && m.format != kFmt8000) return -1;
  // The shorter side caps the levels, so no shift below reduces a side to 0: 64 by 32 allows 6
  // levels, the last being 2 by 1.
  const i32 most = FloorLog2(u32(std::min(m.width, m.height))) + 1;
  if (m.levelCount < 1 || m.levelCount > most || m.frameCount < 1 || m.frameBytes < 1) return -1;
  u64 chain = 0;
  for (i32 k = 0; k < m.levelCount; ++k) chain += u64(m.width >> k) * u64(m.height >> k) * u64(b);
  const u64 bytes = u64(u32(m.frameBytes)) * u64(u32(m.frameCount));
  if (u64(u32(m.frameBytes)) < chain || bytes > 0x40000000u) return -1;
  const void* src = Space_Span(m.pixels.a, u32(bytes));
  // The pixels must outlive the group image, which Grp_LoadTextures frees once its records are
  // read.
  const u32 copy = src ? Space_AllocUninit(u32(bytes), kSpaceMaterialPixels) : 0;
  void* dst = Space_Span(copy, u32(bytes));
  if (!dst) return -1;
  std::memcpy(dst, src, bytes);
  m.pixels = Addr32<u8>(copy);
  SetSizes(&m);
  m.level0Bytes = m.width * m.height * b;
  m.smallLog2 = m.largeLog2 - m.levelCount + 1;
  return Materials_Merge(&m);
}

bool LineOfSightClear(const Vec3& to) {
  Vec3 from = gCamera.position, hit{};
  f32 distance = 0.0f;
  if (gSectorLevel) {
    u32 object = 0;
    return Objects_Trace(&from, &to, &hit, &distance, &object) == 0;
  }
  const f32 a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
  f32 h[3];
  return LevelMesh_Trace(a, b, h, &distance) == 0;
}

void Corner(const ScreenRect::Corner& c, f32 x, f32 y, ScreenVertex* out) {
  out->x = x;
  out->y = y;
  out->u = c.u;
  out->v = c.v;
  out->q = 1.0f;
}

// Draws the same quad twice, with the spin added to one angle and subtracted from the other, so
// the copies turn against each other. rect must be centred on the origin, because
// Flare_DrawRotQuad rotates about it.
void DrawGlowPair(const FlareRecord* f, const ScreenRect& rect, u32 colour, f32 a1, f32 a2) {
  Flare_DrawRotQuad(&rect, f->screen[0], f->screen[1], colour, Math_TruncI32(a1 * kRadiansToAngle + gFlareSpin),
                    1.0f);
  Flare_DrawRotQuad(&rect, f->screen[0], f->screen[1], colour, Math_TruncI32(a2 * kRadiansToAngle - gFlareSpin),
                    1.0f);
}

bool Black(u32 colour) { return (colour & 0xFFFFFF) == 0; }

}  // namespace

i32 Flare_AddPoint(const Vec3& location, u32 colour, f32 sunIntens, f32 ringIntens, f32 fadeIntens, f32 size,
                   f32 sunSize, f32 startK, f32 range) {
  const i32 slot = FreeSlot();
  if (slot < 0) return -1;
  FlareRecord* f = Fill(slot, colour, sunIntens, ringIntens, fadeIntens, size, sunSize, startK);
  f->location[0] = location.x;
  f->location[1] = location.y;
  f->location[2] = location.z;
  f->type = kFlarePoint;
  // A zero or negative range is stored as it is and means no limit; squaring -1 would turn it into
  // a real range of 1.
  f->rangeSq = range > 0.0f ? range * range : range;
  return slot;
}

i32 Flare_AddSun(const Rot3& angles, u32 colour, f32 sunIntens, f32 ringIntens, f32 fadeIntens, f32 size,
                 f32 sunSize, f32 startK) {
  const i32 slot = FreeSlot();
  if (slot < 0) return -1;
  FlareRecord* f = Fill(slot, colour, sunIntens, ringIntens, fadeIntens, size, sunSize, startK);
  f->angles[0] = angles.yaw;
  f->angles[1] = angles.pitch;
  f->angles[2] = angles.roll;
  f->type = kFlareSun;
  f->rangeSq = -1.0f;
  return slot;
}

void Flares_Clear() {
  for (FlareRecord& f : gFlares) f = FlareRecord{};
}

// Loads nothing unless slot 0 is in use. FreeSlot hands out the lowest free slot, so after
// Flares_Clear the first flare added lands there; add flares before calling this.
i32 Flare_LoadTextures(const char* path) {
  gFlareTextures = 0;
  if (!gFlares[0].active) return 0;
  gFlareTextures = Grp_LoadTextures(path);
  return gFlareTextures;
}

i32 Grp_LoadTextures(const char* path) {
  const u32 image = Grp_Load(path);
  if (!image) return 0;
  const u32* head = static_cast<const u32*>(Space_Span(image, 20));
  const u32 magic = head ? head[0] : 0, count = head ? head[3] : 0;
  const u8* records = count ? static_cast<const u8*>(Space_SpanN(head[4], count, kGrpMaterialRecord)) : nullptr;
  // Entries start at -1 and stay in record order, so a rejected record does not shift the others:
  // the sun is still record 0 and the rings record 1.
  std::vector<i32> index(count, -1);
  for (u32 i = 0; records && i < count; ++i) {
    Material m;
    std::memcpy(&m, records + u64(i) * kGrpMaterialRecord, sizeof m);
    index[i] = magic == kMagicGrp1 ? AddSource(m) : AddFinished(m);
  }
  // With one texture the rings use the sun's; with none both bind nothing.
  if (count) {
    gFlareSunMaterial = index[0];
    gFlareRingMaterial = count > 1 ? index[1] : index[0];
  } else {
    gFlareSunMaterial = gFlareRingMaterial = -1;
  }
  Space_Free(image);
  return 1;
}

void Flare_Render(FlareRecord* f) {
  Vec3 p;
  if (f->type == kFlareSun) {
    const i32 a0 = f->angles[0], a1 = f->angles[1];
    // The sun sits 5000 units from the camera and moves with it, so travelling never brings it
    // nearer. Yaw and pitch 0 put it along +x; roll plays no part.
    p = {gCamera.position.x + kSunDistance * Math_Cos(a0) * Math_Cos(a1),
         gCamera.position.y - kSunDistance * Math_Sin(a0) * Math_Cos(a1),
         gCamera.position.z + kSunDistance * Math_Sin(a1)};
  } else {
    p = {f->location[0], f->location[1], f->location[2]};
  }
  const Vec3 v = Mat34_MulPoint(gViewMatrix, p);
  // A point behind the camera cannot be projected, and z of 0 would divide by zero below. This and
  // the later early returns also skip the fade step, so a flare comes back with the fade it left
  // with.
  if (v.z <= 0.0f) {
    f->screen[0] = v.x;
    f->screen[1] = v.y;
    f->screen[2] = v.z;
    f->onScreen = 0;
    return;
  }
  if (f->rangeSq > 0.0f) {
    const f32 d2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (d2 >= f->rangeSq) {
      f->onScreen = 0;
      return;
    }
    // Falls with squared distance from 1 at the camera to 0 at the range: at half the range it is
    // 0.75.
    f->rangeFactor = (f->rangeSq - d2) / f->rangeSq;
  }
  const f32 s = gFocalLength / v.z;
  f->screen[0] = v.x * s + gScreenCenterX;
  f->screen[1] = v.y * s + gScreenCenterY;
  f->screen[2] = v.z;
  const f32 margin = gScreenHeightF * f->sunSize * 0.5f;
  if (f->screen[0] < -margin || f->screen[0] > gScreenWidthF + margin || f->screen[1] < -margin ||
      f->screen[1] > gScreenHeightF + margin) {
    f->onScreen = 0;
    return;
  }
  f->onScreen = 1;
  // The trace runs on one on-screen call in four, and clear holds the last answer in between. From
  // a countdown of 0 the first call tests at once.
  if (--f->testCountdown <= 0) {
    f->testCountdown = kTestInterval;
    f->clear = LineOfSightClear(p) ? 1 : 0;
  }
  const f32 step = G_TimePast / kFadeSeconds;
  // Fade climbs while the view is clear and drops while it is blocked, taking 0.3 seconds for the
  // full way, so a changed trace result does not make the flare pop.
  f->fade += f->clear ? step : -step;
  if (f->fade > 1.0f) f->fade = 1.0f;
  if (!(f->fade > 0.0f)) f->fade = 0.0f;
  R_DepthMask(0);
  if (f->type == kFlareSun) Flare_DrawSun(f);
  R_DepthMask(1);
}

void Flare_DrawSun(FlareRecord* f) {
  const f32 h = gScreenHeightF * 0.5f;
  Bind(gFlareSunMaterial);
  R_BlendMode(kBlendAdditive);
  R_AlphaCombine(kCombineConstant);
  const f32 a1 = (f->screen[1] * 0.3f + f->screen[0]) * 0.005f;
  const f32 a2 = (f->screen[0] * 0.6f - f->screen[1]) * 0.005f;
  ScreenRect rect;
  const f32 w = h * f->sunSize * 0.5f;
  ScreenRect_Centered(&rect, 0.0f, 0.0f, w, w, -1);
  const f32 k = f->sunIntens * 0.4f * 255.0f;
  DrawGlowPair(f, rect, Pack(k * f->colour[0], k * f->colour[1], k * f->colour[2]), a1, a2);
}

void Flare_DrawRings(FlareRecord* f) {
  const f32 h = gScreenHeightF * 0.5f;
  const f32 dx = f->screen[0] - gScreenCenterX, dy = f->screen[1] - gScreenCenterY;
  const f32 d = std::sqrt(dx * dx + dy * dy);
  const f32 l = gScreenCenterX * f->startK;
  // k is 1 with the flare at the screen centre and 0 from l pixels outward: l 160 and d 40 give
  // 0.75. Rings and wash are multiplied by k and vanish beyond l, while the glow only shrinks and
  // dims slightly. Requiring l above 0 avoids dividing by zero.
  const f32 k = d <= l && l > 0.0f ? 1.0f - d / l : 0.0f;
  ScreenRect rect;

  Bind(gFlareSunMaterial);
  R_BlendMode(kBlendAdditive);
  R_AlphaCombine(kCombineConstant);
  const f32 a1 = (f->screen[0] + f->screen[1]) * 0.005f, a2 = (f->screen[0] - f->screen[1]) * 0.005f;
  const f32 glow = f->sunIntens * f->fade * f->rangeFactor;
  const f32 side = (1.0f + 1.5f * k) * h * f->sunSize * 0.5f;
  ScreenRect_Centered(&rect, 0.0f, 0.0f, side, side, -1);
  const f32 gm = (0.4f + 0.01f * k) * glow * 255.0f;
  const u32 glowColour = Pack(gm * f->colour[0], gm * f->colour[1], gm * f->colour[2]);
  if (!Black(glowColour)) {
    DrawGlowPair(f, rect, glowColour, a1, a2);
    // The spin is in angle units, 65536 to a turn, so at 100 per second one glow per frame takes
    // about 655 seconds to go round. Each further glow drawn adds its own step.
    gFlareSpin += G_TimePast * 100.0f;
  }

  Bind(gFlareRingMaterial);
  R_BlendMode(kBlendAdditive);
  R_AlphaCombine(kCombineConstant);
  const f32 ri = f->ringIntens * f->fade * f->rangeFactor * 255.0f * k;
  for (const Ring& ring : kRings) {
    const f32 x = gScreenCenterX + dx * (1.0f - ring.t), y = gScreenCenterY + dy * (1.0f - ring.t);
    const f32 w = ring.size * f->size * h * 0.5f;
    ScreenRect_Centered(&rect, 0.0f, 0.0f, w, w, -1);
    const u32 c = Pack(ring.red * f->colour[0] * ri, ring.green * f->colour[1] * ri, ring.blue * f->colour[2] * ri);
    if (!Black(c)) Flare_DrawQuad(&rect, x, y, c, 1.0f);
  }

  const f32 fi = f->fadeIntens * f->fade * f->rangeFactor * 255.0f * k;
  const u32 wash = Pack(0.6f * f->colour[0] * fi, 0.4f * f->colour[1] * fi, 0.4f * f->colour[2] * fi);
  if (Black(wash)) return;
  R_ColorCombine(kCombineConstant);
  R_ConstantColor(wash);
  R_AlphaCombine(kCombineConstant);
  R_BlendMode(kBlendAdditive);
  // Colour and alpha both come from the constant, so texture coordinates left in the buffer do not
  // matter. The corners are exactly the screen's, so this quad needs no clipping.
  const f32 corners[4][2] = {{0.0f, 0.0f}, {0.0f, gScreenHeightF}, {gScreenWidthF, gScreenHeightF}, {gScreenWidthF, 0.0f}};
  for (i32 i = 0; i < 4; ++i) {
    gVertexBuffer[i].x = corners[i][0];
    gVertexBuffer[i].y = corners[i][1];
  }
  gPolyVertCount = 4;
  gPolyVerts = gVertexBuffer;
  R_DrawPoly();
}

void Flare_DrawQuad(const ScreenRect* rect, f32 x, f32 y, u32 colour, f32 scale) {
  R_ColorCombine(kCombineTextureConstant);
  R_ConstantColor(colour);
  for (i32 i = 0; i < 4; ++i) {
    const ScreenRect::Corner& c = rect->corners[i];
    Corner(c, scale * c.x + x, scale * c.y + y, &gVertexBuffer[i]);
  }
  gPolyVertCount = 4;
  if (Poly_ClipScreen() == 1) R_DrawPoly();
}

// Rotates each corner about the origin, then scales it and moves it to x, y. A quarter turn takes
// (1, 0) to (0, -1).
void Flare_DrawRotQuad(const ScreenRect* rect, f32 x, f32 y, u32 colour, i32 angle, f32 scale) {
  R_ColorCombine(kCombineTextureConstant);
  R_ConstantColor(colour);
  const f32 c = Math_Cos(angle), s = Math_Sin(angle);
  for (i32 i = 0; i < 4; ++i) {
    const ScreenRect::Corner& k = rect->corners[i];
    Corner(k, (c * k.x + s * k.y) * scale + x, (c * k.y - s * k.x) * scale + y, &gVertexBuffer[i]);
  }
  gPolyVertCount = 4;
  if (Poly_ClipScreen() == 1) R_DrawPoly();
}
