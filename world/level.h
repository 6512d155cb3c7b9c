// Level parts: which part is current, its files, and its start, advance and
// unload.
#pragma once
#include "core/containers.h"
#include "core/maths.h"

constexpr i32 kLevelCount = 16;
// Parts of each level by level number; entry 0 is not a level.
extern const i32 LevelPartCounts[kLevelCount + 1];
// LevelPartCounts[level], 0 for a number outside the table (G_LevelNum is a
// script variable and may hold anything).
i32 Level_PartCount(i32 level);

// Script host variables, two words in the script space.
extern i32& G_LevelNum;      // 1..16
extern i32& G_LevelPartNum;  // 1..3
// Their space addresses, for the host variable table.
u32 Level_NumAddress();
u32 Level_PartNumAddress();
// The host function Game_EndLevel: the main loop advances to the next part.
void Level_RequestEnd();

extern char gLevelPartName[16];  // "L%02dP%1d"
extern char gLevelDir[32];       // "DATA\LEVEL%02d\"
extern char gLevelPath[64];      // the level file being opened

extern i32 gLevelLoaded;
extern i32 gSectorLevel;
extern i32 gLevelEndRequest;
extern i32 gLevelJumpRequest;
extern i32 gContinuePlay;
extern i32 gPlayIntro;
extern i32 gGameEnding;
extern i32 gLevelFrozen;
extern i32 gWorldVisible;
extern i32 gSkipPresentOnce;
// The main loop's next pass draws nothing (and clears this).
extern i32 gSkipRenderOnce;
extern i32 gPrismetGrantLock;
extern i32 gLevelStartActorCount;


// Per-level containers made by Level_Start (gActorList: actors/actor.h).
extern RecordArray gMeshObjects;
extern RecordArray gTriggers;
extern RecordArray gLevelCameras;
extern RecordArray gTextPlanes;
extern RecordArray gAniSoundList;
extern RecordArray gDeferredWater;
extern RecordArray gContacts;
extern PtrArray gZones;
extern PtrArray gDrawCallbacks;
// Draw functions queued for one frame in gDrawCallbacks are stored by id,
// never by address: the id a function registered under.
using DrawCallback = void (*)();
u32 DrawCallback_Register(DrawCallback fn);
// Queues the function for this frame once (add-unique).
void DrawCallback_Queue(DrawCallback fn);
// The frame's pass: each queued function once, then the queue emptied.
void DrawCallbacks_Run();

// The frame clock's update of each frame: the clock's step (none while the
// level is frozen), the texture phase, and the per-frame drawing counters
// back to 0. Run by the main loop, and by the loading and fade frames here.
void Timer_UpdateFrame();
// The whole frame the level switch draws while its fade-out runs: the
// program's frame driver, installed at start-up. While none is installed the
// switch does not wait for the fade.
extern void (*gLevelFadeFrame)();

void Level_Advance();
i32 Level_Start();
// Destroys every actor, last first, and frees gActorList.
void Level_DestroyActors();
void Level_FreeResources();
void Camera_Reset();
// The level containers made once at start-up.
void Level_InitContainers();
// Frees them with the groups and models left in them (shutdown, no level
// loaded).
void Level_FreeContainers();
// Sets gLevelPartName and gLevelDir from G_LevelNum and G_LevelPartNum.
void Level_SetNames();
// gLevelPath = gLevelDir + gLevelPartName + "." + extension.
const char* Level_FilePath(const char* extension);
// The path of another part's file, "DATA\LEVEL%02d\L%02dP%1d.%s", in gLevelPath.
const char* Level_PartFilePath(i32 level, i32 part, const char* extension);

// ---- The level content file (.LEV) ---------------------------------------------
struct TextPlane {
  u8 bytes[120];
};
constexpr u32 kLevelCameraRecord = 68;
constexpr u32 kActorRecordSize = 216;
constexpr u32 kActorObjectHeader = 160;
constexpr u32 kEffectsListRecord = 124;
constexpr u32 kZoneRecordSize = 44;
constexpr u32 kMeshObjectHead = 700;

// Sets the start placement of MainActorControl from "START LOCATION"
// (cleared first, with startCamera).
void LevelFile_Read(const char* path);
void LevelFile_ReadRecoverInfo(const u8* body, u32 bodySize);

// Closes the running part (nothing when none is loaded); shutdown calls it too.
void Level_Unload();
