// The Direct3D 7 back end (G_Renderer 2) as start-up sees it.
#pragma once
#include "core/types.h"

struct PlatWindow;
struct VideoSettingsBlock;

// 1 when started with every slot filled, else 0.
i32 D3D_Init(PlatWindow* window, VideoSettingsBlock* settings);
void D3D_Shutdown();
