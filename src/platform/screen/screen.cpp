// Screen: drawing into the cell buffer, with clipping at the edges.
#include "platform/screen/screen.h"

#include <algorithm>

namespace platform {
namespace {

bool OnScreen(int row, int col) {
  return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols;
}

}  // namespace

// c advances through columns left of the screen too, so text at column -2 loses two characters and
// its third lands in column 0.
void Screen::Put(int row, int col, std::string_view text, uint8_t attr) {
  int c = col;
  if (row >= 0 && row < kScreenRows) {
    for (char ch : text) {
      if (c >= kScreenCols) break;
      if (c >= 0) grid_.at(row, c) = Cell{static_cast<uint8_t>(ch), attr};
      ++c;
    }
  }
  // Runs even when the row is off the screen; c is then still col, and SetCursor clamps both.
  SetCursor(row, std::min(c, kScreenCols - 1));
  // SetCursor has already raised the version, so one call adds two: compare versions for
  // difference, not as a count of draws.
  ++version_;
}

// A negative count becomes 0 before the cast, which would otherwise turn it into a huge length.
void Screen::Fill(int row, int col, uint8_t ch, int count, uint8_t attr) {
  Put(row, col, std::string(static_cast<size_t>(std::max(count, 0)), static_cast<char>(ch)), attr);
}

void Screen::Box(int top, int left, int bottom, int right, std::string_view frame) {
  auto part = [&](size_t i) -> int {
    // Bytes go through uint8_t so that line-drawing codes above 127 stay positive; only a missing
    // frame character gives -1, which put skips.
    return i < frame.size() ? static_cast<uint8_t>(frame[i]) : -1;
  };
  uint8_t a = colours_.standard;
  auto put = [&](int r, int c, int ch) {
    if (ch >= 0 && OnScreen(r, c)) grid_.at(r, c) = Cell{static_cast<uint8_t>(ch), a};
  };
  for (int c = left + 1; c < right; ++c) {
    put(top, c, part(1));
    put(bottom, c, part(5));
  }
  for (int r = top + 1; r < bottom; ++r) {
    put(r, right, part(3));
    put(r, left, part(7));
  }
  // Corners come after the edges; in a box one row high the bottom characters overwrite the top
  // ones.
  put(top, left, part(0));
  put(top, right, part(2));
  put(bottom, right, part(4));
  put(bottom, left, part(6));
  if (frame.size() > 8) ClearRegion(top + 1, left + 1, bottom - 1, right - 1);
  // A blank ninth character needs no more work, as ClearRegion has just written spaces.
  if (frame.size() > 8 && static_cast<uint8_t>(frame[8]) != ' ') {
    for (int r = top + 1; r < bottom; ++r) {
      for (int c = left + 1; c < right; ++c) put(r, c, part(8));
    }
  }
  SetCursor(top + 1, left + 1);
  ++version_;
}

void Screen::Clear() {
  for (Cell& cell : grid_.cells) cell = Cell{' ', colours_.standard};
  SetCursor(0, 0);
  ++version_;
}

void Screen::ClearToEol(int row, int col) {
  // Unlike Put, an off-screen row leaves the cursor and version alone.
  if (row < 0 || row >= kScreenRows) return;
  for (int c = std::max(col, 0); c < kScreenCols; ++c)
    grid_.at(row, c) = Cell{' ', colours_.standard};
  SetCursor(row, col);
  ++version_;
}

void Screen::ClearRegion(int top, int left, int bottom, int right) {
  for (int r = std::max(top, 0); r <= std::min(bottom, kScreenRows - 1); ++r) {
    for (int c = std::max(left, 0); c <= std::min(right, kScreenCols - 1); ++c) {
      grid_.at(r, c) = Cell{' ', colours_.standard};
    }
  }
  ++version_;
}

// Stores the clipped bounds with the cells row by row, the order Restore reads them in. A
// rectangle starting at row 30 ends at 24, so it holds no cells and restores nothing.
SavedRegion Screen::Save(int top, int left, int bottom, int right) const {
  SavedRegion region;
  region.top = std::max(top, 0);
  region.left = std::max(left, 0);
  region.bottom = std::min(bottom, kScreenRows - 1);
  region.right = std::min(right, kScreenCols - 1);
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) region.cells.push_back(grid_.at(r, c));
  }
  return region;
}

void Screen::Restore(const SavedRegion& region) {
  size_t i = 0;
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) {
      if (i < region.cells.size()) grid_.at(r, c) = region.cells[i++];
    }
  }
  ++version_;
}

Cell Screen::At(int row, int col) const { return OnScreen(row, col) ? grid_.at(row, col) : Cell{}; }

// Reading through At gives an off-screen row 80 default cells.
std::string Screen::RowText(int row) const {
  std::string text;
  for (int c = 0; c < kScreenCols; ++c) text += static_cast<char>(At(row, c).ch);
  return text;
}

// Keeps the cursor on a real cell: (25, 80) becomes (24, 79).
void Screen::SetCursor(int row, int col) {
  cursor_.row = std::clamp(row, 0, kScreenRows - 1);
  cursor_.col = std::clamp(col, 0, kScreenCols - 1);
  ++version_;
}

}  // namespace platform
