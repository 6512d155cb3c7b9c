// Stand-in until script zones land: no zone to show.
#include "world/zone.h"

void Zones_DebugDraw() {}
