// quillbinder-files: runs in the directory it is started in, like the program itself.
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "companion/files/program_dir.h"

// Collects the arguments after the program's name, the current directory (or "." when it cannot be
// had) and the share directory found from the executable's own path, then returns RunCompanion's
// result as the exit code.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  char cwd[PATH_MAX];
  companion::Environment env;
  env.start_dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  char exe[PATH_MAX];
  // readlink writes no closing zero, so the length `n` bounds the string.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  platform::PosixFileSystem fs;
  if (n > 0) env.share_dir = companion::FindShareDir(fs, std::string(exe, static_cast<size_t>(n)));
  std::ios::sync_with_stdio(false);
  return companion::RunCompanion(args, env, fs, std::cout, std::cerr, std::cin);
}
