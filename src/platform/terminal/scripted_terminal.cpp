// Scripted terminal: the script of input events, the manual passing of time, and the record of
// what was presented.
#include "platform/terminal/scripted_terminal.h"

#include <utility>

#include "platform/screen/codepage.h"
#include "platform/terminal/key_decoder.h"

namespace platform {

void ScriptedTerminal::Queue(const TerminalEvent& event) {
  Step s;
  s.event = event;
  script_.push_back(std::move(s));
}

// The text becomes cp437 first, so each resulting byte is one queued key: "Gé" gives G and then
// 82h.
void ScriptedTerminal::Type(std::string_view utf8) {
  for (char c : Utf8ToCp437(utf8)) {
    auto b = static_cast<uint8_t>(c);
    // Tab is taken out before the control-byte branch, so it arrives as kTab whatever FromCode
    // would make of 9.
    if (b == 9) {
      Key(KeyEvent::Named(KeyId::kTab));
    } else if (b < 0x20) {
      Key(KeyEvent::FromCode(b));
    } else {
      Key(KeyEvent::Char(b));
    }
  }
}

// DecodeAll treats the end of `bytes` as silence, so a sequence must come whole in one call:
// "\x1b[" and "A" sent separately give a typed A, not Up.
void ScriptedTerminal::Send(std::string_view bytes) {
  for (const TerminalEvent& e : DecodeAll(bytes)) Queue(e);
}

void ScriptedTerminal::Keys(std::initializer_list<KeyId> ids) {
  for (KeyId id : ids) Key(KeyEvent::Named(id));
}

void ScriptedTerminal::Codes(std::initializer_list<int> codes) {
  for (int code : codes) Key(KeyEvent::FromCode(code));
}

void ScriptedTerminal::Mouse(const MouseEvent& mouse) {
  Queue(TerminalEvent{{KeyId::kMouse, 0, 0}, mouse});
}

void ScriptedTerminal::Idle(double seconds) {
  Step s;
  s.kind = Step::Kind::kIdle;
  s.seconds = seconds;
  script_.push_back(std::move(s));
}

void ScriptedTerminal::Checkpoint(std::function<void(ScriptedTerminal&)> check) {
  Step s;
  s.kind = Step::Kind::kCheckpoint;
  s.check = std::move(check);
  script_.push_back(std::move(s));
}

size_t ScriptedTerminal::pending_events() const {
  size_t n = 0;
  for (const Step& s : script_) n += s.kind == Step::Kind::kEvent ? 1 : 0;
  return n;
}

// The span is clipped to the screen: a row outside it gives an empty string, and col -2 with
// length 5 gives the three characters of columns 0 to 2.
std::string ScriptedTerminal::Text(int row, int col, int length) const {
  std::string out;
  if (row < 0 || row >= kScreenRows) return out;
  for (int c = col < 0 ? 0 : col; c < col + length && c < kScreenCols; ++c) {
    AppendUtf8(Cp437ToUnicode(grid_.at(row, c).ch), out);
  }
  return out;
}

std::string ScriptedTerminal::RowText(int row) const { return Text(row, 0, kScreenCols); }

std::string ScriptedTerminal::ScreenText() const {
  std::string out;
  for (int r = 0; r < kScreenRows; ++r) {
    std::string row = RowText(r);
    // On a blank row find_last_not_of returns npos, and adding 1 wraps it to 0, so the whole row
    // is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    if (r > 0) out.push_back('\n');
    out += row;
  }
  return out;
}

void ScriptedTerminal::Present(const CellGrid& cells, const CursorState& cursor) {
  grid_ = cells;
  cursor_ = cursor;
  ++present_count_;
  // Must follow the assignment of grid_, since ScreenText reads the grid and not `cells`.
  if (keep_history_) history_.push_back(ScreenText());
}

bool ScriptedTerminal::Showed(std::string_view utf8) const {
  for (const std::string& screen : history_) {
    if (screen.find(utf8) != std::string::npos) return true;
  }
  return ScreenText().find(utf8) != std::string::npos;
}

std::optional<TerminalEvent> ScriptedTerminal::Read(int timeout_ms) {
  // Seconds still to wait; -1 marks a wait without limit and is never counted down.
  double left = timeout_ms < 0 ? -1 : timeout_ms / 1000.0;
  while (!script_.empty()) {
    Step& s = script_.front();
    if (s.kind == Step::Kind::kEvent) {
      TerminalEvent e = s.event;
      script_.pop_front();
      events_read_.fetch_add(1, std::memory_order_relaxed);
      return e;
    }
    if (s.kind == Step::Kind::kCheckpoint) {
      // Taken off first: a checkpoint may queue further steps.
      auto check = std::move(s.check);
      // Destroys the step that `s` refers to, so `s` must not be used after this.
      script_.pop_front();
      check(*this);
      continue;
    }
    // An idle step: the time-out runs out inside it, or it passes entirely.
    if (left >= 0 && left < s.seconds) {
      // The step stays at the front with what remains of it, so the next Read goes on with the
      // same pause.
      s.seconds -= left;
      clock_.Sleep(left);
      return std::nullopt;
    }
    clock_.Sleep(s.seconds);
    // The rest of the time-out carries over to the following steps. With 0.5 s of idle left, a
    // Read(1000) uses that up and can still return the event behind it. A time-out equal to the
    // idle time also gets here, with 0 left.
    if (left >= 0) left -= s.seconds;
    script_.pop_front();
  }
  // Checked only once the script is empty, so checkpoints at its end have run by then and may have
  // queued more.
  if (left < 0) throw ScriptExhausted();
  clock_.Sleep(left);
  return std::nullopt;
}

// A refused call leaves mouse_on_ as it was, even when `on` is false.
bool ScriptedTerminal::SetMouse(bool on) {
  if (!mouse_capable_) return false;
  mouse_on_ = on;
  return true;
}

}  // namespace platform
