// Copy and bump along the school calendar.
#include "companion/plan_schedule.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "companion/import_plans.h"
#include "companion/plan_text.h"
#include "platform/base/text.h"
#include "platform/db/table.h"
#include "platform/db/table_format.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

using platform::Plural;

// A whole number of at most nine digits with an optional sign.
bool ParseWhole(const std::string& text, int64_t* value) {
  // Skips one sign. Empty text and a sign alone both leave nothing after `i` and are refused. Nine
  // digits keep the value within 999999999, which also fits an int, so callers may narrow it.
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // "-42" gives 4, then 42, and the sign is applied at the end.
    v = v * 10 + (text[i] - '0');
  }
  *value = text[0] == '-' ? -v : v;
  return true;
}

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
    // The first guess at how far to look on each side: a shift by 5 looks 2 * 5 + 14 = 24 calendar
    // days away.
    int64_t margin = 2 * (n < 0 ? -n : n) + 14;
    for (;;) {
      Cover(std::max(first, d.julian() - margin), std::min(last, d.julian() + margin));
      // Where counting starts when `d` is itself a day off depends on the direction. With school
      // days 10 to 14 and 17, moving 14 by 1 finds index 5 and gives 17, and moving it by -2 goes
      // from index 4 to 2 and gives 12. From 15, a day off, 1 gives 17 and -1 gives 14.
      const auto at = n > 0 ? std::upper_bound(days_.begin(), days_.end(), d.julian())
                            : std::lower_bound(days_.begin(), days_.end(), d.julian());
      const int64_t i = (at - days_.begin()) + (n > 0 ? n - 1 : n);
      if (i >= 0 && i < static_cast<int64_t>(days_.size())) return Date::FromJulian(days_[i]);
      // An index outside the list means that too few days were covered on that side. The answer is
      // "none" when that side already reaches the calendar's end; otherwise a wider range is
      // tried.
      if ((i < 0 && lo_ == first) || (i >= 0 && hi_ == last)) return std::nullopt;
      // Doubling brings the range to the calendar's ends in a few rounds, where the test above
      // stops the loop.
      margin *= 2;
    }
  }

 private:
  void Cover(int64_t lo, int64_t hi) {
    // A covered range can hold no school day at all, so an empty `days_` alone does not mean that
    // nothing was covered; `hi_ >= lo_` does that.
    if (!days_.empty() || hi_ >= lo_) {
      if (lo >= lo_ && hi <= hi_) return;
      // The range grows and never shrinks, so days found for one plan stay available for the next.
      // The list is then worked out anew for the whole range, which keeps it sorted for the
      // searches in Shift.
      lo = std::min(lo, lo_);
      hi = std::max(hi, hi_);
    }
    days_ = calendar_.SchoolDays(Date::FromJulian(lo), Date::FromJulian(hi));
    lo_ = lo;
    hi_ = hi;
  }

  // Held by reference, so the calendar must outlive this object.
  const SchoolCalendar& calendar_;
  std::vector<int64_t> days_;
  // An upper end below the lower one marks that nothing has been covered yet.
  int64_t lo_ = 1, hi_ = 0;
};

// One plan as read: its record and the fields the schedule works on.
struct Plan {
  uint32_t recno = 0;
  // The whole row, flag byte included, so the changed or copied row can be built later without
  // reading the table again.
  std::string record;
  Date start, end;
  double lesson = 0;
};

// The days a copy or bump can reach, for the calendar's repeating events: the chosen plans'
// span and, for a copy, the span from --start; widened by what the move could need on a
// crowded calendar (two calendar weeks for each school day moved, a year beside).
void WorkOutCalendarFor(const ScheduleArgs& args, const std::vector<Plan>& chosen,
                        SchoolCalendar* calendar) {
  // Needs at least one chosen plan; SchedulePlans returns before this when there is none.
  Date first = chosen[0].start, last = chosen[0].start;
  for (const Plan& p : chosen) {
    first = std::min(first, p.start);
    // START is taken in as well because END may be blank or lie before it.
    last = std::max({last, p.start, p.end});
  }
  const int64_t year = 366;
  if (args.copy) {
    // Opens at the earlier of the old span and --start, since the old school days are counted too.
    // Plans spanning 30 days are given 2 * 30 + 366 = 426 days after --start.
    calendar->WorkOut(std::min(first, args.start),
                      args.start.AddDays(2 * (last.julian() - first.julian()) + year));
    return;
  }
  const int64_t moved = args.days < 0 ? -args.days : args.days;
  // A move by 10 school days allows 14 * 10 + 366 = 506 days on either side. The cap holds a
  // nine-digit --days to a sensible count, and the bounds below keep both ends between day 1 and
  // the last school date.
  const int64_t margin = std::min<int64_t>(14 * moved + year, LastSchoolDate().julian());
  calendar->WorkOut(Date::FromJulian(std::max(first.julian() - margin, int64_t{1})),
                    Date::FromJulian(std::min(last.julian() + margin,
                                              LastSchoolDate().julian())));
}

