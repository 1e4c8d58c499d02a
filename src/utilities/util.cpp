// The Utilities menu: its passes, the disk-space check, Indexing, the two rebuilds, the set-up
// screens and the temporary shell.
#include "utilities/util.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/customize.h"
#include "frame/default_setup.h"
#include "frame/plan_table.h"
#include "frame/questions.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "planfiles/plan_record.h"
#include "platform/db/file_swap.h"
#include "platform/db/memo.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/file_names.h"
#include "platform/shell.h"
#include "platform/ui/form.h"
#include "platform/ui/menu.h"
#include "utilities/plan_rebuild.h"

namespace utilities {
namespace {

// "/data/TEMP.DBT.$$$: No space left on device" -> "C:TEMP.DBT: No space left on device": the
// file under the name and drive the user knows (`file`'s drive), not the name it is written
// under before it is renamed; a cause that names no file is told as one of `file`.
std::string CauseWithFileName(const std::string& message, const std::string& file) {
  size_t colon = message.find(": ");
  if (colon == std::string::npos || message.find('/') > colon) {
    return platform::ToUpperAscii(file) + ": " + message;
  }
  std::string name = message.substr(0, colon);
  name.erase(0, name.rfind('/') + 1);
  constexpr std::string_view kBeingWritten = ".$$$";
  if (name.size() > kBeingWritten.size() && name.ends_with(kBeingWritten)) {
    name.resize(name.size() - kBeingWritten.size());
  }
  const size_t drive = file.find(':');
  const std::string prefix =
      drive == std::string::npos ? "" : platform::ToUpperAscii(file.substr(0, drive + 1));
  return prefix + name + message.substr(colon);
}

using platform::Value;

constexpr const char* kShellPrompt = "PROMPT=Type EXIT To Return To Quillbinder$_$P$G";
constexpr const char* kWorkTable = platform::kRebuildWorkTable;

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Free space before options 1, 2 and 4: drives A, B and C only. True when the option may run;
// otherwise the message has been shown and answered.
bool EnoughSpace(platform::Runtime& rt, frame::AppState& st) {
  const char drive =
      st.DD.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(st.DD[0])));
  if (drive != 'A' && drive != 'B' && drive != 'C') return true;
  platform::WorkAreas& db = rt.db();
  db.Select(frame::kPlanArea);
  const uint64_t needed = static_cast<uint64_t>(db.RecordSize()) * db.RecCount() +
                          static_cast<uint64_t>(db.HeaderSize()) + 1;
  const uint64_t free_bytes = db.FreeBytes(drive);
  if (free_bytes >= needed) return true;
  platform::Screen& s = rt.screen();
  frame::WIN2(rt, st);
  s.Say(11, 23, "You Do Not Have Enough Disk Space!");
  std::string line = ShortfallMessage(needed - free_bytes);
  s.Say(12, frame::CentreColumn(line), line);
  s.SetCursor(23, 0);
  s.Say(24, 0, Padded("Strike Any Key To Continue...", 74));
  rt.WaitForKey();
  return false;
}

void Indexing(platform::Runtime& rt, frame::AppState& st) {
  platform::Screen& s = rt.screen();
  std::string af = " ";
  frame::WIN2(rt, st);
  s.Say(11, 24, "{D}ate, {T}itle, Or {L}esson #");
  s.Say(12, 34, "{D, T, or L}");
  std::vector<platform::FormField> fields{frame::CharAnswer(af, "AF")};
  fields[0].row = 11;
  fields[0].col = 54;
  st.BEE = platform::ReadForm(rt, fields).last_key;
  if (st.BEE == platform::keys::kEsc) return;
  frame::WORK(rt, st);
  const char choice =
      af.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(af[0])));
  const char* key = choice == 'D'   ? planfiles::kDateOrderKey
                    : choice == 'T' ? planfiles::kTitleOrderKey
                    : choice == 'L' ? planfiles::kLessonOrderKey
                                    : nullptr;
  if (key == nullptr) return;
  platform::WorkAreas& db = rt.db();
  db.Select(frame::kPlanArea);
  db.IndexOn(key, frame::PlanIndexName(st));
  db.Use(frame::PlanTableName(st), {frame::PlanIndexName(st)});
  db.GoTop();
}

