// School days: meeting weekdays, days off, and the calendar files that name them.
#include "companion/year/school_calendar.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <tuple>

#include "platform/screen/codepage.h"

namespace companion {

using platform::Date;
using platform::Status;

Date FirstSchoolDate() { return *Date::FromYmd(1900, 1, 1); }
Date LastSchoolDate() { return *Date::FromYmd(9999, 12, 31); }

bool ParseIsoDate(std::string_view text, Date* date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  auto d = Date::FromYmd(number(0, 4), number(5, 2), number(8, 2));
  if (!d) return false;
  *date = *d;
  return true;
}

std::string IsoDate(const Date& date) {
  if (date.blank()) return "          ";
  const std::string s = date.Dtos();
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
}

void SchoolCalendar::AddDaysOff(const Date& from, const Date& to, std::string name) {
  std::pair<int64_t, int64_t> r{from.julian(), to.julian()};
  if (!name.empty()) names_.push_back({r.first, r.second, std::move(name)});
  // Merge with every range it touches or adjoins; the rest stay in order.
  std::vector<std::pair<int64_t, int64_t>> out;
  out.reserve(off_.size() + 1);
  bool placed = false;
  for (const auto& o : off_) {
    if (o.second + 1 < r.first) {
      out.push_back(o);
    } else if (r.second + 1 < o.first) {
      if (!placed) out.push_back(r);
      placed = true;
      out.push_back(o);
    } else {
      r.first = std::min(r.first, o.first);
      r.second = std::max(r.second, o.second);
    }
  }
  if (!placed) out.push_back(r);
  off_ = std::move(out);
}

bool SchoolCalendar::IsSchoolDay(const Date& date) const {
  if (date.blank() || !(weekdays_ & (1u << (date.DayOfWeek() - 1)))) return false;
  const int64_t j = date.julian();
  auto it =
      std::upper_bound(off_.begin(), off_.end(), j,
                       [](int64_t v, const std::pair<int64_t, int64_t>& o) { return v < o.first; });
  return it == off_.begin() || std::prev(it)->second < j;
}

bool SchoolCalendar::IsDayOff(const Date& date) const {
  return !date.blank() && (weekdays_ & (1u << (date.DayOfWeek() - 1))) && !IsSchoolDay(date);
}

std::string SchoolCalendar::DayOffName(const Date& date) const {
  for (const Named& n : names_) {
    if (n.from <= date.julian() && date.julian() <= n.to) return n.name;
  }
  return "";
}

std::vector<int64_t> SchoolCalendar::SchoolDays(const Date& from, const Date& to,
                                                size_t limit) const {
  std::vector<int64_t> days;
  for (int64_t j = from.julian(); j <= to.julian() && days.size() < limit; ++j) {
    if (IsSchoolDay(Date::FromJulian(j))) days.push_back(j);
  }
  return days;
}

bool ParseWeekdays(std::string_view text, uint8_t* mask, std::string* why) {
  static const char* const kNames[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                        "thursday", "friday", "saturday"};
  // Monday first, as a school week is read.
  auto day_of = [](std::string name) -> int {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int d = 0; d < 7; ++d) {
      const std::string full = kNames[d];
      if (name == full || name == full.substr(0, 3)) return (d + 6) % 7;  // 0 = Monday
    }
    return -1;
  };
  uint8_t m = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(at, comma - at);
    size_t dash = item.find('-');
    std::string first(item.substr(0, dash));
    std::string last(dash == std::string_view::npos ? first : std::string(item.substr(dash + 1)));
    int a = day_of(first), b = day_of(last);
    if (a < 0 || b < 0) {
      *why = "\"" + std::string(a < 0 ? first : last) + "\" is no day of the week";
      return false;
    }
    if (b < a) {
      *why = "\"" + std::string(item) + "\" runs backwards (the week is read Monday to Sunday)";
      return false;
    }
    for (int d = a; d <= b; ++d) m |= static_cast<uint8_t>(1u << ((d + 1) % 7));
    at = comma + 1;
  }
  *mask = m;
  return true;
}

