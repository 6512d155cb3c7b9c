/*
 * Drives the game in passes until a quit. Each pass pumps the window's messages, applies a change
 * of foreground, then plays one frame or, in the background, sleeps. A frame takes input first,
 * then saves, loads or changes level, and only then advances the timer, so that the world step and
 * the drawing share one time step. Deactivate and Reactivate work as a pair around the background
 * time.
 */
#include "game/mainloop.h"

#include "actors/camera.h"
#include "actors/cinematic.h"
#include "actors/mainactor.h"
#include "actors/player.h"
#include "actors/spellcast.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/input.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "game/devkeys.h"
#include "game/frame.h"
#include "platform/clock.h"
#include "platform/glcontext.h"
#include "render/camera.h"
#include "render/glide/glide.h"
#include "render/material.h"
#include "render/opengl/glbackend.h"
#include "render/render.h"
#include "script/vm.h"
#include "world/level.h"
#include "world/meshobject.h"
#include "world/object.h"
#include "world/physics.h"
#include "world/trigger.h"

#include <cmath>

u32 gFrameCount;
u32 gScriptUpdateMs;

void Game_ReadMoveAxes() {
  static const i32 kDirs[9] = {5, 4, 3, 6, -1, 2, 7, 0, 1};
  MainActorControl* c = MainActor_GetControl();
  c->moveAxis = i32(Input_Held(InputActions[ACTION_MOVE_FORWARD])) -
                i32(Input_Held(InputActions[ACTION_MOVE_BACKWARD]));
  c->strafeAxis = i32(Input_Held(InputActions[ACTION_STRAFE_RIGHT])) -
                  i32(Input_Held(InputActions[ACTION_STRAFE_LEFT]));
  // The two axes make a 3 by 3 index: forward and right give 3 * 1 + 1 + 4 = 8, direction 1; no
  // movement gives 4, which is -1.
  c->moveDir = kDirs[3 * c->moveAxis + c->strafeAxis + 4];
}

namespace {

constexpr u32 kInactiveSleepMs = 10;
constexpr i32 kRendererGlide = 0, kRendererD3D = 2;

void ResendFog() {
  if (!gFogWanted) return;
  R_FogInit(gFogMode, gFogParams);
  R_FogEnable(gFogOn);
  R_FogColor(gFogColor);
}

// The timer resumes first, so the time away counts as paused. Input and control words are cleared
// lest a key held at the switch keep her moving.
void Reactivate() {
  Timer_Resume();
  Input_Flush();
  MainActorControl* c = MainActor_GetControl();
  c->moveDir = -1;
  c->moveAxis = c->strafeAxis = 0;
  c->reserved128 = c->controlLock = 0;
  PlatWindow_ShowCursor(false);
  if (G_Renderer == kRendererD3D) return;
  PlatWindow_Raise(gMainWindow);
  if (G_Renderer == kRendererGlide) Glide_Init(gMainWindow, &VideoSettings);
  else GL_SetWindowMode();
  ResendFog();
}

// Timer_Suspend notes the time from which Timer_Resume continues. Glide is shut down here and
// started again in Reactivate, so material residency is reset with it.
void Deactivate() {
  Timer_Suspend();
  if (G_Renderer == kRendererD3D) return;
  PlatWindow_Minimise(gMainWindow);
  if (G_Renderer == kRendererGlide) {
    Glide_Shutdown();
    Materials_ResetResidency();
  } else {
    PlatGL_RestoreDesktopMode(gMainWindow);
    PlatWindow_ShowCursor(false);
    PlatWindow_Minimise(gMainWindow);
  }
}

}  // namespace

void Game_QuickSaveLoad() {
  if (Input_Pressed(InputActions[ACTION_QUICK_SAVE]) && gSaveAllowed) {
    GameState_Save(&gQuickSaveState);
    // The snapshot is already in gQuickSaveState, so a failed file write only sets the flag.
    gSaveFailed = QuickSave_WriteFile() == 0;
  } else if (Input_Pressed(InputActions[ACTION_QUICK_LOAD]) && GameState_IsValid(gQuickSaveState)) {
    GameState_Restore(gQuickSaveState);
  }
}

namespace {

void PlayStep() {
  gPlayTimeMs += G_TickPast;
  Possessions_Update(G_TimePast);
  SpellCast_UpdateActive();
  Triggers_Update();
  MeshObjects_TickPlaying();
  // Times the script hooks and the actors' update between them; the unsigned difference stays
  // right when the clock wraps.
  const u32 start = Plat_TimeMs();
  VM_CallByName("BeginUpdate", {});
  Actors_Update();
  VM_CallByName("EndUpdate", {});
  gScriptUpdateMs = Plat_TimeMs() - start;
  Objects_StepMotion();
  PlayerControl_Update();
  MainActor_Physics();
  if (gCameraFollow) Game_CameraFollow();
}

void WorldStep() {
  // A camera move keeps objects moving but holds back scripts and player; a cinematic holds back
  // the whole play step.
  if (gCameraMove.active) {
    Camera_Transition();
    Objects_StepMotion();
  } else if (!gCinematic.active) {
    PlayStep();
  }
  Cinematic_Update();
}

void ActivePass() {
  ++gFrameCount;
  // gRealTimeMs still holds the previous timer update's value here.
  Input_UpdateFrame(gRealTimeMs);
  Game_ReadMoveAxes();
  Game_QuickSaveLoad();
  if (gLevelEndRequest) Level_Advance();
  SND_Frame();
  Timer_UpdateFrame();
  if (!gLevelFrozen && gLevelLoaded) WorldStep();
  if (gSkipRenderOnce) gSkipRenderOnce = 0;
  else Render_Frame();
  if (G_Debug_Mode) DevKeys_Update();
}

}  // namespace

void Game_HandleActivation() {
  Input_AcquireDevices(gAppActive);
  if (gAppActive) Reactivate();
  else Deactivate();
}

bool Game_LoopPass() {
  Input_Roll();
  // Cleared before the pump, so that an old key event is not seen twice.
  gKeyDownEvent = gKeyUpEvent = 0;
  if (!PlatWindow_Pump(gMainWindow)) return false;
  if (gActivationChanged) {
    Game_HandleActivation();
    gActivationChanged = 0;
  }
  if (gAppActive) ActivePass();
  else Plat_Sleep(kInactiveSleepMs);
  return true;
}

i32 Game_MainLoop() {
  while (!gQuitRequested && Game_LoopPass()) {
  }
  return 1;
}
