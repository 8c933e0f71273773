// Reading a SQLite table through TSQLiteDataSet (every field AsString) beside a bare
// sqlite3_step loop reading every column with sqlite3_column_text: the dataset's overhead
// per field. The table is the shared benchmark table with 1 000 000 rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"

namespace {

constexpr int kRows = 1000000;
using dvlbench::kColumns;

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

void BM_BareStepColumnText(benchmark::State& state) {
  sqlite3* db = nullptr;
  // Opened as the dataset opens its connections.
  Check(sqlite3_open_v2(dvlbench::MixedTable(kRows).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr), db);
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
    ds.SetDatabaseName(dvlbench::MixedTable(kRows));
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
