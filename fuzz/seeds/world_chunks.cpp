// Seeds of the level-file readers of triggers, animated face groups, camera
// paths and script zones.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/world_writer.h"

namespace {

// Parts are joined in the order given with nothing between them, so records lie back to back; an
// empty part adds no bytes.
std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const std::vector<u8>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The braces make a vector holding the one byte first, where parentheses would make first zero
// bytes: Prefixed(1, {7, 8}) gives 1, 7, 8.
std::vector<u8> Prefixed(u8 first, const std::vector<u8>& body) {
  std::vector<u8> out{first};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

FUZZ_SEEDS(triggers) {
  TriggerSpec exit;
  exit.type = 256;
  TriggerSpec chain;
  chain.type = 16;
  chain.chain = {0, 2, -1, -1};
  chain.position = {100, 0, 0};
  TriggerSpec guards;
  guards.type = 4;
  guards.target = "GUARD*";
  guards.behaviour = 0x80100;
  TriggerSpec delayed;
  delayed.type = 1792;
  delayed.behaviour = 0x100100;
  delayed.delay = 0.5f;
  delayed.enter = {0, 1, 2, 3};
  TriggerSpec attached;
  attached.type = 4096;
  attached.state = 0x100;
  attached.attach = "GUARD1";
  // The leading byte goes with the record form behind it: 0 before records of
  // Fixture_TriggerRecord, 1 before those of Fixture_TriggerRecordOld. The two forms are never
  // mixed within a seed.
  return {{"new", Prefixed(0, Cat({Fixture_TriggerRecord(exit), Fixture_TriggerRecord(chain),
                                   Fixture_TriggerRecord(guards), Fixture_TriggerRecord(delayed),
                                   Fixture_TriggerRecord(attached)}))},
          {"old", Prefixed(1, Cat({Fixture_TriggerRecordOld({0, 0, 0}, 50, 1, "newlevel", 0, 0),
                                   Fixture_TriggerRecordOld({0, 0, 0}, 50, 9, "TELEPORT", 0, 1)}))}};
}

FUZZ_SEEDS(meshobjects) {
  MeshGroupSpec turn;
  turn.faceOffsets = {0, 36};
  // Three vertices are paired with three offsets; keep both lists the same length when changing
  // either.
  turn.vertices = {0, 1, 2};
  turn.offsets = {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
  turn.keys = {{{0, 0, 50}, {16384, 0, 0}, 0x403, 1.0f, 1}, {{}, {}, 0x480, 0.5f, 2},
               {{5, 5, 5}, {0, 8192, 4096}, 0x2110, 0.0f, 0}};
  MeshGroupSpec empty;
  empty.flags = 0;
  return {{"turn", Fixture_MeshGroup(turn)}, {"empty", Fixture_MeshGroup(empty)}};
}

FUZZ_SEEDS(cmr) {
  return {{"one", Fixture_CmrFile({{{1, 2, 3}, {1.5707964f, 0, -7}}})},
          {"three", Fixture_CmrFile({{}, {{5, 5, 5}, {0.5f, 0.25f, 0}}, {}})}};
}

FUZZ_SEEDS(levelcameras) {
  return {{"path", Cat({Fixture_CameraNode({0, 0, 0}, {1, 1, 0, 0}), Fixture_CameraNode({1, 0, 0}, {2, 2, 0, 0}),
                        Fixture_CameraNode({2, 0, 0}, {2, 2, 1, 1})})}};
}

FUZZ_SEEDS(zones) {
  // The second zone has only two points, one short of a triangle, so it encloses no area.
  const std::vector<u8> body = Fixture_ZoneList({{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}, {{500, 0, 0}, {500, 50, 0}}});
  // These four bytes are a little-endian 2, equal to the number of point lists in body. Adding a
  // zone above means raising it too.
  return {{"two", Cat({{2, 0, 0, 0}, body})}};
}
