// Line output: the three destinations, console scrolling, and the alternate file's end mark.
#include "platform/output/line_output.h"

namespace platform {
namespace {

constexpr char kEndOfFile = 0x1A;
constexpr size_t kAlternatePiece = 64 * 1024;

bool HasExtension(const std::string& path) {
  size_t slash = path.find_last_of("/\\:");
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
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
  std::string name = HasExtension(path) ? path : path + ".TXT";
  std::unique_ptr<File> file;
  Status s = fs_.Open(name, OpenMode::kCreate, &file);
  if (!s.ok()) return s;
  alternate_ = std::move(file);
  alternate_size_ = 0;
  alternate_held_.clear();
  alternate_status_ = Status::OK();
  alternate_path_ = name;
  return Status::OK();
}

Status LineOutput::CloseAlternate() {
  if (!alternate_) return Status::OK();
  alternate_held_ += kEndOfFile;
  FlushAlternate();
  Status s = alternate_status_;
  alternate_.reset();
  alternate_held_.clear();
  alternate_status_ = Status::OK();
  alternate_on_ = false;
  if (s.ok()) return s;
  return Status::IOError(alternate_path_ + ": write failed (" + s.message() + ")");
}

void LineOutput::FlushAlternate() {
  if (!alternate_ || alternate_held_.empty()) return;
  if (alternate_status_.ok()) {
    alternate_status_ = alternate_->Write(alternate_size_, alternate_held_);
    alternate_size_ += alternate_held_.size();
  }
  alternate_held_.clear();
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
    Status s = printer_device().EndJob();
    if (s.ok()) return;
    if (!failures_.Raise(FailureOf(FailureKind::kPrint, Fault::kPrinterError))) {
      printer_device().DiscardJob();
      return;
    }
  }
}

void LineOutput::Emit(std::string_view bytes, bool to_console, bool to_printer, bool to_alternate) {
  if (bytes.empty()) return;
  if (to_console) ToConsole(bytes);
  if (to_printer) ToPrinter(bytes);
  if (to_alternate && alternate_) {
    alternate_held_ += bytes;
    if (alternate_held_.size() >= kAlternatePiece) FlushAlternate();
  }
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
    if (!failures_.Raise(FailureOf(FailureKind::kPrint, Fault::kPrinterError))) {
      device.DropPending();
      return;
    }
    s = device.Write({});  // only what the device has not taken yet
  }
}

}  // namespace platform
