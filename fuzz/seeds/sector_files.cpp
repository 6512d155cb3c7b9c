// Seeds of the sector level files: the .NOS geometry (a box room, two rooms
// joined by a portal with a door and a water object, the same with its arrays
// at odd places, the same without textures, a link file) and the .LOS
// lights.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/nos_writer.h"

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
          {"link", Fixture_NosLink(1, 2)}};
}

FUZZ_SEEDS(los) {
  return {{"two_lights", Fixture_LosImage({1, 0.2f, 0.2f, 0.2f},
                                          {{{500, 500, 200}, {1, 1, 0.9f, 0.8f}, 100, 600, "Sector1\r\nPillar1\r\n"},
                                           {{1500, 500, 200}, {1, 0.7f, 0.8f, 1}, 50, 400, "Sector2\r\nDoor1\r\nWater1\r\n"}})},
          {"none", Fixture_LosImage({1, 0, 0, 0}, {})}};
}
