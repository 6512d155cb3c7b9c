// The life of a level part: advance, start, unload.
#include "world/level.h"

#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/clip.h"
#include "actors/effect.h"
#include "actors/fade.h"
#include "actors/mainactor.h"
#include "actors/skelanim.h"
#include "actors/skeleton.h"
#include "actors/spellcast.h"
#include "audio/sound.h"
#include "audio/video.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/timer.h"
#include "frontend/frontend.h"
#include "frontend/journal.h"
#include "frontend/spellbook.h"
#include "render/camera.h"
#include "render/font.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/render.h"
#include "render/view.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "world/levelcontent.h"
#include "world/levelmesh.h"
#include "world/object.h"
#include "world/scenery.h"
#include "world/sector.h"
#include "world/trigger.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Moves the game from one level part to the next: picks the part, tears down the running one,
// loads the new one and hands it over ready to play. Level_Advance works out the next level and
// part numbers, or follows a jump request, and calls Level_Start, which unloads what is loaded
// before it makes containers, geometry, actors and sound in a fixed order. Flags such as
// gContinuePlay, gGameEnding and gPendingSnapshot are set before Level_Start and steer it.
// Geometry comes from a sector file or, without one, from a mesh file. The file also keeps the
// per-frame queue of draw functions.
const i32 LevelPartCounts[kLevelCount + 1] = {101, 1, 1, 1, 2, 3, 1, 1, 1, 2, 1, 2, 1, 2, 1, 3, 2};

namespace {
// Scripts read and write the level and part numbers in place, so they live
// in the space; without them nothing can run.
i32* LevelVars() {
  // Made on the first call and shared by later ones, so both references below point into the same
  // 8-byte block.
  static i32* const vars = [] {
    i32* v = static_cast<i32*>(Space_Span(Space_Alloc(8, SpaceTag("LVAR")), 8));
    if (!v) {
      std::fprintf(stderr, "quorlane: cannot make the level number words\n");
      std::abort();
    }
    v[0] = v[1] = 1;
    return v;
  }();
  return vars;
}
}  // namespace

// Bound during static initialisation, so the script space must already be able to allocate before
// the main program runs.
i32& G_LevelNum = LevelVars()[0];
i32& G_LevelPartNum = LevelVars()[1];
i32 gLevelLoaded = 0;
i32 gSectorLevel = 0;
i32 gLevelEndRequest = 0;
i32 gLevelJumpRequest = 0;
i32 gContinuePlay = 0;
i32 gPlayIntro = 0;
i32 gGameEnding = 0;
i32 gLevelFrozen = 0;
i32 gWorldVisible = 0;
i32 gSkipPresentOnce = 0;
i32 gSkipRenderOnce = 0;
void (*gLevelFadeFrame)() = nullptr;
i32 gPrismetGrantLock = 0;
i32 gLevelStartActorCount = 0;

RecordArray gMeshObjects, gTriggers, gLevelCameras, gTextPlanes, gDeferredWater, gContacts;
PtrArray gZones, gDrawCallbacks;

namespace {
// A local static, so that registering works even from another file's static initialiser, whatever
// the order.
std::vector<DrawCallback>& DrawCallbacks() {
  static std::vector<DrawCallback> table;
  return table;
}
}  // namespace

// Ids start at 1 and follow the order of registration: the third distinct function gets 3, and
// registering it again finds it and returns 3. Entries are not removed, so an id stays good for
// the whole run.
u32 DrawCallback_Register(DrawCallback fn) {
  std::vector<DrawCallback>& table = DrawCallbacks();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == fn) return u32(i + 1);
  table.push_back(fn);
  return u32(table.size());
}

void DrawCallback_Queue(DrawCallback fn) { PtrArray_AddUnique(&gDrawCallbacks, DrawCallback_Register(fn)); }

void DrawCallbacks_Run() {
  const std::vector<DrawCallback>& table = DrawCallbacks();
  // The count is read again on each step and the table is indexed afresh, so a callback may
  // register or queue another function while the pass runs. An id outside the table is passed
  // over.
  for (i32 i = 0; i < gDrawCallbacks.count; ++i) {
    const u32 id = PtrArray_Get(&gDrawCallbacks, i);
    if (id >= 1 && id <= table.size()) table[id - 1]();
  }
  gDrawCallbacks.count = 0;
}

