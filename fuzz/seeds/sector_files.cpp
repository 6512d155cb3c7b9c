// Seeds of the sector level files: the .NOS geometry (a box room, two rooms
// joined by a portal with a door and a water object, the same with its arrays
// at odd places, the same without textures, a link file) and the .LOS
// lights.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/nos_writer.h"

#include <cstring>

FUZZ_SEEDS(nos) {
  return {{"box_room", Fixture_NosImage(Fixture_NosBoxRoom())},
          {"two_rooms", Fixture_NosImage(Fixture_NosTwoRooms())},
          {"two_rooms_odd_offsets", [] {
             NosFixture level = Fixture_NosTwoRooms();
             level.oddOffsets = true;
             return Fixture_NosImage(level);
           }()},
          {"two_rooms_no_textures", [] {
             NosFixture level = Fixture_NosTwoRooms();
             level.textures.clear();
             return Fixture_NosImage(level);
           }()},
          {"link", Fixture_NosLink(1, 2)},
          {"two-frame-texture-at-the-end", [] {
             // Its pixels end the file with exactly two frames and their mip
             // chains' bytes after them.
             NosLayout l;
             std::vector<u8> b = Fixture_NosImage(Fixture_NosTwoRooms(), &l);
             const u32 words[7] = {2, 2, 0, 2, 10, 0, u32(b.size())};
             std::memcpy(b.data() + l.textures + 20, words, sizeof words);
             b.resize(b.size() + 30, 0x40);
             return b;
           }()}};
}

FUZZ_SEEDS(los) {
  return {{"two_lights", Fixture_LosImage({1, 0.2f, 0.2f, 0.2f},
                                          {{{500, 500, 200}, {1, 1, 0.9f, 0.8f}, 100, 600, "Sector1\r\nPillar1\r\n"},
                                           {{1500, 500, 200}, {1, 0.7f, 0.8f, 1}, 50, 400, "Sector2\r\nDoor1\r\nWater1\r\n"}})},
          {"none", Fixture_LosImage({1, 0, 0, 0}, {})},
          {"records-off-a-word", [] {
             std::vector<u8> b = Fixture_LosImage({1, 0.2f, 0.2f, 0.2f}, {{{500, 500, 200}, {1, 1, 1, 1}, 100, 600, "Sector1\r\n"}});
             b.insert(b.begin() + 36, 0xEE);
             const u32 offset = 37;
             std::memcpy(b.data() + 32, &offset, 4);
             return b;
           }()}};
}
