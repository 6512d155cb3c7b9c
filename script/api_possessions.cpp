// Host functions of the heroine's possessions: items given, taken, looked up
// and counted, and journal entries made known.
#include "frontend/inventory.h"
#include "frontend/journal.h"
#include "frontend/spellbook.h"
#include "world/level.h"
#include "script/vm_api.h"

// Inventory_AddItem(definition, use function): the function is an export
// record of the running image, else none.
void Host_Inventory_AddItem(Vm& vm, u32 args) {
  const i32 definition = i32(VM_Arg(vm, args, 1));
  const u32 use = Space_AddrOf(VM_ArgFunction(vm, args, 2));
  VM_Return(vm, args, u32(Inventory_Add(definition, use)));
}

// Inventory_DelItem(definition)
void Host_Inventory_DelItem(Vm& vm, u32 args) {
  VM_Return(vm, args, u32(Inventory_Remove(i32(VM_Arg(vm, args, 1)))));
}

// Inventory_Get(definition): the owned item's record, or 0.
void Host_Inventory_Get(Vm& vm, u32 args) {
  VM_Return(vm, args, Space_AddrOf(Inventory_Find(i32(VM_Arg(vm, args, 1)))));
}

// Inventory_SetCounting(definition, maximum, percent)
void Host_Inventory_SetCounting(Vm& vm, u32 args) {
  const i32 definition = i32(VM_Arg(vm, args, 1)), maximum = i32(VM_Arg(vm, args, 2));
  const i32 percent = i32(VM_Arg(vm, args, 3));
  VM_Return(vm, args, u32(Inventory_SetCounting(definition, maximum, percent)));
}

// Inventory_Reset(): every item gone; the current item stays as it was.
void Host_Inventory_Reset(Vm&, u32) { gPlayerItems.count = 0; }

// Journal_AddQuest / Journal_AddNote / Journal_AddQuote(number): the entry of
// the running level.
void Host_Journal_AddQuest(Vm& vm, u32 args) { Journal_Add(0, G_LevelNum, i32(VM_Arg(vm, args, 1))); }
void Host_Journal_AddNote(Vm& vm, u32 args) { Journal_Add(1, G_LevelNum, i32(VM_Arg(vm, args, 1))); }
void Host_Journal_AddQuote(Vm& vm, u32 args) { Journal_Add(2, G_LevelNum, i32(VM_Arg(vm, args, 1))); }

// Prismet_Add(colour): a full Prismet at the end of the bar; no result.
void Host_Prismet_Add(Vm& vm, u32 args) { PrismetStock_Add(i32(VM_Arg(vm, args, 1))); }
