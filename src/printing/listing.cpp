// The plan listing with its page arithmetic, folder labels and the alignment pattern.
#include "printing/listing.h"

#include <string>

#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/output/line_output.h"

namespace printing {

namespace {

// Its words stand over the columns of the plan line.
constexpr char kColumnHeading[] =
    "             Class             LSN#  Start     End    #D           Title";
static_assert(sizeof kColumnHeading - 1 == 72);

// The listing closes a page when its line counter reaches this; the counter starts at 10 on
// the first page and 8 on later ones, so they carry 49 and 51 plan lines.
constexpr int kListingPageEnd = 59;

void PageLine(PrintRun& run, int page) {
  frame::AppState& st = run.st();
  switch (run.layout()) {
    case Layout::kDecorated:
      run.Line();
      run.Line();
      run.Line(run.Code(st.BOLDR) + "Page" + RightAligned(page, 4) + run.DoubleHigh(true) +
               "   Quillbinder Listing" + run.DoubleHigh(false) + run.Code(st.CPI));
      break;
    case Layout::kLaser: run.Text(run.LaserSetup()); [[fallthrough]];
    case Layout::kPlain:
      run.Line("Page" + RightAligned(page, 4) + std::string(20, ' ') + "Quillbinder Listing");
      break;
  }
}

std::string PlanLine(const PlanHeader& p) {
  return p.klass + " " + p.lesson + " " + p.start + " " + p.end + " " + p.dates + " " + p.title;
}

}  // namespace

void PrintListing(PrintRun& run) {
  platform::Runtime& rt = run.rt();
  frame::AppState& st = run.st();
  platform::WorkAreas& db = rt.db();
  // The bold-off code follows the column heading whatever the layout, the file included.
  std::string heading_end = run.Code(st.BOLDO);
  int page = 1;
  int xx = 10;
  PageLine(run, page);
  run.Line(st.PROF);
  run.Line(st.SCHOL);
  run.Line();
  run.Line("As Of:" + platform::FormatDate(rt.clock().Today(), rt.switches().date_format));
  run.Line(" ");
  run.Line(kColumnHeading + heading_end);
  run.Line(" ");
  while (!db.Eof() && !run.Poll()) {
    run.Line(PlanLine(CurrentPlan(rt)));
    ++xx;
    db.Skip(1);
    if (xx == kListingPageEnd || db.Eof()) {
      while (xx <= kListingPageEnd) {
        run.Line(" ");
        ++xx;
      }
      run.Line(kNotice);
      ++page;
      if (!db.Eof()) {
        run.FormFeed();
        xx = 8;
        PageLine(run, page);
        run.Line(st.PROF);
        run.Line(st.SCHOL);
        run.Line();
        run.Line(kColumnHeading + heading_end);
        run.Line();
      }
    }
    run.PauseCheck();
  }
  run.EndOfRun();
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

void PrintAlignmentPattern(platform::Runtime& rt, frame::AppState& st) {
  PrintRun run(rt, st, "Alignment");
  run.NameJob();
  platform::LineOutput& out = rt.output();
  out.set_console(false);
  out.set_printer(true);
  std::string xs(40, 'X');
  out.Line(run.Code(st.CPI) + run.Code(st.BOLDR) + xs);
  for (int i = 0; i < 4; ++i) out.Line(xs);
  out.Line(run.Code(st.BOLDO));
  out.set_printer(false);
  out.set_console(true);
  // Each pattern is its own job so that a spooled printer shows it at once.
  out.EndPrintJob();
}

void PrintFolderLabels(platform::Runtime& rt, frame::AppState& st, int copies) {
  platform::WorkAreas& db = rt.db();
  PrintRun run(rt, st, "Labels");
  run.StartPrinter();
  std::string cpi = run.Code(st.CPI), on = run.Code(st.BOLDR), off = run.Code(st.BOLDO);
  for (int copy = 1; copy <= copies && !run.aborted(); ++copy) {
    db.GoTop();
    while (!db.Eof() && !run.Poll()) {
      PlanHeader p = CurrentPlan(rt);
      run.Line(cpi + on + p.title);
      run.Line(p.klass + " # " + p.lesson);
      run.Line("From " + p.start + " To " + p.end + " Days: " + p.dates);
      run.Line(st.SCHOL);
      run.Line("Teacher: " + st.PROF);
      run.Line(off);
      db.Skip(1);
      run.PauseCheck();
    }
  }
  run.EndOfRun();
  run.Line();
  run.PrinterOff();
  run.EchoOn();
  run.FinishPrinterJob();
}

}  // namespace printing
