// Writes the seed corpora of the fuzz targets (small files made by the engine) into DIR/table,
// DIR/memo and DIR/index.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "fuzz_common.h"
#include "platform/db/table.h"

using namespace platform;

namespace {

// An output stream creates no directories, so the table, memo and index folders under DIR have to
// exist before the run.
void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_seeds DIR\n";
    return 2;
  }
  std::string dir = argv[1];
  FuzzDrive d;
  std::vector<FieldDesc> fields = {{"TITLE", 'C', 10},
                                   {"LESSON", 'N', 4},
                                   {"START", 'D', 8},
                                   {"DONE", 'L', 1},
                                   {"NOTES", 'M', 10}};
  if (!Table::Create(d.fs, "c/T.DBF", "c/T.DBT", fields, d.clock.Today()).ok()) return 1;
  {
    WorkAreas db(d.fs, d.clock, d.drives, d.hooks);
    db.Use("T");
    for (int i = 0; i < 12; ++i) {
      db.Append();
      db.Replace("TITLE", std::string(1, static_cast<char>('A' + i % 5)) + "key");
      db.Replace("LESSON", static_cast<double>(i));
      db.Replace("START", Date::FromDtos("20260101").AddDays(i));
      db.Replace("DONE", i % 2 == 0);
      // Every third record gets a memo, of 5, 125, 245 and 365 bytes for i = 0, 3, 6 and 9; the
      // others get no memo text.
      if (i % 3 == 0) db.Replace("NOTES", std::string(static_cast<size_t>(40 * i + 5), 'm'));
    }
    db.Goto(4);
    db.Delete();
    db.IndexOn("TITLE", "T");
    db.CloseAll();
  }
  std::string table = d.fs.Contents("c/T.DBF"), memo = d.fs.Contents("c/T.DBT");
  std::string framed(2, '\0');
  // Low byte first, as fuzz_table reads it. That target takes the number modulo size - 1, which is
  // 1 + table + memo here, so the table's length comes through unchanged as long as it fits in 16
  // bits.
  framed[0] = static_cast<char>(table.size() & 0xFF);
  framed[1] = static_cast<char>(table.size() >> 8);
  Save(dir + "/table/seed1", framed + table + memo);
  Save(dir + "/memo/seed1", memo);

  // An index for the fuzz_index target's own table: 40 records, TITLE C10 and LESSON N4.
  FuzzDrive e;
  if (!Table::Create(e.fs, "c/T.DBF", "c/T.DBT",
                     {{"TITLE", 'C', 10}, {"LESSON", 'N', 4}, {"START", 'D', 8}}, e.clock.Today())
           .ok()) {
    return 1;
  }
  WorkAreas db(e.fs, e.clock, e.drives, e.hooks);
  db.Use("T");
  // Titles and lessons follow the same formulas as FixedTable in fuzz_index, so the saved keys and
  // record numbers match its table. From i = 26 the titles repeat, which gives duplicate keys.
  for (int i = 0; i < 40; ++i) {
    db.Append();
    db.Replace("TITLE", std::string(1, static_cast<char>('A' + i % 26)) + "key");
    db.Replace("LESSON", static_cast<double>(i % 7));
  }
  db.IndexOn("TITLE", "T");
  db.FlushAll();
  Save(dir + "/index/seed_title", e.fs.Contents("c/T.NTX"));
  // Reuses the index name T, so the title index has to be saved before this line.
  db.IndexOn("LESSON", "T");
  db.FlushAll();
  Save(dir + "/index/seed_lesson", e.fs.Contents("c/T.NTX"));
  return 0;
}
