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

// Keeps the heap's freed memory for reuse instead of handing it back to the
// system: the blocks a frame takes and frees (the OpenGL driver's vertex
// buffers among them, megabytes a frame) are then not unmapped and faulted
// in afresh every frame. Start-up calls it once.
void Plat_KeepHeap();

// Bytes of the calling thread's stack left below the caller's frame; the
// largest size_t when the system does not say.
size_t Plat_StackLeft();
