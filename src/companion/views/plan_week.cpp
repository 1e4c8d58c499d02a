// The week-at-a-glance PDF through libharu.
#include "companion/views/plan_week.h"

#include <endian.h>
#include <hpdf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include "companion/files/plan_reading.h"
#include "planfiles/section_text.h"
#include "planfiles/text_match.h"
#include "platform/base/text.h"
#include "platform/db/table.h"
#include "platform/dos/file_names.h"
#include "platform/output/pdf_fonts.h"
#include "platform/output/pdf_library.h"
#include "platform/output/pdf_stream.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

constexpr double kMargin = 36;       // points around the page
constexpr double kGutter = 14;       // between columns
constexpr double kDayOffWidth = 72;  // the narrow column of a day off
constexpr double kTitleSize = 14, kDaySize = 11, kClassSize = 9, kPlanSize = 8;
constexpr int kGoalLines = 3, kMethodLines = 3;
constexpr const char* kEllipsis = "\u2026";

struct DocFree {
  void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};

void OnError(HPDF_STATUS error, HPDF_STATUS, void* user) {
  HPDF_STATUS* e = static_cast<HPDF_STATUS*>(user);
  if (*e == HPDF_OK) *e = error;
}

// A plan of the weeks as the pages order and head it; its Goals and Method are read only when
// it is drawn.
struct Entry {
  std::string cls, title;  // UTF-8
  std::string order_cls;   // cls in capitals: the order's key
  std::string lesson;
  double lesson_number = 0;
  uint32_t recno = 0;
  int64_t from = 0, to = 0;  // Julian days
};

// The first lines of Goals and Method of a plan about to be drawn, UTF-8.
using SectionTexts = std::function<void(const Entry&, std::string* goals, std::string* method)>;

// The length of the UTF-8 character that starts at `at`.
size_t CharLength(const std::string& s, size_t at) {
  size_t n = 1;
  while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80) ++n;
  return n;
}

double Width(HPDF_Font font, double size, std::string_view s) {
  return HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(s.data()),
                             static_cast<HPDF_UINT>(s.size()))
             .width *
         size / 1000.0;
}

// The bytes of the longest start of `text` no wider than `width`, whole characters only.
size_t FittingBytes(HPDF_Font font, double size, const std::string& text, double width) {
  double used = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t n = CharLength(text, at);
    used += Width(font, size, std::string_view(text).substr(at, n));
    if (used > width) break;
    at += n;
  }
  return at;
}

