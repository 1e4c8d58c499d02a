// program_start_bench: the program's start-up to its main menu, and one Erase, on a program
// directory holding a big plan table. Each run is its own process, so that its max RSS is its own;
// bench_report.py alternates the runs with their peers.
//
//   program_start_bench prepare SHARE_DIR DIR   the shipped files beside DIR's PLANS.DAT and
//                                               PLANS.DBT, the data drive set to C, a title index
//   program_start_bench startup DIR             seconds from the start to the main menu's wait
//                                               (the title screen's key typed at once)
//   program_start_bench erase DIR               seconds from the "Are You Sure?" answer to the
//                                               next wait (the first plan in title order erased)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_program_dir.h"
#include "platform/db/work_areas.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

platform::FileSetup Files(const fs::path& dir) { return bench::ProgramFiles(dir.string()); }

int Prepare(const fs::path& share, const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(share)) {
    fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  bench::PrepareProgramDir(dir.string());
  return 0;
}

// Runs the program on `dir` with `script` queued; the times at its checkpoints.
std::vector<Clock::time_point> Run(const fs::path& dir, bool erase, Clock::time_point* start) {
  *start = Clock::now();
  platform::ScriptedRuntime s(Files(dir));
  s.term->set_mouse_capable(false);
  std::vector<Clock::time_point> marks;
  const bool show = std::getenv("QB_BENCH_SHOW") != nullptr;  // the screens at the waits
  auto mark = [&](platform::ScriptedTerminal&) {
    marks.push_back(Clock::now());
    for (int r = 0; show && r < 25; ++r) std::fprintf(stderr, "%s\n", s.Row(r).c_str());
  };
  s.term->Checkpoint(mark);  // the title screen waits
  s.term->Type("x");
  s.term->Checkpoint(mark);  // the main menu waits
  if (erase) {
    s.term->Type("e");
    s.term->Keys({platform::KeyId::kEnter});
    s.term->Checkpoint(mark);  // "Are You Sure?" waits
    s.term->Type("y");
    s.term->Checkpoint(mark);  // back at a wait once the plan is gone
  }
  try {
    program::QUILLBND(*s.rt);
  } catch (const platform::ProgramEnd&) {
  } catch (const platform::ScriptExhausted&) {
  }
  return marks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "prepare") == 0) return Prepare(argv[2], argv[3]);
  if (argc != 3 || (std::strcmp(argv[1], "startup") != 0 && std::strcmp(argv[1], "erase") != 0)) {
    std::fprintf(stderr, "usage: %s prepare SHARE_DIR DIR | startup DIR | erase DIR\n", argv[0]);
    return 2;
  }
  const bool erase = std::strcmp(argv[1], "erase") == 0;
  Clock::time_point start;
  const std::vector<Clock::time_point> marks = Run(argv[2], erase, &start);
  if (marks.size() < (erase ? 4u : 2u)) {
    std::fprintf(stderr, "the program did not reach the waits expected\n");
    return 1;
  }
  const Clock::time_point from = erase ? marks[2] : start;
  const Clock::time_point to = erase ? marks[3] : marks[1];
  std::printf("%.6f\n", std::chrono::duration<double>(to - from).count());
  return 0;
}
