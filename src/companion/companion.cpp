// The command line of quillbinder-files: subcommands, their options and help, the lock, and
// what each reports.
#include "companion/companion.h"

#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "companion/export_plans.h"
#include "companion/import_plans.h"
#include "companion/plan_backup.h"
#include "companion/plan_check.h"
#include "platform/dos/clock.h"
#include "platform/dos/file_lock.h"
#include "platform/dos/file_system.h"

namespace companion {

using platform::Status;

namespace {

constexpr const char* kName = "quillbinder-files";

constexpr const char* kUsage =
    "Usage: quillbinder-files [--table PATH] COMMAND [OPTIONS]\n"
    "\n"
    "Works on the plan table that COLOUR.SET in the current directory names (its data drive\n"
    "and file name, drives mapped by QUILLBINDER_DRIVE_<L> as for the program), or on the table\n"
    "at PATH with its memo file and index beside it. Refuses to run while the program has the\n"
    "plan files open.\n"
    "\n"
    "Commands:\n"
    "  export   write the plans to CSV or JSON Lines\n"
    "  import   append plans from a CSV file\n"
    "  check    check the table, memo file, index and plan count\n"
    "  repair   mend what check reports, keeping a copy of each file changed\n"
    "  backup   write the plan files into a dated .tar.gz archive, or restore one\n"
    "\n"
    "\"quillbinder-files COMMAND --help\" explains each command.\n"
    "Exit status: 0 done (check: all sound), 1 problems found or rows refused, 2 wrong usage,\n"
    "3 could not run (files in use, missing or unreadable).\n";

constexpr const char* kExportHelp =
    "Usage: quillbinder-files [--table PATH] export [--format csv|jsonl] [--deleted]\n"
    "                         [--output FILE]\n"
    "\n"
    "Writes every plan, in the order of the plan index (date, title or lesson number, as last\n"
    "built), to FILE or to the standard output.\n"
    "CSV (the default): RFC 4180 in UTF-8, a header line with the field names TITLE, CLASS,\n"
    "START, END, DATES, LESSON, METHOD, GOALS, OUTCOMES, MATERIALS, EVALUATION; dates as\n"
    "YYYY-MM-DD; the five sections with their line breaks, soft breaks as plain line ends.\n"
    "JSON Lines: one object per plan with the same names; blank dates and numbers are null.\n"
    "\n"
    "  --format csv|jsonl  the output format\n"
    "  --deleted           include plans marked deleted, with a DELETED column (yes/no)\n"
    "  --output FILE       write FILE (written whole, then put in place) instead of the\n"
    "                      standard output\n";

constexpr const char* kImportHelp =
    "Usage: quillbinder-files [--table PATH] import [--skip-bad] FILE\n"
    "\n"
    "Appends the plans of a CSV file (as export writes it; \"-\" reads the standard input) to\n"
    "the plan table, updates the index and raises the plan count by the plans added. The\n"
    "header line names the columns, in any order; a missing column leaves its field blank.\n"
    "Every value is checked against its field: a title or class longer than 30 characters, a\n"
    "date that is not a YYYY-MM-DD date, a number that is not whole or does not fit, a\n"
    "character the files cannot hold. Each refused row is reported with its line number; if\n"
    "any row is refused nothing is written.\n"
    "\n"
    "  --skip-bad  add the good rows even when some are refused\n";

constexpr const char* kCheckHelp =
    "Usage: quillbinder-files [--table PATH] check\n"
    "\n"
    "Checks the plan table (its record count against its size, its end-of-file byte), the memo\n"
    "file (its header and every section's reference), the index (structure, and its entries\n"
    "against the records) and the plan count in COLOUR.SET. Reports each problem on one line\n"
    "and whether repair can mend it. Exit status 0 when all is sound, 1 when not.\n";

constexpr const char* kRepairHelp =
    "Usage: quillbinder-files [--table PATH] repair\n"
    "\n"
    "Mends what check reports and can be mended without guessing: a record count that disagrees\n"
    "with the file, a missing end-of-file byte or stray bytes after the records, a memo file's\n"
    "next free block, an index that is missing, damaged or out of date (rebuilt on its own key,\n"
    "or on TITLE when its key cannot be read), and the plan count. A copy of every file it\n"
    "changes is kept beside it as NAME.YYYYMMDD-HHMMSS.bak. Exit status 0 when all is sound\n"
    "afterwards, 1 when problems remain.\n";

constexpr const char* kBackupHelp =
    "Usage: quillbinder-files [--table PATH] backup [--output DIR|FILE]\n"
    "       quillbinder-files [--table PATH] backup --restore ARCHIVE\n"
    "\n"
    "Writes the plan table, memo file, index and COLOUR.SET into one archive NAME-YYYY-MM-DD.tar.gz\n"
    "in the current directory (or in DIR, or as FILE). An existing archive is never replaced.\n"
    "\n"
    "With --restore, puts the files of ARCHIVE back: COLOUR.SET into the current directory and\n"
    "the plan files where the archived COLOUR.SET names them (or at PATH). The archived files\n"
    "are checked first and nothing is replaced unless they are sound; a copy of every file\n"
    "replaced is kept as NAME.YYYYMMDD-HHMMSS.bak.\n";

struct CommandLine {
  std::string command;
  std::string table;
  bool help = false;
  std::vector<std::string> options;  // everything after the command but --table and --help
};

class Companion {
 public:
  Companion(const Environment& env, std::ostream& out, std::ostream& err, std::istream& in)
      : env_(env), out_(out), err_(err), in_(in) {}

