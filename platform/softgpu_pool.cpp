#include "platform/softgpu_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr i32 kMaxThreads = 64;

i32 MachineThreads() {
  i32 n = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = (i32)std::thread::hardware_concurrency();
  if (const char* cap = std::getenv("QUORLANE_SOFTGPU_THREADS")) {
    const i32 v = std::atoi(cap);
    if (v > 0) n = std::min(n, v);
  }
  return std::clamp(n, 1, kMaxThreads);
}

// Workers sleep until a job's generation; each takes indices from one counter
// until they run out. A worker that wakes after a job has finished leaves it
// alone, and the caller waits for every worker that took part, so the counter
// of one job is never read by a worker still holding another.
struct Pool {
  std::mutex m;
  std::condition_variable wake, done;
  std::vector<std::thread> threads;
  u64 generation = 0;
  SgpuJob job = nullptr;
  void* context = nullptr;
  i32 count = 0, limit = 1;
  i32 finished = 0, busy = 0;  // under m
  std::atomic<i32> next{0};

  void Work(i32 id) {
    u64 seen = 0;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      wake.wait(lock, [&] { return generation != seen; });
      seen = generation;
      if (id >= limit || finished >= count) continue;
      ++busy;
      const SgpuJob fn = job;
      void* const ctx = context;
      const i32 n = count;
      lock.unlock();
      i32 mine = 0;
      for (i32 i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n; ++mine) fn(ctx, i, id);
      lock.lock();
      finished += mine;
      if (--busy == 0 && finished == count) done.notify_one();
    }
  }
};

// Never destroyed: the workers sleep in it until the process ends.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

i32 gCap = 0;  // SgpuPool_SetThreads; 0: the machine's count

}  // namespace

i32 SgpuPool_Threads() {
  static const i32 machine = MachineThreads();
  return gCap > 0 ? gCap : machine;
}

void SgpuPool_SetThreads(i32 n) { gCap = std::clamp(n, 0, kMaxThreads); }

namespace {
bool gStarted = false;  // a job from SgpuPool_Start not yet waited for
}  // namespace

void SgpuPool_Start(i32 count, SgpuJob job, void* context) {
  Pool& p = ThePool();
  // Workers 1..limit-1 take part; the caller (0) only at the wait.
  const i32 limit = std::max(1, std::min(SgpuPool_Threads(), count + 1));
  std::unique_lock<std::mutex> lock(p.m);
  while ((i32)p.threads.size() < limit - 1) {
    const i32 id = (i32)p.threads.size() + 1;
    p.threads.emplace_back([&p, id] { p.Work(id); });
    p.threads.back().detach();
  }
  p.job = job;
  p.context = context;
  p.count = count;
  p.limit = limit;
  p.finished = 0;
  p.next.store(0, std::memory_order_relaxed);
  gStarted = true;
  if (limit <= 1) return;
  ++p.generation;
  lock.unlock();
  p.wake.notify_all();
}

void SgpuPool_Wait() {
  if (!gStarted) return;
  gStarted = false;
  Pool& p = ThePool();
  const SgpuJob job = p.job;
  void* const context = p.context;
  const i32 count = p.count;
  i32 mine = 0;
  for (i32 i; (i = p.next.fetch_add(1, std::memory_order_relaxed)) < count; ++mine) job(context, i, 0);
  std::unique_lock<std::mutex> lock(p.m);
  p.finished += mine;
  p.done.wait(lock, [&] { return p.finished == count && p.busy == 0; });
}
