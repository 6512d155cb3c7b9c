// Particle effect files (.PFF) and the template and emitter-definition tables.
//
// A file is read whole and checked before anything of it enters a table:
// every count against the bytes there, at most ten nodes, every definition's
// node, particle and texture index inside the file's own ranges, and the
// bounds whole when present. A refused file is logged and leaves no trace,
// not even its name, so another folder may still offer a good copy.
#include "actors/effect.h"

#include "actors/cinematic.h"
#include "core/bytereader.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "render/material.h"
#include "world/level.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

RecordArray gEmitterDefs, gEffectTemplates;
PtrArray gPffLoaded;

namespace {

constexpr u32 kPffHeader = 12, kPffNode = 176, kPffDef = 284, kPffTexture = 88, kPffBounds = 24;
constexpr f32 kDefaultBounds[6] = {-10.0f, -10.0f, -10.0f, 10.0f, 10.0f, 10.0f};

// The checked pieces of one file image.
struct PffImage {
  u32 nodeCount = 0, defCount = 0, textureCount = 0;
  const u8* nodes = nullptr;
  const u8* defs = nullptr;
  const u8* textures = nullptr;
  std::vector<const u8*> pixels;
  f32 bounds[6];
};

i32 WordAt(const u8* p, u32 offset) {
  i32 v;
  std::memcpy(&v, p + offset, 4);
  return v;
}

// Fills out and answers null, or answers why the image is refused.
const char* ParsePff(const u8* data, u64 size, PffImage* out) {
  ByteReader r = ByteReader_Make(data, size);
  out->nodeCount = ByteReader_U32(&r);
  out->defCount = ByteReader_U32(&r);
  out->textureCount = ByteReader_U32(&r);
  if (r.failed) return "shorter than its header";
  if (out->nodeCount > kEffectTemplateNodes) return "more than 10 nodes";
  out->nodes = ByteReader_Take(&r, out->nodeCount, kPffNode);
  out->defs = ByteReader_Take(&r, out->defCount, kPffDef);
  out->textures = ByteReader_Take(&r, out->textureCount, kPffTexture);
  if (r.failed) return "its records run past the end";
  for (u32 k = 0; k < out->textureCount; ++k) {
    const i32 bytes = WordAt(out->textures + u64(k) * kPffTexture, offsetof(Material, frameBytes));
    const u8* pixels = bytes >= 0 ? ByteReader_Take(&r, u32(bytes)) : nullptr;
    if (!pixels) return "its pixels run past the end";
    out->pixels.push_back(pixels);
  }
  const auto inRange = [](i32 v, u32 count) { return v >= 0 && u32(v) < count; };
  for (u32 i = 0; i < out->nodeCount; ++i)
    if (!inRange(WordAt(out->nodes + u64(i) * kPffNode, offsetof(EffectNode, def)), out->defCount))
      return "a node names no definition of the file";
  for (u32 i = 0; i < out->defCount; ++i) {
    const u8* d = out->defs + u64(i) * kPffDef;
    if (!inRange(WordAt(d, offsetof(EmitterDef, particleDef)), out->defCount))
      return "a particle definition lies outside the file";
    if (!inRange(WordAt(d, offsetof(EmitterDef, texture)), out->textureCount))
      return "a texture index lies outside the file";
  }
  std::memcpy(out->bounds, kDefaultBounds, sizeof out->bounds);
  if (ByteReader_Left(&r) == 0) return nullptr;
  const u8* bounds = ByteReader_Take(&r, kPffBounds);
  if (!bounds) return "its bounds are cut short";
  std::memcpy(out->bounds, bounds, sizeof out->bounds);
  return nullptr;
}

// The file name part of a path (after its last separator).
const char* NamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

// The name a file is listed under: its name part cut at the first '.'.
std::string ListedName(const char* path) {
  const char* name = NamePart(path);
  return std::string(name, std::strcspn(name, "."));
}

bool IsLoaded(const std::string& listed) {
  for (i32 i = 0; i < gPffLoaded.count; ++i) {
    u32 len = 0;
    const char* s = Space_Str(PtrArray_Get(&gPffLoaded, i), 0xFFFF, &len);
    if (s && listed.size() == len && std::memcmp(s, listed.data(), len) == 0) return true;
  }
  return false;
}

void AddLoaded(const std::string& listed) {
  const u32 addr = Space_Alloc(u32(listed.size() + 1));
  if (!addr) return;
  Space_Write(addr, listed.c_str(), u32(listed.size() + 1));
  if (PtrArray_Append(&gPffLoaded, addr) < 0) Space_Free(addr);
}

// The template name: the name part up to its last '.', upper-cased, at most
// 15 characters so that the field stays terminated.
void TemplateName(const char* path, char out[16]) {
  const char* name = NamePart(path);
  const char* dot = std::strrchr(name, '.');
  const size_t len = std::min<size_t>(dot ? size_t(dot - name) : std::strlen(name), 15);
  std::memset(out, 0, 16);
  for (size_t i = 0; i < len; ++i) out[i] = char(std::toupper(u8(name[i])));
}

// The material of texture k: its pixels prepared and merged (a record of the
// same identity and name is shared); -1 when it cannot be made.
i32 TextureMaterial(const PffImage& image, u32 k) {
  Material m;
  std::memcpy(&m, image.textures + u64(k) * kPffTexture, sizeof m);
  const u32 bytes = u32(m.frameBytes);
  const u32 source = bytes ? Space_AllocUninit(bytes, kSpaceMaterialPixels) : 0;
  if (!source) return -1;
  Space_Write(source, image.pixels[k], bytes);
  m.pixels = Addr32<u8>(source);
  m.frameCount = 1;  // the file stores one frame of pixels
  m.handle = 0;      // the file's word names no device texture
  const bool built = Tex_BuildMips(&m, 4);
  Space_Free(source);
  return built ? Materials_Merge(&m) : -1;
}

void Apply(const char* path, const PffImage& image) {
  EffectTemplate t{};
  const i32 base = gEmitterDefs.count;
  for (u32 i = 0; i < image.nodeCount; ++i) {
    const i32 index = Effect_TakeNode();
    EffectNode* node = Effect_Node(index);
    if (!node) break;
    std::memcpy(node, image.nodes + u64(i) * kPffNode, kPffNode);
    node->def += base;
    node->self = index;
    t.nodes[t.nodeCount++] = index;
  }
  std::vector<i32> materials(image.textureCount);
  for (u32 k = 0; k < image.textureCount; ++k) materials[k] = TextureMaterial(image, k);
  // Every definition is mapped from its file index at once, so a material
  // index that equals a later file index is never taken for that texture.
  for (u32 i = 0; i < image.defCount; ++i) {
    EmitterDef d;
    std::memcpy(&d, image.defs + u64(i) * kPffDef, sizeof d);
    d.particleDef += base;
    d.texture = materials[u32(d.texture)];
    RecordArray_Append(&gEmitterDefs, &d);
  }
  TemplateName(path, t.name);
  std::memcpy(t.bounds, image.bounds, sizeof t.bounds);
  if (Effect_FindTemplate(t.name) < 0) RecordArray_Append(&gEffectTemplates, &t);
}

// "<folder><name>.PFF", under G_InstallPath when a file is there (the data
// folders) or as it stands (the level folder).
bool LoadIn(const char* folder, const char* name, bool preferInstall) {
  const std::string path = std::string(folder) + name + ".PFF";
  return Effect_LoadFile(preferInstall ? File_PreferInstallPath(path.c_str()) : path.c_str());
}

}  // namespace

