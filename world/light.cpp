// Light sets, the per-corner lighting of level objects, lights that follow
// actors, and the .LOS light file of sector levels.
#include "world/light.h"

#include "actors/actor.h"
#include "core/file.h"
#include "core/maths.h"
#include "core/log.h"
#include "world/object.h"
#include "world/sector.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Builds light sets in the script space, fills one from a .LOS file, and bakes ambient colour and
// point lights into an object's packed corner colours. Los_Load checks a file, keeps its image and
// matches its object names against gLevelObjects, so those objects must already be there.
// LightSet_InitFromLos then builds gLevelLights from such an image, and has to come after
// Los_Load, which drops the old level set. LightSet_Update copies followed positions into the
// lights, and Light_ApplyToObject reads only those copies.
LightSet* gFrameLights = nullptr;
LightSet* gLevelLights = nullptr;

namespace {

constexpr i32 kWorkEntries = 1000;
constexpr u32 kLosHeader = 36;
constexpr u32 kLosRecord = 2396;
constexpr u32 kLosNames = 348, kLosNamesSize = 2048;

// The loaded .LOS image and, beside it, the objects each light names.
struct LosFile {
  // Entry i of objects belongs to record i of image. Los_Load hands out a pointer into image, good
  // until Los_Free or the next successful load.
  std::vector<u8> image;
  std::vector<PtrArray> objects;
};
LosFile& Los() {
  static LosFile file;
  return file;
}

bool SetUp(LightSet** set, u32 argb) {
  if (!*set) *set = Space_Ptr<LightSet>(Space_Alloc(sizeof(LightSet), kSpaceLightSet));
  LightSet* s = *set;
  if (!s) return false;
  *s = LightSet{};
  s->packedAmbient = argb;
  // k = 0 takes the top byte, so the order is alpha, red, green, blue: 0xFF804020 gives about 1.0,
  // 0.50, 0.25, 0.13.
  for (i32 k = 0; k < 4; ++k) s->ambient[k] = f32((argb >> (24 - 8 * k)) & 0xFF) * 0.003921569f;
  RecordArray_Init(&s->lights, sizeof(DynamicLight), 10, 10);
  s->work = Addr32<f32>(Space_Alloc(kWorkEntries * 16, kSpaceLightWork));
  // Without a work block the set still counts as set up; capacity 0 makes Light_ApplyToObject ask
  // for one at the first object with corners.
  s->workCapacity = s->work ? kWorkEntries : 0;
  return true;
}

// Copied bytewise because a field in a file image need not be aligned.
f32 F32At(const u8* p) {
  f32 v;
  std::memcpy(&v, p, 4);
  return v;
}
u32 U32At(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

bool LosCheck(const u8* image, u32 size, const char** why) {
  if (!image || size < kLosHeader) return (*why = "header cut short"), false;
  const i32 count = i32(U32At(image + 28));
  const u32 offset = U32At(image + 32);
  // The sum is taken in 64 bits so a huge count cannot wrap past the test. Two records at offset
  // 36 need 36 + 2 * 2396 = 4828 bytes.
  if (count < 0 || (count > 0 && (offset < kLosHeader || u64(offset) + u64(count) * kLosRecord > size)))
    return (*why = "light records"), false;
  for (i32 i = 0; i < count; ++i) {
    const u8* names = image + offset + u64(i) * kLosRecord + kLosNames;
    // ListObjects scans to a zero byte, so one has to lie inside the record's own name field.
    if (!std::memchr(names, 0, kLosNamesSize)) return (*why = "light object names"), false;
  }
  return true;
}

const u8* LosRecord(const std::vector<u8>& image, i32 i) {
  return image.data() + U32At(image.data() + 32) + u64(i) * kLosRecord;
}

// Compares at most n characters without regard to case; a string that ends sooner matches only if
// the other ends there too.
bool SameName(const char* a, const char* b, size_t n) {
  size_t i = 0;
  for (; i < n && a[i] && b[i]; ++i)
    if (std::tolower(u8(a[i])) != std::tolower(u8(b[i]))) return false;
  return i == n || a[i] == b[i];
}

// Names are split at a carriage return, with a line feed after it skipped. Empty names and names
// no object bears add nothing, and the first object of a name is taken.
void ListObjects(const char* names, PtrArray* out) {
  const char* p = names;
  while (*p) {
    const char* end = p;
    while (*end && *end != '\r') ++end;
    const size_t n = size_t(end - p);
    for (i32 i = 0; n > 0 && i < gLevelObjects.count; ++i) {
      const LevelObject* o = Level_Object(i);
      // The length test keeps name[n] inside the array, and the zero there rejects longer names:
      // "LAMP" does not match "LAMP2".
      if (o && n < sizeof o->name && SameName(o->name, p, n) && o->name[n] == 0) {
        PtrArray_Append(out, Space_AddrOf(o));
        break;
      }
    }
    p = end;
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
  }
}

// Channels from a file: NaN packs as 0.
u32 Channel(f32 c) { return u32(std::clamp(Math_TruncI32(f64(c) * 255.0), 0, 255)); }

// Alpha is always full and channels are clamped, then truncated: (2.0, 0.5, 0) packs as
// 0xFFFF7F00.
u32 Pack(f32 r, f32 g, f32 b) { return 0xFF000000u | Channel(r) << 16 | Channel(g) << 8 | Channel(b); }

}  // namespace

void LightSet_Init(LightSet** set, u32 argb) {
  if (set) SetUp(set, argb);
}

void LightSet_Free(LightSet** set) {
  if (!set || !*set) return;
  // The lights and the work block go first, since their addresses are held in the set itself.
  RecordArray_Free(&(*set)->lights);
  Space_Free((*set)->work.a);
  Space_Free(Space_AddrOf(*set));
  *set = nullptr;
}

void LightSet_Update(LightSet* set) {
  if (!set) return;
  for (i32 i = 0; i < set->lights.count; ++i) {
    DynamicLight* l = RecordArray_Get<DynamicLight>(&set->lights, i);
    if (!l || !l->follows) continue;
    if (const Vec3* p = l->followed.get()) l->position = *p;
  }
}

void Light_BindActors(LightSet* set) {
  if (!set) return;
  for (i32 i = 0; i < set->lights.count; ++i) {
    DynamicLight* l = RecordArray_Get<DynamicLight>(&set->lights, i);
    if (!l || !l->follows) continue;
    // Cleared before the search, so a light whose owner is not found stays at its last position.
    l->follows = 0;
    for (i32 a = 0; a < gActorList.count; ++a) {
      ActorRecord* r = Actor_RecordAt(a);
      if (r && std::strncmp(r->name, l->owner, 16) == 0) {
        l->followed = Addr32<Vec3>::Of(&r->position);
        l->follows = 1;
        break;
      }
    }
  }
}

void Light_ApplyToObject(LightSet* set, LevelObject* object) {
  if (!set || !object || object->renderType == kRenderLandscape) return;
  const ObjectBlocks* own = Object_Blocks(object);
  const Mesh* mesh = own ? own->mesh : nullptr;
  const i32 n = mesh ? mesh->cornerCount : 0;
  if (n <= 0) return;
  const f32* base = Space_Array<f32>(mesh->cornerColoursF.a, u64(n) * 4);
  u32* packed = Space_Array<u32>(mesh->cornerColours.a, u64(n));
  if (!base || !packed) return;
  // The work block is shared by all objects lit through this set and only grows here. If growing
  // fails, the object keeps its earlier packed colours.
  if (n > set->workCapacity) {
    const u32 grown = Space_Realloc(set->work.a, u32(n) * 16u, kSpaceLightWork);
    if (!grown) return;
    set->work = Addr32<f32>(grown);
    set->workCapacity = n;
  }
  f32* work = Space_Array<f32>(set->work.a, u64(n) * 4);
  if (!work) return;
  // Each call starts again from the float colours, so light does not pile up from one call to the
  // next.
  std::memcpy(work, base, size_t(n) * 16);
  // The test is on the packed colour but the floats are added, so a set with a packed value of 0
  // adds no ambient whatever its floats hold.
  if (set->packedAmbient != 0)
    for (i32 i = 0; i < n; ++i)
      for (i32 k = 1; k < 4; ++k) work[4 * i + k] += set->ambient[k];

  const Vec3* positions = mesh->vertexCount > 0 ? Space_Array<Vec3>(own->positions, u64(mesh->vertexCount)) : nullptr;
  const Vec3* normals = Space_Array<Vec3>(own->cornerNormals, u64(n));
  const u32* cornerVertex = Space_Array<u32>(mesh->cornerVertex.a, u64(n));
  // If positions, normals or corner indices are missing, the lights are skipped but base and
  // ambient colours are still packed below.
  for (i32 li = 0; positions && normals && cornerVertex && li < set->lights.count; ++li) {
    const DynamicLight* l = RecordArray_Get<DynamicLight>(&set->lights, li);
    if (!l || !l->enabled) continue;
    Vec3 toObject;
    Vec3_Sub(object->position, &toObject, l->position);
    // Two spheres further apart than the sum of their radii cannot touch, which saves the walk
    // over the corners.
    if (Vec3_Length(toObject) > object->radius + l->outerRadius) continue;
    for (i32 i = 0; i < n; ++i) {
      const u32 v = cornerVertex[i];
      if (v >= u32(mesh->vertexCount)) continue;
      Vec3 d;
      Vec3_Sub(l->position, &d, positions[v]);
      const f32 dist = Vec3_Length(d);
      // Written as a negation so that a distance that is not a number is skipped as well.
      if (!(dist < l->outerRadius)) continue;
      // With inner 100, outer 300 and falloff 200, a corner at distance 250 gets (300 - 250) / 200
      // = 0.25.
      const f32 f = dist <= l->innerRadius ? 1.0f : (l->outerRadius - dist) / l->falloff;
      // A light on the corner itself has no direction: it lights it fully.
      f32 k = dist > 0.0f ? Vec3_Dot(d, normals[i]) / dist : 1.0f;
      // Corners facing away from the light get nothing rather than being darkened.
      if (!(k > 0.0f)) continue;
      k *= f;
      for (i32 c = 1; c < 4; ++c) work[4 * i + c] += l->intensity * l->colour[c] * k;
    }
  }
  for (i32 i = 0; i < n; ++i) packed[i] = Pack(work[4 * i + 1], work[4 * i + 2], work[4 * i + 3]);
  object->flags |= kObjectLitUnpacked;
}

u8* Los_Load(const char* path, u32* size) {
  *size = 0;
  u32 bytes = 0;
  u8* file = File_ReadAll(path, &bytes);
  if (!file) return nullptr;
  const char* why = nullptr;
  if (!LosCheck(file, bytes, &why)) {
    Log_Add3("Light file refused: ", why, nullptr);
    std::free(file);
    return nullptr;
  }
  // Done only after the check, so an unreadable or refused file leaves the previous image and
  // gLevelLights in place.
  Los_Free();
  LosFile& los = Los();
  los.image.assign(file, file + bytes);
  std::free(file);
  const i32 count = i32(U32At(los.image.data() + 28));
  los.objects.assign(size_t(count), PtrArray{});
  for (i32 i = 0; i < count; ++i) {
    PtrArray_Init(&los.objects[size_t(i)], 10, 10);
    ListObjects(reinterpret_cast<const char*>(LosRecord(los.image, i) + kLosNames),
                &los.objects[size_t(i)]);
  }
  *size = bytes;
  return los.image.data();
}

i32 LightSet_InitFromLos(u8* image, u32 size) {
  const char* why = nullptr;
  if (!image || !LosCheck(image, size, &why)) return 0;
  LightSet_Free(&gLevelLights);
  // The nonzero packed value makes Light_ApplyToObject add the ambient floats, which the next line
  // replaces with the file's own.
  if (!SetUp(&gLevelLights, 0xFF000000u)) return 0;
  for (i32 k = 0; k < 4; ++k) gLevelLights->ambient[k] = F32At(image + 12 + 4 * k);
  const i32 count = i32(U32At(image + 28));
  const u32 offset = U32At(image + 32);
  for (i32 i = 0; i < count; ++i) {
    const u8* r = image + offset + u64(i) * kLosRecord;
    DynamicLight l{};
    l.position = {F32At(r + 288), F32At(r + 292), F32At(r + 296)};
    for (i32 k = 0; k < 4; ++k) l.colour[k] = F32At(r + 300 + 4 * k);
    l.innerRadius = F32At(r + 332);
    l.outerRadius = F32At(r + 336);
    l.falloff = l.outerRadius - l.innerRadius;
    l.intensity = 1.0f;
    l.enabled = 1;
    // Appended in record order, so a light's index here is the one Los_LightObjects takes for the
    // same image.
    RecordArray_Append(&gLevelLights->lights, &l);
  }
  return 1;
}

const PtrArray* Los_LightObjects(i32 light) {
  const LosFile& los = Los();
  return light >= 0 && size_t(light) < los.objects.size() ? &los.objects[size_t(light)] : nullptr;
}

void Los_Free() {
  LosFile& los = Los();
  for (PtrArray& a : los.objects) PtrArray_Free(&a);
  los.objects.clear();
  los.image.clear();
  // clear alone would keep the vector's memory.
  los.image.shrink_to_fit();
  LightSet_Free(&gLevelLights);
}
