// PDF printer: interpreting a print job's bytes like a printer, and drawing its pages with libharu.
#include "platform/output/pdf_printer.h"

#include <hpdf.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/output/pdf_fonts.h"
#include "platform/output/pdf_library.h"
#include "platform/output/pdf_stream.h"
#include "platform/screen/codepage.h"

namespace platform {
namespace {

constexpr char kEsc = 27;
// The line pitch is fitted to the paper so that the kFormLines of a sheet fill it.
// Pages are drawn at 6 lines an inch and scaled up or down the sheet to the fitted pitch, so
// characters, boxes and double-high text keep their proportions to the line.
constexpr double kLinePitch = 12.0;
constexpr double kSideMargin =
    36.0;  // half an inch each side, clear of any printer's unprintable edge
constexpr int kMaxMarginColumns = 79;

double Advance(double cpi) { return 72.0 / cpi; }

// Box, block and shade characters are drawn as figures that fill their cell, so that they join
// from line to line at any pitch; every other character is a glyph of the monospaced face.
bool Drawn(uint8_t byte) { return byte >= 0xB0 && byte <= 0xDF; }

// The arms of a box-drawing character, 0 none, 1 single, 2 double: up, down, left, right.
struct Arms {
  uint8_t up, down, left, right;
};
// Code page 437 bytes B3h (single vertical) to DAh (single down and right).
constexpr Arms kBoxArms[] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0},
    {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},
    {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1},
    {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},
    {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},
};
constexpr uint8_t kFirstBox = 0xB3;
constexpr uint8_t kLastBox = 0xDA;
static_assert(std::size(kBoxArms) == kLastBox - kFirstBox + 1, "an entry for every box byte");

// A printed character: where it is and how it looks.
struct Glyph {
  int line = 0;
  double x = 0;        // points from the left margin of the printable width
  double advance = 0;  // width of its column
  bool bold = false;
  bool tall = false;  // double high: reaches up into the line above
  uint8_t byte = 0;   // code page 437
};

struct Page {
  std::vector<Glyph> glyphs;
  bool marked = false;  // anything printed on it (the glyphs are not kept in a measuring pass)
};

struct PaperGeometry {
  double width = 0, height = 0;
  int lines = 0;
  double vscale = 1;  // the fitted pitch over kLinePitch
  double top = 0;     // from the top edge to the top of the first line
};

PaperGeometry GeometryOf(PaperSize paper) {
  PaperGeometry g;
  g.width = paper == PaperSize::kLetter ? 612.0 : 595.276;
  g.height = paper == PaperSize::kLetter ? 792.0 : 841.89;
  g.lines = kFormLines;
  // 6 lines an inch where 66 of them fit (A4: 11 inches of its 11.7), closer where not.
  g.vscale = std::min(1.0, g.height / kFormLines / kLinePitch);
  g.top = (g.height - kFormLines * kLinePitch * g.vscale) / 2;
  return g;
}

// One command of a laser command string after its ESC: its length, and a left margin when it
// sets one (ESC & a n L, possibly combined with other "&a" parameters).
struct LaserCommand {
  size_t length = 0;
  int margin = -1;
};

LaserCommand ParseLaserCommand(std::string_view s) {
  LaserCommand c;
  if (s.empty()) return c;
  unsigned char first = static_cast<unsigned char>(s[0]);
  if (first >= 48 && first <= 126) {  // a two-character command (reset and the like)
    c.length = 1;
    return c;
  }
  if (first < 33 || first > 47) return c;
  size_t i = 1;
  char group = 0;
  if (i < s.size() && s[i] >= 96 && s[i] <= 126) group = s[i++];
  for (;;) {
    size_t value_start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                            s[i] == '-' || s[i] == '.')) {
      ++i;
    }
    if (i >= s.size()) break;  // cut short: take what there is
    char param = s[i];
    bool last = param >= 64 && param <= 94;
    bool more = param >= 96 && param <= 126;
    if (!last && !more) break;
    ++i;
    if (first == '&' && group == 'a' && (param == 'L' || param == 'l') && i - 1 > value_start) {
      c.margin = std::atoi(std::string(s.substr(value_start, i - 1 - value_start)).c_str());
    }
    if (last) break;
  }
  c.length = i;
  return c;
}

