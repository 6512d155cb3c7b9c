/*
 * Shares out the board's texture memory among materials as a linked list of blocks in address
 * order, and binds material textures from it. Glide_SetMaterial works out the levels and format,
 * then reuses the block the material already holds, or takes, splits or evicts another, downloads
 * into it and makes it the texture source. Tmu_Evict frees the blocks of materials unused since
 * its last call and sets the detail shift for later downloads. Ownership is kept on both sides,
 * and Tmu_BlockOf accepts a handle only when they agree. Tmu_CreateList must run first, since an
 * empty list leaves every bind without a block.
 */
#include "render/glide/tmu.h"

#include "core/config.h"
#include "core/frametime.h"
#include "core/log.h"
#include "core/space.h"
#include "platform/msgbox.h"
#include "render/glide/glide.h"
#include "render/material.h"
#include "render/render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

TmuBlock* gTmuBlocks = nullptr;
i32 gTmuBudget = 0;
// Top mip levels dropped when a material is bound with a negative lodShift; Tmu_Evict recomputes
// it from memory use.
i32 gTexLodShift = 1;

namespace {
constexpr i32 kMaxLodShift = 8;
}  // namespace
i32 gTexLodBase = 0;
i32 gTexAutoLod = 1;
i32 gTmuRedownloadPending = 0;
i32 gTmuCoalesceCounter = 0;

namespace {

// Block records live in a pool so that a material's handle can be an id:
// handle = pool index + 1, checked against the record's owner on every use.
std::deque<TmuBlock> gPool;
std::vector<u32> gPoolFree;
bool gSequenceReported = false;

TmuBlock* NewBlock(u32 start, u32 end, u32 size) {
  u32 index;
  if (!gPoolFree.empty()) {
    index = gPoolFree.back();
    gPoolFree.pop_back();
  } else {
    // Growing a deque at its end leaves the existing records in place, so gTmuBlocks and the next
    // links stay valid.
    index = (u32)gPool.size();
    gPool.emplace_back();
  }
  TmuBlock* b = &gPool[index];
  *b = TmuBlock{start, end, size, 0, -1, 0, nullptr, index + 1};
  return b;
}

void DeleteBlock(TmuBlock* b) {
  const u32 id = b->id;
  *b = TmuBlock{};
  gPoolFree.push_back(id - 1);
}

// Takes the following free neighbours that start where b ends.
void MergeForward(TmuBlock* b) {
  while (b->next && !b->next->used && b->next->start == b->end) {
    TmuBlock* n = b->next;
    b->size += n->size;
    b->end = n->end;
    b->next = n->next;
    DeleteBlock(n);
  }
}

void MergePass() {
  for (TmuBlock* b = gTmuBlocks; b && b->next;) {
    // After a merge b stays where it is, so a run of several free blocks collapses into one.
    if (!b->used && !b->next->used && b->end == b->next->start) {
      TmuBlock* n = b->next;
      b->size += n->size;
      b->end = n->end;
      b->next = n->next;
      DeleteBlock(n);
    } else {
      b = b->next;
    }
  }
}

// Smallest block of at least `need` bytes, the first of equal sizes.
TmuBlock* BestFit(u32 need, bool freeOnly) {
  TmuBlock* best = nullptr;
  for (TmuBlock* b = gTmuBlocks; b; b = b->next)
    if ((!freeOnly || !b->used) && b->size >= need && (!best || b->size < best->size)) best = b;
  return best;
}

// Rounds up to a multiple of gTexAlign: 130 bytes at 64 give 193 / 64 * 64 = 192. An alignment of
// zero or less changes nothing.
u32 PadToAlign(u32 bytes) {
  const u32 a = gTexAlign > 0 ? (u32)gTexAlign : 0;
  return a ? (bytes + a - 1) / a * a : bytes;
}

// Bytes the board reads for a chain of levels large..small (sides 2^lod and
// 2^(lod - |aspect|), at least 1), so that a bind never hands it less.
u64 DeviceChainBytes(i32 large, i32 small, i32 aspectLog2, u32 bpp) {
  // Level 8 with aspect -2 at 2 bytes a texel takes 2^(8 + 6) * 2 = 32768 bytes before padding,
  // and level 7 takes 8192.
  u64 total = 0;
  for (i32 lod = large; lod >= small; --lod)
    total += PadToAlign((u32)(1u << (lod + std::max(0, lod - std::abs(aspectLog2)))) * bpp);
  return total;
}

struct Binding {
  BoardTexInfo info;
  u32 need;
  i32 shift;
  bool frameChanged;
};

// The order of the tests matters: cut-out wins over the blended formats. It also sets the blend
// mode, so a bind changes render state even when Describe then fails.
i32 FormatFor(const Material* m, u32* bpp) {
  i32 format = BOARD_TEXFMT_RGB_565;
  if (m->flags & kMatCutOut) format = BOARD_TEXFMT_ARGB_1555;
  else if (m->flags & kMatAlphaOnly && m->flags & kMatBlended) format = BOARD_TEXFMT_ALPHA_8;
  else if ((m->flags & (kMatBlended | kMatAdditive)) == kMatBlended) format = BOARD_TEXFMT_ARGB_4444;
  R_BlendMode(Material_BlendPreset(m));
  *bpp = format == BOARD_TEXFMT_ALPHA_8 ? 1 : 2;
  return format;
}

// Steps 2 to 8 of a bind: the shift, the levels used and the description.
bool Describe(Material* m, TmuBlock* resident, i32 lodShift, Binding* out) {
  i32 shift = lodShift < 0 ? gTexLodShift : lodShift;
  m->keepFullDetail = lodShift < 0 ? 0 : 1;
  // A resident block holds data downloaded at its own shift, so that overrides the request; a new
  // shift takes effect only after the block is freed.
  if (resident) shift = resident->lodShift;
  i32 large = m->largeLog2 - shift;
  if (large < m->smallLog2) {
    // At least the smallest level is kept: with levels 8 to 5 and a shift of 4, large becomes 5
    // and shift 3.
    large = m->smallLog2;
    shift = m->largeLog2 - m->smallLog2;
  }
  // Bytes of the dropped levels, each a quarter of the one before: 131072 at shift 2 skips 131072
  // + 32768 = 163840, if padding adds nothing.
  u64 skip = 0, level = (u32)std::max(0, m->level0Bytes);
  for (i32 k = 0; k < shift; ++k, level /= 4) skip += PadToAlign((u32)level);
  if (m->frameBytes <= 0 || skip >= (u64)m->frameBytes) return false;
  out->need = (u32)(m->frameBytes - skip);
  out->shift = shift;
  if (m->usesThisFrame < 0xFFFF) ++m->usesThisFrame;
  const u16 frame = m->currentFrame;
  out->frameChanged = Material_StepFrame(m, G_FrameTick) != frame;

  u32 bpp;
  const i32 format = FormatFor(m, &bpp);
  const u32 frames = m->frameCount > 0 ? (u32)m->frameCount : 1;
  const u64 total = (u64)m->frameBytes * frames;
  const u64 offset = skip + (u64)(m->currentFrame % frames) * (u32)m->frameBytes;
  const u8* pixels = total <= 0xFFFFFFFFull ? static_cast<const u8*>(Space_Span(m->pixels.a, (u32)total)) : nullptr;
  if (!pixels || m->smallLog2 < 0 || large > 11 ||
      DeviceChainBytes(large, m->smallLog2, m->aspectLog2, bpp) > std::min<u64>(out->need, total - offset))
    return false;
  out->info = {m->smallLog2, large, m->aspectLog2, format, pixels + offset};
  return true;
}

void Source(TmuBlock* b, const Binding& bind, bool download, i32 materialIndex) {
  if (download) gGlide.TexDownloadMipMap(BOARD_TMU0, b->start, BOARD_MIPMAPLEVELMASK_BOTH, &bind.info);
  gGlide.TexSource(BOARD_TMU0, b->start, BOARD_MIPMAPLEVELMASK_BOTH, &bind.info);
  b->lodShift = bind.shift;
  gBoundMaterial = materialIndex;
}

void ReportSequence(const TmuBlock* prev, const TmuBlock* b) {
  if (gSequenceReported) return;
  gSequenceReported = true;
  char line[128];
  std::snprintf(line, sizeof line, "Memory blocks Sequence: block ends at %#x, next starts at %#x",
                prev->end, b->start);
  Log_Add(line);
  Plat_MessageBox("ERROR", "Memory blocks Sequence", PLAT_BOX_ERROR);
}

}  // namespace

