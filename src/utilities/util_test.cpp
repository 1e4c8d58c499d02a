/*
 * Checks the space message's number column, the translation of a DOS prompt into a shell prompt,
 * and how RunShell starts, ends and fails. The session test forks a child whose standard streams
 * are pipes, so real shells can be driven by prepared input and their output searched. The failure
 * test calls RunShell in the test process itself, since no shell gets started there.
 */
#include "utilities/util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/shell.h"
#include "platform/terminal/terminal.h"

namespace utilities {
namespace {

namespace fs = std::filesystem;

// Six is a minimum width: 1234 gets two blanks in front, while the eight digits of 12345678 widen
// the line instead of being cut.
TEST(ShortfallTest, TheShortfallIsRightAlignedInSixColumns) {
  EXPECT_EQ(ShortfallMessage(1234), "(I Need   1234 Bytes More Free To Do That)");
  EXPECT_EQ(ShortfallMessage(1), "(I Need      1 Bytes More Free To Do That)");
  EXPECT_EQ(ShortfallMessage(12345678), "(I Need 12345678 Bytes More Free To Do That)");
}

// --- the shell facility ---

TEST(ShellPromptTest, DosPromptCodesBecomeTheShellPrompt) {
  struct Case {
    const char* dos;
    const char* shell;
  };
  // In the last case $X, both backquotes, the backslash and $( all vanish, which leaves "rm -rf"
  // and "id)" joined. In "$$5" a blank follows the dollar, so the shell cannot read $5 as a
  // parameter.
  const Case cases[] = {
      {"Type EXIT To Return To Quillbinder$_$P$G", "Type EXIT To Return To Quillbinder\n${PWD}>"},
      {"$p$g", "${PWD}>"},
      {"a$Lb$Bc$Qd", "a<b|c=d"},
      {"cost $$5", "cost $ 5"},
      {"$X`rm -rf`\\$(id)", "rm -rfid)"},  // nothing the shell would run or expand
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PromptFromDos(c.dos), c.shell) << c.dos;
}

// Runs RunShell in a child whose standard input is `input` and answers the child's output and
// whether it returned with success.
std::pair<std::string, bool> ShellSession(const std::string& program, const std::string& input) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Shells write their prompt to standard error, so it must share the pipe for the prompt to be
    // found.
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    platform::NullTerminal terminal;
    platform::ShellResult r =
        platform::RunShell(terminal, "Type EXIT To Return To Quillbinder$_$P$G", program);
    // _exit skips the exit handlers and buffered output inherited from the test process. Adding 10
    // keeps a failure nonzero whatever the error's value.
    _exit(r.success ? 0 : 10 + static_cast<int>(r.error));
  }
  close(in[0]);
  // While the parent held this end open, the read loop would never see end of file.
  close(out[1]);
  // The write end stays open until the child is reaped, so the shell must leave by its exit
  // command, not because its input ran out.
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  alarm(10);  // a shell that does not leave fails the test instead of hanging it
  std::string output;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  alarm(0);
  close(in[1]);
  close(out[0]);
  return {output, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

TEST(ShellTest, BothExitAndEXITLeaveTheShellShowingTheQuillbinderPrompt) {
  const std::string cwd = fs::current_path().string();
  for (const char* program : {"/bin/sh", "/bin/bash"}) {
    if (!fs::exists(program)) continue;
    for (const char* leave : {"EXIT\n", "exit\n"}) {
      SCOPED_TRACE(std::string(program) + " " + leave);
      auto [output, ok] =
          ShellSession(program, std::string("echo still here\n") + leave + "echo not reached\n");
      EXPECT_TRUE(ok) << output;
      EXPECT_NE(output.find("Type EXIT To Return To Quillbinder\n" + cwd + ">"), std::string::npos)
          << output;
      EXPECT_NE(output.find("still here"), std::string::npos);
      EXPECT_EQ(output.find("not reached"), std::string::npos) << output;
    }
  }
}

TEST(ShellTest, AShellThatCannotStartReportsWhy) {
  const fs::path plain = fs::temp_directory_path() / ("qb_not_a_shell_" + std::to_string(getpid()));
  std::ofstream(plain) << "just text\n";
  // Without an execute bit the file exists but cannot be run, even by root.
  chmod(plain.c_str(), 0644);
  struct Case {
    std::string program;
    platform::ShellError error;
  };
  const Case cases[] = {{"/nonexistent/shell", platform::ShellError::kNotFound},
                        {plain.string(), platform::ShellError::kNotRunnable}};
  for (const Case& c : cases) {
    platform::NullTerminal terminal;
    platform::ShellResult r = platform::RunShell(terminal, "$P$G", c.program);
    EXPECT_FALSE(r.success) << c.program;
    EXPECT_EQ(r.error, c.error) << c.program;
  }
  fs::remove(plain);
}

}  // namespace
}  // namespace utilities
