// School days: meeting weekdays, days off, and the calendar files that name them.
#include "companion/year/school_calendar.h"

#include <libical/ical.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <tuple>

#include "companion/libraries/loaded_libraries.h"
#include "platform/dos/file_system.h"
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

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Merges `r` into `ranges` (in order, none touching or adjoining another) with every range it
// touches or adjoins. Found by halving: a large calendar file names hundreds of thousands.
void MergeRange(std::pair<int64_t, int64_t> r, Ranges* ranges) {
  auto first = std::lower_bound(
      ranges->begin(), ranges->end(), r.first,
      [](const std::pair<int64_t, int64_t>& o, int64_t v) { return o.second + 1 < v; });
  auto last = first;
  for (; last != ranges->end() && last->first <= r.second + 1; ++last) {
    r.first = std::min(r.first, last->first);
    r.second = std::max(r.second, last->second);
  }
  ranges->insert(ranges->erase(first, last), r);
}

// The range of `ranges` holding day `j`, or end().
Ranges::const_iterator RangeHolding(const Ranges& ranges, int64_t j) {
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), j,
                       [](int64_t v, const std::pair<int64_t, int64_t>& o) { return v < o.first; });
  return it == ranges.begin() || std::prev(it)->second < j ? ranges.end() : std::prev(it);
}

}  // namespace

void SchoolCalendar::AddDaysOff(const Date& from, const Date& to, std::string name) {
  const std::pair<int64_t, int64_t> r{from.julian(), to.julian()};
  if (!name.empty()) {
    auto holding = RangeHolding(named_, r.first);
    if (holding == named_.end() || holding->second < r.second) {
      names_.push_back({r.first, r.second, std::move(name)});
      MergeRange(r, &named_);
    }
  }
  MergeRange(r, &off_);
}

void SchoolCalendar::AddDaysOff(SchoolCalendar&& other) {
  for (const auto& r : other.off_) MergeRange(r, &off_);
  for (Named& n : other.names_) {
    AddDaysOff(Date::FromJulian(n.from), Date::FromJulian(n.to), std::move(n.name));
  }
  other = SchoolCalendar();
}