void Timer_UpdateFrame() {
  Render_AdvancePhase(Timer_Advance(gLevelFrozen != 0));
  // A new frame: the drawing counters start again.
  gLandscapeFacesDrawn = 0;
}

namespace {

// A chain of .NOS links longer than this has looped.
constexpr i32 kMaxNosLinks = 48;

// The span points into the caller's temporary word list, which lives only until the call returns.
void Call(const char* name, std::initializer_list<u32> words) {
  VM_CallByName(name, std::span<const u32>(words.begin(), words.size()));
}

template <typename Fn, typename... Args>
void Slot(Fn* fn, Args... args) {
  if (fn) fn(args...);
}

// Frees before it makes, so a new start does not leak the last part's block. Arrays already freed
// by Level_FreeResources come through here again, so the free has to accept them.
void ResetRecords(RecordArray* a, i32 recordSize, i32 capacity, i32 growth, u32 kind = kSpaceRecords) {
  RecordArray_Free(a);
  RecordArray_Init(a, recordSize, capacity, growth, kind);
}
void ResetPtrs(PtrArray* a, i32 capacity, i32 growth) {
  PtrArray_Free(a);
  PtrArray_Init(a, capacity, growth);
}

void CreateContainers() {
  ResetPtrs(&gActorList, 50, 20);
  ResetRecords(&gMeshObjects, 700, 10, 20);
  ResetRecords(&gTriggers, kTriggerRecordSize, 10, 20, kSpaceTriggers);
  ResetRecords(&gLevelCameras, kLevelCameraRecord, 30, 20);
  ResetRecords(&gTextPlanes, sizeof(TextPlane), 10, 20);
  ResetRecords(&gAniSoundList, kSoundSampleRecord, 10, 20);
  Mesh_FreeDeferred();
  Mesh_InitDeferred();
  ResetRecords(&gDeferredWater, 8, 10, 10);
  ResetRecords(&gContacts, 184, 20, 10);
  PtrList_Free(&gVisibleCells);
  PtrList_Init(&gVisibleCells, 10, 5);
  Zones_FreeChunk();
  ResetPtrs(&gZones, 8, 4);
}

// Frees each record's sample data (its last word) from the last record down.
void FreeSamples(RecordArray* list) {
  for (i32 i = list->count - 1; i >= 0; --i)
    if (const u32* r = RecordArray_Get<u32>(list, i)) Space_Free(r[kSoundSampleRecord / 4 - 1]);
  // The list itself goes too: a caller that needs it afterwards must make it again, as
  // Level_FreeResources does for the 2D and 3D lists.
  RecordArray_Free(list);
}

// Draws and presents one whole frame by itself, because Level_Start does not return to the main
// loop until the part is loaded.
void LoadingScreen() {
  Timer_UpdateFrame();
  // The view is set up with -1 in place of the sky box, then the old value is put back for later
  // frames.
  const i32 sky = gCamera.skyBoxDraw;
  gCamera.skyBoxDraw = -1;
  Camera_SetupView();
  gCamera.skyBoxDraw = sky;
  Slot(R_DepthFunc, 7);
  Slot(R_ColorCombine, 6);
  Slot(R_AlphaCombine, 2);
  gCurrentFontIndex = 1;
  Font_DrawTextShadow("Loading...", 320.0f, 180.0f, 40.0f, 3.0f, 0xFF000000u, 0xFFFFFFFFu);
  gCurrentFontIndex = 0;
  Slot(R_TexMemFrame);
  Slot(R_SwapBuffers);
}

void SetPossessions() {
  Prismet_EndDrag();
  if (gContinuePlay) {
    // The index moves on only past a kept item: after a removal the next item has slid into the
    // same place. With items 0 and 1 both not carried, index 0 is removed twice.
    for (i32 i = 0; i < gPlayerItems.count;)
      if (Item_Flags(i) & kItemCarriedFlag)
        ++i;
      else
        Items_RemoveAt(i);
    // Held at 1 for the rest of the load when play continues; Level_Start clears it once the part
    // is ready.
    gPrismetGrantLock = 1;
    Interface_ResetForLevel();
    PrismetStock_TopUpForLevel();
  } else {
    // Only the counts go to 0; the arrays keep their storage for the new game.
    gPlayerSpells.count = gPrismets.count = gPrismetBar.count = gPlayerItems.count = 0;
    Journal_Reset();  // a new game knows no entry yet (a loaded game's come with its snapshot)
    PrismetStock_TopUpForLevel();
    gPrismetGrantLock = 0;
    Interface_ResetState();
    Interface_ResetForLevel();
    gPlayTimeMs = 0;
  }
  // Both branches may have changed the known spells, so the selected one is checked again and
  // replaced by a search from the start of the list.
  if (!Spell_IsCastable(gInterfaceState.currentSpell))
    gInterfaceState.currentSpell = Spell_NextCastable(-1);
}

// Reads the .NOS geometry, following link files; false when there is none
// (the part is a mesh level).
bool LoadSectorGeometry() {
  // Level_FilePath also writes gLevelPath, which Nos_Load reads below, so this log call cannot be
  // dropped without setting the path some other way.
  Log_Add3("Loading ", Level_FilePath("NOS"), nullptr);
  // The lowest finite float: no finite height lies below this water level until something sets a
  // real one.
  if (MainActorControl* c = MainActor_GetControl()) c->waterLevel = -FLT_MAX;
  u32 size = 0;
  u8* image = Nos_Load(gLevelPath, &size);
  u32 seen[kMaxNosLinks][2];
  i32 links = 0;
  // A link record is 12 bytes: the tag, then the level and the part whose geometry to use instead.
  // The file it names may be a link as well, hence the loop.
  while (image && size >= 12 && std::memcmp(image, "NOSL", 4) == 0) {
    u32 level, part;
    std::memcpy(&level, image + 4, 4);
    std::memcpy(&part, image + 8, 4);
    Nos_Free(image);
    // Cleared at once, so that leaving the loop below reports no geometry instead of a freed
    // image.
    image = nullptr;
    bool looped = links == kMaxNosLinks;
    for (i32 i = 0; i < links && !looped; ++i) looped = seen[i][0] == level && seen[i][1] == part;
    // The starting part is not in the seen list, so it is compared apart. From part 1/1, links to
    // 2/1, 3/1 and 2/1 again stop at the third, which matches the first entry; the caller then
    // tries the mesh file.
    if (looped || (i32(level) == G_LevelNum && i32(part) == G_LevelPartNum)) {
      Log_Add("Link files form a loop: no sector geometry");
      break;
    }
    seen[links][0] = level;
    seen[links][1] = part;
    ++links;
    image = Nos_Load(Level_PartFilePath(i32(level), i32(part), "NOS"), &size);
  }
  // The loop takes records of 12 bytes or more, so a tag still here means a record of 4 to 11
  // bytes.
  if (image && size >= 4 && std::memcmp(image, "NOSL", 4) == 0) {
    Nos_Free(image);  // a cut link record
    image = nullptr;
  }
  if (!image) return false;
  Level_BuildObjects(image);
  // The image goes right after the build, so nothing built may keep a pointer into it.
  Nos_Free(image);
  gSectorLevel = 1;
  // The light file stays with the level until unload.
  u8* lights = Los_Load(Level_FilePath("LOS"), &size);
  if (lights) LightSet_InitFromLos(lights, size);
  return true;
}

void LoadSound() {
  // One search: the lists' lookups ask once after others' changes.
  const FileLookupBurst burst;
  gMusicTrack = -1;
  gMusicPhase = 0;
  gMusicStartAt = 0;
  char path[300];
  SoundList_Load(File_PreferInstallPath("DATA\\sound\\gameSND.lst"), &gSoundBankGame);
  std::snprintf(path, sizeof path, "%smusic.lst", gLevelDir);
  SoundList_Load(File_PreferInstallPath(path), &gSoundBankMusic);
  // A null name becomes an empty string, since formatting a null pointer with %s is undefined; the
  // path is then just the sound folder.
  std::snprintf(path, sizeof path, "DATA\\sound\\%s", gMainActorSoundList ? gMainActorSoundList : "");
  SoundList_Load(File_PreferInstallPath(path), &gSoundBankHeroine);
  SoundList_LoadLevel();
  SoundList_LoadLevel3D();
  SoundList_Load3D(File_PreferInstallPath("DATA\\sound\\MagicSND.ls3"), &gSoundBankMagic);
}

// Everything a started part made, after a start that failed.
void DropFailedStart() {
  Level_FreeResources();
  LevelMesh_Free();
  Level_FreeObjects();
  Los_Free();
  Effects_ResetAll();
}

}  // namespace