// The interpreter: the printer's head position and modes as the bytes move them.
class Interpreter {
 public:
  // `keep_glyphs` false: pages come out empty, and only the width of the longest line is kept.
  Interpreter(const PrinterCodes& codes, int lines_per_page, bool keep_glyphs)
      : codes_(codes), lines_(lines_per_page), keep_glyphs_(keep_glyphs) {
    if (codes.laser) {
      // The set-up commands as sent, so each is consumed whole with its filling blanks.
      std::string_view setup = codes.laser_setup;
      while (!setup.empty()) {
        size_t esc = setup.find(kEsc);
        if (esc == std::string_view::npos) break;
        size_t next = setup.find(kEsc, esc + 1);
        std::string_view command =
            setup.substr(esc + 1, next == std::string_view::npos ? next : next - esc - 1);
        if (!command.empty()) setup_commands_.emplace_back(command);
        setup = next == std::string_view::npos ? std::string_view() : setup.substr(next);
      }
      // Longest first, so a command that begins like another is not cut short.
      std::sort(setup_commands_.begin(), setup_commands_.end(),
                [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }
  }

  double right() const { return right_; }

  // Hands each finished page to `on_page`, in order; answers the number of pages.
  int Run(std::string_view job, const std::function<void(const Page&)>& on_page) {
    on_page_ = &on_page;
    for (size_t i = 0; i < job.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(job[i]);
      switch (c) {
        case '\r': x_ = margin_; break;
        case '\n':
          // Every printed line begins with its line end, so the first line end of a form
          // only brings the carriage onto the form's first line.
          if (top_of_form_) {
            top_of_form_ = false;
            break;
          }
          touched_ = true;
          if (++line_ >= lines_) NewPage();
          break;
        case '\f':
          NewPage();
          touched_ = false;
          top_of_form_ = true;
          break;
        case '\b': x_ = std::max(margin_, x_ - CurrentAdvance()); break;
        case '\t': {
          double tab = 8 * CurrentAdvance();
          x_ = margin_ + (static_cast<int>((x_ - margin_) / tab + 1e-9) + 1) * tab;
          break;
        }
        case kEsc:
          i += codes_.laser ? LaserEscape(job.substr(i + 1)) : DotMatrixEscape(job.substr(i + 1));
          break;
        default:
          if (c < 32 || c == 127) break;
          Put(c);
          break;
      }
    }
    if (touched_) Finish();
    // Sheets left empty at the end of the job (a form feed after the last page's, a line end
    // that went over to a new sheet) are not ejected; a job that prints nothing is one sheet.
    if (pages_ == 0) Emit(page_);
    return pages_;
  }

 private:
  double CurrentAdvance() const { return Advance(cpi_) * (tall_ ? 2 : 1); }

  void Put(uint8_t byte) {
    touched_ = true;
    top_of_form_ = false;
    double advance = CurrentAdvance();
    if (byte != ' ' && byte != 0xFF) {
      right_ = std::max(right_, x_ + advance);
      page_.marked = true;
    }
    if (keep_glyphs_ && byte != ' ' && byte != 0xFF) {
      Glyph g;
      g.line = line_;
      g.x = x_;
      g.advance = advance;
      g.bold = bold_;
      g.tall = tall_;
      g.byte = byte;
      page_.glyphs.push_back(g);
    }
    x_ += advance;
  }

  // A finished sheet: an empty one waits until a printed one follows it.
  void Finish() {
    if (!page_.marked) {
      ++blank_pages_;
    } else {
      for (; blank_pages_ > 0; --blank_pages_) Emit(Page());
      Emit(page_);
    }
    page_ = Page();
  }

  void Emit(const Page& page) {
    (*on_page_)(page);
    ++pages_;
  }

  void NewPage() {
    Finish();
    line_ = 0;
  }

  // Bytes after the ESC taken by the code.
  size_t DotMatrixEscape(std::string_view rest) {
    if (rest.empty()) return 0;
    char code = rest[0];
    if (code == 0) return 1;
    if (code == codes_.bold_on) {
      bold_ = true;
    } else if (code == codes_.bold_off) {
      bold_ = false;
    } else if (code == codes_.twelve_cpi) {
      cpi_ = 12;
    } else if (code == codes_.ten_cpi) {
      cpi_ = 10;
    } else if (code == codes_.condensed) {
      cpi_ = 17.14;
    } else if (code == codes_.double_high) {
      if (rest.size() < 2) return 1;
      tall_ = rest[1] == 1 || rest[1] == '1';
      return 2;
    }
    return 1;
  }

  size_t LaserEscape(std::string_view rest) {
    for (const std::string& command : setup_commands_) {
      if (rest.starts_with(command)) {
        Apply(ParseLaserCommand(command));
        return command.size();
      }
    }
    LaserCommand c = ParseLaserCommand(rest);
    Apply(c);
    return c.length;
  }

  void Apply(const LaserCommand& c) {
    // A margin past the width of a line is one the printer cannot set; it keeps the old one.
    if (c.margin < 0 || c.margin > kMaxMarginColumns) return;
    margin_ = c.margin * Advance(10);
    x_ = std::max(x_, margin_);
  }

  const PrinterCodes& codes_;
  std::vector<std::string> setup_commands_;
  int lines_;
  bool keep_glyphs_;
  double right_ = 0;  // the right end of the longest line so far
  const std::function<void(const Page&)>* on_page_ = nullptr;
  int pages_ = 0;
  int blank_pages_ = 0;  // finished empty sheets not handed on yet
  Page page_;
  bool touched_ = false;     // anything printed or fed since the last form feed
  bool top_of_form_ = true;  // at the start of the job or just after a form feed, nothing fed yet
  int line_ = 0;
  double x_ = 0;
  double margin_ = 0;
  double cpi_ = 10;
  bool bold_ = false;
  bool tall_ = false;
};

struct HpdfError {
  HPDF_STATUS error = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void OnHpdfError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
  auto* e = static_cast<HpdfError*>(user);
  if (e->error == HPDF_OK) {
    e->error = error;
    e->detail = detail;
  }
}

struct DocFree {
  void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};

// The figure of a box, block or shade character in its cell (left, bottom, width, height).
void DrawShape(HPDF_Page page, const Glyph& g, double left, double bottom, double height) {
  double w = g.advance;
  double cx = left + w / 2, cy = bottom + height / 2;
  auto fill_rect = [&](double x, double y, double rw, double rh, double gray) {
    HPDF_Page_SetGrayFill(page, static_cast<HPDF_REAL>(gray));
    HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y),
                        static_cast<HPDF_REAL>(rw), static_cast<HPDF_REAL>(rh));
    HPDF_Page_Fill(page);
  };
  auto line = [&](double x1, double y1, double x2, double y2) {
    HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(y1));
    HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(y2));
  };
  switch (g.byte) {
    case 0xB0: fill_rect(left, bottom, w, height, 0.75); return;
    case 0xB1: fill_rect(left, bottom, w, height, 0.5); return;
    case 0xB2: fill_rect(left, bottom, w, height, 0.25); return;
    case 0xDB: fill_rect(left, bottom, w, height, 0); return;
    case 0xDC: fill_rect(left, bottom, w, height / 2, 0); return;
    case 0xDD: fill_rect(left, bottom, w / 2, height, 0); return;
    case 0xDE: fill_rect(cx, bottom, w / 2, height, 0); return;
    case 0xDF: fill_rect(left, cy, w, height / 2, 0); return;
    default: break;
  }
  double lw = g.bold ? 1.0 : 0.6;
  HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(lw * (g.tall ? 2 : 1)));
  Arms a = kBoxArms[g.byte - kFirstBox];
  double d = w * 0.18;  // half the gap of a double line
  // Where an arm's line starts near the centre, so that the lines of double arms meet at their
  // corners instead of crossing: `near` and `far` are the perpendicular arms on the line's
  // side and on the other, `dir` the way the arm goes.
  auto start = [&](double centre, uint8_t weight, uint8_t near, uint8_t far, int dir) {
    if (weight == 1) return near == 2 || far == 2 ? centre + dir * d : centre;
    if (near == 2) return centre + dir * d;
    if (far == 2) return centre - dir * d;
    return centre;
  };
  auto vertical = [&](uint8_t weight, int dir) {  // dir +1 up, -1 down
    double y_end = dir > 0 ? bottom + height : bottom;
    if (weight == 1) line(cx, start(cy, 1, std::max(a.left, a.right), 0, dir), cx, y_end);
    if (weight == 2) {
      line(cx - d, start(cy, 2, a.left, a.right, dir), cx - d, y_end);
      line(cx + d, start(cy, 2, a.right, a.left, dir), cx + d, y_end);
    }
  };
  auto horizontal = [&](uint8_t weight, int dir) {  // dir +1 right, -1 left
    double x_end = dir > 0 ? left + w : left;
    if (weight == 1) line(start(cx, 1, std::max(a.up, a.down), 0, dir), cy, x_end, cy);
    if (weight == 2) {
      line(start(cx, 2, a.up, a.down, dir), cy + d, x_end, cy + d);
      line(start(cx, 2, a.down, a.up, dir), cy - d, x_end, cy - d);
    }
  };
  vertical(a.up, 1);
  vertical(a.down, -1);
  horizontal(a.left, -1);
  horizontal(a.right, 1);
  HPDF_Page_Stroke(page);
}

