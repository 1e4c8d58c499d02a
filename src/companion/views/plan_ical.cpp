// iCalendar export of the plans through libical.
#include "companion/views/plan_ical.h"

#include <libical/ical.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "companion/files/plan_reading.h"
#include "companion/libraries/loaded_libraries.h"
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

// The lesson number as "%.0f" writes it; a whole number (all a lesson field holds) without
// going through the floating-point formatter, which an export of many plans would feel.
void AppendLesson(const PlanRecord& p, std::string* out) {
  if (!p.has_lesson) return;
  const double v = p.lesson;
  if (v == std::trunc(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
    char digits[24];
    const auto done = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(v));
    out->append(digits, done.ptr);
    return;
  }
  char lesson[400];  // any double fits
  std::snprintf(lesson, sizeof lesson, "%.0f", v);
  out->append(lesson);
}

// FNV-1a, 64 bits: a short, stable digest for the UIDs, taken over pieces as they come.
class Digest {
 public:
  Digest& Add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      h_ ^= c;
      h_ *= 1099511628211ull;
    }
    return *this;
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 1469598103934665603ull;
};

// The digest a plan's UID is made of: the table's name, then the plan's class, lesson and title,
// each after a unit separator.
uint64_t UidDigest(const std::string& table, const PlanRecord& p) {
  std::string lesson;
  AppendLesson(p, &lesson);
  constexpr std::string_view kUnit("\x1F", 1);
  return Digest()
      .Add(table)
      .Add(kUnit)
      .Add(p.cls)
      .Add(kUnit)
      .Add(lesson)
      .Add(kUnit)
      .Add(p.title)
      .value();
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

// How many threads read and write the plans at once: libical's writing of events is what an
// export of many plans spends its time on, so every processor this process may use takes part.
unsigned Threads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  const unsigned n =
      usable > 0 ? static_cast<unsigned>(usable) : std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 16u);
}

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
      return work(static_cast<uint32_t>(from), to, k);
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
  // of, its START and record number) and sorted, so even a million plans take little memory:
  // each stretch of records fills its own place in one array, which is then closed up.
  Status Read(platform::FileSystem& fs, const PlanFiles& files, const std::string& table,
              uint32_t count) {
    struct Dated {
      uint64_t digest;
      int32_t start;
      uint32_t recno;
    };
    const unsigned parts = Threads();
    std::vector<Dated> dated(count);
    std::vector<std::pair<size_t, size_t>> filled(parts);  // (from, to) in `dated`
    PlanParts none;
    none.sections = {false, false, false, false, false};
    Status s = InParts(1, count, parts, [&](uint32_t first, uint32_t last, size_t k) {
      size_t at = first - 1;
      filled[k] = {at, at};
      Status r = ReadPlansIn(
          fs, files, first, last, none,
          [&](const PlanRecord& p) {
            if (!p.start.blank()) {
              dated[at++] = {UidDigest(table, p), static_cast<int32_t>(p.start.julian()), p.recno};
            }
            return false;
          },
          [](const PlanRecord&) { return true; });
      filled[k].second = at;
      return r;
    });
    if (!s.ok()) return s;
    size_t kept = 0;
    for (const auto& [from, to] : filled) {
      std::copy(dated.begin() + static_cast<ptrdiff_t>(from),
                dated.begin() + static_cast<ptrdiff_t>(to),
                dated.begin() + static_cast<ptrdiff_t>(kept));
      kept += to - from;
    }
    dated.resize(kept);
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

// The events of the plans of one table, made in a VEVENT kept for the purpose: each plan gives
// its values to the properties that event already has, so that no tree of properties and values
// is built and freed per plan. One maker serves one thread.
class EventMaker {
 public:
  EventMaker(const std::string& table, const icaltimetype& stamp)
      : table_(table), plain_(NewShape(stamp, false)), described_(NewShape(stamp, true)) {}

  // The event of plan `p`, of rank `rank` among its alike plans: DTSTART and DTEND as dates
  // (END + 1, or START + 1 when END is blank or before START), the title and class as SUMMARY,
  // the lesson number and the Goals as DESCRIPTION. It stays the maker's and holds these values
  // until the next call.
  icalcomponent* Make(const PlanRecord& p, uint32_t rank) { return Set(p, rank).event.get(); }

  // Make's event of `p`, its iCalendar text appended to `*out` as libical writes the
  // component. The lines no plan changes (the event's first and last, DTSTAMP, TRANSP) are
  // libical's, written once when the maker was made; only the plan's own properties are
  // written anew, which spares a million-plan export some millions of identical lines.
  Status Append(const PlanRecord& p, uint32_t rank, std::string* out) {
    const Shape& e = Set(p, rank);
    if (e.pieces.empty()) return Serialized(e.event.get(), out);
    for (const Piece& piece : e.pieces) {
      if (piece.property == nullptr) {
        out->append(piece.text);
        continue;
      }
      char* text = icalproperty_as_ical_string_r(piece.property);
      if (text == nullptr) return Status::IOError("libical could not write the calendar");
      out->append(text);
      icalmemory_free_buffer(text);
    }
    return Status::OK();
  }

  const std::string& uid() const { return uid_; }
  const std::string& summary() const { return summary_; }

 private:
  // A line of the event's text: a property written per plan, or text written once.
  struct Piece {
    icalproperty* property = nullptr;
    std::string text;
  };
  // A VEVENT with every property an event has, in their order, and those that change per plan.
  struct Shape {
    std::unique_ptr<icalcomponent, IcalFree> event;
    icalproperty *uid, *dtstart, *dtend, *summary, *description;
    std::vector<Piece> pieces;  // the event's text in order; none: the component is written whole
  };

  // Gives the event the values of `p` (see Make); answers the shape that holds them.
  Shape& Set(const PlanRecord& p, uint32_t rank) {
    // "%016llx-%u@quillbinder-files" of the digest and the rank.
    static constexpr char kHex[] = "0123456789abcdef";
    const uint64_t digest = UidDigest(table_, p);
    char uid[64];
    for (int i = 0; i < 16; ++i) uid[i] = kHex[(digest >> (60 - 4 * i)) & 0xF];
    uid[16] = '-';
    char* end = std::to_chars(uid + 17, uid + sizeof uid, rank).ptr;
    uid_.assign(uid, end);
    uid_ += "@quillbinder-files";
    summary_ = Text(p.title);
    if (!p.cls.empty()) summary_ += " (" + Text(p.cls) + ")";
    description_.clear();
    if (p.has_lesson) {
      description_ = "Lesson ";
      AppendLesson(p, &description_);
    }
    if (!p.sections[1].empty()) {
      if (!description_.empty()) description_ += "\n\n";
      description_ += "Goals:\n";
      description_ += Text(p.sections[1]);
    }
    Shape& e = description_.empty() ? plain_ : described_;
    const Date last = !p.end.blank() && p.end >= p.start ? p.end : p.start;
    icalvalue_set_text(icalproperty_get_value(e.uid), uid_.c_str());
    icalvalue_set_date(icalproperty_get_value(e.dtstart), DayOf(p.start));
    icalvalue_set_date(icalproperty_get_value(e.dtend), DayOf(last.AddDays(1)));
    icalvalue_set_text(icalproperty_get_value(e.summary), summary_.c_str());
    if (e.description != nullptr) {
      icalvalue_set_text(icalproperty_get_value(e.description), description_.c_str());
    }
    return e;
  }

  // `described`: with a DESCRIPTION, which a plan without lesson and Goals does not have.
  static Shape NewShape(const icaltimetype& stamp, bool described) {
    Shape s;
    s.event.reset(icalcomponent_new_vevent());
    icaltimetype day = icaltime_null_date();  // a date until a plan gives its own
    day.year = 2000;
    day.month = day.day = 1;
    day.is_date = 1;
    icalcomponent* ev = s.event.get();
    icalcomponent_add_property(ev, s.uid = icalproperty_new_uid("-"));
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(stamp));
    icalcomponent_add_property(ev, s.dtstart = icalproperty_new_dtstart(day));
    icalcomponent_add_property(ev, s.dtend = icalproperty_new_dtend(day));
    icalcomponent_add_property(ev, s.summary = icalproperty_new_summary("-"));
    s.description = nullptr;
    if (described) {
      icalcomponent_add_property(ev, s.description = icalproperty_new_description("-"));
    }
    icalcomponent_add_property(ev, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    // The pieces: the lines libical writes around the properties of an event without any, and
    // each property, itself when a plan changes it, else its line.
    std::string frame;
    std::unique_ptr<icalcomponent, IcalFree> empty(icalcomponent_new_vevent());
    const size_t end = Serialized(empty.get(), &frame).ok() ? frame.find("END:") : frame.npos;
    if (end == frame.npos) return s;
    s.pieces.push_back({nullptr, frame.substr(0, end)});
    const icalproperty* varying[] = {s.uid, s.dtstart, s.dtend, s.summary, s.description};
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(ev, ICAL_ANY_PROPERTY)) {
      if (std::find(std::begin(varying), std::end(varying), p) != std::end(varying)) {
        s.pieces.push_back({p, ""});
      } else {
        char* line = icalproperty_as_ical_string_r(p);
        if (line == nullptr) {
          s.pieces.clear();
          return s;
        }
        s.pieces.push_back({nullptr, line});
        icalmemory_free_buffer(line);
      }
    }
    s.pieces.push_back({nullptr, frame.substr(end)});
    return s;
  }

  const std::string& table_;
  Shape plain_, described_;
  std::string uid_, summary_, description_;
};