// One line of `text` that fits `width`, broken at a blank where one is; `*rest` the remainder.
std::string FitLine(HPDF_Font font, double size, const std::string& text, double width,
                    std::string* rest) {
  size_t n = FittingBytes(font, size, text, width);
  if (n < text.size() && text[n] != ' ') {
    const size_t blank = text.rfind(' ', n);
    if (blank != std::string::npos && blank > 0) n = blank;
  }
  if (n == 0 && !text.empty()) n = CharLength(text, 0);  // a column narrower than a character
  std::string line = text.substr(0, n);
  size_t next = n;
  while (next < text.size() && text[next] == ' ') ++next;
  *rest = text.substr(next);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// `text` followed by `tail`, the text cut and ended with "…" where the whole does not fit
// `width`; the tail (a plan's lesson number) is always kept.
std::string FitWithEllipsis(HPDF_Font font, double size, const std::string& text,
                            const std::string& tail, double width) {
  if (Width(font, size, text + tail) <= width) return text + tail;
  const double room = width - Width(font, size, kEllipsis + tail);
  std::string cut = text.substr(0, FittingBytes(font, size, text, std::max(room, 0.0)));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + kEllipsis + tail;
}

// "Monday 2 November 2026", or "Monday, November 2, 2026" for a teacher who writes the month
// first.
std::string LongDate(const Date& d, platform::DateFormat format) {
  const std::string day(platform::DayName(d)), month(platform::MonthName(d.month()));
  if (format == platform::DateFormat::kAmerican) {
    return day + ", " + month + " " + std::to_string(d.day()) + ", " + std::to_string(d.year());
  }
  return day + " " + std::to_string(d.day()) + " " + month + " " + std::to_string(d.year());
}

// A column's heading: the short day name and the day and month as the teacher's date format
// writes them ("Wed 04/11" for dd/mm/yy; every format puts the year last).
std::string DayHeading(const Date& d, platform::DateFormat format) {
  return std::string(platform::DayName(d).substr(0, 3)) + " " +
         platform::FormatDate(d, format).substr(0, 5);
}

// A day of the week's page: a school day with its plans, or a day off with its name.
struct DayColumn {
  Date day;
  bool off = false;
  std::string name;  // a day off's name from the calendar, UTF-8
};

class PageWriter {
 public:
  PageWriter(HPDF_Doc doc, platform::PaperSize paper, const platform::PdfFonts& fonts,
             platform::DateFormat format, const SectionTexts& texts)
      : doc_(doc), regular_(fonts.regular), bold_(fonts.bold), format_(format), texts_(texts) {
    // Landscape: the long side across.
    width_ = paper == platform::PaperSize::kLetter ? 792.0 : 841.89;
    height_ = paper == platform::PaperSize::kLetter ? 612.0 : 595.276;
  }

  // One week's page; answers the plans shown.
  uint32_t Page(const Date& monday, const std::vector<DayColumn>& columns,
                const std::map<int64_t, std::vector<const Entry*>>& by_day,
                const std::string& teacher, const std::string& school) {
    page_ = HPDF_AddPage(doc_);
    HPDF_Page_SetWidth(page_, static_cast<HPDF_REAL>(width_));
    HPDF_Page_SetHeight(page_, static_cast<HPDF_REAL>(height_));
    const double top = Heading(monday, teacher, school);
    if (columns.empty()) {
      Text(regular_, kDaySize, kMargin, top - kDaySize, "No school day this week.");
      return 0;
    }
    size_t off = 0;
    for (const DayColumn& c : columns) off += c.off ? 1 : 0;
    const size_t n = columns.size();
    const double across = width_ - 2 * kMargin - kGutter * static_cast<double>(n - 1);
    // Days off take a narrow column each, school days share the rest; a week of days off
    // alone shares the page.
    const double narrow = off == n ? across / static_cast<double>(n)
                                   : std::min(kDayOffWidth, across / static_cast<double>(n));
    const double wide =
        off == n ? narrow
                 : (across - narrow * static_cast<double>(off)) / static_cast<double>(n - off);
    uint32_t shown = 0;
    double x = kMargin;
    for (const DayColumn& c : columns) {
      const double col = c.off ? narrow : wide;
      double cy = ColumnHead(c.day, x, col, top);
      if (c.off) {
        DayOff(c.name, x, col, cy);
      } else if (auto it = by_day.find(c.day.julian()); it != by_day.end()) {
        shown += Plans(it->second, x, col, cy);
      }
      x += col + kGutter;
    }
    return shown;
  }

 private:
  void Text(HPDF_Font font, double size, double x, double y, const std::string& s) {
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, font, static_cast<HPDF_REAL>(size));
    HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), s.c_str());
    HPDF_Page_EndText(page_);
  }

  void Rule(double x1, double x2, double y, double weight) {
    HPDF_Page_SetLineWidth(page_, static_cast<HPDF_REAL>(weight));
    HPDF_Page_MoveTo(page_, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(y));
    HPDF_Page_LineTo(page_, static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(y));
    HPDF_Page_Stroke(page_);
  }

  // The week's title, the teacher and school at the right, a rule; answers where the columns
  // start.
  double Heading(const Date& monday, const std::string& teacher, const std::string& school) {
    const double y = height_ - kMargin - kTitleSize;
    Text(bold_, kTitleSize, kMargin, y, "Week of " + LongDate(monday, format_));
    std::string who = teacher;
    if (!school.empty()) who += (who.empty() ? "" : "  -  ") + school;
    if (!who.empty())
      Text(regular_, kDaySize, width_ - kMargin - Width(regular_, kDaySize, who), y, who);
    Rule(kMargin, width_ - kMargin, y - 8, 0.8);
    return y - 14;
  }

  // The day's heading over its column and the rule under it; answers the line below them.
  double ColumnHead(const Date& day, double x, double col, double top) {
    const double y = top - kDaySize;
    // Smaller rather than cut where a column is narrower than its heading.
    const std::string head = DayHeading(day, format_);
    const double size = std::min(kDaySize, kDaySize * col / Width(bold_, kDaySize, head));
    Text(bold_, size, x, y, head);
    Rule(x, x + col, y - 4, 0.4);
    return y - 4;
  }

  // A day off: its column shaded, and its name from the calendar (or "no school") in it.
  void DayOff(const std::string& name, double x, double col, double cy) {
    HPDF_Page_SetGrayFill(page_, 0.9f);
    HPDF_Page_Rectangle(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(kMargin),
                        static_cast<HPDF_REAL>(col), static_cast<HPDF_REAL>(cy - 2 - kMargin));
    HPDF_Page_Fill(page_);
    HPDF_Page_SetGrayFill(page_, 0);
    std::string left = name.empty() ? "no school" : name;
    for (int line = 0; !left.empty() && cy - kClassSize * 1.4 >= kMargin; ++line) {
      cy -= kClassSize * 1.4;
      Text(regular_, kClassSize, x + 3, cy, FitLine(regular_, kClassSize, left, col - 6, &left));
    }
  }

  // The plans of a school day, grouped by class, and the count of those that do not fit;
  // answers the plans shown.
  uint32_t Plans(const std::vector<const Entry*>& entries, double x, double col, double cy) {
    const double bottom = kMargin + kPlanSize * 1.3;  // room for the count of the rest
    const std::string* cls = nullptr;
    size_t i = 0;
    for (; i < entries.size(); ++i) {
      const Entry& e = *entries[i];
      const bool new_class = cls == nullptr || *cls != e.cls;
      // A plan starts only where its title line (and its class's heading) fits.
      const double need = (new_class ? kClassSize * 1.6 : 0) + kPlanSize * 1.3 * 2;
      if (cy - need < bottom) break;
      if (new_class) {
        cy -= kClassSize * 1.6;
        Text(bold_, kClassSize, x, cy,
             FitWithEllipsis(bold_, kClassSize, e.cls.empty() ? "(no class)" : e.cls, "", col));
        cls = &e.cls;
      }
      cy -= kPlanSize * 1.35;
      Text(bold_, kPlanSize, x + 4, cy,
           FitWithEllipsis(bold_, kPlanSize, e.title, e.lesson.empty() ? "" : "  #" + e.lesson,
                           col - 4));
      texts_(e, &goals_, &method_);
      cy = SectionLines("Goals: ", goals_, kGoalLines, x, col, cy, bottom);
      cy = SectionLines("Method: ", method_, kMethodLines, x, col, cy, bottom);
    }
    if (i < entries.size()) {
      const size_t more = entries.size() - i;
      Text(regular_, kPlanSize, x, kMargin,
           "+ " + platform::Plural(more, "more plan", "more plans"));
    }
    return static_cast<uint32_t>(i);
  }

  // The first `lines` lines of a section under a plan's title, the last one ended with "…"
  // when the text goes on; answers the line below them.
  double SectionLines(const char* label, const std::string& text, int lines, double x, double col,
                      double cy, double bottom) {
    std::string left = text.empty() ? "" : label + text;
    for (int l = 0; l < lines && !left.empty() && cy - kPlanSize * 1.2 >= bottom; ++l) {
      cy -= kPlanSize * 1.2;
      std::string line = FitLine(regular_, kPlanSize, left, col - 10, &left);
      if (!left.empty() && (l == lines - 1 || cy - kPlanSize * 1.2 < bottom)) {
        // The text goes on: the line makes room for the mark (measuring the rest is no help).
        const double room = col - 10 - Width(regular_, kPlanSize, kEllipsis);
        line.resize(FittingBytes(regular_, kPlanSize, line, room));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += kEllipsis;
      }
      Text(regular_, kPlanSize, x + 10, cy, line);
    }
    return cy;
  }

  HPDF_Doc doc_;
  HPDF_Page page_ = nullptr;
  HPDF_Font regular_, bold_;
  platform::DateFormat format_;
  const SectionTexts& texts_;
  std::string goals_, method_;
  double width_, height_;
};