// The monospaced faces, and the share of their size one character advances.
struct MonoFonts {
  PdfFonts faces;
  double advance_em = 0.6;
};

// `narrow` scales the page across, so that the longest line of the document fits.
void DrawPage(HPDF_Doc doc, const Page& content, const PaperGeometry& geo, const MonoFonts& fonts,
              double narrow) {
  HPDF_Page page = HPDF_AddPage(doc);
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(geo.width));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(geo.height));
  HPDF_Page_Concat(page, static_cast<HPDF_REAL>(narrow), 0, 0, static_cast<HPDF_REAL>(geo.vscale),
                   static_cast<HPDF_REAL>(kSideMargin), 0);

  double height = geo.height / geo.vscale;
  double top = geo.top / geo.vscale;
  auto baseline = [&](int line) { return height - top - line * kLinePitch - 9.0; };
  const std::vector<Glyph>& glyphs = content.glyphs;
  std::string run;
  for (size_t i = 0; i < glyphs.size();) {
    const Glyph& g = glyphs[i];
    double y = baseline(g.line);
    if (Drawn(g.byte)) {
      double band = g.tall ? 2 * kLinePitch : kLinePitch;
      DrawShape(page, g, g.x, y - 3.0, band);
      ++i;
      continue;
    }
    // Characters side by side in the same style go out as one string, in UTF-8.
    run.clear();
    size_t j = i;
    double next_x = g.x;
    while (j < glyphs.size()) {
      const Glyph& h = glyphs[j];
      if (h.line != g.line || h.bold != g.bold || h.advance != g.advance || h.tall != g.tall) break;
      if (Drawn(h.byte)) break;
      // Blanks between characters of the run are part of it; anything else starts another run.
      double gap = (h.x - next_x) / g.advance;
      long blanks = static_cast<long>(gap + 0.5);
      if (blanks < 0 || gap - static_cast<double>(blanks) > 1e-6 ||
          gap - static_cast<double>(blanks) < -1e-6)
        break;
      run.append(static_cast<size_t>(blanks), ' ');
      AppendUtf8(h.byte < 0x80 ? h.byte : Cp437ToUnicode(h.byte), run);
      next_x = h.x + h.advance;
      ++j;
    }
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, g.bold ? fonts.faces.bold : fonts.faces.regular,
                             static_cast<HPDF_REAL>(g.advance / fonts.advance_em));
    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(g.x), static_cast<HPDF_REAL>(y), run.c_str());
    HPDF_Page_EndText(page);
    i = j;
  }
}

}  // namespace

