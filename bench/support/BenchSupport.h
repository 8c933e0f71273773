// What the benchmarks share: the benchmark table (10 columns of mixed types in a SQLite file)
// and whole-process runs of a child with its wall time and peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Files.h"

extern char** environ;

namespace dvlbench {

inline constexpr int kColumns = 10;
inline constexpr const char* kTableName = "t";

struct TChildRun {
  double Seconds = 0;
  double PeakMiB = 0;
  double UserSeconds = 0;    // CPU time of the child
  double SystemSeconds = 0;
};

// Runs argv (searched on PATH) with its standard output in stdoutFile (/dev/null when empty);
// its wall time and peak resident memory. A child's peak includes its parent's resident size at
// the spawn, so the parent keeps small: it never loads a table itself. Throws when the child
// cannot start or fails.
inline TChildRun RunChild(const std::vector<std::string>& argv, const std::string& stdoutFile = "") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.empty() ? "/dev/null" : stdoutFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  TChildRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.UserSeconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  run.SystemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return run;
}

// This program's own path, for running it again as a child.
inline std::string SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("cannot find the program's own path");
  return std::string(buf, static_cast<std::size_t>(n));
}

// Creates table t with `rows` rows in a new SQLite file: integers, texts of several lengths and
// scripts (a note with a comma, markup and both quote characters, NULL in every tenth row), a
// float, a currency amount, a Boolean, a date and a date-time. The sqlite3 shell builds it, so
// this process never holds the table.
inline void MakeMixedTable(const std::string& path, int rows) {
  const std::string sql =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
      "CREATE TABLE t (Id INTEGER, Name VARCHAR(30), City VARCHAR(20), Amount REAL,"
      " Price MONEY, Qty INTEGER, Flag BOOLEAN, Day DATE, Stamp DATETIME, Note TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows - 1) +
      ") INSERT INTO t SELECT i, 'Customer ' || i,"
      " CASE i % 7 WHEN 0 THEN 'Berlin' WHEN 1 THEN 'München' WHEN 2 THEN 'Zürich' WHEN 3 THEN 'Paris'"
      " WHEN 4 THEN 'London' WHEN 5 THEN 'Москва' ELSE '北京' END,"
      " i * 1.25 + 0.3, (i % 100000) / 100.0, i % 50, i % 2,"
      " date('2010-01-01', '+' || (i % 5000) || ' days'),"
      " datetime('2010-01-01 00:00:00', '+' || (i * 37) || ' seconds'),"
      " CASE WHEN i % 10 = 0 THEN NULL ELSE 'a note, with <markup> & \"quotes\" ''too''' END FROM n;";
  dvl::DeleteFile(path);
  RunChild({"sqlite3", path, sql});
}

// The benchmark table with `rows` rows in a temporary file, made once per size in this process
// and deleted at exit.
inline const std::string& MixedTable(int rows) {
  static struct TFiles {
    std::map<int, std::string> Names;
    ~TFiles() {
      for (auto& [n, name] : Names) dvl::DeleteFile(name);
    }
  } files;
  std::string& name = files.Names[rows];
  if (name.empty()) {
    name = dvl::CreateUniqueTempFile("dvl_bench_", ".db");
    MakeMixedTable(name, rows);
  }
  return name;
}

}  // namespace dvlbench
