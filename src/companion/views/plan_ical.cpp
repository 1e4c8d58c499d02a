// iCalendar export of the plans through libical.
#include "companion/views/plan_ical.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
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

// Appends the iCalendar text of `c` to `*out`.
Status Serialized(icalcomponent* c, std::string* out) {
  char* text = icalcomponent_as_ical_string_r(c);
  if (text == nullptr) return Status::IOError("libical could not write the calendar");
  out->append(text);
  icalmemory_free_buffer(text);
  return Status::OK();
}

}  // namespace

namespace {

// The ranks of the dated plans that have an alike ranked before them; every other plan ranks 0.
class AlikeRanks {
 public:
  // Reads the table's headers once. A plan is kept as 16 bytes (the digest its UID is made
  // of, its START and record number) and sorted, so even a million plans take little memory.
  Status Read(platform::FileSystem& fs, const PlanFiles& files, const std::string& table) {
    struct Dated {
      uint64_t digest;
      int32_t start;
      uint32_t recno;
    };
    std::vector<Dated> dated;
    PlanParts none;
    none.sections = {false, false, false, false, false};
    Status s = ReadEachPlan(fs, files, none, [&](const PlanRecord& p) {
      if (!p.start.blank()) {
        dated.push_back({UidDigest(table, p), static_cast<int32_t>(p.start.julian()), p.recno});
      }
      return false;
    }, [](const PlanRecord&) { return true; });
    if (!s.ok()) return s;
    // Alike plans share the digest (a digest shared by chance would share the UID too).
    std::sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
      if (a.digest != b.digest) return a.digest < b.digest;
      return a.start != b.start ? a.start < b.start : a.recno < b.recno;
    });
    for (size_t i = 1, run = 0; i < dated.size(); ++i) {
      run = dated[i].digest == dated[i - 1].digest ? run + 1 : 0;
      if (run > 0) later_.push_back({dated[i].recno, static_cast<uint32_t>(run)});
    }
    std::sort(later_.begin(), later_.end());
    return Status::OK();
  }

  uint32_t Of(uint32_t recno) const {
    auto it = std::lower_bound(later_.begin(), later_.end(), std::make_pair(recno, 0u));
    return it != later_.end() && it->first == recno ? it->second : 0;
  }

  static uint64_t UidDigest(const std::string& table, const PlanRecord& p) {
    return Digest(table + '\x1F' + UidKey(p));
  }

 private:
  std::vector<std::pair<uint32_t, uint32_t>> later_;  // (recno, rank), by recno
};

}  // namespace

Status EachPlanEvent(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                     const icaltimetype& stamp, const std::function<bool(PlanEvent&)>& each,
                     IcalResult* result) {
  // The class as copy and bump choose it: whole, case and accents folded.
  const planfiles::ClassMatcher cls(args.cls);
  const std::string table = platform::ToUpperAscii(BaseName(files.table));
  AlikeRanks ranks;
  Status s = ranks.Read(fs, files, table);
  if (!s.ok()) return s;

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
    std::snprintf(uid, sizeof uid, "%016llx-%u@quillbinder-files",
                  static_cast<unsigned long long>(AlikeRanks::UidDigest(table, p)),
                  ranks.Of(p.recno));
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
                      const ExportSink& sink, IcalResult* result) {
  constexpr size_t kFlushBytes = 256 * 1024;
  // The calendar's own lines around the events, as libical writes the calendar without them.
  std::string out, tail;
  if (Status s = Serialized(NewPlanCalendar().get(), &tail); !s.ok()) return s;
  const size_t end = tail.rfind("END:VCALENDAR");
  if (end == std::string::npos) return Status::IOError("libical wrote no calendar");
  out = tail.substr(0, end);
  tail.erase(0, end);
  const icaltimetype stamp =
      icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  Status written = Status::OK();
  Status s = EachPlanEvent(fs, files, args, stamp, [&](PlanEvent& e) {
    written = Serialized(e.event.get(), &out);
    if (written.ok() && out.size() >= kFlushBytes) {
      written = sink(out);
      out.clear();
    }
    return written.ok();
  }, result);
  if (!s.ok()) return s;
  if (!written.ok()) return written;
  out += tail;
  return sink(out);
}

}  // namespace companion
