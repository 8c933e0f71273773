// Reading a SQLite table through TSQLiteDataSet (every field AsString) beside a bare
// sqlite3_step loop reading every column with sqlite3_column_text: the dataset's overhead
// per field. The table (1 000 000 rows, 10 columns of mixed types) is generated once into a
// temporary file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kColumns = 10;

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The benchmark table, made on first use and deleted at exit.
const std::string& Table() {
  static const struct TFile {
    std::string Name = dvl::CreateUniqueTempFile("dvl_bench_dataset_", ".db");
    TFile() {
      sqlite3* db = nullptr;
      Check(sqlite3_open(Name.c_str(), &db), db);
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
      for (int i = 0; i < kRows; ++i) {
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
        else sqlite3_bind_text(st, 10, "a note, with a comma", -1, SQLITE_STATIC);
        Check(sqlite3_step(st), db);
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
      sqlite3_close(db);
    }
    ~TFile() { dvl::DeleteFile(Name); }
  } file;
  return file.Name;
}

void BM_BareStepColumnText(benchmark::State& state) {
  sqlite3* db = nullptr;
  // Opened as the dataset opens its connections.
  Check(sqlite3_open_v2(Table().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr), db);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &st, nullptr), db);
    std::size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < kColumns; ++c) {
        const unsigned char* s = sqlite3_column_text(st, c);
        if (s != nullptr) bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
  sqlite3_close(db);
}

void BM_DataSetAsString(benchmark::State& state) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  for (auto _ : state) {
    dvl::TSQLiteDataSet ds;
    ds.SetDatabaseName(Table());
    ds.SetTableName("t");
    ds.Open();
    std::size_t bytes = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
      for (dvl::TField* f : ds.Fields()) bytes += f->AsString().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

BENCHMARK(BM_BareStepColumnText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DataSetAsString)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints the usual table, then the ratio of the two (CPU time) and the overhead per field.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // CPU time: steadier than wall time on a shared machine; both loops run on one thread.
    for (const Run& r : runs) FTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();  // ms per iteration
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto bare = FTimes.find("BM_BareStepColumnText/iterations:3");
    const auto ds = FTimes.find("BM_DataSetAsString/iterations:3");
    if (bare == FTimes.end() || ds == FTimes.end()) return;
    const double perFieldNs = (ds->second - bare->second) * 1e6 / (double(kRows) * kColumns);
    std::printf("dataset / bare loop: %.2fx; overhead per field: %.1f ns\n", ds->second / bare->second, perFieldNs);
  }

 private:
  std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
