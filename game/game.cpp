/*
 * Carries the program from start to exit. WinMain takes the single-instance lock, reads the
 * settings, opens the log, the window, the script machine and the renderer, then runs Game_Init,
 * the main loop and Game_Shutdown. The order matters: settings come before whatever reads them,
 * and Game_Init counts on a working window and renderer. A quit inside a running script reaches
 * the same Game_Shutdown through a hook. The helpers mostly turn settings into the globals that
 * other subsystems read.
 */
#include "game/game.h"

#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/clip.h"
#include "actors/effect.h"
#include "actors/player.h"
#include "actors/spellcast.h"
#include "audio/sound.h"
#include "audio/video.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/pak.h"
#include "core/random.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "game/devkeys.h"
#include "game/frame.h"
#include "game/mainloop.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/d3d/d3d.h"
#include "render/font.h"
#include "render/glide/glide.h"
#include "render/glide/tmu.h"
#include "render/material.h"
#include "render/opengl/glbackend.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "world/level.h"
#include "world/scenery.h"
#include "world/sky.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

PlatLock* gInstanceMutex;
char gStartDir[4096];
i32 gScreenWidth, gScreenHeight;
u32 (*gDevKeyF11)();

namespace {

constexpr i32 kRendererGlide = 0, kRendererOpenGL = 1, kRendererD3D = 2, kRendererNone = 3;
constexpr u32 kSettingsSize = 1024;

// Past the lock check, each early return in WinMain must call this; a normal exit gets here
// through Game_Shutdown.
void ReleaseMutex() {
  PlatLock_Release(gInstanceMutex);
  gInstanceMutex = nullptr;
}

// A memory figure as "%d" can print it.
i32 MemoryFigure(u64 bytes) { return i32(std::min<u64>(bytes, INT_MAX)); }

void LogMemoryStatus() {
  PlatMemoryStatus st;
  Plat_MemoryStatus(&st);
  char line[128];
  // The figures are capped for the format: 8 GB free, 8589934592 bytes, is logged as 2147483647.
  std::snprintf(line, sizeof line, "Virtual %d  Page %d  Phisic %d", MemoryFigure(st.availVirtual),
                MemoryFigure(st.availPageFile), MemoryFigure(st.availPhysical));
  Log_Add(line);
  Log_FlushLast();
}

void StartLog() {
  Log_Start();
  Log_Add(" *** LOG STARTED ***");
  Log_FlushLast();
  Log_AddEmpty();
  Log_FlushLast();
  LogMemoryStatus();
}

void LogLine(const char* text) {
  if (!gGameLog.enabled) return;
  Log_Add(text);
  Log_FlushLast();
}

// Empty paths become the start directory; the install path gets its final
// backslash. Answers false when G_DataPath cannot be made current (play then
// stays in the start directory).
bool SettleDirectories() {
  // If the current directory can't be had, the start directory is an empty string, and paths that
  // were empty stay so.
  if (!PlatFs_GetCwd(gStartDir, sizeof gStartDir)) gStartDir[0] = 0;
  if (!G_DataPath[0]) std::snprintf(G_DataPath, sizeof G_DataPath, "%s", gStartDir);
  if (!G_InstallPath[0]) std::snprintf(G_InstallPath, sizeof G_InstallPath, "%s", gStartDir);
  const size_t n = std::strlen(G_InstallPath);
  // The backslash goes in only if it and the terminator both fit. For "C:\GAME" n is 7: index 7
  // takes the backslash, index 8 the terminator.
  if (n && G_InstallPath[n - 1] != '\\' && n + 1 < sizeof G_InstallPath) {
    G_InstallPath[n] = '\\';
    G_InstallPath[n + 1] = 0;
  }
  return PlatFs_SetCwd(G_DataPath);
}

// 0 means no renderer, which is also the answer for kRendererNone; WinMain treats both as a failed
// start.
i32 StartRenderer() {
  switch (G_Renderer) {
    case kRendererGlide: return Glide_Init(gMainWindow, &VideoSettings);
    case kRendererOpenGL: return GL_Init(gMainWindow, &VideoSettings);
    case kRendererD3D: return D3D_Init(gMainWindow, &VideoSettings);
    default: return 0;
  }
}

// Picks the back end by G_Renderer as StartRenderer does, so the setting must not change between
// the two calls.
void ShutdownRenderer() {
  switch (G_Renderer) {
    case kRendererGlide:
      Tmu_ReleaseAll();
      Glide_Shutdown();
      Materials_ResetResidency();
      break;
    case kRendererOpenGL: GL_Shutdown(); break;
    case kRendererD3D: D3D_Shutdown(); break;
    default: break;
  }
}

// Under the install path when a file is there, else relative to the data path.
void PlayVideo(const char* name) { Video_Play(File_PreferInstallPath(name)); }

void SetScreenMetrics() {
  gScreenWidth = G_ScreenX;
  gScreenHeight = G_ScreenY;
  gScreenWidthF = f32(gScreenWidth);
  gScreenHeightF = f32(gScreenHeight);
  gScreenCenterX = gScreenWidthF * 0.5f;
  gScreenCenterY = gScreenHeightF * 0.5f;
  // The factors are 1/640 and 1/480, so the scales are relative to a 640x480 screen: at 1024x768
  // both come to 1.6.
  gScreenScaleX = gScreenWidthF * 0.0015625f;
  gScreenScaleY = gScreenHeightF * 0.0020833334f;
  // Only the far distance is carried over from the old rectangle; the rest follows the new screen
  // size.
  gClipRect = {0.0f, 0.0f, kNearDistance, gScreenWidthF, gScreenHeightF, gClipRect.farZ};
  gLineClipRect = {0.0f, 0.0f, gScreenWidthF, gScreenHeightF};
}

// The back end is called only for values that are not already zero, so the globals must match what
// it was last told.
void ResetRenderState() {
  if (gClearColor) {
    R_ClearColorChanged(0);
    gClearColor = 0;
  }
  if (gFogOn) {
    R_FogEnable(0);
    gFogOn = 0;
  }
  if (gFogColor) {
    R_FogColor(0);
    gFogColor = 0;
  }
  gFogWanted = 0;
}

// Needs SetScreenMetrics first: the pointer's limits and its starting place in the middle come
// from the screen size.
void InitMouse() {
  gMouseCursor = {};
  gMouseCursor.x1 = gScreenWidthF;
  gMouseCursor.y1 = gScreenHeightF;
  gMouseCursor.x = gScreenWidthF * 0.5f;
  gMouseCursor.y = gScreenHeightF * 0.5f;
  gMouseSensitivity = Mouse_Sensitivity;
  gMouseInvert = Mouse_Invert;
}

void LoadFonts() {
  gFontCount = 0;
  for (const char* name : {"DATA\\BASEDATA\\BASEFNT1.OFF", "DATA\\BASEDATA\\GotFont.OFF"})
    Font_Load(File_PreferInstallPath(name), 33, 8, 8, -1.0f, 32.0f, 0.35f);
  gCurrentFontIndex = 0;
}

// One pointer shape per entry of "MPOINTER" (at most 8), each the material
// of its entry's model.
void InitPointer() {
  const GroupRecord* g = Group_At(Group_FindOrLoad("MPOINTER"));
  gCursorShapeCount = g ? i32(std::min<u32>(g->entryCount, kCursorShapeMax)) : 0;
  // Without the group the shape stays -1 with a count of 0. An entry without a model still gets
  // its quad, with material -1.
  gCursorShape = -1;
  if (!g) return;
  for (i32 i = 0; i < gCursorShapeCount; ++i) {
    const AnimEntry* e = Group_Entry(g, i);
    const Model* m = e ? Space_Ptr<Model>(e->model) : nullptr;
    ScreenRect_Corner(&gCursorQuads[i], -4.0f, 0.0f, 10.0f, 10.0f, m ? i32(m->material) : -1);
  }
  Cursor_SetShape(0);
  gCursorLocked = 0;
}

void SeedRandom() {
  // The clock in hundredths of a second, modulo 65536, so the first seed repeats about every 11
  // minutes: 1234567 ms gives 123456, then 57920. The second call keeps 12 bits of the first
  // number drawn, which leaves 4096 possible starting seeds.
  Random_Seed((Plat_TimeMs() / 10) % 65536);
  Random_Seed(u32(Random_Next()) & 0xFFF);
}

void InitVolumes() {
  // The settings themselves are clamped, and level and target start out equal. A sound device that
  // fails is only logged; start-up goes on.
  VOLUME_SFX = std::clamp(VOLUME_SFX, 0, 100);
  VOLUME_MUS = std::clamp(VOLUME_MUS, 0, 100);
  gMusicTarget = gMusicLevel = f32(VOLUME_MUS);
  gEffectsTarget = gEffectsLevel = f32(VOLUME_SFX);
  LogLine(SoundDevice_Init(gMainWindow) == 0 ? "Sound inited Ok" : "Sound init failed");
}

bool QuitPending() { return PlatWindow_QuitPending(gMainWindow); }

// A quit that arrives while a script runs (one stuck in a loop never returns
// to the main loop) ends the program as the main loop's quit does: the
// machine first, so that shutdown runs no more script code, then the rest,
// settings written, exit code 0.
[[noreturn]] void QuitFromScript() {
  VM_Free();
  Game_Shutdown();
  std::exit(0);
}

void RunInitScripts() {
  VM_CallInit1(&gScriptActorVar, &gScriptActorData);
  // Cleared between the two calls, so VM_CallGetQuestData starts from default quest data, whatever
  // the first call left there. Skipped when the machine has no such block.
  if (QuestData* q = VM_QuestData()) *q = QuestData{};
  VM_CallGetQuestData();
}

}  // namespace

