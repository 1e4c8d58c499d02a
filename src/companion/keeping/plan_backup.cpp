// Archives of the plan files, through libarchive.
#include "companion/keeping/plan_backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>

#include "companion/keeping/plan_recycle.h"
#include "companion/libraries/loaded_libraries.h"
#include "platform/db/file_swap.h"
#include "platform/db/recycle_bin.h"
#include "platform/dos/file_lock.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Status;

namespace {

struct ArchiveWriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// The archive's bytes go to a File in sequence, so that a FIFO or device takes them as well as
// a new regular file does.
struct ArchiveSink {
  platform::File* file;
  uint64_t at;
  Status status;

  static la_ssize_t WriteCallback(archive* a, void* data, const void* buf, size_t n) {
    auto* sink = static_cast<ArchiveSink*>(data);
    sink->status = sink->file->Write(sink->at, std::string_view(static_cast<const char*>(buf), n));
    if (!sink->status.ok()) {
      archive_set_error(a, EIO, "%s", sink->status.message().c_str());
      return -1;
    }
    sink->at += n;
    return static_cast<la_ssize_t>(n);
  }
};

Status ArchiveError(archive* a, const std::string& what) {
  const char* msg = archive_error_string(a);
  return Status::IOError(what + ": " + (msg ? msg : "archive error"));
}

Status AddFile(platform::FileSystem& fs, archive* a, const std::string& path) {
  std::unique_ptr<platform::File> f;
  uint64_t size = 0;
  Status s = fs.Open(path, platform::OpenMode::kRead, &f);
  if (s.ok()) s = f->Size(&size);
  if (!s.ok()) return s;
  std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
  archive_entry_set_pathname(e.get(), BaseName(path).c_str());
  archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), 0644);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) archive_entry_set_mtime(e.get(), st.st_mtime, 0);
  if (archive_write_header(a, e.get()) != ARCHIVE_OK) return ArchiveError(a, path);
  std::string buf(1 << 20, '\0');
  for (uint64_t at = 0; at < size;) {
    size_t got = 0;
    s = f->Read(at, buf.size(), buf.data(), &got);
    if (!s.ok()) return s;
    if (got == 0) return Status::IOError(path + ": shorter than it was");
    if (archive_write_data(a, buf.data(), got) != static_cast<la_ssize_t>(got)) {
      return ArchiveError(a, path);
    }
    at += got;
  }
  return Status::OK();
}

std::string IsoDate(const platform::Date& d) {
  std::string t = d.Dtos();
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
}

// What an archive entry is, by its name.
enum class Part { kTable, kMemo, kIndex, kSettings, kRecycle, kRecycleMemo };
constexpr size_t kParts = 6;

Part PartOf(const std::string& name) {
  const std::string ext = platform::ToUpperAscii(platform::Extension(name));
  if (platform::EqualsIgnoreCase(name, planfiles::kSettingsFile)) return Part::kSettings;
  if (ext == ".DBT") return Part::kMemo;
  if (ext == ".NTX") return Part::kIndex;
  if (ext == ".RCY") return Part::kRecycle;
  if (ext == ".RCT") return Part::kRecycleMemo;
  return Part::kTable;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

Status OpenArchive(const std::string& path, std::unique_ptr<archive, ArchiveReadCloser>* out) {
  out->reset(archive_read_new());
  archive* a = out->get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return ArchiveError(a, path);
  }
  return Status::OK();
}

// The most an entry may hold: the settings are one short record; a plan file of 100,000 plans
// is well under a gigabyte.
constexpr uint64_t kMaxSettingsBytes = uint64_t{1} << 20;
constexpr uint64_t kMaxPlanFileBytes = uint64_t{4} << 30;

