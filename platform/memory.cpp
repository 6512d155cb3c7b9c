#include "platform/memory.h"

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
