// MemoText: parsing and storing the break pairs, word wrap, and the edits the memo editor makes.
#include "platform/ui/memo_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kSoftCr = '\x8D';

// Splits `text` into wrapped pieces; the caller gives the pieces their ends.
std::vector<std::string> WrapPieces(const std::string& text, int width) {
  // The pieces put end to end give `text` back unchanged; the loop ends because WrapLength gives
  // at least 1 while characters are left.
  std::vector<std::string> pieces;
  size_t from = 0;
  while (from < text.size()) {
    size_t n = WrapLength(text, from, width);
    pieces.push_back(text.substr(from, n));
    from += n;
  }
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

}  // namespace

// `from` must not be past the end of `text`, or the unsigned `left` wraps round. Example: "one two
// three four" at width 9 has 18 characters left, the search starts at index 9 and finds the blank
// at index 7, so the piece is the 8 characters "one two ".
size_t WrapLength(std::string_view text, size_t from, int width) {
  size_t w = static_cast<size_t>(std::max(width, 1));
  size_t left = text.size() - from;
  if (left <= w) return left;
  for (size_t j = from + w;; --j) {
    if (text[j] == ' ') return j - from + 1;
    // Tested after the compare, so that the character at `from` is looked at too and the unsigned
    // `j` never steps below 0.
    if (j == from) break;
  }
  return w;
}

MemoText::MemoText(std::string_view stored, int width, int tab_width) : width_(std::max(width, 1)) {
  if (tab_width < 1) tab_width = 1;
  MemoLine current;
  auto finish = [&](LineEnd end) {
    current.end = end;
    lines_.push_back(std::move(current));
    current = MemoLine();
  };
  for (size_t i = 0; i < stored.size(); ++i) {
    char c = stored[i];
    bool lf_next = i + 1 < stored.size() && stored[i + 1] == kLf;
    if (c == kCr) {
      finish(LineEnd::kHard);
      if (lf_next) ++i;
    } else if (c == kLf) {
      finish(LineEnd::kHard);
    } else if (c == kSoftCr && lf_next) {
      finish(LineEnd::kSoft);
      ++i;
    } else if (c == '\t') {
      // The next stop is strictly to the right, so a tab gives at least one blank: with 5
      // characters and stops every 4, `stop` is (5 / 4 + 1) * 4 = 8 and 3 blanks are added.
      size_t stop = (current.text.size() / static_cast<size_t>(tab_width) + 1) *
                    static_cast<size_t>(tab_width);
      current.text.append(stop - current.text.size(), ' ');
    } else {
      current.text.push_back(c);
    }
  }
  // Added even when empty, so the list has at least one line and its last has no break; the scans
  // for a paragraph's end rely on meeting a line that isn't soft-ended.
  finish(LineEnd::kNone);
  // Goes from the last line up, because WrapLine inserts pieces below `i` and would shift the
  // lines still to be visited.
  for (size_t i = lines_.size(); i-- > 0;) WrapLine(i);
}

std::string MemoText::Stored() const {
  std::string out;
  size_t total = 0;
  for (const MemoLine& l : lines_) total += l.text.size() + 2;
  out.reserve(total);
  for (const MemoLine& l : lines_) {
    out += l.text;
    if (l.end == LineEnd::kHard) out += kHardBreak;
    if (l.end == LineEnd::kSoft) out += kSoftBreak;
  }
  return out;
}

int MemoText::MaxCol(int i) const {
  const MemoLine& l = line(i);
  int len = static_cast<int>(l.text.size());
  if (l.end == LineEnd::kSoft && len > 0) return len - 1;
  return len;
}

void MemoText::WrapLine(size_t i) {
  MemoLine& l = lines_[i];
  if (WrapLength(l.text, 0, width_) >= l.text.size()) return;
  std::vector<std::string> pieces = WrapPieces(l.text, width_);
  LineEnd end = l.end;
  std::vector<MemoLine> repl;
  repl.reserve(pieces.size());
  for (std::string& p : pieces) repl.push_back(MemoLine{std::move(p), LineEnd::kSoft});
  repl.back().end = end;
  lines_[i] = std::move(repl.front());
  // The insert may move the list's storage, so `l` and other references into it must not be used
  // afterwards.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                std::make_move_iterator(repl.begin() + 1), std::make_move_iterator(repl.end()));
}

