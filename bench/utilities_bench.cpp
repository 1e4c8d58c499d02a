// utilities_bench: Build For Speed and Crunch File on a plan table made by gen_plans.py, each
// measured beside copying the table and memo files in the same run, and reported as a ratio to
// that copy.
//
// What each run does, on fresh copies of the data set's files in a scratch directory:
//   copy/files        reads the table and memo files and writes copies of both, made durable
//                     (the least any rebuild that writes both files anew has to do);
//   build_for_speed   the rebuild in lesson order, then the title index rebuilt, as the menu
//                     option does it;
//   crunch_file       the rebuild in present order, then the index rebuilt.
// QB_BENCH_DATA names the data set's base (BASE.dbf, BASE.dbt); scratch files go beside it.
// Pick runs with --benchmark_filter. After the runs one line per rebuild gives its ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench_support.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_system.h"
#include "utilities/plan_rebuild.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

std::string g_base;
fs::path g_scratch;

// Copies `from` to `to` through a 1 MiB buffer and makes the copy durable.
void CopyDurably(const fs::path& from, const fs::path& to) {
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::fprintf(stderr, "cannot copy %s\n", from.c_str());
    std::exit(1);
  }
  std::string buf(1 << 20, '\0');
  ssize_t n;
  while ((n = read(in, buf.data(), buf.size())) > 0) {
    if (write(out, buf.data(), static_cast<size_t>(n)) != n) std::exit(1);
  }
  fdatasync(out);
  close(in);
  close(out);
}

// Fresh plan files in the scratch directory: PLANS.DAT, PLANS.DBT and a title index.
void FreshPlanFiles() {
  fs::copy_file(g_base + ".dbf", g_scratch / "PLANS.DAT", fs::copy_options::overwrite_existing);
  fs::copy_file(g_base + ".dbt", g_scratch / "PLANS.DBT", fs::copy_options::overwrite_existing);
  if (fs::exists(g_scratch / "INDEX.NTX")) {
    fs::copy_file(g_scratch / "INDEX.NTX", g_scratch / "PLANS.NTX",
                  fs::copy_options::overwrite_existing);
  }
  sync();  // the copies' own writing must not run on into the timed part
}

void Rebuild(benchmark::State& state, utilities::RebuildOrder order) {
  PosixFileSystem posix;
  ManualClock clock;
  Drives drives(posix, g_scratch.string(), [](const std::string&) { return std::nullopt; });
  FailureHooks hooks;
  for (auto _ : state) {
    state.PauseTiming();
    FreshPlanFiles();
    state.ResumeTiming();
    utilities::RebuildPaths paths{(g_scratch / "PLANS.DAT").string(),
                                  (g_scratch / "PLANS.DBT").string(),
                                  (g_scratch / "TEMP.DBF").string()};
    utilities::RebuildResult result;
    Status s = utilities::RebuildPlanFiles(posix, paths, order, clock.Today(), &result);
    if (!s.ok()) {
      state.SkipWithError(s.ToString().c_str());
      break;
    }
    WorkAreas db(posix, clock, drives, hooks);
    db.Use("PLANS.DAT", {"PLANS"});
    db.Reindex();
    db.Close();
    benchmark::DoNotOptimize(result.records);
  }
}

void CopyFiles(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FreshPlanFiles();
    state.ResumeTiming();
    CopyDurably(g_scratch / "PLANS.DAT", g_scratch / "COPY.DAT");
    CopyDurably(g_scratch / "PLANS.DBT", g_scratch / "COPY.DBT");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("QB_BENCH_DATA");
  g_base = base != nullptr ? base : "/work/benchdata/plans100000";
  if (!fs::exists(g_base + ".dbf") || !fs::exists(g_base + ".dbt")) {
    std::fprintf(stderr, "no data set at %s (.dbf, .dbt): run bench/utilities_bench.sh\n",
                 g_base.c_str());
    return 1;
  }
  g_scratch = fs::path(g_base).parent_path() / "utilities_bench_scratch";
  fs::create_directories(g_scratch);
  {
    // The title index the rebuilds bring up to date, made once.
    FreshPlanFiles();
    PosixFileSystem posix;
    ManualClock clock;
    Drives drives(posix, g_scratch.string(), [](const std::string&) { return std::nullopt; });
    FailureHooks hooks;
    WorkAreas db(posix, clock, drives, hooks);
    db.Use("PLANS.DAT");
    db.IndexOn("TITLE", "INDEX");
    db.Close();
  }

  benchmark::RegisterBenchmark("copy/files", CopyFiles)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("build_for_speed", Rebuild, utilities::RebuildOrder::kLesson)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("crunch_file", Rebuild, utilities::RebuildOrder::kPresent)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times();
  auto copy = t.find("copy/files");
  if (copy != t.end()) {
    for (const char* name : {"build_for_speed", "crunch_file"}) {
      auto it = t.find(name);
      if (it != t.end()) {
        std::printf("%-16s %.2f x copying the table and memo files\n", name,
                    it->second / copy->second);
      }
    }
  }
  benchmark::Shutdown();
  fs::remove_all(g_scratch);
  return 0;
}