// The size the entry declares, refused when it is missing or past what a plan file can be.
Status DeclaredSize(archive_entry* e, Part part, const std::string& what, uint64_t* size) {
  if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0) {
    return Status::InvalidArgument(what + " declares no size");
  }
  *size = static_cast<uint64_t>(archive_entry_size(e));
  const uint64_t bound = part == Part::kSettings ? kMaxSettingsBytes : kMaxPlanFileBytes;
  if (*size > bound) {
    return Status::InvalidArgument(what + " declares " + std::to_string(*size) +
                                   " bytes, more than a plan file can be (" +
                                   std::to_string(bound) + ")");
  }
  return Status::OK();
}

// Writes the entry's data to `path`: never more than the entry declares, and never an entry
// larger than the free space beside `path`.
Status WriteEntryTo(platform::FileSystem& fs, archive* a, archive_entry* e,
                    const std::string& archive_path, const std::string& path) {
  const char* raw = archive_entry_pathname(e);
  const std::string what = archive_path + ": " + (raw ? raw : "");
  uint64_t declared = 0;
  Status s = DeclaredSize(e, PartOf(raw ? raw : ""), what, &declared);
  if (!s.ok()) return s;
  uint64_t free_bytes = 0;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (fs.FreeBytes(dir, &free_bytes).ok() && declared > free_bytes) {
    return Status::IOError(what + " needs " + std::to_string(declared) + " bytes, " + dir +
                           " has " + std::to_string(free_bytes) + " free");
  }
  std::unique_ptr<platform::File> f;
  s = fs.Open(path, platform::OpenMode::kCreate, &f);
  if (!s.ok()) return s;
  std::string buf(1 << 20, '\0');
  uint64_t at = 0;
  while (true) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) return ArchiveError(a, path);
    if (n == 0) break;
    if (at + static_cast<uint64_t>(n) > declared) {
      return Status::InvalidArgument(what + " holds more than the " + std::to_string(declared) +
                                     " bytes it declares");
    }
    s = f->Write(at, std::string_view(buf.data(), static_cast<size_t>(n)));
    if (!s.ok()) return s;
    at += static_cast<uint64_t>(n);
  }
  if (at != declared) {
    return Status::Corruption(what + " holds " + std::to_string(at) + " of the " +
                              std::to_string(declared) + " bytes it declares");
  }
  return f->Sync();
}

// Where each part of an archive goes: the entry that holds it (empty when the archive has
// none), its destination, and the work name beside the destination it is first written under.
struct Placement {
  std::array<std::string, kParts> name, dest, work;
  bool Has(Part p) const { return !name[static_cast<size_t>(p)].empty(); }
  const std::string& Dest(Part p) const { return dest[static_cast<size_t>(p)]; }
  const std::string& Work(Part p) const { return work[static_cast<size_t>(p)]; }
};

