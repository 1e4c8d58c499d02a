// Copy and bump along the school calendar.
#include "companion/year/plan_schedule.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "companion/exchange/import_plans.h"
#include "planfiles/plan_record.h"
#include "planfiles/section_text.h"
#include "planfiles/settings_record.h"
#include "planfiles/text_match.h"
#include "platform/base/text.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

using platform::Plural;

using platform::TrimRight;

// School days around the dates asked about, widened as the shifts need, up to the first and
// last school date.
class SchoolDayLine {
 public:
  explicit SchoolDayLine(const SchoolCalendar& calendar) : calendar_(calendar) {}

  // The school day `n` school days after (n > 0) or before (n < 0) `d`; nothing when there is
  // none between the first and the last day the calendar knows.
  std::optional<Date> Shift(const Date& d, int64_t n) {
    const int64_t first = calendar_.known_first().julian(), last = calendar_.known_last().julian();
    int64_t margin = 2 * (n < 0 ? -n : n) + 14;
    for (;;) {
      Cover(std::max(first, d.julian() - margin), std::min(last, d.julian() + margin));
      const auto at = n > 0 ? std::upper_bound(days_.begin(), days_.end(), d.julian())
                            : std::lower_bound(days_.begin(), days_.end(), d.julian());
      const int64_t i = (at - days_.begin()) + (n > 0 ? n - 1 : n);
      if (i >= 0 && i < static_cast<int64_t>(days_.size())) return Date::FromJulian(days_[i]);
      if ((i < 0 && lo_ == first) || (i >= 0 && hi_ == last)) return std::nullopt;
      margin *= 2;
    }
  }

 private:
  void Cover(int64_t lo, int64_t hi) {
    if (!days_.empty() || hi_ >= lo_) {
      if (lo >= lo_ && hi <= hi_) return;
      lo = std::min(lo, lo_);
      hi = std::max(hi, hi_);
    }
    days_ = calendar_.SchoolDays(Date::FromJulian(lo), Date::FromJulian(hi));
    lo_ = lo;
    hi_ = hi;
  }

  const SchoolCalendar& calendar_;
  std::vector<int64_t> days_;
  int64_t lo_ = 1, hi_ = 0;
};

// One plan as read: the fields the schedule works on (its record is read again when it is
// written, so that a copy of many plans holds no records).
struct Plan {
  uint32_t recno = 0;
  Date start, end;
  double lesson = 0;
  std::string title;  // stored, trailing blanks removed
};

// The records of the plans to copy, read in one pass in file order, so that the copies, made
// in date order, read no record one at a time; held only while they and the list of plans
// take little room together, none otherwise.
class HeldRecords {
 public:
  static constexpr size_t kMostBytes = 32 << 20;

  Status Read(platform::Table& t, const std::vector<ScheduledPlan>& plans) {
    const size_t length = static_cast<size_t>(t.record_length());
    // A plan in the list is its entry and its title's bytes (at most a field's worth).
    const size_t per_plan = length + sizeof(ScheduledPlan) + 64;
    if (plans.size() > kMostBytes / per_plan) return Status::OK();
    recnos_.reserve(plans.size());
    for (const ScheduledPlan& p : plans) recnos_.push_back(p.recno);
    std::sort(recnos_.begin(), recnos_.end());
    bytes_.reserve(recnos_.size() * length);
    for (size_t i = 0; i < recnos_.size();) {
      const char* run = nullptr;
      uint32_t n = 0;
      Status s = t.ViewRun(recnos_[i], &run, &n);
      if (!s.ok()) return s;
      const uint32_t first = recnos_[i];
      for (; i < recnos_.size() && recnos_[i] - first < n; ++i) {
        bytes_.append(run + size_t{recnos_[i] - first} * length, length);
      }
    }
    return Status::OK();
  }
  // Record `recno` when it is held.
  const char* Find(uint32_t recno, size_t length) const {
    const auto at = std::lower_bound(recnos_.begin(), recnos_.end(), recno);
    if (at == recnos_.end() || *at != recno) return nullptr;
    return bytes_.data() + static_cast<size_t>(at - recnos_.begin()) * length;
  }

 private:
  std::vector<uint32_t> recnos_;  // ascending
  std::string bytes_;
};

