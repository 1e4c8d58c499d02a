// Archives of the plan files, through libarchive.
#include "companion/keeping/plan_backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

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
enum class Part { kTable, kMemo, kIndex, kSettings };

Part PartOf(const std::string& name) {
  const std::string ext = platform::ToUpperAscii(platform::Extension(name));
  if (platform::EqualsIgnoreCase(name, planfiles::kSettingsFile)) return Part::kSettings;
  if (ext == ".DBT") return Part::kMemo;
  if (ext == ".NTX") return Part::kIndex;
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

}  // namespace

Status WriteBackup(platform::FileSystem& fs, const PlanFiles& files, const std::string& output,
                   const platform::Date& today, BackupResult* result) {
  if (!fs.Exists(files.table)) return Status::NotFound(files.table + ": missing");
  std::vector<std::string> paths = {files.table};
  for (const std::string* p : {&files.memo, &files.index, &files.settings}) {
    if (!p->empty() && fs.Exists(*p)) paths.push_back(*p);
  }
  std::string target;
  const platform::FileKind kind = output.empty() ? platform::FileKind::kDirectory : fs.Kind(output);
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
  Status s = fs.Open(work, direct ? platform::OpenMode::kStream : platform::OpenMode::kCreate, &out);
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
    if (!direct && fs.Exists(work)) fs.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned says what went wrong
    return s;
  }
  result->archive = target;
  for (const std::string& p : paths) result->names.push_back(BaseName(p));
  return Status::OK();
}

