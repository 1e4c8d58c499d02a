// iCalendar export of the plans through libical.
#include "companion/views/plan_ical.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>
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

namespace {

// The plans `args` chooses, in record order, each with its rank among its alike plans; the
// chosen plans without a START are counted in `result`.
Status EachChosenPlan(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                      const std::string& table,
                      const std::function<bool(const PlanRecord&, uint32_t)>& each,
                      IcalResult* result) {
  // The class as copy and bump choose it: whole, case and accents folded.
  const planfiles::ClassMatcher cls(args.cls);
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
  return ReadEachPlan(fs, files, parts, wanted,
                      [&](const PlanRecord& p) { return each(p, ranks.Of(p.recno)); });
}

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
    description += (description.empty() ? "" : "\n\n") + std::string("Goals:\n") + Text(p.sections[1]);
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
  return EachChosenPlan(fs, files, args, table, [&](const PlanRecord& p, uint32_t rank) {
    PlanEvent e = MakePlanEvent(p, rank, table, stamp);
    ++result->events;
    return each(e);
  }, result);
}

std::unique_ptr<icalcomponent, IcalFree> NewPlanCalendar() {
  std::unique_ptr<icalcomponent, IcalFree> cal(icalcomponent_new_vcalendar());
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Quillbinder//quillbinder-files//EN"));
  icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
  return cal;
}

namespace {

// The chosen plans in groups, made into iCalendar text by several threads at once while the
// next group is read: libical's writing is what an export of many plans spends its time on.
// The text goes to the sink in record order, one group at a time, so at most two groups (a
// few MB) are held.
class ParallelEvents {
 public:
  ParallelEvents(const std::string& table, const icaltimetype& stamp, const ExportSink& sink)
      : table_(table), stamp_(stamp), sink_(sink),
        threads_(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMostThreads)) {}

  ~ParallelEvents() { Wait().IgnoreError(); }  // a failure already ended the export

  // Takes plan `p` into the group being filled; false when writing has failed.
  bool Add(const PlanRecord& p, uint32_t rank) {
    filling_.push_back({p, rank});
    filling_bytes_ += p.sections[1].size() + p.title.size() + kEventBytes;
    if (filling_.size() >= kGroupPlans || filling_bytes_ >= kGroupBytes) return Flush();
    return failed_.ok();
  }

  // Hands on what was made so far and starts on the group filled; false when writing has failed.
  bool Flush() {
    failed_ = Wait();
    if (!failed_.ok() || filling_.empty()) return failed_.ok();
    working_.swap(filling_);
    filling_.clear();
    filling_bytes_ = 0;
    const size_t per = (working_.size() + threads_ - 1) / threads_;
    texts_.assign((working_.size() + per - 1) / per, std::string());
    for (size_t t = 0; t < texts_.size(); ++t) {
      const size_t from = t * per, to = std::min(working_.size(), from + per);
      made_.push_back(std::async(std::launch::async, [this, from, to, t] {
        return Make(from, to, &texts_[t]);
      }));
    }
    return true;
  }

  // Waits for the group being made and writes it to the sink.
  Status Wait() {
    Status s = Status::OK();
    for (auto& m : made_) {
      Status one = m.get();
      if (s.ok()) s = one;
    }
    made_.clear();
    for (const std::string& t : texts_) {
      if (s.ok()) s = sink_(t);
    }
    texts_.clear();
    return s;
  }

  const Status& failed() const { return failed_; }

 private:
  static constexpr unsigned kMostThreads = 8;
  static constexpr size_t kGroupPlans = 8192, kGroupBytes = 4 << 20;
  static constexpr size_t kEventBytes = 300;  // an event's lines besides its title and Goals

  struct Chosen {
    PlanRecord plan;
    uint32_t rank;
  };

  Status Make(size_t from, size_t to, std::string* text) const {
    Status s = Status::OK();
    for (size_t i = from; s.ok() && i < to; ++i) {
      const PlanEvent e = MakePlanEvent(working_[i].plan, working_[i].rank, table_, stamp_);
      s = Serialized(e.event.get(), text);
    }
    icalmemory_free_ring();  // libical's scratch buffers are kept per thread
    return s;
  }

  const std::string& table_;
  const icaltimetype stamp_;
  const ExportSink& sink_;
  const unsigned threads_;
  std::vector<Chosen> filling_, working_;
  size_t filling_bytes_ = 0;
  std::vector<std::string> texts_;                // per thread, of the group being made
  std::vector<std::future<Status>> made_;
  Status failed_ = Status::OK();
};

}  // namespace

Status WritePlansIcal(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                      const ExportSink& sink, IcalResult* result) {
  // The calendar's own lines around the events, as libical writes the calendar without them.
  std::string head;
  if (Status s = Serialized(NewPlanCalendar().get(), &head); !s.ok()) return s;
  const size_t end = head.rfind("END:VCALENDAR");
  if (end == std::string::npos) return Status::IOError("libical wrote no calendar");
  const std::string tail = head.substr(end);
  head.resize(end);
  if (Status s = sink(head); !s.ok()) return s;
  const icaltimetype stamp =
      icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  const std::string table = TableName(files);
  ParallelEvents events(table, stamp, sink);
  Status s = EachChosenPlan(fs, files, args, table, [&](const PlanRecord& p, uint32_t rank) {
    ++result->events;
    return events.Add(p, rank);
  }, result);
  if (s.ok()) s = events.failed();
  if (s.ok() && !events.Flush()) s = events.failed();
  if (s.ok()) s = events.Wait();
  return s.ok() ? sink(tail) : s;
}

}  // namespace companion
