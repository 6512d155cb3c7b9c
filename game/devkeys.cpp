// Developer keys, the free camera and frame capture.
#include "game/devkeys.h"

#include "actors/actor.h"
#include "actors/camera.h"
#include "actors/mainactor.h"
#include "core/bmp.h"
#include "core/input.h"
#include "core/maths.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/frontend.h"
#include "game/frame.h"
#include "game/game.h"
#include "game/screenshot.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/mesh.h"
#include "render/render.h"
#include "world/landscape.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/world.h"

#include <cstdio>

i32 gShowPortals = 0;
i32 gShowTextures = 0;
i32 gShowZones = 0;
FrameCapture gFrameCapture;

namespace {

// PC set-1 scan codes of the keys read here.
enum : u16 {
  kScanTab = 15,
  kScanZ = 44,
  kScanX = 45,
  kScanC = 46,
  kScanM = 50,
  kScanF1 = 59,
  kScanF2 = 60,
  kScanF3 = 61,
  kScanF4 = 62,
  kScanF7 = 65,
  kScanF8 = 66,
  kScanF9 = 67,
  kScanF10 = 68,
  kScanKeypad7 = 71,
  kScanKeypad8 = 72,
  kScanKeypad9 = 73,
  kScanKeypad4 = 75,
  kScanKeypad6 = 77,
  kScanKeypad1 = 79,
  kScanKeypad2 = 80,
  kScanKeypad3 = 81,
  kScanF11 = 87,
  kScanF12 = 88,
};

constexpr i32 kCameraModeCount = 3;
constexpr f32 kDropDistance = 300.0f;

bool gDragCaptureTaken = false;

void Toggle(i32& flag) { flag = !flag; }
void Toggle(u32& flag) { flag = !flag; }

void Capture_Start() {
  const i32 width = gScreenWidth, height = gScreenHeight;
  if (width <= 0 || height <= 0) return;
  gFrameCapture.width = width;
  gFrameCapture.height = height;
  gFrameCapture.buffer.assign(size_t(width) * size_t(height), 0);
  gFrameCapture.frame = 0;
  gFrameCapture.on = 1;
  gCaptureMode = 1;
}

void Capture_Stop() {
  gFrameCapture.buffer = {};
  gFrameCapture.on = 0;
  gCaptureMode = 0;
  ++gFrameCapture.sequence;
}

void Capture_Toggle() {
  if (gFrameCapture.on) Capture_Stop();
  else Capture_Start();
}

// A capture never writes over a file: the first name that is taken (or any
// write that fails) ends the sequence.
void Capture_Frame() {
  FrameCapture& c = gFrameCapture;
  if (!c.on) return;
  if (!R_ReadScreen(0, 0, c.width, c.height, c.width * 2, c.buffer.data())) return;
  char name[32];
  std::snprintf(name, sizeof name, "M_%02d_%03d.BMP", c.sequence, c.frame);
  if (Bmp_Write565(name, c.width, c.height, c.buffer.data())) ++c.frame;
  else Capture_Stop();
}

// F8: every Prismet fully charged, the spells recomputed, full life.
void Refill() {
  for (i32 i = 0; i < gPrismets.count; ++i)
    if (PrismetRecord* p = RecordArray_Get<PrismetRecord>(&gPrismets, i)) p->charge = gPrismetFullCharge;
  for (i32 i = 0; i < gPlayerSpells.count; ++i)
    if (u8* spell = RecordArray_At(&gPlayerSpells, i)) Spell_Update(reinterpret_cast<KnownSpell*>(spell));
  MainActor_GetControl()->life = 100.0f;
}

// Shift+Z: the heroine stands 300 units in front of the camera, her control
// state reset as for a new part, and jumps from there.
void DropHeroine() {
  ActorRecord* heroine = gMainActor;
  if (!gLevelLoaded || !heroine) return;
  Vec3 ahead{kDropDistance, 0.0f, 0.0f};
  Vec3_Rotate(&ahead, gCamera.rotation);
  heroine->position = {gCamera.position.x + ahead.x, gCamera.position.y + ahead.y,
                       gCamera.position.z + ahead.z};
  heroine->velocity = {};
  MainActor_ResetControl();
  gGroundFace = 0;
  Actor_Message(heroine, ActorMsg_Jump, 0, 0);
}

void KeyCommand(u16 scan, bool shift) {
  switch (scan) {
    case kScanF1: Input_ToggleMouseCapture(); break;
    case kScanF2:
      if (shift) gLevelEndRequest = 1;
      break;
    case kScanF3:
      if (!shift) Toggle(gCameraFollow);
      else gCameraGoal.mode = gCameraGoal.mode >= kCameraModeCount - 1 ? 0 : gCameraGoal.mode + 1;
      break;
    case kScanF4: Toggle(shift ? gDevNoVertexColours : gDevOutlineFaces); break;
    case kScanF7:
      if (shift) Toggle(gDevLandscape);
      break;
    case kScanF8: Refill(); break;
    case kScanF9: Toggle(gShowTextures); break;
    case kScanF10:
      if (!shift) Toggle(gHeroineInvulnerable);
      break;
    case kScanF11:
      if (!shift && gDevKeyF11) gDevKeyF11();
      gLastScanCode = 0;
      break;
    case kScanF12:
      if (shift) Capture_Toggle();
      else Screenshot_Save();
      gLastScanCode = 0;
      break;
    case kScanZ:
      if (shift) DropHeroine();
      else if (gMouseCaptured) Toggle(gShowZones);
      break;
    case kScanX: Toggle(shift ? gReverseDepth : gShowPortals); break;
    case kScanC: Toggle(shift ? gDrawTextured : gWireframe); break;
    case kScanM: Toggle(gSlowMotion); break;
    case kScanTab: ++gFootstepDevCount; break;
    default: break;
  }
}

// The camera's step: 10 units and 100 angle units a pass, ten times that
// with Shift, a tenth with Ctrl, a hundredth with both. The turn takes the
// step's whole part, so with Ctrl the camera does not turn.
f32 KeypadStep() {
  if (gShiftHeld && gCtrlHeld) return 0.01f;
  if (gShiftHeld) return 10.0f;
  if (gCtrlHeld) return 0.1f;
  return 1.0f;
}

void MoveAlongYaw(f32 forward, f32 left) {
  Vec3 d{forward, left, 0.0f};
  Vec3_Rotate(&d, Rot3{gCamera.rotation.yaw, 0, 0});
  gCamera.position.x += d.x;
  gCamera.position.y += d.y;
  gCamera.position.z += d.z;
}

void KeypadCamera() {
  if (!gKeyHeld || gCameraFollow) return;
  const f32 s = KeypadStep();
  const i32 turn = 100 * i32(s);
  switch (gLastScanCode) {
    case kScanKeypad8: MoveAlongYaw(10.0f * s, 0.0f); break;
    case kScanKeypad2: MoveAlongYaw(-10.0f * s, 0.0f); break;
    case kScanKeypad4: MoveAlongYaw(0.0f, 10.0f * s); break;
    case kScanKeypad6: MoveAlongYaw(0.0f, -10.0f * s); break;
    case kScanKeypad7: gCamera.position.z += 10.0f * s; break;
    case kScanKeypad9: gCamera.position.z -= 10.0f * s; break;
    case kScanKeypad3: gCamera.rotation.yaw += turn; break;
    case kScanKeypad1: gCamera.rotation.yaw -= turn; break;
    default: break;
  }
}

// Dragging with the left button slides the camera, with the right one turns
// it, with both lifts it. The window keeps the mouse while a button is held.
void MouseDragCamera() {
  WinMouseState& m = gWinMouse;
  if (!m.leftHeld && !m.rightHeld) {
    m.prevX = m.x;
    m.prevY = m.y;
    if (gDragCaptureTaken) {
      PlatWindow_CaptureMouse(gMainWindow, false);
      gDragCaptureTaken = false;
    }
  } else if (!gDragCaptureTaken) {
    PlatWindow_CaptureMouse(gMainWindow, true);
    gDragCaptureTaken = true;
  }
  if (!m.moved) return;
  m.moved = 0;
  const i32 dx = i32(m.prevX) - i32(m.x), dy = i32(m.prevY) - i32(m.y);
  if (m.leftHeld && m.rightHeld) {
    gCamera.position.z += 10.0f * f32(dy);
  } else if (m.leftHeld) {
    gCamera.position.x += 10.0f * f32(dx);
    gCamera.position.y += 10.0f * f32(dy);
  } else if (m.rightHeld) {
    gCamera.rotation.yaw -= 40 * dx;
    gCamera.rotation.pitch += 10 * dy;
  }
}

}  // namespace

void DevKeys_Update() {
  if (gKeyDownEvent) {
    gKeyDownEvent = 0;
    KeyCommand(gLastScanCode, gShiftHeld != 0);
  }
  KeypadCamera();
  MouseDragCamera();
  Capture_Frame();
}
