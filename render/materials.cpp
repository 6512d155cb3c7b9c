// The material table: one RecordArray of Material in the script space.
// Records move when the table grows, so callers keep indices, not pointers.
#include "core/containers.h"
#include "core/frametime.h"
#include "render/material.h"

#include <cstring>

// Keeps the materials in one array, made on first use, and ties each record to a device texture
// and a pixel block in the script space. Adding lets the back end work on the caller's record
// before it is copied in, and removal lets go of both resources before the count drops.
// Materials_Merge joins search and adding and settles who owns the pixels afterwards.
RecordArray* gMaterials = nullptr;
i32 gBaseTextureCount = 0;
i32 gTexAlign = 0;

namespace {
constexpr u32 kSpaceMaterialTable = SpaceTag("MATT");
constexpr u32 kSpaceMaterials = SpaceTag("MATR");

void Release(Material* m) {
  if (R_DeleteMaterial) R_DeleteMaterial(m);
  // The address is cleared after the free so that a record that stays in the table does not point
  // at a freed block.
  Space_Free(m->pixels.a);
  m->pixels = Addr32<u8>();
}
}  // namespace

bool Materials_Init() {
  if (gMaterials) return true;
  RecordArray* table = Space_Ptr<RecordArray>(Space_Alloc(sizeof(RecordArray), kSpaceMaterialTable));
  if (!table) return false;
  if (!RecordArray_Init(table, sizeof(Material), 32, 16, kSpaceMaterials)) {
    Space_Free(Space_AddrOf(table));
    return false;
  }
  // Set only once both steps have succeeded, so after a failure gMaterials is still null and the
  // next call tries again.
  gMaterials = table;
  return true;
}

i32 Materials_Count() { return gMaterials ? gMaterials->count : 0; }

Material* Materials_Get(i32 index) { return RecordArray_Get<Material>(gMaterials, index); }

i32 Materials_Find(const Material* m) {
  for (i32 i = 0; i < Materials_Count(); ++i) {
    const Material* r = Materials_Get(i);
    if (r && r->identity == m->identity && std::memcmp(r->name, m->name, sizeof r->name) == 0)
      return i;
  }
  return -1;
}

i32 Materials_Add(Material* m) {
  if (!m || !Materials_Init()) return -1;
  if (R_CreateMaterial) R_CreateMaterial(m);
  // Animation time starts here; an old stamp would make the first Material_StepFrame jump ahead by
  // all the time since then.
  m->lastFrameTime = G_FrameTick;
  m->usesThisFrame = 0;
  m->keepFullDetail = 0;
  m->currentFrame = 0;
  const i32 index = RecordArray_Append(gMaterials, m);
  // Not added: the device texture has nobody to free it later.
  if (index < 0 && R_DeleteMaterial) R_DeleteMaterial(m);
  return index;
}

i32 Materials_Merge(Material* m) {
  if (!m) return -1;
  i32 index = Materials_Find(m);
  if (index < 0) index = Materials_Add(m);
  // Equal addresses mean that the table's record now owns this block. For a duplicate the record
  // found has its own pixels, so m's copy is freed.
  if (index < 0 || Materials_Get(index)->pixels != m->pixels) {
    Space_Free(m->pixels.a);
    m->pixels = Addr32<u8>();
  }
  return index;
}

void Materials_Truncate(i32 keep) {
  if (keep < 0) keep = 0;
  for (i32 i = Materials_Count() - 1; i >= keep; --i) Release(Materials_Get(i));
  if (gMaterials && gMaterials->count > keep) gMaterials->count = keep;
}

void Materials_Release(i32 index) {
  Material* m = Materials_Get(index);
  if (!m) return;
  Release(m);
  *m = Material{};
  // Drawing skips the bind when the index is already bound, so a later material at this index
  // would otherwise not be bound.
  if (gBoundMaterial == index) gBoundMaterial = -1;
  // Other indices must not shift: of ten records, releasing 9 leaves a count of 9, while releasing
  // 5 leaves it at 10.
  if (index == gMaterials->count - 1) gMaterials->count = index;
}

void Materials_Shutdown() {
  gBaseTextureCount = 0;
  if (!gMaterials) return;
  Materials_Truncate(0);
  RecordArray_Free(gMaterials);
  Space_Free(Space_AddrOf(gMaterials));
  gMaterials = nullptr;
}

void Materials_ResetResidency() {
  // Only the handle is forgotten; R_DeleteMaterial is not called, and the pixels stay for the next
  // download.
  for (i32 i = 0; i < Materials_Count(); ++i) Materials_Get(i)->handle = 0;
}
