// The command line of quillbinder-files: subcommands, their options and help, the lock, and
// what each reports.
#include "companion/companion.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

#include "companion/export_plans.h"
#include "companion/import_plans.h"
#include "companion/plan_backup.h"
#include "companion/plan_check.h"
#include "companion/plan_ical.h"
#include "companion/plan_recycle.h"
#include "companion/plan_search.h"
#include "companion/plan_week.h"
#include "companion/plan_schedule.h"
#include "companion/program_dir.h"
#include "platform/base/text.h"
#include "platform/dos/clock.h"
#include "platform/dos/file_lock.h"
#include "platform/dos/file_system.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

constexpr const char* kName = "quillbinder-files";

// Whether the user this runs as could open the existing file `path` for writing, as the shell's
// ">" would: an output is put in place by a rename, which only the directory's permissions
// govern, so a file its user may not write is refused before anything is made. (The superuser
// may write any file, as the shell lets it.)
bool UserMayWrite(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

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
    "  copy     copy plans to new dates (a new school year), counted in school days\n"
    "  bump     move later plans by a number of school days\n"
    "  week     a week-at-a-glance PDF of the plans, a column per school day\n"
    "  ical     the plans as an iCalendar file, one all-day event each\n"
    "  search   find plans by the words in their titles, classes and sections\n"
    "  recover  list, put back or purge the plans erased in the program\n"
    "\n"
    "\"quillbinder-files COMMAND --help\" explains each command.\n"
    "Exit status: 0 done (check: all sound), 1 problems found or rows refused, 2 wrong usage,\n"
    "3 could not run (files in use, missing or unreadable).\n";

constexpr const char* kExportHelp =
    "Usage: quillbinder-files [--table PATH] export [--format csv|jsonl|xlsx] [--bom]\n"
    "                         [--deleted] [--output FILE]\n"
    "\n"
    "Writes every plan, in the order of the plan index (date, title or lesson number, as last\n"
    "built), to FILE or to the standard output.\n"
    "CSV (the default): RFC 4180 in UTF-8, a header line with the field names TITLE, CLASS,\n"
    "START, END, DATES, LESSON, METHOD, GOALS, OUTCOMES, MATERIALS, EVALUATION; dates as\n"
    "YYYY-MM-DD; the five sections with their line breaks, each paragraph one line (the\n"
    "screen's word wrap is not kept).\n"
    "JSON Lines: one object per plan with the same names; blank dates and numbers are null.\n"
    "xlsx: a spreadsheet, one row per plan, dates as dates, sections as wrapped text cells.\n"
    "\n"
    "  --format csv|jsonl|xlsx  the output format\n"
    "  --bom               CSV: begin with a UTF-8 byte-order mark, so that spreadsheet\n"
    "                      programs read the accents right\n"
    "  --deleted           include plans marked deleted, with a DELETED column (yes/no)\n"
    "  --output FILE       write FILE (written whole, then put in place; a FIFO, terminal\n"
    "                      or device is written directly) instead of the standard output\n";

constexpr const char* kImportHelp =
    "Usage: quillbinder-files [--table PATH] import [--skip-bad] [--strict] FILE\n"
    "\n"
    "Appends the plans of a CSV file (as export writes it; \"-\" reads the standard input) to\n"
    "the plan table, updates the index and raises the plan count by the plans added. The\n"
    "header line names the columns, in any order; a missing column leaves its field blank.\n"
    "Every value is checked against its field: a title or class longer than 30 characters, a\n"
    "date that is not a YYYY-MM-DD date, a number that is not whole or does not fit. Each\n"
    "refused row is reported with its line number; if any row is refused nothing is written.\n"
    "Characters the plan files cannot hold are stored as the program stores them when typed:\n"
    "curly quotes as straight ones, the euro sign as EUR, any without a likeness as \"?\".\n"
    "\n"
    "  --skip-bad  add the good rows even when some are refused\n"
    "  --strict    refuse rows with characters the plan files cannot hold instead\n";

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
    "Writes the plan table, memo file, index, recycle table and COLOUR.SET into one archive\n"
    "NAME-YYYY-MM-DD.tar.gz"
    " in the current directory (or in DIR, or as FILE). An existing archive is never replaced;\n"
    "a FIFO, terminal or device given as FILE is written directly.\n"
    "\n"
    "With --restore, puts the files of ARCHIVE back: COLOUR.SET into the current directory and\n"
    "the plan files where the archived COLOUR.SET names them (or at PATH). The archived files\n"
    "are checked first and nothing is replaced unless they are sound; a copy of every file\n"
    "replaced is kept as NAME.YYYYMMDD-HHMMSS.bak.\n";

constexpr const char* kCalendarHelp =
    "School days are Monday to Friday, or the days --weekdays names (mon-fri, mon,wed,fri),\n"
    "less the days off that --calendar FILE names: an iCalendar file (its all-day events and\n"
    "the events that last a day or more; repeating ones worked out over the days the command\n"
    "can reach), or a text file of YYYY-MM-DD dates and FROM..TO ranges, one a line, # comments.\n"
    "\n"
    "  --calendar FILE  the days off\n"
    "  --weekdays DAYS  the days of the week the class meets\n"
    "  --dry-run        show the old and new dates side by side and write nothing\n";

constexpr const char* kCopyHelp =
    "Usage: quillbinder-files [--table PATH] copy --start DATE [--class TEXT]\n"
    "                         [--from DATE] [--to DATE] [--lessons N..M] [--new-class TEXT]\n"
    "                         [--renumber N] [--calendar FILE] [--weekdays DAYS] [--dry-run]\n"
    "\n"
    "Copies the plans chosen by --class (the whole class text, any case), --from and --to (on\n"
    "START) and --lessons to new dates, as new plans with every section: the first school day\n"
    "of the chosen plans goes to the first school day on or after --start, and every plan\n"
    "keeps its place counted in school days; its END keeps its length in school days, DATES is\n"
    "kept. --new-class gives the copies a new class, --renumber numbers their lessons from N in\n"
    "date order. Plans without a START are left out. The index is updated and the plan count\n"
    "raised by the copies. Dates are YYYY-MM-DD.\n"
    "\n";

constexpr const char* kBumpHelp =
    "Usage: quillbinder-files [--table PATH] bump --from DATE --days N [--class TEXT]\n"
    "                         [--calendar FILE] [--weekdays DAYS] [--dry-run]\n"
    "\n"
    "Moves every plan (of --class, or of every class) whose START is on or after --from by N\n"
    "school days (a negative N moves back), START and END alike, skipping the days off. The\n"
    "index is updated; plans marked deleted are left as they are. Dates are YYYY-MM-DD.\n"
    "\n";

constexpr const char* kInitHelp =
    "Usage: quillbinder-files init [DIR]\n"
    "\n"
    "Makes DIR (the current directory when not given; made when missing) a program directory\n"
    "for quillbinder: copies in each shipped program file (COLOUR.SET, NEWUSER.DAT and .DBT,\n"
    "the help database, READ1ST.DOC) that it lacks, and names the files copied. A file that is\n"
    "there already, whatever the case of its name, is kept as it is. Start quillbinder in DIR\n"
    "afterwards. Exit status 3 when DIR cannot be made or written.\n";

constexpr const char* kRecoverHelp =
    "Usage: quillbinder-files [--table PATH] recover --list\n"
    "       quillbinder-files [--table PATH] recover N...\n"
    "       quillbinder-files [--table PATH] recover --purge-before DATE\n"
    "\n"
    "Before the program compacts the plan table (Erase Plan), the plans about to go - the\n"
    "erased plan and new plans abandoned on the form - are kept with their sections and the\n"
    "date they went in the recycle table beside it (NAME.RCY with NAME.RCT).\n"
    "--list shows them, each under the number it keeps until it is purged; N... puts those\n"
    "plans back into the plan table (index updated, plan count raised) and out of the recycle\n"
    "table in one step; --purge-before DATE\n"
    "(YYYY-MM-DD) drops the plans that went before DATE for good.\n";

constexpr const char* kSearchHelp =
    "Usage: quillbinder-files [--table PATH] search [--section NAME] WORD...\n"
    "\n"
    "Lists the plans whose title, class or sections hold every WORD (anywhere, also inside a\n"
    "longer word), ignoring case and accents (e matches \u00e9, \u00e8, \u00ea and E), one line per\n"
    "plan in date order: lesson, START, class, title and a short excerpt with the words in\n"
    "[brackets]. --section NAME (METHOD, GOALS, OUTCOMES, MATERIALS or EVALUATION) searches\n"
    "that section only. Exit status 1 when no plan matches.\n";

constexpr const char* kWeekHelp =
    "Usage: quillbinder-files [--table PATH] week [DATE] [--weeks N] [--class TEXT]\n"
    "                         [--output FILE] [--calendar FILE] [--weekdays DAYS]\n"
    "\n"
    "Writes a week at a glance as a PDF for the school week holding DATE (YYYY-MM-DD; this\n"
    "week without it), or for N weeks from it, one landscape page each: a column per school\n"
    "day, and in it the plans whose START..END covers that day, grouped by class, each with\n"
    "its title, lesson number and the first lines of its Goals and Method; the teacher and the\n"
    "school from COLOUR.SET in the heading. --class narrows it to one class (the whole class\n"
    "text, any case). The paper is QUILLBINDER_PAPER (A4 or Letter), by default the locale's.\n"
    "FILE (by default week-YYYY-MM-DD.pdf, the week's Monday) is written whole, then put in\n"
    "place.\n"
    "\n";

constexpr const char* kWeekCalendarHelp =
    "School days are Monday to Friday, or the days --weekdays names (mon-fri, mon,wed,fri),\n"
    "less the days off that --calendar FILE names, as for copy and bump.\n";

constexpr const char* kIcalHelp =
    "Usage: quillbinder-files [--table PATH] ical [--class TEXT] [--from DATE] [--to DATE]\n"
    "                         [--output FILE]\n"
    "\n"
    "Writes the plans (of --class, the whole class text in any case, with START from --from\n"
    "to --to) as an iCalendar file: one all-day event per plan from START to END, the title\n"
    "and class as its summary, the lesson number and the Goals as its description. Each plan\n"
    "keeps its UID from one export to the next (it is made from the table's name and the\n"
    "plan's class, lesson and title), so importing again updates the events instead of adding\n"
    "them twice. Plans without a START are left out. FILE is written whole, then put in\n"
    "place; without --output the calendar goes to the standard output.\n";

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
  // Refuses the subcommand for a bad value: one line naming it and `reason`, exit 1.
  int Refuse(const std::string& reason) {
    err_ << kName << ": " << cl_.command << ": " << reason << "\n";
    return kExitProblems;
  }
  int Fail(const Status& s);
  std::string Absolute(const std::string& path) const;
  // Finds the plan files and takes the lock; false (with the message written) when it cannot.
  bool Open(platform::FileLock::Mode mode, PlanFiles* files, platform::FileLock* lock, int* exit);

  int Export();
  // Writes what `produce` hands to its sink to `path`: a FIFO, a terminal or a device takes it
  // directly; a regular file (or a new one) is written whole under a work name, synced and
  // renamed into place, beside the file a symbolic link leads to. Nothing that is not a regular
  // file is ever replaced.
  Status WriteOutput(const std::string& path,
                     const std::function<Status(const ExportSink&)>& produce);
  int Import();
  int Check();
  int Repair();
  int Backup();
  int Copy() { return Schedule(true); }
  int Bump() { return Schedule(false); }
  int Schedule(bool copy);
  int Init();
  int Recover();
  int Search();
  int Week();
  // The days off of a calendar file (--calendar): IOError when it cannot be read,
  // InvalidArgument ("FILE: line N: why") when it is not a calendar.
  Status LoadCalendar(const std::string& file, SchoolCalendar* calendar);
  int Ical();
  // WriteOutput of a text made whole beforehand.
  Status WriteWhole(const std::string& path, std::string_view bytes) {
    return WriteOutput(path, [bytes](const ExportSink& sink) { return sink(bytes); });
  }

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
                                      {"backup", kBackupHelp, &Companion::Backup},
                                      {"copy", kCopyHelp, &Companion::Copy},
                                      {"bump", kBumpHelp, &Companion::Bump},
                                      {"init", kInitHelp, &Companion::Init},
                                      {"recover", kRecoverHelp, &Companion::Recover},
                                      {"search", kSearchHelp, &Companion::Search},
                                      {"week", kWeekHelp, &Companion::Week},
                                      {"ical", kIcalHelp, &Companion::Ical}};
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
      if (c.run == &Companion::Copy || c.run == &Companion::Bump) out_ << kCalendarHelp;
      if (c.run == &Companion::Week) out_ << kWeekCalendarHelp;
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
    } else if (o[i] == "--bom") {
      options.bom = true;
    } else if ((o[i] == "--format" || o[i] == "--output") && i + 1 < o.size()) {
      const std::string& v = o[i + 1];
      if (o[i] == "--output") {
        output = v;
      } else if (v == "csv" || v == "jsonl" || v == "xlsx") {
        options.json_lines = v == "jsonl";
        options.xlsx = v == "xlsx";
      } else {
        return Usage("--format is csv, jsonl or xlsx, not " + v);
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
    s = WriteOutput(Absolute(output), [&](const ExportSink& sink) {
      return ExportPlans(fs_, files, options, sink, &result);
    });
  }
  for (const std::string& n : result.notes) err_ << kName << ": note: " << n << "\n";
  if (!s.ok()) return Fail(s);
  err_ << kName << ": " << result.plans << (result.plans == 1 ? " plan" : " plans")
       << " exported\n";
  return kExitOk;
}

