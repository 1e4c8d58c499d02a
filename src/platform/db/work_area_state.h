// The engine's own view of a work area: its open table, its indexes and where it stands. Only
// work_areas.cpp includes this; the application sees WorkAreas' operations alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/filters.h"
#include "platform/db/key_expr.h"
#include "platform/db/ntx_index.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"

namespace platform {

struct WorkAreas::Index {
  std::unique_ptr<NtxIndex> file;
  KeyExpr expr;
  std::string name;  // as opened, for messages
};
struct WorkAreas::Area {
  std::unique_ptr<Table> table;
  std::string name;  // as the caller gave it, with extension
  std::string path;
  std::string memo_path;
  std::vector<Index> indexes;  // the first one controls the order
  bool shared = false;
  uint64_t table_id = 0;
  uint32_t recno = 0;
  bool eof = true, bof = true, found = false;
  std::string record;  // current record, or the blank phantom
  Filter filter;
  bool changing = false;  // the indexes' change markers exist
  NtxCursor cursor;       // in the controlling index, at or near the current record
  // Which records pass the filter and the hide-deleted switch, found in one read in file
  // order for a walk in index order that passes over many records; good while the table
  // has not changed since (`passing_changes`) and the switch is as it was.
  std::vector<bool> passing;
  bool passing_valid = false;
  bool passing_hide = false;
  uint64_t passing_changes = 0;
  uint32_t passing_count = 0;
};

}  // namespace platform
