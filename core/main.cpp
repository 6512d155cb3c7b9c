// Process entry: hands the command line to the engine's start-up.
#include <cstdio>

int main(int, char**) {
  std::fprintf(stderr, "quorlane: nothing to run yet\n");
  return 0;
}
