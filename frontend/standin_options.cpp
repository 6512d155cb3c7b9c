// Stand-in until the options and controls pages land: an empty page that
// Esc leaves, and the dynamic-lighting switch they set.
#include "frontend/menu.h"

#include "core/input.h"

i32 gDynamicLighting = 1;

void OptionsPage_Frame() {}
i32 OptionsPage_Input() {
  if (gEscPressed) {
    Input_Flush();
    OptionsPage_Leave();
  }
  return 1;
}
void OptionsPage_Leave() { gMenuOptionsPage = 0; }
