// Level cameras: the .CMR camera path and the links of the level's nodes.
#include "world/campath.h"

#include "core/file.h"
#include "core/log.h"
#include "world/level.h"
#include "world/levelcontent.h"

#include <cstdlib>
#include <cstring>


namespace {

// Turns a .CMR file into linked LevelCamera records. CamPath_Load copies the header and raw nodes
// into a CamPathFile, CamPath_AddNodes converts them and appends them to gLevelCameras, and
// CamPath_LoadInto runs the two in that order. Links are indices into the whole array, so
// LevelCameras_CheckLinks can test them against its count.
constexpr u32 kCmrHeaderAt = 8, kCmrHeaderSize = 84, kCmrNodesAt = 92, kCmrNodeSize = 28;

// Radians to angle units, the sense of the path turned round: a full turn is
// added once to a negative angle. Worked in double, so that a quarter turn
// stays just below 49152 units.
u32 AngleUnits(f32 radians) {
  // Zero radians gives -0.0, which is not below 0, so it stays 0 and does not become a full turn.
  f64 a = -f64(radians);
  if (a < 0.0) a += f64(6.2831855f);
  return u32(Math_TruncI32(a * f64(10430.378f)));
}

}  // namespace

LevelCamera* LevelCamera_At(i32 index) { return RecordArray_Get<LevelCamera>(&gLevelCameras, index); }

i32 CamPath_Load(const char* path, CamPathFile* file) {
  std::memset(file->header, 0, sizeof file->header);
  file->nodeCount = 0;
  file->nodes.clear();
  u32 size = 0;
  u8* image = File_ReadAll(path, &size);
  if (!image) return 0;
  if (size >= kCmrNodesAt) {
    std::memcpy(file->header, image + kCmrHeaderAt, kCmrHeaderSize);
    i32 count;
    std::memcpy(&count, file->header + 24, 4);
    // The product is taken in 64 bits so that a huge count cannot wrap; two nodes need 92 + 56 =
    // 148 bytes.
    if (count >= 0 && kCmrNodesAt + u64(count) * kCmrNodeSize <= size) {
      file->nodeCount = count;
      file->nodes.assign(image + kCmrNodesAt, image + kCmrNodesAt + u64(count) * kCmrNodeSize);
    } else {
      Log_Add3("Camera path node count does not fit the file: no nodes in ", path, nullptr);
    }
  } else {
    Log_Add3("Camera path file too short: ", path, nullptr);
  }
  std::free(image);
  // Reset even when the file held no usable nodes, but not when it could not be read.
  gCurLevelCamera = 0;
  return 1;
}

i32 CamPath_AddNodes(CamPathFile* file) {
  // Taken before the first append, which changes the count.
  const i32 base = gLevelCameras.count;
  const i32 n = file->nodeCount;
  for (i32 k = 0; k < n; ++k) {
    const u8* node = file->nodes.data() + u64(k) * kCmrNodeSize;
    LevelCamera c{};
    std::memcpy(&c.position, node + 4, 12);
    for (i32 i = 0; i < 3; ++i) {
      f32 radians;
      std::memcpy(&radians, node + 16 + 4 * i, 4);
      c.angles[i] = AngleUnits(radians);
    }
    c.reserved28 = c.reserved32 = 250.0f;
    // The ends link to themselves: with base 5 and three nodes, next is 6, 7, 7 and previous is 5,
    // 5, 6.
    c.next = c.next2 = k + 1 < n ? base + k + 1 : base + k;
    c.previous = c.previous2 = k > 0 ? base + k - 1 : base;
    if (gLevelCameras.recordSize == i32(sizeof c)) RecordArray_Append(&gLevelCameras, &c);
  }
  file->nodes.clear();
  file->nodes.shrink_to_fit();
  file->nodeCount = 0;
  std::memset(file->header, 0, sizeof file->header);
  return 0;
}

void CamPath_LoadInto(const char* path) {
  CamPathFile file{};
  if (CamPath_Load(path, &file)) CamPath_AddNodes(&file);
}

void LevelCameras_CheckLinks(i32 first) {
  for (i32 i = first < 0 ? 0 : first; i < gLevelCameras.count; ++i) {
    LevelCamera* c = LevelCamera_At(i);
    if (!c) continue;
    for (i32* link : {&c->next, &c->next2, &c->previous, &c->previous2})
      if (*link < 0 || *link >= gLevelCameras.count) *link = i;
  }
}
