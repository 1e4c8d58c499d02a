// Filters: predicates over a record that a work area honours in every movement while set, and
// the ready-made ones the program's searches use, parameterised by field name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/base/value.h"
#include "platform/db/record_filter.h"
#include "platform/db/table.h"

namespace platform {

// The record a filter looks at. Valid only during the call.
class RecordView {
 public:
  RecordView(Table& table, uint64_t table_id, uint32_t recno, const char* record)
      : table_(table), table_id_(table_id), recno_(recno), record_(record) {}
  // A number that differs for every table opened in this run, for caching field positions.
  uint64_t table_id() const { return table_id_; }
  uint32_t recno() const { return recno_; }
  bool deleted() const { return record_[0] == kDeletedFlag; }
  int FieldIndex(std::string_view name) const { return table_.FieldIndex(name); }
  // The stored bytes of field `index`.
  std::string_view Raw(int index) const {
    const FieldDesc& f = table_.fields()[static_cast<size_t>(index)];
    return std::string_view(record_ + f.offset, static_cast<size_t>(f.length));
  }
  // The value of a field; a field the table lacks, or a memo that cannot be read, is empty.
  Value Get(std::string_view name) const;

 private:
  Table& table_;
  uint64_t table_id_;
  uint32_t recno_;
  const char* record_;
};

// A ready-made filter, which can also judge a run of records laid end to end in one call, so
// a scan need not call it once per record. A Filter made by the functions below holds one of
// these (Filter::target<RunFilterCall>()).
class RunFilter {
 public:
  virtual ~RunFilter() = default;
  virtual bool Judge(const RecordView& r) = 0;
  // pass[i] = 1 when record i of the `count` records at `records` (record_length apart, of
  // `table`, numbered from `first`) passes, else 0.
  virtual void JudgeRun(Table& table, uint64_t table_id, uint32_t first, const char* records,
                        uint32_t count, unsigned char* pass);
};
struct RunFilterCall {
  std::shared_ptr<RunFilter> filter;
  bool operator()(const RecordView& r) const { return filter->Judge(r); }
};

// `text` upper-cased with trailing blanks removed occurs anywhere in the upper-cased field.
Filter FieldContains(std::string field, std::string_view text);
// The numeric field equals `n`.
Filter FieldEquals(std::string field, double n);
// low <= field <= high, both inclusive.
Filter FieldInRange(std::string field, double low, double high);
// start_field <= date <= end_field.
Filter DateWithin(std::string start_field, std::string end_field, Date date);

}  // namespace platform