bool SchoolCalendar::IsSchoolDay(const Date& date) const {
  if (date.blank() || !(weekdays_ & (1u << (date.DayOfWeek() - 1)))) return false;
  return RangeHolding(off_, date.julian()) == off_.end();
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

// Where a calendar's bytes come from: up to `n` bytes at `offset` into `dst`, `*got` short only
// at the end.
using ReadAt = std::function<Status(uint64_t offset, size_t n, char* dst, size_t* got)>;

constexpr size_t kPiece = 64 * 1024;  // read at a time: memory stays bounded whatever the file

// The lines of a calendar from `start`, each without its LF, read a piece at a time. The last
// line needs no LF; an LF at the very end starts no line.
class Lines {
 public:
  Lines(const ReadAt& read, uint64_t start) : read_(read), offset_(start) {}

  // The next line, valid until the next call; false at the end or when a read fails (status()).
  bool Next(std::string_view* line) {
    size_t scan = at_;
    for (;;) {
      const size_t lf = buffer_.find('\n', scan);
      if (lf != std::string::npos || end_) {
        if (lf == std::string::npos && at_ == buffer_.size()) return false;
        const size_t stop = lf == std::string::npos ? buffer_.size() : lf;
        *line = std::string_view(buffer_).substr(at_, stop - at_);
        at_ = lf == std::string::npos ? stop : lf + 1;
        return true;
      }
      buffer_.erase(0, at_);
      at_ = 0;
      scan = buffer_.size();
      buffer_.resize(scan + kPiece);
      size_t got = 0;
      status_ = read_(offset_, kPiece, buffer_.data() + scan, &got);
      buffer_.resize(scan + (status_.ok() ? got : 0));
      if (!status_.ok()) return false;
      offset_ += got;
      end_ = got < kPiece;
    }
  }
  const Status& status() const { return status_; }

 private:
  const ReadAt& read_;
  uint64_t offset_;
  std::string buffer_;  // bytes read and not yet handed out start at at_
  size_t at_ = 0;
  bool end_ = false;
  Status status_ = Status::OK();
};

Status LineError(size_t line, const std::string& why) {
  return Status::InvalidArgument("line " + std::to_string(line) + ": " + why);
}

// A name the calendar gives, as UTF-8; a name in another encoding is no name.
std::string DayOffName(std::string_view text) {
  std::string name = Trim(text);
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
  return ascii || platform::LooksLikeUtf8(name) ? name : "";
}

Status ReadDateList(Lines& lines, SchoolCalendar* calendar) {
  SchoolCalendar found;  // the file's days off, made the calendar's once all are read
  size_t line = 0;
  for (std::string_view raw; lines.Next(&raw);) {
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
    found.AddDaysOff(from, to,
                     hash == std::string_view::npos ? "" : DayOffName(raw.substr(hash + 1)));
  }
  if (!lines.status().ok()) return lines.status();
  calendar->AddDaysOff(std::move(found));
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
    icalcomponent* event;  // its parent is `zones`, which does not own it
    int64_t all_day_length;
  };
  RepeatingEvents() : zones(icalcomponent_new(ICAL_VCALENDAR_COMPONENT)) {}
  ~RepeatingEvents() {
    for (const Event& e : events) {
      icalcomponent_set_parent(e.event, nullptr);  // libical frees no component with a parent
      icalcomponent_free(e.event);
    }
  }
  RepeatingEvents(const RepeatingEvents&) = delete;
  RepeatingEvents& operator=(const RepeatingEvents&) = delete;
  // The calendar's time zones (VTIMEZONE), which the events' times are read in.
  std::unique_ptr<icalcomponent, ComponentDeleter> zones;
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

// Hands each unfolded line of an iCalendar file to `take` with the line it starts on, so that a
// line libical refuses can be named; `*count` is the number of lines.
Status Unfold(Lines& in, const std::function<Status(const std::string&, size_t)>& take,
              size_t* count) {
  std::string logical;
  size_t logical_line = 0, line = 0;
  for (std::string_view raw; in.Next(&raw);) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!raw.empty() && (raw[0] == ' ' || raw[0] == '\t')) {
      logical.append(raw.substr(1));
      continue;
    }
    Status s = take(logical, logical_line);
    if (!s.ok()) return s;
    logical.assign(raw);
    logical_line = line;
  }
  if (!in.status().ok()) return in.status();
  *count = line;
  return take(logical, logical_line);
}

enum class Marker { kNone, kBegin, kEnd };

// Whether a line begins or ends a component, told as libical tells it: by the name before the
// first ':' or ';', trailing blanks dropped, in any case.
Marker MarkerOf(std::string_view line) {
  const size_t separator = line.find_first_of(":;");
  if (separator == std::string_view::npos) return Marker::kNone;
  std::string_view name = line.substr(0, separator);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
    name.remove_suffix(1);
  }
  auto is = [&](std::string_view word) {
    return name.size() == word.size() && ::strncasecmp(name.data(), word.data(), word.size()) == 0;
  };
  return is("BEGIN") ? Marker::kBegin : is("END") ? Marker::kEnd : Marker::kNone;
}

// One pass over an iCalendar file. Each component of the calendar is parsed by libical on its
// own as its lines come, and let go once judged: only the time zones, the days off and the
// repeating events stay. Errors come out as a parse of the whole file would give them: a line
// libical refuses anywhere, or a calendar cut off, before the first event found wanting.
class CalendarPass {
 public:
  // `kept` holds the time zones and takes the repeating events; the file is read through
  // `read` from `start`.
  CalendarPass(SchoolCalendar::RepeatingEvents* kept, const ReadAt& read, uint64_t start)
      : kept_(kept), read_(read), start_(start) {}

