// The command line of quillbinder-files: subcommands, their options and help, the lock, and
// what each reports.
#include "companion/companion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "companion/command_line.h"
#include "companion/exchange/export_plans.h"
#include "companion/exchange/import_plans.h"
#include "companion/files/plan_check.h"
#include "companion/files/program_dir.h"
#include "companion/keeping/plan_backup.h"
#include "companion/keeping/plan_recycle.h"
#include "companion/publish/publish.h"
#include "companion/site/site.h"
#include "companion/views/plan_ical.h"
#include "companion/views/plan_search.h"
#include "companion/views/plan_week.h"
#include "companion/year/plan_schedule.h"
#include "planfiles/section_text.h"
#include "platform/base/text.h"
#include "platform/dos/clock.h"
#include "platform/dos/file_lock.h"
#include "platform/dos/file_system.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

// Whether the user this runs as could open the existing file `path` for writing, as the shell's
// ">" would: an output is put in place by a rename, which only the directory's permissions
// govern, so a file its user may not write is refused before anything is made. (The superuser
// may write any file, as the shell lets it.) Off the host there are no permissions to keep.
bool UserMayWrite(platform::FileSystem& fs, const std::string& path) {
  // The test resolves to true off the host without touching the disk. On the host AT_EACCESS makes
  // faccessat judge by the effective user and group, the ones an open would be judged by, where a
  // plain access() would use the real ones. WriteOutput passes the path with its links resolved,
  // so the answer is about the file that would be replaced.
  return !OnHost(fs) || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Run fills this from the arguments, and the subcommands read it afterwards. The table path is
// kept as typed; Open and Backup make it absolute when they use it. An empty table means no
// --table was given, or one with an empty value.
struct CommandLine {
  std::string command;
  std::string table;
  bool help = false;
  std::vector<std::string> options;  // everything after the command but --table and --help
};

// One object serves one command line. Run sorts the arguments into cl_ and calls the subcommand's
// method, which reads its options through Parsed, does its work inside OnPlanFiles in nearly all
// cases, and turns the Status it gets into an exit status. Results go to out_, while most counts,
// notes and failures go to err_, so that exported data on the standard output stays unmixed.
class Companion {
 public:
  // The environment is copied, but the streams and the file system are held by reference and must
  // outlive the object.
  Companion(const Environment& env, platform::FileSystem& fs, std::ostream& out, std::ostream& err,
            std::istream& in)
      : env_(env), out_(out), err_(err), in_(in), fs_(fs) {}

  // Appends to cl_ without clearing it first, so a second call on the same object would see the
  // options and the command of the first.
  int Run(const std::vector<std::string>& args);

 private:
  int Usage(const std::string& message);
  // A malformed option value (a date that is none, a number that is not one): one line naming
  // it, exit 2 as for any wrong command line; nothing is written.
  int Malformed(const std::string& why) {
    err_ << kName << ": " << cl_.command << ": " << why << "\n";
    return kExitUsage;
  }
  // Refuses the subcommand for a bad value: one line naming it and `reason`, exit 1.
  int Refuse(const std::string& reason) {
    err_ << kName << ": " << cl_.command << ": " << reason << "\n";
    return kExitProblems;
  }
  int Fail(const Status& s);
  // A failure of the work itself: input the command refuses (InvalidArgument, exit 1) or a
  // failure to run (exit 3), said on one line.
  int Report(const Status& s) {
    // InvalidArgument is the one code that means the input was at fault; any other code counts as
    // a failure to run. A subcommand that needs another split, as Import and Publish do, tests the
    // code itself.
    return s.code() == Status::Code::kInvalidArgument ? Refuse(s.message()) : Fail(s);
  }
  // Reads the subcommand's options with `parse`; false with the report written (exit 2) when
  // they are wrong.
  template <typename Args, typename Parse>
  bool Parsed(Parse parse, Args* args, int* exit) {
    std::string why;
    bool usage = false;
    // Args is filled in place by the parser. On failure the parser's `usage` flag picks the
    // wording: Usage adds the hint about --help, Malformed names the subcommand and the value.
    // Both give the same exit status, and the caller has to return it at once.
    if (parse(cl_.options, args, &why, &usage)) return true;
    *exit = usage ? Usage(why) : Malformed(why);
    return false;
  }
  // The shared prologue of every subcommand on the plan files: find them, take the lock in
  // `mode`, run `body`; a failure to find or lock them is reported here.
  int OnPlanFiles(platform::FileLock::Mode mode, const std::function<int(const PlanFiles&)>& body);
  std::string Absolute(const std::string& path) const;
  // Finds the plan files and takes the lock; false (with the message written) when it cannot.
  bool Open(platform::FileLock::Mode mode, PlanFiles* files, platform::FileLock* lock, int* exit);

  int Export();
  // Export to the standard output, or to `output` through WriteOutput.
  Status ExportTo(const PlanFiles& files, const ExportArgs& args, ExportResult* result);
  // Writes what `produce` hands to its sink to `path`: a FIFO, a terminal or a device takes it
  // directly; a regular file (or a new one) is written whole under a work name, synced and
  // renamed into place, beside the file a symbolic link leads to. Nothing that is not a regular
  // file is ever replaced.
  Status WriteOutput(const std::string& path,
                     const std::function<Status(const ExportSink&)>& produce);
  // A sink writing to the standard output.
  ExportSink StandardOutput();
  int Import();
  int Check();
  int Repair();
  int Backup();
  // Copy and Bump exist so that both fit the argument-free method pointers in Run's table; the
  // flag tells Schedule which of the two was asked for.
  int Copy() { return Schedule(true); }
  int Bump() { return Schedule(false); }
  int Schedule(bool copy);
  // The calendar of --calendar and --weekdays; false with the report written when it cannot
  // be read (exit 3) or is no calendar (exit 1).
  bool SchoolDays(const std::string& file, uint8_t weekdays, SchoolCalendar* calendar, int* exit);
  // Reads the file import reads ("-": the standard input).
  Status ReadInput(const std::string& input, std::string* csv);
  int Init();
  int Recover();
  int RecoverList(const PlanFiles& files);
  int Search();
  int Week();
  // The days off of a calendar file (--calendar): IOError when it cannot be read,
  // InvalidArgument ("FILE: line N: why") when it is not a calendar, NotSupported when the
  // library an iCalendar file is read with is missing.
  Status LoadCalendar(const std::string& file, SchoolCalendar* calendar);
  int Ical();
  int Publish();
  int Site();
  // What the site shows besides the plans, from COLOUR.SET beside the program.
  SiteLook LookOfSite(const SiteArgs& args);
  // WriteOutput of a text made whole beforehand.
  Status WriteWhole(const std::string& path, std::string_view bytes) {
    // The lambda holds a view, not a copy, of the text. That is enough because WriteOutput calls
    // it before it returns, so `bytes` has to stay alive for the length of this call and no
    // longer.
    return WriteOutput(path, [bytes](const ExportSink& sink) { return sink(bytes); });
  }

  Environment env_;
  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  platform::FileSystem& fs_;
  platform::SystemClock clock_;
  CommandLine cl_;
};

int Companion::Usage(const std::string& message) {
  err_ << kName << ": " << message << "\n(\"" << kName << " --help\" lists the commands)\n";
  return kExitUsage;
}

int Companion::Fail(const Status& s) {
  err_ << kName << ": " << s.message() << "\n";
  return kExitFailed;
}

std::string Companion::Absolute(const std::string& path) const {
  // An empty path stays empty, because it means "not given" to the callers and must not turn into
  // the start directory itself. Otherwise a relative path is joined to the start directory and not
  // tidied: with start_dir "/home/t", "../a.csv" becomes "/home/t/../a.csv".
  if (path.empty() || path[0] == '/') return path;
  return env_.start_dir + "/" + path;
}

bool Companion::Open(platform::FileLock::Mode mode, PlanFiles* files, platform::FileLock* lock,
                     int* exit) {
  Status s = LocatePlanFiles(fs_, env_, Absolute(cl_.table), files);
  // The lock needs the paths that LocatePlanFiles has just filled in, so it is tried only when
  // they were found. Whichever step failed, the caller gets the status from Fail.
  if (s.ok()) s = LockPlanFiles(fs_, *files, mode, lock);
  if (!s.ok()) {
    *exit = Fail(s);
    return false;
  }
  return true;
}

int Companion::OnPlanFiles(platform::FileLock::Mode mode,
                           const std::function<int(const PlanFiles&)>& body) {
  PlanFiles files;
  // The lock object lives in this frame, so it outlasts the call to `body`. Anything that reads or
  // changes the plan files belongs inside `body`; work done before OnPlanFiles or after it returns
  // is not covered.
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(mode, &files, &lock, &exit)) return exit;
  return body(files);
}

