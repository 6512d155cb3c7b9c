// Stand-in until the developer keys land: the switches that drawing reads;
// no key is read.
#include "core/devkeys.h"

i32 gDrawTextured = 1;

void DevKeys_Update() {}
