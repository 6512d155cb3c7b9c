// mkdemo: writes the demo data directory (the levels of the demo game, fonts,
// interface art, sounds, videos, setup.cfg).
//   mkdemo DATA_DIR
// The script image "Mirn.pe0" is assembled from tools/demo/mirn.pasm by pasm.
#include "tests/fixtures/demo_data.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdemo DATA_DIR\n");
    return 2;
  }
  if (!DemoData_Write(argv[1])) {
    std::fprintf(stderr, "mkdemo: cannot write the demo data under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
