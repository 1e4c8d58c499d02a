// Finding the shipped program files and copying the missing ones into a program directory.
#include "companion/files/program_dir.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "companion/files/plan_files.h"
#include "platform/db/table.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Status;

namespace {

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The help table the program reads, its memo file, and the indexes the program builds on it at
// its start when they are missing.
constexpr const char* kHelpTable = "HELP.PLS";
constexpr const char* kHelpMemo = "HELP.DBT";
constexpr const char* kHelpIndexes[] = {"HELP.PXS", "HELP.PXI", "HELP.PXK"};

// The name in `names` that is `name` in any case; empty when there is none.
std::string Listed(const std::vector<std::string>& names, const std::string& name) {
  auto it = std::find_if(names.begin(), names.end(),
                         [&](const std::string& n) { return platform::EqualsIgnoreCase(n, name); });
  return it == names.end() ? "" : *it;
}

// The number of entries of the help table in `dir` (listed as `names`); -1 when it is not there
// or cannot be read, so that nothing is judged from it.
long HelpEntries(platform::FileSystem& fs, const std::string& dir,
                 const std::vector<std::string>& names) {
  const std::string table = Listed(names, kHelpTable), memo = Listed(names, kHelpMemo);
  if (table.empty() || memo.empty()) return -1;
  std::unique_ptr<platform::Table> t;
  if (!platform::Table::Open(fs, dir + "/" + table, dir + "/" + memo, false, &t).ok()) return -1;
  return static_cast<long>(t->count());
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
    // Only the host's file system has folders to make; elsewhere the folder must be there.
    if (!OnHost(fs)) return Status::NotFound("no such folder: " + dir);
    std::filesystem::create_directories(dir, ec);
    if (ec) return Status::IOError("cannot make the directory " + dir + ": " + ec.message());
  }
  std::vector<std::string> there;
  s = fs.List(dir, &there);
  if (!s.ok()) return Status::IOError("cannot read the directory " + dir + ": " + s.message());
  // A help table without a single entry is the empty one the program makes when it starts in a
  // folder without its help files (a backup restored into a fresh folder): kept, help would be
  // empty for good. It is no file of the user's, so the shipped help replaces it.
  const bool refresh_help =
      HelpEntries(fs, dir, there) == 0 && HelpEntries(fs, share_dir, shipped) > 0;

  for (const std::string& name : shipped) {
    const std::string from = share_dir + "/" + name;
    if (!fs.Exists(from)) continue;  // only regular files are shipped
    std::string to = Listed(there, name);
    const bool help =
        platform::EqualsIgnoreCase(name, kHelpTable) || platform::EqualsIgnoreCase(name, kHelpMemo);
    if (!to.empty() && !(refresh_help && help)) {
      result->present.push_back(name);
      continue;
    }
    if (to.empty()) to = name;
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
    s = platform::ReplaceFileContents(fs, dir + "/" + to, data);
    if (!s.ok()) {
      return Status::IOError("cannot write " + name + " into " + dir + ": " + s.message());
    }
    result->copied.push_back(name);
  }
  if (refresh_help) {
    // Built over the empty table, they would hide every entry: the program builds them anew.
    for (const char* index : kHelpIndexes) {
      const std::string found = Listed(there, index);
      if (found.empty()) continue;
      s = fs.Remove(dir + "/" + found);
      if (!s.ok())
        return Status::IOError("cannot remove the old " + found + " from " + dir + ": " +
                               s.message());
    }
  }
  return Status::OK();
}

bool LacksProgramFiles(platform::FileSystem& fs, const std::string& dir) {
  std::vector<std::string> names;
  return !fs.List(dir, &names).ok() || Listed(names, kHelpTable).empty();
}

}  // namespace companion
