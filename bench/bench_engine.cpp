// Walking a 1 000 000-row SQLite table through TDVLDatasetDataEngine (First/Next/Eof, each
// column's field found once through FindFieldByColumn and cached in the column, every value
// read AsString) beside the same walk directly over the dataset: the engine's overhead.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/Dvlengdb.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kColumns = 10;
constexpr int kRounds = 6;

// The benchmark table (10 columns of mixed types), made on first use and deleted at exit.
const std::string& Table() {
  static const struct TFile {
    std::string Name = dvl::CreateUniqueTempFile("dvl_bench_engine_", ".db");
    TFile() {
      sqlite3* db = nullptr;
      const std::string sql =
          "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
          "CREATE TABLE t (Id INTEGER, Name VARCHAR(30), City VARCHAR(20), Amount REAL,"
          " Price MONEY, Qty INTEGER, Flag BOOLEAN, Day DATE, Stamp DATETIME, Note TEXT);"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(kRows - 1) +
          ") INSERT INTO t SELECT i, 'Customer ' || i,"
          " CASE i % 4 WHEN 0 THEN 'Berlin' WHEN 1 THEN 'Zürich' WHEN 2 THEN 'Москва' ELSE '北京' END,"
          " i * 1.25 + 0.3, (i % 100000) / 100.0, i % 50, i % 2,"
          " date('2010-01-01', '+' || (i % 5000) || ' days'),"
          " datetime('2010-01-01 00:00:00', '+' || (i * 37) || ' seconds'),"
          " CASE WHEN i % 10 = 0 THEN NULL ELSE 'a note, with a comma' END FROM n;";
      char* error = nullptr;
      if (sqlite3_open(Name.c_str(), &db) != SQLITE_OK ||
          sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error != nullptr ? error : sqlite3_errmsg(db));
        std::exit(1);
      }
      sqlite3_close(db);
    }
    ~TFile() { dvl::DeleteFile(Name); }
  } file;
  return file.Name;
}

void OpenTable(dvl::TSQLiteDataSet& ds) {
  ds.SetDatabaseName(Table());
  ds.SetTableName("t");
  ds.Open();
}

void BM_DataSetWalk(benchmark::State& state) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  for (auto _ : state) {
    dvl::TSQLiteDataSet ds;
    OpenTable(ds);
    std::size_t bytes = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
      for (dvl::TField* f : ds.Fields()) bytes += f->AsString().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void BM_EngineWalk(benchmark::State& state) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  for (auto _ : state) {
    dvl::TSQLiteDataSet ds;
    OpenTable(ds);
    dvl::TDVLDatasetDataEngine engine;
    engine.SetDataset(&ds);
    dvl::TDVLColumns columns;
    dvl::TDVLColumnBands bands;
    engine.FillColumns(columns, bands, false);
    std::size_t bytes = 0;
    for (engine.First(); !engine.Eof(); engine.Next())
      for (int c = 0; c < columns.Count(); ++c) {
        dvl::TDVLColumn& column = columns[c];
        if (column.Field() == nullptr) column.SetField(engine.FindFieldByColumn(&column));
        bytes += column.Field()->AsString().size();
      }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// Prints the usual table, then the engine's overhead over the direct walk: the fastest
// run of each, and the median of the rounds' ratios.
class OverheadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) FTimes[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::vector<double>& direct = FTimes["BM_DataSetWalk"];
    const std::vector<double>& engine = FTimes["BM_EngineWalk"];
    const std::size_t n = std::min(direct.size(), engine.size());
    if (n == 0) return;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < n; ++i) ratios.push_back(engine[i] / direct[i]);
    std::sort(ratios.begin(), ratios.end());
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    const double bestDirect = *std::min_element(direct.begin(), direct.end());
    const double bestEngine = *std::min_element(engine.begin(), engine.end());
    std::printf("fastest: dataset walk %.0f ms, engine walk %.0f ms (%+.1f%%); "
                "median overhead of %zu rounds: %+.1f%%\n",
                bestDirect, bestEngine, (bestEngine / bestDirect - 1) * 100, n,
                (median - 1) * 100);
  }

 private:
  std::map<std::string, std::vector<double>> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Single walks, alternating, so that both see the same load on a busy machine; the
  // fastest of each is compared.
  for (int round = 0; round < kRounds; ++round) {
    benchmark::RegisterBenchmark("BM_DataSetWalk", BM_DataSetWalk)
        ->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_EngineWalk", BM_EngineWalk)
        ->Unit(benchmark::kMillisecond)->Iterations(1);
  }
  Table();  // generate the table before anything is timed
  OverheadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