// Calls `each` on every entry of the archive at `path` in order; an entry `each` does not
// read is skipped.
Status ForEachEntry(const std::string& path,
                    const std::function<Status(archive*, archive_entry*)>& each) {
  std::unique_ptr<archive, ArchiveReadCloser> a;
  Status s = OpenArchive(path, &a);
  archive_entry* e = nullptr;
  int r = ARCHIVE_OK;
  while (s.ok() && (r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) s = each(a.get(), e);
  if (s.ok() && r != ARCHIVE_EOF) s = ArchiveError(a.get(), path);
  return s;
}

std::string EntryName(archive_entry* e) {
  const char* raw = archive_entry_pathname(e);
  return raw ? raw : "";
}

// The first pass: which entry holds which part. Anything but one plain file per part, each of
// a size a plan file can be, is refused.
Status ListParts(const std::string& path, Placement* at) {
  Status s = ForEachEntry(path, [&](archive*, archive_entry* e) {
    const std::string name = EntryName(e);
    if (archive_entry_filetype(e) != AE_IFREG || !PlainName(name)) {
      return Status::InvalidArgument(path + ": \"" + name +
                                     "\" is not a plain file of a plan backup");
    }
    std::string& slot = at->name[static_cast<size_t>(PartOf(name))];
    if (!slot.empty()) {
      return Status::InvalidArgument(path + ": holds both " + slot + " and " + name);
    }
    uint64_t size = 0;
    Status declared = DeclaredSize(e, PartOf(name), path + ": " + name, &size);
    if (declared.ok()) slot = name;
    return declared;
  });
  if (s.ok() && !at->Has(Part::kTable)) {
    return Status::InvalidArgument(path + ": holds no plan table");
  }
  if (s.ok() && at->Has(Part::kRecycle) != at->Has(Part::kRecycleMemo)) {
    const Part one = at->Has(Part::kRecycle) ? Part::kRecycle : Part::kRecycleMemo;
    return Status::InvalidArgument(path + ": holds " + at->name[static_cast<size_t>(one)] +
                                   " without the other file of the recycle table");
  }
  return s;
}

// Writes the entries of the parts `wanted` to their work names.
Status StageParts(platform::FileSystem& fs, const std::string& path, const Placement& at,
                  std::initializer_list<Part> wanted) {
  return ForEachEntry(path, [&](archive* a, archive_entry* e) {
    const Part part = PartOf(EntryName(e));
    if (std::find(wanted.begin(), wanted.end(), part) == wanted.end()) return Status::OK();
    return WriteEntryTo(fs, a, e, path, at.Work(part));
  });
}

// Where the plan files go: `table_path`, else where the archived settings (staged at their
// work name), else the settings in place, name them.
Status LocateDestination(platform::FileSystem& fs, const Environment& env,
                         const std::string& table_path, const Placement& at, PlanFiles* dest) {
  if (!table_path.empty()) return LocatePlanFiles(fs, env, table_path, dest);
  if (!at.Has(Part::kSettings)) return LocatePlanFiles(fs, env, "", dest);
  planfiles::Settings st;
  Status s = planfiles::ReadSettings(fs, at.Work(Part::kSettings), &st);
  if (s.ok()) s = LocateFromSettings(fs, env, st, dest);
  return s;
}

void PlacePlanFiles(const PlanFiles& dest, Placement* at) {
  const platform::RecyclePaths bin = platform::RecyclePathsFor(dest.table);
  const platform::RecyclePaths bin_work = platform::RecyclePathsFor(WorkPathFor(dest.table));
  const std::pair<Part, std::pair<std::string, std::string>> places[] = {
      {Part::kTable, {dest.table, WorkPathFor(dest.table)}},
      {Part::kMemo, {dest.memo, WorkPathFor(dest.memo)}},
      {Part::kIndex, {dest.index, WorkPathFor(dest.index)}},
      {Part::kRecycle, {bin.table, bin_work.table}},
      {Part::kRecycleMemo, {bin.memo, bin_work.memo}}};
  for (const auto& [part, paths] : places) {
    at->dest[static_cast<size_t>(part)] = paths.first;
    at->work[static_cast<size_t>(part)] = paths.second;
  }
}

// Checks the staged set as check would, naming the files as the archive does; `*sound` when
// only the plan count disagrees or unused blocks end the memo file, if anything.
Status CheckStaged(platform::FileSystem& fs, const PlanFiles& dest, const Placement& at,
                   const std::string& archive_path, RestoreResult* result, bool* sound) {
  PlanFiles staged = dest;
  staged.table = at.Work(Part::kTable);
  staged.memo = at.Work(Part::kMemo);
  staged.index = at.Work(Part::kIndex);
  // Without archived settings the ones in place stay, and their count is judged against the
  // plans restored.
  if (at.Has(Part::kSettings)) staged.settings = at.Work(Part::kSettings);
  if (!at.Has(Part::kSettings)) {
    result->notes.push_back(archive_path + " holds no " + planfiles::kSettingsFile +
                            (dest.settings.empty()
                                 ? std::string("; no settings in place count these plans")
                                 : "; the " + std::string(planfiles::kSettingsFile) +
                                       " in place was kept and its plan count checked against "
                                       "the plans restored"));
  }
  Status s = CheckPlanFiles(fs, staged, &result->check);
  if (!s.ok()) return s;
  if (at.Has(Part::kRecycle)) CheckRecycle(fs, staged, &result->check);
  *sound = true;
  for (Problem& p : result->check.problems) {
    // Blocks no text uses (an erase of the last plan leaves them) harm nothing.
    *sound = *sound && (p.kind == ProblemKind::kPlanCount || p.kind == ProblemKind::kMemoDeadSpace);
    for (size_t i = 0; i < kParts; ++i) {
      if (!at.work[i].empty() && p.file == at.work[i]) p.file = at.name[i];
    }
  }
  return Status::OK();
}

// Keeps a copy of each file about to be replaced, then puts the plan files (and the recycle
// table) in place as one step through the table's swap journal, then the settings.
Status PutInPlace(platform::FileSystem& fs, const PlanFiles& dest, const Placement& at,
                  const std::string& stamp, RestoreResult* result) {
  std::vector<std::pair<std::string, std::string>> renames;
  for (Part part : {Part::kMemo, Part::kTable, Part::kIndex, Part::kRecycle, Part::kRecycleMemo,
                    Part::kSettings}) {
    if (!at.Has(part) || at.Dest(part).empty()) continue;
    if (fs.Exists(at.Dest(part))) {
      std::string copy;
      Status s = KeepBackupCopy(fs, at.Dest(part), stamp, &copy);
      if (!s.ok()) return s;
      result->backups.push_back(copy);
    }
    if (part != Part::kSettings) renames.emplace_back(at.Work(part), at.Dest(part));
  }
  Status s = platform::SwapInFiles(fs, platform::PendingSwapPath(dest.table), renames);
  if (!s.ok()) return s;
  for (const auto& [from, to] : renames) result->restored.push_back(to);
  if (!at.Has(Part::kSettings)) return Status::OK();
  s = fs.Rename(at.Work(Part::kSettings), at.Dest(Part::kSettings));
  if (s.ok()) result->restored.push_back(at.Dest(Part::kSettings));
  return s;
}

}  // namespace