int Companion::Run(const std::vector<std::string>& args) {
  // --table and --help are picked out wherever they stand, before or after the command, and so
  // they never reach a subcommand's parser. This holds even where an option expects a value: in
  // "export --output --help" the last word asks for help. When --table is repeated, the last one
  // counts.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--table" || a.rfind("--table=", 0) == 0) {
      if (a == "--table") {
        if (i + 1 >= args.size()) return Usage("--table needs a path");
        // The next argument is taken as the path whatever it looks like, so "--table --help" names
        // a table called "--help" and shows no help. Advancing `i` keeps the path from being read
        // again as the command.
        cl_.table = args[++i];
      } else {
        // 8 is the length of "--table=", so "--table=x/plans" leaves "x/plans".
        cl_.table = a.substr(8);
      }
    } else if (a == "--help" || a == "-h") {
      cl_.help = true;
    } else if (cl_.command.empty() && !a.empty() && a[0] != '-') {
      // The first argument that does not begin with a dash becomes the command; everything after
      // it goes to the options unread. Until then an unrecognised argument, a lone "-" or an empty
      // string included, ends the run as an unknown option.
      cl_.command = a;
    } else if (cl_.command.empty()) {
      return Usage("unknown option " + a);
    } else {
      cl_.options.push_back(a);
    }
  }
  // Without a command the same text serves two ends: asked for with --help it is the result, on
  // out_ with exit 0; otherwise it is a complaint, on err_ with the usage status.
  if (cl_.command.empty()) {
    (cl_.help ? out_ : err_) << TopUsage();
    return cl_.help ? kExitOk : kExitUsage;
  }
  // The name is checked before help is considered, so --help with an unknown command is still an
  // error.
  const CommandInfo* command = FindCommand(cl_.command);
  if (command == nullptr) return Usage("unknown command " + cl_.command);
  // Help is answered before the subcommand's options are parsed, so wrong options beside --help
  // are not reported, and no plan file is looked for or locked.
  if (cl_.help) {
    out_ << CommandHelp(*command);
    return kExitOk;
  }
  // The names here must match those FindCommand knows. A new subcommand needs an entry in both
  // places: without one there it is refused above, and without one here it has help but ends as
  // unknown below.
  static const std::pair<const char*, int (Companion::*)()> kRuns[] = {
      {"export", &Companion::Export},   {"import", &Companion::Import},
      {"check", &Companion::Check},     {"repair", &Companion::Repair},
      {"backup", &Companion::Backup},   {"copy", &Companion::Copy},
      {"bump", &Companion::Bump},       {"init", &Companion::Init},
      {"recover", &Companion::Recover}, {"search", &Companion::Search},
      {"week", &Companion::Week},       {"ical", &Companion::Ical},
      {"publish", &Companion::Publish}, {"site", &Companion::Site}};
  for (const auto& [name, run] : kRuns) {
    if (cl_.command == name) return (this->*run)();
  }
  // Reached only when FindCommand knows the name but the table above has no method for it.
  return Usage("unknown command " + cl_.command);
}

