// The command line of quillbinder-files: help texts, exit statuses and option readers.
#include "companion/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>

#include "companion/publish/publish.h"
#include "companion/year/school_calendar.h"
#include "planfiles/plan_record.h"
#include "platform/base/text.h"
#include "platform/dos/file_names.h"

namespace companion {

using platform::Date;

namespace {

// The command list in this text is written by hand and is not built from kCommands, so a new
// command needs a line here as well as an entry there.
constexpr const char* kUsage =
    "Usage: quillbinder-files [--table PATH] COMMAND [OPTIONS]\n"
    "\n"
    "Works on the plan table that COLOUR.SET in the current directory names (its data drive\n"
    "and file name, drives mapped by QUILLBINDER_DRIVE_<L> as for the program), or on the table\n"
    "at PATH with its memo file and index beside it. Refuses to run while the program has the\n"
    "plan files open.\n"
    "\n"
    "Commands:\n"
    "  export   write the plans to CSV, JSON Lines or an xlsx spreadsheet\n"
    "  import   append plans from a CSV file\n"
    "  check    check the table, memo file, index and plan count\n"
    "  repair   mend what check reports, keeping a copy of each file changed\n"
    "  backup   write the plan files into a dated .tar.gz archive, or restore one\n"
    "  copy     copy plans to new dates (a new school year), counted in school days\n"
    "  bump     move later plans by a number of school days\n"
    "  week     a week-at-a-glance PDF of the plans, a column per school day\n"
    "  ical     the plans as an iCalendar file, one all-day event each\n"
    "  publish  keep the plans in step in a CalDAV calendar on a server\n"
    "  site     the plans as a web site that any browser opens, with a search\n"
    "  search   find plans by the words in their titles, classes and sections\n"
    "  recover  list, put back or purge the plans erased in the program\n"
    "  init     make a folder a program directory, copying in the shipped files it lacks\n"
    "\n"
    "\"quillbinder-files COMMAND --help\" explains each command.\n"
    "Exit status: 0 done (check: all sound), 1 problems found or rows refused, 2 wrong usage,\n"
    "3 could not run (files in use, missing or unreadable), 4 the calendar server failed.\n";

// The formats named here are the ones ParseExportArgs compares against; a new format has to be
// added in both places.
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
    "NAME-YYYY-MM-DD.tar.gz in the current directory (or in DIR, or as FILE). An existing archive "
    "is never replaced;\n"
    "a FIFO, terminal or device given as FILE is written directly.\n"
    "\n"
    "With --restore, puts the files of ARCHIVE back: COLOUR.SET into the current directory and\n"
    "the plan files where the archived COLOUR.SET names them (or at PATH). The archived files\n"
    "are checked first and nothing is replaced unless they are sound; a copy of every file\n"
    "replaced is kept as NAME.YYYYMMDD-HHMMSS.bak.\n";

// CommandHelp appends this to the help of copy and bump. It describes --dry-run, which the parsers
// of week and site refuse, so those two get kWeekCalendarHelp instead.
constexpr const char* kCalendarHelp =
    "School days are Monday to Friday, or the days --weekdays names (mon-fri, mon,wed,fri),\n"
    "less the days off that --calendar FILE names: an iCalendar file (its all-day events and\n"
    "the events that last a day or more; repeating ones worked out over the days the command\n"
    "can reach), or a text file of YYYY-MM-DD dates and FROM..TO ranges, one a line, # comments.\n"
    "\n"
    "  --calendar FILE  the days off\n"
    "  --weekdays DAYS  the days of the week the class meets\n"
    "  --dry-run        show the old and new dates side by side and write nothing\n";

// Ends with a blank line because CommandHelp joins the calendar text straight on to it; the help
// texts of bump, week and site end the same way for the same reason.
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
    "Usage: quillbinder-files [--table PATH] search [--section NAME] [--count] WORD...\n"
    "\n"
    "Lists the plans whose title, class or sections hold every WORD (anywhere, also inside a\n"
    "longer word), ignoring case and accents (e matches \u00e9, \u00e8, \u00ea and E), one line "
    "per\n"
    "plan in date order: lesson, START, class, title and a short excerpt with the words in\n"
    "[brackets]. --section NAME (METHOD, GOALS, OUTCOMES, MATERIALS or EVALUATION) searches\n"
    "that section only. --count prints only the number of plans that match.\n"
    "Exit status 1 when no plan matches.\n";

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
    "keeps its UID from one export to the next, so importing again updates the events instead\n"
    "of adding them twice: the UID is made from the table's file name and the plan's class,\n"
    "lesson and title, and a number that keeps plans with all three alike apart (0 for the\n"
    "one with the earliest START, then 1, 2, ...). It does not depend on which plans are\n"
    "exported, nor on a plan's dates or sections; an edit of the class, lesson or title\n"
    "gives a new UID, and so, among alike plans only, does erasing or moving one before\n"
    "another. Plans without a START are left out. FILE is written whole, then put in place;\n"
    "without --output the calendar goes to the standard output.\n";

constexpr const char* kSiteHelp =
    "Usage: quillbinder-files [--table PATH] site --output DIR [--class TEXT] [--from DATE]\n"
    "                         [--to DATE] [--title TEXT] [--calendar FILE] [--weekdays DAYS]\n"
    "\n"
    "Writes the plans (of --class, with START from --from to --to, as for ical) as a web site\n"
    "in the folder DIR, which any browser opens from the disk, a web server or a zip: an\n"
    "index with this week's and next week's plans and the classes, a page per class with its\n"
    "plans by date and lesson, a page per school week with a column per school day, a page\n"
    "per plan with its header and its five sections, and a search that needs no server. The\n"
    "heading is --title, by default the teacher and the school of COLOUR.SET; dates and\n"
    "section headings are the ones the teacher chose. The site is made in a scratch folder\n"
    "and put in place whole; a later run replaces it and removes the pages of plans that are\n"
    "gone, but never a file it did not write (DIR/.quillbinder-site lists what it wrote).\n"
    "\n";

// Shared by the commands whose status 1 means that the request was refused as a whole.
constexpr const char* kRefused = "0 done, 1 refused (the reason on one line), nothing written";

// The third text of an entry gives only the statuses whose meaning belongs to that command;
// CommandHelp adds 2 and 3 after it. It therefore ends without a full stop or a line break.
// FindCommand hands out pointers into this table, which stay valid for the whole run.
const CommandInfo kCommands[] = {
    {"export", kExportHelp, "0 written"},
    {"import", kImportHelp,
     "0 every row added, 1 rows refused (with --skip-bad the good ones added)"},
    {"check", kCheckHelp, "0 all sound, 1 problems found"},
    {"repair", kRepairHelp, "0 sound afterwards, 1 problems remain"},
    {"backup", kBackupHelp, "0 written or restored, 1 archive refused"},
    {"copy", kCopyHelp, "0 copied (or shown with --dry-run), 1 refused"},
    {"bump", kBumpHelp, "0 moved (or shown with --dry-run), 1 refused"},
    {"init", kInitHelp, "0 done"},
    {"recover", kRecoverHelp, kRefused},
    {"search", kSearchHelp, "0 plans found, 1 no plan matches"},
    {"week", kWeekHelp, kRefused},
    {"ical", kIcalHelp, kRefused},
    {"publish", kPublishHelp,
     "0 the calendar holds the plans (or shown with --dry-run), 1 events refused (changed on\n"
     "the server), 4 the server failed or refused"},
    {"site", kSiteHelp, kRefused}};

// A whole number of at most nine digits with an optional sign.
bool ParseWhole(const std::string& text, int64_t* value) {
  // Skips one leading sign, so that the length test and the digit loop see only what follows it.
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // Refuses an empty text and a lone sign, for which i already equals the size. The limit of nine
  // digits keeps the result within 999999999 either way, so neither the sum here nor a caller's
  // cast to a 32-bit int can overflow. `*value` is written only on success.
  if (i == text.size() || text.size() - i > 9) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = text[0] == '-' ? -v : v;
  return true;
}

}  // namespace

// One parser for both commands, with `copy` choosing which options exist. Options are read from
// left to right straight into `*a`, so a repeated option keeps its last value and a failure can
// leave earlier fields already set. `*usage` is true on failure for an unknown option, a missing
// value or a missing required option, and false for a value that is malformed or makes no sense.
bool ParseScheduleArgs(bool copy, const std::vector<std::string>& o, ScheduleArgs* a,
                       std::string* why, bool* usage) {
  const std::string command = copy ? "copy" : "bump";
  a->copy = copy;
  *usage = false;
  // Which required options were seen. They are tested after the loop because the options may come
  // in any order.
  bool have_start = false, have_from = false, have_days = false;
  // Returns false so that a branch can report and leave in one statement; `*usage` keeps the false
  // it was given above.
  auto value_error = [&](const std::string& text) {
    *why = text;
    return false;
  };
  for (size_t i = 0; i < o.size(); ++i) {
    const std::string& name = o[i];
    // The one option without a value, so it is handled before the test below, which demands an
    // argument after the name.
    if (name == "--dry-run") {
      a->dry_run = true;
      continue;
    }
    // --to, --lessons, --start, --new-class and --renumber exist only for copy and --days only for
    // bump, so "bump --to" is reported as unexpected. A name added here also needs a branch below,
    // or its value would be read and silently dropped.
    const bool known = name == "--class" || name == "--from" || name == "--calendar" ||
                       name == "--weekdays" ||
                       (copy && (name == "--to" || name == "--lessons" || name == "--start" ||
                                 name == "--new-class" || name == "--renumber")) ||
                       (!copy && name == "--days");
    // Both mistakes end here but read differently: a known name at the end of the line gives
    // "copy: --class needs a value", an unknown one "copy: unexpected --foo".
    if (!known || i + 1 >= o.size()) {
      *usage = true;
      *why = command + ": " + (known ? name + " needs a value" : "unexpected " + name);
      return false;
    }
    // The next argument is taken as the value even when it begins with a dash, which is what lets
    // "--days -3" through.
    const std::string& v = o[++i];
    // Works on the current option's `name` and `v`, so the message names the option that was
    // wrong.
    auto date = [&](Date* d) {
      if (ParseIsoDate(v, d)) return true;
      *why = name + ": \"" + v + "\" is not a date (YYYY-MM-DD)";
      return false;
    };
    if (name == "--class") {
      a->cls = v;
    } else if (name == "--from") {
      if (!date(&a->from)) return false;
      have_from = true;
    } else if (name == "--to") {
      if (!date(&a->to)) return false;
    } else if (name == "--start") {
      if (!date(&a->start)) return false;
      // Only --start has this lower limit; --from and --to accept whatever ParseIsoDate does.
      if (a->start < FirstSchoolDate())
        return value_error("--start: " + v + " is before 1900-01-01");
      have_start = true;
    } else if (name == "--calendar") {
      a->calendar = v;
    } else if (name == "--weekdays") {
      std::string w;
      if (!ParseWeekdays(v, &a->weekdays, &w)) return value_error("--weekdays: " + w);
    } else if (name == "--new-class") {
      a->new_class = v;
    } else if (name == "--renumber") {
      int64_t n = 0;
      if (!ParseWhole(v, &n)) return value_error("--renumber: \"" + v + "\" is not a whole number");
      a->renumber = static_cast<int>(n);  // nine digits at most: said as given when it does not fit
    } else if (name == "--days") {
      if (!ParseWhole(v, &a->days))
        return value_error("--days: \"" + v + "\" is not a whole number");
      // Negative numbers pass, since bump can also move plans back; only zero is refused.
      if (a->days == 0) return value_error("--days: 0 moves nothing");
      have_days = true;
    } else if (name == "--lessons") {
      // Without ".." the position is npos, so both halves are the whole text and "7" means 7..7.
      // With "3..12" the position is 1, giving "3" and, from position 3, "12". An open end such as
      // "3.." leaves an empty half, which ParseWhole refuses.
      size_t dots = v.find("..");
      int64_t n = 0, m = 0;
      if (!ParseWhole(v.substr(0, dots), &n) ||
          !ParseWhole(dots == std::string::npos ? v : v.substr(dots + 2), &m)) {
        return value_error("--lessons: \"" + v + "\" is not N..M (whole numbers)");
      }
      // Compared before the clamping below; afterwards 300000..200000 would have become
      // 100000..100000 and passed as a range in order.
      if (m < n) return value_error("--lessons: " + v + " ends before it starts");
      // Each end is limited to plus or minus 100000, so 1..999999999 is kept as 1..100000.
      a->lessons = std::make_pair(static_cast<int>(std::clamp<int64_t>(n, -100000, 100000)),
                                  static_cast<int>(std::clamp<int64_t>(m, -100000, 100000)));
    }
  }
  if (copy && !have_start) {
    *usage = true;
    *why = "copy needs --start DATE, the new date of the first chosen school day";
    return false;
  }
  // Tests the flags and not the fields, so the message covers either option being left out.
  if (!copy && (!have_from || !have_days)) {
    *usage = true;
    *why = "bump needs --from DATE and --days N";
    return false;
  }
  // A blank date means that end of the range is open, so the order matters only when both are set.
  // Equal dates pass and choose a single day. bump has no --to option, so in practice this
  // concerns copy.
  if (!a->from.blank() && !a->to.blank() && a->to < a->from) {
    return value_error("--to " + IsoDate(a->to) + " is before --from " + IsoDate(a->from));
  }
  return true;
}

// Words and options may be mixed in any order. Only arguments that begin with two dashes are
// treated as options, so "-5" or a single "-" is searched for as a word, while a bare "--" is
// refused as unexpected.
bool ParseSearchArgs(const std::vector<std::string>& o, SearchArgs* args, std::string* why,
                     bool* usage) {
  *usage = false;
  for (size_t i = 0; i < o.size(); ++i) {
    if (o[i] == "--section") {
      if (i + 1 >= o.size()) {
        *usage = true;
        *why = "search: --section needs a value";
        return false;
      }
      const std::string& name = o[++i];
      const int section = planfiles::SectionNamed(name);
      // SectionNamed answers with a negative number for a name it does not know. The name itself
      // was given, so this counts as a bad value and `*usage` stays false.
      if (section < 0) {
        *why = "--section: \"" + name + "\" is none of " + planfiles::SectionList();
        return false;
      }
      args->section = section;
    } else if (o[i] == "--count") {
      args->count_only = true;
    } else if (o[i].size() > 1 && o[i][0] == '-' && o[i][1] == '-') {
      *usage = true;
      *why = "search: unexpected " + o[i];
      return false;
    } else {
      // A blank-separated phrase counts as its words.
      size_t at = 0;
      // Each round takes the text up to the next blank or tab; two blanks in a row make an empty
      // piece, which is skipped. For "red  fox" the pieces end at 3, 4 and 8, so "red" and "fox"
      // are added and the empty one between them is not. The last step sets `at` beyond the size,
      // which ends the loop.
      while (at < o[i].size()) {
        size_t end = o[i].find_first_of(" \t", at);
        if (end == std::string::npos) end = o[i].size();
        if (end > at) args->words.push_back(o[i].substr(at, end - at));
        at = end + 1;
      }
    }
  }
  // Also reached when the arguments were nothing but blanks, or only options such as --count. It
  // is reported with `*usage` false, unlike the missing options of copy and bump.
  if (args->words.empty()) {
    *why = "no words to search for";
    return false;
  }
  return true;
}

// Has its own loop because DATE stands without an option name, which ReadValuedOptions would
// refuse. DATE may come before, between or after the options; when it is missing, `a->date` is
// left as the caller set it.
bool ParseWeekArgs(const std::vector<std::string>& o, WeekArgs* a, std::string* why, bool* usage) {
  *usage = false;
  bool have_date = false;
  for (size_t i = 0; i < o.size(); ++i) {
    const std::string& name = o[i];
    // An empty argument is not taken as a date; it goes on to the test below and is refused as
    // unexpected.
    if (!name.empty() && name[0] != '-') {
      // A second date is refused, even when it equals the first, instead of replacing it.
      if (have_date) {
        *usage = true;
        *why = "week: one DATE only, not also " + name;
        return false;
      }
      if (!ParseIsoDate(name, &a->date)) {
        *why = "\"" + name + "\" is not a date (YYYY-MM-DD)";
        return false;
      }
      have_date = true;
      continue;
    }
    // The last branch of the chain below takes any name that is left as --weekdays, so a name
    // added here needs a branch of its own before it.
    const bool known = name == "--weeks" || name == "--class" || name == "--output" ||
                       name == "--calendar" || name == "--weekdays";
    if (!known || i + 1 >= o.size()) {
      *usage = true;
      *why = "week: " + (known ? name + " needs a value" : "unexpected " + name);
      return false;
    }
    const std::string& v = o[++i];
    if (name == "--weeks") {
      // The length and digit tests come first, so std::stoi sees one or two plain digits and
      // cannot throw. They also refuse signs and blanks: "+4" fails, "07" counts as 7, and "00" is
      // stopped by the lower limit.
      if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(v) < 1 || std::stoi(v) > 53) {
        *why = "--weeks: \"" + v + "\" is not a number of weeks from 1 to 53";
        return false;
      }
      a->weeks = std::stoi(v);
    } else if (name == "--class") {
      a->cls = v;
    } else if (name == "--output") {
      a->output = v;
    } else if (name == "--calendar") {
      a->calendar = v;
    } else if (!ParseWeekdays(v, &a->weekdays, why)) {
      *why = "--weekdays: " + *why;
      return false;
    }
  }
  return true;
}

