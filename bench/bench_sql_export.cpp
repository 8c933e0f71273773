// 1 000 000 rows x 10 columns of a SQLite table exported as a SQL script of single-row
// INSERTs, beside the sqlite3 shell's ".mode insert" on the same query, and the same table
// as XML. The whole-process figures (wall time, peak memory) come from running each export
// in a child process: this program re-runs itself with "--child sql|xml FILE" for ours, and
// runs /usr/bin/sqlite3 for the shell; peak memory is the child's maximum resident set.
// A second size (250 000 rows) shows that peak memory does not grow with the row count.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2sql.h"
#include "writers/Dvl2xml.h"

extern char** environ;

namespace {

constexpr int kColumns = 10;
std::string gSelf;

// A benchmark table of `rows` rows and 10 columns of mixed types, made once per size and
// deleted at exit.
const std::string& Table(int rows) {
  static std::map<int, std::string> files;
  static const struct TCleanup {
    ~TCleanup() {
      for (auto& [n, f] : files) dvl::DeleteFile(f);
    }
  } cleanup;
  auto& name = files[rows];
  if (!name.empty()) return name;
  name = dvl::CreateUniqueTempFile("dvl_bench_sql_", ".db");
  sqlite3* db = nullptr;
  const std::string sql =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
      "CREATE TABLE t (Id INTEGER, Name VARCHAR(30), City VARCHAR(20), Amount REAL,"
      " Price MONEY, Qty INTEGER, Flag BOOLEAN, Day DATE, Stamp DATETIME, Note TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows - 1) +
      ") INSERT INTO t SELECT i, 'Customer ' || i,"
      " CASE i % 4 WHEN 0 THEN 'Berlin' WHEN 1 THEN 'Zürich' WHEN 2 THEN 'Москва' ELSE '北京' END,"
      " i * 1.25 + 0.3, (i % 100000) / 100.0, i % 50, i % 2,"
      " date('2010-01-01', '+' || (i % 5000) || ' days'),"
      " datetime('2010-01-01 00:00:00', '+' || (i * 37) || ' seconds'),"
      " CASE WHEN i % 10 = 0 THEN NULL ELSE 'a note, with a comma and ''quotes''' END FROM n;";
  char* error = nullptr;
  if (sqlite3_open(name.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error != nullptr ? error : sqlite3_errmsg(db));
    std::exit(1);
  }
  sqlite3_close(db);
  return name;
}

// The child's work: one export of the table into outFile.
int ChildExport(const std::string& kind, const std::string& table, const std::string& outFile) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName("t");
  ds.Open();
  std::unique_ptr<dvl::TDravolinToCellFile> writer;
  if (kind == "sql") {
    auto sql = std::make_unique<dvl::TDravolinToSQL>();
    sql->SetSQLQuote('\'');
    sql->SetTableName("t");
    sql->SetBufferSize(64 * 1024);
    writer = std::move(sql);
  } else {
    writer = std::make_unique<dvl::TDravolinToXML>();
  }
  writer->SetOptions(writer->Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer->SetAnimatedStatus(false);
  writer->SetCharacterSet(dvl::csUTF8);
  writer->SetColumnSource(dvl::csDataSet);
  writer->SetDataSet(&ds);
  writer->SetFileName(outFile);
  writer->Execute();
  return writer->ExportResult() == dvl::erCompleted ? 0 : 1;
}

struct TRunResult {
  double Seconds = 0;
  long PeakKiB = 0;
};

// Runs argv with stdout into outFile and measures wall time and peak resident memory.
TRunResult RunMeasured(const std::vector<std::string>& argv, const std::string& outFile) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  TRunResult r;
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.PeakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return r;
}

void Report(benchmark::State& state, const TRunResult& r, const std::string& outFile) {
  state.SetIterationTime(r.Seconds);
  state.counters["peak_MiB"] = static_cast<double>(r.PeakKiB) / 1024.0;
  state.counters["output_MB"] = static_cast<double>(dvl::FileSize(outFile)) / 1e6;
}

void BM_Sqlite3ShellModeInsert(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = Table(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_sqlite_", ".sql");
  for (auto _ : state)
    Report(state, RunMeasured({"/usr/bin/sqlite3", table, ".mode insert t", "SELECT * FROM t"}, out), out);
  dvl::DeleteFile(out);
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
}

void BM_OurExport(benchmark::State& state, const char* kind) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = Table(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_out_", kind[0] == 's' ? ".sql" : ".xml");
  const std::string log = out + ".log";
  for (auto _ : state) Report(state, RunMeasured({gSelf, "--child", kind, table, out}, log), out);
  dvl::DeleteFile(out);
  dvl::DeleteFile(log);
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
}

BENCHMARK(BM_Sqlite3ShellModeInsert)->Arg(1000000)->Arg(250000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OurExport, sql_single_row_inserts, "sql")->Arg(1000000)->Arg(250000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OurExport, xml_generic, "xml")->Arg(1000000)->Arg(250000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return ChildExport(argv[2], argv[3], argv[4]);
  gSelf = dvl::ExpandFileName(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
