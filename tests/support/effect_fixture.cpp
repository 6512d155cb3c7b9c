/*
 * Empties the effect tables, loads generated templates through Effect_LoadFile, and finds live
 * instances and particles by walking the instance array and the node links.
 */
#include "tests/support/effect_fixture.h"

#include "tests/fixtures/temp_dir.h"

#include <cstring>

void EffectTest_Reset() {
  Effects_Init();
  Effects_ResetAll();
  gEffectScale = 1.0f;
}

bool EffectTest_Load(const std::string& name, const PffFile& file) {
  TempDir dir{false};
  const std::string path = dir / (name + ".PFF");
  return Fixture_WriteFile(path, Fixture_PffImage(file)) && Effect_LoadFile(path.c_str());
}

std::vector<EffectInstance*> EffectTest_Instances(const char* name) {
  std::vector<EffectInstance*> out;
  for (i32 i = 0; i < gEffectInstances.count; ++i)
    if (EffectInstance* e = Effect_Instance(i); e && std::strncmp(e->name, name, 16) == 0) out.push_back(e);
  return out;
}

i32 EffectTest_Particles(const EffectInstance* e) {
  i32 count = 0;
  // Each root heads a chain, and each chain node has its own list of children: one root with two
  // chain nodes holding 3 and 2 children gives 5. A null instance gives 0.
  for (u32 r = 0; e && r < e->rootCount; ++r)
    for (const EffectNode* n = Effect_Node(e->roots[r]); n; n = Effect_Node(n->chainNext))
      for (const EffectNode* c = Effect_Node(n->firstChild); c; c = Effect_Node(c->nextSibling)) ++count;
  return count;
}
