// The custom list designer and its print.
#include "printing/custom_list.h"

#include <string>

#include "frame/screen_conventions.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/ui/menu.h"
#include "printing/choice_screen.h"

namespace printing {

namespace {

// The texts of `heading` are exactly `width` characters long, so joining them in the order chosen
// keeps each heading over its values. A new column has to keep the two equal.
struct Column {
  const char* option;   // the option text: name and width used
  int width;            // separator included
  const char* heading;  // added to the column heading
  const char* name;     // added to the selection text
};

// Entry 0 is empty so that an option number, which counts from 1, is the index directly.
const Column kColumns[7] = {
    {},
    {"Number      5", 5, "LSN# ", " Lesson #"},
    {"Title      31", 31, "         Title                 ", " Title"},
    {"Class      31", 31, "         Class                 ", " Class"},
    {"Start       9", 9, "  Start  ", " Start"},
    {"End         9", 9, "   End   ", " End"},
    {"Days        3", 3, "#D ", " Days"},
};

// A page closes when its line counter, 10 at the top of every page, reaches this: 49 plans.
constexpr int kPageEnd = 59;

// Values appear in the order chosen, and a column chosen twice is printed twice. Each is followed
// by a blank and the line ends with one more: lesson 2 alone gives "   2  ".
std::string PlanLine(const PlanHeader& p, const std::vector<int>& columns) {
  std::string line;
  for (int c : columns) {
    switch (c) {
      case kNumber: line += p.lesson; break;
      case kTitle: line += p.title; break;
      case kClass: line += p.klass; break;
      case kStart: line += p.start; break;
      case kEnd: line += p.end; break;
      case kDays: line += p.dates; break;
      // This continues the column loop, so an unknown number adds no separator either.
      default: continue;
    }
    line += ' ';
  }
  return line + ' ';
}

// On a dot-matrix run the bold started in the page line stays on until the code after the column
// heading, so both ends have to be changed together.
void PageHeading(PrintRun& run, int page, const std::string& heading) {
  platform::Runtime& rt = run.rt();
  frame::AppState& st = run.st();
  // Type "D" codes its heading in a file too.
  if (run.dot_matrix()) {
    run.Line();
    run.Line();
    run.Line();
    run.Line(run.Code(st.BOLDR) + "Page" + RightAligned(page, 4) + run.DoubleHigh(true) +
             "   Quillbinder Kustom Listing" + run.DoubleHigh(false) + run.Code(st.CPI));
  } else {
    run.Line("Page" + RightAligned(page, 4) + "       Quillbinder Kustom Listing");
  }
  run.Line(st.PROF);
  run.Line(st.SCHOL);
  run.Line("As Of:" + platform::FormatDate(rt.clock().Today(), rt.switches().date_format));
  run.Line(" ");
  run.Line(run.dot_matrix() ? heading + run.Code(st.BOLDO) : heading);
  run.Line(" ");
}

}  // namespace

void PrintCustomList(PrintRun& run, const std::vector<int>& columns, const std::string& heading) {
  platform::Runtime& rt = run.rt();
  platform::WorkAreas& db = rt.db();
  db.GoTop();
  int page = 1;
  int xx = 10;
  if (run.layout() == Layout::kLaser) run.Text(run.LaserSetup());
  PageHeading(run, page, heading);
  // With no plans the loop is never entered, so only the heading is printed, without filler or
  // notice. A stop through Poll likewise leaves the current page unfilled.
  while (!db.Eof() && !run.Poll()) {
    run.Line(PlanLine(CurrentPlan(rt), columns));
    ++xx;
    db.Skip(1);
    // The record is skipped before this test, so the last plan closes its page at once and no
    // empty page follows it.
    if (xx == kPageEnd || db.Eof()) {
      // The bound is inclusive, so even a full page gets one blank line. Plans and filler come to
      // 50 lines: 49 plans and 1 blank, or 1 plan and 49 blanks.
      while (xx <= kPageEnd) {
        run.Line(" ");
        ++xx;
      }
      ++page;
      run.Line(kNotice);
      if (!db.Eof()) {
        run.FormFeed();
        xx = 10;
        PageHeading(run, page, heading);
      }
    }
    run.PauseCheck();
  }
  run.EndOfRun();
  // The loop feeds forms only between pages, so the last page of a printer run is ejected here. A
  // file gets a closing line end instead.
  if (run.printer_run()) {
    run.FormFeed();
  } else {
    run.Line();
    run.FileOff();
  }
  run.PrinterOff();
  run.EchoOn();
  run.FinishPrinterJob();
}

void CUSTOM(platform::Runtime& rt, frame::AppState& st) {
  platform::WaitContext ctx(rt, "CUSTOM");
  platform::Screen& s = rt.screen();
  DrawChoiceHelpBox(rt, st);
  st.LT = 80;
  st.LN.clear();
  std::string heading;
  st.TL = "";
  for (;;) {
    // Built anew each round, so the message row shows the columns chosen so far and the space
    // left.
    std::string message = "Selected: " + st.TL + " " + RightAligned(st.LT, 2) + " Spaces Left";
    s.Box(13, 27, 20, 41, frame::kDoubleFrame);
    uint8_t attr = s.colour().standard;
    for (int r = 14; r <= 20; ++r) s.Fill(r, 42, frame::kFullBlock, 2, attr);
    s.Say(13, 28, "}Kustom List{");
    platform::LightBarMenu menu(rt);
    for (int c = kNumber; c <= kDays; ++c) menu.Prompt(13 + c, 28, kColumns[c].option, message);
    s.Fill(21, 28, frame::kFullBlock, 16, attr);
    // Taken before the menu runs, so the restore at the end of the round also removes the refusal
    // message.
    st.TEMP = s.SaveAll();
    int choice = menu.Run(rt, 1, "INC");
    st.INC = static_cast<double>(choice);
    st.LK = rt.last_key();
    if (st.LK == platform::keys::kEsc) return;
    // PgDn is handled before the choice is looked at, so the option highlighted at that moment is
    // not added to the design.
    if (st.LK == 3) {  // PgDn: print the design
      st.TITL = heading;
      rt.db().GoTop();
      PrintRun run(rt, st, "Custom List");
      if (run.AskDestination("KUSTOM.TXT")) PrintCustomList(run, st.LN, heading);
      return;
    }
    // Keeps an answer outside 1 to 6, such as 0, from indexing the column table; the menu is
    // simply shown again.
    if (choice < kNumber || choice > kDays) continue;
    const Column& col = kColumns[choice];
    // The width is taken off first and given back on refusal. Title, Class, Start and End use 31 +
    // 31 + 9 + 9 = 80 and leave 0, which is still accepted. Days would then give -3, so it is
    // refused and LT returns to 0.
    st.LT -= col.width;
    if (st.LT >= 0) {
      st.LN.push_back(choice);
      heading += col.heading;
      st.TL += col.name;
    } else {
      frame::BEEP(rt);
      frame::WIN2(rt, st);
      s.Say(11, 27, "Not Enough Room. Try Again");
      s.Say(12, 26, "Press Any Key To Continue...");
      rt.WaitForKey();
      st.LT += col.width;
    }
    s.Restore(st.TEMP);
  }
}

}  // namespace printing
