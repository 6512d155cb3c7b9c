// The shared handler of actors, triggers and spells that ignore messages.
#include "actors/actor.h"

u32 Handler_Null(ActorRecord*, u32, u32, u32) { return 0; }
