// Fuzzes the index reader: the input is an index file for a small fixed table. Opening,
// walking both ways, seeking, inserting and removing must end in order or in "index file
// corrupted", never in a crash or a loop.
#include "fuzz_common.h"
#include "platform/db/ntx_check.h"
#include "platform/db/ntx_index.h"
#include "platform/db/table.h"

using namespace platform;

namespace {

std::string FixedTable() {
  static std::string bytes = [] {
    FuzzDrive d;
    std::vector<FieldDesc> fields = {{"TITLE", 'C', 10}, {"LESSON", 'N', 4}, {"START", 'D', 8}};
    if (!Table::Create(d.fs, "c/T.DBF", "c/T.DBT", fields, d.clock.Today()).ok()) __builtin_trap();
    WorkAreas db(d.fs, d.clock, d.drives, d.hooks);
    db.Use("T");
    for (int i = 0; i < 40; ++i) {
      db.Append();
      db.Replace("TITLE", std::string(1, static_cast<char>('A' + i % 26)) + "key");
      db.Replace("LESSON", static_cast<double>(i % 7));
    }
    db.CloseAll();
    return d.fs.Contents("c/T.DBF");
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDrive d;
  d.fs.SetContents("c/T.DBF", FixedTable());
  d.fs.SetContents("c/T.NTX", std::string(reinterpret_cast<const char*>(data), size));
  // Any answer will do for damaged input; only a crash or a hang is a finding.
  CheckIndexFile(d.fs, "c/T.NTX", nullptr, false, nullptr).IgnoreError();
  {
    std::unique_ptr<NtxIndex> x;
    if (NtxIndex::Open(d.fs, "c/T.NTX", true, 40, &x).ok()) {
      IndexEntry e;
      bool found = false;
      x->Seek("B", 0, &e, &found).IgnoreError();
      x->Last(&e, &found).IgnoreError();
      for (int i = 0; found && i < 5000 && x->Before(IndexEntry(e), &e, &found).ok(); ++i) {
      }
      for (int i = 0; i < 30; ++i) {
        std::string key(x->key_size(), static_cast<char>('A' + i % 5));
        if (!x->Insert(key, static_cast<uint32_t>(i % 40 + 1)).ok()) break;
        if (i % 3 == 0 && !x->Remove(key, static_cast<uint32_t>(i % 40 + 1)).ok()) break;
      }
      x->Flush().IgnoreError();
    }
  }
  WorkAreas db(d.fs, d.clock, d.drives, d.hooks);
  if (db.Use("T", {"T"})) {
    WalkAll(db);
    db.Seek(std::string("C"));
    db.Goto(5);
    db.Replace("TITLE", std::string("Moved"));
    db.Append();
    WalkAll(db);
  }
  return 0;
}
