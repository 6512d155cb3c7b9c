// Host functions of the level end (the main loop advances to the next part)
// and of the boss life bar.
#include "script/vm_api.h"
#include "frontend/menu.h"
#include "world/level.h"

void Host_GameEndLevel(Vm&, u32) { Level_RequestEnd(); }
void Host_BossLifeShow(Vm& vm, u32 args) { BossLife_Show(i32(VM_Arg(vm, args, 1))); }
