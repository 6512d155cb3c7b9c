// Stand-in until sector levels land: no sector level is ever loaded, so the
// passes have nothing to do.
#include "world/sector.h"

void Vis_BuildVisibleSectors() {}
void Vis_RenderSectors() {}
void Vis_DebugOverlay() {}
void LightSet_Update(LightSet*) {}
