// Runs the built dravolin program in a folder of its own and collects what it printed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dvl::test {

// The program under test (DVL_COMMAND_PATH, given by the build).
std::string CommandPath();

struct TCommandResult {
  int Status = -1;  // exit status; 128 + n when signal n ended the program
  std::string Out;  // stdout
  std::string Err;  // stderr
};

// Runs dravolin with args in the folder cwd, stdin from /dev/null.
TCommandResult RunCommand(const std::vector<std::string>& args, const std::string& cwd);

// As RunCommand, with input written into its stdin through a pipe, as `printf ... | dravolin`
// does.
TCommandResult RunCommandWithInput(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string& input);
// Starts dravolin without waiting: stdout and stderr go to the files given. Returns its pid.
pid_t StartCommand(const std::vector<std::string>& args, const std::string& cwd, const std::string& outFile,
                   const std::string& errFile);
// Starts dravolin with stdout on a pipe and stderr into errFile. Returns its pid and puts the
// reading end of the pipe (close-on-exec) into readFd.
pid_t StartCommandPiped(const std::vector<std::string>& args, const std::string& cwd, const std::string& errFile,
                        int& readFd);
// Waits for a started program and returns its status as RunCommand does.
int WaitCommand(pid_t pid);
// As WaitCommand, but a program still running after the given seconds is killed and -1
// returned: a guard against a hang, not a measurement.
int WaitCommandAtMost(pid_t pid, int seconds);

// A new empty folder below the temporary folder, removed by the destructor.
class TScratchDir {
 public:
  TScratchDir();
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// The lines of a text, split at CR LF or LF.
std::vector<std::string> Lines(const std::string& text);
// A UTF-8 file's text without its byte-order mark.
std::string ReadUtf8(const std::string& path);

}  // namespace dvl::test