// The days a copy or bump can reach, for the calendar's repeating events: the chosen plans'
// span and, for a copy, the span from --start; widened by what the move could need on a
// crowded calendar (two calendar weeks for each school day moved, a year beside).
void WorkOutCalendarFor(const ScheduleArgs& args, const std::vector<Plan>& chosen,
                        SchoolCalendar* calendar) {
  Date first = chosen[0].start, last = chosen[0].start;
  for (const Plan& p : chosen) {
    first = std::min(first, p.start);
    last = std::max({last, p.start, p.end});
  }
  const int64_t year = 366;
  if (args.copy) {
    calendar->WorkOut(std::min(first, args.start),
                      args.start.AddDays(2 * (last.julian() - first.julian()) + year));
    return;
  }
  const int64_t moved = args.days < 0 ? -args.days : args.days;
  const int64_t margin = std::min<int64_t>(14 * moved + year, LastSchoolDate().julian());
  calendar->WorkOut(Date::FromJulian(std::max(first.julian() - margin, int64_t{1})),
                    Date::FromJulian(std::min(last.julian() + margin, LastSchoolDate().julian())));
}

// Why a result past the last day the calendar knows is refused.
std::string PastKnownEnd(const SchoolCalendar& calendar) {
  return calendar.repeats() && calendar.known_last() < LastSchoolDate()
             ? IsoDate(calendar.known_last()) +
                   ", the last day the calendar's repeating events are worked out for (the "
                   "span the command can reach)"
             : IsoDate(LastSchoolDate());
}

}  // namespace

