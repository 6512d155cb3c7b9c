// Seeds of the actor chunk readers: both chunks with keyed, scripted and
// skinned actors, and an element whose total size is below its parts.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/actor_writer.h"

namespace {

// An input is the kind byte, the actor count as four bytes with the low one first, then the
// elements back to back; four actors give 4, 0, 0, 0. The count comes from the vector itself, so
// it agrees with the number of elements written.
std::vector<u8> Seed(u8 kind, const std::vector<FixtureActor>& actors, bool newer, i32 lastDelta = 0) {
  std::vector<u8> out{kind};
  const u32 n = u32(actors.size());
  for (int k = 0; k < 4; ++k) out.push_back(u8(n >> (8 * k)));
  for (size_t i = 0; i < actors.size(); ++i) {
    // Only the last element takes lastDelta, so the ones before it keep the sizes the builder
    // gives them. The older form has no such argument and drops it.
    const std::vector<u8> e = newer ? Fixture_ActorsListNewElement(actors[i], 0x5A, i + 1 == actors.size() ? lastDelta : 0)
                                    : Fixture_ActorsListElement(actors[i]);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

std::vector<FixtureActor> Actors() {
  FixtureActor crate{"crate1", "crate", {100, 0, 0}, 256};
  crate.keys = {{{0, 0, 0}, 0x400, 1.0f}, {{100, 0, 0}, 4, 2.0f}};
  FixtureActor pickup{"life", "CRATE", {0, 50, 0}, 4098};
  FixtureActor scripted{"oracle", "crate"};
  scripted.handler = 0x1234ABCDu;
  FixtureActor skinned{"skin", "bones", {0, 0, 0}, 208};
  return {crate, pickup, scripted, skinned};
}

}  // namespace

FUZZ_SEEDS(actors) {
  return {{"new", Seed(0, Actors(), true)},
          {"old", Seed(1, Actors(), false)},
          {"new-short", Seed(2, Actors(), true, -1)},
          {"new-script-block-off-a-word", [] {
             FixtureActor odd{"odd", "crate", {1, 2, 3}};
             odd.keys = {{{9, 9, 9}, 0, 1.0f}};
             // Put together by hand, because Seed has no way to hand the extra 190 to the element
             // builder: kind 3, then a count of 1.
             std::vector<u8> out{3, 1, 0, 0, 0};
             const std::vector<u8> e = Fixture_ActorsListNewElement(odd, 0x5A, 0, 190);
             out.insert(out.end(), e.begin(), e.end());
             return out;
           }()}};
}
