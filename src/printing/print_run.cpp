// The print run: destination question, output switches, codes, poll points, PAWS, FLIP, FLIP2
// and PAGES.
#include "printing/print_run.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

#include "frame/questions.h"
#include "frame/screen_conventions.h"
#include "planfiles/plan_record.h"
#include "platform/base/text.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/output/line_output.h"
#include "platform/output/pdf_printer.h"
#include "platform/ui/form.h"

namespace printing {

using platform::Value;

namespace {

// Code() and LaserSetup() put this byte in front of the stored codes, so the settings hold only
// what comes after ESC.
constexpr char kEsc = 27;

using platform::Padded;

// An empty string counts as blank too: find_first_not_of finds nothing in it.
bool AllBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

// Pads on the left and never cuts: 7 in width 4 gives three blanks and "7", while 12345 in width 4
// comes out five characters long and pushes the rest of its line to the right.
std::string RightAligned(double value, int width) {
  char buf[48];
  // Whole numbers, as the stored fields hold them, skip the floating-point formatter: every
  // plan line of a run has two of them.
  if (value > -1e15 && value < 1e15 &&
      value == static_cast<double>(static_cast<long long>(value))) {
    // The range test above runs before the cast, which is undefined for a double that long long
    // cannot hold. Below 1e15 there are at most 15 digits and a sign, so buf is large enough and
    // ec needs no check. to_chars writes no terminator, hence the string built from buf and end.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    std::string digits(buf, end);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), ' ');
    return digits;
  }
  // Fractions, very large values and NaN come here; "%.0f" rounds, so 2.6 in width 4 prints as
  // three blanks and "3".
  std::snprintf(buf, sizeof buf, "%*.0f", width, value);
  return buf;
}

std::string PlanText(platform::Runtime& rt, std::string_view field) {
  Value v = rt.db().Get(field);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

PlanHeader CurrentPlan(platform::Runtime& rt) {
  platform::WorkAreas& db = rt.db();
  // A field that does not hold a number counts as 0, so the heading still gets a column of the
  // right width.
  auto number = [&](std::string_view field) {
    Value v = db.Get(field);
    const double* d = std::get_if<double>(&v);
    return d ? *d : 0.0;
  };
  // A field without a date is formatted from a default Date, which keeps p.start and p.end filled
  // by the same formatter in every case.
  auto date = [&](std::string_view field) {
    Value v = db.Get(field);
    const platform::Date* d = std::get_if<platform::Date>(&v);
    return platform::FormatDate(d ? *d : platform::Date(), rt.switches().date_format);
  };
  PlanHeader p;
  p.title = Padded(PlanText(rt, planfiles::kTitle), 30);
  p.klass = Padded(PlanText(rt, planfiles::kClass), 30);
  p.lesson = RightAligned(number(planfiles::kLesson), 4);
  p.start = date(planfiles::kStart);
  p.end = date(planfiles::kEnd);
  p.dates = RightAligned(number(planfiles::kDates), 2);
  return p;
}

bool PrintRun::AskDestination(const std::string& file_name) {
  platform::Screen& s = rt_.screen();
  frame::WIN2(rt_, st_);
  std::string answer = "P";
  // PR starts as the default answer; the upper-cased reply replaces it only when the form was not
  // left with ESC.
  st_.PR = answer;
  s.Say(11, 29, "{P}rinter or {F}ile");
  s.Say(12, 34, "{ESC=Abort}");
  std::vector<platform::FormField> fields{frame::CharAnswer(answer, "PR")};
  platform::FormField& f = fields[0];
  f.row = 11;
  f.col = 49;
  // Any other answer would run the product with every output off and report nothing.
  f.valid = [](const Value& v) {
    const std::string& a = std::get<std::string>(v);
    char c = a.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(a[0])));
    return c == 'P' || c == 'F';
  };
  if (platform::ReadForm(rt_, fields).last_key == platform::keys::kEsc) return false;
  // The validity test accepts lower case but does not change the answer, so it is upper-cased
  // again here before it is compared and kept.
  char c =
      static_cast<char>(std::toupper(static_cast<unsigned char>(answer.empty() ? ' ' : answer[0])));
  st_.PR = std::string(1, c);
  platform::LineOutput& out = rt_.output();
  out.set_console(false);
  if (c == 'P') {
    StartPrinter();
    return true;
  }
  frame::WORK3(rt_, st_);
  for (;;) {
    std::string path;
    platform::Status status = rt_.drives().Locate(file_name, &path);
    if (status.ok()) status = out.OpenAlternate(path);
    if (status.ok()) break;
    platform::Failure failure = platform::OpenFailure("SET ALTERNATE", file_name);
    if (status.code() == platform::Status::Code::kInvalidArgument) {
      // There, but no file to print into: say what it is rather than that it cannot be found.
      const platform::FileKind kind = rt_.fs().Kind(rt_.fs().RealPath(path));
      failure.fault = platform::Fault::kPrintFileError;
      failure.info = std::string("print file is ") + platform::DescribeKind(kind);
    }
    // Given up, the run writes nowhere and ends as usual.
    if (!rt_.failures().Raise(failure)) return true;
  }
  out.set_alternate(true);
  // Set only once the file is open. Poll() looks at alternate_failed() only under this flag, so a
  // run whose file was given up does not abort on it.
  file_run_ = true;
  return true;
}

void PrintRun::StartPrinter() {
  platform::Screen& s = rt_.screen();
  frame::WIN2(rt_, st_);
  s.Say(11, 36, "Printing");
  s.Say(12, 23, "{Press ESC To Abort    P To Pause}");
  rt_.output().set_console(false);
  rt_.output().set_printer(true);
  // layout(), Line(), FormFeed(), SheetHolds() and the P key in Poll() all go by this flag, not by
  // the output switch, so it stays true while PAWS() has the printer switched off.
  printer_run_ = true;
  NameJob();
  rt_.output().printer_device().set_codes(
      dot_matrix() ? platform::PrinterCodes::DotMatrix(st_.CPI, st_.CPII, st_.CCPI, st_.BOLDR,
                                                       st_.BOLDO, st_.DDH)
                   : platform::PrinterCodes::Laser(LaserSetup()));
}

void PrintRun::NameJob() {
  platform::Date today = rt_.clock().Today();
  // Minutes since midnight: 50520 seconds give 842, which prints as 14.02 (842 / 60 and 842 % 60).
  // The blank that ends the format separates the time from the product name.
  int minutes = static_cast<int>(rt_.clock().SecondsOfDay() / 60);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d.%02d ", today.year(), today.month(),
                today.day(), minutes / 60, minutes % 60);
  rt_.output().printer_device().set_job_name(stamp + product_);
}