int Companion::Export() {
  ExportArgs args;
  int exit = kExitOk;
  if (!Parsed(ParseExportArgs, &args, &exit)) return exit;
  return OnPlanFiles(platform::FileLock::Mode::kShared, [&](const PlanFiles& files) {
    ExportResult result;
    Status s = ExportTo(files, args, &result);
    // Notes are printed before the status is looked at, so those gathered before a failure are
    // still shown. They go to err_, as does the count, because the exported plans themselves may
    // be on out_.
    for (const std::string& n : result.notes) err_ << kName << ": note: " << n << "\n";
    if (!s.ok()) return Fail(s);
    err_ << kName << ": " << result.plans << (result.plans == 1 ? " plan" : " plans")
         << " exported\n";
    return kExitOk;
  });
}

Status Companion::ExportTo(const PlanFiles& files, const ExportArgs& args, ExportResult* result) {
  // An absent output and "-" both mean the standard output, and are sorted out before Absolute
  // could turn "-" into a file name below the start directory.
  if (!args.output.empty() && args.output != "-") {
    return WriteOutput(Absolute(args.output), [&](const ExportSink& sink) {
      return ExportPlans(fs_, files, args.options, sink, result);
    });
  }
  Status s = ExportPlans(fs_, files, args.options, StandardOutput(), result);
  out_.flush();
  return s;
}

ExportSink Companion::StandardOutput() {
  return [this](std::string_view piece) {
    out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    // A stream that has failed stays failed, so after the first write error each later piece is
    // answered with IOError too.
    return out_ ? Status::OK() : Status::IOError("cannot write the output");
  };
}