u32 DevKeys_HurtMainActor() {
  if (!gLevelLoaded || !gMainActor) return 0;
  return Actor_Message(gMainActor, ActorMsg_Damage, 10, 1);
}

void Game_Init() {
  // First, because the mouse set-up further down reads the screen size from these globals.
  SetScreenMetrics();
  gDevKeyF11 = DevKeys_HurtMainActor;
  View_SetFov(90.0f);
  gCamera = {};
  ResetRenderState();
  Sky_Clear();
  gSkySprite = -1;
  View_SetFov(90.0f);
  gFieldOfView = 90.0f;
  G_LevelNum = G_LevelPartNum = 0;
  Joy_Init();
  Input_CreateDirectInput(gMainWindow, gInstance);
  Input_AcquireDevices(gAppActive);
  InitMouse();
  Materials_Init();
  SeedRandom();
  // The filter stays 0 while the fonts, pointer, lists and icons load; the quality setting is
  // applied only after the base textures are counted.
  gTextureFilter = 0;
  gTexMipmaps = 1;
  LoadFonts();
  InitPointer();
  Inventory_LoadList();
  Journal_LoadLists();
  Group_FindOrLoad("I_ICONS");
  QuickSave_ReadFile();
  // Taken after the shared sets are loaded, so their materials count as base textures. A shared
  // set loaded below this line would fall outside the count.
  gBaseTextureCount = Materials_Count();
  gTexMipmaps = 1;
  gTextureFilter = G_Quality;
  gTexLodBase = G_Quality;
  gTexAutoLod = 1;
  Timer_Start();
  gCaptureStepMs = 66;
  InitVolumes();
  SoundLists_Init();
  // Pointers into the global camera, so the gizmo follows later camera changes without being
  // updated.
  gGizmoCameraPosition = &gCamera.position;
  gGizmoCameraRotation = &gCamera.rotation;
  gLevelFadeFrame = Render_Frame;
  Level_InitContainers();
  SkelPools_Init();
  Effects_Init();
  gCinematic = {};
  MainMenu_Build();
  SpellCast_Init();
  PlayerControl_Init();
  // The element sizes are given in bytes, 168 for a spell and 16 for a Prismet, and must agree
  // with the records read from these arrays.
  RecordArray_Init(&gPlayerSpells, 168, 20, 10);
  RecordArray_Init(&gPrismets, 16, 20, 10);
  gBinkReady = Video_LoadBink();
  Pak_Open(&gCinematicArchive, File_PreferInstallPath("Data\\RCinemat.pak"), "DATA\\RCinemat\\");
  RunInitScripts();
  ActorHandlers_Register();
  PlatWindow_Raise(gMainWindow);
  LandscapeBatches_Free();
}

