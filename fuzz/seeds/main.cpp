// fuzzseeds: writes the seed corpus of every fuzz target (or of the named
// ones) from the tests/fixtures builders.
//   fuzzseeds OUT_DIR [TARGET...]
// Old seed-* files of a target go first; its other files (reproducers of
// mended findings) stay.
#include "fuzz/seeds/seeds.h"

#include "tests/fixtures/byte_writer.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace {
std::map<std::string, FuzzSeedFn>& Registry() {
  static std::map<std::string, FuzzSeedFn> r;
  return r;
}
}  // namespace

FuzzSeedRegistrar::FuzzSeedRegistrar(const char* target, FuzzSeedFn fn) { Registry()[target] = fn; }

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzzseeds OUT_DIR [TARGET...]\n");
    return 2;
  }
  std::set<std::string> only(argv + 2, argv + argc);
  for (const std::string& name : only) {
    if (!Registry().count(name)) {
      std::fprintf(stderr, "fuzzseeds: no target %s\n", name.c_str());
      return 2;
    }
  }
  for (const auto& [target, fn] : Registry()) {
    if (!only.empty() && !only.count(target)) continue;
    const fs::path dir = fs::path(argv[1]) / target;
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.path().filename().string().rfind("seed-", 0) == 0) fs::remove(e.path(), ec);
    for (const FuzzSeed& s : fn()) {
      if (!Fixture_WriteFile((dir / ("seed-" + s.name)).string(), s.bytes)) {
        std::fprintf(stderr, "fuzzseeds: cannot write %s/seed-%s\n", dir.c_str(), s.name.c_str());
        return 1;
      }
    }
  }
  return 0;
}
