// Pieces the benchmark programs share: a scratch program directory holding a generated plan
// table, and a reporter that keeps each run's time for the ratios printed at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// A temporary directory named after `name` with the table `source` (a .dbf with its .dbt
// beside it) copied in as PLANS.dat and PLANS.dbt; removed when it goes.
struct PlanWorkspace {
  PlanWorkspace(const std::string& name, const std::filesystem::path& source) {
    namespace fs = std::filesystem;
    dir = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path memo = source;
    memo.replace_extension(".dbt");
    fs::copy_file(source, dir / "PLANS.dat", fs::copy_options::overwrite_existing);
    fs::copy_file(memo, dir / "PLANS.dbt", fs::copy_options::overwrite_existing);
  }
  ~PlanWorkspace() { std::filesystem::remove_all(dir); }
  PlanWorkspace(const PlanWorkspace&) = delete;
  PlanWorkspace& operator=(const PlanWorkspace&) = delete;
  std::filesystem::path dir;
};

// Keeps each run's mean real time beside the usual console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration)
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& times() const { return times_; }

 private:
  std::map<std::string, double> times_;
};

}  // namespace bench_support
