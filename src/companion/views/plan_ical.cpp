// iCalendar export of the plans through libical.
#include "companion/views/plan_ical.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "companion/files/plan_reading.h"
#include "companion/year/school_calendar.h"
#include "planfiles/section_text.h"
#include "planfiles/text_match.h"
#include "platform/db/table.h"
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

// How many threads read and write the plans at once: libical's writing of events is what an
// export of many plans spends its time on.
unsigned Threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Runs `work` on `parts` stretches of the records `first` to `last` at once, each told its
// stretch and its number; answers the failure of the earliest stretch that failed.
Status InParts(uint32_t first, uint32_t last, unsigned parts,
               const std::function<Status(uint32_t, uint32_t, size_t)>& work) {
  if (last < first) return Status::OK();
  const uint64_t records = uint64_t{last} - first + 1;
  const uint64_t per = (records + parts - 1) / parts;
  std::vector<std::future<Status>> done;
  for (uint64_t from = first, k = 0; from <= last; from += per, ++k) {
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(last, from + per - 1));
    done.push_back(std::async(std::launch::async, [&work, from, to, k] {
      Status s = work(static_cast<uint32_t>(from), to, k);
      icalmemory_free_ring();  // libical keeps its scratch buffers per thread
      return s;
    }));
  }
  Status s = Status::OK();
  for (auto& d : done) {
    Status one = d.get();
    if (s.ok()) s = one;
  }
  return s;
}

// The number of records of the plan table.
Status RecordCount(platform::FileSystem& fs, const PlanFiles& files, uint32_t* count) {
  std::unique_ptr<platform::Table> t;
  Status s = platform::Table::Open(fs, files.table, files.memo, false, &t);
  if (!s.ok()) return OpenFailure(fs, files, s);
  *count = t->count();
  return Status::OK();
}

// The ranks of the dated plans that have an alike ranked before them; every other plan ranks 0.
class AlikeRanks {
 public:
  // Reads the table's headers once. A plan is kept as 16 bytes (the digest its UID is made
  // of, its START and record number) and sorted, so even a million plans take little memory.
  Status Read(platform::FileSystem& fs, const PlanFiles& files, const std::string& table,
              uint32_t count) {
    struct Dated {
      uint64_t digest;
      int32_t start;
      uint32_t recno;
    };
    const unsigned parts = Threads();
    std::vector<std::vector<Dated>> found(parts);
    PlanParts none;
    none.sections = {false, false, false, false, false};
    Status s = InParts(1, count, parts, [&](uint32_t first, uint32_t last, size_t k) {
      return ReadPlansIn(
          fs, files, first, last, none,
          [&](const PlanRecord& p) {
            if (!p.start.blank()) {
              found[k].push_back(
                  {UidDigest(table, p), static_cast<int32_t>(p.start.julian()), p.recno});
            }
            return false;
          },
          [](const PlanRecord&) { return true; });
    });
    if (!s.ok()) return s;
    std::vector<Dated> dated;
    for (std::vector<Dated>& f : found) {
      dated.insert(dated.end(), f.begin(), f.end());
      std::vector<Dated>().swap(f);
    }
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

// Which plans an export chooses: those of args.cls in --from..--to with a START; those of the
// class and span without one are counted.
class Choice {
 public:
  explicit Choice(const IcalArgs& args) : args_(args), cls_(args.cls) {}

  bool Chosen(const PlanRecord& p, uint32_t* undated) const {
    if (!cls_.Matches(p.cls)) return false;
    if (!args_.from.blank() && (p.start.blank() || p.start < args_.from)) return false;
    if (!args_.to.blank() && (p.start.blank() || p.start > args_.to)) return false;
    if (p.start.blank()) {
      ++*undated;
      return false;
    }
    return true;
  }

  // The sections an event shows: the Goals.
  static PlanParts Parts() {
    PlanParts parts;
    parts.sections = {false, true, false, false, false};
    return parts;
  }

 private:
  const IcalArgs& args_;
  // The class as copy and bump choose it: whole, case and accents folded.
  const planfiles::ClassMatcher cls_;
};

// The event of plan `p`, of rank `rank` among its alike plans in `table`.
PlanEvent MakePlanEvent(const PlanRecord& p, uint32_t rank, const std::string& table,
                        const icaltimetype& stamp) {
  char uid[96];
  std::snprintf(uid, sizeof uid, "%016llx-%u@quillbinder-files",
                static_cast<unsigned long long>(AlikeRanks::UidDigest(table, p)), rank);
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
    description +=
        (description.empty() ? "" : "\n\n") + std::string("Goals:\n") + Text(p.sections[1]);
  }
  if (!description.empty()) {
    icalcomponent_add_property(ev, icalproperty_new_description(description.c_str()));
  }
  icalcomponent_add_property(ev, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
  return e;
}

std::string TableName(const PlanFiles& files) {
  return platform::ToUpperAscii(BaseName(files.table));
}

}  // namespace

Status EachPlanEvent(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                     const icaltimetype& stamp, const std::function<bool(PlanEvent&)>& each,
                     IcalResult* result) {
  const std::string table = TableName(files);
  uint32_t count = 0;
  AlikeRanks ranks;
  Status s = RecordCount(fs, files, &count);
  if (s.ok()) s = ranks.Read(fs, files, table, count);
  if (!s.ok()) return s;
  const Choice choice(args);
  return ReadEachPlan(
      fs, files, Choice::Parts(),
      [&](const PlanRecord& p) { return choice.Chosen(p, &result->undated); },
      [&](const PlanRecord& p) {
        PlanEvent e = MakePlanEvent(p, ranks.Of(p.recno), table, stamp);
        ++result->events;
        return each(e);
      });
}

std::unique_ptr<icalcomponent, IcalFree> NewPlanCalendar() {
  std::unique_ptr<icalcomponent, IcalFree> cal(icalcomponent_new_vcalendar());
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(),
                             icalproperty_new_prodid("-//Quillbinder//quillbinder-files//EN"));
  icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
  return cal;
}

