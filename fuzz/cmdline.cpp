// The command line: the settings text in parentheses split from the rest,
// then parsed into the script machine's settings, pair by pair too.
#include "fuzz/support/fuzz_support.h"
#include "script/vm.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  FuzzBlockCheck check;
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a zero byte
  char settings[1024], rest[1024];
  SplitNameParen(settings, sizeof settings, rest, sizeof rest, text.c_str());
  VmSettings s;
  VM_ParseSettings(settings, &s);
  VM_ParseSettings(text.c_str(), &s);
  char key[64], value[260];
  const char* p = text.c_str();
  for (int i = 0; p && i < 4096; ++i) p = VM_NextSetting(p, key, value);
  return 0;
}
