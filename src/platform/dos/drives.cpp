// Drive letters and DOS names on a case-sensitive host file system.
#include "platform/dos/drives.h"

#include <cstdlib>
#include <vector>

#include "platform/dos/file_names.h"

namespace platform {

std::optional<std::string> Drives::SystemEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Drives::Drives(FileSystem& fs, std::string start_dir, EnvLookup env)
    : fs_(fs),
      start_dir_(start_dir.empty() ? std::string(".") : std::move(start_dir)),
      env_(std::move(env)) {}

std::optional<std::string> Drives::DriveDirectory(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  if (env_) {
    if (auto dir = env_(std::string("QUILLBINDER_DRIVE_") + letter); dir && !dir->empty()) {
      return *dir;
    }
  }
  if (letter == 'C') return start_dir_;
  return std::nullopt;
}

Status Drives::Resolve(std::string_view dos_name, std::string* path) const {
  Status s = Locate(dos_name, path);
  // A name that is a symbolic link stands for the file it leads to: that file is the one read,
  // rewritten and locked, and the link stays.
  if (s.ok()) *path = fs_.RealPath(*path);
  return s;
}

Status Drives::Locate(std::string_view dos_name, std::string* path) const {
  DosName n = SplitDrive(dos_name);
  std::string dir = start_dir_;
  if (n.drive != 0) {
    auto d = DriveDirectory(n.drive);
    if (!d) return Status::NotFound(std::string(1, n.drive) + ": no such drive");
    dir = *d;
  } else if (!n.path.empty() && n.path[0] == '/') {
    // A host path the user typed: from the root, each component found whatever its case.
    dir = "/";
  } else if (n.path.size() >= 2 && n.path[0] == '~' && (n.path[1] == '/' || n.path[1] == '\\')) {
    std::optional<std::string> home = env_ ? env_("HOME") : std::nullopt;
    if (!home || home->empty())
      return Status::NotFound(std::string(dos_name) + ": no home directory");
    dir = *home;
    n.path.erase(0, 2);
  }
  if (!fs_.IsDirectory(dir)) return Status::NotFound(dir + ": drive not ready");

  std::vector<std::string> parts;
  std::string cur;
  for (char c : n.path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (cur.empty()) return Status::InvalidArgument(std::string(dos_name) + ": no file name");
  parts.push_back(cur);

  std::vector<std::string> names;
  std::vector<size_t> found_at;  // where each component this resolution added starts in `dir`
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (!last && (part == "." || part == "..")) {
      if (part == ".." && !found_at.empty()) {
        dir.erase(found_at.back());
        if (dir.empty()) dir = ".";
        found_at.pop_back();
      } else if (part == ".." && dir != "/") {
        dir += "/..";
      }
      continue;
    }
    std::string found;
    if (fs_.List(dir, &names).ok()) {
      for (const std::string& name : names) {
        if (name == part) {  // an exact match wins over other spellings
          found = name;
          break;
        }
        if (found.empty() && EqualsIgnoreCase(name, part)) found = name;
      }
    }
    if (found.empty()) {
      if (!last) return Status::NotFound(dir + "/" + part + ": no such directory");
      found = ToUpperAscii(part);
    }
    if (!last && !fs_.IsDirectory(dir == "/" ? "/" + found : dir + "/" + found)) {
      return Status::NotFound(dir + "/" + part + ": no such directory");
    }
    found_at.push_back(dir == "." ? 0 : dir.size());
    dir = dir == "." ? found : dir == "/" ? "/" + found : dir + "/" + found;
  }
  *path = dir;
  return Status::OK();
}

bool Drives::Exists(std::string_view dos_name) const {
  std::string path;
  return Resolve(dos_name, &path).ok() && fs_.Exists(path);
}

Status Drives::Erase(std::string_view dos_name) const {
  std::string path;
  Status s = Locate(dos_name, &path);  // a link goes, not the file it leads to
  if (!s.ok()) return s;
  return fs_.Remove(path);
}

Status Drives::Rename(std::string_view from, std::string_view to, bool replace) const {
  std::string src, dst;
  // The name moves (a link as a link); an existing `to` is replaced where it leads.
  Status s = Locate(from, &src);
  if (s.ok()) s = Resolve(to, &dst);
  if (!s.ok()) return s;
  if (!fs_.Exists(src)) return Status::NotFound(std::string(from) + ": no such file");
  if (!replace && fs_.Exists(dst))
    return Status::InvalidArgument(std::string(to) + ": file exists");
  return fs_.Rename(src, dst);
}

Status Drives::FreeBytes(char letter, uint64_t* bytes) const {
  auto d = DriveDirectory(letter);
  if (!d) return Status::NotFound(std::string(1, letter) + ": no such drive");
  return fs_.FreeBytes(*d, bytes);
}

}  // namespace platform
