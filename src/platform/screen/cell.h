// The cell buffer: 80 x 25 cells of a code page 437 byte and a PC attribute byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

// Attribute byte as on the PC text screen: bits 0-3 foreground (bit 3 bright), bits 4-6
// background, bit 7 blink.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct CellGrid {
  std::array<Cell, kScreenRows * kScreenCols> cells{};
  Cell& at(int row, int col) { return cells[static_cast<size_t>(row * kScreenCols + col)]; }
  const Cell& at(int row, int col) const {
    return cells[static_cast<size_t>(row * kScreenCols + col)];
  }
  bool operator==(const CellGrid&) const = default;
};

struct CursorState {
  int row = 0;
  int col = 0;
  bool visible = true;
  bool operator==(const CursorState&) const = default;
};

}  // namespace platform
