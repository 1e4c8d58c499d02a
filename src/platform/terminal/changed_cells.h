// Changed cells: what a back-end last sent, so that it sends only the cells that differ.
#pragma once

#include "platform/screen/cell.h"

namespace platform {

class ChangedCells {
 public:
  // Calls draw(row, col, cell) for every cell of `next` that differs from what was sent last,
  // or for every cell after Invalidate (and at the start); then `next` counts as sent.
  template <typename Draw>
  void Send(const CellGrid& next, Draw&& draw) {
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c) {
        const Cell& cell = next.at(r, c);
        if (!valid_ || !(sent_.at(r, c) == cell)) draw(r, c, cell);
      }
    }
    sent_ = next;
    valid_ = true;
  }
  // The terminal no longer shows what was sent (a notice, a resize, a redraw request).
  void Invalidate() { valid_ = false; }

 private:
  CellGrid sent_;
  bool valid_ = false;
};

}  // namespace platform