std::string TableName(const PlanFiles& files) {
  return platform::ToUpperAscii(BaseName(files.table));
}

// The records of the table in stretches, handed in record order to the threads that make their
// text and taken back in that order to be written, so that writing goes on while the next
// stretches are made and no thread waits for the slowest of a round. A stretch is sized from
// the bytes per record of those made before it, to hold about kStretchBytes of text however
// large the plans' Goals; at most `slots` stretches are out at once, which bounds the memory.
class Stretches {
 public:
  struct Stretch {
    uint32_t first = 0, last = 0;
    std::string text;
    uint32_t events = 0, undated = 0;
    Status status = Status::OK();
    bool made = false;
  };

  Stretches(uint32_t count, unsigned slots) : count_(count), slots_(slots) {}

  // The next stretch for a thread to make, waiting for a free slot; nullptr when every record
  // was handed out or the writing stopped.
  Stretch* Next() {
    std::unique_lock<std::mutex> lock(mu_);
    free_.wait(lock,
               [&] { return stopped_ || next_ > count_ || handed_ < written_ + slots_.size(); });
    if (stopped_ || next_ > count_) return nullptr;
    Stretch& slot = slots_[handed_ % slots_.size()];
    ++handed_;
    uint64_t records = kFirstRecords;
    if (made_records_ > 0) {  // records that made no event (of another class) cost little
      records = std::clamp<uint64_t>(
          kStretchBytes * made_records_ / std::max<uint64_t>(made_bytes_, 1), 1, kMostRecords);
    }
    slot.first = static_cast<uint32_t>(next_);
    slot.last = static_cast<uint32_t>(std::min<uint64_t>(count_, next_ + records - 1));
    next_ = uint64_t{slot.last} + 1;
    slot.made = false;
    return &slot;
  }

