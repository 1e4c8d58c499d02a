// The temporary command shell: the user's shell run on the terminal until the user leaves it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/drives.h"
#include "platform/terminal/terminal.h"

namespace platform {

// Major error codes of a shell call that could not start the shell; the caller may then try the
// system's own command processor.
enum class ShellError {
  kNone = 0,
  kNoResources = 12,  // no process could be made (memory, process limit)
  kNotFound = 13,     // the shell's program does not exist
  kNotRunnable = 14,  // it exists but could not be executed
  kLost = 15,         // the shell started but was ended by a signal or could not be awaited
};

struct ShellResult {
  bool success = false;  // the shell ran and the user left it
  ShellError error = ShellError::kNone;
};

// Turns a DOS PROMPT text into a POSIX shell prompt: "$_" a new line, "$P" the current
// directory, "$G" ">", "$L" "<", "$B" "|", "$Q" "=", "$$" "$"; other "$" codes are dropped.
// Characters the shell would expand in a prompt are escaped.
std::string PromptFromDos(std::string_view dos_prompt);

// Runs `shell_program` (empty: $SHELL from `env`, else /bin/sh) directly, with an argument
// vector and no command line, on the terminal: the terminal is suspended around it and every
// cell is sent again afterwards. The shell's prompt is `PromptFromDos(dos_prompt)`, given to it
// in PS1 and in a start-up file (bash --rcfile, ENV for other POSIX shells) that also makes
// EXIT leave the shell as exit does. The program ignores Ctrl-C and Ctrl-\ while the shell runs.
ShellResult RunShell(Terminal& terminal, std::string_view dos_prompt,
                     const std::string& shell_program = "",
                     const Drives::EnvLookup& env = Drives::SystemEnv);

}  // namespace platform
