// Runtime: the wait for input, hot keys, procedures and the set commands.
#include "platform/runtime.h"

#include <cmath>
#include <filesystem>
#include <type_traits>
#include <utility>

#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_system.h"
#include "platform/output/line_output.h"
#include "platform/screen/codepage.h"
#include "platform/terminal/terminal.h"

namespace platform {
namespace {

// Tone multiplies by this to turn clock ticks into seconds: 9 ticks come to about 0.49 s.
constexpr double kTickSeconds = 1.0 / 18.2;
// ProcedureName answers by reference, so the empty answer needs an object that outlives the call.
const std::string kNoName;

// The header only forward-declares Drives and has to spell this type out; the build stops here if
// the two ever differ.
static_assert(std::is_same_v<decltype(FileSetup::env), Drives::EnvLookup>);

}  // namespace

Runtime::Runtime(std::unique_ptr<Terminal> terminal, std::unique_ptr<Clock> clock, FileSetup files)
    : terminal_(terminal ? std::move(terminal) : std::make_unique<NullTerminal>()),
      clock_(clock ? std::move(clock) : std::make_unique<SystemClock>()),
      fs_(files.fs ? std::move(files.fs) : std::make_unique<PosixFileSystem>()),
      drives_(std::make_unique<Drives>(
          *fs_,
          files.start_dir.empty() ? std::filesystem::current_path().string() : files.start_dir,
          files.env ? files.env : Drives::EnvLookup(Drives::SystemEnv))),
      db_(std::make_unique<WorkAreas>(*fs_, *clock_, *drives_, failures_)),
      output_(std::make_unique<LineOutput>(screen_, failures_, *fs_)) {
  utf8_text_files_ = LocaleIsUtf8();
  // What a form or the editor replaced is on disk before the user is asked for anything more.
  AddBeforeWait([this] { db_->FlushAll(); });
  // A printer command that is slow to take its job leaves the screen alive, and Esc gives up.
  output_->SetKeepGoing([this] {
    std::optional<KeyEvent> key = PollKey();
    return !(key && key->id == KeyId::kEsc);
  });
  failures_.SetContextProvider([this] {
    WaitInfo w = CurrentWait();
    return std::make_pair(w.operation, w.line);
  });
}

// Defined here, where the headers of the forward-declared classes are included: unique_ptr can
// only delete a complete type.
Runtime::~Runtime() = default;

void Runtime::Pause(double seconds) {
  Present();
  clock_->Sleep(seconds);
}

void Runtime::SetHideDeleted(bool on) { db_->SetHideDeleted(on); }

bool Runtime::hide_deleted() const { return db_->hide_deleted(); }

void Runtime::Present() {
  // The stored version starts at UINT64_MAX, so the first call sends the screen even if nothing
  // was drawn yet.
  if (screen_.version() == presented_version_) return;
  terminal_->Present(screen_.cells(), screen_.cursor());
  presented_version_ = screen_.version();
}

std::optional<std::string> Runtime::EditedText() const {
  if (edited_text_.empty()) return std::nullopt;
  // The provider is called at each request, so the answer is the text as it stands now, not as it
  // was when editing began.
  return edited_text_.back()();
}

void Runtime::HangUp() {
  // Each hook runs once, even when the terminal keeps reporting the hang-up to later waits.
  std::vector<std::function<void()>> hooks;
  hooks.swap(hangup_hooks_);
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
      // Keeping the text is worth a try; the program ends whatever happens.
    }
  }
  throw ProgramEnd{1, hangup_note_};
}

std::optional<KeyEvent> Runtime::WaitingKey() {
  if (auto fed = type_ahead_.Pop()) {
    if (++fed_since_look_ >= kFedKeysPerLook) {
      fed_since_look_ = 0;
      LookAtTerminalDuringFeed();
    }
    return fed;
  }
  fed_since_look_ = 0;
  if (auto mouse = bios_keys_.Pop()) return mouse;
  if (!typed_during_feed_.empty()) {
    KeyEvent typed = typed_during_feed_.front();
    typed_during_feed_.pop_front();
    return typed;
  }
  return std::nullopt;
}

void Runtime::LookAtTerminalDuringFeed() {
  // A feed of many keys (a file read into a section) is no reason to stop hearing the terminal:
  // a hang-up or a signal ends the program now, as in any wait, and Esc gives up the rest of
  // the feed. Whatever else was typed meanwhile comes after the feed, in its order.
  while (std::optional<TerminalEvent> ev = terminal_->Read(0)) {
    if (ev->key.id == KeyId::kHangup) HangUp();
    if (ev->key.id == KeyId::kMouse) OnMouse(ev->mouse);
    if (ev->key.id == KeyId::kMouse || ev->key.id == KeyId::kNone || ev->key.id == KeyId::kResize ||
        ev->key.id == KeyId::kRepaint) {
      continue;
    }
    if (ev->key.id == KeyId::kEsc) {
      type_ahead_.Clear();
      return;
    }
    typed_during_feed_.push_back(ev->key);
  }
}

void Runtime::OnMouse(const MouseEvent& report) {
  if (mouse_handler_) mouse_handler_(report, bios_keys_);
}

