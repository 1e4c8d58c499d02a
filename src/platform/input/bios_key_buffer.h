// BIOS keyboard buffer: the fixed-size queue that keys made outside the keyboard (the mouse)
// wait in until the program reads them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "platform/input/key.h"

namespace platform {

// The PC's buffer has 16 words, one of which always stays free so that a full buffer can be
// told from an empty one: it holds 15 keys.
inline constexpr size_t kBiosKeyCapacity = 15;

class BiosKeyBuffer {
 public:
  // Appends `key` unless the buffer is full. Answers whether it was taken; a key that does not
  // fit is dropped and the waiting keys stay as they were.
  bool Push(const KeyEvent& key);
  // The oldest waiting key, removed; nothing when the buffer is empty.
  std::optional<KeyEvent> Pop();
  void Clear() { head_ = tail_ = 0; }
  bool empty() const { return head_ == tail_; }
  bool full() const { return Next(tail_) == head_; }
  size_t size() const { return (tail_ + kSlots - head_) % kSlots; }

 private:
  static constexpr size_t kSlots = kBiosKeyCapacity + 1;
  static size_t Next(size_t i) { return (i + 1) % kSlots; }

  std::array<KeyEvent, kSlots> keys_{};
  size_t head_ = 0;  // the next key to read
  size_t tail_ = 0;  // where the next key goes
};

}  // namespace platform
