// Status: the outcome of an engine or file operation: a code, the fault behind it, and a message.
#pragma once

#include <string>
#include <utility>

#include "platform/base/fault.h"

namespace platform {

// A failure is a value inside the run-time; only the boundary the application uses turns it
// into a call of an installed error handler.
class [[nodiscard]] Status {
 public:
  enum class Code { kOk, kNotFound, kCorruption, kIOError, kInvalidArgument, kNotSupported, kBusy };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status Corruption(std::string msg) { return Status(Code::kCorruption, std::move(msg)); }
  static Status IOError(std::string msg) { return Status(Code::kIOError, std::move(msg)); }
  static Status InvalidArgument(std::string msg) {
    return Status(Code::kInvalidArgument, std::move(msg));
  }
  static Status NotSupported(std::string msg) {
    return Status(Code::kNotSupported, std::move(msg));
  }
  static Status Busy(std::string msg) { return Status(Code::kBusy, std::move(msg)); }
  // With a fault: the message is the fault's description, or the text given for people.
  static Status Corruption(Fault f) { return Status(Code::kCorruption, f, Describe(f)); }
  static Status Corruption(Fault f, std::string msg) {
    return Status(Code::kCorruption, f, std::move(msg));
  }
  static Status InvalidArgument(Fault f) { return Status(Code::kInvalidArgument, f, Describe(f)); }
  static Status IOError(Fault f) { return Status(Code::kIOError, f, Describe(f)); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  // What went wrong, for code that decides what to do; kNone when only the code is known.
  Fault fault() const { return fault_; }
  // The description shown to the user, such as "index file corrupted".
  const std::string& message() const { return message_; }
  std::string ToString() const;
  // Drops the status on purpose; the caller says why beside the call.
  void IgnoreError() const {}

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}
  Status(Code code, Fault f, std::string msg) : code_(code), fault_(f), message_(std::move(msg)) {}
  Code code_ = Code::kOk;
  Fault fault_ = Fault::kNone;
  std::string message_;
};

}  // namespace platform
