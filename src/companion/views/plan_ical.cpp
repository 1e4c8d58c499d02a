// iCalendar export of the plans through libical.
#include "companion/views/plan_ical.h"

#include <libical/ical.h>

#include <algorithm>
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

icaltimetype DayOf(const Date& d) {
  icaltimetype t = icaltime_null_date();
  t.year = d.year();
  t.month = d.month();
  t.day = d.day();
  t.is_date = 1;
  return t;
}

std::string LessonText(const PlanRecord& p) {
  char lesson[32] = "";
  if (p.has_lesson) std::snprintf(lesson, sizeof lesson, "%.0f", p.lesson);
  return lesson;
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

// The class, lesson and title of a plan: what its UID is made of, beside the table's name.
std::string UidKey(const PlanRecord& p) {
  return p.cls + '\x1F' + LessonText(p) + '\x1F' + p.title;
}

// Stored text as UTF-8 with plain line feeds, which libical writes as \n.
std::string Text(const std::string& stored) { return planfiles::ToUtf8Lines(stored); }

}  // namespace

namespace {

// The rank of every dated plan among the table's plans of the same class, lesson and title, by
// START and then record order: the number that keeps alike plans apart in their UIDs.
Status RankAlikePlans(platform::FileSystem& fs, const PlanFiles& files,
                      std::map<uint32_t, int>* rank) {
  struct Dated {
    Date start;
    uint32_t recno;
  };
  std::map<std::string, std::vector<Dated>> alike;
  PlanParts none;
  none.sections = {false, false, false, false, false};
  Status s = ReadEachPlan(fs, files, none, [&](const PlanRecord& p) {
    if (!p.start.blank()) alike[UidKey(p)].push_back({p.start, p.recno});
    return false;
  }, [](const PlanRecord&) { return true; });
  if (!s.ok()) return s;
  for (auto& [key, plans] : alike) {
    std::sort(plans.begin(), plans.end(), [](const Dated& a, const Dated& b) {
      return a.start < b.start || (!(b.start < a.start) && a.recno < b.recno);
    });
    for (size_t i = 0; i < plans.size(); ++i) (*rank)[plans[i].recno] = static_cast<int>(i);
  }
  return Status::OK();
}

}  // namespace

Status EachPlanEvent(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                     const icaltimetype& stamp, const std::function<bool(PlanEvent&)>& each,
                     IcalResult* result) {
  // The class as copy and bump choose it: whole, case and accents folded.
  const planfiles::ClassMatcher cls(args.cls);
  std::map<uint32_t, int> rank;
  Status s = RankAlikePlans(fs, files, &rank);
  if (!s.ok()) return s;
  const std::string table = platform::ToUpperAscii(BaseName(files.table));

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
  return ReadEachPlan(fs, files, parts, wanted, [&](const PlanRecord& p) {
    char uid[96];
    std::snprintf(uid, sizeof uid, "%016llx-%d@quillbinder-files",
                  static_cast<unsigned long long>(Digest(table + '\x1F' + UidKey(p))),
                  rank[p.recno]);
    PlanEvent e;
    e.uid = uid;
    e.start = p.start;
    e.summary = Text(p.title);
    if (!p.cls.empty()) e.summary += " (" + Text(p.cls) + ")";
    const Date last = !p.end.blank() && p.end >= p.start ? p.end : p.start;
    icalcomponent* ev = icalcomponent_new_vevent();
    e.event.reset(ev);
    icalcomponent_add_property(ev, icalproperty_new_uid(uid));
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(stamp));
    icalcomponent_add_property(ev, icalproperty_new_dtstart(DayOf(p.start)));
    icalcomponent_add_property(ev, icalproperty_new_dtend(DayOf(last.AddDays(1))));
    icalcomponent_add_property(ev, icalproperty_new_summary(e.summary.c_str()));
    std::string description;
    if (p.has_lesson) description = "Lesson " + LessonText(p);
    if (!p.sections[1].empty()) {
      description += (description.empty() ? "" : "\n\n") + std::string("Goals:\n") + Text(p.sections[1]);
    }
    if (!description.empty()) {
      icalcomponent_add_property(ev, icalproperty_new_description(description.c_str()));
    }
    icalcomponent_add_property(ev, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    ++result->events;
    return each(e);
  });
}

std::unique_ptr<icalcomponent, IcalFree> NewPlanCalendar() {
  std::unique_ptr<icalcomponent, IcalFree> cal(icalcomponent_new_vcalendar());
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Quillbinder//quillbinder-files//EN"));
  icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
  return cal;
}

Status WritePlansIcal(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                      std::string* ical, IcalResult* result) {
  std::unique_ptr<icalcomponent, IcalFree> cal = NewPlanCalendar();
  const icaltimetype stamp =
      icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  Status s = EachPlanEvent(fs, files, args, stamp, [&](PlanEvent& e) {
    icalcomponent_add_component(cal.get(), e.event.release());
    return true;
  }, result);
  if (!s.ok()) return s;
  char* text = icalcomponent_as_ical_string_r(cal.get());
  if (text == nullptr) return Status::IOError("libical could not write the calendar");
  ical->assign(text);
  icalmemory_free_buffer(text);
  return Status::OK();
}

}  // namespace companion
