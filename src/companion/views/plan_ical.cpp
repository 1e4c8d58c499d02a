// iCalendar export of the plans through libical.
#include "companion/views/plan_ical.h"

#include <libical/ical.h>

#include <cstdio>
#include <map>
#include <memory>

#include "companion/files/plan_reading.h"
#include "planfiles/section_text.h"
#include "planfiles/text_match.h"
#include "companion/year/school_calendar.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

icaltimetype DayOf(const Date& d) {
  icaltimetype t = icaltime_null_date();
  t.year = d.year();
  t.month = d.month();
  t.day = d.day();
  t.is_date = 1;
  return t;
}

// FNV-1a, 64 bits: a short, stable digest for the UIDs.
uint64_t Digest(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Stored text as UTF-8 with plain line feeds, which libical writes as \n.
std::string Text(const std::string& stored) { return planfiles::ToUtf8Lines(stored); }

}  // namespace

Status WritePlansIcal(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                      std::string* ical, IcalResult* result) {
  // The class as copy and bump choose it: whole, case and accents folded.
  const planfiles::ClassMatcher cls(args.cls);
  std::unique_ptr<icalcomponent, ComponentFree> cal(icalcomponent_new_vcalendar());
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Quillbinder//quillbinder-files//EN"));
  icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
  const icaltimetype stamp =
      icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  const std::string table = platform::ToUpperAscii(BaseName(files.table));
  std::map<std::string, int> seen;  // class, lesson, title: how many plans had them so far

  PlanParts parts;
  parts.sections = {false, true, false, false, false};
  auto wanted = [&](const PlanRecord& p) {
    if (!cls.Matches(p.cls)) return false;
    if (!args.from.blank() && (p.start.blank() || p.start < args.from)) return false;
    if (!args.to.blank() && (p.start.blank() || p.start > args.to)) return false;
    if (p.start.blank()) {
      ++result->undated;
      return false;
    }
    return true;
  };
  Status s = ReadEachPlan(fs, files, parts, wanted, [&](const PlanRecord& p) {
    char lesson[32] = "";
    if (p.has_lesson) std::snprintf(lesson, sizeof lesson, "%.0f", p.lesson);
    const std::string key = p.cls + '\x1F' + lesson + '\x1F' + p.title;
    const int occurrence = seen[key]++;
    char uid[96];
    std::snprintf(uid, sizeof uid, "%016llx-%d@quillbinder-files",
                  static_cast<unsigned long long>(Digest(table + '\x1F' + key)), occurrence);

    const Date last = !p.end.blank() && p.end >= p.start ? p.end : p.start;
    icalcomponent* ev = icalcomponent_new_vevent();
    icalcomponent_add_property(ev, icalproperty_new_uid(uid));
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(stamp));
    icalcomponent_add_property(ev, icalproperty_new_dtstart(DayOf(p.start)));
    icalcomponent_add_property(ev, icalproperty_new_dtend(DayOf(last.AddDays(1))));
    std::string summary = Text(p.title);
    if (!p.cls.empty()) summary += " (" + Text(p.cls) + ")";
    icalcomponent_add_property(ev, icalproperty_new_summary(summary.c_str()));
    std::string description;
    if (p.has_lesson) description = std::string("Lesson ") + lesson;
    if (!p.sections[1].empty()) {
      description += (description.empty() ? "" : "\n\n") + std::string("Goals:\n") + Text(p.sections[1]);
    }
    if (!description.empty()) {
      icalcomponent_add_property(ev, icalproperty_new_description(description.c_str()));
    }
    icalcomponent_add_property(ev, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    icalcomponent_add_component(cal.get(), ev);
    ++result->events;
    return true;
  });
  if (!s.ok()) return s;
  char* text = icalcomponent_as_ical_string_r(cal.get());
  if (text == nullptr) return Status::IOError("libical could not write the calendar");
  ical->assign(text);
  icalmemory_free_buffer(text);
  return Status::OK();
}

}  // namespace companion
