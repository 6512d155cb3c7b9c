// Stand-ins until the world's frame work lands: what the main loop's world
// update calls. No level is ever loaded while they stand.
#include "world/meshobject.h"
#include "world/object.h"
#include "world/physics.h"
#include "world/trigger.h"

void Triggers_Update() {}
void Objects_StepMotion() {}
void MeshObjects_TickPlaying() {}
