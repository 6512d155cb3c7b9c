// Stand-in until the inventory lands: owned items of the pickups in a table
// of their own, so that pickup handlers can be tested.
#include "frontend/frontend.h"

#include <map>

i32 gDynamicLighting = 1;

namespace {
std::map<i32, InventoryItem>& Owned() {
  static std::map<i32, InventoryItem> items;
  return items;
}
}  // namespace

i32 Inventory_Add(i32 definition, u32 useScript) {
  auto [it, added] = Owned().try_emplace(definition, InventoryItem{});
  InventoryItem& item = it->second;
  if (added) {
    item.definition = definition;
    item.useScript = useScript;
  }
  if (!added && (item.flags & 0x2) && (item.maximum <= 0 || item.count < item.maximum)) ++item.count;
  return added ? 1 : 0;
}

InventoryItem* Inventory_Find(i32 definition) {
  auto it = Owned().find(definition);
  return it == Owned().end() ? nullptr : &it->second;
}
