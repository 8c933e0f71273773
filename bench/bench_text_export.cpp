// Whole-process comparison of the text writer with the sqlite3 shell: the same query over a
// table of mixed types exported to comma-separated UTF-8 with a double-quote qualifier
// (ours) and by `sqlite3 -csv -header`, for 100 000 and 1 000 000 rows. Each run is a child
// process; its wall time is the benchmark time and its peak resident memory (wait4) a counter.
//
//   bench_text_export [benchmark options]      the comparison
//   bench_text_export --export DB SQL OUT      one export by this library (the child)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2txt.h"

extern char** environ;

namespace {

constexpr int kTableRows = 1000000;

std::string WorkDir() { return std::string(DVL_BINARY_DIR) + "/bench_text_export_data/"; }
std::string DatabasePath() { return WorkDir() + "mixed.db"; }
std::string Query(int rows) {
  return "SELECT * FROM mixed WHERE id <= " + std::to_string(rows) + " ORDER BY id";
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

// Ten columns of the usual kinds: integers, text of several lengths (some with quotes and
// commas), a float, a currency amount, a date, a date-time, a Boolean.
void CreateDatabase() {
  const std::string path = DatabasePath();
  if (dvl::FileExists(path)) return;
  dvl::ForceDirectories(dvl::ExcludeTrailingPathDelimiter(WorkDir()));
  const std::string building = path + ".part";
  dvl::DeleteFile(building);
  sqlite3* db = nullptr;
  if (sqlite3_open(building.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + building);
  Exec(db,
       "CREATE TABLE mixed (id INTEGER PRIMARY KEY, name VARCHAR(30), city VARCHAR(20), amount REAL, "
       "price MONEY, qty INTEGER, day DATE, stamp DATETIME, active BOOLEAN, note VARCHAR(80))");
  Exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO mixed VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  const char* cities[] = {"Berlin", "Zürich", "New York", "São Paulo", "Kraków", "Tokyo"};
  char text[128];
  for (int i = 1; i <= kTableRows; ++i) {
    sqlite3_bind_int(st, 1, i);
    std::snprintf(text, sizeof text, "Customer %d", i * 7 % 100003);
    sqlite3_bind_text(st, 2, text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, cities[i % 6], -1, SQLITE_STATIC);
    sqlite3_bind_double(st, 4, (i % 10000) / 7.0);
    sqlite3_bind_double(st, 5, (i % 5000) * 1.25);
    sqlite3_bind_int(st, 6, i % 1000);
    std::snprintf(text, sizeof text, "20%02d-%02d-%02d", i % 25, i % 12 + 1, i % 28 + 1);
    sqlite3_bind_text(st, 7, text, -1, SQLITE_TRANSIENT);
    std::snprintf(text, sizeof text, "20%02d-%02d-%02d %02d:%02d:%02d", i % 25, i % 12 + 1, i % 28 + 1, i % 24,
                  i % 60, (i * 7) % 60);
    sqlite3_bind_text(st, 8, text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 9, i % 2);
    if (i % 4 == 0)
      std::snprintf(text, sizeof text, "Note \"%d\", with a comma", i);
    else
      std::snprintf(text, sizeof text, "plain note %d", i);
    sqlite3_bind_text(st, 10, text, -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  dvl::RenameFile(building, path);
}

// The child: one export by this library.
int RunExport(const std::string& db, const std::string& sql, const std::string& out) {
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(db);
  ds.SetSQLText(sql);
  ds.Open();
  dvl::TDravolinToText writer;
  writer.SetOptions(writer.Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(dvl::csDataSet);
  writer.SetDataSet(&ds);
  writer.SetCharacterSet(dvl::csUTF8);
  writer.SetSeparator(",");
  writer.SetTextQualifier("\"");
  writer.SetAddTitle(true);
  writer.SetBufferSize(1 << 16);
  writer.SetFileName(out);
  writer.Execute();
  return writer.ExportResult() == dvl::erCompleted ? 0 : 1;
}

struct ChildResult {
  double seconds = 0;
  double peakMiB = 0;
};

// Runs argv with stdout going to outFile (when given); the wall time and peak memory.
ChildResult RunChild(const std::vector<std::string>& args, const std::string& outFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss / 1024.0};
}

std::string SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("bench_text_export");
}

void Report(benchmark::State& state, const ChildResult& r, const std::string& out) {
  state.SetIterationTime(r.seconds);
  state.counters["peak_MiB"] = r.peakMiB;
  state.counters["out_MiB"] = static_cast<double>(dvl::FileSize(out)) / (1024.0 * 1024.0);
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DravolinCsv(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string out = WorkDir() + "dravolin_" + std::to_string(rows) + ".csv";
  ChildResult r;
  for (auto _ : state) {
    try {
      r = RunChild({SelfPath(), "--export", DatabasePath(), Query(rows), out}, "");
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    Report(state, r, out);
  }
}

void BM_Sqlite3Csv(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string out = WorkDir() + "sqlite3_" + std::to_string(rows) + ".csv";
  ChildResult r;
  for (auto _ : state) {
    try {
      r = RunChild({"sqlite3", "-csv", "-header", DatabasePath(), Query(rows)}, out);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    Report(state, r, out);
  }
}

BENCHMARK(BM_DravolinCsv)->Arg(100000)->Arg(kTableRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3Csv)->Arg(100000)->Arg(kTableRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--export") return RunExport(argv[2], argv[3], argv[4]);
    CreateDatabase();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_text_export: %s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