Layout PrintRun::layout() const {
  // A print file gets the plain layout whatever the printer type, so the page headings put no
  // escape codes into it.
  if (!printer_run_) return Layout::kPlain;
  return dot_matrix() ? Layout::kDecorated : Layout::kLaser;
}

std::string PrintRun::Code(const std::string& code) const {
  if (code.empty() || code[0] == ' ') return "";
  // The braces matter: they make a string of two characters. With parentheses the same arguments
  // would mean 27 copies of the code character.
  return std::string{kEsc, code[0]};
}

std::string PrintRun::DoubleHigh(bool on) const {
  std::string c = Code(st_.DDH);
  // The argument byte is added only to a real code; sent alone it would be a stray control byte.
  // With DDH "W" the result is 27 87 1 or 27 87 0. The zero is part of the string, so it must be
  // passed on by length and not as a C string.
  if (!c.empty()) c.push_back(on ? '\x01' : '\x00');
  return c;
}

std::string PrintRun::LaserSetup() const {
  std::string out;
  for (const std::string* code :
       {&st_.MARG, &st_.SSL, &st_.SYM, &st_.PFX, &st_.PITC, &st_.PNT, &st_.STYL}) {
    if (AllBlank(*code)) continue;
    out.push_back(kEsc);
    out += *code;
  }
  return out;
}