TextPos MemoText::Rewrap(int changed, TextPos cursor) {
  if (changed < 0 || changed >= line_count()) return cursor;
  size_t start = static_cast<size_t>(changed);
  // The first word of the changed line may now fit on the line above, so that line is tried too.
  if (start > 0 && lines_[start - 1].end == LineEnd::kSoft) --start;
  size_t para_end = start;
  while (lines_[para_end].end == LineEnd::kSoft) ++para_end;
  const size_t old_count = lines_.size();

  // The cursor as a character offset from the start line, when it lies in the lines that move.
  bool track = cursor.line >= static_cast<int>(start) && cursor.line <= static_cast<int>(para_end);
  size_t offset = 0;
  if (track) {
    for (size_t j = start; j < static_cast<size_t>(cursor.line); ++j)
      offset += lines_[j].text.size();
    offset += static_cast<size_t>(cursor.col);
  }

  const size_t w = static_cast<size_t>(width_);
  for (size_t i = start;;) {
    bool moved = false;
    for (;;) {
      MemoLine& l = lines_[i];
      if (WrapLength(l.text, 0, width_) < l.text.size()) {
        WrapLine(i);  // the last piece keeps the end, and may still take from the line below
        moved = true;
        break;
      }
      if (l.end != LineEnd::kSoft) break;
      MemoLine& next = lines_[i + 1];
      // An empty line has nothing to give but would hide the lines after it, so it is dropped and
      // its end passed up before the next try.
      if (next.text.empty()) {
        l.end = next.end;
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        moved = true;
        continue;
      }
      std::string joined = l.text;
      // WrapLength looks at no more than width + 1 characters here, so a long next line needn't be
      // copied whole.
      joined.append(next.text, 0, std::min(next.text.size(), w + 1));
      size_t fit = WrapLength(joined, 0, width_);
      if (fit <= l.text.size()) break;
      size_t take = fit - l.text.size();
      l.text.append(next.text, 0, take);
      next.text.erase(0, take);
      moved = true;
      // Text left over below means this line is full; a used-up line hands over its end and is
      // erased, and the loop tries the one after it.
      if (!next.text.empty()) break;
      l.end = next.end;
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    if (lines_[i].end != LineEnd::kSoft) break;
    // The line above the change may come out unmoved while the changed line is still unchecked, so
    // this stop applies only from `changed` on.
    if (!moved && i >= static_cast<size_t>(changed)) break;
    ++i;
  }

  if (track) {
    size_t j = start;
    for (;;) {
      const MemoLine& l = lines_[j];
      if (offset < l.text.size() || (offset == l.text.size() && l.end != LineEnd::kSoft)) break;
      offset -= l.text.size();
      ++j;
    }
    return TextPos{static_cast<int>(j), static_cast<int>(offset)};
  }
  if (cursor.line > static_cast<int>(para_end)) {
    cursor.line += static_cast<int>(lines_.size()) - static_cast<int>(old_count);
  }
  return cursor;
}

TextPos MemoText::Insert(TextPos at, std::string_view chars, bool wrap) {
  MemoLine& l = lines_[static_cast<size_t>(at.line)];
  size_t col = std::min(static_cast<size_t>(at.col), l.text.size());
  l.text.insert(col, chars);
  TextPos cursor{at.line, static_cast<int>(col + chars.size())};
  return wrap ? Rewrap(at.line, cursor) : cursor;
}

TextPos MemoText::Overwrite(TextPos at, char ch, bool wrap) {
  MemoLine& l = lines_[static_cast<size_t>(at.line)];
  if (static_cast<size_t>(at.col) >= l.text.size())
    return Insert(at, std::string_view(&ch, 1), wrap);
  l.text[static_cast<size_t>(at.col)] = ch;
  TextPos cursor{at.line, at.col + 1};
  return wrap ? Rewrap(at.line, cursor) : cursor;
}

TextPos MemoText::Erase(TextPos at, int count, bool wrap) {
  MemoLine& l = lines_[static_cast<size_t>(at.line)];
  size_t col = std::min(static_cast<size_t>(at.col), l.text.size());
  l.text.erase(col, static_cast<size_t>(std::max(count, 0)));
  TextPos cursor{at.line, static_cast<int>(col)};
  return wrap ? Rewrap(at.line, cursor) : cursor;
}

TextPos MemoText::Break(TextPos at, bool wrap) {
  size_t i = static_cast<size_t>(at.line);
  MemoLine& l = lines_[i];
  size_t col = std::min(static_cast<size_t>(at.col), l.text.size());
  MemoLine rest{l.text.substr(col), l.end};
  l.text.resize(col);
  l.end = LineEnd::kHard;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(rest));
  TextPos cursor{at.line + 1, 0};
  if (!wrap) return cursor;
  // Lower half first: re-wrapping the upper half may change the number of lines and make `at.line
  // + 1` the wrong index. The second call then shifts the cursor by that change, as when an
  // emptied upper line merges upwards and {2, 0} becomes {1, 0}.
  cursor = Rewrap(at.line + 1, cursor);
  return Rewrap(at.line, cursor);
}

