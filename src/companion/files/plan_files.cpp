// Finding, locking and carefully rewriting the plan files.
#include "companion/files/plan_files.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/base/text.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Status;

namespace {

using platform::TrimRight;

// The folder part of a path, without its slash: "x/PLANS.DAT" gives "x", "/PLANS.DAT" gives "/",
// and a bare name gives ".".
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An unset lookup falls back to the platform's own, so Drives is never handed an empty function.
platform::Drives::EnvLookup EnvOf(const Environment& env) {
  return env.env ? env.env : platform::Drives::EnvLookup(platform::Drives::SystemEnv);
}

}  // namespace

// Checks the folder an output path lies in, or the path itself when it ends in a slash:
// "out/a.txt" and "out//" both check "out", and "///" checks "/". A bare name passes unchecked,
// since it goes to the current folder, and so does an empty path.
Status OutputFolderExists(platform::FileSystem& fs, const std::string& path) {
  std::string dir;
  if (!path.empty() && path.back() == '/') {
    const size_t last = path.find_last_not_of('/');
    dir = last == std::string::npos ? "/" : path.substr(0, last + 1);
  } else {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return Status::OK();
    dir = slash == 0 ? "/" : path.substr(0, slash);
  }
  if (fs.IsDirectory(dir)) return Status::OK();
  return Status::NotFound("no such folder: " + dir);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A not-found status does not say which of the two files is absent. If the table exists it must be
// the memo; if both are gone the table is named. Corruption gets the table's path in front, and
// other failures pass through unchanged.
Status OpenFailure(platform::FileSystem& fs, const PlanFiles& files, const Status& s) {
  if (s.code() == Status::Code::kNotFound) {
    return Status::NotFound((fs.Exists(files.table) ? files.memo : files.table) + ": missing");
  }
  if (s.code() == Status::Code::kCorruption)
    return Status::Corruption(files.table + ": " + s.message());
  return s;
}

Status OpenPlanTable(platform::FileSystem& fs, const PlanFiles& files,
                     std::unique_ptr<platform::Table>* table) {
  Status s = platform::Table::Open(fs, files.table, files.memo, false, table);
  if (!s.ok()) return OpenFailure(fs, files, s);
  std::string why;
  // A well-formed table with other fields is refused here. The caller's pointer already holds the
  // opened table by then, so callers must go by the status and not by the pointer.
  if (!planfiles::HasPlanLayout(**table, &why)) {
    return Status::Corruption(files.table + " is no plan table: " + why);
  }
  return Status::OK();
}

namespace {

// The settings' table name: an 8.3 base name with no extension, so that nothing but a file in
// the data drive's directory can be named (no separator, no drive, no "..").
bool IsPlainTableName(const std::string& name) {
  // The dot is refused too because the extensions are added later: "PLANS" passes, "PLANS.DAT"
  // does not.
  return platform::IsValid83(name) && name.find_first_of("/\\:.") == std::string::npos;
}

// Whether the existing files `a` and `b` are one file, whatever links and "." or ".." lead to
// them; off the host, where there are none, whether the paths are the same.
bool SameFile(platform::FileSystem& fs, const std::string& a, const std::string& b) {
  if (!OnHost(fs)) return a == b;
  char ra[PATH_MAX], rb[PATH_MAX];
  // A path that cannot be resolved makes the answer false, so doubt counts as two different files.
  return ::realpath(a.c_str(), ra) && ::realpath(b.c_str(), rb) && std::string(ra) == rb;
}

}  // namespace

// Fills in the base name and the three paths but not out->settings, which the caller sets. A
// failure may leave some of the paths already written.
Status LocateFromSettings(platform::FileSystem& fs, const Environment& env,
                          const planfiles::Settings& st, PlanFiles* out) {
  if (st.DAT.empty() || st.DAT == "Z") {
    return Status::InvalidArgument("no plan table is set up yet (the data drive is not chosen)");
  }
  if (st.FN.empty()) return Status::InvalidArgument("the settings name no plan table");
  if (!IsPlainTableName(st.FN)) {
    return Status::InvalidArgument("the settings name the plan table \"" + st.FN +
                                   "\", which is no plain name (at most eight characters, no path, "
                                   "no extension)");
  }
  platform::Drives drives(fs, env.start_dir, EnvOf(env));
  // Only the first character of DAT is used, so "C" and "C:" with the name PLANS both give
  // "C:PLANS.dat".
  const std::string table = st.DAT.substr(0, 1) + ":" + st.FN + ".dat";
  Status s = drives.Resolve(table, &out->table);
  if (s.ok()) s = drives.Resolve(platform::ReplaceExtension(table, ".DBT"), &out->memo);
  if (s.ok()) s = drives.Resolve(st.DAT.substr(0, 1) + ":" + st.FN + ".NTX", &out->index);
  if (!s.ok()) return Status::NotFound("drive " + st.DAT.substr(0, 1) + ": does not exist");
  out->base = st.FN;
  return Status::OK();
}

// Without a path the settings decide which table is meant, and they must exist and be readable.
// With a path the files beside it are taken, and the settings are attached only if they name that
// same table; otherwise its plan count would be held against, or written for, a table it does not
// describe.
Status LocatePlanFiles(platform::FileSystem& fs, const Environment& env,
                       const std::string& table_path, PlanFiles* out) {
  platform::Drives here(fs, env.start_dir, EnvOf(env));
  std::string settings_path;
  Status s = here.Resolve(planfiles::kSettingsFile, &settings_path);
  const bool have_settings = s.ok() && fs.Exists(settings_path);
  planfiles::Settings st;
  PlanFiles named;
  bool named_ok = false;
  if (have_settings) {
    s = planfiles::ReadSettings(fs, settings_path, &st);
    // Unreadable settings are fatal only when they are needed to find the table. With a path
    // given, named_ok stays false and the work goes on without them.
    if (!s.ok() && table_path.empty()) return s;
    named_ok = s.ok() && LocateFromSettings(fs, env, st, &named).ok();
  }
  if (table_path.empty()) {
    if (!have_settings) {
      return Status::NotFound(std::string(planfiles::kSettingsFile) + " is not in " +
                              env.start_dir + " (start in the program directory or give --table)");
    }
    s = LocateFromSettings(fs, env, st, out);
    if (!s.ok()) return s;
    out->settings = settings_path;
    return Status::OK();
  }
  // A table given by path: its memo and index are the names beside it, found whatever their case.
  std::string dir = DirName(table_path);
  std::string name = BaseName(table_path);
  // This lookup answers nothing for any variable, so the environment cannot lead these names away
  // from the given folder.
  platform::Drives beside(fs, dir, [](const std::string&) { return std::optional<std::string>(); });
  s = beside.Resolve(name, &out->table);
  if (s.ok()) s = beside.Resolve(platform::ReplaceExtension(name, ".DBT"), &out->memo);
  if (s.ok()) s = beside.Resolve(platform::ReplaceExtension(name, ".NTX"), &out->index);
  if (!s.ok()) return Status::NotFound(table_path + ": no such directory");
  // Nothing is opened, locked or made beside what cannot be a table: a FIFO would keep the
  // open waiting for ever, a device would read as a table of nothing.
  const platform::FileKind kind = fs.Kind(out->table);
  // A missing table is let through, so the caller can still report it as missing along with the
  // files beside it.
  if (kind != platform::FileKind::kMissing && kind != platform::FileKind::kRegular) {
    return Status::InvalidArgument(table_path + ": is " + platform::DescribeKind(kind) +
                                   ", not a plan table");
  }
  out->base = platform::ReplaceExtension(name, "");
  out->settings.clear();
  // Both files must exist before SameFile can compare them by their resolved paths.
  if (named_ok && fs.Exists(out->table) && fs.Exists(named.table) &&
      SameFile(fs, out->table, named.table)) {
    out->settings = settings_path;
  }
  return Status::OK();
}

// Locks and realpath work on the host's own paths, so they make sense only when the file system is
// the POSIX one.
bool OnHost(platform::FileSystem& fs) {
  return dynamic_cast<platform::PosixFileSystem*>(&fs) != nullptr;
}

// The lock is held through the caller's object, which must outlive the work. Off the host this
// returns OK with no lock taken.
Status LockPlanFiles(platform::FileSystem& fs, const PlanFiles& files,
                     platform::FileLock::Mode mode, platform::FileLock* lock) {
  if (!OnHost(fs)) return Status::OK();
  Status s = lock->Acquire(platform::LockPathFor(files.table), mode);
  if (s.code() == Status::Code::kBusy) {
    return Status::Busy(
        "the plan files are in use (the program has them open, or another "
        "quillbinder-files is at work); leave the program and try again");
  }
  // A reader may go on without a lock when there is nothing to lock, as it changes nothing. An
  // exclusive caller gets the failure.
  if (s.code() == Status::Code::kNotFound && mode == platform::FileLock::Mode::kShared) {
    return Status::OK();
  }
  return s;
}

// Local time to the second, in the form "20261221-093005". Two calls within a second give the same
// stamp, which KeepBackupCopy resolves by numbering.
std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// A failure can leave a partial target behind; the callers here copy to a work name and remove it.
Status CopyFile(platform::FileSystem& fs, const std::string& from, const std::string& to) {
  std::unique_ptr<platform::File> in, out;
  Status s = fs.Open(from, platform::OpenMode::kRead, &in);
  if (s.ok()) s = fs.Open(to, platform::OpenMode::kCreate, &out);
  std::string buf(1 << 20, '\0');
  uint64_t offset = 0;
  while (s.ok()) {
    size_t got = 0;
    s = in->Read(offset, buf.size(), buf.data(), &got);
    // Zero bytes read means the end of the file. The status is still OK then, so the sync and the
    // permissions follow.
    if (!s.ok() || got == 0) break;
    s = out->Write(offset, std::string_view(buf.data(), got));
    offset += got;
  }
  // The data must be on disk before a caller renames the copy into place, or the final name could
  // stand for an incomplete file.
  if (s.ok()) s = out->Sync();
  // A copy of a private file is as private as the file.
  if (s.ok()) s = fs.CopyPermissions(from, to);
  return s;
}

// The work file lies in the same folder as its target, so the rename stays within one file system
// and replaces the target in one step.
std::string WorkPathFor(const std::string& path) { return path + ".new"; }

Status KeepBackupCopy(platform::FileSystem& fs, const std::string& path, const std::string& stamp,
                      std::string* copy) {
  std::string target = path + "." + stamp + ".bak";
  // An earlier copy is never overwritten: after "PLANS.DAT.STAMP.bak" come
  // "PLANS.DAT.STAMP-2.bak", then "-3".
  for (int n = 2; fs.Exists(target); ++n) {
    target = path + "." + stamp + "-" + std::to_string(n) + ".bak";
  }
  // Written under a work name first, so a copy that exists is a whole copy.
  const std::string work = WorkPathFor(target);
  Status s = CopyFile(fs, path, work);
  if (s.ok()) s = fs.Rename(work, target);
  if (!s.ok()) {
    fs.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned says
                                    // what went wrong
    return s;
  }
  *copy = target;
  return Status::OK();
}

// Changes a copy of the settings and renames it over the original, so a failure at any step before
// that leaves the settings as they were.
Status WritePlanCount(platform::FileSystem& fs, const std::string& path, double count,
                      const platform::Date& today) {
  const std::string work = WorkPathFor(path);
  Status s = CopyFile(fs, path, work);
  if (s.ok()) {
    std::unique_ptr<platform::Table> t;
    s = platform::Table::Open(fs, work, "", true, &t);
    int fet = s.ok() ? t->FieldIndex(planfiles::kPlanCount) : -1;
    // The count lives in record 1, so a file lacking the field or any record cannot take it.
    if (s.ok() && (fet < 0 || t->count() < 1)) s = Status::Corruption(path + ": no plan count");
    // The table pointer is only used while the status is OK, because a failed open may leave it
    // null.
    std::string rec(s.ok() ? static_cast<size_t>(t->record_length()) : 0, ' ');
    if (s.ok()) {
      t->set_today(today);
      s = t->Read(1, rec.data());
    }
    // The whole record was read first, so writing it back changes this one field and keeps the
    // other settings.
    if (s.ok()) s = t->Set(rec.data(), fet, platform::Value{count});
    if (s.ok()) s = t->Write(1, rec.data());
    if (s.ok()) s = t->Sync();
  }
  // The table object went out of scope with the block above, so the work file is synced and closed
  // before it takes the real name.
  if (s.ok()) s = fs.Rename(work, path);
  if (!s.ok())
    fs.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned says
                                    // what went wrong
  return s;
}

}  // namespace companion
