/*
 * Passes a fixture through a file and Nos_Load to Level_BuildObjects, then frees the loaded image.
 */
#include "tests/support/nos_level.h"

#include "world/nos.h"
#include "world/sector.h"

bool NosLevel_Build(const NosFixture& level, const std::string& path) {
  if (!Fixture_WriteFile(path, Fixture_NosImage(level))) return false;
  u32 size = 0;
  u8* image = Nos_Load(path.c_str(), &size);
  if (!image) return false;
  Level_BuildObjects(image);
  Nos_Free(image);
  return true;
}