Status Companion::WriteOutput(const std::string& path,
                              const std::function<Status(const ExportSink&)>& produce) {
  // The kind found here decides the whole course: a directory is refused, a missing path or a
  // regular file goes through a work file and a rename, and anything else is written to directly.
  const platform::FileKind kind = fs_.Kind(path);
  if (kind == platform::FileKind::kDirectory)
    return Status::InvalidArgument(path + ": is a directory");
  if (kind == platform::FileKind::kMissing) {
    // For a new file the folder is checked first, so a mistyped folder is reported before
    // `produce` does any work.
    if (Status s = OutputFolderExists(fs_, path); !s.ok()) return s;
  }
  // Directories have already been turned away, so this leaves things such as a FIFO, a terminal or
  // a device, which a rename would replace with a plain file.
  const bool direct = kind != platform::FileKind::kMissing && kind != platform::FileKind::kRegular;
  // A rename onto a symbolic link would replace the link itself. Resolving the path first makes
  // the rename hit the file the link leads to, and the work name below is built from that resolved
  // path because a rename cannot cross file systems.
  const std::string target = direct ? path : fs_.RealPath(path);
  if (kind == platform::FileKind::kRegular && !UserMayWrite(fs_, target)) {
    return Status::InvalidArgument(path + ": is read-only for " + std::string(kName) +
                                   "'s user; nothing was written");
  }
  const std::string work = direct ? path : WorkPathFor(target);
  std::unique_ptr<platform::File> f;
  // If the open fails, `f` stays null; `produce` and Sync are both skipped by the status tests
  // that follow, so neither touches it.
  Status s = fs_.Open(work, direct ? platform::OpenMode::kStream : platform::OpenMode::kCreate, &f);
  // `at` is the offset at which the next piece goes, `sent` the offset up to which write-back has
  // been started; `sent` never passes `at`.
  uint64_t at = 0, sent = 0;
  if (s.ok()) {
    s = produce([&](std::string_view piece) {
      Status w = f->Write(at, piece);
      at += piece.size();
      // What is written goes on to the disk while the rest is made, so that the sync at the
      // end of a large output finds little left to do.
      constexpr uint64_t kWriteBackBytes = 32 << 20;
      // The limit is 32 MiB, or 33554432 bytes, counted since the last start. With pieces of 20
      // MiB, nothing happens at 20; at 40 the range from 0 to 40 is started and `sent` becomes 40;
      // at 60 only 20 are waiting, and at 80 the next range of 40 is started.
      if (at - sent >= kWriteBackBytes) {
        f->StartWriteBack(sent, at - sent);
        sent = at;
      }
      return w;
    });
  }
  // The sync has to come before the rename. The other way round, a crash could leave the final
  // name on a file whose contents had not reached the disk, with the old file already gone.
  if (s.ok()) s = f->Sync();
  // Closes the file before it is renamed or removed.
  f.reset();
  // For a direct output there is no work file: `work` is the user's own path, so going on to the
  // clean-up after a failure would remove their FIFO or device.
  if (direct) return s;
  // Up to this rename the old file is untouched, so a failure in opening, producing or syncing
  // leaves it as it was. The work file is then removed, if the open got as far as making it.
  if (s.ok()) s = fs_.Rename(work, target);
  if (!s.ok() && fs_.Exists(work))
    fs_.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned says
                                     // what went wrong
  return s;
}

Status Companion::ReadInput(const std::string& input, std::string* csv) {
  // "-" is tested on the name as typed. A file really called "-" can be given as "./-".
  if (input == "-") {
    csv->assign(std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>());
    return Status::OK();
  }
  std::unique_ptr<platform::File> f;
  uint64_t size = 0;
  Status s = fs_.Open(Absolute(input), platform::OpenMode::kRead, &f);
  if (s.ok()) s = f->Size(&size);
  if (s.ok()) {
    // The buffer is sized from the file's length and filled by one exact read, so this path is for
    // files whose size is known beforehand; a pipe is read through "-".
    csv->resize(size);
    s = platform::ReadExact(*f, 0, csv->size(), csv->data(), input);
  }
  // Failures to open, to size and to read all end in this one message, under the name the user
  // typed and not the absolute path.
  return s.ok() ? s : Status::IOError(input + ": cannot be read");
}

int Companion::Import() {
  ImportArgs args;
  int exit = kExitOk;
  if (!Parsed(ParseImportArgs, &args, &exit)) return exit;
  std::string csv;
  // The input is read whole before the exclusive lock is taken, so a slow or waiting standard
  // input does not keep other users of the plan files out.
  Status read = ReadInput(args.input, &csv);
  if (!read.ok()) return Fail(read);
  const std::string& input = args.input;
  return OnPlanFiles(platform::FileLock::Mode::kExclusive, [&](const PlanFiles& files) {
    ImportResult result;
    Status s = ImportPlans(fs_, files, csv, args.options, clock_.Today(), &result);
    // Refused rows are listed under the input's name before anything else is decided, so they are
    // seen whether the import goes on, stops or fails.
    for (const std::string& r : result.refused) err_ << input << ": " << r << "\n";
    if (!s.ok()) {
      // A failure can come after plans were already written. Saying so keeps the user from
      // importing the same rows a second time.
      if (result.written) err_ << kName << ": " << result.added << " plans were added\n";
      // InvalidArgument here goes to Usage and exits 2, unlike Report, which would make it exit 1.
      // In this command exit 1 is left to refused rows.
      return s.code() == Status::Code::kInvalidArgument ? Usage(input + ": " + s.message())
                                                        : Fail(s);
    }
    // One refused row stops the whole import unless --skip-bad is given. With 10 rows of which 2
    // are refused, the plain command imports none and says "2 rows refused"; with --skip-bad the
    // others go in and the line ends in ", 2 rows skipped". Both exit 1, so a script can tell that
    // not everything was taken.
    if (!result.refused.empty() && !args.options.skip_bad) {
      err_ << kName << ": " << result.refused.size()
           << (result.refused.size() == 1 ? " row refused" : " rows refused")
           << "; nothing was imported (--skip-bad imports the other rows)\n";
      return kExitProblems;
    }
    err_ << kName << ": " << result.added << (result.added == 1 ? " plan" : " plans") << " added";
    if (!result.refused.empty()) err_ << ", " << result.refused.size() << " rows skipped";
    err_ << CountCappedNote(result.count_capped_at);
    err_ << "\n";
    return result.refused.empty() ? kExitOk : kExitProblems;
  });
}

