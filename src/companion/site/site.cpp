// The web site of the plans: one pass over the plan table writes a page per plan and gathers
// what the class, week and index pages need; then those pages, the search index and the
// shared files are written, and the whole is put in place of the last run's site.
#include "companion/site/site.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "companion/files/plan_reading.h"
#include "companion/site/search_index.h"
#include "companion/site/site_assets.h"
#include "companion/site/site_html.h"
#include "planfiles/section_text.h"
#include "planfiles/text_match.h"
#include "platform/base/text.h"
#include "platform/dos/folders.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

constexpr const char* kDayNames[8] = {"",          "Sunday",   "Monday", "Tuesday",
                                      "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[13] = {"",        "January",  "February", "March",  "April",
                                         "May",     "June",     "July",     "August", "September",
                                         "October", "November", "December"};
// The folders of pages, each wholly the site's, put in place in one step each.
constexpr const char* kFolders[] = {"plan", "class", "week", "search"};
constexpr const char* kScratch = ".quillbinder-site.new";
constexpr const char* kManifestHeader = "# written by quillbinder-files site; one file a line";

// FNV-1a, 64 bits: short stable names for pages.
uint64_t Digest(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(uint64_t v, int digits) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::string IsoDay(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
  return buf;
}

std::string LongDate(const Date& d) {
  return std::string(kDayNames[d.DayOfWeek()]) + " " + std::to_string(d.day()) + " " +
         kMonthNames[d.month()] + " " + std::to_string(d.year());
}

Date MondayBefore(const Date& d) {
  const int dow = d.DayOfWeek();  // 1 Sunday .. 7 Saturday; a Sunday ends the week
  return d.AddDays(-(dow == 1 ? 6 : dow - 2));
}

// The lines of `text`, split at LF with a CR before it dropped.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

Status ReadWholeFile(platform::FileSystem& fs, const std::string& path, std::string* text) {
  std::unique_ptr<platform::File> f;
  Status s = fs.Open(path, platform::OpenMode::kRead, &f);
  uint64_t size = 0;
  if (s.ok()) s = f->Size(&size);
  if (!s.ok()) return s;
  text->assign(static_cast<size_t>(size), '\0');
  return platform::ReadExact(*f, 0, text->size(), text->data(), path);
}

// "12", or "" for a plan without a lesson number.
std::string LessonText(bool has_lesson, double lesson) {
  if (!has_lesson) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", lesson);
  return buf;
}

// What the class, week and index pages need of a plan once its own page is written: kept
// small, since a table of a million plans keeps one each.
struct PlanEntry {
  std::string title;  // UTF-8 as shown
  double lesson_number = 0;
  Date start, end;         // end: START when END is blank or earlier
  uint64_t digest = 0;     // of the fields that name the page
  uint32_t seen = 0;       // plans alike in those fields read before it
  uint32_t cls_group = 0;  // index into the classes
  bool has_lesson = false;

  std::string lesson() const { return LessonText(has_lesson, lesson_number); }
  // "plan/XX/ID.html": ID the digest in hex (and "-N" for the Nth alike plan), XX its first
  // two digits, a folder per two digits keeping each folder small to search.
  std::string page() const {
    const std::string id = Hex(digest, 16) + (seen ? "-" + std::to_string(seen + 1) : "");
    return "plan/" + id.substr(0, 2) + "/" + id + ".html";
  }
};

struct ClassGroup {
  std::string name;  // UTF-8, as the first plan of it spells it
  std::string page;  // "class/SLUG.html"
  std::vector<uint32_t> plans;
};

// The file name part for a class: its folded letters and digits, then a digest of the folded
// class, so that classes that differ only in case or accents share a page.
std::string ClassSlug(const std::string& folded) {
  std::string slug;
  for (unsigned char c : folded) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
    if (slug.size() >= 32) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) slug = "class";
  return slug + "-" + Hex(Digest(folded) & 0xFFFFFFFFu, 8);
}

