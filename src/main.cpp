// Quillbinder: starts the run-time on the real terminal and runs the program.
//
// Until the application frame exists the program is a demonstration of the run-time: a screen
// filled with ▓, a menu box at (1,1)-(8,17) with "Message Box", "Form", "Working Box" and
// "Quit" on rows 2-5 at column 2. Typing M shows the message box (frame (10,3)-(13,76), █
// shadow) with "Press any key to continue..." on row 24; F opens a form; W shows the working
// box; Esc or Q ends the program.
#include <cstdio>
#include <memory>
#include <string>

#include "demo.h"
#include "platform/base/failure.h"
#include "platform/dos/clock.h"
#include "platform/runtime.h"
#include "platform/terminal/curses_terminal.h"

int main() {
  std::string error;
  std::unique_ptr<platform::Terminal> terminal =
      platform::CursesTerminal::Open(platform::CursesOptions{}, &error);
  if (!terminal) {
    std::fprintf(stderr, "quillbinder: %s\n", error.c_str());
    return 1;
  }
  int exit_code = 0;
  {
    platform::Runtime rt(std::move(terminal), std::make_unique<platform::SystemClock>());
    try {
      demo::RunDemo(rt);
    } catch (const platform::ProgramEnd& end) {
      exit_code = end.exit_code;
    }
  }
  return exit_code;
}
