// Texture memory of the Glide-like board, managed by the back end itself.
//
// Nothing is created when a material loads: its first bind downloads the mip
// chain into a block taken best-fit from an address-ordered list (split when
// 1024 bytes or more would be left). Blocks not bound during a frame are freed
// at its end; a global detail shift keeps the frame's textures within a
// budget, and a resident texture of another shift is dropped at most one a
// frame so it downloads again at the new shift. Freeing merges forward; a full
// merge pass runs every 51st frame. Blocks never straddle the 2 MB seam.
#pragma once
#include "core/types.h"

struct Material;

struct TmuBlock {
  u32 start;
  u32 end;  // start + size
  u32 size;
  i32 used;
  i32 material;  // index in gMaterials of the owner
  i32 lodShift;  // detail shift the owner was downloaded with
  TmuBlock* next;
  u32 id;  // what the owner's handle holds
};

constexpr u32 kTmuSeam = 0x200000;
constexpr u32 kTmuSplitMin = 1024;

extern TmuBlock* gTmuBlocks;
extern i32 gTmuBudget;
extern i32 gTexLodShift;  // 0 full detail; each step halves both sides
extern i32 gTexLodBase;   // the least shift Tmu_Evict may choose (texture quality)
extern i32 gTexAutoLod;   // 1: the manager chooses the shift (start-up sets it)
extern i32 gTmuRedownloadPending;
extern i32 gTmuCoalesceCounter;

// Builds the free list and the budget from gTmuMemory and gTmuMaxAddress.
void Tmu_CreateList();
// Slot 13. lodShift -1 lets the manager choose; 0 or more is fixed detail.
void Glide_SetMaterial(Material* m, i32 materialIndex, i32 lodShift);
void Tmu_FrameCheck();  // slot 0
void Tmu_Evict();       // slot 4
void Tmu_ReleaseAll();  // slot 5
void Tmu_FreeBlock(TmuBlock* block);
void Tmu_FreeList();
// Percentage of lo..hi (inclusive) that owned blocks cover, -1 when nothing
// is counted or another back end runs.
i32 Tmu_QueryRange(u32 lo, u32 hi);

// The block a material at index holds, or null when it is not resident.
TmuBlock* Tmu_BlockOf(const Material* m, i32 materialIndex);
