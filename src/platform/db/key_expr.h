// KeyExpr: the key expressions of index files (field names, UPPER, DTOS, STR, SUBSTR and "+"),
// parsed against a table's fields and evaluated on raw records into key bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/base/value.h"
#include "platform/db/table_format.h"

namespace platform {

class KeyExpr {
 public:
  struct Node;
  ~KeyExpr();
  KeyExpr(KeyExpr&&) noexcept;
  KeyExpr& operator=(KeyExpr&&) noexcept;

  // Parses `text` (names case-insensitive, blanks allowed between tokens). NotSupported for
  // anything outside the language or a field the table lacks; InvalidArgument for a key of
  // zero length or longer than an index page can hold.
  static Status Parse(std::string_view text, const std::vector<FieldDesc>& fields, KeyExpr* out);
  KeyExpr();

  // 'C' character, 'N' numeric, 'D' date: how keys are encoded and how a seek value is read.
  char type() const { return type_; }
  int size() const { return size_; }
  int decimals() const { return decimals_; }
  // The fields the key reads, so a replace of another field leaves the index alone.
  const std::vector<int>& fields_used() const { return fields_used_; }

  // Appends the key of `record` (exactly size() bytes) to `key`.
  void Evaluate(const char* record, std::string* key) const;
  // Key bytes for a seek value: a character value gives as many bytes as it has (a leading-part
  // seek), a number or date the whole key. InvalidArgument on a value of the wrong kind.
  Status SeekKey(const Value& value, std::string* key) const;

 private:
  std::unique_ptr<Node> root_;
  char type_ = 'C';
  int size_ = 0;
  int decimals_ = 0;
  std::vector<int> fields_used_;
  int fast_field_offset_ = -1;  // a bare character or date field: the key is its raw bytes
};

// A numeric key: the number in `size` characters with `decimals` decimals, leading blanks as
// '0' and, for a negative number, every digit d mapped to 0x5C - d, so byte order is numeric
// order.
void EncodeNumericKey(double value, int size, int decimals, char* out);

}  // namespace platform