namespace {

// Reads `o` as NAME VALUE pairs of the names in `known`, handing each to `take`, which returns
// false with `*why` for a malformed value. An unknown name or a missing value is a wrong
// command line (`*usage`), said with `command` in front.
bool ReadValuedOptions(const char* command, const std::vector<std::string>& o,
                       std::initializer_list<std::string_view> known,
                       const std::function<bool(const std::string&, const std::string&)>& take,
                       std::string* why, bool* usage) {
  *usage = false;
  // Stops at the first argument that does not fit, by which time `take` has already stored the
  // values before it. A name given twice is handed over twice, so with the callers here the later
  // value wins.
  for (size_t i = 0; i < o.size(); ++i) {
    const std::string& name = o[i];
    const bool is_known = std::find(known.begin(), known.end(), name) != known.end();
    if (!is_known || i + 1 >= o.size()) {
      *usage = true;
      *why =
          std::string(command) + ": " + (is_known ? name + " needs a value" : "unexpected " + name);
      return false;
    }
    // `name` was bound before `i` moves on, so it still refers to the option while o[++i] is its
    // value. When `take` refuses, it has set the message itself and `*usage` stays false, which
    // marks a bad value.
    if (!take(name, o[++i])) return false;
  }
  return true;
}

// --from or --to: a START date of the range.
bool TakeRangeDate(const std::string& name, const std::string& v, platform::Date* from,
                   platform::Date* to, std::string* why) {
  // Any name other than --from is stored as the end of the range. Callers reach this from their
  // last else branch, so an option added to their list of known names without a branch of its own
  // would land in `to`.
  if (ParseIsoDate(v, name == "--from" ? from : to)) return true;
  *why = name + ": \"" + v + "\" is not a date (YYYY-MM-DD)";
  return false;
}

// The same rule ParseScheduleArgs applies at its end: a blank date leaves that side open, and
// equal dates are in order.
bool RangeInOrder(const platform::Date& from, const platform::Date& to, std::string* why) {
  if (from.blank() || to.blank() || !(to < from)) return true;
  *why = "--to is before --from";
  return false;
}

}  // namespace