int Companion::Check() {
  if (!cl_.options.empty()) return Usage("check: unexpected " + cl_.options[0]);
  return OnPlanFiles(platform::FileLock::Mode::kShared, [&](const PlanFiles& files) {
    CheckReport report;
    Status s = CheckPlanFiles(fs_, files, &report);
    if (!s.ok()) return Fail(s);
    // The recycled plans are checked into the same report, so their problems are listed with the
    // others. This has to come before sound() is asked.
    CheckRecycle(fs_, files, &report);
    for (const Problem& p : report.problems) out_ << FormatProblem(p) << "\n";
    if (report.sound()) {
      out_ << BaseName(files.table) << ": sound, " << report.plans
           << (report.plans == 1 ? " plan" : " plans") << "\n";
    }
    return report.sound() ? kExitOk : kExitProblems;
  });
}

int Companion::Repair() {
  if (!cl_.options.empty()) return Usage("repair: unexpected " + cl_.options[0]);
  return OnPlanFiles(platform::FileLock::Mode::kExclusive, [&](const PlanFiles& files) {
    RepairResult result;
    // One stamp is made for the whole run and handed to both repairs, so what they name by it
    // agrees even if the clock moves on between them.
    const std::string stamp = TimeStamp();
    Status s = RepairPlanFiles(fs_, files, clock_.Today(), stamp, &result);
    if (s.ok()) s = RepairRecycle(fs_, files, clock_.Today(), stamp, &result);
    // After both repairs the recycled plans are checked once more into result.after, so the
    // verdict and the "left:" lines speak of the state after mending.
    if (s.ok()) CheckRecycle(fs_, files, &result.after);
    // Copies kept and things mended are printed before the status is tested: if a later step
    // failed, the user still learns what was changed and where the earlier contents are.
    for (const std::string& b : result.backups) out_ << "kept a copy: " << b << "\n";
    for (const std::string& d : result.done) out_ << "mended " << d << "\n";
    if (!s.ok()) return Fail(s);
    for (const Problem& p : result.after.problems) out_ << "left: " << FormatProblem(p) << "\n";
    if (result.after.sound()) {
      out_ << BaseName(files.table) << ": sound, " << result.after.plans
           << (result.after.plans == 1 ? " plan" : " plans") << "\n";
    }
    return result.after.sound() ? kExitOk : kExitProblems;
  });
}

int Companion::Backup() {
  BackupArgs args;
  int exit = kExitOk;
  if (!Parsed(ParseBackupArgs, &args, &exit)) return exit;
  // Restoring does not go through OnPlanFiles, which would first demand that the plan files be
  // found; RestoreBackup is given the paths and the environment itself.
  if (!args.restore.empty()) {
    const std::string& restore = args.restore;
    RestoreResult result;
    Status s =
        RestoreBackup(fs_, env_, Absolute(restore), Absolute(cl_.table), TimeStamp(), &result);
    for (const std::string& b : result.backups) out_ << "kept a copy: " << b << "\n";
    for (const std::string& r : result.restored) out_ << "restored " << r << "\n";
    for (const std::string& n : result.notes) out_ << "note: " << n << "\n";
    for (const Problem& p : result.check.problems) out_ << FormatProblem(p) << "\n";
    if (!s.ok()) return Fail(s);
    // A refusal is not an error status: `s` is OK here and the flag alone tells it. The problems
    // printed above name the damage, and the exit is 1 and not 3.
    if (result.refused) {
      err_ << kName << ": " << restore << " holds damaged files; nothing was restored\n";
      return kExitProblems;
    }
    // A folder restored into without the program's own files gets them from init.
    if (LacksProgramFiles(fs_, env_.start_dir)) {
      out_ << "note: this folder lacks the program's shipped files (help, the new-plan "
              "template); run \""
           << kName << " init\" here before starting quillbinder\n";
    }
    // A plan count left disagreeing with the plans is a problem left, as check would say.
    return result.check.sound() ? kExitOk : kExitProblems;
  }
  return OnPlanFiles(platform::FileLock::Mode::kShared, [&](const PlanFiles& files) {
    BackupResult result;
    // The empty output is handled here because Absolute would hand it back empty; a backup without
    // an output goes to the start directory.
    Status s = WriteBackup(fs_, files, args.output.empty() ? env_.start_dir : Absolute(args.output),
                           clock_.Today(), &result);
    if (!s.ok()) return Fail(s);
    out_ << result.archive << "\n";
    for (const std::string& n : result.names) out_ << "  " << n << "\n";
    return kExitOk;
  });
}

Status Companion::LoadCalendar(const std::string& file, SchoolCalendar* calendar) {
  std::unique_ptr<platform::File> f;
  Status s = fs_.Open(Absolute(file), platform::OpenMode::kRead, &f);
  if (s.ok()) s = ReadCalendar(*f, calendar);
  if (s.ok()) return Status::OK();
  if (s.code() == Status::Code::kNotSupported) return s;  // a library it needs is missing
  // A null `f` means the open itself failed, so even an InvalidArgument from it is reported as an
  // unreadable file. Only an InvalidArgument from ReadCalendar gets through to the last line,
  // where the file's name is put in front. Through Report the latter exits 1, while the unreadable
  // file and the missing library exit 3.
  if (!f || s.code() != Status::Code::kInvalidArgument) {
    return Status::IOError(file + ": cannot be read");
  }
  return Status::InvalidArgument(file + ": " + s.message());
}

