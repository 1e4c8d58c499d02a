// Runs of the whole program in a seeded program directory, for the tests that drive it from
// its start: the main menu's own, and the scenarios above the program (src/scenarios/).
#pragma once

#include <string>

#include "platform/runtime.h"
#include "program/quillbnd.h"
#include "testing_support/program_dir.h"

namespace program {

class ProgramTest : public testing_support::ProgramDirTest {
 protected:
  int exit_code() const { return exit_code_; }
  const std::string& end_note() const { return end_note_; }

  // Runs the program until it ends; true when it ended by itself, false when the keys ran out.
  // The exit status it ended with is exit_code() afterwards, the line for the shell end_note().
  bool RunProgram() {
    try {
      QUILLBND(rt());
    } catch (const platform::ProgramEnd& end) {
      exit_code_ = end.exit_code;
      end_note_ = end.note;
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }

  void ExitProgram() {
    term().Keys({platform::KeyId::kEsc});
    term().Keys({platform::KeyId::kEnter});
  }

  int exit_code_ = -1;
  std::string end_note_;
};

}  // namespace program
