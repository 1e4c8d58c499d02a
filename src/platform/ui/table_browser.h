// Table browser: the records of the current work area as a scrolling list in a window, one row
// per record, with a highlighted current row and a key function for everything else.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/work_areas.h"
#include "platform/runtime.h"

namespace platform {

// Modes the key function is called with.
namespace browse_mode {
constexpr int kIdle = 0;    // no key is waiting
constexpr int kTop = 1;     // Up or PgUp on the first record
constexpr int kBottom = 2;  // Down or PgDn on the last record
constexpr int kEmpty = 3;   // nothing to show (instead of kIdle)
constexpr int kOther = 4;   // a key that is not the browser's own
}  // namespace browse_mode

namespace browse_answer {
constexpr int kEnd = 0;
constexpr int kGoOn = 1;
constexpr int kRedraw = 2;
}  // namespace browse_answer

// (mode, current column counted from 1) -> answer. The key is the run-time's last key; the
// function may move the area's record pointer, and the browser then shows the record it finds.
using BrowseFunction = std::function<int(int mode, int column)>;

// Browses the current area of `db` in the window (top, left, bottom, right; inclusive) until
// the key function answers kEnd. Row `top` shows the headings (a column without one shows its
// field name), row top + 1 a rule, the rows below one record each: the fields named in
// `columns`, as plain text, each column as wide as its heading or its value, one blank apart,
// cut at the window's edge. The current record's row is in the enhanced colour, the rest in
// the standard one. Movement honours the area's filter, hide-deleted switch and controlling
// index: Up, Down, PgUp and PgDn (a window of rows), Ctrl-PgUp / Home (first record),
// Ctrl-PgDn / End (last record), Left and Right (the current column). Only Up and PgUp on the
// first record report kTop, and Down and PgDn on the last kBottom, so that a key function
// answering those with Ctrl-PgUp or Ctrl-PgDn (fed) cannot loop. Starts on the area's current
// record (the first when it is at end-of-file). Without a key function Esc and Enter end it.
// Draws only inside the window. Returns the code of the last key read.
int BrowseTable(Runtime& rt, WorkAreas& db, int top, int left, int bottom, int right,
                const std::vector<std::string>& columns, const BrowseFunction& fn,
                const std::vector<std::string>& headings = {});

}  // namespace platform
