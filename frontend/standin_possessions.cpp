// Stand-ins until the magic page lands: its hooks draw nothing.
#include "frontend/menu.h"

void MagicPage_Sheet() {}
void PrismetBar_Draw() {}
void PrismetBar_DrawDragged() {}
void PrismetBar_Scroll(i32) {}
void SpellGrid_Scroll(i32, i32) {}