Status WritePlansIcal(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                      const ExportSink& sink, IcalResult* result) {
  // The calendar's own lines around the events, as libical writes the calendar without them.
  std::string head;
  if (Status s = Serialized(NewPlanCalendar().get(), &head); !s.ok()) return s;
  const size_t end = head.rfind("END:VCALENDAR");
  if (end == std::string::npos) return Status::IOError("libical wrote no calendar");
  const std::string tail = head.substr(end);
  head.resize(end);
  const std::string table = TableName(files);
  uint32_t count = 0;
  AlikeRanks ranks;
  Status s = RecordCount(fs, files, &count);
  if (s.ok()) s = ranks.Read(fs, files, table, count);
  if (s.ok()) s = sink(head);
  if (!s.ok()) return s;
  const icaltimetype stamp = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  const Choice choice(args);
  // The records in rounds, each made into text by several threads at once and then written in
  // record order: a round holds some MB of text, however large the plans' Goals.
  constexpr uint64_t kRoundBytes = 8 << 20;
  const unsigned parts = Threads();
  uint64_t round = uint64_t{parts} * 64;  // records, until a round tells their size
  struct Part {
    std::string text;
    uint32_t events = 0, undated = 0;
  };
  std::vector<Part> made(parts);
  for (uint64_t first = 1, last = 0; s.ok() && first <= count; first = last + 1) {
    last = std::min<uint64_t>(count, first + round - 1);
    for (Part& m : made) m = Part();
    s = InParts(static_cast<uint32_t>(first), static_cast<uint32_t>(last), parts,
                [&](uint32_t a, uint32_t b, size_t k) {
                  Part& m = made[k];
                  Status built = Status::OK();
                  Status r = ReadPlansIn(
                      fs, files, a, b, Choice::Parts(),
                      [&](const PlanRecord& p) { return choice.Chosen(p, &m.undated); },
                      [&](const PlanRecord& p) {
                        const PlanEvent e = MakePlanEvent(p, ranks.Of(p.recno), table, stamp);
                        built = Serialized(e.event.get(), &m.text);
                        ++m.events;
                        return built.ok();
                      });
                  return r.ok() ? built : r;
                });
    uint64_t bytes = 0;
    for (const Part& m : made) {
      result->events += m.events;
      result->undated += m.undated;
      bytes += m.text.size();
      if (s.ok()) s = sink(m.text);
    }
    const uint64_t records = last - first + 1;
    round = std::clamp<uint64_t>(kRoundBytes * records / std::max<uint64_t>(bytes, 1), parts,
                                 uint64_t{1} << 16);
  }
  return s.ok() ? sink(tail) : s;
}

}  // namespace companion
