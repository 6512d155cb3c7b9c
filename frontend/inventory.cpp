// The item list and the owned items: the list file's parse, adding, counting
// and removing items, the shown (not hidden) items the HUD and the keys step
// over, and the items' snapshot block.
#include "frontend/inventory.h"

#include "frontend/journal.h"
#include "frontend/spellbook.h"
#include "actors/group.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "core/space.h"
#include "script/vm.h"
#include "script/vm_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Parses the item list and keeps the owned items as records that name their definition by index.
// Inventory_LoadList passes the file's bytes to Inventory_ParseList, which fills gItemDefs, then
// FindIcons matches group entries to the parsed names. Inventory_Add and Inventory_Remove change
// gPlayerItems and then move gInterfaceState.currentItem to a shown item. Saving turns script
// addresses into name hashes, and restoring looks up definitions and functions again, so the list
// and the scripts have to be loaded before a restore.
RecordArray gItemDefs, gPlayerItems;
u32 gItemListText = 0;

namespace {

constexpr u32 kSpaceItemText = SpaceTag("ITXT");
constexpr u32 kSpaceItems = SpaceTag("ITEM");
constexpr i32 kFlagWindow = 5;
constexpr i32 kFlashMs = 1000;

// Each array is set up when its storage is missing, so this can be called ahead of every append
// and costs nothing once both exist.
bool EnsureTables() {
  if (!gItemDefs.data && !RecordArray_Init(&gItemDefs, sizeof(ItemDef), 10, 10)) return false;
  return gPlayerItems.data || RecordArray_Init(&gPlayerItems, sizeof(InventoryItem), 10, 10, kSpaceItems);
}

// The text scan of one list: every search stops at the end of the text (the
// byte there is a string end).
struct ListScan {
  // The cursor moves forward through the text. end is the address of the terminator that
  // Inventory_ParseList adds, so reading *end is valid and gives 0.
  char* p;
  char* end;

