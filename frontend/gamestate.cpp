// Game-state snapshots: quick save, quick load, level restart and the
// snapshots that save files carry.
//
// Each block is filled and restored by the subsystem that owns it; this
// module keeps the order and the glue. A restore checks every block before it
// applies any, so a malformed snapshot (a damaged save file) is refused with
// the running game untouched, and it never writes into the stored blocks:
// the same snapshot restores again and again (level restart).
#include "frontend/frontend.h"

#include "actors/actor.h"
#include "actors/camera.h"
#include "actors/cinematic.h"
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "audio/sound.h"
#include "core/log.h"
#include "core/space.h"
#include "frontend/inventory.h"
#include "frontend/journal.h"
#include "frontend/spellbook.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/view.h"
#include "script/vm.h"
#include "script/vm_api.h"
#include "world/dynlight.h"
#include "world/sector.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/object.h"
#include "world/trigger.h"

#include <cstring>

i32 Sound_SampleChannel2D(i32 index);

GameState* gLevelStartState = nullptr;
GameState* gQuickSaveState = nullptr;
GameState* gPendingSnapshot = nullptr;
i32 gSaveAllowed = 0;
i32 gSaveFailed = 0;
i32 gSaveMessageTimer = 0;
u32 gPlayTimeMs = 0;

namespace {

void FreeBlocks(GameState* state) {
  for (Blob& b : state->blocks) Space_Free(b.data.a);
  *state = GameState{};
}

// Bytes of a live structure as a block (empty when it cannot be allocated).
void FromBytes(Blob* blob, const void* bytes, u32 size) {
  *blob = Blob{};
  if (bytes && size) BlobFromBytes(blob, bytes, size);
}

const u8* BlockBytes(const Blob& b) {
  return b.byteSize ? static_cast<const u8*>(Space_Span(b.data.a, b.byteSize)) : nullptr;
}

// A fixed-size block copied over its live structure only when the sizes
// agree; another size leaves the live values.
void ToBytes(const Blob& b, void* live, u32 size) {
  if (const u8* bytes = b.byteSize == size ? BlockBytes(b) : nullptr) std::memcpy(live, bytes, size);
}

void SaveLights(Blob* blob) {
  *blob = Blob{};
  RecordArray* pool = DynamicLights();
  if (!pool) return;
  BlobFromArray(blob, pool);
  // The followed position is a live address: the owner's name finds it again.
  if (DynamicLight* l = blob->count ? Space_Array<DynamicLight>(blob->data.a, blob->count) : nullptr)
    for (u32 i = 0; i < blob->count; ++i) l[i].followed = Addr32<Vec3>();
}

void RestoreLights(const Blob& b) {
  RecordArray* pool = DynamicLights();
  if (!pool) return;
  Blob copy = b;  // BlobToArray reads the blob only
  if (!BlobToArray(&copy, pool)) return;
  for (i32 i = 0; i < pool->count; ++i)
    if (DynamicLight* l = RecordArray_Get<DynamicLight>(pool, i)) l->followed = Addr32<Vec3>();
  Light_BindActors(gFrameLights);
}

void SaveControl(Blob* blob) {
  MainActorControl* c = MainActor_GetControl();
  FromBytes(blob, c, c ? sizeof *c : 0);
  if (MainActorControl* copy = blob->byteSize ? Space_Ptr<MainActorControl>(blob->data.a) : nullptr) {
    copy->staffTip = Addr32<Vec3>();
    copy->staffBase = Addr32<Vec3>();
    copy->fireTargetActor = Addr32<ActorRecord>();
  }
}

void RestoreControl(const Blob& b) {
  MainActorControl* c = MainActor_GetControl();
  const u8* bytes = b.byteSize == sizeof(MainActorControl) ? BlockBytes(b) : nullptr;
  if (!c || !bytes) return;
  const Addr32<Vec3> tip = c->staffTip, base = c->staffBase;
  std::memcpy(c, bytes, sizeof *c);
  c->staffTip = tip;
  c->staffBase = base;
  c->fireTargetActor = Addr32<ActorRecord>();
  MainActor_ForgetGround();
}

bool BlockSpanOk(const Blob& b) { return b.byteSize == 0 || BlockBytes(b) != nullptr; }

// The records must lie in the block; the extension area is read with the
// live objects' sizes, each copy checked by the restore.
bool ObjectsBlockOk(const Blob& b) {
  if (b.byteSize == 0) return b.count == 0;
  return BlockBytes(b) && u64(b.count) * sizeof(ObjectStateRecord) <= b.byteSize;
}

bool ArrayBlockOk(const Blob& b, u32 recordSize) { return u64(b.count) * recordSize <= b.byteSize; }

}  // namespace

