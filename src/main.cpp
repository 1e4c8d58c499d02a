// Quillbinder: starts the run-time on the real terminal and runs the program.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/dos/clock.h"
#include "platform/dos/file_system.h"
#include "platform/runtime.h"
#include "platform/terminal/curses_terminal.h"
#include "program/quillbnd.h"

int main() {
  std::string error;
  std::unique_ptr<platform::Terminal> terminal =
      platform::CursesTerminal::Open(platform::CursesOptions{}, &error);
  if (!terminal) {
    std::fprintf(stderr, "quillbinder: %s\n", error.c_str());
    return 1;
  }
  int exit_code = 0;
  std::string note;
  {
    platform::Runtime rt(std::move(terminal), std::make_unique<platform::SystemClock>());
    exit_code = program::RunToEnd(rt, &note);
    // Leaving this scope closes every table and file before the terminal is given back.
  }
  if (!note.empty()) std::fprintf(stderr, "quillbinder: %s\n", note.c_str());
  return exit_code;
}
