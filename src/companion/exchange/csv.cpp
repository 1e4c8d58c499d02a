// Writing and reading CSV records.
#include "companion/exchange/csv.h"

namespace companion {

void AppendCsvField(std::string_view field, std::string* line) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line->append(field);
    return;
  }
  *line += '"';
  for (size_t at = 0; at < field.size();) {
    size_t quote = field.find('"', at);
    if (quote == std::string_view::npos) {
      line->append(field.substr(at));
      break;
    }
    line->append(field.substr(at, quote + 1 - at));
    *line += '"';  // doubled
    at = quote + 1;
  }
  *line += '"';
}

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// True means a record was read, malformed or not, so callers must look at error too. On a
// malformed record, fields holds only what was read before the fault.
bool CsvReader::Next(CsvRecord* record) {
  // A record ends at a line end outside quotes; blank lines between records are no records.
  while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n')) {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }
  if (pos_ >= text_.size()) return false;
  record->line = line_;
  record->fields.assign(1, std::string());
  record->error.clear();
  auto line_end = [&](size_t at) { return text_[at] == '\r' || text_[at] == '\n'; };
  auto skip_line_end = [&] {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  };
  while (pos_ < text_.size()) {
    // Taken anew on each pass, since emplace_back below may move the strings and leave an older
    // reference dangling.
    std::string& field = record->fields.back();
    // A quote opens a quoted field only as its first character; later in an unquoted field it is
    // an error.
    if (text_[pos_] == '"' && field.empty()) {
      ++pos_;
      bool closed = false;
      while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            field += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          closed = true;
          break;
        }
        // The CR of a CR LF is not counted but its LF is, so the pair adds one line.
        if (c == '\n' || (c == '\r' && !(pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n'))) {
          ++line_;
        }
        field += c;
        ++pos_;
      }
      // The open quote has taken the rest of the text, so the next call returns false.
      if (!closed) {
        record->error = "a quoted field is never closed";
        return true;
      }
      if (pos_ < text_.size() && text_[pos_] != ',' && !line_end(pos_)) {
        record->error = "text after the closing quote of a field";
        while (pos_ < text_.size() && !line_end(pos_)) ++pos_;
        if (pos_ < text_.size()) skip_line_end();
        return true;
      }
    }
    if (pos_ >= text_.size()) break;
    char c = text_[pos_];
    if (c == ',') {
      // A comma opens a field even at the end of the text: "end," gives "end" and an empty field.
      record->fields.emplace_back();
      ++pos_;
    } else if (line_end(pos_)) {
      skip_line_end();
      return true;
    } else if (c == '"') {
      record->error = "a quote inside an unquoted field";
      while (pos_ < text_.size() && !line_end(pos_)) ++pos_;
      if (pos_ < text_.size()) skip_line_end();
      return true;
    } else {
      field += c;
      ++pos_;
    }
  }
  return true;
}

}  // namespace companion
