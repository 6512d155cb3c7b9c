// Memory status in bytes, as the start-up log reports it.
#pragma once
#include "core/types.h"

struct PlatMemoryStatus {
  u64 availVirtual;   // what the process could still commit (RAM + swap free)
  u64 availPageFile;  // free swap
  u64 availPhysical;  // free RAM, buffers included
};

// False (all zero) when the system does not say.
bool Plat_MemoryStatus(PlatMemoryStatus* status);