// The columns of the week from `monday`: each meeting day of the week, a school day or a day
// off of the calendar.
std::vector<DayColumn> WeekColumns(const Date& monday, const SchoolCalendar& calendar) {
  std::vector<DayColumn> columns;
  for (int d = 0; d < 7; ++d) {
    const Date day = monday.AddDays(d);
    if (calendar.IsSchoolDay(day)) {
      columns.push_back({day, false, ""});
    } else if (calendar.IsDayOff(day)) {
      columns.push_back({day, true, calendar.DayOffName(day)});
    }
  }
  return columns;
}

}  // namespace

Date MondayOf(const Date& date) {
  // DayOfWeek: 1 Sunday .. 7 Saturday; a Sunday belongs to the week before it.
  const int dow = date.DayOfWeek();
  return date.AddDays(-(dow == 1 ? 6 : dow - 2));
}

namespace {

// A date field's 8 bytes as a number that orders as they do.
uint64_t DateBytes(const char* field) {
  uint64_t v = 0;
  std::memcpy(&v, field, sizeof v);
  return be64toh(v);  // the first byte the highest
}

// Whether DateBytes are 8 digits: only such a field holds a date, and such dates order as
// their bytes do. (Each byte is 0x30..0x39: its high half 3, and adding 6 keeps it so.)
bool AllDigits(uint64_t v) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull;
  return (v & kHigh) == kThrees && ((v + 0x0606060606060606ull) & kHigh) == kThrees;
}

