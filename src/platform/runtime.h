// Runtime: the one context object that owns the screen, the keyboard, the output switches, the
// clock and the settings of the facilities, and the wait through which all input passes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/failure.h"
#include "platform/dos/file_lock.h"
#include "platform/input/bios_key_buffer.h"
#include "platform/input/hot_keys.h"
#include "platform/input/key.h"
#include "platform/input/type_ahead.h"
#include "platform/screen/screen.h"

namespace platform {

// Named here only; a file that uses one of them includes its header, so that a file using the
// run-time compiles only the parts of it that it needs.
class Clock;
class Drives;
class FileSystem;
class LineOutput;
struct MouseEvent;
class Terminal;
class WorkAreas;

// The switches the facilities consult. The application sets them with the set commands below
// so that side effects (cursor, scoreboard) happen; the input-setting bridge reads them.
struct Switches {
  bool escape = true;      // Esc ends a form's input
  bool confirm = false;    // a full field waits for Enter instead of moving on
  bool bell = false;       // ring when a field fills or an entry is refused
  bool scoreboard = true;  // status texts such as "<insert>" on row 0
  bool insert = false;     // insert mode of forms and the memo editor
  DateFormat date_format = DateFormat::kAmerican;
};

// What a hot-key procedure is told about the wait it interrupted.
struct WaitInfo {
  std::string operation;  // the waiting operation's name ("WRITE", "COLOUR")
  int line = 0;
  std::string field;  // the field or variable being edited, empty outside forms
};

class Runtime;
using HotKeyProcedure = std::function<void(Runtime&, const WaitInfo&)>;
// Turns one mouse report into keys in the BIOS keyboard buffer (the mouse adapter, while on).
using MouseHandler = std::function<void(const MouseEvent&, BiosKeyBuffer&)>;

// Where the files are: the file system, the start directory (the program directory and drive C),
// and the environment that maps the other drive letters.
struct FileSetup {
  std::unique_ptr<FileSystem> fs;  // the POSIX file system when null
  std::string start_dir;           // the working directory when empty
  // The process environment when null; the same type as Drives::EnvLookup.
  std::function<std::optional<std::string>(const std::string&)> env;
};

class Runtime {
 public:
  Runtime(std::unique_ptr<Terminal> terminal, std::unique_ptr<Clock> clock, FileSetup files = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Screen& screen() { return screen_; }
  Terminal& terminal() { return *terminal_; }
  Clock& clock() { return *clock_; }
  TypeAhead& type_ahead() { return type_ahead_; }
  // Keys made by the mouse handler, read after the type-ahead buffer and before the terminal.
  BiosKeyBuffer& bios_keys() { return bios_keys_; }
  // The handler mouse reports go to; while it is empty (as at the start) they are dropped.
  void SetMouseHandler(MouseHandler handler) { mouse_handler_ = std::move(handler); }
  MouseHandler& mouse_handler() { return mouse_handler_; }
  HotKeyTable& hot_keys() { return hot_keys_; }
  FailureHooks& failures() { return failures_; }
  LineOutput& output() { return *output_; }
  const Switches& switches() const { return switches_; }
  FileSystem& fs() { return *fs_; }
  const Drives& drives() const { return *drives_; }
  // Whether the text files the user names are UTF-8 (the locale's character set when the
  // run-time started; tests set it).
  bool utf8_text_files() const { return utf8_text_files_; }
  void set_utf8_text_files(bool on) { utf8_text_files_ = on; }
  // The table engine: work areas and the hide-deleted switch.
  WorkAreas& db() { return *db_; }
  // The lock the application holds on the data files it has open, so that other programs
  // leave them alone; let go when the run-time ends, after every table is closed.
  FileLock& data_lock() { return data_lock_; }

  // The one wait for input: presents the screen (only what changed), runs the hooks that must
  // run before a wait (data made durable), reads the next key from the type-ahead buffer, the
  // BIOS keyboard buffer or the terminal, and runs the hot-key procedure when the key has one
  // (then waits on). Answers nothing when `timeout_seconds` (>= 0) ran out. A hang-up from the
  // terminal ends the program (throws ProgramEnd).
  std::optional<KeyEvent> WaitKey(double timeout_seconds = -1, bool run_hot_keys = true);
  // WaitKey without a limit, for callers that need a key.
  KeyEvent WaitForKey() { return *WaitKey(-1); }
  // Takes a waiting key without waiting (no hot keys run, no before-wait hooks); nothing when
  // none is waiting.
  // Used by long runs to poll for a pause or abort request.
  std::optional<KeyEvent> PollKey();
  // The code of the key read last (0 before any).
  int last_key() const { return last_key_.code; }
  const KeyEvent& last_key_event() const { return last_key_; }
  // Records a key as read last, for facilities that take keys by other means (a fed key).
  void set_last_key(const KeyEvent& key) { last_key_ = key; }

  // Sends the screen to the terminal now.
  void Present();
  // Pauses; keys typed meanwhile stay waiting.
  void Pause(double seconds);
  // A tone of `frequency` Hz for `ticks` clock ticks (1/18.2 s each): the terminal bell.
  void Tone(int frequency, double ticks);

  // Procedures for the hot-key table: the reference is a handle that never changes.
  uint32_t RegisterProcedure(std::string name, HotKeyProcedure procedure);
  // The set-key command by procedure name ("" removes the assignment).
  bool SetKey(int key, const std::string& procedure_name);
  uint32_t ProcedureRef(const std::string& name) const;
  const std::string& ProcedureName(uint32_t ref) const;

  // The set commands.
  void SetEscape(bool on) { switches_.escape = on; }
  void SetConfirm(bool on) { switches_.confirm = on; }
  void SetBell(bool on) { switches_.bell = on; }
  void SetScoreboard(bool on);
  // Stores the scoreboard setting without drawing (the settings word alone).
  void SetScoreboardWord(bool on) { switches_.scoreboard = on; }
  void SetInsert(bool on);
  void SetHideDeleted(bool on);
  bool hide_deleted() const;
  void SetDateFormat(DateFormat format) { switches_.date_format = format; }
  void SetCursor(bool visible) { screen_.ShowCursor(visible); }
  // Shows "<insert>" on row 0 when insert mode and the scoreboard are on.
  void ShowScoreboard();

  // The waiting operation and field, kept by WaitContext and the form facility.
  void PushOperation(std::string name, int line);
  void PopOperation();
  WaitInfo CurrentWait() const;
  void set_current_field(std::string field) { current_field_ = std::move(field); }

  // Runs before every wait for input (the table engine makes replaced data durable here).
  void AddBeforeWait(std::function<void()> hook) { before_wait_.push_back(std::move(hook)); }

  // The text being edited, offered by an editor while it runs, so that it can be kept when the
  // terminal goes away; the innermost one counts. Nothing while no text is being edited.
  void PushEditedText(std::function<std::string()> provider) {
    edited_text_.push_back(std::move(provider));
  }
  void PopEditedText() { edited_text_.pop_back(); }
  std::optional<std::string> EditedText() const;
  // Runs when the terminal goes away (a hang-up, SIGTERM) before the program ends: the last
  // chance to keep what the user typed. The innermost runs first; each runs once.
  void PushHangupHook(std::function<void()> hook) { hangup_hooks_.push_back(std::move(hook)); }
  void PopHangupHook() {
    if (!hangup_hooks_.empty()) hangup_hooks_.pop_back();  // a hang-up has run them all
  }
  // A line for the shell, from a hang-up hook that could not do its work: the end of the
  // program after the hang-up carries it (ProgramEnd::note), printed once the terminal is
  // given back. Lines of several hooks are joined.
  void AddHangupNote(const std::string& line) {
    hangup_note_ += (hangup_note_.empty() ? "" : "; ") + line;
  }

 private:
  std::optional<KeyEvent> ReadRaw(double timeout_seconds);
  // A key already waiting in the type-ahead buffer, else the BIOS buffer, else one typed while
  // the type-ahead buffer was being read. Every kFedKeysPerLook keys taken from the type-ahead
  // buffer, the terminal is looked at (LookAtTerminalDuringFeed).
  std::optional<KeyEvent> WaitingKey();
  // Reads what the terminal has without waiting: a hang-up ends the program (HangUp), Esc
  // empties the type-ahead buffer, other keys are kept for after it.
  void LookAtTerminalDuringFeed();
  static constexpr int kFedKeysPerLook = 256;
  // A mouse report goes to the handler, if there is one.
  void OnMouse(const MouseEvent& report);
  // The terminal went away: the hang-up hooks, then the end of the program.
  [[noreturn]] void HangUp();

  Screen screen_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<Clock> clock_;
  TypeAhead type_ahead_;
  BiosKeyBuffer bios_keys_;
  MouseHandler mouse_handler_;
  HotKeyTable hot_keys_;
  FailureHooks failures_;
  std::unique_ptr<FileSystem> fs_;
  std::unique_ptr<Drives> drives_;
  bool utf8_text_files_ = false;
  FileLock data_lock_;  // declared before db_, so it outlives the open tables
  std::unique_ptr<WorkAreas> db_;
  std::unique_ptr<LineOutput> output_;
  Switches switches_;
  KeyEvent last_key_;
  std::vector<std::pair<std::string, HotKeyProcedure>> procedures_;
  std::vector<WaitInfo> operations_;
  std::string current_field_;
  std::vector<std::function<void()>> before_wait_;
  std::vector<std::function<std::string()>> edited_text_;
  std::vector<std::function<void()>> hangup_hooks_;
  std::string hangup_note_;
  int fed_since_look_ = 0;
  std::deque<KeyEvent> typed_during_feed_;
  uint64_t presented_version_ = UINT64_MAX;
};

// Names the waiting operation for as long as it is in scope: `WaitContext ctx(rt, "WRITE");`.
class WaitContext {
 public:
  WaitContext(Runtime& rt, std::string operation, int line = 0) : rt_(rt) {
    rt_.PushOperation(std::move(operation), line);
  }
  ~WaitContext() { rt_.PopOperation(); }
  WaitContext(const WaitContext&) = delete;
  WaitContext& operator=(const WaitContext&) = delete;

 private:
  Runtime& rt_;
};

}  // namespace platform
