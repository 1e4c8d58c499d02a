// A run-time on the scripted terminal and a manual clock, for tests that type keys.
#pragma once

#include <memory>

#include "platform/dos/clock.h"
#include "platform/dos/file_system.h"
#include "platform/runtime.h"
#include "platform/screen/codepage.h"
#include "platform/terminal/scripted_terminal.h"

namespace platform {

struct ScriptedRuntime {
  explicit ScriptedRuntime(FileSetup files = {}) {
    auto clock_owner = std::make_unique<ManualClock>();
    clock = clock_owner.get();
    auto term_owner = std::make_unique<ScriptedTerminal>(*clock);
    term = term_owner.get();
    rt = std::make_unique<Runtime>(std::move(term_owner), std::move(clock_owner), std::move(files));
  }
  // The screen as the program drew it (not only what was presented), row text as UTF-8.
  std::string Row(int row) const { return Cp437ToUtf8(rt->screen().RowText(row)); }
  // `length` characters of the drawn screen from (row, col), as UTF-8.
  std::string Text(int row, int col, int length) const {
    return Cp437ToUtf8(
        rt->screen().RowText(row).substr(static_cast<size_t>(col), static_cast<size_t>(length)));
  }

  ManualClock* clock = nullptr;
  ScriptedTerminal* term = nullptr;
  std::unique_ptr<Runtime> rt;
};

}  // namespace platform