i32 GameState_Check(const GameState* s) {
  if (!s || !s->valid) return 0;
  // Level 0 is no level: a snapshot taken before any level ran (part 0)
  // restores in place; a real level's part must be one of its parts.
  const i32 firstPart = s->level == 0 ? 0 : 1;
  if (Level_PartCount(s->level) <= 0 || s->part < firstPart || s->part > Level_PartCount(s->level)) return 0;
  // Blocks 21 to 30 are never read.
  for (u32 i = 0; i <= GS_BLOCK_JOURNAL; ++i)
    if (!BlockSpanOk(s->blocks[i])) return 0;
  return Actors_CheckSnapshot(&s->blocks[GS_BLOCK_ACTORS]) && ObjectsBlockOk(s->blocks[GS_BLOCK_LEVELOBJECTS]) &&
         Effects_CheckSnapshot(&s->blocks[GS_BLOCK_EFFECTNAMES], &s->blocks[GS_BLOCK_EFFECTTEMPLATES],
                               &s->blocks[GS_BLOCK_EFFECTINSTANCES], &s->blocks[GS_BLOCK_EFFECTNODES],
                               s->effectNodeFree) &&
         ArrayBlockOk(s->blocks[GS_BLOCK_TRIGGERS], kTriggerRecordSize) &&
         ArrayBlockOk(s->blocks[GS_BLOCK_ITEMS], sizeof(InventoryItem)) &&
         SpellBook_CheckState(s->blocks[GS_BLOCK_SPELLS], s->blocks[GS_BLOCK_PRISMETS], s->blocks[GS_BLOCK_PRISMETBAR]) &&
         ArrayBlockOk(s->blocks[GS_BLOCK_LIGHTS], sizeof(DynamicLight));
}

i32 GameState_Save(GameState** slot) {
  if (!slot) return 0;
  if (*slot && (*slot)->singleAllocation) GameState_Free(slot);
  if (!*slot) *slot = new GameState{};
  GameState* s = *slot;
  FreeBlocks(s);
  s->valid = 1;
  s->playTimeSeconds = gPlayTimeMs / 1000;
  s->level = G_LevelNum;
  s->part = G_LevelPartNum;
  s->levelStartActorCount = u32(gLevelStartActorCount);
  gSaveMessageTimer = 3000;
  gSaveFailed = 0;
  Actors_Snapshot(&s->blocks[GS_BLOCK_ACTORS]);
  Objects_SaveState(&s->blocks[GS_BLOCK_LEVELOBJECTS]);
  Triggers_StoreBlock(&s->blocks[GS_BLOCK_TRIGGERS]);
  Inventory_SaveState(&s->blocks[GS_BLOCK_ITEMS]);
  s->effectNodeFree = Effects_Snapshot(&s->blocks[GS_BLOCK_EFFECTNAMES], &s->blocks[GS_BLOCK_EFFECTTEMPLATES],
                                       &s->blocks[GS_BLOCK_EFFECTINSTANCES], &s->blocks[GS_BLOCK_EFFECTNODES]);
  Journal_SaveState(&s->blocks[GS_BLOCK_JOURNAL]);
  SpellBook_SaveState(&s->blocks[GS_BLOCK_SPELLS], &s->blocks[GS_BLOCK_PRISMETS], &s->blocks[GS_BLOCK_PRISMETBAR]);
  SpellTable_SaveState(&s->blocks[GS_BLOCK_SPELLTABLE]);
  SaveControl(&s->blocks[GS_BLOCK_MAINACTORCONTROL]);
  FromBytes(&s->blocks[GS_BLOCK_CAMERA], &gCamera, sizeof gCamera);
  FromBytes(&s->blocks[GS_BLOCK_INTERFACE], &gInterfaceState, sizeof gInterfaceState);
  if (const QuestData* q = VM_QuestData())
    FromBytes(&s->blocks[GS_BLOCK_QUESTDATA], q->size ? Space_Span(q->data.a, q->size) : nullptr, q->size);
  FromBytes(&s->blocks[GS_BLOCK_CAMERAMODE], &gCameraGoal, sizeof gCameraGoal);
  SaveLights(&s->blocks[GS_BLOCK_LIGHTS]);
  Cinematic_SaveState(&s->blocks[GS_BLOCK_CINEMATIC]);
  u32 render[7];
  View_GetRenderSettings(render);
  FromBytes(&s->blocks[GS_BLOCK_RENDERSTATE], render, sizeof render);
  return 1;
}

