// Stand-in until the developer keys land: the switches that drawing reads.
#include "core/devkeys.h"

i32 gDrawTextured = 1;
