#include "platform/memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/sysinfo.h>

bool Plat_MemoryStatus(PlatMemoryStatus* status) {
  *status = {};
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return false;
  const u64 unit = si.mem_unit ? si.mem_unit : 1;
  status->availPhysical = (u64(si.freeram) + u64(si.bufferram)) * unit;
  status->availPageFile = u64(si.freeswap) * unit;
  status->availVirtual = status->availPhysical + status->availPageFile;
  return true;
}

void Plat_KeepHeap() {
  // Up to 64 MB free at the heap's top stays, the heap grows 16 MB at a time,
  // and blocks below 32 MB come from the heap (glibc would otherwise map each
  // large block on its own and unmap it when freed).
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

size_t Plat_StackLeft() {
  // The stack's low end, looked up once a thread (the main thread's comes
  // from its size limit, which cannot change under a running thread).
  thread_local uintptr_t low = [] {
    uintptr_t end = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* base = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &base, &size) == 0) end = uintptr_t(base);
      pthread_attr_destroy(&attr);
    }
    return end;
  }();
  if (low == 0) return SIZE_MAX;
  const uintptr_t here = uintptr_t(__builtin_frame_address(0));
  return here > low ? here - low : 0;
}
