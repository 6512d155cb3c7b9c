// Script zones.
#pragma once

// Developer display of the zones.
void Zones_DebugDraw();
