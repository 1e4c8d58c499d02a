// Shared set-up of the fuzz targets: an in-memory drive C with failure hooks that give up.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/failure.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/mem_file_system.h"

namespace platform {

struct FuzzDrive {
  FuzzDrive() : drives(fs, "c", [](const std::string&) { return std::optional<std::string>(); }) {
    fs.AddDirectory("c");
    for (FailureKind k : {FailureKind::kExpr, FailureKind::kUndef, FailureKind::kMisc,
                          FailureKind::kDb, FailureKind::kOpen, FailureKind::kPrint}) {
      hooks.Install(k, [](const Failure&) { return false; });
    }
  }
  MemFileSystem fs;
  ManualClock clock;
  Drives drives;
  FailureHooks hooks;
};

// Reads every field of every record in the current order, forwards and then backwards, with a
// step limit as a second guard against loops.
inline void WalkAll(WorkAreas& db) {
  int steps = 0;
  for (db.GoTop(); !db.Eof() && steps < 20000; db.Skip(), ++steps) {
    for (int i = 1; i <= db.FieldCount(); ++i) db.Get(db.FieldName(i));
  }
  for (db.GoBottom(); !db.Bof() && !db.Eof() && steps < 40000; db.Skip(-1), ++steps) {
    db.Deleted();
  }
}

}  // namespace platform
