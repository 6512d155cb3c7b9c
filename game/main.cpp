// Process entry: the arguments become the command line of the start-up.
#include "game/game.h"

#include <string>

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(nullptr, nullptr, commandLine.c_str(), 10 /* SW_SHOWDEFAULT */);
}
