// Stand-in until the platform message box lands: the text on stderr only.
#include "platform/msgbox.h"

#include <cstdio>

void Plat_MessageBox(const char* title, const char* text, PlatBoxIcon) {
  std::fprintf(stderr, "[%s] %s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
}
