// companion_bench: exporting and checking a plan table made by gen_plans.py, each measured
// beside reading the table and memo files once in the same run, and reported as a ratio to
// that read.
//
// What each run does, on copies of the data set's files in a scratch directory with a title
// index built once:
//   read/files    reads the table and the memo file from start to end through a 1 MiB buffer
//                 (the least an export or a check of every section has to do);
//   export/csv    the export as quillbinder-files does it: every plan in title order, written
//                 to a file as CSV;
//   export/jsonl  the same as JSON Lines;
//   check         every check of the check command: table, memo header and every section's
//                 reference and end, index structure and entries against the records;
//   search/common the search command for two words that many plans hold ("fractions review");
//   search/none   the search for a word no plan holds, so every text is read to its end.
// QB_BENCH_DATA names the data set's base (BASE.dbf, BASE.dbt); scratch files go beside it.
// Pick runs with --benchmark_filter. After the runs one line per run gives its ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "companion/exchange/export_plans.h"
#include "companion/files/plan_check.h"
#include "companion/files/plan_index.h"
#include "companion/views/plan_search.h"
#include "planfiles/plan_record.h"
#include "platform/db/table.h"
#include "platform/dos/file_system.h"

namespace {

namespace fs = std::filesystem;

std::string g_base;
fs::path g_scratch;

companion::PlanFiles Files() {
  companion::PlanFiles f;
  f.table = (g_scratch / "PLANS.DAT").string();
  f.memo = (g_scratch / "PLANS.DBT").string();
  f.index = (g_scratch / "PLANS.NTX").string();
  f.base = "PLANS";
  return f;
}

uint64_t ReadWhole(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) std::exit(1);
  std::string buf(1 << 20, '\0');
  uint64_t total = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<uint64_t>(n);
  close(fd);
  return total;
}

void ReadFiles(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadWhole(g_scratch / "PLANS.DAT") +
                             ReadWhole(g_scratch / "PLANS.DBT"));
  }
}

void Export(benchmark::State& state, bool json_lines) {
  platform::PosixFileSystem posix;
  companion::ExportOptions options;
  options.json_lines = json_lines;
  const fs::path out = g_scratch / "EXPORT.OUT";
  for (auto _ : state) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    companion::ExportResult result;
    platform::Status s = companion::ExportPlans(
        posix, Files(), options,
        [fd](std::string_view piece) {
          return write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size())
                     ? platform::Status::OK()
                     : platform::Status::IOError("write");
        },
        &result);
    close(fd);
    if (!s.ok() || result.plans == 0) {
      state.SkipWithError(s.ToString().c_str());
      break;
    }
    state.counters["plans"] = static_cast<double>(result.plans);
  }
}

void Check(benchmark::State& state) {
  platform::PosixFileSystem posix;
  for (auto _ : state) {
    companion::CheckReport report;
    platform::Status s = companion::CheckPlanFiles(posix, Files(), &report);
    if (!s.ok() || !report.sound()) {
      state.SkipWithError(s.ok() ? companion::FormatProblem(report.problems[0]).c_str()
                                 : s.ToString().c_str());
      break;
    }
    state.counters["plans"] = report.plans;
  }
}

void Search(benchmark::State& state, std::vector<std::string> words) {
  platform::PosixFileSystem posix;
  companion::SearchArgs args;
  args.words = words;
  for (auto _ : state) {
    std::string out;
    size_t found = 0;
    platform::Status s = companion::SearchPlans(
        posix, Files(), args, [&out](std::string_view line) { out.append(line); }, &found);
    if (!s.ok()) {
      state.SkipWithError(s.ToString().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
    state.counters["hits"] = static_cast<double>(found);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("QB_BENCH_DATA");
  g_base = base != nullptr ? base : "/work/benchdata/plans100000";
  if (!fs::exists(g_base + ".dbf") || !fs::exists(g_base + ".dbt")) {
    std::fprintf(stderr, "no data set at %s (.dbf, .dbt): run /work/shared/bench/gen_plans.py\n",
                 g_base.c_str());
    return 1;
  }
  g_scratch = fs::path(g_base).parent_path() / "companion_bench_scratch";
  fs::create_directories(g_scratch);
  fs::copy_file(g_base + ".dbf", g_scratch / "PLANS.DAT", fs::copy_options::overwrite_existing);
  fs::copy_file(g_base + ".dbt", g_scratch / "PLANS.DBT", fs::copy_options::overwrite_existing);
  {
    platform::PosixFileSystem posix;
    std::unique_ptr<platform::Table> t;
    platform::Status s = platform::Table::Open(posix, Files().table, Files().memo, false, &t);
    if (s.ok())
      s = companion::BuildPlanIndex(posix, *t, Files().index, {planfiles::kTitleOrderKey, false});
    if (!s.ok()) {
      std::fprintf(stderr, "cannot index the data set: %s\n", s.ToString().c_str());
      return 1;
    }
  }

  benchmark::RegisterBenchmark("read/files", ReadFiles)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("export/csv", Export, false)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("export/jsonl", Export, true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("check", Check)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("search/common", Search,
                               std::vector<std::string>{"fractions", "review"})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("search/none", Search, std::vector<std::string>{"zyzzyva"})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times();
  auto read = t.find("read/files");
  if (read != t.end()) {
    for (const char* name :
         {"export/csv", "export/jsonl", "check", "search/common", "search/none"}) {
      auto it = t.find(name);
      if (it != t.end()) {
        std::printf("%-13s %.2f x reading the table and memo files once\n", name,
                    it->second / read->second);
      }
    }
  }
  benchmark::Shutdown();
  fs::remove_all(g_scratch);
  return 0;
}
