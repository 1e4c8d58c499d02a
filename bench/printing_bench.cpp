// Print runs to file over a large plan table, against copying a file of the same size.
//
// What is measured: the listing (QUILSLST.TXT) and the whole plans (QUILS.TXT) of every plan in
// the table, written to file exactly as the program writes them (destination question answered
// "F", poll points, page arithmetic, memo reads), each followed in the same iteration by copying
// a file of the size just written (read and write through a 64 KiB buffer). Each run reports
// its time and "x_copy", the ratio of the print time to the copy time.
//
// Data: the table made by gen_plans.py, $QB_BENCH_PLANS (default
// /work/benchdata/plans100000.dbf, with its .dbt beside it). Work files go to a temporary
// directory that is removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/app_state.h"
#include "platform/db/work_areas.h"
#include "platform/output/line_output.h"
#include "platform/testing/scripted_runtime.h"
#include "printing/listing.h"
#include "printing/plan_prints.h"
#include "printing/print_run.h"

namespace {

namespace fs = std::filesystem;

std::string PlansPath() {
  const char* env = std::getenv("QB_BENCH_PLANS");
  return env && *env ? env : "/work/benchdata/plans100000.dbf";
}

// The temporary program directory with the plan table as PLANS.dat and PLANS.dbt.
struct Workspace : bench_support::PlanWorkspace {
  Workspace() : PlanWorkspace("qb_print_bench", PlansPath()) {}
};

Workspace& Work() {
  static Workspace w;
  return w;
}

double CopySeconds(const fs::path& from, const fs::path& to) {
  auto start = std::chrono::steady_clock::now();
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n <= 0) break;
    if (::write(out, buf.data(), static_cast<size_t>(n)) != n) break;
  }
  ::close(in);
  ::close(out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Product>
void PrintToFile(benchmark::State& state, const char* file_name, Product product) {
  Workspace& w = Work();
  double print_total = 0, copy_total = 0;
  uintmax_t bytes = 0;
  for (auto _ : state) {
    platform::FileSetup files;
    files.start_dir = w.dir.string();
    files.env = [](const std::string&) { return std::optional<std::string>(); };
    platform::ScriptedRuntime run(std::move(files));
    frame::AppState st;
    st.LAZ = "D";
    st.CPI = "M  ";
    st.BOLDR = "E  ";
    st.BOLDO = "F  ";
    st.DDH = "W  ";
    st.PROF = "Ann Teacher";
    st.SCHOL = "Hill School";
    st.PMETHOD = "Method Of Instruction";
    st.PGOAL = "Goals Of The Lesson";
    st.POBJECT = "Learning Outcomes";
    st.PMATERIAL = "Materials Needed";
    st.PEVAL = "Evaluation Of Learning";
    run.rt->db().Select(1);
    run.rt->db().Use("PLANS.dat");
    run.rt->db().GoTop();
    run.term->Type("f");

    auto start = std::chrono::steady_clock::now();
    {
      printing::PrintRun pr(*run.rt, st);
      if (!pr.AskDestination(file_name)) state.SkipWithError("destination refused");
      product(pr);
      if (!run.rt->output().CloseAlternate().ok()) state.SkipWithError("print file not closed");
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    print_total += seconds;
    bytes = fs::file_size(w.dir / file_name);
    copy_total += CopySeconds(w.dir / file_name, w.dir / "COPY.TXT");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["copy_s"] = copy_total / static_cast<double>(state.iterations());
  state.counters["x_copy"] = print_total / copy_total;
}

void BM_ListingToFile(benchmark::State& state) {
  PrintToFile(state, "QUILSLST.TXT", [](printing::PrintRun& pr) { printing::PrintListing(pr); });
}

void BM_WholePlansToFile(benchmark::State& state) {
  PrintToFile(state, "QUILS.TXT", [](printing::PrintRun& pr) { printing::PrintWholePlans(pr); });
}

}  // namespace

BENCHMARK(BM_ListingToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholePlansToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