  int Run(const std::vector<std::string>& args);

 private:
  int Usage(const std::string& message);
  int Fail(const Status& s);
  std::string Absolute(const std::string& path) const;
  // Finds the plan files and takes the lock; false (with the message written) when it cannot.
  bool Open(platform::FileLock::Mode mode, PlanFiles* files, platform::FileLock* lock, int* exit);

  int Export();
  int Import();
  int Check();
  int Repair();
  int Backup();

  Environment env_;
  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  platform::PosixFileSystem fs_;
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
  if (path.empty() || path[0] == '/') return path;
  return env_.start_dir + "/" + path;
}

bool Companion::Open(platform::FileLock::Mode mode, PlanFiles* files, platform::FileLock* lock,
                     int* exit) {
  Status s = LocatePlanFiles(fs_, env_, Absolute(cl_.table), files);
  if (s.ok()) s = LockPlanFiles(*files, mode, lock);
  if (!s.ok()) {
    *exit = Fail(s);
    return false;
  }
  return true;
}

int Companion::Run(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--table" || a.rfind("--table=", 0) == 0) {
      if (a == "--table") {
        if (i + 1 >= args.size()) return Usage("--table needs a path");
        cl_.table = args[++i];
      } else {
        cl_.table = a.substr(8);
      }
    } else if (a == "--help" || a == "-h") {
      cl_.help = true;
    } else if (cl_.command.empty() && !a.empty() && a[0] != '-') {
      cl_.command = a;
    } else if (cl_.command.empty()) {
      return Usage("unknown option " + a);
    } else {
      cl_.options.push_back(a);
    }
  }
  struct Command {
    const char* name;
    const char* help;
    int (Companion::*run)();
  };
  static const Command kCommands[] = {{"export", kExportHelp, &Companion::Export},
                                      {"import", kImportHelp, &Companion::Import},
                                      {"check", kCheckHelp, &Companion::Check},
                                      {"repair", kRepairHelp, &Companion::Repair},
                                      {"backup", kBackupHelp, &Companion::Backup}};
  if (cl_.command.empty()) {
    if (cl_.help) {
      out_ << kUsage;
      return kExitOk;
    }
    err_ << kUsage;
    return kExitUsage;
  }
  for (const Command& c : kCommands) {
    if (cl_.command != c.name) continue;
    if (cl_.help) {
      out_ << c.help;
      return kExitOk;
    }
    return (this->*c.run)();
  }
  return Usage("unknown command " + cl_.command);
}

