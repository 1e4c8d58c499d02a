// The publish record: a text file of one line per resource, and its append-only journal.
#include "companion/publish/publish_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "companion/files/plan_files.h"

namespace companion {

using platform::Status;

namespace {

constexpr const char* kHeading = "quillbinder-files publish record 1";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  size_t at = 0;
  for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
    f.push_back(line.substr(at, tab - at));
  }
  f.push_back(line.substr(at));
  return f;
}

// A field never holds the separators.
std::string Clean(std::string s) {
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

Status ReadAll(platform::FileSystem& fs, const std::string& path, std::string* text) {
  std::unique_ptr<platform::File> f;
  Status s = fs.Open(path, platform::OpenMode::kRead, &f);
  uint64_t size = 0;
  if (s.ok()) s = f->Size(&size);
  if (!s.ok()) return s;
  text->resize(size);
  size_t got = 0;
  s = f->Read(0, size, text->data(), &got);
  text->resize(got);
  return s;
}

}  // namespace

std::string PublishRecord::PathFor(const std::string& table, const std::string& url) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a: a short, stable name for the URL
  for (unsigned char c : url) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[24];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return table + "." + hex + ".published";
}

PublishRecord::~PublishRecord() {
  if (journal_ >= 0) ::close(journal_);
}

Status PublishRecord::Load(platform::FileSystem& fs, const std::string& path,
                           const std::string& url) {
  path_ = path;
  url_ = url;
  const std::string journal = path + ".journal";
  journal_ = ::open(journal.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (journal_ < 0) return Status::IOError(journal + ": " + std::strerror(errno));
  if (::flock(journal_, LOCK_EX | LOCK_NB) != 0) {
    return Status::Busy("another publish to " + url + " is running");
  }
  std::string text;
  if (fs.Exists(path)) {
    Status s = ReadAll(fs, path, &text);
    if (!s.ok()) return s;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeading) {
      return Status::Corruption(path + ": is not a publish record");
    }
    while (std::getline(in, line)) {
      std::vector<std::string> f = Fields(line);
      if (f.size() == 5) resources_[f[0]] = {f[1], f[2], f[4], f[3] == "1"};
    }
  }
  text.clear();
  if (Status s = ReadAll(fs, journal, &text); !s.ok()) return s;
  // A line the last run was stopped in the middle of has no line end and is left out.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    Replay(text.substr(at, end - at));
  }
  return Status::OK();
}

void PublishRecord::Replay(const std::string& line) {
  std::vector<std::string> f = Fields(line);
  if (f.size() == 2 && f[0] == "S") {
    resources_[f[1]].pending = true;
  } else if (f.size() == 5 && f[0] == "P") {
    resources_[f[1]] = {f[2], f[3], f[4], false};
  } else if (f.size() == 2 && f[0] == "D") {
    resources_.erase(f[1]);
  }
}

Status PublishRecord::Journal(const std::string& line) {
  // One write per line, so that a run stopped at any moment leaves whole lines and at most a
  // last piece without its line end.
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(journal_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::IOError(path_ + ".journal: " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  Replay(line);
  return Status::OK();
}

Status PublishRecord::Sending(const std::string& name) { return Journal("S\t" + Clean(name)); }

Status PublishRecord::Stored(const std::string& name, const PublishedResource& r) {
  return Journal("P\t" + Clean(name) + "\t" + Clean(r.etag) + "\t" + Clean(r.digest) + "\t" +
                 Clean(r.summary));
}

Status PublishRecord::Removed(const std::string& name) { return Journal("D\t" + Clean(name)); }

void PublishRecord::LearnEtag(const std::string& name, const std::string& etag) {
  auto it = resources_.find(name);
  if (it != resources_.end() && !it->second.pending) it->second.etag = etag;
}

Status PublishRecord::Save(platform::FileSystem& fs) {
  std::string text = std::string(kHeading) + "\n";
  for (const auto& [name, r] : resources_) {
    text += Clean(name) + "\t" + Clean(r.etag) + "\t" + Clean(r.digest) + "\t" +
            (r.pending ? "1" : "0") + "\t" + Clean(r.summary) + "\n";
  }
  const std::string work = WorkPathFor(path_);
  std::unique_ptr<platform::File> f;
  Status s = fs.Open(work, platform::OpenMode::kCreate, &f);
  if (s.ok()) s = f->Write(0, text);
  if (s.ok()) s = f->Sync();
  f.reset();
  if (s.ok()) s = fs.Rename(work, path_);
  if (!s.ok()) {
    (void)fs.Remove(work);  // the failure that matters is the one returned
    return s;
  }
  // The record now holds all the journal said; a stop before this line only replays it again.
  if (::ftruncate(journal_, 0) != 0)
    return Status::IOError(path_ + ".journal: " + std::strerror(errno));
  return Status::OK();
}

}  // namespace companion