  // A missing character gives end, not null, so callers can store the result as the new cursor and
  // compare it with end.
  char* Find(char c) const {
    void* q = std::memchr(p, c, size_t(end - p));
    return q ? static_cast<char*>(q) : end;
  }
  // The first flag character among the next five, or null.
  char* FlagAhead() const {
    // The test of *q is needed because strchr also finds the string's own terminator: without it a
    // zero byte would count as a flag.
    for (char* q = p; q < end && q < p + kFlagWindow; ++q)
      if (*q && std::strchr("!&%@", *q)) return q;
    return nullptr;
  }
  // Ends the field at the next c (replaced by a string end) and skips the
  // copies of c after it; the field's address.
  u32 Field(char c) {
    const u32 at = Space_AddrOf(p);
    // Without another c the field runs to the end of the text, which is already terminated. Since
    // repeated delimiters are skipped together, "a\t\tb" gives "a" and then "b", with no empty
    // field between them.
    char* q = Find(c);
    if (q < end) {
      *q++ = 0;
      while (q < end && *q == c) ++q;
    }
    p = q;
    return at;
  }
};

// Flag characters stand right after the record's '.', or within five
// characters of it (the characters before one are lost to the name), in
// the order "!&%@", and may come again within five characters.
u32 ReadFlags(ListScan& s) {
  u32 flags = 0;
  while (char* f = s.FlagAhead()) {
    s.p = f;
    constexpr struct {
      char c;
      u32 flag;
    } kFlags[] = {{'!', kItemCarriedFlag}, {'&', kItemCounted}, {'%', kItemPercent}, {'@', kItemHidden}};
    // The character at the cursor is one of the four, so each pass consumes at least one and the
    // outer loop ends. For "!@" one pass takes both; for "@!" the first pass takes '@' and the
    // second '!'.
    for (const auto& k : kFlags)
      if (s.p < s.end && *s.p == k.c) {
        flags |= k.flag;
        ++s.p;
      }
  }
  return flags;
}

// Needs writable text with a terminator at text[size], because delimiters are overwritten in place
// and the definitions keep addresses into this same buffer.
void ParseRecords(char* text, u32 size) {
  ListScan s{text, text + size};
  // Anything ahead of the first '.' is skipped; text without one gives no records.
  s.p = s.Find('.');
  while (s.p < s.end) {
    ++s.p;
    ItemDef d{};
    d.icon = -1;
    // The flags come first because reading them moves the cursor to where the name starts.
    d.flags = ReadFlags(s);
    d.name = s.Field('\t');
    d.title = s.Field('\t');
    d.description = Space_AddrOf(s.p);
    char* cr = s.Find('\r');
    if (cr < s.end) *cr = 0;
    // Steps over the carriage return and the byte after it, the line feed of a CR LF pair. The
    // minimum puts the cursor back on end when the carriage return is missing or is the last byte.
    s.p = std::min(cr + 2, s.end);
    if (RecordArray_Append(&gItemDefs, &d) < 0) {
      Log_Add("Inventory list: no room for more items");
      return;
    }
    // A '.' inside a description starts no record, since the description has been consumed up to
    // its carriage return. At the end of the text this reads the terminator, Find gives end and
    // the loop stops.
    if (*s.p != '.') s.p = s.Find('.');
  }
}

// A model marked kModelFaceMaterials gives -1, as a missing model does, so that marker is not
// stored as an icon's material.
i32 MaterialOf(const AnimEntry& e) {
  const Model* m = Space_Ptr<Model>(e.model);
  return m && m->material != kModelFaceMaterials ? i32(m->material) : -1;
}

// Has to run after the parse, since it compares names without regard to case against gItemDefs. Of
// several definitions with one name the first gets the icon; of several entries with one name the
// last one wins.
void FindIcons() {
  const i32 g = Group_FindOrLoad("INVENTORY");
  const GroupRecord* group = Group_At(g);
  if (!group || group->kind != GroupKind_Vertex) return;
  for (u32 n = 0; n < group->entryCount; ++n) {
    const AnimEntry* e = Group_Entry(group, i32(n));
    if (!e) break;
    // The entry's name may fill its array without a terminator, so its length is bounded before it
    // becomes a string.
    const std::string entry(e->name, strnlen(e->name, sizeof e->name));
    for (i32 i = 0; i < gItemDefs.count; ++i) {
      ItemDef* d = RecordArray_Get<ItemDef>(&gItemDefs, i);
      if (d && strcasecmp(ItemDef_Text(d->name), entry.c_str()) == 0) {
        d->icon = MaterialOf(*e);
        break;
      }
    }
  }
}

InventoryItem* ItemAt(i32 i) { return RecordArray_Get<InventoryItem>(&gPlayerItems, i); }

// A position without a record counts as not shown, which spares the walks below a separate null
// test.
bool Shown(i32 i) {
  const InventoryItem* item = ItemAt(i);
  return item && !(item->flags & kItemHidden);
}

}  // namespace

// The result is never null. Text that does not end within the 0xFFFF limit fails the s[len] test
// and reads as "", just as address 0 does.
const char* ItemDef_Text(u32 addr) {
  u32 len = 0;
  const char* s = addr ? Space_Str(addr, 0xFFFF, &len) : nullptr;
  return s && s[len] == 0 ? s : "";
}

const ItemDef* ItemDef_At(i32 definition) { return RecordArray_Get<ItemDef>(&gItemDefs, definition); }

const ItemDef* Inventory_Def(const InventoryItem* item) { return item ? ItemDef_At(item->definition) : nullptr; }

void Inventory_ParseList(const u8* bytes, u32 size) {
  // The definitions hold addresses into the old text, so both are dropped together. Clearing
  // gItemListText before the next return keeps a freed address from being left behind.
  RecordArray_Free(&gItemDefs);
  Space_Free(gItemListText);
  gItemListText = 0;
  if (!EnsureTables()) return;
  gItemListText = Space_AllocUninit(size + 1, kSpaceItemText);
  char* text = static_cast<char*>(Space_Span(gItemListText, size + 1));
  if (!text) {
    gItemListText = 0;
    return;
  }
  // Inventory_LoadList passes null with size 0 when the read fails, and memcpy must not be given a
  // null pointer even for zero bytes.
  if (size) std::memcpy(text, bytes, size);
  text[size] = 0;
  ParseRecords(text, size);
}

