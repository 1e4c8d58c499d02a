// The listing of a plan table printed to a PDF file, against writing the same listing to a text
// file.
//
// What is measured, in each iteration and side by side: the listing of every plan printed in
// the dot-matrix layout to a printer device that is a PDF file (the run's lines and codes, then
// the rendering of the job into the PDF, written whole and renamed into place when the job
// ends); the same listing written to QUILSLST.TXT as a file run; and the same printer run to a
// device that is a plain file (the printer's bytes, nothing rendered). The reported time is the
// PDF run's; "x_file" is its ratio to the text-file run and "x_raw" to the raw printer run.
// "pages" and "pdf_bytes" describe the PDF made.
// Beside it, the week at a glance (quillbinder-files week) of the same table: one busy week, and
// a year of weeks, each measured in the same iteration as the listing printed to a PDF;
// "x_listing_pdf" is the week's time as a ratio to that listing.
//
// Data: the table made by gen_plans.py, $QB_BENCH_PLANS (default
// /work/benchdata/plans10000.dbf, with its .dbt beside it). Work files go to a temporary
// directory that is removed afterwards.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "companion/companion.h"
#include "frame/app_state.h"
#include "platform/db/work_areas.h"
#include "platform/output/line_output.h"
#include "platform/output/printer_device.h"
#include "platform/testing/scripted_runtime.h"
#include "printing/listing.h"
#include "printing/print_run.h"

namespace {

namespace fs = std::filesystem;

std::string PlansPath() {
  const char* env = std::getenv("QB_BENCH_PLANS");
  return env && *env ? env : "/work/benchdata/plans10000.dbf";
}

// The temporary program directory with the plan table as PLANS.dat and PLANS.dbt.
struct Workspace : bench_support::PlanWorkspace {
  Workspace() : PlanWorkspace("qb_pdf_bench", PlansPath()) {}
};

// One listing run: "p" to the printer device `device` (a path), "f" to QUILSLST.TXT. Seconds.
double Listing(const fs::path& dir, char destination, const fs::path& device) {
  platform::FileSetup files;
  files.start_dir = dir.string();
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
  run.rt->db().Select(1);
  run.rt->db().Use("PLANS.dat");
  run.rt->db().GoTop();
  if (destination == 'p')
    run.rt->output().SetPrinterDevice(std::make_unique<platform::PrinterDevice>(device.string()));
  run.term->Type(std::string(1, destination));

  auto start = std::chrono::steady_clock::now();
  {
    printing::PrintRun pr(*run.rt, st);
    if (pr.AskDestination("QUILSLST.TXT")) printing::PrintListing(pr);
    if (!run.rt->output().CloseAlternate().ok()) std::abort();  // a measurement of nothing
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int PdfPages(const fs::path& pdf) {
  // Each page object of the document names its type; the page tree itself is "/Pages".
  std::ifstream in(pdf, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  int pages = 0;
  for (size_t at = bytes.find("/Type /Page"); at != std::string::npos;
       at = bytes.find("/Type /Page", at + 1)) {
    if (bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  return pages;
}

void BM_ListingToPdf(benchmark::State& state) {
  Workspace w;
  fs::path pdf = w.dir / "LISTING.pdf";
  double pdf_total = 0, file_total = 0, raw_total = 0;
  for (auto _ : state) {
    double seconds = Listing(w.dir, 'p', pdf);
    state.SetIterationTime(seconds);
    pdf_total += seconds;
    file_total += Listing(w.dir, 'f', {});
    fs::remove(w.dir / "LISTING.prn");
    raw_total += Listing(w.dir, 'p', w.dir / "LISTING.prn");
  }
  if (!fs::exists(pdf)) {
    state.SkipWithError("no PDF was written");
    return;
  }
  state.counters["x_file"] = pdf_total / file_total;
  state.counters["x_raw"] = pdf_total / raw_total;
  state.counters["pages"] = PdfPages(pdf);
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(pdf));
}

// The week command on the workspace's table, `weeks` weeks from 2010-06-07. Seconds.
double Week(const fs::path& dir, int weeks) {
  companion::Environment env;
  env.start_dir = dir.string();
  env.env = [](const std::string&) { return std::optional<std::string>(); };
  std::ostringstream out, err;
  std::istringstream in;
  auto start = std::chrono::steady_clock::now();
  int rc = companion::RunCompanion({"--table", "PLANS.dat", "week", "2010-06-07", "--weeks",
                                    std::to_string(weeks), "--output", "WEEK.pdf"},
                                   env, out, err, in);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) std::fprintf(stderr, "week failed: %s", err.str().c_str());
  return seconds;
}

void BM_WeekPdf(benchmark::State& state) {
  Workspace w;
  const int weeks = static_cast<int>(state.range(0));
  double week_total = 0, listing_total = 0;
  for (auto _ : state) {
    double seconds = Week(w.dir, weeks);
    state.SetIterationTime(seconds);
    week_total += seconds;
    listing_total += Listing(w.dir, 'p', w.dir / "LISTING.pdf");
  }
  state.counters["x_listing_pdf"] = week_total / listing_total;
  state.counters["pages"] = PdfPages(w.dir / "WEEK.pdf");
}

}  // namespace

BENCHMARK(BM_WeekPdf)
    ->Arg(1)
    ->Arg(53)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ListingToPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
