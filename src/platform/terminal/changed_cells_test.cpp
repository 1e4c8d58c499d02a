#include "platform/terminal/changed_cells.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

// A recording stand-in for a back-end: the cells it was asked to draw, in order.
struct Recorder {
  struct Drawn {
    int row, col;
    uint8_t ch;
    bool operator==(const Drawn&) const = default;
  };
  std::vector<Drawn> drawn;
  void Send(ChangedCells& cells, const CellGrid& grid) {
    drawn.clear();
    cells.Send(grid, [this](int r, int c, const Cell& cell) { drawn.push_back({r, c, cell.ch}); });
  }
};

TEST(ChangedCellsTest, SendsEverythingFirstThenOnlyWhatChangedAndEverythingAfterInvalidate) {
  ChangedCells cells;
  Recorder rec;
  CellGrid grid;
  rec.Send(cells, grid);
  EXPECT_EQ(rec.drawn.size(), size_t{kScreenRows * kScreenCols});

  grid.at(12, 40).ch = 'Q';
  grid.at(24, 79).attr = 0x1E;  // a colour alone is a change too
  rec.Send(cells, grid);
  EXPECT_EQ(rec.drawn, (std::vector<Recorder::Drawn>{{12, 40, 'Q'}, {24, 79, ' '}}));

  rec.Send(cells, grid);
  EXPECT_TRUE(rec.drawn.empty());

  cells.Invalidate();
  rec.Send(cells, grid);
  EXPECT_EQ(rec.drawn.size(), size_t{kScreenRows * kScreenCols});
}

}  // namespace
}  // namespace platform
