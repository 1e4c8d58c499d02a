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
    failed_ = std::string(file_) + " cannot be loaded" +
              (why.empty() ? "" : ": " + std::string(why)) + " (Debian package " + package_ + ")";
  });
  return failed_.empty() ? Status::OK() : Status::NotSupported(failed_);
}

void* LazyLibrary::Find(const char* name) {
  if (Status s = Load(); !s.ok()) throw Missing(s.message());
  void* found = ::dlsym(handle_, name);
  if (found == nullptr) {
    throw Missing(std::string(file_) + " lacks " + name + " (Debian package " + package_ +
                  ", a later version)");
  }
  return found;
}

}  // namespace platform
