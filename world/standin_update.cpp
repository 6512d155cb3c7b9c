// Stand-ins until the world's frame work lands: what the main loop's world
// update calls. No level is ever loaded while they stand.
#include "world/object.h"
#include "world/physics.h"

void Objects_StepMotion() {}