PrinterCodes PrinterCodes::DotMatrix(std::string_view twelve_cpi, std::string_view ten_cpi,
                                     std::string_view condensed, std::string_view bold_on,
                                     std::string_view bold_off, std::string_view double_high) {
  auto first = [](std::string_view field) {
    return field.empty() || field[0] == ' ' ? '\0' : field[0];
  };
  PrinterCodes c;
  c.twelve_cpi = first(twelve_cpi);
  c.ten_cpi = first(ten_cpi);
  c.condensed = first(condensed);
  c.bold_on = first(bold_on);
  c.bold_off = first(bold_off);
  c.double_high = first(double_high);
  return c;
}

PrinterCodes PrinterCodes::Laser(std::string laser_setup) {
  PrinterCodes c;
  c.laser = true;
  c.laser_setup = std::move(laser_setup);
  return c;
}

PaperSize PaperFromEnvironment() {
  if (const char* env = std::getenv("QUILLBINDER_PAPER")) {
    std::string v(env);
    for (char& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (v == "a4") return PaperSize::kA4;
    if (v == "letter") return PaperSize::kLetter;
  }
  // The locale's paper is asked of a locale of its own: the program's locale may never have
  // been set from the environment.
  PaperSize paper = PaperSize::kA4;
  if (locale_t loc = newlocale(LC_PAPER_MASK, "", static_cast<locale_t>(0))) {
    // The C library hands the number back in the place of a string pointer, as a union of the
    // two: it is the first bytes of the pointer, whatever lies in the rest.
    const char* answer = nl_langinfo_l(_NL_PAPER_WIDTH, loc);
    unsigned width_mm = 0;
    std::memcpy(&width_mm, &answer, sizeof width_mm);
    if (width_mm == 216) paper = PaperSize::kLetter;
    freelocale(loc);
  }
  return paper;
}

Status RenderPdf(std::string_view job, const PrinterCodes& codes, PaperSize paper,
                 std::string* pdf) {
  PaperGeometry geo = GeometryOf(paper);
  // One width for every page, so the pitch does not change from sheet to sheet: a first pass
  // finds the longest line, the second draws each page as it is finished, so that a long job
  // never holds more than one page of characters.
  Interpreter measure(codes, geo.lines, false);
  measure.Run(job, [](const Page&) {});
  double right = measure.right();
  double room = geo.width - 2 * kSideMargin;
  double narrow = right > room ? room / right : 1.0;

  if (Status s = LoadPdfLibrary(); !s.ok()) return s;
  HpdfError error;
  std::unique_ptr<HPDF_Doc_Rec, DocFree> doc(HPDF_New(OnHpdfError, &error));
  if (!doc) return Status::IOError("PDF: cannot start a document");
  HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
  MonoFonts fonts;
  if (Status s = LoadPdfFonts(doc.get(), PdfFamily::kMono, &fonts.faces); !s.ok()) return s;
  // Sized so that one character advances exactly its column at every pitch.
  fonts.advance_em =
      HPDF_Font_TextWidth(fonts.faces.regular, reinterpret_cast<const HPDF_BYTE*>("0"), 1).width /
      1000.0;
  if (fonts.advance_em <= 0) fonts.advance_em = 0.6;
  Interpreter(codes, geo.lines, true).Run(job, [&](const Page& page) {
    if (error.error == HPDF_OK) DrawPage(doc.get(), page, geo, fonts, narrow);
  });
  if (error.error == HPDF_OK) HPDF_SaveToStream(doc.get());
  if (error.error != HPDF_OK) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "PDF error %04X (%u)", static_cast<unsigned>(error.error),
                  static_cast<unsigned>(error.detail));
    return Status::IOError(buf);
  }
  return SavedPdfBytes(doc.get(), pdf);
}

}  // namespace platform