bool Companion::SchoolDays(const std::string& file, uint8_t weekdays, SchoolCalendar* calendar,
                           int* exit) {
  // The weekdays are set first and apply with or without a file; with no --calendar they are all
  // the calendar holds.
  calendar->set_weekdays(weekdays);
  if (file.empty()) return true;
  Status s = LoadCalendar(file, calendar);
  if (s.ok()) return true;
  *exit = Report(s);
  return false;
}

int Companion::Schedule(bool copy) {
  ScheduleArgs args;
  int exit = kExitOk;
  // ParseScheduleArgs takes `copy` as an extra first argument; this lambda binds it to give the
  // four-argument shape that Parsed calls.
  auto parse = [copy](const std::vector<std::string>& o, ScheduleArgs* a, std::string* why,
                      bool* usage) { return ParseScheduleArgs(copy, o, a, why, usage); };
  if (!Parsed(parse, &args, &exit)) return exit;
  SchoolCalendar calendar;
  if (!SchoolDays(args.calendar, args.weekdays, &calendar, &exit)) return exit;
  // A dry run only shows what would happen, so it shares the lock with other readers; a real run
  // needs the files to itself.
  const auto mode =
      args.dry_run ? platform::FileLock::Mode::kShared : platform::FileLock::Mode::kExclusive;
  return OnPlanFiles(mode, [&](const PlanFiles& files) {
    ScheduleResult result;
    Status s = SchedulePlans(fs_, files, args, calendar, clock_.Today(), &result);
    if (!s.ok()) {
      // When the failure came after the writing, two lines appear: this one, so that the user does
      // not run the copy or bump again, and then the one from Report, which sets the exit status.
      if (result.written) err_ << kName << ": the plans were written: " << s.message() << "\n";
      return Report(s);
    }
    if (args.dry_run) out_ << ScheduleTable(result);
    err_ << kName << ": " << ScheduleSummary(args, result) << "\n";
    return kExitOk;
  });
}

int Companion::Init() {
  const std::vector<std::string>& o = cl_.options;
  // At most one argument is taken, the folder, and it may not begin with a dash. With two, the
  // last is the one named in the message.
  if (o.size() > 1 || (o.size() == 1 && !o[0].empty() && o[0][0] == '-')) {
    return Usage("init: unexpected " + o.back());
  }
  if (!cl_.table.empty()) return Usage("init takes no --table");
  if (env_.share_dir.empty()) {
    return Fail(Status::NotFound("the shipped program files are not installed beside " +
                                 std::string(kName)));
  }
  const std::string dir = o.empty() ? env_.start_dir : Absolute(o[0]);
  InitResult result;
  Status s = InitProgramDir(fs_, env_.share_dir, dir, &result);
  // Files copied before a failure are listed too. On success there are three cases: nothing copied
  // gives the "holds every program file" line, some copied and some present lists those kept, and
  // all copied adds nothing more.
  for (const std::string& c : result.copied) out_ << "copied " << c << "\n";
  if (!s.ok()) return Fail(s);
  if (result.copied.empty()) {
    out_ << dir << " holds every program file already; nothing copied\n";
  } else if (!result.present.empty()) {
    out_ << "kept as they were:";
    for (const std::string& p : result.present) out_ << " " << p;
    out_ << "\n";
  }
  return kExitOk;
}

int Companion::Search() {
  SearchArgs args;
  int exit = kExitOk;
  if (!Parsed(ParseSearchArgs, &args, &exit)) return exit;
  return OnPlanFiles(platform::FileLock::Mode::kShared, [&](const PlanFiles& files) {
    size_t found = 0;
    Status s = SearchPlans(
        fs_, files, args, [&](std::string_view lines) { out_ << lines; }, &found);
    if (!s.ok()) return Fail(s);
    if (args.count_only) out_ << found << "\n";
    // Flushed before the message below, so that the lines found and the message appear in order
    // when both streams go to one terminal.
    out_.flush();
    // Finding nothing is exit 1, not a failure, so a script can test for a match.
    if (found == 0) {
      err_ << kName << ": no plan holds every word\n";
      return kExitProblems;
    }
    return kExitOk;
  });
}