// All four options are optional and take a value. `take` stores one pair at a time and writes to
// `why` directly, since ReadValuedOptions adds no message of its own for a refused value.
bool ParseIcalArgs(const std::vector<std::string>& o, IcalArgs* a, std::string* why, bool* usage) {
  auto take = [&](const std::string& name, const std::string& v) {
    if (name == "--class") {
      a->cls = v;
    } else if (name == "--output") {
      a->output = v;
    } else {
      return TakeRangeDate(name, v, &a->from, &a->to, why);
    }
    return true;
  };
  // The range is compared only after all options have been read, so --to may come before --from.
  // If reading fails, the second test is not run and the first message is kept.
  return ReadValuedOptions("ical", o, {"--class", "--from", "--to", "--output"}, take, why,
                           usage) &&
         RangeInOrder(a->from, a->to, why);
}

bool ParseSiteArgs(const std::vector<std::string>& o, SiteArgs* a, std::string* why, bool* usage) {
  auto take = [&](const std::string& name, const std::string& v) {
    if (name == "--class") {
      a->cls = v;
    } else if (name == "--output") {
      a->output = v;
    } else if (name == "--title") {
      a->title = v;
    } else if (name == "--calendar") {
      a->calendar = v;
    } else if (name == "--weekdays") {
      // ParseWeekdays leaves its reason in `*why`, and the lines after this one put the option
      // name in front of it.
      if (ParseWeekdays(v, &a->weekdays, why)) return true;
      *why = "--weekdays: " + *why;
      return false;
    } else {
      return TakeRangeDate(name, v, &a->from, &a->to, why);
    }
    return true;
  };
  if (!ReadValuedOptions(
          "site", o,
          {"--class", "--from", "--to", "--output", "--title", "--calendar", "--weekdays"}, take,
          why, usage)) {
    return false;
  }
  // Catches an empty value as well as a missing option, because both leave `output` empty. It
  // counts as wrong usage, unlike the reversed range below, which leaves `*usage` false.
  if (a->output.empty()) {
    *usage = true;
    *why = "site: --output DIR is required";
    return false;
  }
  return RangeInOrder(a->from, a->to, why);
}

