// The frame render driver.
#include "game/frame.h"

#include "actors/actor.h"
#include "actors/cinematic.h"
#include "actors/effect.h"
#include "actors/fade.h"
#include "actors/mainactor.h"
#include "core/config.h"
#include "core/input.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "game/devkeys.h"
#include "platform/mouse.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/render.h"
#include "render/view.h"
#include "world/level.h"
#include "world/object.h"
#include "world/sector.h"
#include "world/flare.h"
#include "world/world.h"
#include "world/zone.h"

#include <vector>

// Draws one whole frame in a fixed order: view set-up, then the world if a level is loaded and
// visible, the interface, the developer overlays, and last the status icons, the fade and the
// buffer swap. The world goes from level geometry through actors, cinematic and deferred water to
// flare rings. Global switches steer the path; the mouse capture, toggled at the end, selects the
// editor's cell drawing in levels without sectors.
i32 gMouseCaptured = 0;
const Vec3* gGizmoCameraPosition = nullptr;
const Rot3* gGizmoCameraRotation = nullptr;

namespace {

void DrawLevel() {
  if (gSectorLevel) {
    Vis_BuildVisibleSectors();
    LightSet_Update(gFrameLights);
    Vis_RenderSectors();
  } else {
    View_SetupFrame();
    if (gMouseCaptured)
      World_DrawCellsEditor();
    else
      World_DrawCells();
  }
}

// Bone followers are hidden actors of the running cinematic; one may have
// no handler (or a stale record), so each is checked before it is called.
void TickBoneFollowers() {
  for (i32 i = 0; i < gBoneFollowers.count; ++i) {
    ActorRecord* follower = Space_Ptr<ActorRecord>(PtrArray_Get(&gBoneFollowers, i));
    if (follower) Actor_Message(follower, ActorMsg_Tick, 0, 0);
  }
}

void DrawCinematic() {
  if (!gCinematic.active) return;
  for (i32 slot = 0; slot < Cinematic_SlotCount(); ++slot) {
    gCinematicSlot = slot;
    Cinematic_DrawActor(slot);
  }
  TickBoneFollowers();
}

// Each entry brings the frustum its object is clipped to, so it must be set before the render.
// gClipFrustum is not restored and still points at the last entry's afterwards.
void DrawDeferredWater() {
  for (i32 i = 0; i < gDeferredWater.count; ++i) {
    const DeferredWater* entry = RecordArray_Get<DeferredWater>(&gDeferredWater, i);
    if (!entry) continue;
    gClipFrustum = entry->frustum.get();
    Object_Render(entry->object.get());
  }
}

void DrawFlareRings() {
  if (!gFlareTextures) return;
  for (FlareRecord& flare : gFlares)
    if (flare.active && flare.onScreen && flare.fade > 0.0f && flare.screen[2] > 0.0f)
      Flare_DrawRings(&flare);
}

void DrawWorld() {
  // gFogOn mirrors the back end's state, so fog is switched on once and not again in each frame.
  if (gFogWanted && gFogOn != 1) {
    R_FogEnable(1);
    gFogOn = 1;
  }
  DrawLevel();
  Actors_Draw();
  DrawCinematic();
  DrawDeferredWater();
  Mesh_FlushDeferred();
  Effects_UpdateDraw();
  DrawCallbacks_Run();
  MainActor_UpdateFireTarget();
  if (gMouseCaptured && gGizmoCameraRotation && gGizmoCameraPosition)
    Debug_DrawBoxGizmo(gGizmoCameraRotation, gGizmoCameraPosition, 100.0f, 0xFF00FF00u, 0);
  if (gShowZones) Zones_DebugDraw();
  // Set even when no ring is drawn: the interface is drawn next under this depth state, which
  // Render_Frame sets itself when it skips the world.
  R_DepthFunc(kDepthAlways);
  DrawFlareRings();
}

void DrawDeveloperOverlays() {
  R_BlendMode(kBlendOpaque);
  R_AlphaCombine(kCombineTexture);
  if (gShowPortals) Vis_DebugOverlay();
  R_AlphaCombine(kCombineConstant);
  if (gShowTextures) Debug_ShowTextures();
}

}  // namespace

void Render_Frame() {
  Camera_SetupView();
  if (gLevelLoaded && gWorldVisible)
    DrawWorld();
  else
    R_DepthFunc(kDepthAlways);
  Interface_Render();
  if (G_Debug_Mode && gLevelLoaded) DrawDeveloperOverlays();
  // A one-shot flag: the frame is drawn up to here but not presented, and the icons, the fade and
  // R_TexMemFrame are skipped with the swap.
  if (gSkipPresentOnce) {
    gSkipPresentOnce = 0;
    return;
  }
  StatusIcons_Draw();
  Fade_Draw();
  R_TexMemFrame();
  R_SwapBuffers();
}

void Input_ToggleMouseCapture() {
  gMouseCaptured = !gMouseCaptured;
  // While captured the developer camera reads the window-message mouse.
  Input_AcquireDevices(!gMouseCaptured);
  // Capture begins with the cursor in the middle of the window, at 320, 240 for a 640x480 one.
  if (gMouseCaptured && gMainWindow) {
    int width = 0, height = 0;
    PlatWindow_GetSize(gMainWindow, &width, &height);
    PlatCursor_Set(gMainWindow, width / 2, height / 2);
  }
}