u32 Level_NumAddress() { return Space_AddrOf(&G_LevelNum); }
u32 Level_PartNumAddress() { return Space_AddrOf(&G_LevelPartNum); }

// Clears a pending jump, because Level_Advance looks at the jump first and would go there instead
// of to the next part.
void Level_RequestEnd() {
  gLevelEndRequest = 1;
  gLevelJumpRequest = 0;
}

// Level 4 gives 2 and level 17 gives 0. Level 0 passes the range check and gives its table entry,
// 101.
i32 Level_PartCount(i32 level) {
  return level >= 0 && level <= kLevelCount ? LevelPartCounts[level] : 0;
}

void Camera_Reset() {
  gCamera = CameraBlock{};
  // The globals mirror what the renderer was last told, so it is called only where the value
  // differs from the default. Each mirror is reset even when its renderer function is null.
  if (gClearColor != 0) {
    Slot(R_ClearColorChanged, 0u);
    gClearColor = 0;
  }
  if (gFogOn) {
    Slot(R_FogEnable, 0);
    gFogOn = 0;
  }
  if (gFogColor != 0) {
    Slot(R_FogColor, 0u);
    gFogColor = 0;
  }
  Sky_Clear();
  gFogWanted = 0;
  View_SetFov(90.0f);
}

// Level_Start runs this on every start, so the pools and lists below are made only when they have
// no data yet; making them again would lose the block they hold.
void Level_InitContainers() {
  Materials_Init();
  Sectors_InitContainers();
  if (!gGroupPool.data) RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
  if (!gModelList.data) PtrList_Init(&gModelList, 10, 5);
  if (!gMeshList.data) PtrArray_Init(&gMeshList, 50, 20);
  SoundLists_Init();
}

