// pasm: assembles the text form of a script image into an image file.
//   pasm INPUT.pasm -o OUTPUT.pe0
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/vm_asm.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Turns one text source into a binary image: it reads the whole input into a string, lets
// VmAsm_Build assemble it and writes the bytes out. An empty image counts as a failed build. Exit
// status 2 means bad usage, 1 a failed step.
int main(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    // An -o with nothing after it falls through and is taken as the input name.
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      output = argv[++i];
    else
      input = argv[i];
  }
  if (!input || !output) {
    std::fprintf(stderr, "usage: pasm INPUT -o OUTPUT\n");
    return 2;
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pasm: cannot read %s\n", input);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  std::vector<u8> image = VmAsm_Build(text.str(), &error);
  if (image.empty()) {
    std::fprintf(stderr, "%s: %s\n", input, error.c_str());
    return 1;
  }
  if (!Fixture_WriteFile(output, image)) {
    std::fprintf(stderr, "pasm: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
