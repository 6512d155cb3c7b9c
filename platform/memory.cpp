#include "platform/memory.h"

#include <malloc.h>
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