namespace {

// The classes asked for, checked against the class field before anything is read.
struct ScheduleClasses {
  std::optional<planfiles::ClassMatcher> wanted;
  std::string new_class;  // stored
};

Status CheckClasses(const ScheduleArgs& args, ScheduleClasses* out) {
  const int width = planfiles::FieldWidth(planfiles::kClass);
  std::string stored, why;
  if (!args.cls.empty() && !planfiles::Utf8ToStored(args.cls, &stored, &why)) {
    return Status::InvalidArgument("--class: the text " + why);
  }
  if (TrimRight(stored).size() > static_cast<size_t>(width)) {
    return Status::InvalidArgument("--class: longer than " + std::to_string(width) +
                                   " characters, so no plan can have it");
  }
  // The class is compared whole, so that "Math" does not take "Math 2"; case and accents are
  // folded as search folds them.
  out->wanted.emplace(args.cls);
  if (args.new_class) {
    if (!planfiles::Utf8ToStored(TrimRight(*args.new_class), &out->new_class, &why)) {
      return Status::InvalidArgument("--new-class: the text " + why);
    }
    if (out->new_class.size() > static_cast<size_t>(width)) {
      return Status::InvalidArgument("--new-class: longer than " + std::to_string(width) +
                                     " characters");
    }
  }
  return Status::OK();
}

// Adds the plan read at record `r` to `*chosen` when its dates and lesson choose it; counts
// it when it is left out for want of a START.
void ChosenPlan(uint32_t r, const planfiles::PlanRecord& header, const ScheduleArgs& args,
                std::vector<Plan>* chosen, ScheduleResult* result) {
  Plan p{r, header.start, header.end, header.lesson, header.title};
  if (!args.from.blank() && (p.start.blank() || p.start < args.from)) return;
  if (args.copy) {
    if (!args.to.blank() && (p.start.blank() || args.to < p.start)) return;
    if (args.lessons && (p.lesson < args.lessons->first || p.lesson > args.lessons->second)) {
      return;
    }
    if (p.start.blank()) {
      ++result->undated;
      return;
    }
  }
  chosen->push_back(std::move(p));
}

// The chosen plans, in record order. Plans marked deleted are hidden everywhere, so they are
// neither copied nor moved.
Status ChoosePlans(platform::Table& t, const planfiles::PlanFieldIndex& at,
                   const ScheduleArgs& args, const planfiles::ClassMatcher& wanted,
                   std::vector<Plan>* chosen, ScheduleResult* result) {
  planfiles::PlanRecord header;
  const platform::FieldDesc& cf = t.fields()[static_cast<size_t>(at.cls)];
  const platform::FieldDesc& sf = t.fields()[static_cast<size_t>(at.start)];
  const std::string from = args.from.blank() ? "" : args.from.Dtos();
  const std::string to = args.copy && !args.to.blank() ? args.to.Dtos() : "";
  // Most records are passed over on their stored class and START alone (a START is stored as
  // YYYYMMDD, whose order is the dates'); only the rest are read whole.
  auto passed_over = [&](const char* rec) {
    std::string_view cls(rec + cf.offset, static_cast<size_t>(cf.length));
    while (!cls.empty() && cls.back() == ' ') cls.remove_suffix(1);
    if (!wanted.Matches(cls)) return true;
    const std::string_view start(rec + sf.offset, static_cast<size_t>(sf.length));
    bool digits = start.size() == 8, blank = true;
    for (char c : start) {
      digits = digits && c >= '0' && c <= '9';
      blank = blank && c == ' ';
    }
    if (!digits) return blank && !from.empty();
    return (!from.empty() && start < from) || (!to.empty() && start > to);
  };
  for (uint32_t r = 1; r <= t.count();) {
    const char* run = nullptr;
    uint32_t n = 0;
    Status s = t.ViewRun(r, &run, &n);
    if (!s.ok()) return s;
    // The header's fields are decoded from the window itself: that reads nothing of the table.
    const uint32_t first = r;
    r += n;
    for (uint32_t i = 0; i < n; ++i) {
      const char* rec = run + static_cast<size_t>(i) * static_cast<size_t>(t.record_length());
      if (rec[0] == platform::kDeletedFlag || passed_over(rec)) continue;
      s = planfiles::ReadPlanHeader(t, at, rec, &header);
      if (!s.ok()) return s;
      ChosenPlan(first + i, header, args, chosen, result);
    }
  }
  if (chosen->empty()) {
    return Status::InvalidArgument(result->undated > 0 ? "none of the chosen plans has a start date"
                                                       : "no plan is chosen by these options");
  }
  return Status::OK();
}

// What a copy must fit: the renumbered lessons in their field.
Status CheckCopyFits(const ScheduleArgs& args, size_t copies) {
  if (args.renumber) {
    const int width = planfiles::FieldWidth(planfiles::kLesson);
    const int64_t last_lesson =
        static_cast<int64_t>(*args.renumber) + static_cast<int64_t>(copies) - 1;
    std::string stored;
    if (!platform::FormatNumber(static_cast<double>(*args.renumber), width, 0, &stored) ||
        !platform::FormatNumber(static_cast<double>(last_lesson), width, 0, &stored)) {
      return Status::InvalidArgument("--renumber: lessons " + std::to_string(*args.renumber) +
                                     " to " + std::to_string(last_lesson) + " do not fit in " +
                                     std::to_string(width) + " places");
    }
  }
  // The plan count is no limit: as import does, the copies are made and the count stops at the
  // most its field holds (the summary says so).
  return Status::OK();
}

ScheduledPlan Scheduled(const Plan& p) {
  ScheduledPlan sp;
  sp.recno = p.recno;
  sp.title = planfiles::StoredToUtf8(p.title, false);
  sp.old_start = p.start;
  sp.old_end = p.end;
  sp.old_lesson = sp.new_lesson = p.lesson;
  return sp;
}

void SortByNewStart(std::vector<ScheduledPlan>* out) {
  std::stable_sort(out->begin(), out->end(), [](const ScheduledPlan& a, const ScheduledPlan& b) {
    return a.new_start < b.new_start;
  });
}

// Copy: each plan's place is the school days of the old span before its START, counted from
// the first school day on or after the earliest START; its length the school days from its
// START to its END.
Status PlaceCopies(const std::vector<Plan>& chosen, const ScheduleArgs& args,
                   const SchoolCalendar& calendar, std::vector<ScheduledPlan>* out) {
  Date first = chosen[0].start, last = chosen[0].start;
  for (const Plan& p : chosen) {
    first = std::min(first, p.start);
    last = std::max({last, p.start, p.end});
  }
  const std::vector<int64_t> old_days = calendar.SchoolDays(first, last);
  auto place = [&](const Date& d, bool after) {
    auto it = after ? std::upper_bound(old_days.begin(), old_days.end(), d.julian())
                    : std::lower_bound(old_days.begin(), old_days.end(), d.julian());
    return static_cast<size_t>(it - old_days.begin());
  };
  size_t needed = 0;
  std::vector<std::pair<size_t, size_t>> spans;  // first and last new school day of each plan
  for (const Plan& p : chosen) {
    const size_t k = place(p.start, false);
    // A plan that ends before it starts, or that lies wholly on days off, takes one day.
    const size_t length =
        p.end.blank() || p.end < p.start ? 1 : std::max<size_t>(place(p.end, true) - k, 1);
    spans.emplace_back(k, k + length - 1);
    needed = std::max(needed, k + length);
  }
  const std::vector<int64_t> new_days =
      calendar.SchoolDays(args.start, calendar.known_last(), needed);
  if (new_days.empty()) {
    return Status::InvalidArgument(
        "the calendar leaves no school day on or after " + IsoDate(args.start) +
        (calendar.known_last() < LastSchoolDate() ? " up to " + PastKnownEnd(calendar) : ""));
  }
  if (new_days.size() < needed) {
    return Status::InvalidArgument("the copies need " + std::to_string(needed) +
                                   " school days from " + IsoDate(args.start) +
                                   "; the calendar has only " + std::to_string(new_days.size()) +
                                   " before " + PastKnownEnd(calendar));
  }
  out->reserve(chosen.size());
  for (size_t i = 0; i < chosen.size(); ++i) {
    ScheduledPlan sp = Scheduled(chosen[i]);
    sp.new_start = Date::FromJulian(new_days[spans[i].first]);
    sp.new_end = chosen[i].end.blank() ? Date() : Date::FromJulian(new_days[spans[i].second]);
    out->push_back(sp);
  }
  SortByNewStart(out);
  if (args.renumber) {
    for (size_t i = 0; i < out->size(); ++i) {
      (*out)[i].new_lesson = *args.renumber + static_cast<double>(i);
    }
  }
  return Status::OK();
}

// Bump: every chosen plan moved by args.days school days.
Status MovePlans(const std::vector<Plan>& chosen, const ScheduleArgs& args,
                 const SchoolCalendar& calendar, std::vector<ScheduledPlan>* out) {
  SchoolDayLine line(calendar);
  out->reserve(chosen.size());
  for (const Plan& p : chosen) {
    ScheduledPlan sp = Scheduled(p);
    std::optional<Date> ns = line.Shift(p.start, args.days);
    std::optional<Date> ne =
        p.end.blank() ? std::optional<Date>(Date()) : line.Shift(p.end, args.days);
    if (!ns || !ne) {
      return Status::InvalidArgument(
          "moving \"" + sp.title + "\" (" + IsoDate(p.start) + ") by " +
          Plural(static_cast<size_t>(args.days < 0 ? -args.days : args.days), "school day",
                 "school days") +
          (args.days < 0 ? " back would put it before " + IsoDate(calendar.known_first())
                         : " would put it past " + PastKnownEnd(calendar)));
    }
    sp.new_start = *ns;
    sp.new_end = *ne;
    out->push_back(sp);
  }
  SortByNewStart(out);
  return Status::OK();
}

// The records a bump writes: each plan with its new dates in place, in record order, so that
// they are read (here and when written) in file order.
Status MakeMoves(platform::Table& t, const planfiles::PlanFieldIndex& at,
                 const std::vector<ScheduledPlan>& out, PlanChanges* changes) {
  std::vector<const ScheduledPlan*> by_recno;
  by_recno.reserve(out.size());
  for (const ScheduledPlan& sp : out) by_recno.push_back(&sp);
  std::sort(by_recno.begin(), by_recno.end(),
            [](const ScheduledPlan* a, const ScheduledPlan* b) { return a->recno < b->recno; });
  changes->rewritten.reserve(out.size());
  for (const ScheduledPlan* p : by_recno) {
    const ScheduledPlan& sp = *p;
    std::string r(static_cast<size_t>(t.record_length()), ' ');
    Status s = t.Read(sp.recno, r.data());
    if (s.ok()) s = planfiles::SetDates(t, at, r.data(), sp.new_start, sp.new_end);
    if (!s.ok()) return s;
    changes->rewritten.emplace_back(sp.recno, std::move(r));
  }
  return Status::OK();
}

// The copies, made one at a time in their new date order (from their held records when there
// are) and handed to `append`: each a new plan with the new dates (class and lesson as asked)
// and every section copied whole into blocks of its own. Every field is written through the
// table.
Status MakeCopies(platform::Table& t, const planfiles::PlanFieldIndex& at, const ScheduleArgs& args,
                  const ScheduleClasses& classes, const std::vector<ScheduledPlan>& out,
                  const HeldRecords& held, const std::function<Status(const NewPlan&)>& append) {
  const size_t length = static_cast<size_t>(t.record_length());
  std::string old(length, ' ');
  NewPlan np;
  np.memos.resize(planfiles::kSectionCount);
  for (const ScheduledPlan& sp : out) {
    const char* kept = held.Find(sp.recno, length);
    Status s = kept != nullptr ? Status::OK() : t.Read(sp.recno, old.data());
    if (kept != nullptr) old.assign(kept, length);
    // The sections of a plan lie side by side: one read for them all.
    uint32_t lo = UINT32_MAX, hi = 0;
    for (int i = 0; s.ok() && i < planfiles::kSectionCount; ++i) {
      const platform::FieldDesc& f =
          t.fields()[static_cast<size_t>(at.sections[static_cast<size_t>(i)])];
      uint32_t block = 0;
      if (platform::DecodeMemoRef(old.data() + f.offset, &block) && block != 0) {
        lo = std::min(lo, block);
        hi = std::max(hi, block);
      }
    }
    if (s.ok() && hi != 0) s = t.PrefetchMemo(lo, hi);
    np.record = old;
    char* r = np.record.data();
    if (s.ok()) s = planfiles::SetDates(t, at, r, sp.new_start, sp.new_end);
    if (s.ok() && args.new_class) s = planfiles::SetClass(t, at, r, classes.new_class);
    if (s.ok() && args.renumber) s = planfiles::SetLesson(t, at, r, sp.new_lesson);
    for (int i = 0; s.ok() && i < planfiles::kSectionCount; ++i) {
      auto& [field, text] = np.memos[static_cast<size_t>(i)];
      field = at.sections[static_cast<size_t>(i)];
      s = planfiles::ReadSection(t, at, old.data(), i, &text);
      if (s.ok()) s = planfiles::ClearSection(t, at, r, i);
    }
    if (s.ok()) s = append(np);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace

Status SchedulePlans(platform::FileSystem& fs, const PlanFiles& files, const ScheduleArgs& args,
                     SchoolCalendar& calendar, const Date& today, ScheduleResult* result) {
  std::unique_ptr<platform::Table> t;
  IndexKey key;
  Status s = OpenForChange(fs, files, &t, &key);
  if (!s.ok()) return s;
  const planfiles::PlanFieldIndex at(*t);
  ScheduleClasses classes;
  s = CheckClasses(args, &classes);
  std::vector<Plan> chosen;
  if (s.ok()) s = ChoosePlans(*t, at, args, *classes.wanted, &chosen, result);
  if (s.ok() && args.copy) s = CheckCopyFits(args, chosen.size());
  if (s.ok()) WorkOutCalendarFor(args, chosen, &calendar);
  if (s.ok()) {
    s = args.copy ? PlaceCopies(chosen, args, calendar, &result->plans)
                  : MovePlans(chosen, args, calendar, &result->plans);
  }
  if (!s.ok() || args.dry_run) return s;
  chosen = {};
  PlanChanges changes;
  HeldRecords held;
  if (args.copy) {
    s = held.Read(*t, result->plans);
    if (!s.ok()) return s;
    // The copies are read from the plan table as they are written: the records it had stay
    // as they are (the copies go onto its end).
    changes.more_added = [&](const std::function<Status(const NewPlan&)>& append) {
      return MakeCopies(*t, at, args, classes, result->plans, held, append);
    };
  } else {
    s = MakeMoves(*t, at, result->plans, &changes);
    if (!s.ok()) return s;
    t.reset();
  }
  WriteResult written;
  s = WritePlanChanges(fs, files, key, changes, today, &written);
  t.reset();
  result->written = written.written;
  result->count_capped_at = written.count_capped_at;
  return s;
}

std::string ScheduleSummary(const ScheduleArgs& args, const ScheduleResult& r) {
  std::string line = args.dry_run ? (args.copy ? "would copy " : "would move ")
                                  : (args.copy ? "copied " : "moved ");
  line += Plural(r.plans.size(), "plan", "plans");
  if (!args.copy) {
    line += std::string(" ") + (args.days < 0 ? "back " : "") + "by " +
            Plural(static_cast<size_t>(args.days < 0 ? -args.days : args.days), "school day",
                   "school days");
  }
  if (!r.plans.empty()) {
    Date first = r.plans.front().new_start, last = first;
    for (const ScheduledPlan& p : r.plans) last = std::max({last, p.new_start, p.new_end});
    line += ", " + IsoDate(first) + " .. " + IsoDate(last);
  }
  if (r.undated > 0)
    line += " (" + Plural(r.undated, "plan", "plans") + " without a start date left out)";
  line += CountCappedNote(r.count_capped_at);
  if (args.dry_run) line += "; nothing was written (--dry-run)";
  return line;
}

std::string ScheduleTable(const ScheduleResult& r) {
  std::string out = "old START .. END             new START .. END          LESSON  TITLE\n";
  auto lesson = [](double v) {
    std::string s;
    platform::FormatNumber(v, 4, 0, &s);
    return s;
  };
  for (const ScheduledPlan& p : r.plans) {
    out += IsoDate(p.old_start) + " .. " + IsoDate(p.old_end) + "  ->  " + IsoDate(p.new_start) +
           " .. " + IsoDate(p.new_end) + "  ";
    out += p.new_lesson == p.old_lesson ? "      " + lesson(p.new_lesson)
                                        : lesson(p.old_lesson) + "->" + lesson(p.new_lesson);
    out += "  " + p.title + "\n";
  }
  return out;
}

}  // namespace companion