Status Companion::WriteOutput(const std::string& path,
                              const std::function<Status(const ExportSink&)>& produce) {
  const platform::FileKind kind = fs_.Kind(path);
  if (kind == platform::FileKind::kDirectory) return Status::InvalidArgument(path + ": is a directory");
  const bool direct = kind != platform::FileKind::kMissing && kind != platform::FileKind::kRegular;
  const std::string target = direct ? path : fs_.RealPath(path);
  if (kind == platform::FileKind::kRegular && !UserMayWrite(target)) {
    return Status::InvalidArgument(path + ": is read-only for " + std::string(kName) +
                                   "'s user; nothing was written");
  }
  const std::string work = direct ? path : WorkPathFor(target);
  std::unique_ptr<platform::File> f;
  Status s = fs_.Open(work, direct ? platform::OpenMode::kStream : platform::OpenMode::kCreate, &f);
  uint64_t at = 0;
  if (s.ok()) {
    s = produce([&](std::string_view piece) {
      Status w = f->Write(at, piece);
      at += piece.size();
      return w;
    });
  }
  if (s.ok()) s = f->Sync();
  f.reset();
  if (direct) return s;
  if (s.ok()) s = fs_.Rename(work, target);
  if (!s.ok() && fs_.Exists(work)) fs_.Remove(work).IgnoreError();  // a left-over work file is harmless; the failure returned says what went wrong
  return s;
}

