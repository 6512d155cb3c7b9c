// Stand-in until the developer keys land: the switches that drawing reads;
// no key is read.
#include "game/devkeys.h"

i32 gDrawTextured = 1;
i32 gWireframe = 0;
i32 gReverseDepth = 0;
i32 gShowPortals = 0;
i32 gShowTextures = 0;
i32 gShowZones = 0;
i32 gDevNoVertexColours = 0;
i32 gDevOutlineFaces = 0;

void DevKeys_Update() {}
