// Finding the shipped program files and copying the missing ones into a program directory.
#include "companion/files/program_dir.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/dos/file_names.h"

namespace companion {

using platform::Status;

namespace {

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string FindShareDir(platform::FileSystem& fs, const std::string& exe_path) {
  const std::string bin = Parent(exe_path);
  for (const std::string& dir : {bin + "/../share/quillbinder", bin + "/share"}) {
    if (fs.Exists(dir + "/COLOUR.SET")) return dir;
  }
  return "";
}

Status InitProgramDir(platform::FileSystem& fs, const std::string& share_dir,
                      const std::string& dir, InitResult* result) {
  std::vector<std::string> shipped;
  Status s = fs.List(share_dir, &shipped);
  if (!s.ok()) return Status::IOError("the shipped program files cannot be read: " + s.message());
  std::sort(shipped.begin(), shipped.end());

  std::error_code ec;
  if (!fs.IsDirectory(dir)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return Status::IOError("cannot make the directory " + dir + ": " + ec.message());
  }
  std::vector<std::string> there;
  s = fs.List(dir, &there);
  if (!s.ok()) return Status::IOError("cannot read the directory " + dir + ": " + s.message());

  for (const std::string& name : shipped) {
    const std::string from = share_dir + "/" + name;
    if (!fs.Exists(from)) continue;  // only regular files are shipped
    const bool present = std::any_of(there.begin(), there.end(), [&](const std::string& t) {
      return platform::EqualsIgnoreCase(t, name);
    });
    if (present) {
      result->present.push_back(name);
      continue;
    }
    std::unique_ptr<platform::File> f;
    uint64_t size = 0;
    std::string data;
    s = fs.Open(from, platform::OpenMode::kRead, &f);
    if (s.ok()) s = f->Size(&size);
    if (s.ok()) {
      data.resize(size);
      s = platform::ReadExact(*f, 0, data.size(), data.data(), from);
    }
    if (!s.ok()) return Status::IOError("cannot read the shipped " + name + ": " + s.message());
    s = platform::ReplaceFileContents(fs, dir + "/" + name, data);
    if (!s.ok()) {
      return Status::IOError("cannot write " + name + " into " + dir + ": " + s.message());
    }
    result->copied.push_back(name);
  }
  return Status::OK();
}

}  // namespace companion