TmuBlock* Tmu_BlockOf(const Material* m, i32 materialIndex) {
  if (!m || m->handle == 0 || m->handle > gPool.size()) return nullptr;
  TmuBlock* b = &gPool[m->handle - 1];
  return b->used && b->material == materialIndex ? b : nullptr;
}

void Tmu_CreateList() {
  Tmu_FreeList();
  gSequenceReported = false;
  const u32 memory = gTmuMemory > 0 ? (u32)gTmuMemory : 0;
  // One block on each side of the seam keeps a texture from spanning it. The first ends at
  // kTmuSeam - 1, not at its neighbour's start, so the merge tests never join the two.
  if (memory > kTmuSeam && gTmuMaxAddress[0] > kTmuSeam) {
    gTmuBlocks = NewBlock(0, kTmuSeam - 1, kTmuSeam - 1);
    gTmuBlocks->next = NewBlock(kTmuSeam, gTmuMaxAddress[0], gTmuMaxAddress[0] - kTmuSeam);
  } else if (memory > 1) {
    gTmuBlocks = NewBlock(0, memory - 1, memory - 1);
  }
  gTmuBudget = gTmuMemory - 11024;
}

void Glide_SetMaterial(Material* m, i32 materialIndex, i32 lodShift) {
  if (!m) return;
  TmuBlock* resident = Tmu_BlockOf(m, materialIndex);
  if (!resident) m->handle = 0;
  Binding bind;
  if (!Describe(m, resident, lodShift, &bind)) return;
  if (resident) {
    Source(resident, bind, bind.frameChanged, materialIndex);
    return;
  }
  TmuBlock* b = BestFit(bind.need, true);
  // A remainder under kTmuSplitMin stays with the block, which keeps slivers out of the list. The
  // rest starts exactly at b's new end, the equality that later merging depends on.
  if (b && b->size - bind.need >= kTmuSplitMin) {
    TmuBlock* rest = NewBlock(b->start + bind.need, b->end, b->size - bind.need);
    rest->next = b->next;
    b->next = rest;
    b->end = b->start + bind.need;
    b->size = bind.need;
  }
  if (!b) {
    // With no free block large enough, the smallest sufficient used one gives way. Freeing it
    // clears its owner's handle, so that material downloads again at its next bind.
    b = BestFit(bind.need, false);
    if (!b) return;
    Tmu_FreeBlock(b);
  }
  b->used = 1;
  b->material = materialIndex;
  m->handle = b->id;
  Source(b, bind, true, materialIndex);
}

