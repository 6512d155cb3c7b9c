// "ACTORS LIST" and "ACTORS LIST NEW": the first byte picks the chunk (even:
// the newer one), the next word is the element count, the rest the chunk
// body. The actors made are stored in a snapshot and restored from it (as the
// level start's save and a reload do), reset, touched, hit, damaged and
// cloned, then destroyed; each must leave a record inside its own block.
#include "actors/actor.h"
#include "actors/mainactor.h"
#include "actors/spellcast.h"
#include "frontend/frontend.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/fixtures/actor_writer.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/chunk_writer.h"
#include "world/level.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  if (size < 1) return 0;
  static const bool made = [] {
    MainActor_GetControl();
    HitBlock_Get();
    SpellCast_Record(0);
    PtrArray_Init(&gActorList, 50, 20);
    Fixture_AddGroup("CRATE", 0, {"IDLE", "DEATH"});
    Fixture_AddGroup("BONES", 1, {"IDLE"});
    // A pickup's item list is made at its first item and kept.
    RecordArray_Init(&gPlayerItems, sizeof(InventoryItem), 10, 10);
    return true;
  }();
  (void)made;
  FuzzBlockCheck check;
  const u32 count = Fuzz_Word(data, size, 1);
  const std::vector<u8> body(data + (size < 5 ? size : 5), data + size);
  gSuppressSpawnMsg = 1;
  if (data[0] % 2 == 0) {
    Actors_ReadListNew(body.data(), u32(body.size()), count, 160);
  } else {
    FuzzInScratch scratch;
    ChunkWriter lev;
    lev.Add("ACTORS LIST", body, 216, count);
    if (Fixture_WriteFile("FUZZ.LEV", lev.out.bytes)) LevelFile_Read("FUZZ.LEV");
  }
  gSuppressSpawnMsg = 0;
  Blob snapshot{};
  if (Actors_Snapshot(&snapshot) && snapshot.byteSize) Actors_Restore(&snapshot);
  BlobFree(&snapshot);
  Actors_ResetAll();
  for (i32 i = 0; i < gActorList.count; ++i) {
    const ActorObject* o = Space_Ptr<ActorObject>(PtrArray_Get(&gActorList, i));
    ActorRecord* r = Actor_RecordAt(i);
    if (!o || !r || !Space_ValidKind(Space_AddrOf(r), sizeof(ActorRecord), kSpaceActor) || r->owner.get() != o)
      std::abort();
    if (r->keys.count > 0 && !Space_SpanN(r->keys.data.a, u32(r->keys.count), u32(r->keys.recordSize)))
      std::abort();
    Actor_Message(r, ActorMsg_Contact, ContactSide_Side, 0);
    Actor_Message(r, ActorMsg_Hit, 0, 0);
    Actor_Message(r, ActorMsg_Timer, 0, 0);
    if (ActorObject* copy = ActorObject_Clone(o)) Space_Free(Space_AddrOf(copy));
  }
  const Vec3 centre{0, 0, 0};
  const f32 radii[2] = {0, 1e6f}, damages[2] = {10, 1};
  Actors_RadiusDamage(&centre, 1e6f, 5, 0);
  Actors_RadiusDamage2(&centre, radii, damages, 0);
  for (i32 i = gActorList.count - 1; i >= 0; --i) Actor_Destroy(i);
  gMainActor = nullptr;
  gPlayerItems.count = 0;
  return 0;
}