class SiteBuilder {
 public:
  // Pages are written into the folder `scratch` on the host (platform::WriteNewFile).
  SiteBuilder(const SchoolCalendar& calendar, const SiteLook& look, std::string scratch)
      : calendar_(calendar), look_(look), scratch_(std::move(scratch)) {}

  Status AddPlan(const planfiles::PlanRecord& p);
  Status Finish();
  // The top-level files and the folders written.
  const std::vector<std::string>& written() const { return written_; }
  uint32_t files() const { return files_; }
  uint32_t plans() const { return static_cast<uint32_t>(plans_.size()); }
  uint32_t classes() const { return static_cast<uint32_t>(classes_.size()); }
  uint32_t weeks() const { return static_cast<uint32_t>(weeks_.size()); }
  uint64_t index_bytes() const { return index_bytes_; }

 private:
  Status Write(const std::string& name, std::string_view bytes);
  PageFrame Frame(const std::string& root, const std::string& title) const;
  std::string Day(const Date& d) const { return platform::FormatDate(d, look_.dates); }
  // The Monday of the first week in which the plan stands on a school day; blank when none.
  Date FirstWeekOf(const Date& start, const Date& end) const;
  std::string PlanPage(const planfiles::PlanRecord& p, const PlanEntry& e) const;
  void AppendPlanLink(const PlanEntry& e, const std::string& root, std::string* out) const;
  Status WriteClassPages();
  void GatherWeeks();
  Status WriteWeekPage(size_t w);
  Status WriteWeeksPage();
  Status WriteIndexPage();
  Status WriteSearch();
  // Writes the part of the search index gathered so far as search/index-N.js.
  Status WriteSearchPart();

  const SchoolCalendar& calendar_;
  const SiteLook& look_;
  std::string scratch_;
  std::vector<PlanEntry> plans_;
  std::vector<ClassGroup> classes_;
  std::unordered_map<std::string, uint32_t> class_of_;  // folded class -> group
  std::unordered_map<uint64_t, uint32_t> ids_;          // plan digest -> plans so far
  // The part of the search index being gathered: the JSON of each of its plans, its words.
  std::vector<std::string> search_plans_;
  SearchIndex index_;
  uint32_t index_parts_ = 0;
  // The weeks that show a plan, by their Monday's Julian day, with the plans they show.
  std::vector<std::pair<int64_t, std::vector<uint32_t>>> weeks_;
  std::vector<std::string> written_;
  uint32_t files_ = 0;
  std::set<std::string> shards_;  // the folders of plan pages made so far
  uint64_t index_bytes_ = 0;
};

Status SiteBuilder::Write(const std::string& name, std::string_view bytes) {
  // Not synced: a site cut short by a power cut is made again by the next run, and the
  // list of what was written (kSiteManifest) is kept durable.
  if (Status s = platform::WriteNewFile(scratch_ + "/" + name, bytes); !s.ok()) return s;
  ++files_;
  // The pages inside the site's folders are known by their names (IsSitePage); the list of
  // what was written holds the top-level files and the folders.
  if (name.find('/') == std::string::npos) written_.push_back(name);
  return Status::OK();
}

PageFrame SiteBuilder::Frame(const std::string& root, const std::string& title) const {
  PageFrame f;
  f.root = root;
  f.title = title;
  f.site_title = look_.title;
  f.footer = "Written by quillbinder-files on " + Day(look_.today) + ".";
  return f;
}

Date SiteBuilder::FirstWeekOf(const Date& start, const Date& end) const {
  const std::vector<int64_t> day = calendar_.SchoolDays(start, end, 1);
  return day.empty() ? Date() : MondayBefore(Date::FromJulian(day[0]));
}

void SiteBuilder::AppendPlanLink(const PlanEntry& e, const std::string& root,
                                 std::string* out) const {
  *out += "<a href=\"" + root + e.page() + "\">";
  if (e.has_lesson) *out += "Lesson " + e.lesson() + ": ";
  AppendEscaped(e.title.empty() ? "(no title)" : e.title, out);
  *out += "</a>";
}

