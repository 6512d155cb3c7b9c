// The group pool and the model list of the level part.
#include "actors/actor.h"

#include "core/config.h"
#include "core/file.h"
#include "world/level.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

RecordArray gGroupPool;
PtrList gModelList;

namespace {
// Model header words that own blocks: the vertex block and the box block.
constexpr u32 kModelVertexBlock = 36, kModelBoxBlock = 40;
}  // namespace

i32 Group_Find(const char* name) {
  for (i32 i = 0; i < gGroupPool.count; ++i) {
    const GroupRecord* g = RecordArray_Get<GroupRecord>(&gGroupPool, i);
    if (g && std::strncmp(g->name, name, 16) == 0) return i;
  }
  return -1;
}

namespace {

// A group name becomes part of a path: letters, digits and '_' only (no
// separators, no ".."), at most 16 characters.
bool NameIsPlain(const char* name) {
  u32 n = 0;
  for (; n < 16 && name[n]; ++n) {
    const char c = name[n];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  }
  return n > 0;
}

}  // namespace

// Until the group loader lands, a group file found in the search order adds
// a group of that name and kind without animation entries.
i32 Group_FindOrLoad(char* name) {
  if (!name) return -1;
  for (u32 i = 0; i < 16 && name[i]; ++i)
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = char(name[i] - 32);
  const i32 found = Group_Find(name);
  if (found >= 0 || !NameIsPlain(name)) return found;
  char base[17] = {};
  std::memcpy(base, name, std::min<size_t>(16, std::strlen(name)));
  const char* folders[3] = {gLevelDir, "DATA\\GROUPS\\", "DATA\\BASEDATA\\"};
  for (const char* folder : folders) {
    for (u32 kind = 0; kind < 2; ++kind) {
      char path[96];
      std::snprintf(path, sizeof path, "%s%s.%s", folder, base, kind ? "SKG" : "GRP");
      if (!File_Exists(File_PreferInstallPath(path))) continue;
      if (!gGroupPool.data) RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
      GroupRecord g{};
      std::memcpy(g.name, base, 16);
      g.kind = kind;
      return RecordArray_Append(&gGroupPool, &g);
    }
  }
  return -1;
}

i32 Group_FreeAnims(GroupRecord* group) {
  if (!group || !group->entries) return 0;
  Space_Free(group->entries);
  group->entries = 0;
  return 1;
}

void Model_Free(u32 model) {
  const u32* words = static_cast<const u32*>(Space_Span(model, 44));
  if (!words) return;
  Space_Free(words[kModelVertexBlock / 4]);
  Space_Free(words[kModelBoxBlock / 4]);
  Space_Free(model);
}
