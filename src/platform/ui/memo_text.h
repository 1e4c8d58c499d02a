// MemoText: the memo editor's text as screen lines, each ending in a soft break (made by word
// wrap, free to move), a hard break (typed by the user) or nothing (the last line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/memo_format.h"

namespace platform {

// Stored line breaks (kHardBreak, kSoftBreak) are the memo format's.

enum class LineEnd : uint8_t { kNone, kSoft, kHard };

struct MemoLine {
  std::string text;  // code page 437, no break characters
  LineEnd end = LineEnd::kNone;
};

// A place in the text: a screen line and a column in it (0 = before its first character).
struct TextPos {
  int line = 0;
  int col = 0;
  bool operator==(const TextPos&) const = default;
};

// How many characters of `text` from `from` make the next wrapped line at `width`: all that is
// left when it fits; otherwise up to and including the last blank within the first width + 1
// characters (a line may thus hold one trailing blank beyond the width, where the wrap fell on
// it); with no such blank, exactly `width` characters (a word longer than a line is cut).
// Always at least 1 while characters are left.
size_t WrapLength(std::string_view text, size_t from, int width);

// Paragraphs are runs of lines joined by soft breaks. Re-wrapping starts one line before a
// change and stops as soon as the lines below come out as they were, so an edit costs the lines
// it really moves, not the whole text.
class MemoText {
 public:
  // Parses a stored text. CR LF is a hard break and 8Dh 0Ah a soft one; a lone CR or LF is
  // taken as a hard break and a lone 8Dh as an ordinary character. Tabs are expanded to blanks
  // at stops every `tab_width` columns. Soft breaks stay where they stand; a line longer than
  // `width` is wrapped on load.
  MemoText(std::string_view stored, int width, int tab_width);

  // The text in stored form: the lines joined by their breaks.
  std::string Stored() const;

  int line_count() const { return static_cast<int>(lines_.size()); }
  const MemoLine& line(int i) const { return lines_[static_cast<size_t>(i)]; }
  int width() const { return width_; }

  // The last column the cursor may take on line `i`: the end of a line that ends a paragraph,
  // the last character of a soft-ended one (its end is the same place as the next line's start).
  int MaxCol(int i) const;

  // Edits at a position; each returns where the cursor goes. With `wrap` the paragraph is
  // re-wrapped from the line before the change, and the returned place follows the text.
  TextPos Insert(TextPos at, std::string_view chars, bool wrap);
  TextPos Overwrite(TextPos at, char ch, bool wrap);
  // Removes `count` characters of line `at.line` from `at.col` (fewer when the line is shorter).
  TextPos Erase(TextPos at, int count, bool wrap);
  // A hard break at `at`; the cursor goes to the start of the new line.
  TextPos Break(TextPos at, bool wrap);
  // Removes the break at the end of line `i` (a no-op on the last line), joining the next line.
  TextPos JoinNext(int i, bool wrap);
  // Removes line `i` with its break; the cursor goes to the start of the line now there.
  TextPos DeleteLine(int i, bool wrap);
  // An empty line with a hard break before line `i` (ending the paragraph above there).
  TextPos InsertBlankLine(int i);
  // Re-wraps the whole paragraph holding `at`.
  TextPos Reformat(TextPos at);

 private:
  // Re-wraps from line `changed` - 1 towards the end of the paragraph, keeping `cursor` on its
  // character; stops once a line from `changed` on comes out unchanged.
  TextPos Rewrap(int changed, TextPos cursor);
  // Lines too long for the width split where they stand (used on load and with wrap off).
  void WrapLine(size_t i);

  std::vector<MemoLine> lines_;
  int width_;
};

}  // namespace platform