TextPos MemoText::JoinNext(int i, bool wrap) {
  size_t k = static_cast<size_t>(i);
  MemoLine& l = lines_[k];
  // The seam, taken before the texts are joined; no blank is put there, so "aaa" and "bbb" become
  // "aaabbb".
  TextPos cursor{i, static_cast<int>(l.text.size())};
  if (k + 1 >= lines_.size()) return cursor;
  l.text += lines_[k + 1].text;
  l.end = lines_[k + 1].end;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  return wrap ? Rewrap(i, cursor) : cursor;
}

TextPos MemoText::DeleteLine(int i, bool wrap) {
  size_t k = static_cast<size_t>(i);
  // The list must keep at least one line, so a sole line is emptied instead of erased.
  if (lines_.size() == 1) {
    lines_[0] = MemoLine();
    return TextPos{};
  }
  LineEnd end = lines_[k].end;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
  if (k == lines_.size()) {
    // The last line went: the line above becomes the last one, without a break after it.
    lines_[k - 1].end = LineEnd::kNone;
    return TextPos{i - 1, 0};
  }
  // A paragraph's last line went: the line above now ends the paragraph as it did.
  if (k > 0 && end != LineEnd::kSoft && lines_[k - 1].end == LineEnd::kSoft)
    lines_[k - 1].end = end;
  TextPos cursor{i, 0};
  return wrap ? Rewrap(i, cursor) : cursor;
}

TextPos MemoText::InsertBlankLine(int i) {
  size_t k = static_cast<size_t>(i);
  // With a soft end above, the blank line would count as part of that paragraph and could be
  // merged away by a re-wrap.
  if (k > 0 && lines_[k - 1].end == LineEnd::kSoft) lines_[k - 1].end = LineEnd::kHard;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(k), MemoLine{"", LineEnd::kHard});
  return TextPos{i, 0};
}

TextPos MemoText::Reformat(TextPos at) {
  // The whole paragraph is wrapped anew in one pass and spliced in, so that a long paragraph
  // costs one copy of its text rather than a line-by-line shuffle of the line list.
  size_t first = static_cast<size_t>(at.line);
  while (first > 0 && lines_[first - 1].end == LineEnd::kSoft) --first;
  size_t last = static_cast<size_t>(at.line);
  while (lines_[last].end == LineEnd::kSoft) ++last;
  std::string all;
  size_t total = 0;
  for (size_t j = first; j <= last; ++j) total += lines_[j].text.size();
  all.reserve(total);
  size_t offset = 0;
  for (size_t j = first; j <= last; ++j) {
    if (j == static_cast<size_t>(at.line)) offset = all.size() + static_cast<size_t>(at.col);
    all += lines_[j].text;
  }
  LineEnd end = lines_[last].end;
  std::vector<size_t> lengths;
  for (size_t from = 0; from < all.size(); from += lengths.back()) {
    lengths.push_back(WrapLength(all, from, width_));
  }
  // An empty paragraph still needs one line to hold its end.
  if (lengths.empty()) lengths.push_back(0);
  // The paragraph's line objects are reused in place (their buffers kept); only the difference
  // in the number of lines is inserted or erased.
  size_t old_n = last - first + 1;
  auto at_end = lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1;
  if (lengths.size() > old_n) {
    lines_.insert(at_end, lengths.size() - old_n, MemoLine());
  } else if (lengths.size() < old_n) {
    lines_.erase(at_end - static_cast<std::ptrdiff_t>(old_n - lengths.size()), at_end);
  }
  size_t pos = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    MemoLine& l = lines_[first + k];
    // `all` is a separate copy, so overwriting the lines can't spoil text that is still to be
    // placed.
    l.text.assign(all, pos, lengths[k]);
    l.end = k + 1 == lengths.size() ? end : LineEnd::kSoft;
    pos += lengths[k];
  }

  size_t j = first;
  for (;;) {
    const MemoLine& l = lines_[j];
    if (offset < l.text.size() || (offset == l.text.size() && l.end != LineEnd::kSoft)) break;
    offset -= l.text.size();
    ++j;
  }
  return TextPos{static_cast<int>(j), static_cast<int>(offset)};
}

}  // namespace platform
