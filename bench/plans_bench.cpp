// Measures the plan screens on a large plan table, each against reading the table file once in
// the same run: drawing a chooser page, a title lookup that matches nothing, a title lookup that
// matches only the last plan, a selection by date (matching nothing: a whole scan), and an erase
// with its compaction. Runs on the scripted terminal, so only the program's own work is timed.
//
//   plans_bench DATA_BASE   (DATA_BASE.dbf and DATA_BASE.dbt as gen_plans.py writes them)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame/app_state.h"
#include "frame/plan_table.h"
#include "frame/screen_conventions.h"
#include "plans/locator.h"
#include "platform/db/filters.h"
#include "platform/db/work_areas.h"
#include "platform/testing/scripted_runtime.h"
#include "platform/ui/menu.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::function<void()>& fn, int runs = 3) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}

void ReadFileOnce(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  static char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_BASE\n", argv[0]);
    return 2;
  }
  fs::path dir = fs::temp_directory_path() / "qb_plans_bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(std::string(argv[1]) + ".dbf", dir / "PLANS.DAT");
  fs::copy_file(std::string(argv[1]) + ".dbt", dir / "PLANS.DBT");

  platform::FileSetup files;
  files.start_dir = dir.string();
  files.env = [](const std::string&) { return std::optional<std::string>(); };
  platform::ScriptedRuntime s(std::move(files));
  platform::Runtime& rt = *s.rt;
  platform::WorkAreas& db = rt.db();
  frame::AppState st;
  st.S = "W+";
  st.BOR = "B";
  st.E = "N";
  st.BAC = "W";
  st.DD = "C";
  st.TT = "PLANS.dat";
  st.SS = "PLANS";
  frame::SetDrawingConstants(st);
  frame::BuildColourStrings(st);
  rt.SetHideDeleted(true);

  db.Select(frame::kPlanArea);
  db.Use("C:PLANS.dat");
  db.IndexOn("TITLE", "C:PLANS");
  uint32_t n = db.RecCount();
  // The last plan in title order gets a title no other plan has.
  db.GoBottom();
  db.Replace("TITLE", platform::Value{std::string("zzzz unique last plan")});
  db.FlushAll();

  double read_once = Seconds([&] { ReadFileOnce(dir / "PLANS.DAT"); });
  struct Row {
    const char* name;
    double seconds;
  };
  std::vector<Row> rows;
  rows.push_back({"chooser page (30 plans)", Seconds([&] {
                    db.GoTop();
                    platform::LightBarMenu menu(rt);
                    plans::DrawPlanPage(rt, st, plans::PageVariant::kSearch, menu);
                  })});
  rows.push_back({"title lookup, no match", Seconds([&] {
                    db.SetFilter(platform::FieldContains("TITLE", "QQQQ NOTHING"));
                    db.GoTop();
                    db.ClearFilter();
                  })});
  rows.push_back({"title lookup, last plan", Seconds([&] {
                    db.SetFilter(platform::FieldContains("TITLE", "ZZZZ UNIQUE"));
                    db.GoTop();
                    db.ClearFilter();
                  })});
  rows.push_back({"selection by date, no match", Seconds([&] {
                    db.SetFilter(
                        platform::DateWithin("START", "END", platform::Date::FromDtos("18500101")));
                    db.GoTop();
                    db.ClearFilter();
                  })});
  rows.push_back({"erase with compaction", Seconds(
                                               [&] {
                                                 db.GoTop();
                                                 db.Delete();
                                                 rt.SetHideDeleted(false);
                                                 db.Pack();
                                                 rt.SetHideDeleted(true);
                                               },
                                               1)});
  std::printf("plans: %u, reading the table file once: %.4f s\n", n, read_once);
  std::printf("%-30s %10s %10s\n", "operation", "seconds", "x read");
  for (const Row& r : rows)
    std::printf("%-30s %10.4f %10.2f\n", r.name, r.seconds, r.seconds / read_once);
  fs::remove_all(dir);
  return 0;
}
