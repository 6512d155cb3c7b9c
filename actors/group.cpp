// The group pool and the model list of the level part.
#include "actors/actor.h"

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

i32 Group_FindOrLoad(char* name) {
  if (!name) return -1;
  for (u32 i = 0; i < 16 && name[i]; ++i)
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = char(name[i] - 32);
  return Group_Find(name);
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
