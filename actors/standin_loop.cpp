// Stand-ins until the actor subsystem's frame work lands: what start-up and
// the main loop call of cinematics, the camera controllers, the
// player controller and the spells.
#include "actors/actor.h"
#include "actors/camera.h"
#include "actors/cinematic.h"
#include "actors/player.h"
#include "actors/spellcast.h"
#include "game/camera.h"
#include "world/level.h"

CinematicState gCinematic;
i32 gCameraTransition;
RecordArray gBeamPoints;

i32 Cinematic_Update() { return gCinematic.running != 0; }
void Cinematic_Stop(i32, i32) { gCinematic.running = 0; }
i32 Camera_Transition() { return 0; }
void Camera_Orbit(const Vec3*) {}
// Until the camera controllers land the camera stands at the level's first
// camera node, so that a level is seen from its own camera.
void Camera_KeypadControl(const Vec3*) {
  struct Node {
    Vec3 position;
    u32 angles[3];
  };
  const Node* node = RecordArray_Get<Node>(&gLevelCameras, 0);
  if (!node) return;
  gCamera.position = node->position;
  gCamera.rotation = {i32(node->angles[0] & 0xFFFF), i32(node->angles[1] & 0xFFFF),
                      i32(node->angles[2] & 0xFFFF)};
}
void PlayerControl_Update() {}
u32 gCarrierObject = 0;
ActorRecord* gCarrierActor = nullptr;
Vec3 gCarrierPos;
Rot3 gCarrierRot;
i32 gIdleTimerMs = 0;
i32 gIdleAnimCount = 0;
void SpellCast_Init() {}
void SpellCast_Reset() {}
void SpellCast_UpdateActive() {}
void SpellCast_Free() {}