// Matches the whole name, with case counting, and gives null when there is no such command. The
// result points into kCommands, so the caller must not free it.
const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

const char* TopUsage() { return kUsage; }

// Joins the command's own text, the calendar section if it has one, and the exit statuses. For
// init the last part reads "Exit status: 0 done, 2 wrong usage ...", the table's text running on
// into the shared statuses.
std::string CommandHelp(const CommandInfo& c) {
  std::string help = c.help;
  const std::string name = c.name;
  // These name tests have to be extended by hand when another command takes --calendar and
  // --weekdays.
  if (name == "copy" || name == "bump") help += kCalendarHelp;
  if (name == "week" || name == "site") help += kWeekCalendarHelp;
  return help + "\nExit status: " + c.exits +
         ", 2 wrong usage (an unknown option, a missing or\nmalformed value), 3 could not run "
         "(files in use, missing or unreadable).\n";
}

// `*usage` starts as true here and is cleared only for a bad format, the reverse of the parsers
// above. It stays true on success as well, so it means something only when the result is false. An
// option at the end without its value falls through to the last branch and is reported as
// unexpected.
bool ParseExportArgs(const std::vector<std::string>& o, ExportArgs* a, std::string* why,
                     bool* usage) {
  *usage = true;
  for (size_t i = 0; i < o.size(); ++i) {
    if (o[i] == "--deleted") {
      a->options.deleted = true;
    } else if (o[i] == "--bom") {
      a->options.bom = true;
    } else if ((o[i] == "--format" || o[i] == "--output") && i + 1 < o.size()) {
      const std::string& v = o[++i];
      // `i` has already moved on to the value, so the option's name is one place back.
      if (o[i - 1] == "--output") {
        a->output = v;
      } else if (v == "csv" || v == "jsonl" || v == "xlsx") {
        // Both flags are set on every --format, so a later one fully replaces an earlier one:
        // "--format xlsx --format csv" leaves both false, which stands for CSV.
        a->options.json_lines = v == "jsonl";
        a->options.xlsx = v == "xlsx";
      } else {
        *usage = false;  // a malformed value: one line
        *why = "--format is csv, jsonl or xlsx, not " + v;
        return false;
      }
    } else {
      *why = "export: unexpected " + o[i];
      return false;
    }
  }
  return true;
}

