// Hot-key table: 33 key-to-procedure slots, used ones kept at the front.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

struct HotKeySlot {
  int16_t key = 0;   // 0: the slot is free
  uint32_t ref = 0;  // procedure reference; 0: the key acts as an ordinary key
  bool operator==(const HotKeySlot&) const = default;
};

class HotKeyTable {
 public:
  static constexpr int kSlots = 33;

  // The set-key command. With a procedure: the slot that holds the key, else the first free one,
  // gets it (a full table makes no assignment and answers false). Without one (ref 0): the key's
  // slot is deleted and the slots after it move down one.
  bool SetKey(int key, uint32_t ref);
  // The key's procedure, 0 when it has none or no slot.
  uint32_t Lookup(int key) const;
  // The bridge's exchange: answers the key's reference before the call (0 without a slot); when
  // `ref` is given, the slot holding the key takes it (even 0, the slot stays), otherwise the
  // first free slot takes key and ref; a full table changes nothing.
  uint32_t Exchange(int key, std::optional<uint32_t> ref);

  const std::array<HotKeySlot, kSlots>& slots() const { return slots_; }

 private:
  int Find(int key) const;
  int FirstFree() const;
  std::array<HotKeySlot, kSlots> slots_{};
};

}  // namespace platform