// Build For Speed (kLesson) and Crunch File (kPresent).
void Rebuild(platform::Runtime& rt, frame::AppState& st, RebuildOrder order) {
  platform::Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  frame::WIN2(rt, st);
  if (order == RebuildOrder::kLesson) {
    s.Say(11, 25, "This May Take Up To 10 Minutes");
    s.Say(12, 25, "{You May Want To Take A Break}");
  } else {
    s.Say(11, 32, "Crunching File!");
    s.Say(12, 31, "Please Stand By...");
  }
  rt.Present();
  db.Select(frame::kPlanArea);
  db.Close();  // everything written is on disk before the files are read
  // The index follows the old record order until it is rebuilt below; a program stopped in
  // between rebuilds it when it next opens the table.
  db.MarkIndexForRebuild(frame::PlanIndexName(st));
  const std::string table = frame::PlanTableName(st);
  st.XXX = frame::TrimRight(st.SS) + ".dbt";
  const std::string memo = st.DD + ":" + st.XXX;
  const std::string work = st.DD + ":" + kWorkTable;
  while (true) {
    RebuildPaths paths;
    RebuildResult result;
    const platform::Drives& drives = rt.drives();
    platform::Status s1 = drives.Resolve(table, &paths.table);
    if (s1.ok()) s1 = drives.Resolve(memo, &paths.memo);
    if (s1.ok()) s1 = drives.Resolve(work, &paths.work);
    // The work table is renamed over the table, so it is made beside the file the table's name
    // leads to (a symbolic link may lead to another directory or file system).
    if (s1.ok()) {
      paths.work = paths.table.substr(0, paths.table.rfind('/') + 1) +
                   paths.work.substr(paths.work.rfind('/') + 1);
    }
    if (s1.ok()) s1 = RebuildPlanFiles(rt.fs(), paths, order, rt.clock().Today(), &result);
    if (s1.ok()) {
      frame::WORK(rt, st);
      st.XX = static_cast<double>(result.records);
      frame::SetPlanCount(rt, st, result.records);
      break;
    }
    // The plan files are whole either way; the handler decides whether to try again.
    const bool table_missing =
        s1.code() == platform::Status::Code::kNotFound && !rt.db().FileExists(table);
    platform::Failure f = platform::OpenFailure("COPY", table_missing ? table : work);
    if (s1.code() == platform::Status::Code::kCorruption) {
      // Damaged plan files cannot be rebuilt from: say which and what, and end.
      const bool memo_damaged = s1.fault() == platform::Fault::kMemoDamaged;
      f = platform::FailureOf(
          platform::FailureKind::kDb,
          memo_damaged ? platform::Fault::kMemoDamaged : platform::Fault::kTableDamaged,
          {memo_damaged ? memo : table});
      f.info = std::string(memo_damaged ? platform::kMemoDamaged : platform::kTableDamaged) + ": " +
               platform::ToUpperAscii(memo_damaged ? memo : table);
    } else if (s1.code() == platform::Status::Code::kIOError) {
      // A write that failed (a full disk): the file and the cause, and a retry.
      f.fault = platform::Fault::kWriteError;
      f.info = platform::kWriteError;
      f.extra = {CauseWithFileName(s1.message(), work)};
    }
    if (!rt.failures().Raise(std::move(f))) break;
  }
  db.Select(frame::kPlanArea);
  // Opening the table rebuilds the index marked above, on its stored key.
  if (db.Use(table, {frame::PlanIndexName(st)})) db.GoTop();
}