// Every failure here is a wrong command line, so `*usage` is set once and never cleared; it stays
// true on success too.
bool ParseImportArgs(const std::vector<std::string>& o, ImportArgs* a, std::string* why,
                     bool* usage) {
  *usage = true;
  for (const std::string& v : o) {
    if (v == "--skip-bad") {
      a->options.skip_bad = true;
    } else if (v == "--strict") {
      a->options.strict = true;
    } else if (a->input.empty() && (v == "-" || v.empty() || v[0] != '-')) {
      // Taken only while no input is set, so a second file name is reported as unexpected. "-" is
      // allowed, but another name that begins with a dash is not and has to be written as
      // "./-name". An empty argument gets here too, leaves `input` empty and ends in the message
      // below.
      a->input = v;
    } else {
      *why = "import: unexpected " + v;
      return false;
    }
  }
  if (a->input.empty()) {
    *why = "import needs the CSV file to read";
    return false;
  }
  return true;
}

bool ParseBackupArgs(const std::vector<std::string>& o, BackupArgs* a, std::string* why,
                     bool* usage) {
  *usage = true;
  for (size_t i = 0; i < o.size(); ++i) {
    if ((o[i] == "--output" || o[i] == "--restore") && i + 1 < o.size()) {
      (o[i] == "--output" ? a->output : a->restore) = o[i + 1];
      // Steps over the value only after the line above has used both `o[i]` and `o[i + 1]`.
      ++i;
    } else {
      *why = "backup: unexpected " + o[i];
      return false;
    }
  }
  // Giving neither is allowed and passes with both fields empty. The test looks at the values, so
  // an option given with an empty text counts as not given.
  if (!a->output.empty() && !a->restore.empty()) {
    *why = "backup: --output or --restore, not both";
    return false;
  }
  return true;
}