i32 GameState_RestoreRender(const Blob* block) {
  u32 w[7];
  if (!block || block->byteSize != sizeof w || !BlockBytes(*block)) return 0;
  std::memcpy(w, BlockBytes(*block), sizeof w);
  gClearColor = w[0];
  if (R_ClearColorChanged) R_ClearColorChanged(gClearColor);
  gFogOn = i32(w[3]);
  if (R_FogEnable) R_FogEnable(gFogOn);
  gFogColor = w[2];
  if (R_FogColor) R_FogColor(gFogColor);
  gFogWanted = i32(w[1]);
  gFogMode = i32(w[4]);
  std::memcpy(gFogParams, &w[5], sizeof gFogParams);
  return 1;
}

i32 GameState_Restore(GameState* s) {
  if (!s || !s->valid) return 0;
  if (!GameState_Check(s)) {
    Log_Add("Snapshot is malformed: not restored");
    return 0;
  }
  Cinematic_Stop(0, 0);
  // With no level running (the title menu) a save of a level is of another
  // part: level start loads it first.
  if ((!gLevelLoaded && s->level != 0) || s->level != G_LevelNum || s->part != G_LevelPartNum) {
    gLevelEndRequest = gLevelJumpRequest = 1;
    G_LevelNum = s->level;
    G_LevelPartNum = s->part;
    gPendingSnapshot = s;
    return 1;
  }
  gSaveAllowed = 1;
  const i32 music = gMusicEntry >= 0 ? Sound_SampleChannel2D(gMusicEntry) : -1;
  for (i32 c = 0; c < kSoundChannelCount; ++c)
    if (c != music) SoundChannel_Release(c);
  gListenerPos = {100000.0f, 100000.0f, 100000.0f};
  gSaveMessageTimer = 0;
  gPlayTimeMs = s->playTimeSeconds * 1000u;
  Actors_Restore(&s->blocks[GS_BLOCK_ACTORS]);
  if (s->blocks[GS_BLOCK_LEVELOBJECTS].byteSize) Objects_RestoreState(&s->blocks[GS_BLOCK_LEVELOBJECTS]);
  Triggers_RestoreBlock(&s->blocks[GS_BLOCK_TRIGGERS]);
  Inventory_RestoreState(s->blocks[GS_BLOCK_ITEMS]);
  Effects_Restore(&s->blocks[GS_BLOCK_EFFECTNAMES], &s->blocks[GS_BLOCK_EFFECTTEMPLATES],
                  &s->blocks[GS_BLOCK_EFFECTINSTANCES], &s->blocks[GS_BLOCK_EFFECTNODES], s->effectNodeFree);
  Journal_RestoreState(s->blocks[GS_BLOCK_JOURNAL]);
  SpellBook_RestoreState(s->blocks[GS_BLOCK_SPELLS], s->blocks[GS_BLOCK_PRISMETS], s->blocks[GS_BLOCK_PRISMETBAR]);
  SpellTable_RestoreState(s->blocks[GS_BLOCK_SPELLTABLE]);
  RestoreControl(s->blocks[GS_BLOCK_MAINACTORCONTROL]);
  ToBytes(s->blocks[GS_BLOCK_CAMERA], &gCamera, sizeof gCamera);
  ToBytes(s->blocks[GS_BLOCK_INTERFACE], &gInterfaceState, sizeof gInterfaceState);
  Interface_Restore();
  if (QuestData* q = VM_QuestData(); q && q->size)
    if (void* area = Space_ScriptSpan(q->data.a, q->size)) ToBytes(s->blocks[GS_BLOCK_QUESTDATA], area, q->size);
  ToBytes(s->blocks[GS_BLOCK_CAMERAMODE], &gCameraGoal, sizeof gCameraGoal);
  RestoreLights(s->blocks[GS_BLOCK_LIGHTS]);
  ToBytes(s->blocks[GS_BLOCK_CINEMATIC], &gCinematic, sizeof gCinematic);
  GameState_RestoreRender(&s->blocks[GS_BLOCK_RENDERSTATE]);
  // A cinematic that ran when the snapshot was taken ends now.
  Cinematic_Stop(1, 1);
  if (VM_IsInitialized()) Game_LevelReinit();
  return 1;
}

void GameState_Free(GameState** slot) {
  if (!slot || !*slot) return;
  FreeBlocks(*slot);
  delete *slot;
  *slot = nullptr;
}

bool GameState_IsValid(const GameState* state) { return state && state->valid; }
