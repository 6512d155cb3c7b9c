// The software board's worker threads. The game calls the board from its one
// thread; the board hands work out here and waits for all of it, so no other
// part of the program ever runs beside them.
#pragma once
#include "core/types.h"

// Threads that share a job, the caller's included: the machine's cores,
// capped by QUORLANE_SOFTGPU_THREADS when it holds a positive number.
i32 SgpuPool_Threads();
// Shades with n threads from now on, whatever the machine (tests compare one
// thread with many, benchmarks match a peer's count); 0 goes back to the
// machine's count.
void SgpuPool_SetThreads(i32 n);

// Calls job(context, index, worker) for every index below count, spread over
// the workers (1..SgpuPool_Threads()-1) while the caller goes on;
// SgpuPool_Wait then runs on the caller (worker 0) every index no worker has
// taken yet and returns once every call has returned. One job at a time;
// with one thread every index runs at the wait.
using SgpuJob = void (*)(void* context, i32 index, i32 worker);
void SgpuPool_Start(i32 count, SgpuJob job, void* context);
void SgpuPool_Wait();