// Why a result past the last day the calendar knows is refused.
std::string PastKnownEnd(const SchoolCalendar& calendar) {
  // Names the worked-out end when that is what stopped the command; in other cases the limit is
  // the last school date itself.
  return calendar.repeats() && calendar.known_last() < LastSchoolDate()
             ? IsoDate(calendar.known_last()) +
                   ", the last day the calendar's repeating events are worked out for (the "
                   "span the command can reach)"
             : IsoDate(LastSchoolDate());
}

}  // namespace

// Returns false with the reason in `why`. `usage` tells the two kinds of failure apart: true for
// an unknown option, a missing value or a missing required option, false for a value that cannot
// be used. An option given twice keeps its last value, and on failure `a` may be partly filled.
bool ParseScheduleArgs(bool copy, const std::vector<std::string>& o, ScheduleArgs* a,
                       std::string* why, bool* usage) {
  const std::string command = copy ? "copy" : "bump";
  a->copy = copy;
  *usage = false;
  bool have_start = false, have_from = false, have_days = false;
  // Returns false so that a branch can set the reason and leave in one statement; `usage` stays
  // false.
  auto value_error = [&](const std::string& text) {
    *why = text;
    return false;
  };
  for (size_t i = 0; i < o.size(); ++i) {
    const std::string& name = o[i];
    if (name == "--dry-run") {
      a->dry_run = true;
      continue;
    }
    // Options of the other command count as unknown: --days is unexpected for copy, and --to for
    // bump.
    const bool known = name == "--class" || name == "--from" || name == "--calendar" ||
                       name == "--weekdays" ||
                       (copy && (name == "--to" || name == "--lessons" || name == "--start" ||
                                 name == "--new-class" || name == "--renumber")) ||
                       (!copy && name == "--days");
    if (!known || i + 1 >= o.size()) {
      *usage = true;
      *why = command + ": " + (known ? name + " needs a value" : "unexpected " + name);
      return false;
    }
    // Takes the next argument as it stands, even one that begins with dashes: after --class,
    // "--from" would be the class.
    const std::string& v = o[++i];
    auto date = [&](Date* d) {
      if (ParseIsoDate(v, d)) return true;
      *why = name + ": \"" + v + "\" is not a date (YYYY-MM-DD)";
      return false;
    };
    if (name == "--class") {
      a->cls = v;
    } else if (name == "--from") {
      if (!date(&a->from)) return false;
      have_from = true;
    } else if (name == "--to") {
      if (!date(&a->to)) return false;
    } else if (name == "--start") {
      if (!date(&a->start)) return false;
      if (a->start < FirstSchoolDate())
        return value_error("--start: " + v + " is before 1900-01-01");
      have_start = true;
    } else if (name == "--calendar") {
      a->calendar = v;
    } else if (name == "--weekdays") {
      std::string w;
      if (!ParseWeekdays(v, &a->weekdays, &w)) return value_error("--weekdays: " + w);
    } else if (name == "--new-class") {
      a->new_class = v;
    } else if (name == "--renumber") {
      int64_t n = 0;
      if (!ParseWhole(v, &n)) return value_error("--renumber: \"" + v + "\" is not a whole number");
      a->renumber = static_cast<int>(n);  // nine digits at most: said as given when it does not fit
    } else if (name == "--days") {
      if (!ParseWhole(v, &a->days))
        return value_error("--days: \"" + v + "\" is not a whole number");
      if (a->days == 0) return value_error("--days: 0 moves nothing");
      have_days = true;
    } else if (name == "--lessons") {
      // "3..7" splits into 3 and 7. Without dots the whole text serves as both ends, so "5" means
      // lesson 5 alone, while "3.." fails on its empty second half.
      size_t dots = v.find("..");
      int64_t n = 0, m = 0;
      if (!ParseWhole(v.substr(0, dots), &n) ||
          !ParseWhole(dots == std::string::npos ? v : v.substr(dots + 2), &m)) {
        return value_error("--lessons: \"" + v + "\" is not N..M (whole numbers)");
      }
      if (m < n) return value_error("--lessons: " + v + " ends before it starts");
      // Clamping both ends to the same limits keeps their order: 5..200000 becomes 5..100000.
      a->lessons = std::make_pair(static_cast<int>(std::clamp<int64_t>(n, -100000, 100000)),
                                  static_cast<int>(std::clamp<int64_t>(m, -100000, 100000)));
    }
  }
  if (copy && !have_start) {
    *usage = true;
    *why = "copy needs --start DATE, the new date of the first chosen school day";
    return false;
  }
  // Because --from is required, SchedulePlans drops plans without a START from a bump, and no
  // blank START reaches SchoolDayLine::Shift.
  if (!copy && (!have_from || !have_days)) {
    *usage = true;
    *why = "bump needs --from DATE and --days N";
    return false;
  }
  // Checked after the loop because the two may come in either order; equal dates choose a single
  // day.
  if (!a->from.blank() && !a->to.blank() && a->to < a->from) {
    return value_error("--to " + IsoDate(a->to) + " is before --from " + IsoDate(a->from));
  }
  return true;
}

