// The path resolver with hostile names: the input is a list of names (one a
// line), each resolved for reading and for creating, opened and read,
// stated, and searched for as a find pattern, in a small folder tree with
// case variants, as data paths from files, saves and scripts reach it.
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr size_t kMaxNames = 16;
constexpr int kMaxMatches = 64;

std::string gTree;

bool MakeTree() {
  gTree = Fuzz_TempDir("paths");
  if (gTree.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(gTree + "/Data/Level01", ec);
  fs::create_directories(gTree + "/DATA/level02", ec);
  fs::create_directories(gTree + "/Save", ec);
  for (const char* f : {"/Data/Level01/L01P1.LEV", "/Data/Level01/l01p1.lev", "/DATA/level02/L02P1.OFF",
                        "/Save/Quick.sav", "/setup.cfg", "/a.b.c", "/noext"})
    std::ofstream(gTree + f) << "bytes";
  return !ec;
}

void Try(const char* name) {
  char out[512];
  PlatFs_Resolve(name, out, sizeof out);
  PlatFs_Resolve(name, out, 8);
  PlatFs_ResolveCreate(name, out, sizeof out);
  if (const i32 h = PlatFs_Open(name, PLATFS_READ)) {
    char bytes[64];
    PlatFs_Read(h, bytes, sizeof bytes);
    PlatFs_Close(h);
  }
  PlatFsInfo info;
  PlatFs_Stat(name, &info);
  const i32 find = PlatFs_FindFirst(name, &info);
  if (find >= 0) {
    for (int i = 0; i < kMaxMatches && PlatFs_FindNext(find, &info); ++i) {
    }
    PlatFs_FindClose(find);
  }
  PlatFs_WildcardMatch(name, "L01P1.LEV");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool ready = MakeTree();
  if (!ready) std::abort();
  char previous[4096];
  if (!PlatFs_GetCwd(previous, sizeof previous) || !PlatFs_SetCwd(gTree.c_str())) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (size_t n = 0; n < kMaxNames && at <= text.size(); ++n) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    Try(text.substr(at, end - at).c_str());
    at = end + 1;
  }
  PlatFs_SetCwd(previous);
  return 0;
}