bool Effect_LoadFile(const char* path) {
  if (!path || !Effects_Init()) return false;
  const std::string listed = ListedName(path);
  if (IsLoaded(listed)) return true;
  u32 size = 0;
  u8* data = File_ReadAll(path, &size);
  if (!data) return false;
  PffImage image;
  const char* why = ParsePff(data, size, &image);
  if (why) {
    Log_Add3("Effect file ", path, (std::string(" refused: ") + why).c_str());
  } else {
    AddLoaded(listed);
    Apply(path, image);
  }
  std::free(data);
  return !why;
}

i32 Effect_LoadByName(const char* name) {
  char upper[17] = {};
  if (!name) return 0;
  for (u32 i = 0; i < 16 && name[i]; ++i) upper[i] = char(std::toupper(u8(name[i])));
  // The name becomes one component of a path.
  if (!File_NameIsPlain(upper, 16) || std::strchr(upper, ':')) return 0;
  FileLookupBurst burst;
  return LoadIn(gLevelDir, upper, false) || LoadIn("DATA\\EFFECTS\\", upper, true) ||
         LoadIn("DATA\\BASEDATA\\", upper, true);
}

i32 Effect_FindTemplate(const char* name) {
  if (!name) return -1;
  for (i32 i = 0; i < gEffectTemplates.count; ++i)
    if (const EffectTemplate* t = RecordArray_Get<EffectTemplate>(&gEffectTemplates, i);
        t && std::strncmp(t->name, name, 16) == 0)
      return i;
  return -1;
}

