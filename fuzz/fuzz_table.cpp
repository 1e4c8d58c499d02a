// Fuzzes the table reader: the input is a table file (its first two bytes give how much of the
// rest is the table; what follows is its memo file). Opening, walking, replacing, appending,
// packing and copying must never crash, and never write into a table that failed to read.
#include <cstring>

#include "fuzz_common.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t split = (static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8)) % (size - 1);
  std::string table(reinterpret_cast<const char*>(data) + 2, split);
  std::string memo(reinterpret_cast<const char*>(data) + 2 + split, size - 2 - split);
  FuzzDrive d;
  d.fs.SetContents("c/T.DBF", table);
  d.fs.SetContents("c/T.DBT", memo);
  WorkAreas db(d.fs, d.clock, d.drives, d.hooks);
  if (!db.Use("T")) return 0;
  WalkAll(db);
  db.Count();
  db.GoTop();
  if (db.FieldCount() > 0) {
    std::string name = db.FieldName(1);
    Value v = db.Get(name);
    db.Replace(name, v);
  }
  db.Append();
  db.Delete();
  db.CopyTo("COPY");
  db.Pack();
  WalkAll(db);
  return 0;
}
