// A PostgreSQL server in a temporary folder, reachable only through a Unix socket there, for
// tests that read from or load into a real server. When the tests run as root the server runs
// as "nobody" (the server refuses root). Header-only: this folder makes no test program.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Spawn.h"

namespace dvl::test {

class TTempPostgres {
 public:
  static constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin";
  // Whether the server programs are installed (tests skip without them).
  static bool ServerInstalled() { return ::access((std::string(kPgBin) + "/initdb").c_str(), X_OK) == 0; }

  explicit TTempPostgres(const std::filesystem::path& dir) : FDir(dir), FPort(std::to_string(20000 + ::getpid() % 20000)) {
    std::filesystem::create_directories(FDir);
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr) throw std::runtime_error("no user nobody to run the server");
      FRunAs = {"runuser", "-u", "nobody", "--"};
      if (::chown(FDir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw std::runtime_error("chown failed");
    }
    const std::string bin = kPgBin;
    if (Run({bin + "/initdb", "-D", Data(), "-U", "postgres", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8", "--no-instructions"}) != 0)
      throw std::runtime_error("initdb failed");
    if (Run({bin + "/pg_ctl", "-s", "-D", Data(), "-l", Path("server.log"), "-w", "-o",
             "-p " + FPort + " -k " + FDir.string() + " -c listen_addresses=''", "start"}) != 0)
      throw std::runtime_error("the server did not start: " + ReadText(Path("server.log")));
    FStarted = true;
  }
  ~TTempPostgres() {
    if (FStarted) Run({std::string(kPgBin) + "/pg_ctl", "-s", "-D", Data(), "-m", "fast", "-w", "stop"});
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
  TTempPostgres(const TTempPostgres&) = delete;
  TTempPostgres& operator=(const TTempPostgres&) = delete;

  // The connection string of the superuser on a database ("postgres" by default).
  std::string ConnInfo(const std::string& database = "postgres") const {
    return "host=" + FDir.string() + " port=" + FPort + " user=postgres dbname=" + database;
  }
  // psql with the arguments, stopping at the first error; output to outFile.
  int Psql(std::vector<std::string> args, const std::string& outFile) {
    std::vector<std::string> argv = {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", FDir.string(), "-p", FPort,
                                     "-U", "postgres", "-d", "postgres", "-o", outFile};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  std::string Path(const std::string& name) const { return (FDir / name).string(); }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string Data() const { return (FDir / "data").string(); }
  // Runs a server program as the server's user.
  int Run(const std::vector<std::string>& argv) {
    std::vector<std::string> full = FRunAs;
    full.insert(full.end(), argv.begin(), argv.end());
    return RunProgram(full);
  }

  std::filesystem::path FDir;
  std::string FPort;
  std::vector<std::string> FRunAs;
  bool FStarted = false;
};

}  // namespace dvl::test
