// The help call: start-up, the saving and restoring of the input settings around a call, and
// the loop between the help window and the help index.
#include "help/ahelp.h"

#include <cctype>

#include "help/help_database.h"
#include "help/help_entry.h"
#include "help/help_index.h"
#include "help/help_window.h"
#include "help/input_bridge.h"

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
  int ready = PrepareHelpDatabase(rt, h.HELPOPTN);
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
  rt.RegisterProcedure("AHELP", [state](Runtime& r, const platform::WaitInfo& w) {
    AHELP(r, *state, w);
  });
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
  o.colour_at_call = s.colour();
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

  // The application's colours first, so that the scoreboard comes back in them.
  s.SetColour(o.colour_at_call);
  rt.SetInsert(h.call.HELPINS);
  db.Close();
  db.Select(h.call.HELPSEL);
  if (!o.console) rt.output().set_console(false);
  if (o.cursor_shape != kCursorHidden) rt.SetCursor(true);
  if (!o.hide_deleted) rt.SetHideDeleted(false);
  if (!o.escape) rt.SetEscape(false);
  if (o.scoreboard) rt.SetScoreboard(true);
  for (size_t i = 0; i < o.fn_keys.size(); ++i) {
    if (o.fn_saved[i] != 0) HELP_KEY(rt, o.fn_keys[i], o.fn_saved[i]);
  }
  s.SetCursor(o.cursor_row, o.cursor_col);
  h.HELPACTIVE = false;
}

}  // namespace help