int Companion::Week() {
  WeekArgs args;
  int exit = kExitOk;
  if (!Parsed(ParseWeekArgs, &args, &exit)) return exit;
  // Has to come before the calendar is worked out and the output named, since both start from this
  // date.
  if (args.date.blank()) args.date = clock_.Today();
  SchoolCalendar calendar;
  if (!SchoolDays(args.calendar, args.weekdays, &calendar, &exit)) return exit;
  // The range runs from the Monday of the first week to the Sunday of the last. For 2 weeks, 7 * 2
  // - 1 = 13 days are added, which lands on the second Sunday; without the - 1 it would reach into
  // a third week.
  calendar.WorkOut(MondayOf(args.date), MondayOf(args.date).AddDays(7 * args.weeks - 1));
  return OnPlanFiles(platform::FileLock::Mode::kShared, [&](const PlanFiles& files) {
    // The heading's names and the teacher's date format, when the settings beside the
    // program hold them.
    WeekHeading heading;
    planfiles::Settings settings;
    const std::string settings_path = env_.start_dir + "/" + planfiles::kSettingsFile;
    // Settings that are missing or cannot be read are no error; the heading then keeps its
    // defaults.
    if (planfiles::ReadSettings(fs_, settings_path, &settings).ok()) {
      heading.teacher = settings.teacher;
      heading.school = settings.school;
      heading.date_format = platform::DateFormatFromLetter(settings.date_form);
    }
    std::string pdf;
    WeekResult result;
    Status s = WriteWeekPdf(fs_, files, args, calendar, heading, platform::PaperFromEnvironment(),
                            &pdf, &result);
    // Tested before the PDF is written out, so exit 1 here stands for what WriteWeekPdf refuses.
    // Whatever goes wrong in writing the file afterwards ends in Fail.
    if (s.code() == Status::Code::kInvalidArgument) return Refuse(s.message());
    // The default name carries the Monday of the week, not the day asked for, so any day of one
    // week gives the same file name. The name is printed as it is here, but written below the
    // start directory.
    const std::string output =
        args.output.empty() ? "week-" + IsoDate(MondayOf(args.date)) + ".pdf" : args.output;
    if (s.ok()) s = WriteWhole(Absolute(output), pdf);
    if (!s.ok()) return Fail(s);
    out_ << output << "\n";
    err_ << kName << ": " << platform::Plural(result.pages, "week", "weeks") << ", "
         << platform::Plural(result.entries, "plan", "plans") << " shown (a plan once per day)\n";
    return kExitOk;
  });
}

SiteLook Companion::LookOfSite(const SiteArgs& args) {
  static const char* const kDefaultHeadings[] = {"Method", "Goals", "Outcomes", "Materials",
                                                 "Evaluation"};
  SiteLook look;
  look.today = clock_.Today();
  planfiles::Settings settings;
  const std::string settings_path = env_.start_dir + "/" + planfiles::kSettingsFile;
  const bool have = planfiles::ReadSettings(fs_, settings_path, &settings).ok();
  if (have) look.dates = platform::DateFormatFromLetter(settings.date_form);
  // The same index reads the stored headings and the five defaults, so look.headings must not grow
  // beyond five entries unless the other two grow with it. An empty stored heading falls back to
  // its default one by one, not all together.
  for (size_t i = 0; i < look.headings.size(); ++i) {
    const std::string stored = have ? settings.paper_headings[i] : std::string();
    look.headings[i] =
        stored.empty() ? kDefaultHeadings[i] : planfiles::StoredToUtf8(stored, false);
  }
  look.title = args.title;
  // --title wins over the settings. Otherwise teacher and school are joined: "T" and "S" give "T,
  // S", a school alone gives "S" without the comma, and with neither the fixed title below is
  // used.
  if (look.title.empty() && have) {
    look.title = planfiles::StoredToUtf8(settings.teacher, false);
    if (!settings.school.empty()) {
      look.title +=
          (look.title.empty() ? "" : ", ") + planfiles::StoredToUtf8(settings.school, false);
    }
  }
  if (look.title.empty()) look.title = "Lesson plans";
  return look;
}

int Companion::Site() {
  SiteArgs args;
  int exit = kExitOk;
  if (!Parsed(ParseSiteArgs, &args, &exit)) return exit;
  SchoolCalendar calendar;
  if (!SchoolDays(args.calendar, args.weekdays, &calendar, &exit)) return exit;
  // Made absolute once here, so that WriteSite and the index.html path printed at the end use the
  // same folder.
  args.output = Absolute(args.output);
  // The site's folders are made on the host alone.
  if (!OnHost(fs_)) return Fail(Status::NotSupported("site writes to the host's folders only"));
  const SiteLook look = LookOfSite(args);
  return OnPlanFiles(platform::FileLock::Mode::kShared, [&](const PlanFiles& files) {
    SiteResult result;
    Status s = WriteSite(fs_, files, args, calendar, look, &result);
    if (!s.ok()) return Report(s);
    out_ << args.output << "/index.html\n";
    err_ << kName << ": " << platform::Plural(result.plans, "plan", "plans") << ", "
         << platform::Plural(result.classes, "class", "classes") << ", "
         << platform::Plural(result.weeks, "week", "weeks") << " written";
    err_ << "\n";
    return kExitOk;
  });
}