// Reads three forms that exclude each other, but collects them all first and leaves the choice to
// the test after the loop. `*usage` is cleared only for a malformed date.
bool ParseRecoverArgs(const std::vector<std::string>& o, RecoverArgs* a, std::string* why,
                      bool* usage) {
  *usage = true;
  for (size_t i = 0; i < o.size(); ++i) {
    if (o[i] == "--list") {
      a->list = true;
    } else if (o[i] == "--purge-before" && i + 1 < o.size()) {
      // On failure `i` already stands on the value, so `o[i]` in the message is the text that was
      // refused.
      if (!ParseIsoDate(o[++i], &a->before)) {
        *usage = false;
        *why = "--purge-before: \"" + o[i] + "\" is not a date (YYYY-MM-DD)";
        return false;
      }
    } else if (!o[i].empty() && o[i].size() <= 9 &&
               o[i].find_first_not_of("0123456789") == std::string::npos) {
      // The tests above allow one to nine digits only, so std::stoul cannot throw and the largest
      // number, 999999999, fits in 32 bits. Numbers are kept in the order given, repeats and 0
      // included.
      a->numbers.push_back(static_cast<uint32_t>(std::stoul(o[i])));
    } else {
      *why = "recover: unexpected " + o[i];
      return false;
    }
  }
  // Adds up three yes-or-no values and demands exactly one. "--list 4" gives 2 and no arguments
  // give 0, so both are refused, while "4 7" gives 1 because the numbers count together as one
  // form.
  if (a->list + !a->before.blank() + !a->numbers.empty() != 1) {
    *why = "recover: --list, --purge-before DATE or the numbers of the plans to put back";
    return false;
  }
  return true;
}

}  // namespace companion
