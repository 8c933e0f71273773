// Whole-process runs of the HTML and JSON writers beside the sqlite3 shell's -html and -json
// output modes on the same query of the benchmark table (1 000 000 rows, 10 columns of mixed
// types, the table of bench_dataset), in the same run: wall time and peak resident memory of
// each process (wait4's ru_maxrss, which includes the parent's resident size at the spawn, printed
// as the floor). The exports also run at a tenth of the rows to show that
// their memory does not grow with the row count.
//
//   bench_web_export [ROWS]        ROWS defaults to 1000000
//
// The program runs its own exports as child processes ("bench_web_export --export FORMAT DB
// OUT") so that each figure is a whole process, as the shell's are.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2html.h"
#include "writers/Dvl2json.h"

extern char** environ;

namespace {

constexpr const char* kQuery = "SELECT * FROM t";

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The benchmark table of bench_dataset with Rows rows.
void MakeTable(const std::string& path, int rows) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  Check(sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE t (Id INTEGER, Name VARCHAR(30), City VARCHAR(20), Amount REAL,"
                     " Price MONEY, Qty INTEGER, Flag BOOLEAN, Day DATE, Stamp DATETIME, Note TEXT);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr), db);
  const char* cities[] = {"Berlin", "München", "Zürich", "Paris", "London", "Москва", "北京"};
  char text[64];
  for (int i = 0; i < rows; ++i) {
    sqlite3_bind_int64(st, 1, i);
    std::snprintf(text, sizeof text, "Customer %d", i);
    sqlite3_bind_text(st, 2, text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, cities[i % 7], -1, SQLITE_STATIC);
    sqlite3_bind_double(st, 4, i * 1.25 + 0.3);
    sqlite3_bind_double(st, 5, (i % 100000) / 100.0);
    sqlite3_bind_int(st, 6, i % 50);
    sqlite3_bind_int(st, 7, i % 2);
    std::snprintf(text, sizeof text, "20%02d-%02d-%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28);
    sqlite3_bind_text(st, 8, text, -1, SQLITE_TRANSIENT);
    std::snprintf(text, sizeof text, "20%02d-%02d-%02d %02d:%02d:%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28,
                  i % 24, i % 60, (i / 7) % 60);
    sqlite3_bind_text(st, 9, text, -1, SQLITE_TRANSIENT);
    if (i % 10 == 0) sqlite3_bind_null(st, 10);
    else sqlite3_bind_text(st, 10, "a note, with <markup> & a \"quote\"", -1, SQLITE_STATIC);
    Check(sqlite3_step(st), db);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// The child's work: one export of the table into OUT.
int Export(const std::string& format, const std::string& db, const std::string& out) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(db);
  ds.SetSQLText(kQuery);
  ds.Open();
  std::unique_ptr<dvl::TDravolinToCellFile> writer;
  if (format == "html") writer = std::make_unique<dvl::TDravolinToHTML>();
  else writer = std::make_unique<dvl::TDravolinToJSON>();
  writer->SetOptions(writer->Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer->SetAnimatedStatus(false);
  writer->SetCharacterSet(dvl::csUTF8);
  writer->SetColumnSource(dvl::csDataSet);
  writer->SetDataSet(&ds);
  writer->SetFileName(out);
  writer->Execute();
  return writer->ExportResult() == dvl::erCompleted ? 0 : 1;
}

struct TRun {
  double Seconds = 0;
  long PeakKiB = 0;
};

// Runs argv with its standard output in outFile; wall time and peak memory of the process.
TRun Measure(const std::vector<std::string>& argv, const std::string& outFile) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.empty() ? "/dev/null" : outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  TRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return run;
}

long long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--export") return Export(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::string(argv[1]) == "--make") {
    MakeTable(argv[2], std::atoi(argv[3]));
    return 0;
  }
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  exe[n] = '\0';

  const std::string big = dvl::CreateUniqueTempFile("dvl_bench_web_", ".db");
  const std::string small = dvl::CreateUniqueTempFile("dvl_bench_web_small_", ".db");
  dvl::DeleteFile(big);
  dvl::DeleteFile(small);
  // The tables are made by child processes so that this process stays small: a spawned
  // process's peak memory starts from its parent's at the time of the spawn.
  Measure({exe, "--make", big, std::to_string(rows)}, "");
  Measure({exe, "--make", small, std::to_string(rows / 10)}, "");
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_web_out_", ".txt");

  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf("%d rows x 10 columns, query \"%s\"; floor of the peak figures: %ld KiB\n", rows, kQuery,
              self.ru_maxrss);
  std::printf("%-26s %10s %14s %14s\n", "process", "wall s", "peak RSS KiB", "output bytes");
  auto report = [&](const char* name, const TRun& r) {
    std::printf("%-26s %10.2f %14ld %14lld\n", name, r.Seconds, r.PeakKiB, FileSize(out));
  };
  for (const std::string format : {"html", "json"}) {
    report(("sqlite3 -" + format).c_str(), Measure({"sqlite3", "-" + format, "-readonly", big, kQuery}, out));
    report(("dravolin " + format).c_str(), Measure({exe, "--export", format, big, out}, ""));
    report(("dravolin " + format + " (rows/10)").c_str(), Measure({exe, "--export", format, small, out}, ""));
  }
  dvl::DeleteFile(big);
  dvl::DeleteFile(small);
  dvl::DeleteFile(out);
  return 0;
}
