// A sector level loaded from a .NOS fixture (set-up included), for tests of what
// runs on sector levels (traces, the heroine's movement, projectiles).
#pragma once
#include "tests/fixtures/nos_writer.h"

// Loads the level's sectors and objects (gSectorLevel := 1); false when the
// image was refused.
bool SectorFixture_Load(const NosFixture& level);
// Frees the objects and sectors again (gSectorLevel := 0).
void SectorFixture_Free();