Status WriteBackup(platform::FileSystem& fs, const PlanFiles& files, const std::string& output,
                   const platform::Date& today, BackupResult* result) {
  if (Status s = LoadArchive(); !s.ok()) return s;
  if (!fs.Exists(files.table)) return Status::NotFound(files.table + ": missing");
  std::vector<std::string> paths = {files.table};
  const platform::RecyclePaths bin = platform::RecyclePathsFor(files.table);
  for (const std::string* p : {&files.memo, &files.index, &bin.table, &bin.memo, &files.settings}) {
    if (!p->empty() && fs.Exists(*p)) paths.push_back(*p);
  }
  std::string target;
  const platform::FileKind kind = output.empty() ? platform::FileKind::kDirectory : fs.Kind(output);
  if (kind == platform::FileKind::kMissing) {
    if (Status s = OutputFolderExists(fs, output); !s.ok()) return s;
  }
  // A FIFO, a terminal or a device takes the archive as it is written; nothing is put in place.
  const bool direct = kind != platform::FileKind::kMissing &&
                      kind != platform::FileKind::kRegular &&
                      kind != platform::FileKind::kDirectory;
  if (kind == platform::FileKind::kDirectory) {
    const std::string dir = output.empty() ? "." : output;
    const std::string stem = dir + "/" + files.base + "-" + IsoDate(today);
    target = stem + ".tar.gz";
    for (int n = 2; fs.Kind(target) != platform::FileKind::kMissing; ++n) {
      target = stem + "-" + std::to_string(n) + ".tar.gz";
    }
  } else if (direct) {
    target = output;
  } else {
    target = fs.RealPath(output);  // a link is followed to where it leads
    if (fs.Kind(target) != platform::FileKind::kMissing) {
      return Status::InvalidArgument(output + " exists already");
    }
  }
  const std::string work = direct ? target : WorkPathFor(target);
  std::unique_ptr<platform::File> out;
  Status s =
      fs.Open(work, direct ? platform::OpenMode::kStream : platform::OpenMode::kCreate, &out);
  if (!s.ok()) return s;
  // The archive holds the plans: it is no more readable than the table.
  if (!direct) s = fs.CopyPermissions(files.table, work);
  std::unique_ptr<archive, ArchiveWriteCloser> a(archive_write_new());
  ArchiveSink sink{out.get(), 0, Status::OK()};
  if (s.ok() && (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
                 archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
                 archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
                 archive_write_open(a.get(), &sink, nullptr, &ArchiveSink::WriteCallback,
                                    nullptr) != ARCHIVE_OK)) {
    s = sink.status.ok() ? ArchiveError(a.get(), work) : sink.status;
  }
  for (size_t i = 0; s.ok() && i < paths.size(); ++i) s = AddFile(fs, a.get(), paths[i]);
  if (s.ok() && archive_write_close(a.get()) != ARCHIVE_OK) {
    s = sink.status.ok() ? ArchiveError(a.get(), work) : sink.status;
  }
  a.reset();
  if (s.ok()) s = out->Sync();
  out.reset();
  if (s.ok() && !direct) s = fs.Rename(work, target);
  if (!s.ok()) {
    if (!direct && fs.Exists(work))
      fs.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned
                                      // says what went wrong
    return s;
  }
  result->archive = target;
  for (const std::string& p : paths) result->names.push_back(BaseName(p));
  return Status::OK();
}

