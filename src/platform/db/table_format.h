// Table file layout: the 32-byte header, the field descriptors and the text encodings of field
// values. No I/O here; the table reader and writer both use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/base/value.h"

namespace platform {

constexpr size_t kTableHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kMaxFields = 128;
constexpr size_t kMaxRecordLength = 4000;
constexpr char kFieldTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;
constexpr char kLiveFlag = ' ';
constexpr char kDeletedFlag = '*';
constexpr uint8_t kVersionNoMemo = 0x03;
constexpr uint8_t kVersionMemo = 0x83;
constexpr uint8_t kCodePage437 = 0x01;  // byte 29; modern readers need it for bytes >= 0x80
// The descriptions the engine refuses a value with.
inline constexpr const char* kNumericOverflow = Describe(Fault::kNumericOverflow);
inline constexpr const char* kTypeMismatch = Describe(Fault::kTypeMismatch);

struct FieldDesc {
  std::string name;  // upper case, 1-10 characters
  char type = 'C';   // C N D L M
  int length = 0;
  int decimals = 0;
  int offset = 0;  // in the record, after the deletion flag; computed, never read from disk
};

struct TableHeader {
  uint8_t version = kVersionNoMemo;
  Date updated;
  uint32_t count = 0;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  std::vector<FieldDesc> fields;
};

// Checks one descriptor: name, type and the fixed or allowed length. Sets nothing.
Status ValidateField(const FieldDesc& field);
// Fills offsets and the record and header lengths from the fields, and the version byte
// from the presence of memo fields. InvalidArgument when a field or the record is invalid.
Status LayoutTable(TableHeader* header);
// Reads the fixed 32 bytes: version, date, count and the two lengths.
Status DecodeTableHeaderStart(std::string_view bytes, TableHeader* header);
// Reads the descriptors from the whole header (`bytes` holds header_length bytes), checking
// every field and that the record length is the sum of the field lengths.
Status DecodeFieldDescriptors(std::string_view bytes, TableHeader* header);
// Header, descriptors and the terminator: 32 + 32 n + 1 bytes.
std::string EncodeTableHeader(const TableHeader& header);
// Bytes 1-7: date and record count, as rewritten on every append.
void EncodeDateAndCount(const Date& date, uint32_t count, char* out7);

// The value of a non-memo field read from its bytes in a record.
Value DecodeField(const FieldDesc& field, const char* bytes);
// Writes a value into a non-memo field's bytes. InvalidArgument(kTypeMismatch) for a value of
// the wrong kind, InvalidArgument(kNumericOverflow) for a number that does not fit.
Status EncodeField(const FieldDesc& field, const Value& value, char* bytes);
// Numeric text of `value` right-aligned in `length` characters with `decimals` decimals;
// false when it does not fit.
bool FormatNumber(double value, int length, int decimals, std::string* out);
// The number in a numeric field's text; blanks read as 0.
double ParseNumber(std::string_view text);
// A memo field's block number: 0 for "no memo"; false when the text is not a number.
bool DecodeMemoRef(const char* bytes, uint32_t* block);
void EncodeMemoRef(uint32_t block, char* bytes);

}  // namespace platform
