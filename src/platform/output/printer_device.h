// Printer device: where printer output goes, as the device mapping names it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/base/status.h"

namespace platform {

// A path that output is appended to (a device node or a file), or "|command" to which each print
// job is piped: the job is spooled to an unlinked temporary file and handed to the command when
// the job ends, so a command that fails can be run again on the same bytes.
class PrinterDevice {
 public:
  // The default spool command: raw bytes to the system spooler.
  static constexpr const char* kDefaultSpec = "|lp -s -o raw";
  // The mapping in force: $QUILLBINDER_PRINTER, or the default.
  static std::string SpecFromEnvironment();

  explicit PrinterDevice(std::string spec);
  ~PrinterDevice();
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;

  // Opens the job on first use. An error means "printer not ready".
  Status Write(std::string_view bytes);
  // Ends the job: closes the path, or pipes the spooled job to the command (a command that
  // cannot start or exits non-zero is an error; the job stays spooled so it can be retried).
  Status EndJob();
  // Drops a spooled job without sending it.
  void DiscardJob();
  bool job_open() const { return file_ != nullptr; }
  const std::string& spec() const { return spec_; }

 private:
  bool is_pipe() const { return !spec_.empty() && spec_[0] == '|'; }
  std::string spec_;
  std::FILE* file_ = nullptr;
};

}  // namespace platform
