// libxlsxwriter's home: the functions the spreadsheet export calls, each forwarding to the
// library, which is mapped on the first call. Their prototypes are those of xlsxwriter.h, so
// one that strays from its header's is a compile error here.
#include <xlsxwriter.h>

#include "companion/libraries/loaded_libraries.h"
#include "platform/dos/lazy_library.h"

namespace companion {

// Defines, under libxlsxwriter's own names and C linkage, the functions that create a workbook,
// its formats and its cells. Each passes its arguments and its own name to
// platform::HomeLibrary().Call, while LoadXlsxWriter asks the same HomeLibrary to load and reports
// a Status. The calls build the workbook up, starting from workbook_new, and workbook_close
// finishes the file and ends the life of every object made from it.
platform::Status LoadXlsxWriter() { return platform::HomeLibrary().Load(); }

}  // namespace companion

using platform::HomeLibrary;

extern "C" {

// Setters change the format object itself, and cells refer to it: a later change also shows in
// cells already written with it.
void format_set_align(lxw_format* format, uint8_t alignment) {
  return HomeLibrary().Call<format_set_align>(__func__, format, alignment);
}
void format_set_bold(lxw_format* format) {
  return HomeLibrary().Call<format_set_bold>(__func__, format);
}
void format_set_num_format(lxw_format* format, const char* num_format) {
  return HomeLibrary().Call<format_set_num_format>(__func__, format, num_format);
}
void format_set_text_wrap(lxw_format* format) {
  return HomeLibrary().Call<format_set_text_wrap>(__func__, format);
}
// The text is a constant of the library's and must not be freed.
char* lxw_strerror(lxw_error error_num) {
  return HomeLibrary().Call<lxw_strerror>(__func__, error_num);
}
// The workbook owns the format; there is no call here to free it.
lxw_format* workbook_add_format(lxw_workbook* workbook) {
  return HomeLibrary().Call<workbook_add_format>(__func__, workbook);
}
lxw_worksheet* workbook_add_worksheet(lxw_workbook* workbook, const char* sheetname) {
  return HomeLibrary().Call<workbook_add_worksheet>(__func__, workbook, sheetname);
}
// Writes the file and frees the workbook with its worksheets and formats, so none of them may be
// used afterwards. Problems with writing the file are reported here.
lxw_error workbook_close(lxw_workbook* workbook) {
  return HomeLibrary().Call<workbook_close>(__func__, workbook);
}
lxw_workbook* workbook_new(const char* filename) {
  return HomeLibrary().Call<workbook_new>(__func__, filename);
}
// Rows and columns count from 0 and name the first cell that still scrolls: 1, 0 keeps the top row
// in place.
void worksheet_freeze_panes(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col) {
  return HomeLibrary().Call<worksheet_freeze_panes>(__func__, worksheet, row, col);
}
// Both columns are included, so one column is given as the same number twice.
lxw_error worksheet_set_column(lxw_worksheet* worksheet, lxw_col_t first_col, lxw_col_t last_col,
                               double width, lxw_format* format) {
  return HomeLibrary().Call<worksheet_set_column>(__func__, worksheet, first_col, last_col, width,
                                                  format);
}
// A spreadsheet stores a date as a plain number; without a date format in `format` the cell shows
// that number.
lxw_error worksheet_write_datetime(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col,
                                   lxw_datetime* datetime, lxw_format* format) {
  return HomeLibrary().Call<worksheet_write_datetime>(__func__, worksheet, row, col, datetime,
                                                      format);
}
lxw_error worksheet_write_number(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col,
                                 double number, lxw_format* format) {
  return HomeLibrary().Call<worksheet_write_number>(__func__, worksheet, row, col, number, format);
}
lxw_error worksheet_write_string(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col,
                                 const char* string, lxw_format* format) {
  return HomeLibrary().Call<worksheet_write_string>(__func__, worksheet, row, col, string, format);
}

}  // extern "C"
