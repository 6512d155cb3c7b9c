// Level cameras: the camera nodes of a part, from its level file or its .CMR
// path file, linked forwards and backwards.
#pragma once
#include "actors/camera.h"
#include "core/containers.h"
#include "core/maths.h"

#include <cstddef>
#include <vector>

struct LevelCamera {
  Vec3 position;
  u32 angles[3];  // 16-bit angle units
  u32 reserved24;
  f32 reserved28, reserved32;
  u8 reserved36[16];
  i32 next, next2;
  i32 previous, previous2;
};
static_assert(sizeof(LevelCamera) == 68);
static_assert(offsetof(LevelCamera, next) == 52);

// The .CMR path header as held while its nodes are loaded (native memory:
// no script sees it).
struct CamPathFile {
  u8 header[84];
  i32 nodeCount;
  std::vector<u8> nodes;  // nodeCount x 28 bytes
};

// Index of the current node in gLevelCameras: the camera goal's last word,
// so snapshots keep it.
inline i32& gCurLevelCamera = gCameraGoal.levelCamera;

// 1 when the file was read (the header is cleared first either way); a file
// whose node count does not fit it reads no nodes.
i32 CamPath_Load(const char* path, CamPathFile* file);
// Appends the loaded nodes to gLevelCameras, then frees them and clears the header.
i32 CamPath_AddNodes(CamPathFile* file);
// The node of index, or null.
LevelCamera* LevelCamera_At(i32 index);
// Links of nodes from first on that name no node point at their own node.
void LevelCameras_CheckLinks(i32 first);
// Level start, when the level file gave no nodes: CamPath_Load, then
// CamPath_AddNodes.
void CamPath_LoadInto(const char* path);
