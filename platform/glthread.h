// The OpenGL submission thread: a thread of the platform's own that holds the
// main window's context and makes a frame's OpenGL calls while the game goes
// on with the next frame, as a driver's own thread would. The game records
// the calls (a routine and a copy of its arguments each) and hands them over
// at the swap; at most one frame is in flight, so the next hand-over waits
// for the frame before. Anything that reads back or must see the calls made
// runs on the thread after the queue has drained (PlatGLThread_Call).
//
// Only the game's own thread records, hands over and calls; the routines run
// on the submission thread, in the order they were recorded.
#pragma once
#include "core/types.h"

#include <cstddef>

struct PlatWindow;
struct PlatGLContext;

// Runs a recorded call; args points at the bytes reserved for it.
using PlatGLRun = void (*)(void* args);

// Hands the context, current on the caller, to a new submission thread. False
// (and the context still current on the caller) when the thread cannot be
// made, or when QUORLANE_GL_THREAD is "0" (tests and benchmarks compare).
bool PlatGLThread_Start(PlatWindow* window, PlatGLContext* context);
bool PlatGLThread_Running();
// Room for a call's arguments (bytes, aligned to 8), run by `run` in order.
void* PlatGLThread_Record(PlatGLRun run, size_t bytes);
// Hands the calls recorded so far over, after waiting for those handed over
// before to have run.
void PlatGLThread_Submit();
// Hands the recorded calls over and returns once fn(arg) has run on the
// thread after all of them.
void PlatGLThread_Call(void (*fn)(void*), void* arg);
// Hands the recorded calls over and returns once all have run (before the
// window's mode or size changes under them).
void PlatGLThread_Drain();
// Runs every recorded call, ends the thread and makes the context current on
// the caller again.
void PlatGLThread_Stop();
