// Stand-ins until the front end lands: what level start and advance call of
// the menu, possessions and interface.
#include "frontend/frontend.h"
#include "world/standin_note.h"

i32 gMenuSaveLoadPage = 0, gMenuOptionsPage = 0, gMenuPausedSound = 0;
GameState* gPendingSnapshot = nullptr;
RecordArray gPlayerItems;
i32 gSaveMessageTimer = 0;
InterfaceState gInterfaceState;

void Interface_ClearSlot(i32) {}
void TopBar_Close() { Standin_Note("TopBar_Close"); }
// Reads the record's first four bytes as the flags, so that word must stay first; a null record
// gives 0, no flag set.
u32 Item_Flags(i32 index) {
  const u32* flags = RecordArray_Get<u32>(&gPlayerItems, index);
  return flags ? *flags : 0;
}
void Items_RemoveAt(i32 index) { RecordArray_RemoveAt(&gPlayerItems, index); }
// Assigns a fresh value-initialised state, so a field added to the struct is reset here too.
void Interface_ResetState() { gInterfaceState = InterfaceState{}; }
void Interface_ResetForLevel() { Standin_Note("Interface_ResetForLevel"); }
void Interface_Init() { Standin_Note("Interface_Init"); }
void PrismetStock_TopUpForLevel() { Standin_Note("PrismetStock_TopUpForLevel"); }
i32 Spell_IsCastable(i32) { return 1; }
// Whatever index is passed, the answer is spell 0, which Spell_IsCastable accepts like any other.
i32 Spell_NextCastable(i32) { return 0; }
void Spells_LearnAvailable() { Standin_Note("Spells_LearnAvailable"); }
// Hands the index back untested, so a selection stays where it was.
i32 Inventory_NearestVisible(i32 item) { return item; }