void PrintRun::Line(std::string_view text) {
  if (suppressed()) return;
  rt_.output().Line(text);
  // Text() does not count, so a line put together with Text() is counted once, by the Line() that
  // ends it. Anything sent to the output directly bypasses this count and the page breaks that
  // rest on it.
  if (printer_run_) ++sheet_lines_;
}

void PrintRun::Text(std::string_view text) {
  if (!suppressed()) rt_.output().Text(text);
}

void PrintRun::FormFeed() {
  if (!printer_run_ || suppressed()) return;
  rt_.output().FormFeed();
  sheet_lines_ = 0;
}

namespace {
// The two empty lines and the notice that end every page of the plan and sectional prints.
constexpr int kFooterLines = 3;
}  // namespace

// On a 66-line form one more line fits after 62 (62 + 1 + 3 = 66) but not after 63. A file run has
// no sheet, so there the budget Y alone decides the breaks.
bool PrintRun::SheetHolds(int lines) const {
  return !printer_run_ || sheet_lines_ + lines + kFooterLines <= platform::kFormLines;
}

bool PrintRun::Poll() {
  // Tested before the keyboard, so later polls of an aborted run take no further keys.
  if (aborted_) return true;
  // The print file could not be written and the user gave up: the run ends as at ESC.
  if (file_run_ && rt_.output().alternate_failed()) {
    aborted_ = true;
    return true;
  }
  std::optional<platform::KeyEvent> key = rt_.PollKey();
  if (!key) return false;
  if (key->code == platform::keys::kEsc) {
    aborted_ = true;
    return true;
  }
  // Only noted here, so the product can finish what it is printing before PauseCheck() shows the
  // box.
  if (printer_run_ && (key->code == 'P' || key->code == 'p')) pause_asked_ = true;
  return false;
}

void PrintRun::PauseCheck() {
  // A P followed by ESC before the pause came: the run is over, there is nothing to pause.
  if (!pause_asked_ || aborted_) return;
  pause_asked_ = false;
  PAWS();
}

void PrintRun::PAWS() {
  platform::WaitContext ctx(rt_, "PAWS");
  platform::Screen& s = rt_.screen();
  platform::LineOutput& out = rt_.output();
  platform::SavedRegion up = s.SaveAll();
  // Printer off before the screen echo goes on, so that nothing written during the pause reaches
  // the paper.
  out.set_printer(false);
  out.set_console(true);
  frame::WIN2(rt_, st_);
  s.Fill(14, 4, frame::kMediumShade, 75, s.colour().standard);
  s.SetColour(frame::BlinkingColours(st_));
  s.Say(11, 31, "Print Paused...");
  frame::SetStandardColours(rt_, st_);
  s.Say(12, 26, "{Press Any Key To Resume}");
  s.SetCursor(23, 0);
  // Goes straight to the output, not through the run's Line(), so this screen-only line is not
  // added to sheet_lines_.
  out.Line("");
  // The key is not looked at, so ESC here resumes like any other key and does not abort the run.
  rt_.WaitForKey();
  s.Clear();
  s.Restore(up);
  out.set_console(false);
  // Switched on without a test: Poll() asks for a pause only in a printer run. A direct call from
  // a file run would turn the printer on.
  out.set_printer(true);
}

