// LazyLibrary: a system library mapped when a command first calls into it, not when the program
// starts. Each library linked the usual way is mapped, relocated and initialised (with the
// libraries it pulls in) at every start, by every command, used or not; a few of them cost a
// command that needs none of them several times its own run.
//
// A library is used through definitions of its functions with the prototypes of its own header,
// each forwarding to the library's function (Call). The code calling them reads as if the
// library were linked; only its home, the file of those definitions, knows otherwise. A command
// that needs the library asks Load first, so that a missing library is one failure naming its
// package before anything is changed.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/base/status.h"

namespace platform {

class LazyLibrary {
 public:
  // `file`: the library's name as its package installs it (the soname it was built against);
  // `package`: the Debian package that ships it, named when it cannot be loaded. Both are
  // literals that outlive the object.
  LazyLibrary(const char* file, const char* package) : file_(file), package_(package) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Maps the library on the first call (from any thread) and keeps it for the rest of the run.
  // OK once it is mapped; otherwise NotSupported (this system lacks what the command needs),
  // naming the package, then the file and the system's reason, the same on every call.
  Status Load();

  // The address of the library's symbol `name`, mapping the library first. A library that
  // cannot be mapped, or lacks the symbol, throws Missing: a caller that asked Load first meets
  // it only for a library older than the package declares.
  void* Find(const char* name);

  // Calls the library's function `name` with `args`: `Forwarder` is the definition of it that
  // calls Call, whose type is the function's. The address is looked up on the first call only.
  template <auto Forwarder, typename... Args>
  auto Call(const char* name, Args... args) {
    static const auto real = reinterpret_cast<decltype(Forwarder)>(Find(name));
    return real(args...);
  }

  // What Find throws.
  class Missing : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

 private:
  const char* file_;
  const char* package_;
  std::once_flag once_;
  void* handle_ = nullptr;  // never closed: its functions may be called until the process ends
  std::string failed_;      // why it could not be mapped; empty once it is
};

#ifdef QB_LIBRARY_FILE
namespace {

// The library of the home being compiled: the build gives each home its library's soname and
// package (cmake/loaded_libraries.cmake). One per home, made on its first use.
inline LazyLibrary& HomeLibrary() {
  static LazyLibrary library(QB_LIBRARY_FILE, QB_LIBRARY_PACKAGE);
  return library;
}

}  // namespace
#endif

}  // namespace platform