std::string SiteBuilder::PlanPage(const planfiles::PlanRecord& p, const PlanEntry& e) const {
  std::string out;
  PageFrame frame = Frame("../../", e.title.empty() ? "(no title)" : e.title);
  AppendPageStart(frame, &out);
  out += "<dl class=\"plan-header\">\n<dt>Class</dt><dd><a href=\"../../" +
         classes_[e.cls_group].page + "\">";
  const std::string& cls = classes_[e.cls_group].name;
  AppendEscaped(cls.empty() ? "(no class)" : cls, &out);
  out += "</a></dd>\n";
  if (e.has_lesson) out += "<dt>Lesson</dt><dd>" + e.lesson() + "</dd>\n";
  if (!p.start.blank()) out += "<dt>Start</dt><dd>" + Day(p.start) + "</dd>\n";
  if (!p.end.blank()) out += "<dt>End</dt><dd>" + Day(p.end) + "</dd>\n";
  if (p.dates != 0) {
    char n[32];
    std::snprintf(n, sizeof n, "%.0f", p.dates);
    out += std::string("<dt>Days</dt><dd>") + n + "</dd>\n";
  }
  out += "</dl>\n";
  if (!p.start.blank()) {
    const Date week = FirstWeekOf(p.start, e.end);
    if (!week.blank()) {
      out += "<p class=\"week-link\"><a href=\"../../week/" + IsoDay(week) +
             ".html\">The week of " + LongDate(week) + "</a></p>\n";
    }
  }
  for (int i = 0; i < planfiles::kSectionCount; ++i) {
    const std::string id = "section-" + std::to_string(i + 1);
    out += "<section aria-labelledby=\"" + id + "\">\n<h2 id=\"" + id + "\">";
    AppendEscaped(look_.headings[static_cast<size_t>(i)], &out);
    out += "</h2>\n";
    // A line the teacher ended is a paragraph; the lines the editor wrapped are joined.
    const std::string text = planfiles::ToParagraphs(p.sections[static_cast<size_t>(i)]);
    bool any = false;
    for (std::string_view line : SplitLines(text)) {
      if (line.find_first_not_of(' ') == std::string_view::npos) continue;
      out += "<p>";
      AppendEscaped(VisibleText(line), &out);
      out += "</p>\n";
      any = true;
    }
    if (!any) out += "<p class=\"none\">Nothing written.</p>\n";
    out += "</section>\n";
  }
  AppendPageEnd(frame, &out);
  return out;
}

Status SiteBuilder::AddPlan(const planfiles::PlanRecord& p) {
  PlanEntry e;
  e.title = VisibleText(p.title);
  const std::string cls = VisibleText(p.cls);
  e.has_lesson = p.has_lesson;
  if (p.has_lesson) e.lesson_number = p.lesson;
  e.start = p.start;
  e.end = !p.end.blank() && p.end >= p.start ? p.end : p.start;

  const std::string folded = planfiles::FoldStored(p.cls);
  auto [group, added] = class_of_.try_emplace(folded, static_cast<uint32_t>(classes_.size()));
  if (added) classes_.push_back({cls, "class/" + ClassSlug(folded) + ".html", {}});
  e.cls_group = group->second;

  // The plan's own fields name its page, so the name stays when other plans come or go;
  // plans alike in all of them are told apart by the order they are read in.
  const std::string key = p.cls + '\x1F' + e.lesson() + '\x1F' + p.title + '\x1F' + p.start.Dtos();
  e.digest = Digest(key);
  e.seen = ids_[e.digest]++;
  const std::string page = e.page();
  const std::string shard = page.substr(0, page.rfind('/'));
  if (shards_.insert(shard).second) {
    if (Status s = platform::MakeFolder(scratch_ + "/" + shard); !s.ok()) return s;
  }

  const uint32_t n = static_cast<uint32_t>(plans_.size());
  classes_[e.cls_group].plans.push_back(n);
  const uint32_t in_part = static_cast<uint32_t>(search_plans_.size());
  index_.Add(in_part, p.title);
  index_.Add(in_part, p.cls);
  for (const std::string& section : p.sections) index_.Add(in_part, section);
  search_plans_.push_back("[" + JsonString(e.title) + "," + JsonString(cls) + "," +
                          JsonString(p.start.blank() ? "" : Day(p.start)) + "," + JsonString(page) +
                          "]");
  Status s = Write(page, PlanPage(p, e));
  plans_.push_back(std::move(e));
  if (s.ok() && search_plans_.size() == SearchIndex::kPlansPerPart) s = WriteSearchPart();
  return s;
}

