// Sectionals and whole plans: the section choice screen and both documents.
#include "printing/plan_prints.h"

#include <string>

#include "frame/screen_conventions.h"
#include "planfiles/plan_record.h"
#include "platform/db/work_areas.h"
#include "platform/ui/menu.h"
#include "printing/choice_screen.h"

namespace printing {

namespace {

// Two empty lines and the five header lines of each plan in a sectional print.
constexpr int kPlanHeaderLines = 7;

// The texts are reached through member pointers, so the table stays constant while names and
// headings are read from the state when used.
struct Section {
  const char* field;  // memo field
  std::string frame::AppState::*screen_name;
  std::string frame::AppState::*paper_heading;
  const char* roman;  // heading number of the whole-plan print
};

// The index is shared: it is the place in SectionChoice, the row in the choice menu and the order
// on paper. Both prints treat index 0, Method, differently from the rest, so a new order here
// would upset their line counts.
const Section kSections[5] = {
    {planfiles::kMethod, &frame::AppState::SMETHOD, &frame::AppState::PMETHOD, "   I. "},
    {planfiles::kGoals, &frame::AppState::SGOAL, &frame::AppState::PGOAL, "  II. "},
    {planfiles::kOutcomes, &frame::AppState::SOBJECT, &frame::AppState::POBJECT, " III. "},
    {planfiles::kMaterials, &frame::AppState::SMATERIAL, &frame::AppState::PMATERIAL, "  IV. "},
    {planfiles::kEvaluation, &frame::AppState::SEVAL, &frame::AppState::PEVAL, "   V. "},
};

// Pads or cuts to ten characters; with the two blanks added by the menu, a name fills the twelve
// columns inside the box.
std::string ScreenName(const frame::AppState& st, int i) {
  std::string name = st.*kSections[i].screen_name;
  name.resize(10, ' ');
  return name;
}

// A heading line, bold in the decorated layout.
std::string Heading(PrintRun& run, const std::string& text) {
  if (run.layout() != Layout::kDecorated) return text;
  return run.Code(run.st().BOLDR) + text + run.Code(run.st().BOLDO);
}

}  // namespace

// run.Y holds the lines left on the page. A counted line is followed by a decrement, and FLIP2 is
// called ahead of it to break the page when too little is left; a line added without both could
// push the page past its form. An abort skips the remaining text, but the closing steps still run.
void PrintSectionals(PrintRun& run, const SectionChoice& chosen) {
  platform::Runtime& rt = run.rt();
  frame::AppState& st = run.st();
  platform::WorkAreas& db = rt.db();
  bool decorated = run.layout() == Layout::kDecorated;
  std::string cpi = run.Code(st.CPI), on = run.Code(st.BOLDR), off = run.Code(st.BOLDO);
  run.PG = 1;
  run.Y = 52;
  if (decorated) {
    run.Line();
    run.Line();
    run.Line(on + st.PROF);  // bold until the first plan's header
  } else {
    // Sent once, ahead of the whole document; PrintWholePlans sends it for each plan.
    if (run.layout() == Layout::kLaser) run.Text(run.LaserSetup());
    run.Line(st.PROF);
  }
  run.Line(st.SCHOL);
  while (!db.Eof() && !run.Poll()) {
    PlanHeader p = CurrentPlan(rt);
    run.FLIP2(kPlanHeaderLines);  // the header is written without a test between its lines
    run.Line();
    run.Line();
    if (decorated) {
      run.Line(cpi + on + "Lesson Plan Number: " + off + p.lesson);
      run.Line(cpi + on + "Lesson Plan Title: " + off + p.title);
      run.Line(on + "Class: " + off + p.klass);
      run.Line(on + "Dates Covered: " + off + p.start + on + " To " + off + p.end);
      run.Line(on + "Number Of Days: " + off + p.dates);
    } else {
      run.Line("Lesson Plan Number: " + p.lesson);
      run.Line("Lesson Plan Title: " + p.title);
      run.Line("Class: " + p.klass);
      run.Line("Dates Covered: " + p.start + " To " + p.end);
      run.Line("Number Of Days: " + p.dates);
    }
    // Without a page break, the first plan's header takes Y from 52 to 45. Method's empty line and
    // heading then leave 43 for its text; another section in first place counts a third line and
    // starts at 42.
    run.Y -= kPlanHeaderLines;
    for (int i = 0; i < 5 && !run.aborted(); ++i) {
      if (!chosen[i]) continue;
      run.FLIP2();
      run.Line();
      --run.Y;
      run.FLIP2(i == 0 ? 2 : 1);  // Method's heading brings its uncounted empty line
      run.Line(Heading(run, "   " + st.*kSections[i].paper_heading));
      --run.Y;
      if (i == 0) {
        run.Line();  // not counted
      } else {
        run.FLIP2();
        run.Line();
        --run.Y;
      }
      run.FLIP2();
      run.PAGES(PlanText(rt, kSections[i].field));
      run.PauseCheck();
    }
    run.FLIP2(0);  // the next plan tests its own header
    db.Skip(1);
  }
  if (!run.aborted()) run.FLIP2();  // at the end of the table: the last page's footer
  run.EndOfRun();
  if (run.printer_run()) {
    run.PrinterOff();
    // This form feed follows the one after the last footer, so a printer job ends with an empty
    // sheet.
    run.FormFeed();
  } else {
    run.Line();
    run.FileOff();
  }
  run.EchoOn();
  run.FinishPrinterJob();
}

// Gives each plan sheets of its own: Y starts afresh, the header and Method's heading go
// uncounted, and the lines left after the last section are filled with empty ones so that the
// notice stands at the foot.
void PrintWholePlans(PrintRun& run) {
  platform::Runtime& rt = run.rt();
  frame::AppState& st = run.st();
  platform::WorkAreas& db = rt.db();
  bool decorated = run.layout() == Layout::kDecorated;
  std::string cpi = run.Code(st.CPI), on = run.Code(st.BOLDR), off = run.Code(st.BOLDO);
  // Set once, outside the loop, so page numbers run on: if the first plan spills over to page 2,
  // the second plan's overflow is page 3.
  run.PG = 1;
  while (!db.Eof() && !run.Poll()) {
    PlanHeader p = CurrentPlan(rt);
    if (run.layout() == Layout::kLaser) run.Text(run.LaserSetup());
    // On a printer, 45 lines of Method text fit on the first page and a 46th goes over.
    run.Y = 45;
    run.Line();
    if (decorated) {
      run.Line();
      run.Line();
      run.Line(cpi + on + "Lesson Plan Number: " + off + p.lesson);
      run.Line(cpi + on + "Lesson Plan Title: " + off + p.title);
      // No off code follows here, so bold lasts through the next line, until the off after the
      // Class label.
      run.Line(on + st.PROF);
      run.Line(st.SCHOL);
      run.Line(on + "Class: " + off + p.klass);
      run.Line(on + "Dates Covered: " + off + p.start + on + " To " + off + p.end);
      run.Line(on + "Number Of Days: " + off + p.dates);
    } else {
      // A file has no top margin to lose, and one line less for its first page.
      if (!run.printer_run()) run.Y = 44;
      run.Line("Lesson Plan Number: " + p.lesson);
      run.Line("Lesson Plan Title: " + p.title);
      run.Line(st.PROF);
      run.Line(st.SCHOL);
      run.Line("Class: " + p.klass);
      run.Line("Dates Covered: " + p.start + " To " + p.end);
      run.Line("Number Of Days: " + p.dates);
    }
    run.Line();
    run.Line();
    // Section I follows the header straight away: neither line is counted.
    run.Line(Heading(run, kSections[0].roman + st.PMETHOD));
    run.Line();
    run.PAGES(PlanText(rt, kSections[0].field));
    run.PauseCheck();
    // Method is already printed. The other four sections each spend three counted lines before
    // their text, 12 in all, and a page may end ahead of any of them.
    for (int i = 1; i < 5 && !run.aborted(); ++i) {
      run.FLIP();
      run.Line();
      --run.Y;
      run.FLIP();
      run.Line(Heading(run, kSections[i].roman + st.*kSections[i].paper_heading));
      --run.Y;
      run.FLIP();
      run.Line();
      --run.Y;
      run.FLIP();
      run.PAGES(PlanText(rt, kSections[i].field));
      run.PauseCheck();
    }
    while (run.Y > 0 && !run.aborted()) {
      run.Line();
      --run.Y;
    }
    run.Line();
    run.Line();
    run.Line(kNotice);
    db.Skip(1);
    run.FormFeed();
  }
  run.EndOfRun();
  if (run.printer_run()) {
    run.PrinterOff();
    run.FormFeed();
  } else {
    run.Line();
  }
  run.FileOff();
  run.EchoOn();
  run.FinishPrinterJob();
}

// Picks gather in chosen, which lasts only for this call, so Esc at the destination question loses
// them. st.TL lists the names in the order picked, but the print follows the table: Goals picked
// before Method still comes after it.
void SECTS(platform::Runtime& rt, frame::AppState& st) {
  platform::WaitContext ctx(rt, "SECTS");
  platform::Screen& s = rt.screen();
  SectionChoice chosen{};
  st.TL = "";
  DrawChoiceHelpBox(rt, st);
  for (;;) {
    std::string message = "Selected: " + st.TL;
    s.Box(13, 27, 19, 40, frame::kDoubleFrame);
    uint8_t attr = s.colour().standard;
    for (int r = 14; r <= 19; ++r) s.Fill(r, 41, frame::kFullBlock, 2, attr);
    s.Say(13, 28, "}Sectionals{");
    platform::LightBarMenu menu(rt);
    for (int i = 0; i < 5; ++i) menu.Prompt(14 + i, 28, ScreenName(st, i) + "  ", message);
    s.Fill(20, 28, frame::kFullBlock, 15, attr);
    st.TEMP = s.SaveAll();
    st.INC = static_cast<double>(menu.Run(rt, 1, "INC"));
    st.LK = rt.last_key();
    if (st.LK == platform::keys::kEsc) return;
    if (st.LK == 3) {  // PgDn: print what is chosen
      PrintRun run(rt, st, "Sectionals");
      if (run.AskDestination("SECTION.TXT")) PrintSectionals(run, chosen);
      return;
    }
    // Turns the menu's 1 to 5 into an index: row 3 gives 2, Outcomes. An answer of 0 gives -1 and
    // is passed over.
    int i = static_cast<int>(std::get<double>(st.INC)) - 1;
    if (i >= 0 && i < 5 && !chosen[i]) {
      chosen[i] = true;
      // Each name adds 11 characters, so all five and the 10 of the prefix make 65, within the 80
      // columns. The test above keeps a section from being listed twice.
      st.TL += " " + ScreenName(st, i);
    }
  }
}

void QUILS(platform::Runtime& rt, frame::AppState& st) {
  platform::WaitContext ctx(rt, "QUILS");
  PrintRun run(rt, st, "Plans");
  if (run.AskDestination("QUILS.TXT")) PrintWholePlans(run);
}

}  // namespace printing