void Inventory_LoadList() {
  const char* path = File_PreferInstallPath("DATA\\BASEDATA\\INVENTORY.LST");
  u32 size = 0;
  u8* bytes = File_ReadAll(path, &size);
  if (!bytes || size == 0) Log_Add("Inventory list is missing or empty: no items");
  // Runs after a failed read too, so that definitions from an earlier load do not survive it.
  Inventory_ParseList(bytes, bytes ? size : 0);
  std::free(bytes);
  // Owned items refer to definitions by index, and those indices mean nothing in a newly read
  // list.
  gPlayerItems.count = 0;
  FindIcons();
}

InventoryItem* Inventory_Find(i32 definition) {
  const i32 i = Inventory_IndexOf(definition);
  return i >= 0 ? ItemAt(i) : nullptr;
}

i32 Inventory_IndexOf(i32 definition) {
  for (i32 i = 0; i < gPlayerItems.count; ++i)
    if (const InventoryItem* item = ItemAt(i); item && item->definition == definition) return i;
  return -1;
}

// The result is 1 when a new record was appended. It is 0 for an item already owned, although that
// item's script, count and flash are updated, and 0 for an unknown definition.
i32 Inventory_Add(i32 definition, u32 useScript) {
  InterfaceState& s = gInterfaceState;
  s.itemStripHide = 0;
  s.itemStripTimerMs = 3000;
  s.itemNotice = 1;
  if (InventoryItem* item = Inventory_Find(definition)) {
    item->useScript = useScript;
    if (item->flags & kItemCounted) {
      // A maximum below 1 means no limit. Otherwise the count stops at the maximum, and notice 2
      // marks the call that reaches it: with maximum 3, going from 2 to 3 gives 2, while a further
      // call leaves the count at 3 and the notice at 1.
      if (item->maximum < 1) {
        ++item->count;
      } else if (item->count < item->maximum && ++item->count == item->maximum) {
        s.itemNotice = 2;
      }
    }
    if (!(item->flags & kItemHidden)) item->flashMs = kFlashMs;
    return 0;
  }
  const ItemDef* d = ItemDef_At(definition);
  if (!d || !EnsureTables()) return 0;
  InventoryItem item{};
  item.title = d->title;
  item.definition = definition;
  item.def = Space_AddrOf(d);
  item.useScript = useScript;
  item.flags = d->flags;
  if (!(item.flags & kItemHidden)) item.flashMs = kFlashMs;
  if (RecordArray_Append(&gPlayerItems, &item) < 0) return 0;
  // With no current item (-1) this selects the first shown one; a current item that is shown keeps
  // its place.
  s.currentItem = Inventory_NearestVisible(s.currentItem);
  return 1;
}

i32 Inventory_Remove(i32 definition) {
  const i32 i = Inventory_IndexOf(definition);
  if (i < 0) return 0;
  RecordArray_RemoveAt(&gPlayerItems, i);
  // Done after the removal so that the position is limited by the new count: with three shown
  // items and the last one current, removing it leaves count 2, and min(2, 1) selects position 1.
  gInterfaceState.currentItem = Inventory_NearestVisible(gInterfaceState.currentItem);
  return 1;
}

i32 Inventory_SetCounting(i32 definition, i32 maximum, i32 percent) {
  if (!Inventory_Find(definition)) Inventory_Add(definition, 0);
  // Looked up again because the record may have just been appended, and the add may have failed.
  // The item's count is left as it is.
  InventoryItem* item = Inventory_Find(definition);
  if (!item) return 0;
  item->maximum = maximum;
  item->flags |= kItemCounted;
  if (percent) item->flags |= kItemPercent;
  else item->flags &= ~kItemPercent;
  return 1;
}

u32 Item_Flags(i32 index) {
  const InventoryItem* item = ItemAt(index);
  return item ? item->flags : 0;
}

