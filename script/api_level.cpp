// Host function of the level end: the main loop advances to the next part.
#include "script/vm_api.h"
#include "world/level.h"

void Host_GameEndLevel(Vm&, u32) { Level_RequestEnd(); }