void Game_Shutdown() {
  if (gLevelLoaded) Level_Unload();
  // The credits play while the renderer and the sound device are still up; both are shut down
  // further below.
  PlayVideo("DATA\\VIDEO\\CREDITS.BIK");
  // After a quit from a script this is the second call, since QuitFromScript has freed the machine
  // already.
  VM_Free();
  Pak_Close(&gCinematicArchive);
  GameState_Free(&gQuickSaveState);
  Effects_Shutdown();
  gBaseTextureCount = 0;
  Materials_Shutdown();
  Font_FreeAll();
  SpellCast_Free();
  RecordArray_Free(&gPlayerSpells);
  RecordArray_Free(&gPrismets);
  Frontend_Shutdown();
  Level_FreeContainers();
  ShutdownRenderer();
  SoundDevice_StopAll();
  SoundLists_Free();
  SoundDevice_Shutdown();
  Input_Release();
  if (gMouseCaptured) Input_ToggleMouseCapture();
  // Back to the start directory, since play ran in the data path. The settings are then saved
  // there.
  PlatFs_SetCwd(gStartDir);
  Log_Close();
  Config_Save(gStartDir);
  // Released last, so another instance can't get past the lock check until the settings are
  // written.
  ReleaseMutex();
}

i32 WinMain(void* instance, void*, const char* commandLine, i32 showCommand) {
  Plat_KeepHeap();
  // Only a lock held elsewhere stops the start; any other result lets it go on. This return
  // releases nothing, as the lock belongs to the other instance.
  if (PlatLock_Create("PrismetsMutex", &gInstanceMutex) == PLAT_LOCK_HELD) {
    Plat_MessageBox("Error", "Game already running", PLAT_BOX_ERROR);
    return 1;
  }
  char settings[kSettingsSize], rest[kSettingsSize];
  SplitNameParen(settings, sizeof settings, rest, sizeof rest, commandLine ? commandLine : "");
  // Defaults go in first, so that the load comes over them and not the other way round.
  Config_ApplyDefaults();
  Config_Load();
  // Kept for later: the log is not open yet, so a failure is reported after StartLog.
  const bool inDataPath = SettleDirectories();
  // The cast turns a negative value into a large one, so -1 is refused like 4. A value of 3 passes
  // here and ends at the renderer check below.
  if (u32(G_Renderer) > 3) {
    Plat_MessageBox("Installation Error", "Run SETUP for render configuration", PLAT_BOX_ERROR);
    ReleaseMutex();
    return 1;
  }
  StartLog();
  if (!inDataPath) {
    Log_Add3("Can't change to data path ", G_DataPath, "; staying in the start directory");
    std::fprintf(stderr, "quorlane: can't change to data path %s\n", G_DataPath);
  }
  if (!Win_CreateMainWindow(instance, showCommand, Game_WndProc)) {
    Plat_MessageBox("Error", "Can't init window", PLAT_BOX_ERROR);
    ReleaseMutex();
    return 0;
  }
  // Both hooks are set before Script_Start, so they are in place from the machine's start on.
  gVmQuitPending = QuitPending;
  gVmQuit = QuitFromScript;
  Script_Start(settings);
  // Game_Init has not run yet, so this path releases the lock and returns without calling
  // Game_Shutdown.
  if (G_Renderer == kRendererNone || StartRenderer() == 0) {
    PlatWindow_Minimise(gMainWindow);
    Plat_MessageBoxFor(gMainWindow, "Error", "Can't init render", PLAT_BOX_ERROR);
    ReleaseMutex();
    return 1;
  }
  Game_Init();
  for (const char* logo : {"DATA\\VIDEO\\LOGO0.BIK", "DATA\\VIDEO\\LOGO1.BIK", "DATA\\VIDEO\\LOGO2.BIK"})
    PlayVideo(logo);
  gHudVisible = 0;
  Menu_Open(0);
  Game_MainLoop();
  Game_Shutdown();
  return 0;
}