  Status Take(const std::string& logical, size_t line) {
    if (logical.empty()) return Status::OK();
    if (done_) return LineError(line, "text after END:VCALENDAR");
    const Marker marker = MarkerOf(logical);
    if (!piece_ && shell_level_ == 1 && marker == Marker::kBegin) {
      piece_.reset(icalparser_new());
      piece_line_ = line;
    }
    icalparser* parser = piece_ ? piece_.get() : shell_.get();
    std::string copy = logical;  // libical reads the line in place
    icalcomponent* c = icalparser_add_line(parser, copy.data());
    if (icalparser_get_state(parser) == ICALPARSER_ERROR) {
      return LineError(line, "libical cannot parse \"" + logical.substr(0, 60) + "\"");
    }
    if (parser == shell_.get()) {  // the calendar's own lines
      shell_level_ += marker == Marker::kBegin ? 1 : marker == Marker::kEnd ? -1 : 0;
      if (c != nullptr) {
        done_ = true;
        whole_ = icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT;
        icalcomponent_free(c);
      }
    } else if (c != nullptr) {
      piece_.reset();
      return Component(c, line);
    }
    return Status::OK();
  }

  Status Finish(size_t lines) {
    if (!done_ || !whole_) return LineError(lines, "the calendar ends before its END:VCALENDAR");
    return event_error_;
  }

  SchoolCalendar& found() { return found_; }  // the days off of the events that do not repeat

 private:
  // A component read whole, at the line that ends it.
  Status Component(icalcomponent* c, size_t line) {
    const icalcomponent_kind kind = icalcomponent_isa(c);
    if (kind == ICAL_VTIMEZONE_COMPONENT && !zones_known_) {
      icalcomponent_add_component(kept_->zones.get(), c);
      return Status::OK();
    }
    if (kind == ICAL_VEVENT_COMPONENT && event_error_.ok()) {
      icalcomponent_set_parent(c, kept_->zones.get());  // its times in the calendar's zones
      Status s = zones_known_ || !NamesUnknownZone(c) ? Status::OK() : AddLaterZones(line);
      if (s.ok() && Judge(c)) return Status::OK();
      icalcomponent_set_parent(c, nullptr);
      icalcomponent_free(c);
      return s;
    }
    icalcomponent_free(c);
    return Status::OK();
  }

  // Time zones come first in the files calendar programs write. Where an event names one not
  // read yet, the zones the file defines after line `after` are read now (a quick pass over the
  // file, libical parsing only those), so that every event is judged knowing every zone of the
  // file, as libical judges a whole file.
  Status AddLaterZones(size_t after) {
    zones_known_ = true;
    Lines lines(read_, start_);
    int level = 0;
    std::unique_ptr<icalparser, ParserDeleter> zone;
    size_t count = 0;
    auto take = [&](const std::string& logical, size_t line) {
      const Marker marker = MarkerOf(logical);
      if (!zone && level == 1 && marker == Marker::kBegin && line > after &&
          ::strcasestr(logical.c_str(), "VTIMEZONE") != nullptr) {
        zone.reset(icalparser_new());
      }
      level += marker == Marker::kBegin ? 1 : marker == Marker::kEnd ? -1 : 0;
      if (!zone) return Status::OK();
      std::string copy = logical;
      if (icalcomponent* c = icalparser_add_line(zone.get(), copy.data())) {
        zone.reset();
        if (icalcomponent_isa(c) != ICAL_VTIMEZONE_COMPONENT) {
          icalcomponent_free(c);
        } else {
          icalcomponent_add_component(kept_->zones.get(), c);
        }
      }
      return Status::OK();
    };
    return Unfold(lines, take, &count);
  }

