// Hot-key table: slot search, assignment, removal with compaction, and the bridge's exchange.
#include "platform/input/hot_keys.h"

namespace platform {

int HotKeyTable::Find(int key) const {
  // Key 0 marks a free slot, so a search for it would match an unused slot; it counts as not found
  // instead.
  if (key == 0) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slots_[i].key == static_cast<int16_t>(key)) return i;
  }
  return -1;
}

int HotKeyTable::FirstFree() const {
  for (int i = 0; i < kSlots; ++i) {
    if (slots_[i].key == 0) return i;
  }
  return -1;
}

bool HotKeyTable::SetKey(int key, uint32_t ref) {
  if (key == 0) return false;
  int slot = Find(key);
  if (ref == 0) {
    if (slot < 0) return true;
    // Closing the gap keeps used slots at the front: deleting slot 1 copies slot 2 into it, then 3
    // into 2. The last slot has no successor to copy, so it is emptied afterwards.
    for (int i = slot; i + 1 < kSlots; ++i) slots_[i] = slots_[i + 1];
    slots_[kSlots - 1] = HotKeySlot{};
    return true;
  }
  if (slot < 0) slot = FirstFree();
  if (slot < 0) return false;
  slots_[slot] = HotKeySlot{static_cast<int16_t>(key), ref};
  return true;
}

uint32_t HotKeyTable::Lookup(int key) const {
  int slot = Find(key);
  return slot < 0 ? 0 : slots_[slot].ref;
}

uint32_t HotKeyTable::Exchange(int key, std::optional<uint32_t> ref) {
  int16_t k = static_cast<int16_t>(key);
  int slot = Find(k);
  // Read before the slot is overwritten below, since the caller gets the old reference.
  uint32_t before = slot < 0 ? 0 : slots_[slot].ref;
  if (ref && k != 0) {
    if (slot < 0) slot = FirstFree();
    if (slot >= 0) slots_[slot] = HotKeySlot{k, *ref};
  }
  return before;
}

}  // namespace platform
