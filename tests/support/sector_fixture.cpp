#include "tests/support/sector_fixture.h"

#include "render/material.h"
#include "tests/fixtures/temp_dir.h"
#include "world/level.h"
#include "world/nos.h"
#include "world/sector.h"

bool SectorFixture_Load(const NosFixture& level) {
  if (!Materials_Init()) return false;
  Sectors_InitContainers();
  TempDir dir;
  const std::string path = dir / "T.NOS";
  if (!Fixture_WriteFile(path, Fixture_NosImage(level))) return false;
  u32 size = 0;
  u8* image = Nos_Load(path.c_str(), &size);
  if (!image) return false;
  Level_FreeObjects();
  Level_BuildObjects(image);
  Nos_Free(image);
  gSectorLevel = 1;
  return true;
}

void SectorFixture_Free() {
  Level_FreeObjects();
  Materials_Truncate(gBaseTextureCount);
  gSectorLevel = 0;
}