  // `s`, which Next handed out, is made.
  void Made(Stretch* s) {
    std::lock_guard<std::mutex> lock(mu_);
    made_records_ += uint64_t{s->last} - s->first + 1;
    made_bytes_ += s->text.size();
    s->made = true;
    made_.notify_one();  // only the writer waits for stretches made
  }

  // The next stretch in record order once it is made; nullptr when all were written or the
  // writing stopped. Written() gives it back.
  Stretch* NextMade() {
    std::unique_lock<std::mutex> lock(mu_);
    Stretch& slot = slots_[written_ % slots_.size()];
    made_.wait(lock, [&] {
      return stopped_ || (written_ < handed_ && slot.made) ||
             (written_ == handed_ && next_ > count_);
    });
    return stopped_ || written_ == handed_ ? nullptr : &slot;
  }

  void Written(Stretch* s) {
    std::lock_guard<std::mutex> lock(mu_);
    // A stretch far larger than the others (a plan of very long Goals) gives its memory back.
    if (s->text.capacity() > 4 * kStretchBytes) std::string().swap(s->text);
    s->made = false;
    ++written_;
    free_.notify_one();  // one slot for one thread
  }

  // No more stretches are handed out; the threads finish the ones they hold.
  void Stop() {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    free_.notify_all();
    made_.notify_all();
  }

