// The pending-swap journal: one line per rename, "from" and "to" separated by a tab, the names
// relative to the journal's directory when they lie in it; the last line is the end mark, so a
// journal cut short is never taken for a whole one.
#include "platform/db/file_swap.h"

#include <memory>

namespace platform {
namespace {

constexpr const char* kEndMark = "end";

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Relative(const std::string& dir, const std::string& path) {
  if (!dir.empty() && path.compare(0, dir.size(), dir) == 0 &&
      path.find('/', dir.size()) == std::string::npos) {
    return path.substr(dir.size());
  }
  return path;
}

std::string Resolved(const std::string& dir, const std::string& name) {
  return name.find('/') == std::string::npos ? dir + name : name;
}

}  // namespace

std::string PendingSwapPath(const std::string& table_path) { return table_path + ".SWP"; }

Status SwapInFiles(FileSystem& fs, const std::string& journal,
                   const std::vector<std::pair<std::string, std::string>>& renames) {
  const std::string dir = DirOf(journal);
  std::string text;
  for (const auto& [from, to] : renames) {
    if (from.find_first_of("\t\n") != std::string::npos ||
        to.find_first_of("\t\n") != std::string::npos) {
      return Status::InvalidArgument("file name unfit for the swap journal");
    }
    text += Relative(dir, from) + "\t" + Relative(dir, to) + "\n";
  }
  text += std::string(kEndMark) + "\n";
  // Written whole under another name, made durable, then renamed: the journal is complete
  // whenever it exists.
  Status s = ReplaceFileContents(fs, journal, text);
  if (!s.ok()) return s;
  return FinishPendingSwap(fs, journal);
}

Status FinishPendingSwap(FileSystem& fs, const std::string& journal) {
  if (!fs.Exists(journal)) return Status::OK();
  std::unique_ptr<File> f;
  Status s = fs.Open(journal, OpenMode::kRead, &f);
  uint64_t size = 0;
  if (s.ok()) s = f->Size(&size);
  if (!s.ok()) return s;
  if (size > 1 << 16) return Status::Corruption("swap journal damaged");
  std::string text(static_cast<size_t>(size), '\0');
  s = ReadExact(*f, 0, text.size(), text.data(), "swap journal");
  f.reset();
  if (!s.ok()) return s;
  std::vector<std::pair<std::string, std::string>> renames;
  bool ended = false;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (line == kEndMark) {
      ended = at == text.size();
      break;
    }
    size_t tab = line.find('\t');
    if (tab == std::string::npos) break;
    renames.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  if (!ended) return Status::Corruption("swap journal damaged");
  const std::string dir = DirOf(journal);
  for (const auto& [from, to] : renames) {
    const std::string a = Resolved(dir, from);
    if (!fs.Exists(a)) continue;  // renamed before the stop
    s = fs.Rename(a, Resolved(dir, to));
    if (!s.ok()) return s;
  }
  return fs.Remove(journal);
}

}  // namespace platform
