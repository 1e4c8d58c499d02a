// The week-at-a-glance PDF through libharu.
#include "companion/views/plan_week.h"

#include <hpdf.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "companion/files/plan_reading.h"
#include "planfiles/section_text.h"
#include "planfiles/text_match.h"
#include "platform/dos/file_names.h"
#include "platform/output/pdf_stream.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

constexpr double kMargin = 36;      // points around the page
constexpr double kGutter = 14;      // between columns
constexpr double kTitleSize = 14, kDaySize = 11, kClassSize = 9, kPlanSize = 8;
constexpr int kGoalLines = 3, kMethodLines = 3;
constexpr const char* kDayNames[8] = {"", "Sunday", "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[13] = {"", "January", "February", "March", "April", "May",
                                         "June", "July", "August", "September", "October",
                                         "November", "December"};

struct DocFree {
  void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};

void OnError(HPDF_STATUS error, HPDF_STATUS, void* user) {
  HPDF_STATUS* e = static_cast<HPDF_STATUS*>(user);
  if (*e == HPDF_OK) *e = error;
}

// Code page 437 to the fonts' WinAnsi encoding: through UTF-8, with iconv's nearest letter for
// what WinAnsi lacks (box characters become plain marks).
class Encoder {
 public:
  Encoder() : cd_(iconv_open("WINDOWS-1252//TRANSLIT", "UTF-8")) {}
  ~Encoder() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  std::string operator()(const std::string& stored) {
    std::string utf8 = planfiles::StoredToUtf8(stored, true), out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      for (char c : stored) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
      return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = utf8.data();
    size_t in_left = utf8.size();
    std::string buf(utf8.size() * 2 + 8, '\0');
    while (in_left > 0) {
      char* o = buf.data();
      size_t o_left = buf.size();
      size_t rc = iconv(cd_, &in, &in_left, &o, &o_left);
      out.append(buf.data(), buf.size() - o_left);
      if (rc == static_cast<size_t>(-1) && in_left > 0) {
        // A character with no likeness at all: one mark, and on after it.
        out += '?';
        size_t skip = 1;
        while (skip < in_left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        in += skip;
        in_left -= skip;
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

struct Entry {
  std::string cls, title, goals, method;  // WinAnsi
  std::string lesson;
  double lesson_number = 0;
};

// One line of `text` that fits `width`, broken at a blank where one is; `*rest` the remainder.
std::string FitLine(HPDF_Font font, double size, const std::string& text, double width,
                    std::string* rest) {
  const auto* bytes = reinterpret_cast<const HPDF_BYTE*>(text.data());
  HPDF_REAL real = 0;
  HPDF_UINT n = HPDF_Font_MeasureText(font, bytes, static_cast<HPDF_UINT>(text.size()),
                                      static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(size),
                                      0, 0, HPDF_TRUE, &real);
  if (n == 0) {
    n = HPDF_Font_MeasureText(font, bytes, static_cast<HPDF_UINT>(text.size()),
                              static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(size), 0, 0,
                              HPDF_FALSE, &real);
    if (n == 0) n = 1;
  }
  std::string line = text.substr(0, n);
  size_t next = n;
  while (next < text.size() && text[next] == ' ') ++next;
  *rest = text.substr(next);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string LongDate(const Date& d) {
  return std::string(kDayNames[d.DayOfWeek()]) + " " + std::to_string(d.day()) + " " +
         kMonthNames[d.month()] + " " + std::to_string(d.year());
}

class PageWriter {
 public:
  PageWriter(HPDF_Doc doc, platform::PaperSize paper) : doc_(doc) {
    // Landscape: the long side across.
    width_ = paper == platform::PaperSize::kLetter ? 792.0 : 841.89;
    height_ = paper == platform::PaperSize::kLetter ? 612.0 : 595.276;
    regular_ = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    bold_ = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
  }

  void Text(HPDF_Page page, HPDF_Font font, double size, double x, double y, const std::string& s) {
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), s.c_str());
    HPDF_Page_EndText(page);
  }
  double Width(HPDF_Font font, double size, const std::string& s) {
    return HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(s.data()),
                               static_cast<HPDF_UINT>(s.size())).width * size / 1000.0;
  }

  // One week's page.
  uint32_t Page(const Date& monday, const std::vector<int64_t>& days,
                const std::map<int64_t, std::vector<const Entry*>>& by_day,
                const std::string& teacher, const std::string& school) {
    HPDF_Page page = HPDF_AddPage(doc_);
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(width_));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(height_));
    double y = height_ - kMargin - kTitleSize;
    Text(page, bold_, kTitleSize, kMargin, y, "Week of " + LongDate(monday));
    std::string who = teacher;
    if (!school.empty()) who += (who.empty() ? "" : "  -  ") + school;
    if (!who.empty()) {
      Text(page, regular_, kDaySize, width_ - kMargin - Width(regular_, kDaySize, who), y, who);
    }
    y -= 8;
    HPDF_Page_SetLineWidth(page, 0.8f);
    HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(kMargin), static_cast<HPDF_REAL>(y));
    HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(width_ - kMargin), static_cast<HPDF_REAL>(y));
    HPDF_Page_Stroke(page);
    const double top = y - 6;
    if (days.empty()) {
      Text(page, regular_, kDaySize, kMargin, top - kDaySize, "No school day this week.");
      return 0;
    }
    const size_t n = days.size();
    const double col = (width_ - 2 * kMargin - kGutter * static_cast<double>(n - 1)) /
                       static_cast<double>(n);
    uint32_t shown = 0;
    for (size_t c = 0; c < n; ++c) {
      const double x = kMargin + static_cast<double>(c) * (col + kGutter);
      const Date day = Date::FromJulian(days[c]);
      double cy = top - kDaySize;
      char head[32];
      std::snprintf(head, sizeof head, "%.3s %02d/%02d", kDayNames[day.DayOfWeek()], day.month(),
                    day.day());
      Text(page, bold_, kDaySize, x, cy, head);
      cy -= 4;
      HPDF_Page_SetLineWidth(page, 0.4f);
      HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(cy));
      HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(x + col), static_cast<HPDF_REAL>(cy));
      HPDF_Page_Stroke(page);
      auto it = by_day.find(days[c]);
      if (it == by_day.end()) continue;
      const std::vector<const Entry*>& entries = it->second;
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
          std::string rest;
          Text(page, bold_, kClassSize, x, cy,
               FitLine(bold_, kClassSize, e.cls.empty() ? "(no class)" : e.cls, col, &rest));
          cls = &e.cls;
        }
        cy -= kPlanSize * 1.35;
        std::string title = e.title + (e.lesson.empty() ? "" : "  #" + e.lesson), rest;
        Text(page, bold_, kPlanSize, x + 4, cy, FitLine(bold_, kPlanSize, title, col - 4, &rest));
        for (const auto& [label, text, lines] :
             {std::tuple<const char*, const std::string*, int>{"Goals: ", &e.goals, kGoalLines},
              {"Method: ", &e.method, kMethodLines}}) {
          std::string left = text->empty() ? "" : label + *text;
          for (int l = 0; l < lines && !left.empty() && cy - kPlanSize * 1.2 >= bottom; ++l) {
            cy -= kPlanSize * 1.2;
            std::string line = FitLine(regular_, kPlanSize, left, col - 10, &left);
            if (l == lines - 1 && !left.empty()) line += "...";
            Text(page, regular_, kPlanSize, x + 10, cy, line);
          }
        }
        ++shown;
      }
      if (i < entries.size()) {
        const size_t more = entries.size() - i;
        Text(page, regular_, kPlanSize, x, kMargin,
             "+ " + std::to_string(more) + (more == 1 ? " more plan" : " more plans"));
      }
    }
    return shown;
  }

 private:
  HPDF_Doc doc_;
  HPDF_Font regular_, bold_;
  double width_, height_;
};

}  // namespace

