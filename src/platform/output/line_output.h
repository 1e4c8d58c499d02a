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
class LineOutput {
 public:
  // The alternate file is opened through `fs`.
  LineOutput(Screen& screen, const FailureHooks& failures, FileSystem& fs);
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  void set_console(bool on) { console_ = on; }
  void set_printer(bool on) { printer_on_ = on; }
  // Switched off, the alternate file holds nothing back, so what was printed to it can be read.
  void set_alternate(bool on) {
    alternate_on_ = on;
    if (!on) FlushAlternate();
  }
  bool console() const { return console_; }
  bool printer() const { return printer_on_; }
  bool alternate() const { return alternate_on_; }

  // Opens (creating or emptying) the alternate file; a name without an extension gets ".TXT".
  // Any alternate file still open is closed first.
  Status OpenAlternate(const std::string& path);
  // Ends the alternate file with byte 1Ah and closes it. Nothing happens when none is open.
  // A failure when any write to the file since it was opened failed, or this last one did.
  Status CloseAlternate();
  bool alternate_open() const { return alternate_ != nullptr; }
  const std::string& alternate_path() const { return alternate_path_; }

  // CR LF then the text.
  void Line(std::string_view text);
  // The text alone, where the last output ended.
  void Text(std::string_view text);
  // A form feed (12, 13) to the printer only, whatever the printer switch: the print runs
  // feed the paper after switching printer output off.
  void FormFeed();
  // Raw bytes to the printer only (control codes).
  void PrinterBytes(std::string_view bytes);
  // Hands the printer job to the device (the spool command runs now).
  void EndPrintJob();

  void SetPrinterDevice(std::unique_ptr<PrinterDevice> device) { device_ = std::move(device); }
  PrinterDevice& printer_device();

  // Lines sent to the printer since the last form feed, as the print runs count them.
  int printer_row() const { return printer_row_; }

 private:
  void Emit(std::string_view bytes, bool to_console, bool to_printer, bool to_alternate);
  void ToConsole(std::string_view bytes);
  void ToPrinter(std::string_view bytes);
  // Writes what the alternate file holds back; the first failure is kept for the close.
  void FlushAlternate();

  Screen& screen_;
  const FailureHooks& failures_;
  bool console_ = true;
  bool printer_on_ = false;
  bool alternate_on_ = false;
  FileSystem& fs_;
  std::unique_ptr<File> alternate_;
  uint64_t alternate_size_ = 0;   // bytes written to the file so far
  std::string alternate_held_;    // bytes not yet written, sent in large pieces
  Status alternate_status_;       // the first write that failed
  std::string alternate_path_;
  std::unique_ptr<PrinterDevice> device_;
  int printer_row_ = 0;
};

}  // namespace platform