Status RestoreBackup(platform::FileSystem& fs, const Environment& env, const std::string& archive,
                     const std::string& table_path, const std::string& stamp,
                     RestoreResult* result) {
  Status s = LoadArchive();
  if (!s.ok()) return s;
  Placement at;
  s = ListParts(archive, &at);
  if (!s.ok()) return s;
  platform::Drives here(
      fs, env.start_dir,
      env.env ? env.env : platform::Drives::EnvLookup(platform::Drives::SystemEnv));
  std::string& settings_dest = at.dest[static_cast<size_t>(Part::kSettings)];
  if (!(s = here.Resolve(planfiles::kSettingsFile, &settings_dest)).ok()) return s;
  at.work[static_cast<size_t>(Part::kSettings)] = WorkPathFor(settings_dest);
  // Whatever fails from here leaves no work file behind, but those a pending swap names.
  PlanFiles dest;
  auto clean = [&] {
    if (!dest.table.empty() && fs.Exists(platform::PendingSwapPath(dest.table))) return;
    for (const std::string& w : at.work) {
      if (!w.empty() && fs.Exists(w))
        fs.Remove(w).IgnoreError();  // after a failure already reported
    }
  };

  // The archived settings first, as they say where the plan files belong; then the plan files
  // beside their destinations, under its lock.
  platform::FileLock lock;
  if (at.Has(Part::kSettings)) s = StageParts(fs, archive, at, {Part::kSettings});
  if (s.ok()) s = LocateDestination(fs, env, table_path, at, &dest);
  if (s.ok()) s = LockPlanFiles(fs, dest, platform::FileLock::Mode::kExclusive, &lock);
  if (s.ok()) {
    PlacePlanFiles(dest, &at);
    s = StageParts(fs, archive, at,
                   {Part::kTable, Part::kMemo, Part::kIndex, Part::kRecycle, Part::kRecycleMemo});
  }
  // The archived set is checked as it will stand; only then are the present files replaced.
  bool sound = false;
  if (s.ok()) s = CheckStaged(fs, dest, at, archive, result, &sound);
  if (s.ok() && !sound) result->refused = true;
  if (s.ok() && sound) s = PutInPlace(fs, dest, at, stamp, result);
  clean();
  return s;
}

}  // namespace companion