constexpr uint32_t kRecordsPerPart = 1 << 16;  // a thread's least share of a table's records
constexpr uint32_t kMostParts = 8;
constexpr size_t kScanBytes = 256 * 1024;  // read at a time by each thread

// Work run on a thread beside the caller's, or at once in the caller's where no thread can be
// had; it is done when this is gone.
class Aside {
 public:
  explicit Aside(const std::function<void()>& work) {
    try {
      thread_ = std::thread(work);
    } catch (const std::system_error&) {
      work();
    }
  }
  ~Aside() {
    if (thread_.joinable()) thread_.join();
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;

 private:
  std::thread thread_;
};

// Runs `work` for 0..n-1 at once, 0 on the calling thread; returns when all are done.
void RunAll(size_t n, const std::function<void(size_t)>& work) {
  std::vector<std::unique_ptr<Aside>> others;
  for (size_t k = 1; k < n; ++k) others.push_back(std::make_unique<Aside>([&work, k] { work(k); }));
  if (n > 0) work(0);
}

// The plans of the weeks out of the plan files: a pass over the table file alone picks them,
// and the memo file is read only for the plans drawn.
class WeekPlans {
 public:
  Status Open(platform::FileSystem& fs, const PlanFiles& files) {
    files_ = &files;
    Status s = OpenPlanTable(fs, files, &t_);
    if (!s.ok()) return s;
    at_.emplace(*t_);
    rec_.assign(static_cast<size_t>(t_->record_length()), ' ');
    return Status::OK();
  }

  // The plans not marked deleted of `cls` whose START..END meets first..last, in record order.
  // Stretches of a large table are read and picked from by several threads at once: a pass over
  // the table file is most of the time a week takes.
  Status Collect(const planfiles::ClassMatcher& cls, const Date& first, const Date& last,
                 std::vector<Entry>* entries) {
    const std::vector<platform::FieldDesc>& fields = t_->fields();
    const Window window{cls,
                        first,
                        last,
                        DateBytes(first.Dtos().c_str()),
                        DateBytes(last.Dtos().c_str()),
                        fields[static_cast<size_t>(at_->start)].offset,
                        fields[static_cast<size_t>(at_->end)].offset};
    const uint32_t count = t_->count();
    const uint32_t parts = std::clamp<uint32_t>(count / kRecordsPerPart, 1, kMostParts);
    std::vector<Stretch> stretches(parts);
    const uint32_t per = (count + parts - 1) / parts;
    for (uint32_t k = 0; k < parts; ++k) {
      stretches[k].first = k * per + 1;
      stretches[k].last = std::min(count, (k + 1) * per);
    }
    RunAll(stretches.size(), [&](size_t k) { Scan(window, &stretches[k]); });
    for (Stretch& st : stretches) {
      if (!st.failed.ok()) return PlanReadFailure(*files_, st.failed_at, st.failed);
      std::move(st.entries.begin(), st.entries.end(), std::back_inserter(*entries));
    }
    return Status::OK();
  }