void Level_FreeContainers() {
  SkelAnim_FreeAll();
  RecordArray_Free(&gGroupPool);
  RecordArray_Free(&gClipPool);
  RecordArray_Free(&gSkeletonPool);
  // The models are freed through the list, so this must come before the list itself is freed.
  for (i32 i = 0; i < gModelList.count; ++i) Model_Free(PtrList_Get(&gModelList, i));
  PtrList_Free(&gModelList);
  PtrArray_Free(&gLevelObjects);
  PtrArray_Free(&gObjectCandidates);
  PtrArray_Free(&gMeshList);
  RecordArray_Free(&gSectors);
  RecordArray_Free(&gVisSectors);
  RecordArray_Free(&gFrustums);
}

// From the last to the first, while their groups, clips and skeletons are
// still there for what their destroy message and their state's release read.
void Level_DestroyActors() {
  // Counting down keeps the remaining indices valid even if destroying an actor takes its entry
  // out of the list.
  for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
  PtrArray_Free(&gActorList);
  // Both point at actors just destroyed and would dangle.
  gMainActor = gMainAdditional = nullptr;
}

void Level_FreeResources() {
  // On an unload the actors are already gone and this finds an empty list; after a failed start
  // this call is the one that destroys them.
  Level_DestroyActors();
  Materials_Truncate(gBaseTextureCount);
  // The groups' animations are reached through the pool, so they are freed before it is emptied.
  // Mesh object blocks and trigger targets below precede their arrays for the same reason.
  for (i32 i = 0; i < gGroupPool.count; ++i) Group_FreeAnims(RecordArray_Get<GroupRecord>(&gGroupPool, i));
  ResetRecords(&gGroupPool, sizeof(GroupRecord), 20, 20);
  for (i32 i = 0; i < gModelList.count; ++i) Model_Free(PtrList_Get(&gModelList, i));
  PtrList_Free(&gModelList);
  PtrList_Init(&gModelList, 10, 5);
  MeshObjects_FreeBlocks();
  RecordArray_Free(&gMeshObjects);
  Triggers_FreeTargets();
  RecordArray_Free(&gTriggers);
  RecordArray_Free(&gLevelCameras);
  RecordArray_Free(&gTextPlanes);
  FreeSamples(&gAniSoundList);
  FreeSamples(&gSoundList2D);
  RecordArray_Init(&gSoundList2D, kSoundSampleRecord, 10, 20);
  FreeSamples(&gSoundList3D);
  RecordArray_Init(&gSoundList3D, kSoundSampleRecord, 10, 20);
  LevelCells_Free();
  Automap_Free();
  PtrList_Free(&gVisibleCells);
  Mesh_FreeDeferred();
  RecordArray_Free(&gDeferredWater);
  RecordArray_Free(&gContacts);
  Zones_FreeChunk();
  PtrArray_Free(&gZones);
}