int Companion::Ical() {
  IcalArgs args;
  int exit = kExitOk;
  if (!Parsed(ParseIcalArgs, &args, &exit)) return exit;
  return OnPlanFiles(platform::FileLock::Mode::kShared, [&](const PlanFiles& files) {
    IcalResult result;
    // One producer serves both destinations; it is given either the standard output's sink or the
    // one WriteOutput makes. The result is captured by reference and read only after it has run.
    auto produce = [&](const ExportSink& sink) {
      return WritePlansIcal(fs_, files, args, sink, &result);
    };
    Status s = args.output.empty() || args.output == "-"
                   ? produce(StandardOutput())
                   : WriteOutput(Absolute(args.output), produce);
    out_.flush();
    if (s.code() == Status::Code::kInvalidArgument) return Refuse(s.message());
    if (!s.ok()) return Fail(s);
    err_ << kName << ": " << platform::Plural(result.events, "event", "events");
    // Plans without a date cannot become events; they are counted here and do not change the exit
    // status.
    if (result.undated) {
      err_ << ", " << platform::Plural(result.undated, "plan", "plans")
           << " without a START left out";
    }
    err_ << "\n";
    return kExitOk;
  });
}

int Companion::Publish() {
  PublishArgs args;
  int exit = kExitOk;
  if (!Parsed(ParsePublishArgs, &args, &exit)) return exit;
  const char* home = std::getenv("HOME");
  // When the environment carries a lookup function, it alone decides: if it has no HOME the result
  // is empty, and the process's own variable is not used in its place.
  args.server.home = env_.env ? env_.env("HOME").value_or("") : home != nullptr ? home : "";
  if (!args.server.auth_file.empty()) args.server.auth_file = Absolute(args.server.auth_file);
  if (!args.server.ca_file.empty()) args.server.ca_file = Absolute(args.server.ca_file);
  return OnPlanFiles(platform::FileLock::Mode::kShared, [&](const PlanFiles& files) {
    PublishResult result;
    // The qualified name is needed: inside the class, plain Publish means the member function,
    // which hides the free one.
    Status s = companion::Publish(fs_, files, args, out_, err_, &result);
    if (s.code() == Status::Code::kInvalidArgument) return Refuse(s.message());
    if (!s.ok()) {
      err_ << kName << ": publish: " << s.message() << "\n";
      // The flag separates a failure on the server's side from a local one, so that each has its
      // own exit status.
      return result.server_failed ? kExitServer : kExitFailed;
    }
    err_ << kName << ": publish: " << PublishSummary(result, args.dry_run) << "\n";
    // `refused` can be set although the status is OK: the run went through, the summary has been
    // printed, and exit 1 tells that something was turned down.
    return result.refused ? kExitProblems : kExitOk;
  });
}

int Companion::Recover() {
  RecoverArgs args;
  int exit = kExitOk;
  if (!Parsed(ParseRecoverArgs, &args, &exit)) return exit;
  // Listing changes nothing and shares the lock; purging and putting back both rewrite files and
  // need it alone.
  const auto mode =
      args.list ? platform::FileLock::Mode::kShared : platform::FileLock::Mode::kExclusive;
  return OnPlanFiles(mode, [&](const PlanFiles& files) {
    // The order of the tests settles what is done: the list first, then the purge if a date was
    // given, and the plan numbers only when neither was.
    if (args.list) return RecoverList(files);
    if (!args.before.blank()) {
      uint32_t purged = 0;
      Status s = PurgeRecycled(fs_, files, args.before, clock_.Today(), &purged);
      if (!s.ok()) return Fail(s);
      err_ << kName << ": " << platform::Plural(purged, "plan", "plans") << " purged\n";
      return kExitOk;
    }
    RecoverResult result;
    Status s = RecoverPlans(fs_, files, args.numbers, clock_.Today(), &result);
    if (!s.ok()) {
      // As in Schedule, a failure after the writing is told apart, so that the plans are not put
      // back twice.
      if (result.written) err_ << kName << ": the plans were put back: " << s.message() << "\n";
      return Report(s);
    }
    for (const RecycledPlan& p : result.recovered) {
      out_ << "put back: " << planfiles::ForTerminal(FormatRecycled(p)) << "\n";
    }
    return kExitOk;
  });
}

// Called from Recover with the shared lock already held, so it takes none itself. An empty list is
// still exit 0, unlike a search that finds nothing.
int Companion::RecoverList(const PlanFiles& files) {
  std::vector<RecycledPlan> plans;
  Status s = ListRecycled(fs_, files, &plans);
  if (!s.ok()) return Fail(s);
  for (const RecycledPlan& p : plans) out_ << planfiles::ForTerminal(FormatRecycled(p)) << "\n";
  err_ << kName << ": " << platform::Plural(plans.size(), "plan", "plans") << " kept\n";
  return kExitOk;
}

}  // namespace

int RunCompanion(const std::vector<std::string>& args, const Environment& env, std::ostream& out,
                 std::ostream& err, std::istream& in) {
  // The file system lives in this frame and is lent to the call below, which finishes before it
  // goes away.
  platform::PosixFileSystem fs;
  return RunCompanion(args, env, fs, out, err, in);
}

int RunCompanion(const std::vector<std::string>& args, const Environment& env,
                 platform::FileSystem& fs, std::ostream& out, std::ostream& err, std::istream& in) {
  // A fresh object for each call keeps the command line of one run from leaking into the next.
  Companion c(env, fs, out, err, in);
  return c.Run(args);
}

}  // namespace companion
