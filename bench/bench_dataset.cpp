// Reading a SQLite table through TSQLiteDataSet (every field AsString) beside a bare
// sqlite3_step loop reading every column with sqlite3_column_text: the dataset's overhead
// per field, with the dataset reading ahead in its second thread (the default) and without.
// The table is the shared benchmark table with 1 000 000 rows.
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

void DataSetAsString(benchmark::State& state, bool readAhead) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  for (auto _ : state) {
    dvl::TSQLiteDataSet ds;
    ds.SetDatabaseName(dvlbench::MixedTable(kRows));
    ds.SetTableName("t");
    ds.SetReadAhead(readAhead);
    ds.Open();
    std::size_t bytes = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
      for (dvl::TField* f : ds.Fields()) bytes += f->AsString().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void BM_DataSetAsString(benchmark::State& state) { DataSetAsString(state, true); }
void BM_DataSetAsStringOneThread(benchmark::State& state) { DataSetAsString(state, false); }

BENCHMARK(BM_BareStepColumnText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DataSetAsString)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DataSetAsStringOneThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Prints the usual table, then the ratios to the bare loop (wall time) and the overhead per field.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Wall time: reading ahead puts part of the work in a second thread.
    for (const Run& r : runs) FTimes[r.benchmark_name()] = r.GetAdjustedRealTime();  // ms per iteration
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto bare = FTimes.find("BM_BareStepColumnText/iterations:3/real_time");
    if (bare == FTimes.end()) return;
    for (const char* name : {"BM_DataSetAsString", "BM_DataSetAsStringOneThread"}) {
      const auto ds = FTimes.find(std::string(name) + "/iterations:3/real_time");
      if (ds == FTimes.end()) continue;
      const double perFieldNs = (ds->second - bare->second) * 1e6 / (double(kRows) * kColumns);
      std::printf("%s / bare loop: %.2fx; overhead per field: %.1f ns\n", name, ds->second / bare->second, perFieldNs);
    }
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
