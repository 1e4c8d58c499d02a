// The print run every printed product shares: destination, output switches, layouts and codes,
// poll points with pause and abort, and the page breaks and section text of the plan prints.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "frame/app_state.h"
#include "platform/output/pdf_printer.h"
#include "platform/runtime.h"

namespace printing {

// The line printed at the foot of every page of every product.
inline constexpr char kNotice[] = "Prepared With Quillbinder, The Lesson Plan Keeper";

// How a run dresses its lines: dot-matrix codes inside them, the laser set-up string at the
// points each document names, or nothing.
enum class Layout { kDecorated, kLaser, kPlain };

// The header fields of the current plan in their printed forms.
struct PlanHeader {
  std::string title;   // 30 characters
  std::string klass;   // 30 characters
  std::string lesson;  // right-aligned in 4
  std::string start;   // in the date format in use, 8 characters
  std::string end;
  std::string dates;  // right-aligned in 2
};
// Reads the current record of the selected table (the plan table).
PlanHeader CurrentPlan(platform::Runtime& rt);
// A memo or character field of the current record as text ("" for anything else).
std::string PlanText(platform::Runtime& rt, std::string_view field);
// `value` right-aligned in `width` positions, as the numeric fields print.
std::string RightAligned(double value, int width);

// One pass over the chosen plans to the printer or to a print file. The constructor changes
// nothing; AskDestination or StartPrinter switches output on, and the product ends the run with
// the end steps below in the order its document gives. Between runs the screen echo is on and
// printer and file output are off.
class PrintRun {
 public:
  // `product` names the printed product where each print job becomes a file of its own
  // ("Listing": "2026-12-21 14.02 Listing.pdf").
  PrintRun(platform::Runtime& rt, frame::AppState& st, std::string product = "Print")
      : rt_(rt), st_(st), product_(std::move(product)) {}
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  // The destination question in the message box. Answers false when Esc ended it (nothing is
  // switched on). Only P and F are taken, in either case. "P": the Printing box and printer
  // output (StartPrinter). "F": the writing box, then `file_name` in the current directory is
  // created, replacing an earlier file of that name (the print file of an earlier run is closed
  // with its end mark first), and file output goes to it. PR holds the answer, upper-cased.
  bool AskDestination(const std::string& file_name);
  // The Printing box; screen echo off and printer output on.
  void StartPrinter();
  // Gives the printer's next job its name: today's date, the time and the product.
  void NameJob();

  bool printer_run() const { return printer_run_; }
  // Decorated for type "D" to the printer, laser for type "L" to the printer, else plain.
  Layout layout() const;
  bool dot_matrix() const { return st_.LAZ != "L"; }

  // ESC and the first character of a dot-matrix code; nothing for a blank code, which is "no
  // code" (sending ESC and a blank would make the printer take the next byte as an argument).
  std::string Code(const std::string& code) const;
  // Double high/wide on or off: the DDH code followed by byte 1 or 0.
  std::string DoubleHigh(bool on) const;
  // ESC and each laser code as stored, in the order MARG SSL SYM PFX PITC PNT STYL; a code
  // left entirely blank is not sent.
  std::string LaserSetup() const;

  // Output to whatever is switched on. After an abort these write nothing until EndOfRun.
  void Line(std::string_view text = {});
  void Text(std::string_view text);
  // 12, 13 to the printer; nothing in a file run.
  void FormFeed();

  // A poll point: takes a waiting key without waiting. Answers true once ESC has been read
  // (then for the rest of the run). P or p in a printer run asks for a pause at the next
  // PauseCheck; every other key, and P in a file run, is dropped.
  bool Poll();
  bool aborted() const { return aborted_; }
  // Runs PAWS when a pause was asked for.
  void PauseCheck();
  // The pause box; printer output off until a key is pressed. The key is used up.
  void PAWS();

  // Page counter and line budget of the plan and sectional prints.
  int PG = 1;
  int Y = 0;
  // Plan page break, when the budget is used up: notice, form feed when printing, and the
  // continuation heading with the page number, the current plan's number and class. In a
  // printer run the sheet is also broken when one more line would leave no room for the notice
  // on the form (see FLIP2).
  void FLIP();
  // Sectional page break (continuation heading with teacher and school); with the table at its
  // end, the footer of the last page instead, its filler lines as many as the form still holds.
  // The budget leaves lines uncounted (the plan header is counted but written untested, the
  // line after the Method heading not counted at all), so in a printer run the sheet is also
  // broken when the `lines` that follow before the next test and the footer would run past the
  // 66-line form: the footer never goes over to a sheet of its own, and PG stays the number of
  // the sheet. A run whose sheets fit is not changed by it.
  void FLIP2(int lines = 1);
  // Section text, line by line within the budget, six blanks before each line; FLIP at a page
  // break, a poll before each line and a pause check after it. Soft breaks count as hard ones.
  void PAGES(std::string text);

  // End steps. EndOfRun lets output through again after an abort; the switches go back to
  // their between-runs values; FinishPrinterJob hands a printer run's job to the device.
  void EndOfRun() { ending_ = true; }
  void PrinterOff();
  void FileOff();
  void EchoOn();
  void FinishPrinterJob();

  platform::Runtime& rt() { return rt_; }
  frame::AppState& st() { return st_; }

 private:
  bool suppressed() const { return aborted_ && !ending_; }
  // Whether the sheet in the printer takes `lines` more lines and the footer after them.
  bool SheetHolds(int lines) const;

  platform::Runtime& rt_;
  frame::AppState& st_;
  std::string product_;
  bool printer_run_ = false;
  bool file_run_ = false;
  bool aborted_ = false;
  bool ending_ = false;
  bool pause_asked_ = false;
  int sheet_lines_ = 0;  // line ends sent to the printer since the last form feed
};

}  // namespace printing
