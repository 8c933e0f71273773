// Whole-process comparison of the text writer with the sqlite3 shell: the benchmark table
// exported to comma-separated UTF-8 with a double-quote qualifier and a title row (ours) and by
// `sqlite3 -csv -header`, for 100 000 and 1 000 000 rows. Each run is a child process; its wall
// time is the benchmark time and its peak resident memory a counter.
//
//   bench_text_export [benchmark options]      the comparison
//   bench_text_export --export DB SQL OUT      one export of a query by this library (the child)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2txt.h"

namespace {

constexpr const char* kQuery = "SELECT * FROM t";

// The child: one export by this library.
int RunExport(const std::string& db, const std::string& sql, const std::string& out) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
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

void Report(benchmark::State& state, const dvlbench::TChildRun& r, const std::string& out) {
  state.SetIterationTime(r.Seconds);
  state.counters["peak_MiB"] = r.PeakMiB;
  state.counters["out_MiB"] = static_cast<double>(dvl::FileSize(out)) / (1024.0 * 1024.0);
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Runs one side of the comparison: argv writes into out (our child) or to its standard output.
void Measure(benchmark::State& state, bool ours) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& db = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile(ours ? "dvl_bench_ours_" : "dvl_bench_sqlite3_", ".csv");
  for (auto _ : state) {
    try {
      const auto r = ours ? dvlbench::RunChild({dvlbench::SelfPath(), "--export", db, kQuery, out})
                          : dvlbench::RunChild({"sqlite3", "-csv", "-header", db, kQuery}, out);
      Report(state, r, out);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  dvl::DeleteFile(out);
}

void BM_DravolinCsv(benchmark::State& state) { Measure(state, true); }
void BM_Sqlite3Csv(benchmark::State& state) { Measure(state, false); }

BENCHMARK(BM_DravolinCsv)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3Csv)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--export") {
    try {
      return RunExport(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_text_export: %s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
