// Seeds of the possessions' lists: the item list and the journal files.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/possessions_data.h"

FUZZ_SEEDS(inventory_list) {
  return {{"demo", FuzzSeed_Text(Fixture_ItemListText())},
          {"flags", FuzzSeed_Text(".!&Key\tGold key\tOne|two\r\n.Ab@cd\tGold\r\n.@!X\tT\tD\r\n.AB\t!C\tD\tE\r\n")},
          {"unended", FuzzSeed_Text("noise\r\n.A\t\t\tTitle\t\tDesc\r\n.LONE")}};
}

// The three files one after another, a zero byte between them.
FUZZ_SEEDS(journal_lists) {
  std::string demo;
  for (i32 kind = 0; kind < 3; ++kind) (demo += Fixture_JournalText(kind)) += std::string(1, '\0');
  return {{"demo", FuzzSeed_Text(demo)},
          {"headers", FuzzSeed_Text(std::string("before\r\n#2_7\r\n\r\nA\r\n\r\nB\r\n\r\n#20_1\r\nX\r\n#0_3\r\n#9\r\nY") +
                                    std::string(1, '\0') + "#1_1\nno CR\r#1_1\r\nagain" + std::string(1, '\0') +
                                    "   \r\n#-5_-2\r\n\r\n")}};
}