namespace {

// The definition of a template's first prototype node, or -1.
i32 FirstDef(i32 templateIndex) {
  const EffectTemplate* t = RecordArray_Get<EffectTemplate>(&gEffectTemplates, templateIndex);
  const EffectNode* first = t && t->nodeCount ? Effect_Node(t->nodes[0]) : nullptr;
  return first ? first->def : -1;
}

void ColourFromWord(f32 out[4], u32 argb) {
  out[0] = f32((argb >> 16) & 255) / 255.0f;
  out[1] = f32((argb >> 8) & 255) / 255.0f;
  out[2] = f32(argb & 255) / 255.0f;
  out[3] = f32(argb >> 24) / 255.0f;
}

}  // namespace

void Effect_SetTemplateColours(i32 instance, u32 mask, const u32* pairs, u32 pairCount) {
  const EffectInstance* inst = Effect_Instance(instance);
  if (!inst || !pairs) return;
  const i32 from = FirstDef(inst->templateIndex);
  if (from < 0) return;
  const i32 next = FirstDef(inst->templateIndex + 1);
  const i32 to = inst->templateIndex + 1 < gEffectTemplates.count && next >= 0 ? next : gEmitterDefs.count;
  for (i32 d = from, i = 0; d < to && i < 16 && u32(i) < pairCount; ++d, ++i) {
    EmitterDef* def = Effect_Def(d);
    if (!def) break;
    const u32 bits = (mask >> (2 * i)) & 3;
    if (bits & 1) ColourFromWord(def->startColour, pairs[2 * i]);
    if (bits & 2) ColourFromWord(def->endColour, pairs[2 * i + 1]);
  }
}

EmitterDef* Effect_Def(i32 index) {
  // Particles read their definition many times a frame: the storage is found
  // again only when its block changes.
  static u32 addr = 0;
  static i32 capacity = -1;
  static EmitterDef* base = nullptr;
  if (u32(index) >= u32(gEmitterDefs.count)) return nullptr;
  if (gEmitterDefs.data.a != addr || gEmitterDefs.capacity != capacity) {
    addr = gEmitterDefs.data.a;
    capacity = gEmitterDefs.capacity;
    base = gEmitterDefs.recordSize == i32(sizeof(EmitterDef))
               ? reinterpret_cast<EmitterDef*>(RecordArray_Span(&gEmitterDefs, capacity))
               : nullptr;
  }
  return base ? base + index : nullptr;
}

// ---- Tables -------------------------------------------------------------------------

namespace {
constexpr u32 kSpaceEffectDefs = SpaceTag("EFDF"), kSpaceEffectTemplates = SpaceTag("EFTP");
constexpr u32 kSpaceEffectNodes = SpaceTag("EFND"), kSpaceEffectInstances = SpaceTag("EFIN");
}  // namespace

bool Effects_Init() {
  bool ok = true;
  if (!gEmitterDefs.data) ok &= RecordArray_Init(&gEmitterDefs, sizeof(EmitterDef), 10, 5, kSpaceEffectDefs) != 0;
  if (!gEffectTemplates.data)
    ok &= RecordArray_Init(&gEffectTemplates, sizeof(EffectTemplate), 10, 5, kSpaceEffectTemplates) != 0;
  if (!gEffectNodes.data) {
    ok &= RecordArray_Init(&gEffectNodes, sizeof(EffectNode), 10, 5, kSpaceEffectNodes) != 0;
    gEffectNodeFree = -1;
  }
  if (!gEffectInstances.data)
    ok &= RecordArray_Init(&gEffectInstances, sizeof(EffectInstance), 10, 5, kSpaceEffectInstances) != 0;
  if (!gPffLoaded.data) ok &= PtrArray_Init(&gPffLoaded, 10, 5) != 0;
  if (!gBoneFollowers.data) ok &= PtrArray_Init(&gBoneFollowers, 10, 5) != 0;
  return ok;
}

void Effects_Shutdown() {
  Effects_ResetAll();
  RecordArray_Free(&gEmitterDefs);
  RecordArray_Free(&gEffectTemplates);
  RecordArray_Free(&gEffectNodes);
  RecordArray_Free(&gEffectInstances);
  PtrArray_FreeAll(&gPffLoaded);
  PtrArray_Free(&gBoneFollowers);
  gEffectNodeFree = -1;
}
