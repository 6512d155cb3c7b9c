// Seeds of the snapshot target: a record of level 1 part 1 with an actor
// block (one crate as a relocatable object), a render block and a camera
// block; and an empty record.
#include "actors/actor.h"
#include "frontend/frontend.h"
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/actor_writer.h"

#include <cstring>

namespace {

void Put(std::vector<u8>& b, size_t at, u32 v) { std::memcpy(b.data() + at, &v, 4); }

std::vector<u8> Record(const std::vector<std::vector<u8>>& blocks, const std::vector<u32>& counts) {
  std::vector<u8> out(sizeof(GameState), 0);
  Put(out, 0, 1);
  Put(out, 16, 1);
  Put(out, 20, 1);
  Put(out, 28, 0xFFFFFFFF);
  for (size_t i = 0; i < blocks.size(); ++i) {
    Put(out, 32 + 12 * i, counts[i]);
    Put(out, 36 + 12 * i, u32(blocks[i].size()));
    out.insert(out.end(), blocks[i].begin(), blocks[i].end());
  }
  return out;
}

// A stored actor object: the list element with its words made offsets.
std::vector<u8> StoredCrate() {
  FixtureActor crate{"CRATE1", "DEMOCRATE", {100, 0, 0}, 256};
  crate.keys = {{{0, 0, 0}, 0, 1.0f}, {{100, 0, 0}, 0, 2.0f}};
  std::vector<u8> o = Fixture_ActorsListNewElement(crate);
  const u32 record = 160 + kActorScriptBlock;
  Put(o, offsetof(ActorObject, script) + 4, 160);
  Put(o, offsetof(ActorObject, record) + 4, record);
  Put(o, record + offsetof(ActorRecord, handler), HandlerIndex_Solid);
  Put(o, record + offsetof(ActorRecord, keys) + 16, record + 216);
  return o;
}

}  // namespace

FUZZ_SEEDS(gamestate) {
  std::vector<std::vector<u8>> blocks(20);
  std::vector<u32> counts(20, 0);
  blocks[GS_BLOCK_ACTORS] = StoredCrate();
  counts[GS_BLOCK_ACTORS] = 1;
  blocks[GS_BLOCK_CAMERA].assign(364, 0);
  const u32 render[7] = {0xFF203040, 1, 0x808080, 1, 1, 0x44FA0000, 0x45FA0000};
  blocks[GS_BLOCK_RENDERSTATE].assign(reinterpret_cast<const u8*>(render), reinterpret_cast<const u8*>(render) + 28);
  // Before any level ran (level 0, part 0), a spare block in use.
  std::vector<u8> noLevel = Record(blocks, counts);
  Put(noLevel, 16, 0);
  Put(noLevel, 20, 0);
  Put(noLevel, 32 + 12 * 25 + 4, 4);
  noLevel.insert(noLevel.end(), {1, 2, 3, 4});
  return {{"crate", Record(blocks, counts)}, {"empty", Record({}, {})}, {"no-level-spare-block", noLevel}};
}
