// Stand-ins until the actor subsystem's frame work lands: what start-up and
// the main loop call of actors, cinematics, the camera controllers, the
// player controller and the spells.
#include "actors/actor.h"
#include "actors/camera.h"
#include "actors/cinematic.h"
#include "actors/player.h"
#include "actors/spellcast.h"

CinematicState gCinematic;
i32 gCameraTransition;
RecordArray gBeamPoints;

void Actors_Update() {}
i32 Cinematic_Update() { return gCinematic.running != 0; }
void Cinematic_Stop(i32, i32) { gCinematic.running = 0; }
i32 Camera_Transition() { return 0; }
void Camera_Orbit(const Vec3*) {}
void Camera_KeypadControl(const Vec3*) {}
void PlayerControl_Update() {}
void SpellCast_Init() {}
void SpellCast_Reset() {}
void SpellCast_UpdateActive() {}
void SpellCast_Free() {}