void Tmu_FreeBlock(TmuBlock* b) {
  if (!b) return;
  if (b->used) {
    Material* owner = Materials_Get(b->material);
    if (owner && owner->handle == b->id) owner->handle = 0;
    b->used = 0;
  }
  // Only following neighbours join here; a free block in front waits for MergePass.
  MergeForward(b);
}

void Tmu_FrameCheck() {
  for (TmuBlock* prev = gTmuBlocks; prev && prev->next; prev = prev->next)
    if (prev->end != prev->next->start && prev->end != kTmuSeam - 1) ReportSequence(prev, prev->next);
  gBoundMaterial = -1;
}

void Tmu_Evict() {
  u32 total = 0, keep = 0;
  const i32 count = Materials_Count();
  for (i32 i = 0; i < count; ++i) {
    Material* m = Materials_Get(i);
    if (!m) continue;
    if (m->usesThisFrame) {
      total += (u32)m->frameBytes;
      if (m->keepFullDetail) keep += (u32)m->frameBytes;
    } else if (TmuBlock* b = Tmu_BlockOf(m, i)) {
      Tmu_FreeBlock(b);
      m->handle = 0;
    }
    m->usesThisFrame = 0;
  }
  const u32 budget = (u32)gTmuBudget - keep - 400000u;
  u32 used = total - keep;
  // The quality from setup.cfg may be any number; as a shift it is bounded
  // by the largest texture side (256, 2^8).
  i32 shift = std::clamp(gTexLodBase, 0, kMaxLodShift);
  // Each extra shift is reckoned to quarter the memory: 3000000 used against a budget of 2000000
  // becomes 750000 with one more shift.
  while (used > budget) {
    used /= 4;
    ++shift;
  }
  const bool scan = shift != gTexLodShift || gTmuRedownloadPending;
  gTexLodShift = shift;
  if (scan) {
    gTmuRedownloadPending = 0;
    // At most one block with an outdated shift is freed per call, which spreads the downloads out.
    // The pending flag makes the next call scan again even if the shift is unchanged.
    for (i32 i = 0; i < count; ++i) {
      Material* m = Materials_Get(i);
      TmuBlock* b = Tmu_BlockOf(m, i);
      if (b && !m->keepFullDetail && b->lodShift != shift) {
        Tmu_FreeBlock(b);
        m->handle = 0;
        gTmuRedownloadPending = 1;
        break;
      }
    }
  }
  // The full merge runs on every 51st call.
  if (++gTmuCoalesceCounter > 50) {
    gTmuCoalesceCounter = 0;
    MergePass();
  }
}

void Tmu_ReleaseAll() {
  for (TmuBlock* b = gTmuBlocks; b;) {
    Tmu_FreeBlock(b);
    // Read after the free, because Tmu_FreeBlock may have merged the old next block away.
    b = b->next;
  }
  MergePass();
}

void Tmu_FreeList() {
  // Materials keep their handles here; Tmu_BlockOf refuses those beyond the pool or with a
  // different owner.
  gTmuBlocks = nullptr;
  gPool.clear();
  gPoolFree.clear();
}

// Percentage of the range in use, or -1 for another renderer or when no block bytes are counted.
// With 0 to 1000 used and 1000 to 4000 free, the range 500 to 2500 counts 500 used and 1500 free,
// giving 25.
i32 Tmu_QueryRange(u32 lo, u32 hi) {
  if (G_Renderer != 0) return -1;
  u64 used = 0, free = 0;
  for (const TmuBlock* b = gTmuBlocks; b; b = b->next) {
    if (b->start > hi || b->end < lo) continue;
    u64& sum = b->used ? used : free;
    if (b->start > lo && b->end <= hi) sum += b->size;
    else if (b->start <= lo && b->end >= hi) sum += hi - lo;
    else if (b->start > lo) sum += hi - b->start;  // runs past hi
    else sum += b->end - lo;                        // starts before lo
  }
  if (used == 0 && free == 0) return -1;
  return (i32)(used * 100 / (used + free));
}