namespace {

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// The line that starts at `*at`, without its LF; `*at` moves past the LF.
std::string_view NextLine(std::string_view contents, size_t* at) {
  size_t end = contents.find('\n', *at);
  if (end == std::string_view::npos) end = contents.size();
  std::string_view line = contents.substr(*at, end - *at);
  *at = end + 1;
  return line;
}

Status LineError(size_t line, const std::string& why) {
  return Status::InvalidArgument("line " + std::to_string(line) + ": " + why);
}

// A name the calendar gives, as UTF-8; a name in another encoding is no name.
std::string DayOffName(std::string_view text) {
  std::string name = Trim(text);
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
  return ascii || platform::LooksLikeUtf8(name) ? name : "";
}

Status ReadDateList(std::string_view contents, SchoolCalendar* calendar) {
  std::vector<std::tuple<Date, Date, std::string>> ranges;
  size_t line = 0, at = 0;
  while (at < contents.size()) {
    std::string_view raw = NextLine(contents, &at);
    ++line;
    const size_t hash = raw.find('#');
    std::string text = Trim(raw.substr(0, hash));
    if (text.empty()) continue;
    size_t dots = text.find("..");
    std::string a = Trim(text.substr(0, dots));
    std::string b = dots == std::string::npos ? a : Trim(text.substr(dots + 2));
    Date from, to;
    for (const auto& [s, d] : {std::pair<const std::string&, Date*>{a, &from}, {b, &to}}) {
      if (!ParseIsoDate(s, d)) return LineError(line, "\"" + s + "\" is not a date (YYYY-MM-DD)");
    }
    if (to < from) return LineError(line, "the range " + text + " ends before it starts");
    ranges.emplace_back(from, to,
                        hash == std::string_view::npos ? "" : DayOffName(raw.substr(hash + 1)));
  }
  for (auto& [from, to, name] : ranges) calendar->AddDaysOff(from, to, std::move(name));
  return Status::OK();
}

struct ComponentDeleter {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
struct ParserDeleter {
  void operator()(icalparser* p) const { icalparser_free(p); }
};

// The calendar date of a UTC time_t (libical gives spans in UTC, and dates as UTC midnight).
Date DateOfTime(time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return Date::FromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).value_or(Date());
}

struct Occurrences {
  int64_t all_day_length = 0;  // in days; 0 for a timed event
  std::vector<std::tuple<Date, Date, std::string>>* days_off;
  std::string name;  // the event's SUMMARY
};

void AddOccurrence(icalcomponent*, struct icaltime_span* span, void* data) {
  auto* o = static_cast<Occurrences*>(data);
  const Date first = DateOfTime(span->start);
  if (first.blank()) return;
  if (o->all_day_length > 0) {
    o->days_off->emplace_back(first, first.AddDays(o->all_day_length - 1), o->name);
    return;
  }
  // The end is exclusive: an event that ends at midnight does not take the day it ends on.
  const Date last = DateOfTime(span->end > span->start ? span->end - 1 : span->start);
  o->days_off->emplace_back(first, std::max(first, last), o->name);
}

struct icaltimetype IcalDate(const Date& d) {
  struct icaltimetype t = icaltime_null_date();
  t.year = d.year();
  t.month = d.month();
  t.day = d.day();
  return t;
}

// One event's days off from `from` to `to` (both included), added to `days_off`.
void AddEventDaysOff(icalcomponent* e, int64_t all_day_length, const Date& from, const Date& to,
                     std::vector<std::tuple<Date, Date, std::string>>* days_off) {
  const char* summary = icalcomponent_get_summary(e);
  Occurrences o{all_day_length, days_off, summary ? DayOffName(summary) : ""};
  // An occurrence that starts before `from` may still cover it.
  const Date lo = from.AddDays(-std::max<int64_t>(all_day_length, 1));
  icalcomponent_foreach_recurrence(e, IcalDate(std::max(lo, FirstSchoolDate())),
                                   IcalDate(to.AddDays(1)), AddOccurrence, &o);
}

// Checks an event as a day off: false, with `*why`, when it is not usable. `*all_day_length`
// is the length of an all-day event in days (0 for a timed one); `*takes_days` is false for a
// timed event shorter than a day, which can never make a day off.
bool JudgeEvent(icalcomponent* e, int64_t* all_day_length, bool* takes_days, std::string* why) {
  const struct icaltimetype start = icalcomponent_get_dtstart(e);
  if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start) ||
      !Date::FromYmd(start.year, start.month, start.day)) {
    *why = "the event has no start date that is a date";
    return false;
  }
  struct icaltimetype end = icalcomponent_get_dtend(e);
  if (!icaltime_is_null_time(end) &&
      (!icaltime_is_valid_time(end) || !Date::FromYmd(end.year, end.month, end.day))) {
    *why = "the event's end is not a date";
    return false;
  }
  if (!icaltime_is_null_time(end) && icaltime_compare(end, start) < 0) {
    *why = "the event ends before it starts";
    return false;
  }
  // An all-day event without an end or a duration is one day long; its end date is the first
  // day after it.
  *all_day_length = 0;
  if (icaltime_is_date(start)) {
    const Date first = *Date::FromYmd(start.year, start.month, start.day);
    *all_day_length =
        icaltime_is_null_time(end)
            ? 1
            : std::max<int64_t>(
                  Date::FromYmd(end.year, end.month, end.day)->julian() - first.julian(), 1);
    *takes_days = true;
  } else {
    const struct icaltime_span span = icalcomponent_get_span(e);
    *takes_days = span.end - span.start >= 24 * 60 * 60;
  }
  icalproperty* rule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
  if (*takes_days && rule != nullptr && icalproperty_get_rrule(rule).freq < ICAL_DAILY_RECURRENCE) {
    *why = "the event takes whole days but repeats more often than daily";
    return false;
  }
  return true;
}

}  // namespace

struct SchoolCalendar::RepeatingEvents {
  struct Event {
    icalcomponent* event;  // owned by root
    int64_t all_day_length;
  };
  std::unique_ptr<icalcomponent, ComponentDeleter> root;
  std::vector<Event> events;
};

