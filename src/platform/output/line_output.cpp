// Line output: the three destinations, console scrolling, and the alternate file's end mark.
#include "platform/output/line_output.h"

namespace platform {
namespace {

constexpr char kEndOfFile = 0x1A;

bool HasExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\:");
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// A printer that is not ready, with what the device knows of why (_1, empty when nothing).
Failure PrinterFailure(const PrinterDevice& device) {
  return FailureOf(FailureKind::kPrint, Fault::kPrinterError, {device.cause()});
}

}  // namespace

LineOutput::LineOutput(Screen& screen, const FailureHooks& failures, FileSystem& fs)
    : screen_(screen), failures_(failures), fs_(fs) {}

// The exit sequence closes the print file and reports a failure; closing here only ends a run
// that was given up, with no one left to tell.
LineOutput::~LineOutput() { CloseAlternate().IgnoreError(); }

PrinterDevice& LineOutput::printer_device() {
  if (!device_) device_ = std::make_unique<PrinterDevice>(PrinterDevice::TargetFromEnvironment());
  return *device_;
}

Status LineOutput::OpenAlternate(const std::string& path) {
  // The print file before this one must have been written whole.
  if (Status closed = CloseAlternate(); !closed.ok()) return closed;
  // The extension belongs to the name the user gave; a link is followed only then, so that the
  // file it leads to is written under its own name, whatever that is.
  const std::string name = fs_.RealPath(HasExtension(path) ? path : path + ".TXT");
  const FileKind kind = fs_.Kind(name);
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    return Status::InvalidArgument(name + ": is " + DescribeKind(kind) + ", not a print file");
  }
  std::unique_ptr<File> file;
  Status s = fs_.Open(name, OpenMode::kCreate, &file);
  if (!s.ok()) return s;
  alternate_ = std::move(file);
  alternate_path_ = name;
  alternate_size_ = 0;
  line_start_ = 0;
  line_bytes_.clear();
  alternate_failed_ = false;
  return Status::OK();
}

Status LineOutput::CloseAlternate() {
  if (!alternate_) return Status::OK();
  Status s = alternate_failed_ ? Status::OK()
                               : alternate_->Write(alternate_size_, std::string(1, kEndOfFile));
  if (s.ok()) s = alternate_->Sync();
  alternate_.reset();
  alternate_on_ = false;
  return s.ok() ? Status::OK()
                : Status::IOError(alternate_path_ + ": write failed: " + s.message());
}

void LineOutput::set_alternate(bool on) {
  bool was_on = alternate_on_;
  alternate_on_ = on;
  if (on || !was_on || !alternate_ || alternate_failed_) return;
  // The run is over: what it printed is on disk before the program says it is done.
  while (!alternate_->Sync().ok()) {
    if (!RetryAlternate()) return;
  }
}

void LineOutput::Line(std::string_view text) {
  Emit("\r\n", console_, printer_on_, alternate_on_);
  if (printer_on_) ++printer_row_;
  Emit(text, console_, printer_on_, alternate_on_);
}

void LineOutput::Text(std::string_view text) { Emit(text, console_, printer_on_, alternate_on_); }

void LineOutput::FormFeed() {
  ToPrinter("\x0c\x0d");
  printer_row_ = 0;
}

void LineOutput::PrinterBytes(std::string_view bytes) { ToPrinter(bytes); }

void LineOutput::EndPrintJob() {
  for (;;) {
    Status s = printer_device().EndJob(keep_going_);
    if (s.ok() || printer_device().cancelled()) return;
    if (!failures_.Raise(PrinterFailure(printer_device()))) {
      printer_device().DiscardJob();
      return;
    }
  }
}

void LineOutput::Emit(std::string_view bytes, bool to_console, bool to_printer, bool to_alternate) {
  if (bytes.empty()) return;
  if (to_console) ToConsole(bytes);
  if (to_printer) ToPrinter(bytes);
  if (to_alternate && alternate_) ToAlternate(bytes);
}

void LineOutput::ToAlternate(std::string_view bytes) {
  if (alternate_failed_) return;
  // A new line begins with its CR LF: everything before it is a complete line.
  if (bytes.substr(0, 2) == "\r\n") {
    line_start_ = alternate_size_;
    line_bytes_.clear();
  }
  line_bytes_.append(bytes);
  Status s = alternate_->Write(alternate_size_, bytes);
  while (!s.ok()) {
    // Back to the last complete line, so that whatever the answer the file holds whole lines.
    alternate_->Truncate(line_start_).IgnoreError();  // the hook is told of the write that failed
    alternate_size_ = line_start_;
    if (!RetryAlternate()) return;
    s = alternate_->Write(line_start_, line_bytes_);
    if (s.ok()) s = alternate_->Sync();  // a full disk shows at once, not at the run's end
  }
  alternate_size_ = line_start_ + line_bytes_.size();
}

bool LineOutput::RetryAlternate() {
  if (failures_.Raise(FailureOf(FailureKind::kPrint, Fault::kPrintFileError, {alternate_path_}))) {
    return true;
  }
  alternate_failed_ = true;
  alternate_on_ = false;
  return false;
}

void LineOutput::ToConsole(std::string_view bytes) {
  int row = screen_.cursor_row();
  int col = screen_.cursor_col();
  uint8_t attr = screen_.colour().standard;
  for (char ch : bytes) {
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      if (row == kScreenRows - 1) {
        SavedRegion below = screen_.Save(1, 0, kScreenRows - 1, kScreenCols - 1);
        below.top = 0;
        below.bottom = kScreenRows - 2;
        screen_.Restore(below);
        screen_.ClearRegion(kScreenRows - 1, 0, kScreenRows - 1, kScreenCols - 1);
      } else {
        ++row;
      }
    } else {
      if (col < kScreenCols) screen_.Put(row, col, std::string_view(&ch, 1), attr);
      ++col;
    }
  }
  screen_.SetCursor(row, col);
}

void LineOutput::ToPrinter(std::string_view bytes) {
  PrinterDevice& device = printer_device();
  Status s = device.Write(bytes);
  while (!s.ok()) {
    if (!failures_.Raise(PrinterFailure(device))) {
      device.DropPending();
      return;
    }
    s = device.Write({});  // only what the device has not taken yet
  }
}

}  // namespace platform
