/*
 * Starts the program under test as a child process, turns its wait status into one number and
 * hands its output back as strings. Every start goes through Spawn, whose callers decide only
 * where stdin and stdout lead. RunCommand and RunCommandWithInput also wait, read the two capture
 * files and delete them. A caller of StartCommand or StartCommandPiped holds a pid that it must
 * pass to one of the wait functions once, which also frees the process entry.
 */
#include "command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dvl::test {

std::string CommandPath() { return DVL_COMMAND_PATH; }

namespace {

// Spawns dravolin in cwd with stdin from stdinFd (-1: /dev/null), stdout from addStdout,
// stderr into errFile.
template <class TAddStdout>
pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd, const std::string& errFile,
            TAddStdout addStdout, int stdinFd = -1) {
  // argv points into these strings, so the vector must be complete before the pointers are taken
  // and must live until posix_spawn returns.
  std::vector<std::string> all{CommandPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd < 0) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  addStdout(actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added. With the folder change last, relative output paths still
  // mean the caller's folder, while the program itself starts in cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + CommandPath());
  return pid;
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

pid_t StartCommand(const std::vector<std::string>& args, const std::string& cwd, const std::string& outFile,
                   const std::string& errFile) {
  return Spawn(args, cwd, errFile, [&](posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  });
}

pid_t StartCommandPiped(const std::vector<std::string>& args, const std::string& cwd, const std::string& errFile,
                        int& readFd) {
  int fds[2];
  // Close-on-exec keeps both ends out of the child, except for the copy that dup2 makes as its
  // stdout, which does not inherit the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  try {
    const pid_t pid = Spawn(args, cwd, errFile, [&](posix_spawn_file_actions_t& actions) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    });
    // The child now holds the writing end. If this copy stayed open, a reader of readFd would
    // never see the end of the output.
    close(fds[1]);
    readFd = fds[0];
    return pid;
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
}

int WaitCommand(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return StatusOf(status);
}

int WaitCommandAtMost(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // The status is polled about every 10 ms against a clock that setting the system time does not
  // move. With 0 seconds the loop is skipped and the program is killed at once.
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return StatusOf(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // Even a killed child must be waited for, or it stays behind as a zombie. Its status of 137 is
  // dropped in favour of -1.
  WaitCommand(pid);
  return -1;
}

TCommandResult RunCommand(const std::vector<std::string>& args, const std::string& cwd) {
  // Two runs in the same cwd share these names, so they must not overlap.
  const std::string out = cwd + "/.stdout", err = cwd + "/.stderr";
  TCommandResult r;
  r.Status = WaitCommand(StartCommand(args, cwd, out, err));
  r.Out = ReadBytes(out);
  r.Err = ReadBytes(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

TCommandResult RunCommandWithInput(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string& input) {
  const std::string out = cwd + "/.stdout", err = cwd + "/.stderr";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  pid_t pid = -1;
  try {
    pid = Spawn(
        args, cwd, err,
        [&](posix_spawn_file_actions_t& actions) {
          posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        },
        fds[0]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // With this copy closed, the writer's pipe breaks once the child is gone, instead of blocking
  // when it is full.
  close(fds[0]);
  // Written from a thread of its own: the program may print before it reads everything.
  std::thread writer([fd = fds[1], &input] {
    // A program that stops reading makes the write fail instead of raising SIGPIPE here.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;  // the program stopped reading
      done += static_cast<std::size_t>(n);
    }
    // Closing the writing end is what tells the program that its input is over.
    close(fd);
  });
  TCommandResult r;
  r.Status = WaitCommand(pid);
  // The child has ended by now, so a write still waiting fails and the join returns. The thread
  // refers to input, so it must finish before this function does.
  writer.join();
  r.Out = ReadBytes(out);
  r.Err = ReadBytes(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

TScratchDir::TScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dvl_cmd_XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TScratchDir::~TScratchDir() {
  std::error_code ec;
  // The error_code form reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, not an error.
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Text after the last line break counts as a line, but a final break adds none: "a\r\n\nb" gives
  // "a", "" and "b", and "a\n" gives just "a".
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ReadUtf8(const std::string& path) {
  std::string s = ReadBytes(path);
  if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  return s;
}

}  // namespace dvl::test
