// Printer device: where printer output goes, as the device mapping names it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/status.h"
#include "platform/output/pdf_printer.h"

namespace platform {

// A path that output is appended to (a device node or a file), or "|command" to which each print
// job is piped: the job is spooled to an unlinked temporary file and handed to the command when
// the job ends, so a command that fails can be run again on the same bytes.
// A path ending in ".pdf" is a PDF file made anew for each job: the job's bytes are kept, and
// when it ends they are rendered (with the codes set for the job and the paper in force) into
// a temporary file beside it, which is then renamed over the old file. The temporary file is
// created when the job opens, so a place that cannot be written fails at the first output.
// A directory (a target ending in "/") or a name holding "%n" gives every job a PDF of its own:
// in the directory, named by the job's name ("2026-12-21 14.02 Listing.pdf"); or the name with
// "%n" replaced by the lowest number from 1 that names no file yet. A name already taken gets
// " (2)", " (3)", ... before ".pdf", so no job replaces an earlier one.
//
// Bytes the device did not take stay pending: the next Write sends them first, so a caller that
// retries after a failure with an empty Write neither loses nor repeats any output.
class PrinterDevice {
 public:
  // The default spool command: raw bytes to the system spooler.
  static constexpr const char* kDefaultTarget = "|lp -s -o raw";
  // The mapping in force: $QUILLBINDER_PRINTER, or the default.
  static std::string TargetFromEnvironment();

  explicit PrinterDevice(std::string target);
  ~PrinterDevice();
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;

  // Queues `bytes` behind any pending ones and sends what is pending, opening the job on first
  // use. An error means "printer not ready"; the bytes not taken remain pending.
  Status Write(std::string_view bytes);
  // Answers false when the user asked to give the job up (Esc); called often while a command
  // is being fed, so that the screen stays alive.
  using KeepGoing = std::function<bool()>;
  // Ends the job: closes the path, or feeds the spooled job to the command without blocking,
  // calling `keep_going` between steps. An error (the job stays spooled, so it can be retried
  // from its start) when the command cannot start, exits non-zero, ends without having read the
  // whole job, or takes nothing of it for the stall time; the command is stopped then. Given up
  // through `keep_going`, the command is stopped, the job dropped and cancelled() is true.
  // Pending bytes are sent first.
  Status EndJob(const KeepGoing& keep_going = {});
  // The last EndJob was given up by the user.
  bool cancelled() const { return cancelled_; }
  // How long a command may leave the job untouched before it counts as not ready.
  void set_stall_seconds(double seconds) { stall_seconds_ = seconds; }
  // Drops a spooled job and any pending bytes without sending them.
  void DiscardJob();
  // The printer codes the next jobs use; only a PDF file renders them, every other device takes
  // the bytes as they are.
  void set_codes(PrinterCodes codes) { codes_ = std::move(codes); }
  // What the next jobs are called where each job is a PDF of its own (the date, time and
  // product: "2026-12-21 14.02 Listing"); "Print" until set.
  void set_job_name(std::string name) { job_name_ = std::move(name); }
  bool is_pdf() const;
  // Whether each job makes a PDF file of its own (a directory target, or "%n" in the name).
  bool pdf_per_job() const;
  // The file the last finished PDF job went to.
  const std::string& last_pdf() const { return last_pdf_; }
  // Drops the pending bytes alone (the output was given up); the job stays open.
  void DropPending() { pending_.clear(); }
  bool job_open() const { return fd_ >= 0; }
  size_t pending() const { return pending_.size(); }
  const std::string& target() const { return target_; }
  // Why the last Write or EndJob failed, in a few words for the user ("no such folder: DIR",
  // "No space left on device", "lp exited with status 1"); empty when it is not known.
  const std::string& cause() const { return cause_; }

 private:
  bool is_pipe() const { return !target_.empty() && target_[0] == '|'; }
  Status Open();
  Status SendPending();
  // A failure of the device with its cause.
  Status Error(const std::string& what);
  Status OpenError(int error);
  void CloseFd();
  Status WritePdf();
  // Where this PDF job goes: the target itself, or a new name for a job of its own.
  std::string PdfPath() const;
  Status FeedCommand(const KeepGoing& keep_going);

  std::string target_;
  int fd_ = -1;          // the opened path, or the spool file of a command's job
  std::string pending_;  // queued bytes the device has not taken yet
  PrinterCodes codes_;
  std::string job_;       // a PDF job's bytes so far
  std::string pdf_temp_;  // the PDF file in the making, while its job is open
  std::string job_name_ = "Print";
  std::string last_pdf_;
  std::string cause_;
  bool cancelled_ = false;
  double stall_seconds_ = 10.0;
};

}  // namespace platform
