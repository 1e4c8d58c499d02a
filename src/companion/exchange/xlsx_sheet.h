// A spreadsheet of one sheet, written through libxlsxwriter, for the xlsx export.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/status.h"

namespace companion {

// Cells are set row by row; Finish hands the finished .xlsx file over as bytes. The workbook is
// built in a private temporary file that Finish (or the destructor) removes.
class XlsxSheet {
 public:
  static platform::Status Create(std::unique_ptr<XlsxSheet>* sheet);
  ~XlsxSheet();
  XlsxSheet(const XlsxSheet&) = delete;
  XlsxSheet& operator=(const XlsxSheet&) = delete;

  // A column `width` characters wide; `wrapped` makes its text cells wrap their lines.
  void Column(int col, double width);
  // A UTF-8 text; `wrapped` cells break at their line ends and wrap long lines.
  void Text(uint32_t row, int col, std::string_view utf8, bool wrapped);
  void Number(uint32_t row, int col, double value);
  // A date cell (shown as YYYY-MM-DD).
  void Date(uint32_t row, int col, int year, int month, int day);
  // The header row: bold texts, frozen above the rows that follow.
  void Header(int col, std::string_view utf8);
  platform::Status Finish(std::string* xlsx);

 private:
  XlsxSheet() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace companion
