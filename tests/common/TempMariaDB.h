// A MariaDB server in a temporary folder, reachable only through a Unix socket there, for
// tests that load scripts into a real server. When the tests run as root the server runs as
// "mysql" (the package's user; the folder is handed to it), else as the test's user. The
// account of that user (root, or the test's user) logs in over the socket without a password.
// Header-only: this folder makes no test program.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/RunWithFiles.h"

extern char** environ;

namespace dvl::test {

class TTempMariaDB {
 public:
  static constexpr const char* kServer = "/usr/sbin/mariadbd";
  static constexpr const char* kInstallDb = "/usr/bin/mariadb-install-db";
  static constexpr const char* kClient = "/usr/bin/mariadb";
  // Whether the server and the client are installed (tests skip without them).
  static bool ServerInstalled() {
    return ::access(kServer, X_OK) == 0 && ::access(kInstallDb, X_OK) == 0 && ::access(kClient, X_OK) == 0;
  }

  explicit TTempMariaDB(const std::filesystem::path& dir) : FDir(dir) {
    // Temporary tables in a folder of its own: servers started side by side share nothing.
    std::filesystem::create_directories(FDir / "tmp");
    const passwd* self = ::getpwuid(::geteuid());
    if (self == nullptr) throw std::runtime_error("the test's user has no name");
    FUser = self->pw_name;
    std::string runAs = FUser;
    if (::geteuid() == 0) {
      const passwd* mysql = ::getpwnam("mysql");
      if (mysql == nullptr) throw std::runtime_error("no user mysql to run the server");
      runAs = "mysql";
      for (const std::filesystem::path& p : {FDir, FDir / "tmp"})
        if (::chown(p.c_str(), mysql->pw_uid, mysql->pw_gid) != 0) throw std::runtime_error("chown failed");
    }
    if (RunWithFiles({kInstallDb, "--no-defaults", "--datadir=" + Path("data"), "--user=" + runAs, "--skip-test-db",
                      "--auth-root-authentication-method=socket", "--tmpdir=" + Path("tmp")},
                     "", Path("install.log")) != 0)
      throw std::runtime_error("mariadb-install-db failed: " + ReadText(Path("install.log")));
    const std::vector<std::string> argv = {kServer, "--no-defaults", "--datadir=" + Path("data"), "--socket=" + Socket(),
                                           "--skip-networking", "--user=" + runAs, "--pid-file=" + Path("pid"), "--tmpdir=" + Path("tmp"),
                                           "--log-error=" + Path("server.log")};
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, Path("server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = ::posix_spawn(&FPid, kServer, &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("the server did not start");
    // Ready when it answers on its socket (a few seconds).
    for (int i = 0; i < 600; ++i) {
      if (std::filesystem::exists(Socket()) &&
          RunWithFiles({kClient, "--no-defaults", "--socket=" + Socket(), "-u", FUser, "-e", "SELECT 1"}, "",
                       Path("ping.out")) == 0)
        return;
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Stop();
    throw std::runtime_error("the server did not start: " + ReadText(Path("server.log")));
  }
  ~TTempMariaDB() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
  TTempMariaDB(const TTempMariaDB&) = delete;
  TTempMariaDB& operator=(const TTempMariaDB&) = delete;

  // The client on a database (none: ""), stopping at the first error, reading standard
  // input from inFile ("": none) and writing its output to outFile; the arguments follow.
  int Client(const std::string& database, std::vector<std::string> args, const std::string& inFile,
             const std::string& outFile) const {
    std::vector<std::string> argv = {kClient, "--no-defaults", "--socket=" + Socket(), "-u", FUser,
                                     "--default-character-set=utf8mb4", "--batch", "--raw"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!database.empty()) argv.push_back(database);
    return RunWithFiles(argv, inFile, outFile);
  }
  std::string Socket() const { return Path("sock"); }
  const std::string& User() const { return FUser; }
  std::string Path(const std::string& name) const { return (FDir / name).string(); }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  void Stop() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
  }

  std::filesystem::path FDir;
  std::string FUser;
  pid_t FPid = -1;
};

}  // namespace dvl::test
