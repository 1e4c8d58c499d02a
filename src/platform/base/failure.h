// Failure hooks: how the run-time hands a failure it cannot resolve to the application's handlers.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/fault.h"

namespace platform {

// The six kinds of failure the application installs a handler for.
// kCount stays last: it is the number of kinds, for a table or a loop over all of them.
enum class FailureKind { kExpr, kUndef, kMisc, kDb, kOpen, kPrint, kCount };
inline constexpr int kFailureKindCount = static_cast<int>(FailureKind::kCount);

struct Failure {
  FailureKind kind = FailureKind::kMisc;
  std::string operation;           // NAME: the waiting operation when the failure happened
  int line = 0;                    // LINE
  Fault fault = Fault::kNone;      // what failed; decides what is done about it
  std::string info;                // INFO, lower case: "open error", "index file corrupted", ...
  std::string model;               // MODEL: the kind of command, "USE" for opening a table
  std::vector<std::string> extra;  // _1, _2, _3: for an open failure the file name with its drive
  bool sharing_conflict = false;   // an open refused because another holder has the file
};

// A failure of a kind, described by its fault.
inline Failure FailureOf(FailureKind kind, Fault fault, std::vector<std::string> extra = {}) {
  Failure f;
  f.kind = kind;
  f.fault = fault;
  f.info = Describe(fault);
  f.extra = std::move(extra);
  return f;
}

// The failure of a command that could not open or create a file: MODEL is the command, _1 the
// file's name with its drive.
inline Failure OpenFailure(std::string model, std::string file) {
  Failure f = FailureOf(FailureKind::kOpen, Fault::kOpenError, {std::move(file)});
  f.model = std::move(model);
  return f;
}

// Thrown to end the program from anywhere: main catches it after the run-time closed everything.
struct ProgramEnd {
  int exit_code = 0;
  std::string note;  // one line for the shell once the terminal is given back; empty for none
};

// Thrown by Raise when no handler is installed for a kind, so a failure is never silently dropped.
class UnhandledFailure : public std::runtime_error {
 public:
  explicit UnhandledFailure(const Failure& f) : std::runtime_error(f.info), failure(f) {}
  Failure failure;
};

class FailureHooks {
 public:
  // A handler answers true to retry the operation, false to give it up; it may throw ProgramEnd.
  using Handler = std::function<bool(const Failure&)>;
  // Supplies the waiting operation's name and line for failures raised below the application.
  using ContextProvider = std::function<std::pair<std::string, int>()>;

  void Install(FailureKind kind, Handler handler) {
    handlers_[static_cast<size_t>(kind)] = std::move(handler);
  }
  // Installs `handler` for `kind` and answers the one it replaces, so that a caller can stand
  // in for a while and put the old one back.
  Handler Exchange(FailureKind kind, Handler handler) {
    return std::exchange(handlers_[static_cast<size_t>(kind)], std::move(handler));
  }
  void SetContextProvider(ContextProvider provider) { context_ = std::move(provider); }

  // Fills in operation and line when empty, then calls the handler of the failure's kind.
  // Without a handler for that kind, throws UnhandledFailure.
  bool Raise(Failure failure) const {
    if (failure.operation.empty() && context_) {
      auto [name, line] = context_();
      failure.operation = std::move(name);
      failure.line = line;
    }
    if (failure.info.empty()) failure.info = Describe(failure.fault);
    const Handler& h = handlers_[static_cast<size_t>(failure.kind)];
    if (!h) throw UnhandledFailure(failure);
    return h(failure);
  }

 private:
  Handler handlers_[kFailureKindCount];
  ContextProvider context_;
};

}  // namespace platform
