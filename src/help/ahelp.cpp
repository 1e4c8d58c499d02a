// The help call: start-up, the saving and restoring of the input settings around a call, and
// the loop between the help window and the help index.
#include "help/ahelp.h"

#include <cctype>
#include <iterator>
#include <string>

#include "help/help_database.h"
#include "help/help_entry.h"
#include "help/help_index.h"
#include "help/help_window.h"
#include "help/input_bridge.h"
#include "platform/base/text.h"
#include "platform/db/work_areas.h"
#include "platform/output/line_output.h"

namespace help {

using platform::Runtime;

namespace {

constexpr int kF1 = 28;
constexpr int kF7 = -6;
constexpr int kEsc = 27;

std::string UpperTrimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  std::string out(s.substr(b, e - b + 1));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A failure of the help database during a call: the call ends and the program goes on.
struct HelpFault {
  platform::Failure failure;
};

// For the length of a help call, failures of the help files end the call instead of the
// program: help is never worth the text the user is typing.
class HelpFaultGuard {
 public:
  explicit HelpFaultGuard(Runtime& rt) : hooks_(rt.failures()) {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
      saved_[i] = hooks_.Exchange(kKinds[i], [](const platform::Failure& f) -> bool {
        // A table another user holds is given up quietly, and the open tried again.
        if (f.kind == platform::FailureKind::kOpen && f.sharing_conflict && f.model == "USE") {
          return false;
        }
        throw HelpFault{f};
      });
    }
  }
  ~HelpFaultGuard() {
    for (size_t i = 0; i < std::size(kKinds); ++i) hooks_.Exchange(kKinds[i], std::move(saved_[i]));
  }
  HelpFaultGuard(const HelpFaultGuard&) = delete;
  HelpFaultGuard& operator=(const HelpFaultGuard&) = delete;

 private:
  static constexpr platform::FailureKind kKinds[] = {
      platform::FailureKind::kExpr, platform::FailureKind::kUndef, platform::FailureKind::kMisc,
      platform::FailureKind::kDb, platform::FailureKind::kOpen};
  platform::FailureHooks& hooks_;
  platform::FailureHooks::Handler saved_[std::size(kKinds)];
};

void RestoreCallSettings(Runtime& rt, HelpState& h);
void HelpCallBody(Runtime& rt, HelpState& h, const platform::WaitInfo& wait, bool* settings_saved);

// "No HELP" with the help file and what is wrong with it, until a key; the screen as it was.
void ShowHelpFault(Runtime& rt, const HelpOptions& o, const platform::Failure& f) {
  platform::Screen& s = rt.screen();
  platform::SavedRegion screen = s.SaveAll();
  platform::CursorState cursor = s.cursor();
  const std::string file =
      platform::Upper(f.extra.empty() || f.extra[0].empty() ? TableFile(o) : f.extra[0]);
  std::string what = f.fault == platform::Fault::kOpenError ? "cannot be opened" : f.info;
  // A description that names its file says it all.
  std::string line = f.info.find(": ") != std::string::npos
                         ? " No HELP: " + f.info + " "
                         : " No HELP: " + file + " " + what + " ";
  if (line.size() > 62) line = " No HELP: " + what + " ";
  s.SetColour(o.colour_at_call);
  s.Box(10, 8, 14, 72, "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ");
  s.Say(11, 40 - static_cast<int>(line.size()) / 2, line);
  const std::string press = "Press any key to continue...";
  s.Say(13, 40 - static_cast<int>(press.size()) / 2, press);
  rt.WaitKey(-1, false);
  s.Restore(screen);
  s.SetCursor(cursor.row, cursor.col);
}

}  // namespace

int HELPINIT(Runtime& rt, HelpState& h, std::string_view file, std::string_view options,
             std::span<const std::string> settings) {
  h.HELPOPTN = HelpOptions();
  h.HELPACTIVE = false;
  h.started = true;
  h.HELPCODE = UpperTrimmed(file);
  if (h.HELPCODE.empty()) return 0;
  ApplyFileName(h.HELPCODE, &h.HELPOPTN);
  ApplySettings(settings, &h.HELPOPTN);
  ApplyOptionString(options, &h.HELPOPTN);
  int ready = -1;
  int selected = rt.db().selected();
  h.HELPOPTN.colour_at_call = rt.screen().colour();
  try {
    HelpFaultGuard guard(rt);
    ready = PrepareHelpDatabase(rt, h.HELPOPTN);
  } catch (const HelpFault& fault) {
    // The program starts without help; each F10 tries the files again.
    rt.db().Close();
    rt.db().Select(selected);
    ShowHelpFault(rt, h.HELPOPTN, fault.failure);
  }
  h.HELPCODE.clear();
  return ready;
}

void HELPSETF1(Runtime& rt, HelpState& h) {
  h.call.HFNKEY = kF1;
  rt.type_ahead().Feed(platform::KeyEvent::Named(platform::KeyId::kEsc));
}

