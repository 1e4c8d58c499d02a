// Line output: lines and text to the screen, the printer and the alternate file at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/failure.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"
#include "platform/output/printer_device.h"
#include "platform/screen/screen.h"

namespace platform {

// A new line is CR LF followed by the text, sent to every destination whose switch is on:
// console (the screen at the cursor, scrolling at the bottom), printer, alternate file.
// A printer that does not take the output calls the print-failure hook and retries while it
// answers yes; a retry sends exactly the bytes the printer did not take, so nothing printed is
// lost or doubled. When the hook gives up, those bytes are dropped.
//
// The alternate file is written through (no buffer in between), so what a run has printed is in
// the file as it goes, and switching file output off makes it durable. A write that fails (a
// full disk, a file system gone read-only) cuts the file back to its last complete line and
// calls the print-failure hook: a retry writes the unfinished line again; when the hook gives
// up, the file keeps its complete lines and takes nothing more until the next OpenAlternate
// (alternate_failed() tells the run to end).
class LineOutput {
 public:
  // The alternate file is opened through `fs`.
  LineOutput(Screen& screen, const FailureHooks& failures, FileSystem& fs);
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  void set_console(bool on) { console_ = on; }
  void set_printer(bool on) { printer_on_ = on; }
  // Switching file output off makes what was written durable (a failure there goes to the
  // print-failure hook like a failed write).
  void set_alternate(bool on);
  bool console() const { return console_; }
  bool printer() const { return printer_on_; }
  bool alternate() const { return alternate_on_; }

  // Opens (creating or emptying) the alternate file; a name without an extension gets ".TXT",
  // and then a name that is a symbolic link stands for the file it leads to (the link stays).
  // InvalidArgument, with what it is, when the file is a directory, a FIFO or a device: a print
  // file is a file. Any alternate file still open is closed first.
  Status OpenAlternate(const std::string& path);
  // Ends the alternate file with byte 1Ah and closes it. Nothing happens when none is open.
  // A failure when any write to the file since it was opened failed, or this last one did.
  Status CloseAlternate();
  bool alternate_open() const { return alternate_ != nullptr; }
  const std::string& alternate_path() const { return alternate_path_; }
  // A write to the alternate file failed and the hook gave up: the run should end.
  bool alternate_failed() const { return alternate_failed_; }

  // CR LF then the text.
  void Line(std::string_view text);
  // The text alone, where the last output ended.
  void Text(std::string_view text);
  // A form feed (12, 13) to the printer only, whatever the printer switch: the print runs
  // feed the paper after switching printer output off.
  void FormFeed();
  // Raw bytes to the printer only (control codes).
  void PrinterBytes(std::string_view bytes);
  // Hands the printer job to the device (the spool command runs now). A job the user gives up
  // meanwhile is dropped without a question.
  void EndPrintJob();

  void SetPrinterDevice(std::unique_ptr<PrinterDevice> device) { device_ = std::move(device); }
  // Called while a print job is being handed over (it answers false when the user gives the job
  // up), so that the screen and the keyboard stay alive meanwhile.
  void SetKeepGoing(PrinterDevice::KeepGoing keep_going) { keep_going_ = std::move(keep_going); }
  PrinterDevice& printer_device();

  // Lines sent to the printer since the last form feed, as the print runs count them.
  int printer_row() const { return printer_row_; }

 private:
  void Emit(std::string_view bytes, bool to_console, bool to_printer, bool to_alternate);
  void ToConsole(std::string_view bytes);
  void ToPrinter(std::string_view bytes);
  void ToAlternate(std::string_view bytes);
  // Asks the print-failure hook about a failed file write; false when it gave up.
  bool RetryAlternate();

  Screen& screen_;
  const FailureHooks& failures_;
  bool console_ = true;
  bool printer_on_ = false;
  bool alternate_on_ = false;
  FileSystem& fs_;
  std::unique_ptr<File> alternate_;
  std::string alternate_path_;
  uint64_t alternate_size_ = 0;  // bytes in the file
  uint64_t line_start_ = 0;      // where the line being written began (its CR LF)
  std::string line_bytes_;       // what of that line was written so far
  bool alternate_failed_ = false;
  std::unique_ptr<PrinterDevice> device_;
  PrinterDevice::KeepGoing keep_going_;
  int printer_row_ = 0;
};

}  // namespace platform