int Companion::Export() {
  ExportOptions options;
  std::string output;
  const std::vector<std::string>& o = cl_.options;
  for (size_t i = 0; i < o.size(); ++i) {
    if (o[i] == "--deleted") {
      options.deleted = true;
    } else if ((o[i] == "--format" || o[i] == "--output") && i + 1 < o.size()) {
      const std::string& v = o[i + 1];
      if (o[i] == "--output") {
        output = v;
      } else if (v == "csv" || v == "jsonl") {
        options.json_lines = v == "jsonl";
      } else {
        return Usage("--format is csv or jsonl, not " + v);
      }
      ++i;
    } else {
      return Usage("export: unexpected " + o[i]);
    }
  }
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(platform::FileLock::Mode::kShared, &files, &lock, &exit)) return exit;
  ExportResult result;
  Status s;
  if (output.empty() || output == "-") {
    s = ExportPlans(fs_, files, options,
                    [this](std::string_view piece) {
                      out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                      return out_ ? Status::OK() : Status::IOError("cannot write the output");
                    },
                    &result);
    out_.flush();
  } else {
    // Written whole under a work name, so a file of that name is always a complete export.
    const std::string path = Absolute(output);
    const std::string work = WorkPathFor(path);
    std::unique_ptr<platform::File> f;
    s = fs_.Open(work, platform::OpenMode::kCreate, &f);
    uint64_t at = 0;
    if (s.ok()) {
      s = ExportPlans(fs_, files, options,
                      [&](std::string_view piece) {
                        Status w = f->Write(at, piece);
                        at += piece.size();
                        return w;
                      },
                      &result);
    }
    if (s.ok()) s = f->Sync();
    f.reset();
    if (s.ok()) s = fs_.Rename(work, path);
    if (!s.ok() && fs_.Exists(work)) fs_.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned says what went wrong
  }
  for (const std::string& n : result.notes) err_ << kName << ": note: " << n << "\n";
  if (!s.ok()) return Fail(s);
  err_ << kName << ": " << result.plans << (result.plans == 1 ? " plan" : " plans")
       << " exported\n";
  return kExitOk;
}

int Companion::Import() {
  ImportOptions options;
  std::string input;
  for (const std::string& o : cl_.options) {
    if (o == "--skip-bad") {
      options.skip_bad = true;
    } else if (input.empty() && (o == "-" || o.empty() || o[0] != '-')) {
      input = o;
    } else {
      return Usage("import: unexpected " + o);
    }
  }
  if (input.empty()) return Usage("import needs the CSV file to read");
  std::string csv;
  if (input == "-") {
    csv.assign(std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>());
  } else {
    std::unique_ptr<platform::File> f;
    uint64_t size = 0;
    Status s = fs_.Open(Absolute(input), platform::OpenMode::kRead, &f);
    if (s.ok()) s = f->Size(&size);
    if (s.ok()) {
      csv.resize(size);
      s = platform::ReadExact(*f, 0, csv.size(), csv.data(), input);
    }
    if (!s.ok()) return Fail(Status::IOError(input + ": cannot be read"));
  }
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(platform::FileLock::Mode::kExclusive, &files, &lock, &exit)) return exit;
  ImportResult result;
  Status s = ImportPlans(fs_, files, csv, options, clock_.Today(), &result);
  for (const std::string& r : result.refused) err_ << input << ": " << r << "\n";
  if (!s.ok()) {
    if (result.written) err_ << kName << ": " << result.added << " plans were added\n";
    return s.code() == Status::Code::kInvalidArgument ? Usage(input + ": " + s.message())
                                                      : Fail(s);
  }
  if (!result.refused.empty() && !options.skip_bad) {
    err_ << kName << ": " << result.refused.size()
         << (result.refused.size() == 1 ? " row refused" : " rows refused")
         << "; nothing was imported (--skip-bad imports the other rows)\n";
    return kExitProblems;
  }
  err_ << kName << ": " << result.added << (result.added == 1 ? " plan" : " plans") << " added";
  if (!result.refused.empty()) err_ << ", " << result.refused.size() << " rows skipped";
  err_ << "\n";
  return result.refused.empty() ? kExitOk : kExitProblems;
}