// Works by position and leaves currentItem alone, unlike Inventory_Remove.
void Items_RemoveAt(i32 index) { RecordArray_RemoveAt(&gPlayerItems, index); }

// Both ends are inclusive and are limited to the owned items; an empty range gives 0.
i32 Inventory_CountVisible(i32 first, i32 last) {
  i32 n = 0;
  for (i32 i = std::max(first, 0); i <= last && i < gPlayerItems.count; ++i) n += Shown(i);
  return n;
}

// Finds the n-th shown item, counting start itself. With position 1 hidden, start 0 and n 2 give
// position 2. If fewer than n remain, the result is the last position, whether shown or hidden; n
// below 1 gives the position before start.
i32 Inventory_StepVisible(i32 start, i32 n) {
  if (n < 1) return start - 1;
  if (start < 0 || start >= gPlayerItems.count) return start;
  for (i32 i = start; i < gPlayerItems.count; ++i)
    if (Shown(i) && --n == 0) return i;
  return gPlayerItems.count - 1;
}

// Searches from the item down to 0 first and upward after that, so a lower position wins even when
// a higher one is closer: with 0 and 3 shown, item 2 gives 0. The result is -1 when nothing is
// shown.
i32 Inventory_NearestVisible(i32 item) {
  for (i32 i = std::min(item, gPlayerItems.count - 1); i >= 0; --i)
    if (Shown(i)) return i;
  for (i32 i = std::max(item + 1, 0); i < gPlayerItems.count; ++i)
    if (Shown(i)) return i;
  return -1;
}

void Inventory_CountText(const InventoryItem& item, char* out, u32 cap) {
  if (!cap) return;
  out[0] = 0;
  if (!(item.flags & kItemCounted)) return;
  if (item.maximum < 1) std::snprintf(out, cap, "%5d", item.count);
  else if (item.flags & kItemPercent) std::snprintf(out, cap, "%4d%%", i32(i64(item.count) * 100 / item.maximum));
  else std::snprintf(out, cap, "%2d/%2d", item.count, item.maximum);
}

void Inventory_SaveState(Blob* block) {
  *block = Blob{};
  if (gPlayerItems.count <= 0 || !BlobFromArray(block, &gPlayerItems)) return;
  InventoryItem* items = Space_Array<InventoryItem>(block->data.a, block->count);
  for (u32 i = 0; items && i < block->count; ++i) {
    // A script address has meaning just for the image now loaded, so the block stores the
    // function's name hash, or 0 when there is no script or no export at that address.
    const VmSymbol* fn = items[i].useScript ? VM_ExportAt(items[i].useScript) : nullptr;
    items[i].useScript = fn ? fn->nameHash : 0;
  }
}

void Inventory_RestoreState(const Blob& block) {
  if (!EnsureTables()) return;
  const u32 n = block.count;
  const InventoryItem* stored = n ? Space_Array<InventoryItem>(block.data.a, n) : nullptr;
  // The owned items are emptied before the block is checked, so an empty or unreadable block
  // restores to no items.
  gPlayerItems.count = 0;
  if (!stored || !RecordArray_Reserve(&gPlayerItems, i32(n))) return;
  for (u32 i = 0; i < n; ++i) {
    InventoryItem item = stored[i];
    const ItemDef* d = ItemDef_At(item.definition);
    // Addresses in the block belong to the run that saved it, so both words are rebuilt from the
    // definition index. An item whose definition no longer exists is kept, with title 0.
    item.def = Space_AddrOf(d);
    item.title = d ? d->title : 0;
    const VmSymbol* fn = item.useScript && VM_IsInitialized() ? VM_FindFunctionByHash(item.useScript) : nullptr;
    item.useScript = Space_AddrOf(fn);
    if (RecordArray_Append(&gPlayerItems, &item) < 0) break;
  }
}

void Inventory_Free() {
  RecordArray_Free(&gPlayerItems);
  RecordArray_Free(&gItemDefs);
  Space_Free(gItemListText);
  gItemListText = 0;
}

void Possessions_Free() {
  Inventory_Free();
  Journal_Free();
  SpellBook_Free();
}
