/*
 * Loads a sector level through a .NOS file in a temporary directory, raising gSectorLevel only
 * after the build succeeds; freeing cuts the materials back to gBaseTextureCount.
 */
#include "tests/support/sector_fixture.h"

#include "render/material.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/nos_level.h"
#include "world/level.h"
#include "world/sector.h"

bool SectorFixture_Load(const NosFixture& level) {
  if (!Materials_Init()) return false;
  Sectors_InitContainers();
  Level_FreeObjects();
  TempDir dir;
  if (!NosLevel_Build(level, dir / "T.NOS")) return false;
  gSectorLevel = 1;
  return true;
}

void SectorFixture_Free() {
  Level_FreeObjects();
  Materials_Truncate(gBaseTextureCount);
  gSectorLevel = 0;
}
