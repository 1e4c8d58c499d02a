// IndexCarryOver: a packed table's index made from its old index instead of sorted again.
// The records a pack keeps keep their keys and their order, so the new index is the old one read
// in key order without the dropped records' entries, each record number lowered by the records
// dropped below it: exactly the entries, in the order, that sorting the packed table gives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/db/ntx_format.h"
#include "platform/db/ntx_index.h"
#include "platform/dos/file_system.h"

namespace platform {

class IndexCarryOver {
 public:
  // Before Write: every record the pack drops, in ascending order.
  void Drop(uint32_t recno) { dropped_.push_back(recno); }
  // The pack's pass, for each record it keeps in ascending order, then KeysTaken. The pass may
  // run on its own thread while Write runs on another: Write waits for KeysTaken only to check
  // its last entry.
  void Keep(std::string_view key) { kept_sum_ += EntryHash(key, ++kept_); }
  // After the pass's last Keep; `complete` false when it stopped short, which Write takes as a
  // mismatch.
  void KeysTaken(bool complete);

  // An entry's hash, summed over the records of a table in table order and over the entries of
  // an index in key order: a sum does not depend on the order, so neither pass looks anything up
  // at random, and no copy of the keys is kept. Equal sums tell (but for a chance of 2^-64) that
  // the index holds exactly the table's entries; a copy's merge checks its old index with it too.
  static uint64_t EntryHash(std::string_view key, uint32_t recno);

  // Writes the index for the packed table of the `records` records the pass reads (those
  // dropped among them), for `path` with `header`, reading `old` in key order, into `*built`,
  // to be published (synced and renamed into place) once the packed table is. `old` is believed
  // only when it holds every kept record exactly once, under the key the table gives it (as far
  // as a 64-bit sum of hashes of the entries tells), in ascending (key, record number) order;
  // otherwise, and for a unique index or an empty table, the result is
  // Corruption(kIndexCorrupted), nothing is left written, and the index must be built from the
  // table instead.
  Status Write(FileSystem& fs, NtxIndex& old, uint32_t records, const std::string& path,
               const NtxHeader& header, NtxUnpublished* built);

 private:
  // Whether the pass kept `expected` records whose entries sum to `sum`, once it is done.
  bool TableAgrees(uint32_t expected, uint64_t sum);

  std::vector<uint32_t> dropped_;  // old record numbers, ascending
  // The pass's, read by Write once the keys are taken.
  uint32_t kept_ = 0;
  uint64_t kept_sum_ = 0;
  std::mutex mu_;
  std::condition_variable taken_cv_;
  bool taken_ = false, complete_ = false;
};

}  // namespace platform
