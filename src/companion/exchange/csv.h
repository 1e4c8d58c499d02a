// CSV as RFC 4180 has it: fields separated by commas, records by CR LF, a field quoted when it
// holds a comma, a quote or a line break, quotes inside doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace companion {

// Appends `field` to `line`, quoted when it needs to be.
void AppendCsvField(std::string_view field, std::string* line);

struct CsvRecord {
  int line = 0;  // the line the record starts on, from 1
  std::vector<std::string> fields;
  std::string error;  // empty, or why the record is malformed
};

// Reads records one by one from a whole text. Accepts CR LF, LF or a lone CR between records
// (what spreadsheets write), and a UTF-8 byte-order mark at the start. A malformed record
// (text after a closing quote, a quote that is never closed) is returned with `error` set;
// reading goes on at the next line.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text);
  // False at the end of the text. A blank line is skipped, not a record.
  bool Next(CsvRecord* record);

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace companion
