// The date command on the console.
#include "platform/date_command.h"

#include <cstdio>
#include <string>

#include "platform/dos/clock.h"
#include "platform/output/line_output.h"

namespace platform {
namespace {

// Scans the three numbers and two separators in one pass, then rejects whatever the scan let
// through; nullopt makes the caller ask again.
std::optional<Date> ParseTypedDate(const std::string& text) {
  int m = 0, d = 0, y = 0;
  char s1 = 0, s2 = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%n", &m, &s1, &d, &s2, &y, &used) != 5) {
    return std::nullopt;
  }
  // %n is not counted among the 5 conversions; it gives the characters consumed, so "1-2-80x" (6
  // of 7) is refused.
  if (static_cast<size_t>(used) != text.size()) return std::nullopt;
  auto sep = [](char c) { return c == '-' || c == '/' || c == '.'; };
  if (!sep(s1) || !sep(s2)) return std::nullopt;
  // 80 becomes 1980 and 79 becomes 2079; 1999 is left as typed.
  if (y < 100) y += y >= 80 ? 1900 : 2000;
  if (y < 1980 || y > 2099) return std::nullopt;
  return Date::FromYmd(y, m, d);
}

}  // namespace

void RunDateCommand(Runtime& rt) {
  WaitContext ctx(rt, "DATE");
  LineOutput& out = rt.output();
  // Kept so that the caller's console setting can be put back at the end.
  bool console = out.console();
  out.set_console(true);
  Date today = rt.clock().Today();
  char shown[40];
  std::snprintf(shown, sizeof shown, "%.3s %02d-%02d-%04d",
                today.blank() ? "???" : DayName(today).data(), today.month(), today.day(),
                today.year());
  out.Line(std::string("Current date is ") + shown);
  for (;;) {
    out.Line("Enter new date (mm-dd-yy): ");
    std::string typed;
    for (;;) {
      KeyEvent k = rt.WaitForKey();
      if (k.id == KeyId::kEnter) break;
      // With nothing typed, Backspace matches neither branch, so the prompt is not erased.
      if (k.id == KeyId::kBackspace && !typed.empty()) {
        typed.pop_back();
        Screen& s = rt.screen();
        int col = s.cursor_col() - 1;
        s.Say(s.cursor_row(), col, " ");
        s.SetCursor(s.cursor_row(), col);
      } else if (k.id == KeyId::kChar && typed.size() < 10) {
        typed += static_cast<char>(k.ch);
        out.Text(std::string(1, static_cast<char>(k.ch)));
      }
    }
    if (typed.empty()) break;
    if (auto d = ParseTypedDate(typed)) {
      rt.clock().SetToday(*d);
      break;
    }
    out.Line("Invalid date");
  }
  out.Line("");
  out.set_console(console);
}

}  // namespace platform