 private:
  static constexpr uint64_t kStretchBytes = 256 << 10;
  static constexpr uint64_t kFirstRecords = 8;  // until a made stretch tells their size
  static constexpr uint64_t kMostRecords = 16384;

  const uint32_t count_;
  std::vector<Stretch> slots_;  // stretch k is made in slots_[k % size]
  std::mutex mu_;
  std::condition_variable free_, made_;  // a slot was freed; a stretch was made
  uint64_t next_ = 1;                    // the first record not handed out
  uint64_t handed_ = 0, written_ = 0;    // stretches
  uint64_t made_records_ = 0, made_bytes_ = 0;
  bool stopped_ = false;
};

}  // namespace

Status EachPlanEvent(platform::FileSystem& fs, const PlanFiles& files, const IcalArgs& args,
                     const icaltimetype& stamp, const std::function<bool(PlanEvent&)>& each,
                     IcalResult* result) {
  if (Status s = LoadIcal(); !s.ok()) return s;
  const std::string table = TableName(files);
  uint32_t count = 0;
  AlikeRanks ranks;
  Status s = RecordCount(fs, files, &count);
  if (s.ok()) s = ranks.Read(fs, files, table, count);
  if (!s.ok()) return s;
  const Choice choice(args);
  EventMaker maker(table, stamp);
  return ReadEachPlan(
      fs, files, Choice::Parts(),
      [&](const PlanRecord& p) { return choice.Chosen(p, &result->undated); },
      [&](const PlanRecord& p) {
        PlanEvent e;
        e.event.reset(icalcomponent_new_clone(maker.Make(p, ranks.Of(p.recno))));
        e.uid = maker.uid();
        e.summary = maker.summary();
        e.start = p.start;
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
  if (Status s = LoadIcal(); !s.ok()) return s;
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
  const unsigned threads = Threads();
  Stretches stretches(count, 2 * threads);
  auto make = [&] {
    PlanReader reader;
    const Status opened = reader.Open(fs, files);
    EventMaker maker(table, stamp);
    while (Stretches::Stretch* st = stretches.Next()) {
      st->text.clear();
      st->events = st->undated = 0;
      Status built = opened;
      if (built.ok()) {
        Status r = reader.ReadIn(
            st->first, st->last, Choice::Parts(),
            [&](const PlanRecord& p) { return choice.Chosen(p, &st->undated); },
            [&](const PlanRecord& p) {
              built = maker.Append(p, ranks.Of(p.recno), &st->text);
              ++st->events;
              return built.ok();
            });
        if (!r.ok()) built = r;
      }
      st->status = built;
      stretches.Made(st);
    }
    icalmemory_free_ring();  // libical keeps its scratch buffers per thread
  };
  std::vector<std::thread> makers;
  for (unsigned i = 0; i < threads; ++i) makers.emplace_back(make);
  while (Stretches::Stretch* st = stretches.NextMade()) {
    result->events += st->events;
    result->undated += st->undated;
    s = st->status;
    if (s.ok()) s = sink(st->text);
    if (!s.ok()) stretches.Stop();
    stretches.Written(st);
  }
  for (std::thread& t : makers) t.join();
  return s.ok() ? sink(tail) : s;
}

}  // namespace companion