// A class's plans by date (undated last), then lesson, then title.
bool PlanOrder(const PlanEntry& a, const PlanEntry& b) {
  if (a.start.blank() != b.start.blank()) return b.start.blank();
  if (a.start != b.start) return a.start < b.start;
  if (a.lesson_number != b.lesson_number) return a.lesson_number < b.lesson_number;
  return a.title < b.title;
}

Status SiteBuilder::WriteClassPages() {
  for (ClassGroup& c : classes_) {
    std::sort(c.plans.begin(), c.plans.end(),
              [&](uint32_t a, uint32_t b) { return PlanOrder(plans_[a], plans_[b]); });
    std::string out;
    PageFrame frame = Frame("../", c.name.empty() ? "(no class)" : c.name);
    AppendPageStart(frame, &out);
    out += "<p>" + platform::Plural(c.plans.size(), "plan", "plans") + ".</p>\n";
    out +=
        "<table class=\"plans\">\n<caption>The plans by date and lesson</caption>\n"
        "<thead><tr><th scope=\"col\">Start</th><th scope=\"col\">End</th>"
        "<th scope=\"col\">Lesson</th><th scope=\"col\">Title</th></tr></thead>\n<tbody>\n";
    for (uint32_t i : c.plans) {
      const PlanEntry& e = plans_[i];
      out += "<tr><td>" + (e.start.blank() ? std::string("no date") : Day(e.start)) + "</td><td>" +
             (e.start.blank() || e.end == e.start ? std::string() : Day(e.end)) + "</td><td>" +
             e.lesson() + "</td><td><a href=\"../" + e.page() + "\">";
      AppendEscaped(e.title.empty() ? "(no title)" : e.title, &out);
      out += "</a></td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
    AppendPageEnd(frame, &out);
    if (Status s = Write(c.page, out); !s.ok()) return s;
  }
  return Status::OK();
}

void SiteBuilder::GatherWeeks() {
  std::map<int64_t, std::vector<uint32_t>> weeks;
  for (uint32_t i = 0; i < plans_.size(); ++i) {
    const PlanEntry& e = plans_[i];
    if (e.start.blank()) continue;
    for (Date monday = MondayBefore(e.start); monday <= e.end; monday = monday.AddDays(7)) {
      const Date from = std::max(monday, e.start), to = std::min(monday.AddDays(6), e.end);
      if (!calendar_.SchoolDays(from, to, 1).empty()) weeks[monday.julian()].push_back(i);
    }
  }
  weeks_.assign(std::make_move_iterator(weeks.begin()), std::make_move_iterator(weeks.end()));
}

Status SiteBuilder::WriteWeekPage(size_t w) {
  const Date monday = Date::FromJulian(weeks_[w].first);
  std::vector<uint32_t> shown = weeks_[w].second;
  std::sort(shown.begin(), shown.end(), [&](uint32_t a, uint32_t b) {
    const PlanEntry &x = plans_[a], &y = plans_[b];
    if (x.cls_group != y.cls_group) return classes_[x.cls_group].name < classes_[y.cls_group].name;
    return PlanOrder(x, y);
  });
  std::string out;
  PageFrame frame = Frame("../", "The week of " + LongDate(monday));
  AppendPageStart(frame, &out);
  out += "<nav aria-label=\"Weeks\" class=\"week-nav\"><ul>";
  if (w > 0) {
    out += "<li><a href=\"" + IsoDay(Date::FromJulian(weeks_[w - 1].first)) +
           ".html\">The week before</a></li>";
  }
  if (w + 1 < weeks_.size()) {
    out += "<li><a href=\"" + IsoDay(Date::FromJulian(weeks_[w + 1].first)) +
           ".html\">The week after</a></li>";
  }
  out +=
      "</ul></nav>\n<table class=\"week\">\n<caption>The plans of each school day</caption>\n"
      "<thead><tr>";
  std::vector<Date> days;
  for (int d = 0; d < 7; ++d) {
    const Date day = monday.AddDays(d);
    if (!(calendar_.weekdays() & (1u << (day.DayOfWeek() - 1)))) continue;
    days.push_back(day);
    const bool school = calendar_.IsSchoolDay(day);
    out += std::string("<th scope=\"col\"") + (school ? "" : " class=\"off\"") + ">" +
           kDayNames[day.DayOfWeek()] + " <span class=\"date\">" + Day(day) + "</span></th>";
  }
  out += "</tr></thead>\n<tbody><tr>";
  for (const Date& day : days) {
    if (!calendar_.IsSchoolDay(day)) {
      out += "<td class=\"off\">No school</td>";
      continue;
    }
    out += "<td>";
    uint32_t group = UINT32_MAX;
    bool open = false;
    for (uint32_t i : shown) {
      const PlanEntry& e = plans_[i];
      if (day < e.start || day > e.end) continue;
      if (e.cls_group != group) {
        if (open) out += "</ul>";
        group = e.cls_group;
        out += "<p class=\"cls\">";
        AppendEscaped(classes_[group].name.empty() ? "(no class)" : classes_[group].name, &out);
        out += "</p><ul>";
        open = true;
      }
      out += "<li>";
      AppendPlanLink(e, "../", &out);
      out += "</li>";
    }
    if (open) out += "</ul>";
    out += "</td>";
  }
  out += "</tr></tbody>\n</table>\n";
  AppendPageEnd(frame, &out);
  return Write("week/" + IsoDay(monday) + ".html", out);
}

Status SiteBuilder::WriteWeeksPage() {
  std::string out;
  PageFrame frame = Frame("", "Weeks");
  AppendPageStart(frame, &out);
  if (weeks_.empty()) out += "<p>No plan has a date on a school day.</p>\n";
  int year = 0;
  for (const auto& [julian, shown] : weeks_) {
    const Date monday = Date::FromJulian(julian);
    if (monday.year() != year) {
      if (year != 0) out += "</ul>\n";
      year = monday.year();
      out += "<h2>" + std::to_string(year) + "</h2>\n<ul class=\"weeks\">\n";
    }
    out += "<li><a href=\"week/" + IsoDay(monday) + ".html\">The week of " + LongDate(monday) +
           "</a> (" + platform::Plural(shown.size(), "plan", "plans") + ")</li>\n";
  }
  if (year != 0) out += "</ul>\n";
  AppendPageEnd(frame, &out);
  return Write("weeks.html", out);
}

Status SiteBuilder::WriteIndexPage() {
  std::string out;
  PageFrame frame = Frame("", look_.title);
  AppendPageStart(frame, &out);
  const Date this_monday = MondayBefore(look_.today);
  const std::pair<const char*, Date> soon[] = {{"This week", this_monday},
                                               {"Next week", this_monday.AddDays(7)}};
  for (const auto& [heading, monday] : soon) {
    out += std::string("<h2>") + heading + "</h2>\n";
    auto week = std::lower_bound(weeks_.begin(), weeks_.end(), monday.julian(),
                                 [](const auto& w, int64_t j) { return w.first < j; });
    if (week == weeks_.end() || week->first != monday.julian()) {
      out += "<p>No plans for the week of " + LongDate(monday) + ".</p>\n";
      continue;
    }
    out += "<p><a href=\"week/" + IsoDay(monday) + ".html\">The week of " + LongDate(monday) +
           "</a></p>\n<ul>\n";
    for (uint32_t i : week->second) {
      out += "<li>";
      AppendPlanLink(plans_[i], "", &out);
      out += " <span class=\"cls\">(";
      AppendEscaped(classes_[plans_[i].cls_group].name, &out);
      out += ")</span></li>\n";
    }
    out += "</ul>\n";
  }
  out += "<h2>Classes</h2>\n";
  std::vector<const ClassGroup*> by_name;
  for (const ClassGroup& c : classes_) by_name.push_back(&c);
  std::sort(by_name.begin(), by_name.end(), [](auto* a, auto* b) { return a->name < b->name; });
  if (by_name.empty()) out += "<p>No plans.</p>\n";
  if (!by_name.empty()) out += "<ul class=\"classes\">\n";
  for (const ClassGroup* c : by_name) {
    out += "<li><a href=\"" + c->page + "\">";
    AppendEscaped(c->name.empty() ? "(no class)" : c->name, &out);
    out += "</a> (" + platform::Plural(c->plans.size(), "plan", "plans") + ")</li>\n";
  }
  if (!by_name.empty()) out += "</ul>\n";
  out +=
      "<p><a href=\"weeks.html\">Every week</a> \xC2\xB7 "
      "<a href=\"search.html\">Search the plans</a></p>\n";
  AppendPageEnd(frame, &out);
  return Write("index.html", out);
}

Status SiteBuilder::WriteSearchPart() {
  if (search_plans_.empty() && index_parts_ > 0) return Status::OK();
  const std::string script = index_.Script(search_plans_);
  index_bytes_ += script.size();
  search_plans_.clear();
  index_.Clear();
  return Write("search/index-" + std::to_string(++index_parts_) + ".js", script);
}

Status SiteBuilder::WriteSearch() {
  std::string out;
  PageFrame frame = Frame("", "Search");
  AppendPageStart(frame, &out);
  out +=
      "<form class=\"search\" id=\"search-form\" action=\"search.html\" method=\"get\" "
      "role=\"search\" hidden>\n<label for=\"search-words\">Words to find (in titles, classes "
      "and sections; case and accents do not matter)</label>\n"
      "<input type=\"search\" id=\"search-words\" name=\"q\">\n"
      "<button type=\"submit\">Search</button>\n</form>\n"
      "<div id=\"search-results\" aria-live=\"polite\"></div>\n"
      "<p id=\"search-needs-script\">The search needs the browser's JavaScript. Without it, "
      "every plan is listed on its <a href=\"index.html\">class page</a> and on the "
      "<a href=\"weeks.html\">week pages</a>.</p>\n";
  Status s = WriteSearchPart();
  for (uint32_t part = 0; part < index_parts_; ++part) {
    out += "<script src=\"search/index-" + std::to_string(part + 1) + ".js\" defer></script>\n";
  }
  AppendPageEnd(frame, &out);
  if (s.ok()) s = Write("search.html", out);
  if (s.ok()) s = Write("search.js", kSiteSearchScript);
  if (s.ok()) s = Write("site.css", kSiteStyleSheet);
  return s;
}

Status SiteBuilder::Finish() {
  Status s = WriteClassPages();
  GatherWeeks();
  for (size_t w = 0; s.ok() && w < weeks_.size(); ++w) s = WriteWeekPage(w);
  if (s.ok()) s = WriteWeeksPage();
  if (s.ok()) s = WriteIndexPage();
  if (s.ok()) s = WriteSearch();
  // The folders are the site's too, pages or none.
  for (const char* folder : kFolders) written_.push_back(std::string(folder) + "/");
  return s;
}

// The list of what an earlier run wrote; empty when there was none.
Status ReadManifest(platform::FileSystem& fs, const std::string& path,
                    std::set<std::string>* names) {
  if (!fs.Exists(path)) return Status::OK();
  std::string text;
  if (Status s = ReadWholeFile(fs, path, &text); !s.ok()) return s;
  for (std::string_view line : SplitLines(text)) {
    if (!line.empty() && line[0] != '#') names->emplace(line);
  }
  return Status::OK();
}

Status WriteManifest(platform::FileSystem& fs, const std::string& path,
                     const std::set<std::string>& names) {
  std::string text = std::string(kManifestHeader) + "\n";
  for (const std::string& n : names) text += n + "\n";
  return platform::ReplaceFileContents(fs, path, text);
}

// The top-level name of a written file: "plan" for "plan/x.html".
std::string TopName(const std::string& name) { return name.substr(0, name.find('/')); }

// Refuses names the site would take from files it did not write.
Status CheckNamesFree(platform::FileSystem& fs, const std::string& dir,
                      const std::set<std::string>& old, const std::vector<std::string>& names) {
  std::set<std::string> tops;
  for (const std::string& n : names) tops.insert(TopName(n));
  for (const std::string& top : tops) {
    const std::string path = dir + "/" + top;
    if (!fs.HasEntry(path)) continue;
    const bool ours = std::any_of(old.begin(), old.end(),
                                  [&](const std::string& o) { return TopName(o) == top; });
    if (!ours) {
      return Status::InvalidArgument(path +
                                     " was not written by the site command; move it "
                                     "away or choose another folder");
    }
  }
  return Status::OK();
}

bool AllOf(std::string_view text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// Whether `rel` (a path inside a folder of the site) is a name the site gives: a plan page
// "plan/XX/ID.html" or its folder "plan/XX", a week "week/YYYY-MM-DD.html", a class
// "class/SLUG-HHHHHHHH.html", a part of the search index "search/index-N.js". Anything else
// there was put by somebody else and is kept.
bool IsSitePage(std::string_view rel) {
  constexpr const char* kHex = "0123456789abcdef";
  auto stem = [](std::string_view name, std::string_view ext) {
    return name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext
               ? name.substr(0, name.size() - ext.size())
               : std::string_view();
  };
  const size_t slash = rel.find('/');
  const std::string_view folder = rel.substr(0, slash), name = rel.substr(slash + 1);
  if (folder == "plan") {
    const size_t inner = name.find('/');
    if (inner == std::string_view::npos) return name.size() == 2 && AllOf(name, kHex);
    const std::string_view id = stem(name.substr(inner + 1), ".html");
    return id.size() >= 16 && AllOf(id.substr(0, 16), kHex) &&
           id.substr(0, 2) == name.substr(0, inner) &&
           (id.size() == 16 || (id[16] == '-' && AllOf(id.substr(17), "0123456789")));
  }
  if (folder == "week") {
    const std::string_view day = stem(name, ".html");
    return day.size() == 10 && AllOf(day, "0123456789-");
  }
  if (folder == "class") {
    const std::string_view slug = stem(name, ".html");
    return slug.size() > 9 && AllOf(slug.substr(slug.size() - 8), kHex) &&
           slug[slug.size() - 9] == '-' && AllOf(slug, "abcdefghijklmnopqrstuvwxyz0123456789-");
  }
  if (folder == "search") {
    const std::string_view part = stem(name, ".js");
    return part.size() > 6 && part.substr(0, 6) == "index-" && AllOf(part.substr(6), "0123456789");
  }
  return false;
}

// Moves what a person put into the live folder `live` (named `rel` in the site) into its new
// version `fresh`, so that swapping the two keeps it; the site's own folders inside are gone
// through in turn.
Status CarryOver(const std::string& live, const std::string& fresh, const std::string& rel) {
  std::vector<std::string> entries;
  if (Status s = platform::ListFolder(live, &entries); !s.ok()) return s;
  for (const std::string& e : entries) {
    const std::string name = rel + "/" + e;
    Status s;
    if (!IsSitePage(name)) {
      s = platform::RenameFolder(live + "/" + e, fresh + "/" + e);
    } else if (rel.find('/') == std::string::npos && name.rfind("plan/", 0) == 0) {
      s = platform::MakeFolder(fresh + "/" + e);  // a folder of plan pages
      if (s.ok()) s = CarryOver(live + "/" + e, fresh + "/" + e, name);
    }
    if (!s.ok()) return s;
  }
  return Status::OK();
}

// Puts the scratch site in place: each folder of pages swapped whole with the last run's (the
// files a person put there carried over), then the top-level files, index.html last; then
// what the last run wrote and this one did not is removed.
Status InstallSite(platform::FileSystem& fs, const std::string& dir, const std::string& scratch,
                   const std::set<std::string>& old, const std::vector<std::string>& written) {
  std::set<std::string> now(written.begin(), written.end());
  std::set<std::string> both = old;
  both.insert(now.begin(), now.end());
  // Until the end, the list names both runs' files, so a run cut short leaves none unowned.
  const std::string manifest = dir + "/" + kSiteManifest;
  if (Status s = WriteManifest(fs, manifest, both); !s.ok()) return s;
  for (const char* folder : kFolders) {
    const std::string live = dir + "/" + folder, fresh = scratch + "/" + folder;
    if (!fs.IsDirectory(live)) {
      if (Status s = platform::RenameFolder(fresh, live); !s.ok()) return s;
      continue;
    }
    if (Status s = CarryOver(live, fresh, folder); !s.ok()) return s;
    Status s = platform::ExchangeFolders(fresh, live);
    if (s.code() == Status::Code::kNotSupported) {
      const std::string aside = scratch + "/old-" + folder;
      s = platform::RenameFolder(live, aside);
      if (s.ok()) s = platform::RenameFolder(fresh, live);
    }
    if (!s.ok()) return s;
  }
  std::vector<std::string> tops;
  for (const std::string& n : written) {
    if (n.find('/') == std::string::npos && n != "index.html") tops.push_back(n);
  }
  tops.push_back("index.html");
  for (const std::string& n : tops) {
    if (Status s = fs.Rename(scratch + "/" + n, dir + "/" + n); !s.ok()) return s;
  }
  for (const std::string& n : old) {
    if (now.count(n) || n.find('/') != std::string::npos) continue;
    // One that stays is the next run's to remove; nothing else depends on it.
    if (fs.Exists(dir + "/" + n)) fs.Remove(dir + "/" + n).IgnoreError();
  }
  if (Status s = platform::RemoveFolderTree(scratch); !s.ok()) return s;
  if (Status s = WriteManifest(fs, manifest, now); !s.ok()) return s;
  return platform::SyncFolder(dir);
}

}  // namespace

Status WriteSite(platform::FileSystem& fs, const PlanFiles& files, const SiteArgs& args,
                 const SchoolCalendar& calendar, const SiteLook& look, SiteResult* result) {
  const std::string& dir = args.output;
  const std::string parent =
      dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
  if (!parent.empty() && !fs.IsDirectory(parent)) {
    return Status::InvalidArgument("no such folder: " + parent);
  }
  if (Status s = platform::MakeFolder(dir); !s.ok()) return s;
  std::set<std::string> old;
  if (Status s = ReadManifest(fs, dir + "/" + kSiteManifest, &old); !s.ok()) return s;
  // A scratch folder left by a run that was cut short is the site's own.
  const std::string scratch = dir + "/" + kScratch;
  if (Status s = platform::RemoveFolderTree(scratch); !s.ok()) return s;
  if (Status s = platform::MakeFolder(scratch); !s.ok()) return s;
  for (const char* folder : kFolders) {
    if (Status s = platform::MakeFolder(scratch + "/" + folder); !s.ok()) return s;
  }

  const planfiles::ClassMatcher cls(args.cls);
  SiteBuilder site(calendar, look, scratch);
  Status written = Status::OK();
  PlanParts parts;
  auto wanted = [&](const planfiles::PlanRecord& p) {
    if (!cls.Matches(p.cls)) return false;
    if (!args.from.blank() && (p.start.blank() || p.start < args.from)) return false;
    if (!args.to.blank() && (p.start.blank() || p.start > args.to)) return false;
    return true;
  };
  Status s = ReadEachPlan(fs, files, parts, wanted, [&](const planfiles::PlanRecord& p) {
    written = site.AddPlan(p);
    return written.ok();
  });
  if (s.ok()) s = written;
  if (s.ok()) s = site.Finish();
  if (s.ok()) s = CheckNamesFree(fs, dir, old, site.written());
  if (!s.ok()) {
    platform::RemoveFolderTree(scratch).IgnoreError();  // the failure said is the first one
    return s;
  }
  result->plans = site.plans();
  result->classes = site.classes();
  result->weeks = site.weeks();
  result->files = site.files();
  result->search_index_bytes = site.index_bytes();
  return InstallSite(fs, dir, scratch, old, site.written());
}

}  // namespace companion