// Chooses the plans, works out all their new dates into result->plans, and then, unless it is a
// dry run, builds the changed rows and hands them over in one call to WritePlanChanges. A plan
// that cannot be placed fails the whole command before that call, so the others are not moved
// without it.
Status SchedulePlans(platform::FileSystem& fs, const PlanFiles& files, const ScheduleArgs& args,
                     SchoolCalendar& calendar, const Date& today, ScheduleResult* result) {
  std::unique_ptr<platform::Table> t;
  IndexKey key;
  // The key obtained here is handed to WritePlanChanges at the end.
  Status s = OpenForChange(fs, files, &t, &key);
  if (!s.ok()) return s;
  // The references point into the table's field list and hold as long as `t` does.
  auto field = [&](const char* name) -> const platform::FieldDesc& {
    return t->fields()[static_cast<size_t>(t->FieldIndex(name))];
  };
  const platform::FieldDesc &title_f = field("TITLE"), &class_f = field("CLASS"),
                            &start_f = field("START"), &end_f = field("END");
  const int lesson_i = t->FieldIndex("LESSON");
  const platform::FieldDesc& lesson_f = t->fields()[static_cast<size_t>(lesson_i)];
  auto text_of = [](const std::string& rec, const platform::FieldDesc& f) {
    return rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
  };

  // The class is compared as the program's searches compare it: trailing blanks removed,
  // letters upper-cased; but whole, so that "Math" does not take "Math 2".
  std::string wanted_class, why;
  // Converted first, so that both the comparison and the length check below work on bytes as the
  // table stores them.
  if (!args.cls.empty() && !Utf8ToStored(args.cls, &wanted_class, &why)) {
    return Status::InvalidArgument("--class: the text " + why);
  }
  wanted_class = platform::ToUpperAscii(TrimRight(wanted_class));
  if (wanted_class.size() > static_cast<size_t>(class_f.length)) {
    return Status::InvalidArgument("--class: longer than " + std::to_string(class_f.length) +
                                   " characters, so no plan can have it");
  }
  std::string new_class;
  // Tests whether the option was given, not whether it has text: an empty --new-class clears the
  // class in the copies.
  if (args.new_class) {
    if (!Utf8ToStored(TrimRight(*args.new_class), &new_class, &why)) {
      return Status::InvalidArgument("--new-class: the text " + why);
    }
    if (new_class.size() > static_cast<size_t>(class_f.length)) {
      return Status::InvalidArgument("--new-class: longer than " + std::to_string(class_f.length) +
                                     " characters");
    }
  }

  // The chosen plans, in record order. Plans marked deleted are hidden everywhere, so they are
  // neither copied nor moved.
  std::vector<Plan> chosen;
  // One buffer serves every read, so whatever is kept of a record must be copied out of it.
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  for (uint32_t r = 1; r <= t->count(); ++r) {
    s = t->Read(r, rec.data());
    if (!s.ok()) return s;
    // The first byte of a record is its deletion flag; field offsets count from that byte.
    if (rec[0] == platform::kDeletedFlag) continue;
    if (!args.cls.empty() &&
        platform::ToUpperAscii(TrimRight(text_of(rec, class_f))) != wanted_class) {
      continue;
    }
    Plan p;
    p.recno = r;
    p.start = Date::FromDtos(text_of(rec, start_f));
    p.end = Date::FromDtos(text_of(rec, end_f));
    platform::Value v;
    s = t->Get(rec.data(), lesson_i, &v);
    if (!s.ok()) return s;
    // A LESSON that does not read as a number leaves 0, so such a plan is taken by --lessons 0..5
    // and left out by 1..5.
    if (const double* d = std::get_if<double>(&v)) p.lesson = *d;
    if (!args.from.blank() && (p.start.blank() || p.start < args.from)) continue;
    if (args.copy) {
      // Compares START alone: a plan that starts on or before --to is taken even if it ends later.
      if (!args.to.blank() && (p.start.blank() || args.to < p.start)) continue;
      if (args.lessons && (p.lesson < args.lessons->first || p.lesson > args.lessons->second)) {
        continue;
      }
      // Reached with a blank START when neither --from nor --to was given, since those tests
      // already drop such plans. The count is for the closing message.
      if (p.start.blank()) {
        ++result->undated;
        continue;
      }
    }
    p.record = rec;
    chosen.push_back(std::move(p));
  }
  if (chosen.empty()) {
    return Status::InvalidArgument(result->undated > 0 ? "none of the chosen plans has a start date"
                                                       : "no plan is chosen by these options");
  }
  auto title_of = [&](const Plan& p) {
    return StoredToUtf8(TrimRight(text_of(p.record, title_f)), false);
  };
  // Comes before the first question about school days, because the calendar's repeating events are
  // worked out for this span.
  WorkOutCalendarFor(args, chosen, &calendar);

  std::vector<ScheduledPlan>& out = result->plans;
  if (args.copy && args.renumber) {
    // Checking the two ends is enough, as no number between them is wider than both. Starting at
    // 98, five plans end at 98 + 5 - 1 = 102, which needs three places.
    const int64_t last_lesson =
        static_cast<int64_t>(*args.renumber) + static_cast<int64_t>(chosen.size()) - 1;
    std::string stored;
    if (!platform::FormatNumber(static_cast<double>(*args.renumber), lesson_f.length, 0, &stored) ||
        !platform::FormatNumber(static_cast<double>(last_lesson), lesson_f.length, 0, &stored)) {
      return Status::InvalidArgument("--renumber: lessons " + std::to_string(*args.renumber) +
                                     " to " + std::to_string(last_lesson) + " do not fit in " +
                                     std::to_string(lesson_f.length) + " places");
    }
  }
  if (args.copy) {
    // Each plan's place: the school days of the old span before its START, counted from the
    // first school day on or after the earliest START; its length: the school days from its
    // START to its END.
    Date first = chosen[0].start, last = chosen[0].start;
    for (const Plan& p : chosen) {
      first = std::min(first, p.start);
      last = std::max({last, p.start, p.end});
    }
    const std::vector<int64_t> old_days = calendar.SchoolDays(first, last);
    // Counts the old school days before `d`, or up to and including it when `after` is set. With
    // old days 10 to 14 and 17, a plan from 12 to 14 has place 2 and 5 - 2 = 3 days, and so takes
    // new days 2 to 4.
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
      // The highest place in use, plus one. Plans on days off after the last old school day get
      // the place just past the old list, so this can be one more than the old span holds.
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
      return Status::InvalidArgument(
          "the copies need " + std::to_string(needed) + " school days from " + IsoDate(args.start) +
          "; the calendar has only " + std::to_string(new_days.size()) + " before " +
          PastKnownEnd(calendar));
    }
    // `spans` was filled in the order of `chosen`, so one index serves both.
    for (size_t i = 0; i < chosen.size(); ++i) {
      const Plan& p = chosen[i];
      ScheduledPlan sp;
      sp.recno = p.recno;
      sp.title = title_of(p);
      sp.old_start = p.start;
      sp.old_end = p.end;
      sp.new_start = Date::FromJulian(new_days[spans[i].first]);
      // A blank END stays blank in the copy, though a day was counted for it. An END before its
      // START becomes the new START.
      sp.new_end = p.end.blank() ? Date() : Date::FromJulian(new_days[spans[i].second]);
      sp.old_lesson = sp.new_lesson = p.lesson;
      out.push_back(sp);
    }
    // Plans with the same new START keep their record order, which makes the numbering below
    // repeatable.
    std::stable_sort(out.begin(), out.end(), [](const ScheduledPlan& a, const ScheduledPlan& b) {
      return a.new_start < b.new_start;
    });
    if (args.renumber) {
      // Numbers follow the new dates and so are given after the sort: --renumber 5 makes three
      // plans 5, 6 and 7.
      for (size_t i = 0; i < out.size(); ++i)
        out[i].new_lesson = *args.renumber + static_cast<double>(i);
    }
  } else {
    // Shared by all the plans, so that overlapping stretches of the calendar are not worked out
    // again for each.
    SchoolDayLine line(calendar);
    for (const Plan& p : chosen) {
      ScheduledPlan sp;
      sp.recno = p.recno;
      sp.title = title_of(p);
      sp.old_start = p.start;
      sp.old_end = p.end;
      sp.old_lesson = sp.new_lesson = p.lesson;
      // START and END move separately, each by the same number of school days. A plan from a
      // Friday to the Saturday after it, moved by 1, begins and ends on Monday when that is the
      // next school day.
      std::optional<Date> ns = line.Shift(p.start, args.days);
      // Wrapped as a present but blank date, so that a plan without an END is not mistaken for a
      // shift that failed.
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
      out.push_back(sp);
    }
    // ScheduleSummary takes the first plan as the earliest, so this order matters beyond the
    // display.
    std::stable_sort(out.begin(), out.end(), [](const ScheduledPlan& a, const ScheduledPlan& b) {
      return a.new_start < b.new_start;
    });
  }
  // The result already holds everything the table and summary show.
  if (args.dry_run) return Status::OK();

  PlanChanges changes;
  // Record numbers start at 1, hence the extra slot. The pointers lead into `chosen`, which must
  // not change from here on.
  std::vector<const Plan*> by_recno(t->count() + 1, nullptr);
  for (const Plan& p : chosen) by_recno[p.recno] = &p;
  for (const ScheduledPlan& sp : out) {
    // A copy, because the original record is still needed for reading the sections below.
    std::string r = by_recno[sp.recno]->record;
    // Both dates are overwritten in place, eight characters each, so no other field shifts.
    std::memcpy(r.data() + start_f.offset, sp.new_start.Dtos().data(), 8);
    std::memcpy(r.data() + end_f.offset, sp.new_end.Dtos().data(), 8);
    if (!args.copy) {
      changes.rewritten.emplace_back(sp.recno, std::move(r));
      continue;
    }
    NewPlan np;
    if (args.new_class) {
      // Blanks first, or a shorter class would keep the old one's tail: "Art" over "Math 2" would
      // read "Arth 2".
      std::memset(r.data() + class_f.offset, ' ', static_cast<size_t>(class_f.length));
      std::memcpy(r.data() + class_f.offset, new_class.data(), new_class.size());
    }
    if (args.renumber) {
      std::string stored;
      // Fits, because both ends of the numbering were checked before any plan was placed.
      platform::FormatNumber(sp.new_lesson, lesson_f.length, 0, &stored);
      std::memcpy(r.data() + lesson_f.offset, stored.data(), stored.size());
    }
    // Every section is copied whole into blocks of its own.
    for (size_t f = 0; f < t->fields().size(); ++f) {
      if (t->fields()[f].type != 'M') continue;
      platform::Value v;
      s = t->Get(by_recno[sp.recno]->record.data(), static_cast<int>(f), &v);
      if (!s.ok()) return s;
      // Clears the reference to the original's text, so the copy does not share its blocks; the
      // text itself travels in `memos` under its field number.
      std::memset(r.data() + t->fields()[f].offset, ' ',
                  static_cast<size_t>(t->fields()[f].length));
      np.memos.emplace_back(static_cast<int>(f), std::get<std::string>(v));
    }
    np.record = std::move(r);
    changes.added.push_back(std::move(np));
  }
  // The table is closed before WritePlanChanges is given the same files. The field references end
  // with it and are not used past this point.
  t.reset();
  WriteResult written;
  s = WritePlanChanges(fs, files, key, changes, today, &written);
  // Filled in before the status is returned, so the caller also learns after a failure what
  // WritePlanChanges reported as written.
  result->written = written.written;
  result->count_capped_at = written.count_capped_at;
  return s;
}

// Builds the one-line report piece by piece, for instance "would move 3 plans back by 2 school
// days", then the span of new dates and any notes. The direction comes from the sign of --days and
// the number is shown without it.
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
    // The plans are sorted by new START, so the first one gives the beginning; the end has to be
    // searched for, since an early plan may run longest.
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

// Prints one row per plan in the order of the result, with old and new dates side by side.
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
    // An unchanged lesson is printed once behind six blanks, the width of a four-place number and
    // the arrow, so that titles line up with rows that show both numbers.
    out += p.new_lesson == p.old_lesson ? "      " + lesson(p.new_lesson)
                                        : lesson(p.old_lesson) + "->" + lesson(p.new_lesson);
    out += "  " + p.title + "\n";
  }
  return out;
}

}  // namespace companion