  // Whether a time of the event names a zone not known yet (libical then reads it otherwise).
  bool NamesUnknownZone(icalcomponent* e) const {
    for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(e, ICAL_ANY_PROPERTY)) {
      icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
      const char* name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
      if (name != nullptr && icalcomponent_get_timezone(e, name) == nullptr &&
          icalcomponent_get_timezone(kept_->zones.get(), name) == nullptr) {
        return true;
      }
    }
    return false;
  }

  // Judges an event as a day off; true when it is kept (it repeats).
  bool Judge(icalcomponent* e) {
    if (icalproperty* p = icalcomponent_get_first_property(e, ICAL_XLICERROR_PROPERTY)) {
      const char* text = icalproperty_get_xlicerror(p);
      event_error_ = LineError(piece_line_, std::string("libical cannot parse this event: ") +
                                                (text ? text : "an error"));
      return false;
    }
    if (icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED) return false;
    int64_t all_day_length = 0;
    bool takes_days = false;
    std::string why;
    if (!JudgeEvent(e, &all_day_length, &takes_days, &why)) {
      event_error_ = LineError(piece_line_, why);
      return false;
    }
    if (!takes_days) return false;
    if (icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) != nullptr) {
      kept_->events.push_back({e, all_day_length});
      return true;
    }
    std::vector<std::tuple<Date, Date, std::string>> days;
    AddEventDaysOff(e, all_day_length, FirstSchoolDate(), LastSchoolDate(), &days);
    for (auto& [from, to, name] : days) found_.AddDaysOff(from, to, std::move(name));
    return false;
  }

  SchoolCalendar::RepeatingEvents* kept_;
  const ReadAt& read_;
  const uint64_t start_;
  bool zones_known_ = false;  // every zone of the file is in kept_->zones
  std::unique_ptr<icalparser, ParserDeleter> shell_{icalparser_new()};  // VCALENDAR's own lines
  std::unique_ptr<icalparser, ParserDeleter> piece_;  // the component being read, if any
  size_t piece_line_ = 0;                             // the line it begins on
  int shell_level_ = 0;
  bool done_ = false, whole_ = false;  // END:VCALENDAR read; what it ended is a VCALENDAR
  Status event_error_ = Status::OK();  // the first event found wanting
  SchoolCalendar found_;
};

Status ReadICalendar(const ReadAt& read, uint64_t start, SchoolCalendar* calendar) {
  if (Status s = LoadIcal(); !s.ok()) return s;
  auto kept = std::make_shared<SchoolCalendar::RepeatingEvents>();
  CalendarPass pass(kept.get(), read, start);
  Lines lines(read, start);
  size_t count = 0;
  Status s = Unfold(
      lines, [&](const std::string& logical, size_t line) { return pass.Take(logical, line); },
      &count);
  if (s.ok()) s = pass.Finish(count);
  if (!s.ok()) return s;
  if (!kept->events.empty()) calendar->set_repeating(std::move(kept));
  calendar->AddDaysOff(std::move(pass.found()));
  return Status::OK();
}

// Whether the text from `start` is an iCalendar file: BEGIN:VCALENDAR after any blank space.
Status IsICalendar(const ReadAt& read, uint64_t start, bool* yes) {
  *yes = false;
  std::string piece(kPiece, '\0');
  for (uint64_t at = start;; at += piece.size()) {
    size_t got = 0;
    Status s = read(at, piece.size(), piece.data(), &got);
    if (!s.ok()) return s;
    const size_t first = piece.substr(0, got).find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      char head[15];
      s = read(at + first, sizeof head, head, &got);
      if (!s.ok()) return s;
      std::string upper(head, got);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      *yes = upper == "BEGIN:VCALENDAR";
      return Status::OK();
    }
    if (got < piece.size()) return Status::OK();
  }
}

Status ReadCalendarFrom(const ReadAt& read, SchoolCalendar* calendar) {
  // A byte-order mark (as Notepad writes one) is no part of the first line.
  char mark[3];
  size_t got = 0;
  Status s = read(0, sizeof mark, mark, &got);
  const uint64_t start = s.ok() && got == 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  bool ical = false;
  if (s.ok()) s = IsICalendar(read, start, &ical);
  if (!s.ok()) return s;
  if (ical) return ReadICalendar(read, start, calendar);
  Lines lines(read, start);
  return ReadDateList(lines, calendar);
}

}  // namespace

Status ReadCalendar(std::string_view contents, SchoolCalendar* calendar) {
  return ReadCalendarFrom(
      [contents](uint64_t offset, size_t n, char* dst, size_t* got) {
        *got = offset < contents.size() ? contents.copy(dst, n, offset) : 0;
        return Status::OK();
      },
      calendar);
}

Status ReadCalendar(platform::File& file, SchoolCalendar* calendar) {
  return ReadCalendarFrom([&file](uint64_t offset, size_t n, char* dst,
                                  size_t* got) { return file.Read(offset, n, dst, got); },
                          calendar);
}

}  // namespace companion
