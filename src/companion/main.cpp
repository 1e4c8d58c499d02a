// quillbinder-files: runs in the directory it is started in, like the program itself.
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "companion/companion.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  char cwd[PATH_MAX];
  companion::Environment env;
  env.start_dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  std::ios::sync_with_stdio(false);
  return companion::RunCompanion(args, env, std::cout, std::cerr, std::cin);
}
