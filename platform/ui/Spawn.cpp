/*
 * Runs a program and folds its outcome into one int, and keeps a path from reading as an option.
 */
#include "platform/ui/Spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace dvl {

int RunProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's strings, which stay alive throughout the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // glibc reports a failed exec (missing program) as the error of posix_spawnp.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A handled signal can interrupt the wait while the child still has to be reaped, so wait
    // again.
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string PathArgument(const std::string& path) {
  if (!path.empty() && path[0] == '-') return "./" + path;
  return path;
}

}  // namespace dvl