int Companion::Check() {
  if (!cl_.options.empty()) return Usage("check: unexpected " + cl_.options[0]);
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(platform::FileLock::Mode::kShared, &files, &lock, &exit)) return exit;
  CheckReport report;
  Status s = CheckPlanFiles(fs_, files, &report);
  if (!s.ok()) return Fail(s);
  for (const Problem& p : report.problems) out_ << FormatProblem(p) << "\n";
  if (report.sound()) {
    out_ << BaseName(files.table) << ": sound, " << report.plans
         << (report.plans == 1 ? " plan" : " plans") << "\n";
  }
  return report.sound() ? kExitOk : kExitProblems;
}

int Companion::Repair() {
  if (!cl_.options.empty()) return Usage("repair: unexpected " + cl_.options[0]);
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(platform::FileLock::Mode::kExclusive, &files, &lock, &exit)) return exit;
  RepairResult result;
  Status s = RepairPlanFiles(fs_, files, clock_.Today(), TimeStamp(), &result);
  for (const std::string& b : result.backups) out_ << "kept a copy: " << b << "\n";
  for (const std::string& d : result.done) out_ << "mended " << d << "\n";
  if (!s.ok()) return Fail(s);
  for (const Problem& p : result.after.problems) out_ << "left: " << FormatProblem(p) << "\n";
  if (result.after.sound()) {
    out_ << BaseName(files.table) << ": sound, " << result.after.plans
         << (result.after.plans == 1 ? " plan" : " plans") << "\n";
  }
  return result.after.sound() ? kExitOk : kExitProblems;
}

int Companion::Backup() {
  std::string output, restore;
  const std::vector<std::string>& o = cl_.options;
  for (size_t i = 0; i < o.size(); ++i) {
    if ((o[i] == "--output" || o[i] == "--restore") && i + 1 < o.size()) {
      (o[i] == "--output" ? output : restore) = o[i + 1];
      ++i;
    } else {
      return Usage("backup: unexpected " + o[i]);
    }
  }
  if (!output.empty() && !restore.empty()) return Usage("backup: --output or --restore, not both");
  if (!restore.empty()) {
    RestoreResult result;
    Status s = RestoreBackup(fs_, env_, Absolute(restore), Absolute(cl_.table), TimeStamp(),
                             &result);
    for (const std::string& b : result.backups) out_ << "kept a copy: " << b << "\n";
    for (const std::string& r : result.restored) out_ << "restored " << r << "\n";
    for (const Problem& p : result.check.problems) out_ << FormatProblem(p) << "\n";
    if (!s.ok()) return Fail(s);
    if (result.refused) {
      err_ << kName << ": " << restore << " holds damaged files; nothing was restored\n";
      return kExitProblems;
    }
    return kExitOk;
  }
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(platform::FileLock::Mode::kShared, &files, &lock, &exit)) return exit;
  BackupResult result;
  Status s = WriteBackup(fs_, files, output.empty() ? env_.start_dir : Absolute(output),
                         clock_.Today(), &result);
  if (!s.ok()) return Fail(s);
  out_ << result.archive << "\n";
  for (const std::string& n : result.names) out_ << "  " << n << "\n";
  return kExitOk;
}

}  // namespace

int RunCompanion(const std::vector<std::string>& args, const Environment& env, std::ostream& out,
                 std::ostream& err, std::istream& in) {
  Companion c(env, out, err, in);
  return c.Run(args);
}

}  // namespace companion