  // The Goals and Method of `e` as one line each, UTF-8; a failure to read them is kept for
  // failed() and leaves them empty.
  void Texts(const Entry& e, std::string* goals, std::string* method) {
    goals->clear();
    method->clear();
    if (!failed_.ok()) return;
    Status s = t_->Read(e.recno, rec_.data());
    if (s.ok()) s = planfiles::ReadSection(*t_, *at_, rec_.data(), 1, &text_);
    if (s.ok()) *goals = Encode(planfiles::ToOneLine(text_));
    if (s.ok()) s = planfiles::ReadSection(*t_, *at_, rec_.data(), 0, &text_);
    if (s.ok()) *method = Encode(planfiles::ToOneLine(text_));
    if (!s.ok()) failed_ = PlanReadFailure(*files_, e.recno, s);
  }

  const Status& failed() const { return failed_; }

  static std::string Encode(const std::string& stored) {
    return planfiles::StoredToUtf8(stored, true);
  }

 private:
  // What a plan is chosen by, the dates also as a date field's bytes, and where the two date
  // fields lie.
  struct Window {
    const planfiles::ClassMatcher& cls;
    Date first, last;
    uint64_t low, high;
    int start_at, end_at;
  };

  // Records first..last of the table, and the plans chosen from them.
  struct Stretch {
    uint32_t first = 1, last = 0;
    std::vector<Entry> entries;
    Status failed = Status::OK();
    uint32_t failed_at = 0;
  };

  // Safe on several threads at once: the table is only read, and a plan's header fields are
  // decoded from the record alone (none of them is a memo).
  void Scan(const Window& w, Stretch* st) const {
    const size_t len = static_cast<size_t>(t_->record_length());
    const uint32_t per = static_cast<uint32_t>(std::max<size_t>(1, kScanBytes / len));
    std::vector<char> run(per * len);
    PlanRecord p;
    for (uint32_t r = st->first; r <= st->last;) {
      uint32_t n = 0;
      Status s = t_->CopyRecords(r, std::min(per, st->last - r + 1), run.data(), &n);
      for (uint32_t k = 0; s.ok() && k < n; ++k) {
        const char* rec = run.data() + k * len;
        if (!Near(w, rec)) continue;
        p.recno = r + k;
        s = planfiles::ReadPlanHeader(*t_, *at_, rec, &p);
        if (s.ok() && Chosen(p, w.cls, w.first, w.last)) st->entries.push_back(EntryOf(p));
      }
      if (!s.ok()) {
        st->failed = s;
        st->failed_at = n == 0 ? r : p.recno;
        return;
      }
      r += n;
    }
  }

  // Whether a record is live and its dates' bytes may meet the window: most plans lie outside
  // the weeks, and their bytes tell so without decoding them.
  static bool Near(const Window& w, const char* rec) {
    if (rec[0] == platform::kDeletedFlag) return false;
    const uint64_t start = DateBytes(rec + w.start_at), end = DateBytes(rec + w.end_at);
    if (!AllDigits(start) || start > w.high) return false;
    return (AllDigits(end) ? std::max(start, end) : start) >= w.low;
  }

  static std::pair<int64_t, int64_t> SpanOf(const PlanRecord& p) {
    const Date end = !p.end.blank() && p.end >= p.start ? p.end : p.start;
    return {p.start.julian(), end.julian()};
  }

  static bool Chosen(const PlanRecord& p, const planfiles::ClassMatcher& cls, const Date& first,
                     const Date& last) {
    if (p.start.blank() || !cls.Matches(p.cls)) return false;
    const auto [from, to] = SpanOf(p);
    return to >= first.julian() && from <= last.julian();
  }

  static Entry EntryOf(const PlanRecord& p) {
    Entry e;
    e.cls = Encode(p.cls);
    e.order_cls = platform::ToUpperAscii(e.cls);
    e.title = Encode(p.title);
    if (p.has_lesson) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%.0f", p.lesson);
      e.lesson = buf;
    }
    e.lesson_number = p.lesson;
    e.recno = p.recno;
    std::tie(e.from, e.to) = SpanOf(p);
    return e;
  }

  const PlanFiles* files_ = nullptr;
  std::unique_ptr<platform::Table> t_;
  std::optional<planfiles::PlanFieldIndex> at_;
  std::string rec_, text_;
  Status failed_ = Status::OK();
};

