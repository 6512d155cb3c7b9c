// Stand-in until the level objects land: the placement update that the sky
// drawing needs (a pure move; the sky box is never turned) and a drawing
// that draws nothing.
#include "world/object.h"

void Object_UpdateTransform(LevelObject* object) {
  if (!object) return;
  MeshInstance& in = object->instance;
  Vec3 d;
  Vec3_Sub(object->position, &d, in.position);
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return;
  const Mesh* mesh = in.mesh.get();
  const i32 n = mesh ? mesh->vertexCount : 0;
  Vec3* p = n > 0 ? Space_Array<Vec3>(in.positions.a, u64(n)) : nullptr;
  for (i32 i = 0; p && i < n; ++i) Vec3_Add(&p[i], d);
  for (int k = 0; k < 3; ++k) {
    in.box[k] += (&d.x)[k];
    in.box[k + 3] += (&d.x)[k];
  }
  in.position = object->position;
}

void Object_Render(LevelObject*) {}
