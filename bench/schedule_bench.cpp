// schedule_bench: copying a class's plans into the next school year beside importing the same
// plans from CSV, in the same run, reported as a ratio to the import.
//
// What each run does, in a scratch directory, on files restored before every iteration (the
// restoring is not timed):
//   import/csv   appends N plans from a CSV file (every value checked, sections included) to an
//                empty plan table indexed on START, as quillbinder-files import does;
//   import/more  the same import into the table that already holds those N plans, which is
//                where a copy starts from;
//   copy/year    copies those N plans, once imported, to the next school year with a holiday
//                calendar, as quillbinder-files copy does: every section copied whole, the
//                index rebuilt, the plan count raised.
// Both write N new plans through the same writing path. QB_BENCH_PLANS sets N (10000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "companion/exchange/import_plans.h"
#include "companion/files/plan_index.h"
#include "companion/year/plan_schedule.h"
#include "planfiles/plan_record.h"
#include "platform/db/table.h"
#include "platform/dos/file_system.h"

namespace {

namespace fs = std::filesystem;

fs::path g_dir;
std::string g_csv;
int g_plans = 10000;
const platform::Date kToday = platform::Date::FromDtos("20260801");

companion::PlanFiles Files() {
  companion::PlanFiles f;
  f.table = (g_dir / "PLANS.DAT").string();
  f.memo = (g_dir / "PLANS.DBT").string();
  f.index = (g_dir / "PLANS.NTX").string();
  f.base = "PLANS";
  return f;
}

void Save(const std::string& suffix) {
  for (const char* n : {"PLANS.DAT", "PLANS.DBT", "PLANS.NTX"}) {
    fs::copy_file(g_dir / n, g_dir / (std::string(n) + suffix),
                  fs::copy_options::overwrite_existing);
  }
}
void Restore(const std::string& suffix) {
  for (const char* n : {"PLANS.DAT", "PLANS.DBT", "PLANS.NTX"}) {
    fs::copy_file(g_dir / (std::string(n) + suffix), g_dir / n,
                  fs::copy_options::overwrite_existing);
  }
}

// Plans of one school year: a lesson a school day from 2025-09-01, five sections of ordinary
// lesson-plan length.
std::string MakeCsv(int n) {
  std::string csv =
      "TITLE,CLASS,START,END,DATES,LESSON,METHOD,GOALS,OUTCOMES,MATERIALS,EVALUATION\r\n";
  platform::Date d = platform::Date::FromDtos("20250901");
  for (int i = 0; i < n; ++i) {
    while (d.DayOfWeek() == 1 || d.DayOfWeek() == 7) d = d.AddDays(1);
    const std::string day = companion::IsoDate(d);
    const std::string k = std::to_string(i + 1);
    csv += "Lesson " + k + ",Grade " + std::to_string(i % 8 + 1) + "," + day + "," + day + ",1," +
           std::to_string(i % 9999 + 1) + ",\"Warm-up, then group work on " + k +
           ".\r\nThen a short quiz.\",Know lesson " + k + " by heart,Can explain it to a " +
           "neighbour,\"Worksheet " + k + ", pencils, rulers\",Exit ticket " + k + "\r\n";
    if (i % 5 == 4) d = d.AddDays(1);  // five plans a day
  }
  return csv;
}

void Import(benchmark::State& state, const char* start) {
  platform::PosixFileSystem posix;
  for (auto _ : state) {
    state.PauseTiming();
    Restore(start);
    state.ResumeTiming();
    companion::ImportResult result;
    platform::Status s =
        companion::ImportPlans(posix, Files(), g_csv, companion::ImportOptions(), kToday, &result);
    if (!s.ok() || result.added != static_cast<uint32_t>(g_plans)) {
      state.SkipWithError(s.ok() ? "not every plan was imported" : s.ToString().c_str());
      break;
    }
    state.counters["plans"] = result.added;
  }
}

void Copy(benchmark::State& state) {
  platform::PosixFileSystem posix;
  companion::ScheduleArgs args;
  args.start = platform::Date::FromDtos("20260901");
  companion::SchoolCalendar calendar;
  calendar.AddDaysOff(platform::Date::FromDtos("20261123"), platform::Date::FromDtos("20261127"));
  calendar.AddDaysOff(platform::Date::FromDtos("20261221"), platform::Date::FromDtos("20270101"));
  for (auto _ : state) {
    state.PauseTiming();
    Restore(".full");
    state.ResumeTiming();
    companion::ScheduleResult result;
    platform::Status s = companion::SchedulePlans(posix, Files(), args, calendar, kToday, &result);
    if (!s.ok() || result.plans.size() != static_cast<size_t>(g_plans)) {
      state.SkipWithError(s.ok() ? "not every plan was copied" : s.ToString().c_str());
      break;
    }
    state.counters["plans"] = static_cast<double>(result.plans.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* n = std::getenv("QB_BENCH_PLANS")) g_plans = std::max(1, std::atoi(n));
  g_dir = fs::temp_directory_path() / ("schedule_bench_" + std::to_string(getpid()));
  fs::create_directories(g_dir);
  g_csv = MakeCsv(g_plans);
  {
    // An empty plan table indexed on START, and the same table once the plans are in it.
    platform::PosixFileSystem posix;
    const std::vector<platform::FieldDesc> fields = planfiles::PlanTableFields();
    platform::Status s =
        platform::Table::Create(posix, Files().table, Files().memo, fields, kToday);
    std::unique_ptr<platform::Table> t;
    if (s.ok()) s = platform::Table::Open(posix, Files().table, Files().memo, false, &t);
    if (s.ok())
      s = companion::BuildPlanIndex(posix, *t, Files().index, {planfiles::kDateOrderKey, false});
    t.reset();
    if (s.ok()) Save(".empty");
    companion::ImportResult result;
    if (s.ok()) s = companion::ImportPlans(posix, Files(), g_csv, {}, kToday, &result);
    if (s.ok()) Save(".full");
    if (!s.ok()) {
      std::fprintf(stderr, "cannot make the plan files: %s\n", s.ToString().c_str());
      fs::remove_all(g_dir);
      return 1;
    }
  }

  benchmark::RegisterBenchmark("import/csv", Import, ".empty")
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("import/more", Import, ".full")
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("copy/year", Copy)->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times();
  auto copy = t.find("copy/year");
  for (const auto& [name, what] :
       {std::pair<const char*, const char*>{"import/csv", "into an empty table"},
        {"import/more", "into the table that holds them"}}) {
    auto import = t.find(name);
    if (import != t.end() && copy != t.end()) {
      std::printf("copy/year     %.2f x importing the same %d plans from CSV %s\n",
                  copy->second / import->second, g_plans, what);
    }
  }
  fs::remove_all(g_dir);
  return 0;
}
