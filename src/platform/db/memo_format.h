// Memo file layout: 512-byte blocks, block 0 holding the next free block; each memo is its text
// followed by two end-of-file bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr uint32_t kMemoBlockSize = 512;
constexpr char kMemoTerminator = 0x1A;

// Number of blocks a memo of `text_length` bytes occupies with its terminator.
inline uint32_t MemoBlocks(size_t text_length) {
  return static_cast<uint32_t>((text_length + 2 + kMemoBlockSize - 1) / kMemoBlockSize);
}
// Block 0 starts with the next free block, the word rewritten whenever a text is appended.
constexpr size_t kMemoNextFreeBytes = 4;

// Block 0 of a memo file whose next free block is `next_free`.
std::string EncodeMemoHeader(uint32_t next_free);
// The next-free word alone, to write over the start of block 0.
std::string EncodeMemoNextFree(uint32_t next_free);
// The next free block from the first kMemoNextFreeBytes bytes of block 0.
uint32_t DecodeMemoNextFree(const char* head);
// Text as stored: a terminator byte inside the text would cut it short for every reader, so it
// is dropped.
std::string StorableMemoText(std::string_view text);

// Line breaks inside a text: a hard break (typed) is CR LF, a soft break (made by word wrap)
// the pair 8Dh 0Ah.
inline constexpr char kHardBreak[] = "\r\n";
inline constexpr char kSoftBreak[] = "\x8D\n";

// The text with its soft breaks removed, each paragraph one line (hard breaks stay). The blank
// word wrap broke at stays before its soft break, and a word cut where no blank was comes back
// whole, so nothing is added. Read left to right: "ì" before a soft break stays a letter.
std::string JoinSoftBreaks(std::string_view memo);

}  // namespace platform
