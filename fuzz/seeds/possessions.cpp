// Seeds of the possessions' lists: the item list.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/possessions_data.h"

FUZZ_SEEDS(inventory_list) {
  return {{"demo", FuzzSeed_Text(Fixture_ItemListText())},
          {"flags", FuzzSeed_Text(".!&Key\tGold key\tOne|two\r\n.Ab@cd\tGold\r\n.@!X\tT\tD\r\n.AB\t!C\tD\tE\r\n")},
          {"unended", FuzzSeed_Text("noise\r\n.A\t\t\tTitle\t\tDesc\r\n.LONE")}};
}