// A new document for the sheet with its two faces loaded. The pages are compressed, the
// embedded faces are not: deflating the faces took a third of a one-week sheet's time, to spare
// about 420 KB of the file.
Status NewSheet(HPDF_STATUS* error, std::unique_ptr<HPDF_Doc_Rec, DocFree>* doc,
                platform::PdfFonts* fonts) {
  if (Status s = platform::LoadPdfLibrary(); !s.ok()) return s;
  doc->reset(HPDF_New(OnError, error));
  if (!*doc) return Status::IOError("the PDF library could not start");
  HPDF_SetCompressionMode(doc->get(), HPDF_COMP_TEXT | HPDF_COMP_IMAGE);
  return platform::LoadPdfFonts(doc->get(), platform::PdfFamily::kSans, fonts);
}

}  // namespace

Status WriteWeekPdf(platform::FileSystem& fs, const PlanFiles& files, const WeekArgs& args,
                    const SchoolCalendar& calendar, const WeekHeading& heading,
                    platform::PaperSize paper, std::string* pdf, WeekResult* result) {
  // The class as copy and bump choose it: whole, case and accents folded.
  const planfiles::ClassMatcher cls(args.cls);
  const Date first = MondayOf(args.date);
  const Date last = first.AddDays(7 * static_cast<int64_t>(args.weeks) - 1);
  // The document and its faces are made while the table is read: loading a TrueType face
  // takes about as long as the pass over a large table.
  HPDF_STATUS error = HPDF_OK;
  std::unique_ptr<HPDF_Doc_Rec, DocFree> doc;
  platform::PdfFonts fonts;
  Status made = Status::OK();
  std::optional<Aside> making(std::in_place, [&] { made = NewSheet(&error, &doc, &fonts); });
  WeekPlans plans;
  std::vector<Entry> entries;
  Status s = plans.Open(fs, files);
  if (s.ok()) s = plans.Collect(cls, first, last, &entries);
  making.reset();
  if (!s.ok()) return s;
  if (!made.ok()) return made;
  // By class (any case), then lesson, then title.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Entry& ea = entries[a];
    const Entry& eb = entries[b];
    if (ea.order_cls != eb.order_cls) return ea.order_cls < eb.order_cls;
    if (ea.lesson_number != eb.lesson_number) return ea.lesson_number < eb.lesson_number;
    return ea.title < eb.title;
  });
  // A plan drawn on several days of a week is read once for the week.
  std::map<uint32_t, std::pair<std::string, std::string>> read;
  const SectionTexts texts = [&](const Entry& e, std::string* goals, std::string* method) {
    auto it = read.find(e.recno);
    if (it == read.end()) {
      it = read.emplace(e.recno, std::pair<std::string, std::string>()).first;
      plans.Texts(e, &it->second.first, &it->second.second);
    }
    *goals = it->second.first;
    *method = it->second.second;
  };

  PageWriter writer(doc.get(), paper, fonts, heading.date_format, texts);
  const std::string teacher = WeekPlans::Encode(heading.teacher);
  const std::string school = WeekPlans::Encode(heading.school);
  for (int w = 0; w < args.weeks && error == HPDF_OK && plans.failed().ok(); ++w) {
    read.clear();
    const Date monday = first.AddDays(7 * w);
    const std::vector<DayColumn> columns = WeekColumns(monday, calendar);
    std::vector<int64_t> days = calendar.SchoolDays(monday, monday.AddDays(6));
    std::map<int64_t, std::vector<const Entry*>> by_day;
    for (int64_t d : days) {
      for (size_t i : order) {
        if (entries[i].from <= d && d <= entries[i].to) by_day[d].push_back(&entries[i]);
      }
    }
    result->entries += writer.Page(monday, columns, by_day, teacher, school);
    ++result->pages;
  }
  if (!plans.failed().ok()) return plans.failed();
  if (error == HPDF_OK) HPDF_SaveToStream(doc.get());
  if (error != HPDF_OK)
    return Status::IOError("the PDF library failed (error " + std::to_string(error) + ")");
  return platform::SavedPdfBytes(doc.get(), pdf);
}

}  // namespace companion
