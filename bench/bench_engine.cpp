// Walking a 1 000 000-row SQLite table through TDVLDatasetDataEngine (First/Next/Eof, each
// column's field found once through FindFieldByColumn and cached in the column, every value
// read AsString) beside the same walk directly over the dataset: the engine's overhead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "engine/Dvlengdb.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"

namespace {

constexpr int kRows = 1000000;
using dvlbench::kColumns;
constexpr int kRounds = 6;

void OpenTable(dvl::TSQLiteDataSet& ds) {
  ds.SetDatabaseName(dvlbench::MixedTable(kRows));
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
  dvlbench::MixedTable(kRows);  // generate the table before anything is timed
  OverheadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
