// Export: every plan, in the order of the plan index, as CSV or JSON Lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/files/plan_files.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

struct ExportOptions {
  bool json_lines = false;  // JSON Lines instead of CSV
  bool xlsx = false;        // a spreadsheet (.xlsx) instead of CSV
  bool deleted = false;     // marked plans too, with a DELETED column
  bool bom = false;         // CSV: a UTF-8 byte-order mark first, for spreadsheet programs
  // Memory for records read ahead of the index order, in file order (at least one is held).
  size_t held_bytes = 16 << 20;
};

struct ExportResult {
  uint64_t plans = 0;
  std::vector<std::string> notes;  // things the user should know, one line each
};

// Receives the output in pieces; a failure ends the export.
using ExportSink = std::function<platform::Status(std::string_view)>;

// Writes the plans of `files` to `sink`. CSV (RFC 4180, UTF-8, with `bom` after a byte-order
// mark): a header line with the field names, records ended by CR LF, dates as YYYY-MM-DD,
// numbers as stored, sections with their line breaks (CR LF) and without their soft breaks, so
// that each paragraph is one line; empty cells for blank dates and numbers.
// JSON Lines: one object per plan with the same names, null for blank dates and numbers.
// xlsx: one sheet, a bold header row, one row per plan; dates as date cells, numbers as
// numbers, sections as wrapped text cells (paragraphs as in CSV, line ends LF).
// Without a usable index the plans come in record order, and a note says so.
platform::Status ExportPlans(platform::FileSystem& fs, const PlanFiles& files,
                             const ExportOptions& options, const ExportSink& sink,
                             ExportResult* result);

}  // namespace companion