void ShellToDos(platform::Runtime& rt, frame::AppState& st) {
  platform::Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  db.Select(frame::kPlanArea);
  db.Close();
  s.Clear();
  rt.Present();
  const std::string prompt = std::string(kShellPrompt).substr(std::string("PROMPT=").size());
  platform::ShellResult r = platform::RunShell(rt.terminal(), prompt);
  const int code = static_cast<int>(r.error);
  if (!r.success && code > 11 && code < 15) {
    // The user's shell could not be started: the system's own command processor instead.
    s.Clear();
    rt.Present();
    platform::RunShell(rt.terminal(), prompt, "/bin/sh");
  }
  db.Select(frame::kPlanArea);
  db.Use(frame::PlanTableName(st), {frame::PlanIndexName(st)});
  db.GoTop();
}

}  // namespace

std::string ShortfallMessage(uint64_t shortfall) {
  char number[32];
  std::snprintf(number, sizeof number, "%6llu", static_cast<unsigned long long>(shortfall));
  return std::string("(I Need ") + number + " Bytes More Free To Do That)";
}

void UTIL(platform::Runtime& rt, frame::AppState& st) {
  platform::WaitContext ctx(rt, "UTIL");
  platform::Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  if (st.FRAME.empty()) frame::SetDrawingConstants(st);
  while (true) {
    frame::SetStandardColours(rt, st);
    s.Say(24, 0, std::string(78, ' '));
    rt.SetEscape(true);
    int option = 0;
    s.Box(5, 10, 13, 26, st.FRAME);
    frame::DrawShadow(s, 5, 10, 13, 26, frame::kMediumShade);
    s.Say(5, 13, "}Utilities{");
    platform::LightBarMenu menu(rt);
    const struct {
      const char* text;
      const char* message;
    } options[] = {
        {"Indexing", "Put Quils In Date, Title, or Number Order"},
        {"Build For Speed", "Resequence Entire File"},
        {"Crunch File", "Reduces Size Of Quils File"},
        {"Default SetUp", "Set Colours, Default Data Drive, File Name, Teacher & School"},
        {"Printer SetUp", "Enter Printer Codes"},
        {"On Screen/Paper", "Customize Screen Prompts And Printed Headings"},
        {"Shell To DOS", "Exit To DOS Temporarily"},
    };
    int row = 6;
    for (const auto& o : options) menu.Prompt(row++, 11, Padded(o.text, 15), Padded(o.message, 64));
    option = menu.Run(rt, 1, "SELECTNU");
    st.XX = static_cast<double>(rt.last_key());
    if (rt.last_key() == platform::keys::kEsc) return;
    platform::SavedRegion util_screen = s.SaveAll();

    if ((option == 1 || option == 2 || option == 4) && !EnoughSpace(rt, st)) option = 10;

    switch (option) {
      case 1: Indexing(rt, st); break;
      case 2: Rebuild(rt, st, RebuildOrder::kLesson); break;
      case 3: Rebuild(rt, st, RebuildOrder::kPresent); break;
      case 4: {
        const std::string table = frame::PlanTableName(st);
        const std::string index = frame::PlanIndexName(st);
        s.Clear();
        frame::COLOUR(rt, st);
        st.SELECTNUM = 10;
        // The options that follow act on the plan table the settings now name.
        if (frame::PlanTableName(st) != table || frame::PlanIndexName(st) != index) {
          frame::ReopenPlanTable(rt, st);
        }
        db.Select(frame::kPlanArea);
        break;
      }
      case 5:
        st.routes.printer_setup(rt, st);
        db.Select(frame::kPlanArea);
        break;
      case 6:
        db.Select(frame::kSettingsArea);
        frame::CUSTOMIZ(rt, st);
        db.Select(frame::kPlanArea);
        break;
      case 7: ShellToDos(rt, st); break;
      default: break;
    }

    if (option != 3) {
      s.Restore(util_screen);
    } else {
      s.Clear();
      s.Restore(st.MAIN);
    }
  }
}

}  // namespace utilities