Date MondayOf(const Date& date) {
  // DayOfWeek: 1 Sunday .. 7 Saturday; a Sunday belongs to the week before it.
  const int dow = date.DayOfWeek();
  return date.AddDays(-(dow == 1 ? 6 : dow - 2));
}

Status WriteWeekPdf(platform::FileSystem& fs, const PlanFiles& files, const WeekArgs& args,
                    const SchoolCalendar& calendar, const WeekHeading& heading,
                    platform::PaperSize paper, std::string* pdf, WeekResult* result) {
  // The class as copy and bump choose it: whole, case and accents folded.
  const planfiles::ClassMatcher cls(args.cls);
  const Date first = MondayOf(args.date);
  const Date last = first.AddDays(7 * static_cast<int64_t>(args.weeks) - 1);
  Encoder encode;
  std::vector<Entry> entries;
  std::vector<std::pair<int64_t, int64_t>> spans;  // per entry, Julian days
  PlanParts parts;
  parts.sections = {true, true, false, false, false};
  auto span_of = [](const PlanRecord& p) {
    const Date end = !p.end.blank() && p.end >= p.start ? p.end : p.start;
    return std::make_pair(p.start.julian(), end.julian());
  };
  auto wanted = [&](const PlanRecord& p) {
    if (p.start.blank()) return false;
    if (!cls.Matches(p.cls)) return false;
    const auto [from, to] = span_of(p);
    return to >= first.julian() && from <= last.julian();
  };
  Status s = ReadEachPlan(fs, files, parts, wanted, [&](const PlanRecord& p) {
    Entry e;
    e.cls = encode(p.cls);
    e.title = encode(p.title);
    e.goals = encode(planfiles::ToOneLine(p.sections[1]));
    e.method = encode(planfiles::ToOneLine(p.sections[0]));
    if (p.has_lesson) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%.0f", p.lesson);
      e.lesson = buf;
    }
    e.lesson_number = p.lesson;
    entries.push_back(std::move(e));
    spans.push_back(span_of(p));
    return true;
  });
  if (!s.ok()) return s;
  // By class (any case), then lesson, then title.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const std::string ca = platform::ToUpperAscii(entries[a].cls);
    const std::string cb = platform::ToUpperAscii(entries[b].cls);
    if (ca != cb) return ca < cb;
    if (entries[a].lesson_number != entries[b].lesson_number) {
      return entries[a].lesson_number < entries[b].lesson_number;
    }
    return entries[a].title < entries[b].title;
  });

  HPDF_STATUS error = HPDF_OK;
  std::unique_ptr<HPDF_Doc_Rec, DocFree> doc(HPDF_New(OnError, &error));
  if (!doc) return Status::IOError("the PDF library could not start");
  HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
  PageWriter writer(doc.get(), paper);
  const std::string teacher = encode(heading.teacher), school = encode(heading.school);
  for (int w = 0; w < args.weeks && error == HPDF_OK; ++w) {
    const Date monday = first.AddDays(7 * w);
    std::vector<int64_t> days = calendar.SchoolDays(monday, monday.AddDays(6));
    std::map<int64_t, std::vector<const Entry*>> by_day;
    for (int64_t d : days) {
      for (size_t i : order) {
        if (spans[i].first <= d && d <= spans[i].second) by_day[d].push_back(&entries[i]);
      }
    }
    result->entries += writer.Page(monday, days, by_day, teacher, school);
    ++result->pages;
  }
  if (error == HPDF_OK) HPDF_SaveToStream(doc.get());
  if (error != HPDF_OK) return Status::IOError("the PDF library failed (error " + std::to_string(error) + ")");
  return platform::SavedPdfBytes(doc.get(), pdf);
}

}  // namespace companion
