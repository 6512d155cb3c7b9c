// Seed inputs of the fuzz targets, made by the tests/fixtures builders. Each
// fuzz/seeds/<target>.cpp registers its target's seeds with FUZZ_SEEDS;
// `fuzzseeds fuzz/corpus` writes them as fuzz/corpus/<target>/seed-<name>.
#pragma once
#include "core/types.h"

#include <string>
#include <vector>

struct FuzzSeed {
  std::string name;  // file name after "seed-": letters, digits, '-'
  std::vector<u8> bytes;
};
using FuzzSeedFn = std::vector<FuzzSeed> (*)();

struct FuzzSeedRegistrar {
  FuzzSeedRegistrar(const char* target, FuzzSeedFn fn);
};

#define FUZZ_SEEDS(target)                                                       \
  static std::vector<FuzzSeed> FuzzSeeds_##target();                             \
  static const FuzzSeedRegistrar gFuzzSeeds_##target(#target, FuzzSeeds_##target); \
  static std::vector<FuzzSeed> FuzzSeeds_##target()

inline std::vector<u8> FuzzSeed_Text(const std::string& s) { return {s.begin(), s.end()}; }
