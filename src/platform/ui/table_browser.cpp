// Table browser: drawing the rows around the current record and the movement keys.
#include "platform/ui/table_browser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <variant>

namespace platform {
namespace {

constexpr uint8_t kRule = 196;  // ─

std::string ValueText(const Value& v, DateFormat format) {
  return std::visit(
      [&](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, double>) {
          char buf[64];
          if (std::floor(x) == x && std::fabs(x) < 1e15) {
            std::snprintf(buf, sizeof buf, "%.0f", x);
          } else {
            std::snprintf(buf, sizeof buf, "%g", x);
          }
          return buf;
        } else if constexpr (std::is_same_v<T, Date>) {
          return FormatDate(x, format);
        } else {
          return x ? "T" : "F";
        }
      },
      v);
}

// Holds the state of one browse. The current record lives in the work area, not here; `row_` only
// says on which window row it is shown, and Draw reconciles the two. `fn_` is a reference, so the
// caller's function must outlive the object.
class Browser {
 public:
  Browser(Runtime& rt, WorkAreas& db, int top, int left, int bottom, int right,
          const std::vector<std::string>& columns, const BrowseFunction& fn,
          const std::vector<std::string>& headings)
      : rt_(rt),
        db_(db),
        top_(top),
        left_(left),
        right_(right),
        rows_(std::max(bottom - top - 1, 0)),
        columns_(columns),
        fn_(fn) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      headings_.push_back(i < headings.size() ? headings[i] : columns_[i]);
    }
  }

  int Run() {
    if (db_.Eof()) db_.GoTop();
    // Column widths from the record the browser opens on (at end-of-file, the blank record,
    // which still has every field's width).
    for (size_t i = 0; i < columns_.size(); ++i) {
      widths_.push_back(std::max(headings_[i].size(), Text(i).size()));
    }
    // Must come before the loop, since Draw sets `empty_`, which picks the mode of the first idle
    // call, and after the widths, which PutRow indexes.
    Draw();
    for (;;) {
      // The idle call is skipped while keys wait, so a key fed by the key function is carried out
      // before the function is called as idle again.
      if (rt_.type_ahead().empty() && fn_) {
        if (!Answer(Call(empty_ ? browse_mode::kEmpty : browse_mode::kIdle))) break;
      }
      rt_.WaitForKey();
      if (!HandleKey(rt_.last_key_event())) break;
    }
    return rt_.last_key();
  }

 private:
  int Call(int mode) {
    if (fn_) return fn_(mode, column_);
    // Without a key function, Esc and Enter end the browse.
    int key = rt_.last_key();
    return mode == browse_mode::kOther && (key == keys::kEsc || key == keys::kEnter)
               ? browse_answer::kEnd
               : browse_answer::kGoOn;
  }

  // False when the browse ends. Whatever the answer, the key function may have moved the
  // record pointer, so the rows are drawn again around wherever it is now.
  bool Answer(int answer) {
    // Only kEnd is told apart; kGoOn and kRedraw both lead to a full redraw.
    if (answer == browse_answer::kEnd) return false;
    // A key function may leave the pointer past the last record. Going to the bottom gives Draw a
    // record to highlight; if there is none, Draw sees end-of-file and marks the table empty.
    if (db_.Eof()) db_.GoBottom();
    Draw();
    return true;
  }

  bool HandleKey(const KeyEvent& key) {
    if (empty_) return Answer(Call(browse_mode::kOther));
    switch (key.id) {
      case KeyId::kUp:
      case KeyId::kPgUp: {
        // This first step tells whether a record lies above. PgUp then skips rows_ - 1 more, a
        // full window in all; if fewer remain it stops at the first record and Draw lowers `row_`
        // to fit.
        db_.Skip(-1);
        if (db_.Bof()) return Answer(Call(browse_mode::kTop));
        if (key.id == KeyId::kUp) {
          // The highlight climbs inside the window first; once it is at row 0, the same move
          // scrolls the list.
          row_ = std::max(row_ - 1, 0);
        } else {
          db_.Skip(-(rows_ - 1));
        }
        break;
      }
      case KeyId::kDown:
      case KeyId::kPgDn: {
        db_.Skip(1);
        if (db_.Eof()) {
          // Steps back onto the last record before reporting, so the key function finds a record
          // and not end-of-file.
          db_.Skip(-1);
          return Answer(Call(browse_mode::kBottom));
        }
        if (key.id == KeyId::kDown) {
          row_ = std::min(row_ + 1, std::max(rows_ - 1, 0));
        } else {
          // Together with the step above this moves a full window of rows. With three rows, PgDn
          // on the third of five records aims at the sixth, so it ends on the fifth at the foot.
          db_.Skip(rows_ - 1);
          if (db_.Eof()) {
            db_.GoBottom();
            row_ = std::max(rows_ - 1, 0);  // the last page shows the last record at the foot
          }
        }
        break;
      }
      case KeyId::kCtrlPgUp:
      case KeyId::kHome:
        db_.GoTop();
        row_ = 0;
        break;
      case KeyId::kCtrlPgDn:
      case KeyId::kEnd:
        db_.GoBottom();
        row_ = std::max(rows_ - 1, 0);
        break;
      case KeyId::kLeft: column_ = std::max(column_ - 1, 1); break;
      case KeyId::kRight:
        // The current column is only passed to the key function; Draw does not mark it.
        column_ = std::min(column_ + 1, std::max(static_cast<int>(columns_.size()), 1));
        break;
      default: return Answer(Call(browse_mode::kOther));
    }
    Draw();
    return true;
  }

  std::string Text(size_t column) {
    return ValueText(db_.Get(columns_[column]), rt_.switches().date_format);
  }

  // One row of the window from column `left_`: the cells joined one blank apart, cut at the
  // right edge.
  void PutRow(int row, const std::vector<std::string>& cells, uint8_t attr) {
    int width = right_ - left_ + 1;
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ' ';
      // Widths stay as measured on the opening record, so a longer value met later is cut and a
      // shorter one padded, which keeps the columns aligned.
      std::string cell = cells[i].substr(0, widths_[i]);
      cell.resize(widths_[i], ' ');
      line += cell;
    }
    // Pads or cuts to the window's width, so old text is overwritten and nothing passes the right
    // edge. With no cells this gives a blank row.
    line.resize(static_cast<size_t>(std::max(width, 0)), ' ');
    rt_.screen().Put(row, left_, line, attr);
  }

  void Draw() {
    Screen& screen = rt_.screen();
    const ColourSet colours = screen.colour();
    PutRow(top_, headings_, colours.standard);
    screen.Fill(top_ + 1, left_, kRule, right_ - left_ + 1, colours.standard);

    // Found afresh on each draw, because the key function may have changed which records can be
    // shown.
    empty_ = db_.Eof();
    int drawn_row = -1;
    if (!empty_) {
      uint32_t current = db_.RecNo();
      int up = 0;
      // Walks back from the current record to the one for the top row. If the list starts sooner,
      // `row_` shrinks to the steps made: with `row_` 2 and the second record current, one step
      // succeeds and the highlight goes to row 1.
      while (up < row_) {
        db_.Skip(-1);
        if (db_.Bof()) break;
        ++up;
      }
      row_ = up;
      for (int r = 0; r < rows_; ++r) {
        if (db_.Eof()) {
          PutRow(top_ + 2 + r, {}, colours.standard);
          continue;
        }
        std::vector<std::string> cells;
        for (size_t i = 0; i < columns_.size(); ++i) cells.push_back(Text(i));
        PutRow(top_ + 2 + r, cells, r == row_ ? colours.enhanced : colours.standard);
        if (r == row_) drawn_row = r;
        db_.Skip(1);
      }
      // Drawing has moved the pointer down the list, perhaps to end-of-file; the key function and
      // the next movement need it back on the current record.
      db_.Goto(current);
    } else {
      for (int r = 0; r < rows_; ++r) PutRow(top_ + 2 + r, {}, colours.standard);
    }
    screen.SetCursor(top_ + 2 + std::max(drawn_row, 0), left_);
  }

  Runtime& rt_;
  WorkAreas& db_;
  int top_, left_, right_;
  int rows_;
  std::vector<std::string> columns_;
  std::vector<std::string> headings_;
  std::vector<size_t> widths_;
  const BrowseFunction& fn_;
  int row_ = 0;  // the highlighted row, counted from the first record row
  int column_ = 1;
  bool empty_ = false;
};

}  // namespace

int BrowseTable(Runtime& rt, WorkAreas& db, int top, int left, int bottom, int right,
                const std::vector<std::string>& columns, const BrowseFunction& fn,
                const std::vector<std::string>& headings) {
  Browser browser(rt, db, top, left, bottom, right, columns, fn, headings);
  return browser.Run();
}

}  // namespace platform
