// Clocks the benchmarks time with.
#pragma once
#include "core/types.h"

#include <chrono>
#include <ctime>

// Processor time of the whole process, and of the calling thread alone
// (steadier than the wall clock on a loaded machine: it leaves out the time
// the thread waits for a core).
inline f64 CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return f64(t.tv_sec) + f64(t.tv_nsec) * 1e-9;
}

inline f64 ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return f64(t.tv_sec) + f64(t.tv_nsec) * 1e-9;
}

inline f64 WallSeconds() {
  return std::chrono::duration<f64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