void SchoolCalendar::set_repeating(std::shared_ptr<const RepeatingEvents> events) {
  repeating_ = std::move(events);
}

Date SchoolCalendar::known_first() const {
  return repeating_ ? Date::FromJulian(known_first_) : FirstSchoolDate();
}

Date SchoolCalendar::known_last() const {
  if (!repeating_) return LastSchoolDate();
  return known_first_ > known_last_ ? FirstSchoolDate().AddDays(-1) : Date::FromJulian(known_last_);
}

void SchoolCalendar::WorkOut(const Date& from, const Date& to) {
  if (!repeating_) return;
  int64_t lo = std::max(from, FirstSchoolDate()).julian();
  int64_t hi = std::min(to, LastSchoolDate()).julian();
  if (known_first_ <= known_last_) {
    lo = std::min(lo, known_first_);
    hi = std::max(hi, known_last_);
  }
  if (lo > hi) return;
  std::vector<std::tuple<Date, Date, std::string>> days_off;
  for (const RepeatingEvents::Event& e : repeating_->events) {
    AddEventDaysOff(e.event, e.all_day_length, Date::FromJulian(lo), Date::FromJulian(hi),
                    &days_off);
  }
  for (auto& [first, last, name] : days_off) AddDaysOff(first, last, std::move(name));
  known_first_ = lo;
  known_last_ = hi;
}

namespace {

Status ReadICalendar(std::string_view contents, SchoolCalendar* calendar) {
  // The lines are unfolded here, so that each one handed to libical is known by the line it
  // starts on and a line libical refuses can be named.
  std::unique_ptr<icalparser, ParserDeleter> parser(icalparser_new());
  std::unique_ptr<icalcomponent, ComponentDeleter> root;
  std::vector<size_t> event_lines;  // the line of each top-level BEGIN:VEVENT, in order
  std::string logical;
  size_t logical_line = 0, line = 0, at = 0;
  auto feed = [&]() -> Status {
    if (logical.empty()) return Status::OK();
    std::string upper = logical.substr(0, 12);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "BEGIN:VEVENT") event_lines.push_back(logical_line);
    if (root) return LineError(logical_line, "text after END:VCALENDAR");
    std::string copy = logical;  // libical reads the line in place
    icalcomponent* c = icalparser_add_line(parser.get(), copy.data());
    if (c != nullptr) root.reset(c);
    if (icalparser_get_state(parser.get()) == ICALPARSER_ERROR) {
      return LineError(logical_line, "libical cannot parse \"" + logical.substr(0, 60) + "\"");
    }
    return Status::OK();
  };
  while (at < contents.size()) {
    std::string_view raw = NextLine(contents, &at);
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (line == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    if (!raw.empty() && (raw[0] == ' ' || raw[0] == '\t')) {
      logical.append(raw.substr(1));
      continue;
    }
    Status s = feed();
    if (!s.ok()) return s;
    logical.assign(raw);
    logical_line = line;
  }
  Status s = feed();
  if (!s.ok()) return s;
  if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
    return LineError(line, "the calendar ends before its END:VCALENDAR");
  }

  std::vector<std::tuple<Date, Date, std::string>> days_off;
  auto repeating = std::make_shared<SchoolCalendar::RepeatingEvents>();
  size_t n = 0;
  for (icalcomponent* e = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT), ++n) {
    const size_t where = n < event_lines.size() ? event_lines[n] : line;
    if (icalproperty* p = icalcomponent_get_first_property(e, ICAL_XLICERROR_PROPERTY)) {
      const char* text = icalproperty_get_xlicerror(p);
      return LineError(
          where, std::string("libical cannot parse this event: ") + (text ? text : "an error"));
    }
    if (icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED) continue;
    int64_t all_day_length = 0;
    bool takes_days = false;
    std::string why;
    if (!JudgeEvent(e, &all_day_length, &takes_days, &why)) return LineError(where, why);
    if (!takes_days) continue;
    if (icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) != nullptr) {
      repeating->events.push_back({e, all_day_length});
    } else {
      AddEventDaysOff(e, all_day_length, FirstSchoolDate(), LastSchoolDate(), &days_off);
    }
  }
  if (!repeating->events.empty()) {
    repeating->root = std::move(root);
    calendar->set_repeating(std::move(repeating));
  }
  for (auto& [from, to, name] : days_off) calendar->AddDaysOff(from, to, std::move(name));
  return Status::OK();
}

}  // namespace

Status ReadCalendar(std::string_view contents, SchoolCalendar* calendar) {
  // A byte-order mark (as Notepad writes one) is no part of the first line.
  if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
  size_t first = contents.find_first_not_of(" \t\r\n");
  std::string_view head = first == std::string_view::npos ? "" : contents.substr(first, 15);
  std::string upper(head);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "BEGIN:VCALENDAR") return ReadICalendar(contents, calendar);
  return ReadDateList(contents, calendar);
}

}  // namespace companion
