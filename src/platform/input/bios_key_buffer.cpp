// BIOS keyboard buffer: a ring of 16 slots with head and tail, as in the BIOS data area.
#include "platform/input/bios_key_buffer.h"

namespace platform {

bool BiosKeyBuffer::Push(const KeyEvent& key) {
  size_t next = Next(tail_);
  if (next == head_) return false;
  keys_[tail_] = key;
  tail_ = next;
  return true;
}

std::optional<KeyEvent> BiosKeyBuffer::Pop() {
  if (empty()) return std::nullopt;
  KeyEvent key = keys_[head_];
  head_ = Next(head_);
  return key;
}

}  // namespace platform
