// The pending-swap journal. Its form:
//   swap 2
//   FROM <tab> TO <tab> SIZE CRC <tab> SIZE CRC      one line per rename, in order
//   end CRC                                           over every byte before this line
// FROM and TO are bare names in the journal's directory. The first SIZE CRC is the new file's
// fingerprint, the second the fingerprint of the file it replaces ("-" when there was none).
// A fingerprint is the size with the CRC-32 of the first and the last 64 KiB, which tells the
// new file from the old one (their headers differ in count, date or memo size) and both from a
// file put there by hand, at the cost of two short reads. The earlier form had "FROM <tab> TO"
// lines and "end", names that could carry a directory, and no fingerprints.
#include "platform/db/file_swap.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/dos/file_names.h"

namespace platform {
namespace {

constexpr const char* kMagic = "swap 2";
constexpr uint64_t kEdgeBytes = 64 * 1024;
constexpr uint64_t kJournalLimit = 1 << 16;

struct Fingerprint {
  bool present = false;
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const Fingerprint& o) const {
    return present == o.present && (!present || (size == o.size && crc == o.crc));
  }
};

uint32_t Crc(uint32_t crc, const std::string& bytes) {
  return static_cast<uint32_t>(
      ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

Status Fingerprinted(FileSystem& fs, const std::string& path, Fingerprint* fp) {
  *fp = Fingerprint();
  if (!fs.Exists(path)) return Status::OK();
  std::unique_ptr<File> f;
  Status s = fs.Open(path, OpenMode::kRead, &f);
  if (s.ok()) s = f->Size(&fp->size);
  if (!s.ok()) return s;
  const uint64_t head = std::min(fp->size, kEdgeBytes);
  const uint64_t tail_at = std::max(head, fp->size - std::min(fp->size, kEdgeBytes));
  std::string a(static_cast<size_t>(head), '\0'), b(static_cast<size_t>(fp->size - tail_at), '\0');
  s = ReadExact(*f, 0, a.size(), a.data(), path);
  if (s.ok()) s = ReadExact(*f, tail_at, b.size(), b.data(), path);
  if (!s.ok()) return s;
  fp->present = true;
  fp->crc = Crc(Crc(0, a), b);
  return Status::OK();
}

std::string Encode(const Fingerprint& fp) {
  if (!fp.present) return "-";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%llu %08x", static_cast<unsigned long long>(fp.size), fp.crc);
  return buf;
}

bool Decode(const std::string& text, Fingerprint* fp) {
  *fp = Fingerprint();
  if (text == "-") return true;
  unsigned long long size = 0;
  unsigned crc = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%llu %8x%c", &size, &crc, &extra) != 2) return false;
  fp->present = true;
  fp->size = size;
  fp->crc = crc;
  return true;
}

// A name the journal may hold: a file beside it, nothing that climbs or leaves the directory.
bool BareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\\t\n") == std::string::npos;
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Beside(const std::string& journal, const std::string& name) {
  size_t slash = journal.rfind('/');
  return slash == std::string::npos ? name : journal.substr(0, slash + 1) + name;
}

struct Entry {
  std::string from, to;  // host paths
  bool fingerprinted = false;
  Fingerprint new_fp, old_fp;
};

Status Undecided(PendingSwap* swap, const std::string& why) {
  swap->state = SwapState::kUndecided;
  swap->why = why;
  return Status::OK();
}

std::vector<std::string> Lines(const std::string& text, bool* whole) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(text.substr(at, nl - at));
  }
  *whole = at == text.size();
  return lines;
}

// The entries of the journal's text; false (with `why`) when it is not a whole journal.
bool Parse(const std::string& journal, const std::string& text, std::vector<Entry>* entries,
           std::string* why) {
  bool whole = false;
  std::vector<std::string> lines = Lines(text, &whole);
  const bool v2 = !lines.empty() && lines.front() == kMagic;
  if (!whole || lines.empty()) {
    *why = "the journal is cut short";
    return false;
  }
  const std::string& last = lines.back();
  if (v2) {
    const size_t body = text.size() - last.size() - 1;
    char want[16];
    std::snprintf(want, sizeof want, "end %08x", Crc(0, text.substr(0, body)));
    if (last != want) {
      *why = "the journal is damaged (its check sum does not match)";
      return false;
    }
  } else if (last != "end") {
    *why = "the journal is damaged (no end mark)";
    return false;
  }
  for (size_t i = v2 ? 1 : 0; i + 1 < lines.size(); ++i) {
    std::vector<std::string> cols;
    for (size_t at = 0;;) {
      size_t tab = lines[i].find('\t', at);
      cols.push_back(lines[i].substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    Entry e;
    if (cols.size() != (v2 ? 4u : 2u) ||
        (v2 && (!Decode(cols[2], &e.new_fp) || !Decode(cols[3], &e.old_fp) || !e.new_fp.present))) {
      *why = "the journal is damaged (line " + std::to_string(i + 1) + ")";
      return false;
    }
    if (!BareName(cols[0]) || !BareName(cols[1])) {
      *why = "the journal names a file outside its directory (" +
             (BareName(cols[0]) ? cols[1] : cols[0]) + ")";
      return false;
    }
    e.from = Beside(journal, cols[0]);
    e.to = Beside(journal, cols[1]);
    e.fingerprinted = v2;
    entries->push_back(std::move(e));
  }
  if (entries->empty()) {
    *why = "the journal lists no file";
    return false;
  }
  return true;
}

// Judges one rename of a fingerprinted journal: +1 still to do, 0 done, -1 undecided.
Status JudgeEntry(FileSystem& fs, const Entry& e, int* verdict, std::string* why) {
  Fingerprint from, to;
  Status s = Fingerprinted(fs, e.from, &from);
  if (s.ok()) s = Fingerprinted(fs, e.to, &to);
  if (!s.ok()) return s;
  const std::string f = BaseOf(e.from), t = BaseOf(e.to);
  if (from.present && from == e.new_fp && (to == e.old_fp || to == e.new_fp)) {
    *verdict = 1;
  } else if (!from.present && to == e.new_fp) {
    *verdict = 0;
  } else {
    *verdict = -1;
    if (from.present && !(from == e.new_fp)) {
      *why = f + " is not the file the rebuild wrote";
    } else if (!from.present && to == e.old_fp) {
      *why = f + " is gone while " + t + " is still the file it was to replace";
    } else if (!to.present) {
      *why = t + " and " + f + " are both gone";
    } else {
      *why = t + " was changed or put in place by hand since the journal was written";
    }
  }
  return Status::OK();
}

Status ReadJournal(FileSystem& fs, const std::string& journal, std::string* text) {
  std::unique_ptr<File> f;
  Status s = fs.Open(journal, OpenMode::kRead, &f);
  uint64_t size = 0;
  if (s.ok()) s = f->Size(&size);
  if (!s.ok()) return s;
  if (size > kJournalLimit) {
    text->clear();  // judged damaged: a journal is a few lines
    return Status::OK();
  }
  text->assign(static_cast<size_t>(size), '\0');
  return ReadExact(*f, 0, text->size(), text->data(), "swap journal");
}

}  // namespace

std::string PendingSwapPath(const std::string& table_path) { return table_path + ".SWP"; }

Status SwapInFiles(FileSystem& fs, const std::string& journal,
                   const std::vector<std::pair<std::string, std::string>>& renames) {
  std::string text = std::string(kMagic) + "\n";
  for (const auto& [from, to] : renames) {
    const std::string a = BaseOf(from), b = BaseOf(to);
    if (!BareName(a) || !BareName(b) || Beside(journal, a) != from || Beside(journal, b) != to) {
      return Status::InvalidArgument("the swap journal names only files beside it: " + from + ", " +
                                     to);
    }
    Fingerprint new_fp, old_fp;
    Status s = Fingerprinted(fs, from, &new_fp);
    if (s.ok()) s = Fingerprinted(fs, fs.RealPath(to), &old_fp);
    if (!s.ok()) return s;
    if (!new_fp.present) return Status::NotFound(from + ": no such file to put in place");
    text += a + "\t" + b + "\t" + Encode(new_fp) + "\t" + Encode(old_fp) + "\n";
  }
  char end[16];
  std::snprintf(end, sizeof end, "end %08x\n", Crc(0, text));
  text += end;
  // Written whole under another name, made durable, then renamed: the journal is complete
  // whenever it exists.
  Status s = ReplaceFileContents(fs, journal, text);
  if (!s.ok()) return s;
  return FinishPendingSwap(fs, journal);
}

Status InspectPendingSwap(FileSystem& fs, const std::string& journal, PendingSwap* swap) {
  *swap = PendingSwap();
  if (!fs.HasEntry(journal)) return Status::OK();
  std::string text;
  Status s = ReadJournal(fs, journal, &text);
  if (!s.ok()) return s;
  std::vector<Entry> entries;
  std::string why;
  if (!Parse(journal, text, &entries, &why)) return Undecided(swap, why);
  for (const Entry& e : entries) {
    swap->named.push_back(e.from);
    swap->named.push_back(e.to);
  }
  // Renames are made in order: those done form a first stretch, those still to do the rest.
  bool doing = false;
  for (const Entry& e : entries) {
    int verdict = 0;
    if (e.fingerprinted) {
      s = JudgeEntry(fs, e, &verdict, &why);
      if (!s.ok()) return s;
      if (verdict < 0) return Undecided(swap, why);
    } else {
      // The earlier form knows only the names: a new file still there is a rename to do.
      verdict = fs.Exists(e.from) ? 1 : 0;
    }
    if (verdict == 0 && doing) {
      return Undecided(swap, BaseOf(e.from) + " is gone although a rename before it is not done");
    }
    if (verdict == 1) {
      doing = true;
      swap->to_do.emplace_back(e.from, e.to);
    }
  }
  swap->state = doing ? SwapState::kPending : SwapState::kDone;
  return Status::OK();
}

Status FinishPendingSwap(FileSystem& fs, const std::string& journal) {
  PendingSwap swap;
  Status s = InspectPendingSwap(fs, journal, &swap);
  if (!s.ok() || swap.state == SwapState::kNone) return s;
  if (swap.state == SwapState::kUndecided) {
    return Status::Corruption(Fault::kSwapUndecided, BaseOf(journal) +
                                                         ": an interrupted swap of files cannot be "
                                                         "finished: " +
                                                         swap.why);
  }
  for (const auto& [from, to] : swap.to_do) {
    s = fs.Rename(from, to);
    if (!s.ok()) return s;
  }
  return fs.Remove(journal);
}

Status PathAfterSwap(FileSystem& fs, const std::string& journal, const std::string& path,
                     std::string* read_path) {
  *read_path = path;
  PendingSwap swap;
  Status s = InspectPendingSwap(fs, journal, &swap);
  if (!s.ok()) return s;
  if (swap.state == SwapState::kUndecided) {
    return Status::Corruption(Fault::kSwapUndecided, BaseOf(journal) +
                                                         ": an interrupted swap of files cannot be "
                                                         "finished: " +
                                                         swap.why);
  }
  for (const auto& [from, to] : swap.to_do) {
    if (to == path) *read_path = from;
  }
  return Status::OK();
}

Status FindLeftoverWorkFiles(FileSystem& fs, const std::vector<std::string>& files,
                             const std::string& journal, std::vector<std::string>* found) {
  found->clear();
  std::vector<std::string> candidates;
  for (const std::string& f : files) {
    candidates.push_back(BaseOf(f) + ".$$$");
    candidates.push_back(BaseOf(f) + ".new");
  }
  for (const char* ext : {".DBF", ".DBT", ".SRT"}) {
    const std::string w = ReplaceExtension(kRebuildWorkTable, ext);
    candidates.push_back(w);
    candidates.push_back(w + ".$$$");
  }
  candidates.push_back(BaseOf(journal) + ".$$$");
  PendingSwap swap;
  // A journal that cannot be read keeps every file: none can be known to be a leftover.
  Status s = InspectPendingSwap(fs, journal, &swap);
  if (!s.ok()) return s;
  if (swap.state == SwapState::kUndecided && swap.named.empty()) return Status::OK();
  std::vector<std::string> names;
  s = fs.List(DirectoryOf(journal), &names);
  if (!s.ok()) return s;
  for (const std::string& n : names) {
    const std::string path = Beside(journal, n);
    const bool work_file = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const auto& c) { return EqualsIgnoreCase(c, n); });
    const bool named = std::find(swap.named.begin(), swap.named.end(), path) != swap.named.end();
    if (work_file && !named && fs.Exists(path)) found->push_back(path);
  }
  return Status::OK();
}

}  // namespace platform
