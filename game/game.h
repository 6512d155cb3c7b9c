// Start-up and shutdown: the single-instance lock, configuration and
// directories, log, window, script machine and renderer, the one-time set-up
// of every subsystem, and the orderly end that writes "setup.cfg" back.
#pragma once
#include "core/types.h"

struct PlatLock;

extern PlatLock* gInstanceMutex;
extern char gStartDir[4096];

// Screen size from G_ScreenX and G_ScreenY (the float metrics: render/view.h).
extern i32 gScreenWidth, gScreenHeight;

// The program: 0 after a normal end; 1 when another instance runs, when
// G_Renderer is out of range, or when the window or the renderer cannot
// start. The command line's text in parentheses is the script machine's.
i32 WinMain(void* instance, void* previousInstance, const char* commandLine, i32 showCommand);
void Game_Init();
void Game_Shutdown();