int Companion::Import() {
  ImportOptions options;
  std::string input;
  for (const std::string& o : cl_.options) {
    if (o == "--skip-bad") {
      options.skip_bad = true;
    } else if (o == "--strict") {
      options.strict = true;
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
  err_ << CountCappedNote(result.count_capped_at);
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
  CheckRecycle(fs_, files, &report);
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
  const std::string stamp = TimeStamp();
  Status s = RepairPlanFiles(fs_, files, clock_.Today(), stamp, &result);
  if (s.ok()) s = RepairRecycle(fs_, files, clock_.Today(), stamp, &result);
  if (s.ok()) CheckRecycle(fs_, files, &result.after);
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
    for (const std::string& n : result.notes) out_ << "note: " << n << "\n";
    for (const Problem& p : result.check.problems) out_ << FormatProblem(p) << "\n";
    if (!s.ok()) return Fail(s);
    if (result.refused) {
      err_ << kName << ": " << restore << " holds damaged files; nothing was restored\n";
      return kExitProblems;
    }
    // A plan count left disagreeing with the plans is a problem left, as check would say.
    return result.check.sound() ? kExitOk : kExitProblems;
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

Status Companion::LoadCalendar(const std::string& file, SchoolCalendar* calendar) {
  std::string text;
  std::unique_ptr<platform::File> f;
  uint64_t size = 0;
  Status s = fs_.Open(Absolute(file), platform::OpenMode::kRead, &f);
  if (s.ok()) s = f->Size(&size);
  if (s.ok()) {
    text.resize(size);
    s = platform::ReadExact(*f, 0, text.size(), text.data(), file);
  }
  if (!s.ok()) return Status::IOError(file + ": cannot be read");
  s = ReadCalendar(text, calendar);
  if (!s.ok()) return Status::InvalidArgument(file + ": " + s.message());
  return Status::OK();
}

int Companion::Schedule(bool copy) {
  ScheduleArgs args;
  std::string why;
  bool usage = false;
  if (!ParseScheduleArgs(copy, cl_.options, &args, &why, &usage)) {
    return usage ? Usage(why) : Refuse(why);
  }
  SchoolCalendar calendar;
  calendar.set_weekdays(args.weekdays);
  if (!args.calendar.empty()) {
    Status s = LoadCalendar(args.calendar, &calendar);
    if (s.code() == Status::Code::kIOError) return Fail(s);
    if (!s.ok()) return Refuse(s.message());
  }
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  const auto mode = args.dry_run ? platform::FileLock::Mode::kShared
                                 : platform::FileLock::Mode::kExclusive;
  if (!Open(mode, &files, &lock, &exit)) return exit;
  ScheduleResult result;
  Status s = SchedulePlans(fs_, files, args, calendar, clock_.Today(), &result);
  if (!s.ok()) {
    if (result.written) err_ << kName << ": the plans were written: " << s.message() << "\n";
    return s.code() == Status::Code::kInvalidArgument ? Refuse(s.message()) : Fail(s);
  }
  if (args.dry_run) out_ << ScheduleTable(result);
  err_ << kName << ": " << ScheduleSummary(args, result) << "\n";
  return kExitOk;
}

int Companion::Init() {
  const std::vector<std::string>& o = cl_.options;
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
  std::string why;
  bool usage = false;
  if (!ParseSearchArgs(cl_.options, &args, &why, &usage)) {
    return usage ? Usage(why) : Refuse(why);
  }
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(platform::FileLock::Mode::kShared, &files, &lock, &exit)) return exit;
  std::vector<SearchHit> hits;
  Status s = SearchPlans(fs_, files, args, &hits);
  if (!s.ok()) return Fail(s);
  std::string text;
  for (const SearchHit& h : hits) text += FormatHit(h) + "\n";
  out_ << text;
  out_.flush();
  if (hits.empty()) {
    err_ << kName << ": no plan holds every word\n";
    return kExitProblems;
  }
  return kExitOk;
}

int Companion::Week() {
  WeekArgs args;
  std::string why;
  bool usage = false;
  if (!ParseWeekArgs(cl_.options, &args, &why, &usage)) return usage ? Usage(why) : Refuse(why);
  if (args.date.blank()) args.date = clock_.Today();
  SchoolCalendar calendar;
  calendar.set_weekdays(args.weekdays);
  if (!args.calendar.empty()) {
    Status s = LoadCalendar(args.calendar, &calendar);
    if (s.code() == Status::Code::kIOError) return Fail(s);
    if (!s.ok()) return Refuse(s.message());
  }
  calendar.WorkOut(MondayOf(args.date), MondayOf(args.date).AddDays(7 * args.weeks - 1));
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(platform::FileLock::Mode::kShared, &files, &lock, &exit)) return exit;
  // The heading's names, when the settings beside the program hold them.
  WeekHeading heading;
  std::unique_ptr<platform::Table> settings;
  if (platform::Table::Open(fs_, env_.start_dir + "/" + kSettingsName, "", false, &settings).ok() &&
      settings->count() > 0) {
    std::string rec(static_cast<size_t>(settings->record_length()), ' ');
    platform::Value v;
    if (settings->Read(1, rec.data()).ok()) {
      for (auto [field, out] : {std::pair<const char*, std::string*>{"PROP", &heading.teacher},
                                {"SCHO", &heading.school}}) {
        const int i = settings->FieldIndex(field);
        if (i >= 0 && settings->Get(rec.data(), i, &v).ok() &&
            std::holds_alternative<std::string>(v)) {
          *out = std::get<std::string>(v);
          while (!out->empty() && out->back() == ' ') out->pop_back();
        }
      }
    }
  }
  std::string pdf;
  WeekResult result;
  Status s = WriteWeekPdf(fs_, files, args, calendar, heading, platform::PaperFromEnvironment(),
                          &pdf, &result);
  if (s.code() == Status::Code::kInvalidArgument) return Refuse(s.message());
  const std::string output =
      args.output.empty() ? "week-" + IsoDate(MondayOf(args.date)) + ".pdf" : args.output;
  if (s.ok()) s = WriteWhole(Absolute(output), pdf);
  if (!s.ok()) return Fail(s);
  out_ << output << "\n";
  err_ << kName << ": " << platform::Plural(result.pages, "week", "weeks") << ", "
       << platform::Plural(result.entries, "plan", "plans") << " shown (a plan once per day)\n";
  return kExitOk;
}

int Companion::Ical() {
  IcalArgs args;
  std::string why;
  bool usage = false;
  if (!ParseIcalArgs(cl_.options, &args, &why, &usage)) {
    return usage ? Usage(why) : Refuse(why);
  }
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  if (!Open(platform::FileLock::Mode::kShared, &files, &lock, &exit)) return exit;
  std::string ical;
  IcalResult result;
  Status s = WritePlansIcal(fs_, files, args, &ical, &result);
  if (s.code() == Status::Code::kInvalidArgument) return Refuse(s.message());
  if (s.ok()) {
    if (args.output.empty() || args.output == "-") {
      out_ << ical;
      out_.flush();
      if (!out_) s = Status::IOError("cannot write the output");
    } else {
      s = WriteWhole(Absolute(args.output), ical);
    }
  }
  if (!s.ok()) return Fail(s);
  err_ << kName << ": " << platform::Plural(result.events, "event", "events");
  if (result.undated) {
    err_ << ", " << platform::Plural(result.undated, "plan", "plans") << " without a START left out";
  }
  err_ << "\n";
  return kExitOk;
}

int Companion::Recover() {
  const std::vector<std::string>& o = cl_.options;
  bool list = false;
  Date before;
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < o.size(); ++i) {
    if (o[i] == "--list") {
      list = true;
    } else if (o[i] == "--purge-before" && i + 1 < o.size()) {
      if (!ParseIsoDate(o[++i], &before)) {
        return Refuse("--purge-before: \"" + o[i] + "\" is not a date (YYYY-MM-DD)");
      }
    } else if (!o[i].empty() && o[i].size() <= 9 &&
               o[i].find_first_not_of("0123456789") == std::string::npos) {
      numbers.push_back(static_cast<uint32_t>(std::stoul(o[i])));
    } else {
      return Usage("recover: unexpected " + o[i]);
    }
  }
  if (list + !before.blank() + !numbers.empty() != 1) {
    return Usage("recover: --list, --purge-before DATE or the numbers of the plans to put back");
  }
  PlanFiles files;
  platform::FileLock lock;
  int exit = kExitOk;
  const auto mode = list ? platform::FileLock::Mode::kShared : platform::FileLock::Mode::kExclusive;
  if (!Open(mode, &files, &lock, &exit)) return exit;
  if (list) {
    std::vector<RecycledPlan> plans;
    Status s = ListRecycled(fs_, files, &plans);
    if (!s.ok()) return Fail(s);
    for (const RecycledPlan& p : plans) out_ << FormatRecycled(p) << "\n";
    err_ << kName << ": " << platform::Plural(plans.size(), "plan", "plans") << " kept\n";
    return kExitOk;
  }
  if (!before.blank()) {
    uint32_t purged = 0;
    Status s = PurgeRecycled(fs_, files, before, clock_.Today(), &purged);
    if (!s.ok()) return Fail(s);
    err_ << kName << ": " << platform::Plural(purged, "plan", "plans") << " purged\n";
    return kExitOk;
  }
  RecoverResult result;
  Status s = RecoverPlans(fs_, files, numbers, clock_.Today(), &result);
  if (!s.ok()) {
    if (result.written) err_ << kName << ": the plans were put back: " << s.message() << "\n";
    return s.code() == Status::Code::kInvalidArgument ? Refuse(s.message()) : Fail(s);
  }
  for (const RecycledPlan& p : result.recovered) out_ << "put back: " << FormatRecycled(p) << "\n";
  return kExitOk;
}

}  // namespace

int RunCompanion(const std::vector<std::string>& args, const Environment& env, std::ostream& out,
                 std::ostream& err, std::istream& in) {
  Companion c(env, out, err, in);
  return c.Run(args);
}

}  // namespace companion