void PrintRun::FLIP() {
  // Y is only tested and reset here; the caller must count it down for the lines it writes, as
  // PAGES() does.
  if ((Y > 0 && SheetHolds(1)) || suppressed()) return;
  Line();
  Line();
  Line(kNotice);
  FormFeed();
  // Raised after the footer and form feed of the old page, so the first continuation heading reads
  // page 2.
  ++PG;
  Line();
  // The decorated heading takes 7 lines from the form feed on, so 7 + 53 + 3 footer lines make 63
  // of the 66. The other layouts take 5 and get 51, which makes 59. The sheet test therefore steps
  // in only when more lines were written than Y counted.
  Y = 53;
  PlanHeader p = CurrentPlan(rt_);
  if (layout() == Layout::kDecorated) {
    std::string cpi = Code(st_.CPI), on = Code(st_.BOLDR), off = Code(st_.BOLDO);
    Line();
    Line();
    Line(cpi + on + "Page: " + RightAligned(PG, 4));
    Line(cpi + on + "Lesson Plan Number: " + off + p.lesson);
    Line(on + "Class: " + off + p.klass);
  } else {
    Y = 51;
    Line("Page: " + RightAligned(PG, 4));
    Line("Lesson Plan Number: " + p.lesson);
    Line("Class: " + p.klass);
  }
  Line();
}

void PrintRun::FLIP2(int lines) {
  if (suppressed()) return;
  if (rt_.db().Eof()) {
    for (int i = 0; i < Y && SheetHolds(1); ++i) Line();
    Line();
    Line();
    Line(kNotice);
    FormFeed();
    return;
  }
  if (Y > 0 && SheetHolds(lines)) return;
  Line();
  Line();
  Line(kNotice);
  FormFeed();
  ++PG;
  Line();
  if (layout() == Layout::kDecorated) {
    Y = 53;
    std::string cpi = Code(st_.CPI), on = Code(st_.BOLDR), off = Code(st_.BOLDO);
    Line();
    Line();
    Line(cpi + on + "Page: " + RightAligned(PG, 4));
    Line(cpi + on + st_.PROF);
    // One off code here ends the bold that the page and teacher lines switched on.
    Line(st_.SCHOL + off);
  } else {
    Y = 51;
    Line("Page: " + RightAligned(PG, 4));
    Line(st_.PROF);
    Line(st_.SCHOL);
  }
  Line();
  Line();
}

void PrintRun::PAGES(std::string text) {
  // Word wrap leaves 8Dh 0Ah; on paper it is a line end like any other.
  for (size_t at = text.find('\x8d'); at != std::string::npos; at = text.find('\x8d', at + 1)) {
    // Only the pair 8Dh 0Ah is a soft break; an 8Dh followed by anything else stays in the text as
    // a character.
    if (at + 1 < text.size() && text[at + 1] == '\n') text[at] = '\r';
  }
  size_t pos = 0;
  // The text is tested before the poll, so an empty or finished section takes no waiting key.
  while (pos < text.size() && !Poll()) {
    // A lone line feed (a text from outside) ends a line too, as the section editor shows it;
    // printed as it stands it would step the paper sideways.
    size_t cr = text.find_first_of("\r\n", pos);
    size_t end = cr == std::string::npos ? text.size() : cr;
    // Called only when another line is there to print, so a section that ends exactly at the foot
    // of a page does not start a new one.
    FLIP();
    Line("      " + text.substr(pos, end - pos));
    PauseCheck();
    --Y;
    pos = end;
    // CR LF is taken as one line end, and a lone CR or LF also counts. "A", CR LF, CR LF, "B"
    // gives three lines, the middle one just the six blanks; a line end that closes the text adds
    // no line.
    if (pos < text.size() && text[pos] == '\r') ++pos;  // the carriage return
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

void PrintRun::PrinterOff() { rt_.output().set_printer(false); }

void PrintRun::FileOff() { rt_.output().set_alternate(false); }

void PrintRun::EchoOn() { rt_.output().set_console(true); }

void PrintRun::FinishPrinterJob() {
  // Goes by the kind of run and not by the printer switch, so it still works after PrinterOff(),
  // and after an abort as well.
  if (printer_run_) rt_.output().EndPrintJob();
}

}  // namespace printing
