// Stand-in until the Direct3D 7 back end lands: it never starts.
#include "render/d3d/d3d.h"

i32 D3D_Init(PlatWindow*, VideoSettingsBlock*) { return 0; }
void D3D_Shutdown() {}
