// Mapping a system library on first use, through the dynamic loader.
#include "platform/dos/lazy_library.h"

#include <dlfcn.h>

#include <string_view>

namespace platform {

Status LazyLibrary::Load() {
  std::call_once(once_, [this] {
    // RTLD_LOCAL: its symbols serve only the lookups made here, never another library's.
    handle_ = ::dlopen(file_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) return;
    const char* said = ::dlerror();
    std::string_view why = said != nullptr ? said : "";
    // The loader's reason starts with the file's name, which the message gives already.
    const std::string own = std::string(file_) + ": ";
    if (why.substr(0, own.size()) == own) why.remove_prefix(own.size());
    // What to do first, so that it stays in view where the line is cut (the program's top row).
    failed_ = std::string("needs the Debian package ") + package_ + " (" + file_ +
              " cannot be loaded" + (why.empty() ? "" : ": " + std::string(why)) + ")";
  });
  return failed_.empty() ? Status::OK() : Status::NotSupported(failed_);
}

void* LazyLibrary::Find(const char* name) {
  if (Status s = Load(); !s.ok()) throw Missing(s.message());
  void* found = ::dlsym(handle_, name);
  if (found == nullptr) {
    throw Missing(std::string("needs a newer Debian package ") + package_ + " (" + file_ +
                  " lacks " + name + ")");
  }
  return found;
}

}  // namespace platform
