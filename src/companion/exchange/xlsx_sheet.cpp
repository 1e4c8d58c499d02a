// The xlsx export's sheet: libxlsxwriter into a temporary file, read back whole.
#include "companion/exchange/xlsx_sheet.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "companion/libraries/loaded_libraries.h"

namespace companion {

using platform::Status;

// Builds a one-sheet workbook on disk and returns its bytes. Create makes the temporary file, the
// workbook and the shared cell formats; the cell setters then write through them, and Finish
// closes the workbook and reads the file back. The setters return nothing: Note keeps the first
// error any of them meets, and Finish reports it. The sheet and formats belong to the workbook, so
// no setter may be called after Finish.
struct XlsxSheet::Impl {
  std::string path;
  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* wrap = nullptr;
  lxw_format* date = nullptr;
  lxw_format* bold = nullptr;
  lxw_error error = LXW_NO_ERROR;

  void Note(lxw_error e) {
    if (error == LXW_NO_ERROR) error = e;
  }
};

Status XlsxSheet::Create(std::unique_ptr<XlsxSheet>* sheet) {
  if (Status s = LoadXlsxWriter(); !s.ok()) return s;
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<XlsxSheet> s(new XlsxSheet);
  s->impl_ = std::make_unique<Impl>();
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillbinder-export-XXXXXX";
  // mkstemp replaces the X's in place and creates the file, which reserves the name; the library
  // opens it again by path.
  int fd = mkstemp(name.data());
  if (fd < 0) return Status::IOError("cannot make a temporary file for the spreadsheet");
  ::close(fd);
  // Set before the workbook is started, so that the destructor removes the file on a failure below
  // too.
  s->impl_->path = name;
  s->impl_->book = workbook_new(name.c_str());
  if (s->impl_->book == nullptr) return Status::IOError("cannot start the spreadsheet");
  s->impl_->sheet = workbook_add_worksheet(s->impl_->book, "Plans");
  s->impl_->wrap = workbook_add_format(s->impl_->book);
  format_set_text_wrap(s->impl_->wrap);
  format_set_align(s->impl_->wrap, LXW_ALIGN_VERTICAL_TOP);
  s->impl_->date = workbook_add_format(s->impl_->book);
  format_set_num_format(s->impl_->date, "yyyy-mm-dd");
  format_set_align(s->impl_->date, LXW_ALIGN_VERTICAL_TOP);
  s->impl_->bold = workbook_add_format(s->impl_->book);
  format_set_bold(s->impl_->bold);
  worksheet_freeze_panes(s->impl_->sheet, 1, 0);
  *sheet = std::move(s);
  return Status::OK();
}

XlsxSheet::~XlsxSheet() {
  if (!impl_) return;
  // Still set only when Finish was not called; closing is also what frees the workbook.
  if (impl_->book != nullptr) workbook_close(impl_->book);
  if (!impl_->path.empty()) std::remove(impl_->path.c_str());
}

void XlsxSheet::Column(int col, double width) {
  impl_->Note(worksheet_set_column(impl_->sheet, static_cast<lxw_col_t>(col),
                                   static_cast<lxw_col_t>(col), width, nullptr));
}

void XlsxSheet::Text(uint32_t row, int col, std::string_view utf8, bool wrapped) {
  if (utf8.empty()) return;
  // The library wants a NUL-terminated string, which a string_view does not promise.
  std::string text(utf8);
  impl_->Note(worksheet_write_string(impl_->sheet, row, static_cast<lxw_col_t>(col), text.c_str(),
                                     wrapped ? impl_->wrap : nullptr));
}

void XlsxSheet::Number(uint32_t row, int col, double value) {
  impl_->Note(
      worksheet_write_number(impl_->sheet, row, static_cast<lxw_col_t>(col), value, nullptr));
}

void XlsxSheet::Date(uint32_t row, int col, int year, int month, int day) {
  lxw_datetime d = {year, month, day, 0, 0, 0.0};
  impl_->Note(
      worksheet_write_datetime(impl_->sheet, row, static_cast<lxw_col_t>(col), &d, impl_->date));
}

void XlsxSheet::Header(int col, std::string_view utf8) {
  std::string text(utf8);
  impl_->Note(worksheet_write_string(impl_->sheet, 0, static_cast<lxw_col_t>(col), text.c_str(),
                                     impl_->bold));
}

Status XlsxSheet::Finish(std::string* xlsx) {
  lxw_error closed = workbook_close(impl_->book);
  // workbook_close frees the workbook even when it fails, so the destructor must not close it
  // again.
  impl_->book = nullptr;
  // A cell error comes before a closing error, as it happened first.
  if (impl_->error != LXW_NO_ERROR) {
    return Status::IOError(std::string("spreadsheet: ") + lxw_strerror(impl_->error));
  }
  if (closed != LXW_NO_ERROR)
    return Status::IOError(std::string("spreadsheet: ") + lxw_strerror(closed));
  std::ifstream in(impl_->path, std::ios::binary);
  xlsx->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that could not be opened sets failbit without eofbit and is reported here.
  if (!in.good() && !in.eof()) return Status::IOError("spreadsheet: cannot read it back");
  return Status::OK();
}

}  // namespace companion