std::shared_ptr<HelpState> AHELP(Runtime& rt, std::string_view file, int, std::string_view options,
                                 std::span<const std::string> settings) {
  auto state = std::make_shared<HelpState>();
  rt.RegisterProcedure("AHELP",
                       [state](Runtime& r, const platform::WaitInfo& w) { AHELP(r, *state, w); });
  rt.RegisterProcedure("HELPSETF1",
                       [state](Runtime& r, const platform::WaitInfo&) { HELPSETF1(r, *state); });
  HELPINIT(rt, *state, file, options, settings);
  return state;
}

void AHELP(Runtime& rt, HelpState& h, const platform::WaitInfo& wait) {
  if (h.HELPACTIVE || !h.started) return;
  HelpOptions& o = h.HELPOPTN;
  platform::WorkAreas& db = rt.db();
  platform::Screen& s = rt.screen();

  h.call = HelpCall();
  h.call.HELPSEL = db.selected();
  o.colour_at_call = s.colour();
  platform::SavedRegion screen_at_call = s.SaveAll();
  platform::CursorState cursor_at_call = s.cursor();
  bool settings_saved = false;
  try {
    HelpFaultGuard guard(rt);
    HelpCallBody(rt, h, wait, &settings_saved);
  } catch (const HelpFault& fault) {
    s.Restore(screen_at_call);
    s.SetCursor(cursor_at_call.row, cursor_at_call.col);
    if (settings_saved) RestoreCallSettings(rt, h);
    db.Close();
    db.Select(h.call.HELPSEL);
    h.HELPACTIVE = false;
    ShowHelpFault(rt, o, fault.failure);
  }
}

namespace {

// The input settings of the application as they were before the call.
void RestoreCallSettings(Runtime& rt, HelpState& h) {
  HelpOptions& o = h.HELPOPTN;
  platform::Screen& s = rt.screen();
  // The application's colours first, so that the scoreboard comes back in them.
  s.SetColour(o.colour_at_call);
  rt.SetInsert(h.call.HELPINS);
  if (!o.console) rt.output().set_console(false);
  if (o.cursor_shape != kCursorHidden) rt.SetCursor(true);
  if (!o.hide_deleted) rt.SetHideDeleted(false);
  if (!o.escape) rt.SetEscape(false);
  if (o.scoreboard) rt.SetScoreboard(true);
  for (size_t i = 0; i < o.fn_keys.size(); ++i) {
    if (o.fn_saved[i] != 0) HELP_KEY(rt, o.fn_keys[i], o.fn_saved[i]);
  }
  s.SetCursor(o.cursor_row, o.cursor_col);
}

void HelpCallBody(Runtime& rt, HelpState& h, const platform::WaitInfo& wait, bool* settings_saved) {
  HelpOptions& o = h.HELPOPTN;
  platform::WorkAreas& db = rt.db();
  platform::Screen& s = rt.screen();
  db.Select(0);
  if (!HELPOPEN(rt, TableFile(o), false, IndexFiles(o))) {
    db.Select(h.call.HELPSEL);
    return;
  }
  h.HELPACTIVE = true;
  std::string field = wait.field;
  o.no_field = field.empty();
  if (o.no_field) field = h.HELPCODE;
  o.cursor_row = s.cursor_row();
  o.cursor_col = s.cursor_col();
  *settings_saved = true;
  // The application's function keys keep their slots without a procedure for the call.
  for (size_t i = 0; i < o.fn_keys.size(); ++i) {
    o.fn_saved[i] = 0;
    if (HELP_KEY(rt, o.fn_keys[i]) != 0) o.fn_saved[i] = HELP_KEY(rt, o.fn_keys[i], 0u);
  }
  h.call.HELPINS = rt.switches().insert;
  rt.SetInsert(false);
  o.console = HELP_CON(rt);
  if (!o.console) rt.output().set_console(true);
  o.cursor_shape = HELP_RLC(rt);
  if (o.cursor_shape != kCursorHidden) rt.SetCursor(false);
  o.hide_deleted = HELP_DEL(rt);
  if (!o.hide_deleted) rt.SetHideDeleted(true);
  o.escape = HELP_ESC(rt);
  if (!o.escape) rt.SetEscape(true);
  o.scoreboard = HELP_SCO(rt);
  if (o.scoreboard) rt.SetScoreboard(false);
  db.GoTop();

  o.position = PositionString(o.cursor_row, o.cursor_col);
  h.call.HELPFIND = ContextKey(wait.operation, field, o.position);

  for (;;) {
    HELPSHOW(rt, h);
    if (h.call.HLPKEY == kF1) {
      HELPINDX(rt, h, 2);
      if (h.call.HLPKEY == kEsc) break;
      continue;
    }
    if (h.call.HLPKEY == kF7) continue;
    break;
  }

  *settings_saved = false;
  RestoreCallSettings(rt, h);
  db.Close();
  db.Select(h.call.HELPSEL);
  s.SetCursor(o.cursor_row, o.cursor_col);
  h.HELPACTIVE = false;
}

}  // namespace

}  // namespace help