// Does nothing unless a start has finished. The cinematic and the game's close step run first,
// while actors and geometry still exist.
void Level_Unload() {
  if (!gLevelLoaded) return;
  Cinematic_Stop(0, 0);
  Game_LevelClose();
  Camera_Reset();
  GameState_Free(&gLevelStartState);
  RecordArray_Free(&gBeamPoints);
  // Playback stops before the banks whose samples it may be using are unloaded.
  SoundDevice_StopAll();
  gListenerPos = {100000.0f, 100000.0f, 100000.0f};
  SoundList_Unload3D(&gSoundBankMagic);
  SoundList_Unload3D(&gSoundBankLevel3D);
  SoundList_Unload(&gSoundBankQuest);
  SoundList_Unload(&gSoundBankHeroine);
  SoundList_Unload(&gSoundBankMusic);
  SoundList_Unload(&gSoundBankGame);
  LightSet_Free(&gFrameLights);
  Los_Free();
  // Must come before the skeletal animation data is freed, which the actors may still read while
  // they are destroyed.
  Level_DestroyActors();
  SkelAnim_FreeAll();
  Level_FreeResources();
  Level_FreeObjects();
  LevelMesh_Free();
  Effects_ResetAll();
  gLevelLoaded = 0;
  gTexLodShift = 1;
  if (G_Renderer == 0) Tmu_ReleaseAll();
  PtrArray_Free(&gDrawCallbacks);
  gMenuMusicChannel = -1;
  Water_Free();
  LandscapeBatches_Free();
  Interface_ClearSlot(16);
  Interface_ClearSlot(17);
}

// Returns 1 when the part is ready to play; 0 when only the ending was shown or when no geometry
// could be loaded, and then no level is loaded.
i32 Level_Start() {
  Flares_Clear();
  gMenuMusicChannel = -1;
  if (gMenuPage >= 0 || gMenuOpen) Menu_Close();
  // Unloading resets the camera itself, so the reset is called on its own only when nothing was
  // loaded.
  if (gLevelLoaded)
    Level_Unload();
  else
    Camera_Reset();
  G_FinalCinematic = 0;
  if (gPlayIntro) {
    Video_Play(File_PreferInstallPath("DATA\\VIDEO\\INTRO.BIK"));
    gPlayIntro = 0;
    GameState_Free(&gQuickSaveState);
  }
  // Checked after the unload and before the level number is used: at the end of the game that
  // number is one past the last level.
  if (gGameEnding) {
    Video_Play(File_PreferInstallPath("DATA\\VIDEO\\OUTRO.BIK"));
    gGameEnding = 0;
    return 0;
  }
  // One search: the start's lookups ask once whether others changed the
  // files (its own writes are seen at once).
  const FileLookupBurst burst;
  Water_Init(2300.0f, 3, 400);
  LoadingScreen();
  Level_InitContainers();
  CreateContainers();
  SetPossessions();
  Call("OnLevelLoad", {u32(G_LevelNum), u32(G_LevelPartNum)});
  Log_Add("Initializing level");

  gSectorLevel = 0;
  if (!LoadSectorGeometry()) {
    gSectorLevel = 0;
    // As with the sector file, building the path for the log also sets gLevelPath for the mesh
    // load below.
    Log_Add3("Loading ", Level_FilePath("OFF"), nullptr);
    if (!LevelMesh_Load(gLevelPath)) {
      Log_Add3("Can't load level mesh ", gLevelPath, nullptr);
      DropFailedStart();
      Menu_Open(0);
      return 0;
    }
  }
  Log_Add("Loading Level Resource");
  // Stays set while the actors are set up, the level file is read and the LevelInit script runs;
  // it is back to 0 before the actors are reset.
  gSuppressSpawnMsg = 1;
  MainActor_Setup();
  LevelFile_Read(Level_FilePath("LEV"));
  // The separate camera file is read only when the level file gave no cameras.
  if (gLevelCameras.count == 0) CamPath_LoadInto(Level_FilePath("CMR"));
  // Needs the geometry and its materials in place: each cell's faces are listed by material,
  // opaque before blended.
  LevelCells_Build();
  LoadSound();
  LightSet_Init(&gFrameLights, 0);
  Spells_LearnAvailable();
  Call("LevelInit", {});
  gSuppressSpawnMsg = 0;
  Triggers_ResetAll();
  Objects_ParseProps();
  Actors_ResetAll();
  // Run a second time because the LevelInit script, the object properties and the actor reset have
  // come in between.
  Spells_LearnAvailable();
  gLevelStartActorCount = gActorList.count;
  // Made only now, so a draw function queued during the load does not reach the first frame.
  ResetPtrs(&gDrawCallbacks, 10, 5);
  // Takes the clock's step here, so that the time spent loading does not fall into the first
  // played frame.
  Timer_UpdateFrame();
  Log_Add("LEVEL Loading done");

  Interface_Init();
  MainActor_ResetControl();
  Effects_BindToActors();
  Flare_LoadTextures(File_PreferInstallPath("DATA\\BASEDATA\\FLARE.GRP"));
  gLevelLoaded = 1;
  gWorldVisible = 1;
  gContinuePlay = gLevelFrozen = gPrismetGrantLock = 0;
  gSaveAllowed = 1;
  SpellCast_Reset();
  for (ActorRecord* r : {gMainActor.get(), gMainAdditional}) {
    if (!r) continue;
    AniCh_StopLayer(Actor_AnimState(r), 0);
    AniCh_StopLayer(Actor_AnimState(r), 1);
  }
  MainActor_PlayAnim(0, 0);
  // Saved before a pending snapshot is restored and before OnLevelStart runs, so it holds the part
  // as freshly loaded.
  GameState_Save(&gLevelStartState);
  if (gPendingSnapshot) {
    GameState_Restore(gPendingSnapshot);
    // A snapshot that is not marked for release stays with its other holder. The pending pointer
    // is cleared either way, so it serves one start only.
    if (gPendingSnapshot->releaseAfterRestore) GameState_Free(&gPendingSnapshot);
    gPendingSnapshot = nullptr;
  } else {
    // Runs for a fresh start only; a restored snapshot gets neither this script call nor the
    // fade-in.
    Call("OnLevelStart", {0u});
    gInterfaceState.currentItem = Inventory_NearestVisible(gInterfaceState.currentItem);
    Fade_Start(3, 1.2f, 0xFF000000u, 0.2f);
  }
  gSaveMessageTimer = 0;
  return 1;
}

