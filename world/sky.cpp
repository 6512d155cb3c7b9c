// The sky box.
#include "world/sky.h"

#include "render/camera.h"
#include "render/mesh.h"
#include "render/render.h"
#include "world/flare.h"
#include "world/object.h"

#include <algorithm>
#include <cmath>

i32 gHasSkyBox = 0;
LevelObject* gSkyModel = nullptr;
i32 gSkySprite = -1;

namespace {

constexpr f32 kSkyHorizontalExtent = 2000.0f;

void TexClamp(i32 mode) {
  // The state is compared first so that the renderer is called only on a change; this holds while
  // other code keeps gTexClampState in step.
  if (gTexClampState == mode) return;
  gTexClampState = mode;
  R_TexClamp(mode);
}

void DrawSkyModel(LevelObject* sky) {
  // The box is moved onto the camera for each drawing, so the viewer never comes nearer to any
  // side of it.
  sky->position = gCamera.position;
  Object_UpdateTransform(sky);
  MeshInstance& in = sky->instance;
  Mesh* mesh = in.mesh.get();
  if (!mesh || mesh->partCount <= 0) return;
  for (i32 i = 0; i < mesh->partCount; ++i) {
    if (!mesh->parts.at(u32(i))) break;
    in.part = Addr32<MeshPart>(mesh->parts.a + u32(i) * u32(sizeof(MeshPart)));
    Mesh_DrawSky(&in, f32(gClearDepth));
  }
}

}  // namespace

void Sky_Clear() {
  gHasSkyBox = 0;
  gSkyModel = nullptr;
}

i32 Sky_Draw() {
  R_DepthFunc(kDepthAlways);
  if (!gHasSkyBox || gSkyBoxDraw < 0) {
    R_BeginFrame();
  } else {
    TexClamp(1);
    if (!gSkyModel) return 0;
    DrawSkyModel(gSkyModel);
    TexClamp(0);
  }
  if (gFlareTextures)
    for (FlareRecord& flare : gFlares)
      if (flare.active) Flare_Render(&flare);
  return 1;
}

void Sky_NormaliseModel() {
  LevelObject* sky = gSkyModel;
  if (!sky) return;
  MeshInstance& in = sky->instance;
  // Has to be measured before the box is rewritten below. A box of 1000 by 800 gives a width of
  // 800 and s = 2.5, so it ends up 2500 by 2000.
  const f32 width = std::min(in.box[3] - in.box[0], in.box[4] - in.box[1]);
  // A flat or broken sky box has no extent to scale by: it is only centred.
  const f32 s = width > 0.0f && std::isfinite(width) ? kSkyHorizontalExtent / width : 1.0f;
  const Mesh* mesh = in.mesh.get();
  const i32 n = mesh ? mesh->vertexCount : 0;
  Vec3* p = n > 0 ? Space_Array<Vec3>(in.positions.a, u64(n)) : nullptr;
  const Vec3 o = in.position;
  for (i32 i = 0; p && i < n; ++i) p[i] = {(p[i].x - o.x) * s, (p[i].y - o.y) * s, (p[i].z - o.z) * s};
  // The box moves with the positions, so that it still bounds them.
  for (int k = 0; k < 3; ++k) {
    in.box[k] = (in.box[k] - (&o.x)[k]) * s;
    in.box[k + 3] = (in.box[k + 3] - (&o.x)[k]) * s;
  }
  sky->position = {0.0f, 0.0f, 0.0f};
  // Both positions must agree with the recentred vertices, because Object_UpdateTransform moves
  // them by the difference between the two.
  in.position = sky->position;
}