std::optional<KeyEvent> Runtime::ReadRaw(double timeout_seconds) {
  if (auto waiting = WaitingKey()) return waiting;
  double start = clock_->Monotonic();
  for (;;) {
    int ms = -1;
    if (timeout_seconds >= 0) {
      double left = timeout_seconds - (clock_->Monotonic() - start);
      if (left <= 0) left = 0;
      ms = static_cast<int>(std::ceil(left * 1000.0));
    }
    std::optional<TerminalEvent> ev = terminal_->Read(ms);
    if (!ev) {
      if (timeout_seconds >= 0) return std::nullopt;
      continue;
    }
    if (ev->key.id == KeyId::kHangup) HangUp();
    if (ev->untranslatable && switches_.bell) terminal_->Bell();
    // A mouse report is no key itself; the mouse handler may have made one of it.
    if (ev->key.id == KeyId::kMouse) OnMouse(ev->mouse);
    if (ev->key.id == KeyId::kMouse || ev->key.id == KeyId::kNone || ev->key.id == KeyId::kResize ||
        ev->key.id == KeyId::kRepaint) {
      if (auto waiting = WaitingKey()) return waiting;
      if (timeout_seconds >= 0 && clock_->Monotonic() - start >= timeout_seconds)
        return std::nullopt;
      continue;
    }
    return ev->key;
  }
}

std::optional<KeyEvent> Runtime::WaitKey(double timeout_seconds, bool run_hot_keys) {
  double start = clock_->Monotonic();
  for (;;) {
    // The hooks run again after each hot-key procedure, so data the procedure replaced is also
    // written before the next read.
    for (auto& hook : before_wait_) hook();
    Present();
    double left = -1;
    if (timeout_seconds >= 0) {
      // Time spent inside a hot-key procedure counts against the limit.
      left = timeout_seconds - (clock_->Monotonic() - start);
      if (left < 0) left = 0;
    }
    std::optional<KeyEvent> key = ReadRaw(left);
    if (!key) return std::nullopt;
    // Set before the hot-key lookup, so a procedure that asks for the last key sees the one that
    // called it.
    last_key_ = *key;
    if (run_hot_keys) {
      uint32_t ref = hot_keys_.Lookup(key->code);
      // References count from 1, and 0 means no procedure. The upper bound guards the index
      // against a reference put into the table directly rather than through SetKey.
      if (ref != 0 && ref <= procedures_.size()) {
        WaitInfo info = CurrentWait();
        // Copy: the procedure may register others and move the vector.
        HotKeyProcedure proc = procedures_[ref - 1].second;
        proc(*this, info);
        continue;
      }
    }
    return key;
  }
}

std::optional<KeyEvent> Runtime::PollKey() {
  // A poll does not wait, so the before-wait hooks do not run: a long run polls once a line.
  Present();
  if (auto waiting = WaitingKey()) {
    last_key_ = *waiting;
    return waiting;
  }
  std::optional<TerminalEvent> ev = terminal_->Read(0);
  if (!ev) return std::nullopt;
  if (ev->key.id == KeyId::kHangup) HangUp();
  if (ev->untranslatable && switches_.bell) terminal_->Bell();
  if (ev->key.id == KeyId::kMouse) OnMouse(ev->mouse);
  if (ev->key.id == KeyId::kMouse || ev->key.id == KeyId::kNone) {
    if (auto waiting = WaitingKey()) {
      last_key_ = *waiting;
      return waiting;
    }
    return std::nullopt;
  }
  last_key_ = ev->key;
  return ev->key;
}

void Runtime::Tone(int frequency, double ticks) {
  (void)frequency;  // the terminal bell has one pitch
  Present();
  terminal_->Bell();
  clock_->Sleep(ticks * kTickSeconds);
}

uint32_t Runtime::RegisterProcedure(std::string name, HotKeyProcedure procedure) {
  // A known name keeps its reference and only gets a new procedure, so keys already assigned to it
  // run the new one.
  if (uint32_t ref = ProcedureRef(name)) {
    procedures_[ref - 1].second = std::move(procedure);
    return ref;
  }
  procedures_.emplace_back(std::move(name), std::move(procedure));
  return static_cast<uint32_t>(procedures_.size());
}

bool Runtime::SetKey(int key, const std::string& procedure_name) {
  if (procedure_name.empty()) return hot_keys_.SetKey(key, 0);
  uint32_t ref = ProcedureRef(procedure_name);
  // An unknown name leaves the key's present assignment untouched.
  if (ref == 0) return false;
  return hot_keys_.SetKey(key, ref);
}

uint32_t Runtime::ProcedureRef(const std::string& name) const {
  for (size_t i = 0; i < procedures_.size(); ++i) {
    if (procedures_[i].first == name) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

const std::string& Runtime::ProcedureName(uint32_t ref) const {
  if (ref == 0 || ref > procedures_.size()) return kNoName;
  return procedures_[ref - 1].first;
}

void Runtime::SetScoreboard(bool on) {
  switches_.scoreboard = on;
  ShowScoreboard();
}

void Runtime::SetInsert(bool on) {
  switches_.insert = on;
  ShowScoreboard();
}

void Runtime::ShowScoreboard() {
  if (!switches_.scoreboard) return;
  CursorState keep = screen_.cursor();
  // The eight blanks are exactly as wide as "<insert>", so they wipe it from columns 60 to 67.
  screen_.Say(0, 60, switches_.insert ? "<insert>" : "        ");
  screen_.SetCursor(keep.row, keep.col);
}

void Runtime::PushOperation(std::string name, int line) {
  operations_.push_back(WaitInfo{std::move(name), line, {}});
}

void Runtime::PopOperation() {
  if (!operations_.empty()) operations_.pop_back();
}

WaitInfo Runtime::CurrentWait() const {
  WaitInfo w;
  if (!operations_.empty()) w = operations_.back();
  // The field is kept apart from the operation stack, so nested operations all report the same
  // current field.
  w.field = current_field_;
  return w;
}

}  // namespace platform
