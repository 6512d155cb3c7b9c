// Stand-in until the save/load page lands: an empty page that Esc leaves.
#include "frontend/menu.h"

#include "core/input.h"

void SaveLoadPage_Frame() {}
i32 SaveLoadPage_Input() {
  if (gEscPressed) {
    Input_Flush();
    SaveLoadPage_Leave();
  }
  return 1;
}
void SaveLoadPage_Leave() { gMenuSaveLoadPage = 0; }
