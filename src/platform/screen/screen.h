// Screen: the 80 x 25 cell buffer the program draws into, with its colours and cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/cell.h"
#include "platform/screen/colour.h"

namespace platform {

// A saved rectangle of cells, to be put back with Screen::Restore.
struct SavedRegion {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};

// All text is code page 437 bytes. Positions outside the screen are clipped, never an error:
// a write that runs past column 79 stops there.
class Screen {
 public:
  Screen() { Clear(); }

  // Colours: everything drawn afterwards uses them; nothing on the screen is recoloured.
  void SetColour(const ColourSet& colours) { colours_ = colours; }
  void SetColour(std::string_view colour_string) {
    colours_ = ParseColourString(colour_string, colours_);
  }
  const ColourSet& colour() const { return colours_; }

  // Writes text at (row, col) in the standard colour (or the enhanced one); the cursor ends
  // one column after the text, as after any output.
  void Say(int row, int col, std::string_view text) { Put(row, col, text, colours_.standard); }
  void SayEnhanced(int row, int col, std::string_view text) {
    Put(row, col, text, colours_.enhanced);
  }
  void Put(int row, int col, std::string_view text, uint8_t attr);
  // Repeats one character: `count` copies of `ch` from (row, col).
  void Fill(int row, int col, uint8_t ch, int count, uint8_t attr);

  // Draws a frame of 8 characters (top-left, top, top-right, right, bottom-right, bottom,
  // bottom-left, left) round the rectangle, inclusive, in the standard colour. The interior is
  // untouched. A frame shorter than 8 characters draws what it has; a ninth character, where a
  // caller gives one, fills the interior.
  void Box(int top, int left, int bottom, int right, std::string_view frame);
  // Blanks the whole screen in the standard colour and puts the cursor at (0,0).
  void Clear();
  // Blanks from (row, col) to the end of the row; the cursor goes to (row, col).
  void ClearToEol(int row, int col);
  // Blanks the rectangle, inclusive.
  void ClearRegion(int top, int left, int bottom, int right);

  SavedRegion Save(int top, int left, int bottom, int right) const;
  SavedRegion SaveAll() const { return Save(0, 0, kScreenRows - 1, kScreenCols - 1); }
  void Restore(const SavedRegion& region);

  Cell At(int row, int col) const;
  // The characters of a row (cp437), all 80 of them.
  std::string RowText(int row) const;

  void SetCursor(int row, int col);
  void ShowCursor(bool visible) { cursor_.visible = visible; }
  int cursor_row() const { return cursor_.row; }
  int cursor_col() const { return cursor_.col; }
  bool cursor_visible() const { return cursor_.visible; }
  const CursorState& cursor() const { return cursor_; }

  const CellGrid& cells() const { return grid_; }
  // Counts every change to cells or cursor; the wait function presents only when it moved.
  uint64_t version() const { return version_; }

 private:
  CellGrid grid_;
  ColourSet colours_;
  CursorState cursor_;
  uint64_t version_ = 0;
};

}  // namespace platform
