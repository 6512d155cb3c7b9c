// Sector levels for tests: a .NOS fixture written to a file, loaded and built
// into gSectors and gLevelObjects through the real loader.
#pragma once
#include "tests/fixtures/nos_writer.h"

#include <string>

// Materials and the sector containers must be set up. False when the file
// cannot be written or the loader refuses it.
bool NosLevel_Build(const NosFixture& level, const std::string& path);
