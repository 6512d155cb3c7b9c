// Readers of .LEV chunks owned by other world modules, and the level-start
// calls of triggers, zones and camera paths.
#pragma once
#include "core/types.h"

// One animated face group of "LEVEL OBJECTS": its 700-byte record and the
// arrays that follow (size bytes in all).
void MeshObject_ReadRegister(const u8* group, u32 size);
// "LEVEL FACEFLAGS": 10-byte records, one per level face.
void FaceFlags_Read(const u8* body, u32 bodySize);
void Triggers_Read(const u8* body, u32 bodySize, u32 elementSize);
void Triggers_ResetAll();
i32 Zones_ReadChunk(const u8* body, u32 bodySize, u32 elementCount, u32 elementSize);
void Zones_FreeChunk();
// Reads the .CMR camera path and appends its nodes to gLevelCameras.
void CamPath_LoadInto(const char* path);
// Level unload: each animated group's own blocks, and the target lists of
// triggers with two or more targets.
void MeshObjects_FreeBlocks();
void Triggers_FreeTargets();
