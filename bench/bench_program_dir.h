// What the program benchmarks share: a program directory around a big plan table, set up as a
// teacher's would be (the data drive C, a title index, the plan count in the settings).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/work_areas.h"
#include "platform/testing/scripted_runtime.h"

namespace bench {

// The program's files in directory `dir`, with no environment.
inline platform::FileSetup ProgramFiles(const std::string& dir) {
  platform::FileSetup files;
  files.start_dir = dir;
  files.env = [](const std::string&) { return std::optional<std::string>(); };
  return files;
}

// Sets up the program directory `dir`, which holds the shipped files and PLANS.DAT/.DBT: the
// data drive C, a title index, and the plan count as the program keeps it.
inline void PrepareProgramDir(const std::string& dir) {
  platform::ScriptedRuntime prep(ProgramFiles(dir));
  platform::WorkAreas& db = prep.rt->db();
  db.Select(2);
  db.Use("COLOUR.SET");
  db.Replace("DAT", platform::Value{std::string("C")});
  db.Select(1);
  db.Use("C:PLANS.dat");
  db.IndexOn("TITLE", "C:PLANS");
  const uint32_t n = db.RecCount();
  db.Select(2);
  db.Replace("FET", platform::Value{static_cast<double>(std::min<uint32_t>(n, 9999))});
  db.CloseAll();
}

}  // namespace bench
