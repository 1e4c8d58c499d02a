// The temporary command shell: prompt translation, the start-up file, fork and exec.
#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// Quotes `text` for a single-quoted shell word.
std::string SingleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

ShellError FromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return ShellError::kNotFound;
    case ENOMEM:
    case EAGAIN: return ShellError::kNoResources;
    default: return ShellError::kNotRunnable;
  }
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the start-up file; empty when it could not be written (the shell then runs with PS1
// alone, and only exit leaves it).
std::string WriteStartupFile(const std::string& prompt, bool bash,
                             const std::optional<std::string>& user_env) {
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/qbshellXXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  std::string text;
  // The user's own start-up file first, so that the prompt and EXIT are ours.
  if (bash) {
    text += "[ -r \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n";
  } else if (user_env && !user_env->empty()) {
    text += "[ -r " + SingleQuoted(*user_env) + " ] && . " + SingleQuoted(*user_env) + "\n";
  }
  text += "PS1=" + SingleQuoted(prompt) + "\n";
  text += "PROMPT_COMMAND=\n";
  text += "EXIT() { exit \"$@\"; }\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace

std::string PromptFromDos(std::string_view dos) {
  std::string out;
  for (size_t i = 0; i < dos.size(); ++i) {
    char c = dos[i];
    if (c == '$' && i + 1 < dos.size()) {
      switch (dos[++i]) {
        case '_': out += '\n'; break;
        case 'P':
        case 'p': out += "${PWD}"; break;
        case 'G':
        case 'g': out += '>'; break;
        case 'L':
        case 'l': out += '<'; break;
        case 'B':
        case 'b': out += '|'; break;
        case 'Q':
        case 'q': out += '='; break;
        // A literal dollar would start an expansion (and in bash's prompt "\$" is "#" for
        // root); a dollar at the end of a prompt word is taken as itself by every shell.
        case '$': out += "$ "; break;
        default: break;
      }
      continue;
    }
    if (c == '$' || c == '`' || c == '\\') continue;  // would be expanded by the shell
    out += c;
  }
  return out;
}

ShellResult RunShell(Terminal& terminal, std::string_view dos_prompt,
                     const std::string& shell_program, const Drives::EnvLookup& env) {
  std::string program = shell_program;
  if (program.empty()) {
    std::optional<std::string> user_shell = env("SHELL");
    program = user_shell && !user_shell->empty() ? *user_shell : "/bin/sh";
  }
  const bool bash = BaseName(program) == "bash";
  const std::string prompt = PromptFromDos(dos_prompt);
  const std::string startup = WriteStartupFile(prompt, bash, env("ENV"));

  std::vector<std::string> args = {program};
  if (bash && !startup.empty()) {
    args.push_back("--rcfile");
    args.push_back(startup);
  }
  args.push_back("-i");
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncmp(*e, "PS1=", 4) != 0 && strncmp(*e, "ENV=", 4) != 0) vars.emplace_back(*e);
  }
  vars.push_back("PS1=" + prompt);
  if (!bash && !startup.empty()) vars.push_back("ENV=" + startup);
  // Everything the child needs is made before the fork: after it only exec-safe calls run.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  ShellResult result;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = ShellError::kNoResources;
    if (!startup.empty()) unlink(startup.c_str());
    return result;
  }
  // Ctrl-C and Ctrl-\ typed in the shell reach the whole foreground group: they are the
  // shell's, not ours.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  terminal.Suspend();

  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGQUIT, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(report[0]);
    execve(argv[0], argv.data(), envp.data());
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    result.error = FromErrno(errno == ENOMEM ? ENOMEM : EAGAIN);
  } else {
    int err = 0;
    ssize_t got;
    while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof err)) {
      result.error = FromErrno(err);
    } else if (waited != pid || WIFSIGNALED(status)) {
      result.error = ShellError::kLost;
    } else {
      result.success = true;
    }
  }
  close(report[0]);

  terminal.Resume();
  terminal.Invalidate();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (!startup.empty()) unlink(startup.c_str());
  return result;
}

}  // namespace platform