Status RestoreBackup(platform::FileSystem& fs, const Environment& env, const std::string& archive,
                     const std::string& table_path, const std::string& stamp,
                     RestoreResult* result) {
  // First pass: what the archive holds, and the settings, which say where the rest belongs.
  std::unique_ptr<::archive, ArchiveReadCloser> a;
  Status s = OpenArchive(archive, &a);
  if (!s.ok()) return s;
  std::string names[4];
  archive_entry* e = nullptr;
  int r;
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
    const char* raw = archive_entry_pathname(e);
    std::string name = raw ? raw : "";
    if (archive_entry_filetype(e) != AE_IFREG || !PlainName(name)) {
      return Status::InvalidArgument(archive + ": \"" + name +
                                     "\" is not a plain file of a plan backup");
    }
    std::string& slot = names[static_cast<int>(PartOf(name))];
    if (!slot.empty()) {
      return Status::InvalidArgument(archive + ": holds both " + slot + " and " + name);
    }
    uint64_t size = 0;
    if (!(s = DeclaredSize(e, PartOf(name), archive + ": " + name, &size)).ok()) return s;
    slot = name;
    archive_read_data_skip(a.get());
  }
  if (r != ARCHIVE_EOF) return ArchiveError(a.get(), archive);
  a.reset();
  if (names[static_cast<int>(Part::kTable)].empty()) {
    return Status::InvalidArgument(archive + ": holds no plan table");
  }

  platform::Drives here(fs, env.start_dir,
                        env.env ? env.env : platform::Drives::EnvLookup(platform::Drives::SystemEnv));
  std::string settings_dest;
  if (!(s = here.Resolve(planfiles::kSettingsFile, &settings_dest)).ok()) return s;
  const std::string settings_work = WorkPathFor(settings_dest);
  std::vector<std::string> work;
  auto clean = [&] {
    for (const std::string& w : work) {
      if (fs.Exists(w)) fs.Remove(w).IgnoreError();  // clearing up after a failure already reported
    }
  };
  const bool has_settings = !names[static_cast<int>(Part::kSettings)].empty();

  // Second pass: the archived settings, which say where the plan files belong; third pass:
  // every plan file beside its destination under a work name.
  PlanFiles dest;
  platform::FileLock lock;
  std::string dest_of[4];
  if (!(s = OpenArchive(archive, &a)).ok()) return s;
  while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
    const Part part = PartOf(archive_entry_pathname(e));
    if (part == Part::kSettings) {
      work.push_back(settings_work);
      s = WriteEntryTo(fs, a.get(), e, archive, settings_work);
      dest_of[static_cast<int>(Part::kSettings)] = settings_dest;
      if (!s.ok()) break;
      continue;
    }
    archive_read_data_skip(a.get());
  }
  if (s.ok() && r != ARCHIVE_EOF) s = ArchiveError(a.get(), archive);
  a.reset();
  if (s.ok()) {
    if (!table_path.empty()) {
      s = LocatePlanFiles(fs, env, table_path, &dest);
    } else if (has_settings) {
      planfiles::Settings st;
      s = planfiles::ReadSettings(fs, settings_work, &st);
      if (s.ok()) s = LocateFromSettings(fs, env, st, &dest);
    } else {
      s = LocatePlanFiles(fs, env, "", &dest);
    }
  }
  if (s.ok()) s = LockPlanFiles(dest, platform::FileLock::Mode::kExclusive, &lock);
  if (!s.ok()) {
    clean();
    return s;
  }
  dest_of[static_cast<int>(Part::kTable)] = dest.table;
  dest_of[static_cast<int>(Part::kMemo)] = dest.memo;
  dest_of[static_cast<int>(Part::kIndex)] = dest.index;
  if ((s = OpenArchive(archive, &a)).ok()) {
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
      const Part part = PartOf(archive_entry_pathname(e));
      if (part == Part::kSettings) {
        archive_read_data_skip(a.get());
        continue;
      }
      const std::string w = WorkPathFor(dest_of[static_cast<int>(part)]);
      work.push_back(w);
      if (!(s = WriteEntryTo(fs, a.get(), e, archive, w)).ok()) break;
    }
    if (s.ok() && r != ARCHIVE_EOF) s = ArchiveError(a.get(), archive);
    a.reset();
  }
  if (!s.ok()) {
    clean();
    return s;
  }

  // The archived set is checked as it will stand; only then are the present files replaced.
  PlanFiles staged;
  staged.table = WorkPathFor(dest.table);
  staged.memo = WorkPathFor(dest.memo);
  staged.index = WorkPathFor(dest.index);
  // Without archived settings the ones in place stay, and their count is judged against the
  // plans restored.
  staged.settings = has_settings ? settings_work : dest.settings;
  if (!has_settings) {
    result->notes.push_back(
        archive + " holds no " + planfiles::kSettingsFile +
        (dest.settings.empty() ? std::string("; no settings in place count these plans")
                               : "; the " + std::string(planfiles::kSettingsFile) +
                                     " in place was kept and its plan count checked against "
                                     "the plans restored"));
  }
  s = CheckPlanFiles(fs, staged, &result->check);
  if (!s.ok()) {
    clean();
    return s;
  }
  bool sound = true;
  for (Problem& p : result->check.problems) {
    sound = sound && p.kind == ProblemKind::kPlanCount;
    // Name the files as the archive does, not by their work names.
    for (int i = 0; i < 4; ++i) {
      if (!dest_of[i].empty() && p.file == WorkPathFor(dest_of[i])) p.file = names[i];
    }
  }
  if (!sound) {
    result->refused = true;
    clean();
    return Status::OK();
  }
  // The memo file first and the settings last, as every other rewrite of these files goes.
  for (Part part : {Part::kMemo, Part::kTable, Part::kIndex, Part::kSettings}) {
    const std::string& to = dest_of[static_cast<int>(part)];
    if (names[static_cast<int>(part)].empty() || to.empty()) continue;
    if (fs.Exists(to)) {
      std::string copy;
      s = KeepBackupCopy(fs, to, stamp, &copy);
      if (!s.ok()) break;
      result->backups.push_back(copy);
    }
    s = fs.Rename(WorkPathFor(to), to);
    if (!s.ok()) break;
    result->restored.push_back(to);
  }
  clean();
  return s;
}

}  // namespace companion