void Level_Advance() {
  Input_Flush();
  if (gSoundDevice.ready)
    for (i32 i = 0; i < kSoundChannelCount; ++i) SoundChannel_Release(i);
  gLevelEndRequest = 0;
  gGameEnding = 0;
  // A jump finds the level and part numbers already set, so it skips the fade and the counting
  // below.
  if (gLevelJumpRequest) {
    Level_SetNames();
    Level_Start();
    gLevelJumpRequest = 0;
    gContinuePlay = 0;
    return;
  }
  // Stops the clock's step while the fade frames are drawn.
  gLevelFrozen = 1;
  Fade_Start(2, 0.7f, 0xFF000000u, 0.0f);
  // Without a frame driver nothing would move the fade on, so the loop is skipped instead of
  // spinning.
  while (gFade.active && gLevelFadeFrame) {
    Timer_UpdateFrame();
    gLevelFadeFrame();
  }
  gLevelFrozen = 0;
  G_LevelPartNum += 1;
  gContinuePlay = 1;
  // From level 4 part 1 the part becomes 2, which level 4 has. From part 2 it becomes 3, more than
  // 2, so play goes to level 5 part 1. From level 16 part 2 the level becomes 17 and the game
  // ends.
  if (G_LevelPartNum > Level_PartCount(G_LevelNum)) {
    G_LevelNum += 1;
    if (G_LevelNum <= kLevelCount) G_LevelPartNum = 1;
  }
  if (G_LevelNum > kLevelCount) {
    gGameEnding = 1;
    // With gGameEnding set this unloads the last part, plays the closing video and returns; the
    // numbers go back to 1 afterwards for a new game.
    Level_Start();
    gHudVisible = 0;
    gPendingSnapshot = nullptr;
    G_LevelNum = G_LevelPartNum = 1;
    Menu_Open(0);
    gContinuePlay = 0;
    return;
  }
  Level_SetNames();
  Level_Start();
  // Level_Start clears this only when it succeeds, so it is cleared here for a failed start too;
  // otherwise the next new game would keep the carried items.
  gContinuePlay = 0;
}
