// Measures the whole program, driven by keys on the scripted terminal, over plan tables of the
// sizes given: start-up to the main menu, Change with its first page, a title lookup, a
// selection by class, an erase, Indexing, Build For Speed and the listing to file. Each figure is
// the time from the key that starts the action to the next wait for a key once it is done, and is
// printed beside its ratio to reading the table file once in the same run.
//
//   program_bench SHARE_DIR DATA_BASE...   (DATA_BASE.dbf and .dbt as gen_plans.py writes them)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_program_dir.h"
#include "platform/db/work_areas.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace fs = std::filesystem;
using platform::KeyId;
using Clock = std::chrono::steady_clock;

namespace {

double ReadOnce(const fs::path& path) {
  auto start = Clock::now();
  std::ifstream in(path, std::ios::binary);
  static char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Step {
  const char* name;
  std::function<void(platform::ScriptedTerminal&)> keys;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SHARE_DIR DATA_BASE...\n", argv[0]);
    return 2;
  }
  const fs::path share = argv[1];
  std::printf("%-28s", "operation");
  for (int i = 2; i < argc; ++i) std::printf(" | %-24s", fs::path(argv[i]).filename().c_str());
  std::printf("\n");
  std::vector<std::vector<std::pair<double, double>>> table;  // per size: (seconds, ratio)
  std::vector<const char*> names;
  for (int i = 2; i < argc; ++i) {
    fs::path dir = fs::temp_directory_path() / "qb_program_bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(share))
      fs::copy(e.path(), dir / e.path().filename());
    fs::copy_file(std::string(argv[i]) + ".dbf", dir / "PLANS.DAT");
    fs::copy_file(std::string(argv[i]) + ".dbt", dir / "PLANS.DBT");
    platform::FileSetup files = bench::ProgramFiles(dir.string());
    bench::PrepareProgramDir(dir.string());
    double read = 1e30;
    for (int r = 0; r < 3; ++r) read = std::min(read, ReadOnce(dir / "PLANS.DAT"));

    platform::ScriptedRuntime s(std::move(files));
    s.term->set_mouse_capable(false);
    std::vector<Clock::time_point> marks;
    auto mark = [&](platform::ScriptedTerminal&) { marks.push_back(Clock::now()); };
    const std::vector<Step> steps = {
        {"start-up to the main menu", [](platform::ScriptedTerminal& t) { t.Type("x"); }},
        {"Change, first page", [](platform::ScriptedTerminal& t) { t.Type("c"); }},
        {"title lookup (no match)",
         [](platform::ScriptedTerminal& t) {
           t.Keys({KeyId::kEnd, KeyId::kEnter});
           t.Type("qqqq nothing\r");
         }},
        {"selection by class",
         [](platform::ScriptedTerminal& t) {
           t.Keys({KeyId::kEsc});
           t.Type("f");
           t.Type("c");
           t.Type("qqqq\r");
         }},
        {"an erase",
         [](platform::ScriptedTerminal& t) {
           t.Type("x");
           t.Keys({KeyId::kEsc});
           t.Type("e");
           t.Keys({KeyId::kEnter});
           t.Type("y");
         }},
        {"Indexing by title",
         [](platform::ScriptedTerminal& t) {
           t.Type("u");
           t.Type("i");
           t.Type("t");
         }},
        {"Build For Speed", [](platform::ScriptedTerminal& t) { t.Type("b"); }},
        {"listing to file",
         [](platform::ScriptedTerminal& t) {
           t.Keys({KeyId::kEsc});
           t.Type("l");
           t.Keys({KeyId::kEnter});
           t.Type("lf");
           t.Idle(1.0);  // the run polls the keyboard at every line
         }},
    };
    s.term->Checkpoint(mark);
    for (const Step& st : steps) {
      st.keys(*s.term);
      s.term->Checkpoint(mark);
    }
    s.term->Keys({KeyId::kEsc, KeyId::kEsc});
    s.term->Keys({KeyId::kEnter});
    try {
      program::QUILLBND(*s.rt);
    } catch (const platform::ProgramEnd&) {
    } catch (const platform::ScriptExhausted&) {
    }
    std::vector<std::pair<double, double>> row;
    for (size_t k = 0; k < steps.size(); ++k) {
      double secs = k + 1 < marks.size()
                        ? std::chrono::duration<double>(marks[k + 1] - marks[k]).count()
                        : -1;
      row.emplace_back(secs, secs / read);
      if (i == 2) names.push_back(steps[k].name);
    }
    table.push_back(row);
    fs::remove_all(dir);
  }
  for (size_t k = 0; k < names.size(); ++k) {
    std::printf("%-28s", names[k]);
    for (const auto& row : table)
      std::printf(" | %9.4f s %9.1f x read", row[k].first, row[k].second);
    std::printf("\n");
  }
  return 0;
}
