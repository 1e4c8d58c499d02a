// Memo file header and stored text.
#include "platform/db/memo_format.h"

#include "platform/db/coding.h"

namespace platform {

// Converts the next free block number and memo texts to and from their stored bytes, purely in
// memory; callers do the file access.
std::string EncodeMemoHeader(uint32_t next_free) {
  std::string out(kMemoBlockSize, '\0');
  out.replace(0, kMemoNextFreeBytes, EncodeMemoNextFree(next_free));
  out[16] = 0x03;
  return out;
}

// Yields the number's bytes alone, so an append can rewrite them at offset 0 and leave the rest of
// the header block untouched.
std::string EncodeMemoNextFree(uint32_t next_free) {
  std::string out(kMemoNextFreeBytes, '\0');
  PutU32(&out[0], next_free);
  return out;
}

uint32_t DecodeMemoNextFree(const char* head) { return GetU32(head); }

std::string JoinSoftBreaks(std::string_view memo) {
  std::string out;
  out.reserve(memo.size());
  size_t from = 0;
  for (size_t at = memo.find(kSoftBreak); at != std::string_view::npos;
       at = memo.find(kSoftBreak, from)) {
    out.append(memo.substr(from, at - from));
    // Resumes past both break bytes: a break at 5 in 12 bytes keeps 0-4 and 7-11.
    from = at + 2;
  }
  out.append(memo.substr(from));
  return out;
}

// Reading stops at the first terminator, so one left inside would cut the text short there.
std::string StorableMemoText(std::string_view text) {
  if (text.find(kMemoTerminator) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != kMemoTerminator) out += c;
  }
  return out;
}

}  // namespace platform
