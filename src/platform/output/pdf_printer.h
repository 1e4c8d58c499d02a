// PDF printer: one print job's bytes, as sent to a printer, rendered as the printed pages.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/status.h"

namespace platform {

// The form length the print runs count: 66 lines a sheet, as on 11-inch continuous paper at 6
// lines an inch. A printed line begins with its line end, so a sheet takes 66 line ends.
inline constexpr int kFormLines = 66;

// The control codes a print job uses, as the application's printer set-up defines them. A
// renderer needs them because the byte after ESC means whatever the user's printer makes of it.
// A code of 0 is "no such code".
struct PrinterCodes {
  // Laser command strings rather than one-byte dot-matrix codes.
  bool laser = false;
  // Dot-matrix: the byte sent after ESC for each meaning.
  char twelve_cpi = 0;
  char ten_cpi = 0;
  char condensed = 0;
  char bold_on = 0;
  char bold_off = 0;
  // Followed by one more byte: 1 (or "1") on, 0 (or "0") off.
  char double_high = 0;
  // Laser: the set-up string exactly as the job sends it (ESC before each command, each command
  // with the blanks that fill it to its width); its commands are taken whole, blanks included.
  std::string laser_setup;

  // Codes from set-up fields whose first character is the code; a blank or empty field is no
  // code.
  static PrinterCodes DotMatrix(std::string_view twelve_cpi, std::string_view ten_cpi,
                                std::string_view condensed, std::string_view bold_on,
                                std::string_view bold_off, std::string_view double_high);
  static PrinterCodes Laser(std::string laser_setup);
};

enum class PaperSize { kA4, kLetter };
// $QUILLBINDER_PAPER ("A4" or "Letter", any case); without it (or with another value) Letter
// where the locale's paper is Letter, else A4.
PaperSize PaperFromEnvironment();

// Renders `job` as the printer would have printed it into a complete PDF document in `*pdf`:
// - A sheet holds 66 lines (the form length the print runs count), the line pitch fitted to
//   the paper. CR returns to the left margin, LF moves down one line; as every printed line
//   begins with its line end, the first LF of the job and after each FF only brings the
//   carriage onto the first line. A line past the foot of the page continues at the top of the
//   next; FF ends the page (the CR after it returns the carriage). Sheets at the end of the job
//   on which nothing was printed (after the last page's form feed, or reached by line ends
//   alone) are not ejected, so a job ends on its last printed sheet; an empty sheet between
//   printed ones stays, and a job that prints nothing is one empty sheet.
// - Dot-matrix: the codes of `codes` switch 12 cpi, 10 cpi, condensed, bold and double
//   high/wide, as they stay on a printer until switched again; ESC with any other byte is
//   dropped, both bytes.
// - Laser: the set-up commands are consumed, a left margin ESC "&a" n "L" moves the left margin
//   n columns in; any other command is consumed by its syntax. Text is 10 cpi, plain.
// - Other control bytes are dropped. Bytes 80h-FFh are code page 437 characters: letters,
//   Greek and symbols as glyphs of the embedded DejaVu Sans Mono (pdf_fonts.h), sized so that
//   each fills its column; box, block and shade characters drawn as figures filling their cells,
//   so that they join from line to line.
// - A document whose longest line would run past the right margin is narrowed across, every
//   page alike, so no character is lost off the edge.
// NotFound when the font is missing (the message names it); another error means the PDF
// library failed (out of memory). `*pdf` is then unspecified.
Status RenderPdf(std::string_view job, const PrinterCodes& codes, PaperSize paper,
                 std::string* pdf);

}  // namespace platform
