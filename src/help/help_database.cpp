// The help database: the retrying open, creation and indexing at start-up, and the lookup rule.
#include "help/help_database.h"

#include <variant>

#include "help/help_entry.h"
#include "platform/base/text.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_names.h"

namespace help {

using platform::Runtime;
using platform::Value;
using platform::WorkAreas;

namespace {

constexpr int kOpenAttempts = 10;
constexpr double kOpenPause = 0.5;

std::string IndexFile(const std::string& name) {
  return platform::Cut83(platform::DefaultExtension(name, ".NTX"));
}

using platform::TrimRight;

// Writes the empty structure table that describes the help table, then the help table from it.
int CreateHelpTable(Runtime& rt, const HelpOptions& o) {
  WorkAreas& db = rt.db();
  std::string path, memo;
  if (!rt.drives().Resolve(kStructureTable, &path).ok() ||
      !rt.drives().Resolve(platform::ReplaceExtension(kStructureTable, ".DBT"), &memo).ok()) {
    return -1;
  }
  std::vector<platform::FieldDesc> structure = {{"FIELD_NAME", 'C', 10, 0},
                                                {"FIELD_TYPE", 'C', 1, 0},
                                                {"FIELD_LEN", 'N', 3, 0},
                                                {"FIELD_DEC", 'N', 3, 0}};
  if (!platform::Table::Create(rt.fs(), path, memo, structure, rt.clock().Today()).ok()) return -1;
  if (!HELPOPEN(rt, kStructureTable, true)) return -1;
  for (const HelpFieldDesc& f : kHelpFields) {
    db.Append();
    db.Replace("FIELD_NAME", Value{std::string(f.name)});
    db.Replace("FIELD_TYPE", Value{std::string(1, f.type)});
    db.Replace("FIELD_LEN", Value{static_cast<double>(f.length)});
    db.Replace("FIELD_DEC", Value{static_cast<double>(f.decimals)});
  }
  db.Close();
  db.CreateFrom(TableFile(o), kStructureTable);
  db.EraseFile(kStructureTable);
  // Indexes of an older table would point into records that no longer exist.
  for (const std::string& index : {o.context_index, o.subject_index}) {
    std::string file = IndexFile(index);
    if (db.FileExists(file)) db.EraseFile(file);
  }
  return 1;
}

}  // namespace

std::string TableFile(const HelpOptions& o) {
  return platform::Cut83(platform::DefaultExtension(o.table, ".DBF"));
}

std::vector<std::string> IndexFiles(const HelpOptions& o, bool subjects_first) {
  if (subjects_first) {
    return {IndexFile(o.subject_index), IndexFile(o.context_index), IndexFile(o.keyword_index)};
  }
  return {IndexFile(o.context_index), IndexFile(o.subject_index), IndexFile(o.keyword_index)};
}

int HELPOPEN(Runtime& rt, const std::string& file, bool exclusive,
             const std::vector<std::string>& indexes) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The open handler answers "give up" only for a file held by another user; any other
    // failure it handles itself (retry, abort or create).
    if (rt.db().Use(file, indexes, !exclusive)) return 1;
    rt.WaitKey(kOpenPause, false);
  }
  return 0;
}

int PrepareHelpDatabase(Runtime& rt, const HelpOptions& o) {
  WorkAreas& db = rt.db();
  int remembered = db.selected();
  std::string table = TableFile(o);
  if (!db.FileExists(platform::Cut83(o.table + ".DBF")) ||
      !db.FileExists(platform::Cut83(o.table + ".DBT"))) {
    db.Select(0);
    int made = CreateHelpTable(rt, o);
    db.Select(remembered);
    if (made < 0) return -1;
  }
  std::vector<std::string> indexes = IndexFiles(o);
  bool missing = false;
  for (const std::string& index : indexes) missing = missing || !db.FileExists(index);
  if (missing) {
    db.Select(0);
    if (!HELPOPEN(rt, table, true)) {
      db.Select(remembered);
      return -1;
    }
    db.IndexOn("HELPKEY", indexes[0]);
    db.SetUnique(true);
    db.IndexOn("HELPSUBJ", indexes[1]);
    db.IndexOn("HELPKWD1", indexes[2]);
    db.SetUnique(false);
    db.Close();
    db.Select(remembered);
  }
  return 1;
}

bool FindHelpEntry(Runtime& rt, const std::string& key) {
  WorkAreas& db = rt.db();
  auto stored_key = [&rt] {
    std::string k = EntryText(rt, "HELPKEY");
    k.resize(kKeyWidth, ' ');
    return k;
  };
  std::string wanted = key;
  wanted.resize(kKeyWidth, ' ');
  // A search text may lose its trailing blanks in the engine, so the key found is compared.
  if (db.Seek(Value{wanted}) && stored_key() == wanted) return true;
  std::string lead = wanted.substr(0, 2 * kNamePartWidth);
  if (db.Seek(Value{lead})) {
    std::string found = stored_key();
    if (found.compare(0, lead.size(), lead) == 0 &&
        found.substr(2 * kNamePartWidth) == std::string(kPositionWidth, ' ')) {
      return true;
    }
  }
  db.GoBottom();
  db.Skip(1);  // no entry current
  return false;
}

std::string EntryText(Runtime& rt, const char* field) {
  Value v = rt.db().Get(field);
  if (const auto* s = std::get_if<std::string>(&v)) return TrimRight(*s);
  return "";
}

int EntryNumber(Runtime& rt, const char* field) {
  Value v = rt.db().Get(field);
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int>(*d);
  return 0;
}

}  // namespace help
