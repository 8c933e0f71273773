// 100 000 rows x 10 columns of the benchmark table to an RTF document (one table, one row per
// record), and 25 000 rows to show that peak memory does not grow with the row count: the
// body goes to a temporary file once it passes 1 MiB. Each run is a whole process (wall time,
// user and system CPU time and peak memory of the child); there is no peer. The fastest of the
// rounds is printed per size.
//
// Threads: the export runs on the main thread while the SQLite dataset reads ahead on a second
// one (and the output file hands full buffers to the system on a third).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2rtf.h"

namespace {

constexpr int kRounds = 3;
using dvlbench::kColumns;
std::string gSelf;

// The child's work: the table into an RTF document.
int ChildExport(const std::string& table, const std::string& outFile) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName(dvlbench::kTableName);
  ds.Open();
  dvl::TDravolinToRTF writer;
  writer.SetOptions(writer.Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetAddTitle(true);
  writer.SetColumnSource(dvl::csDataSet);
  writer.SetDataSet(&ds);
  writer.SetFileName(outFile);
  writer.Execute();
  return writer.ExportResult() == dvl::erCompleted ? 0 : 1;
}

struct TBest {
  dvlbench::TChildRun Run;
  double OutputMB = 0;
  bool Set = false;
};
std::map<int, TBest> gBest;

void BM_OurRtf(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_ours_", ".rtf");
  for (auto _ : state) {
    const dvlbench::TChildRun r = dvlbench::RunChild({gSelf, "--child", table, out});
    state.SetIterationTime(r.Seconds);
    state.counters["peak_MiB"] = r.PeakMiB;
    state.counters["user_s"] = r.UserSeconds;
    state.counters["sys_s"] = r.SystemSeconds;
    state.counters["output_MB"] = static_cast<double>(dvl::FileSize(out)) / 1e6;
    TBest& best = gBest[rows];
    if (!best.Set || r.Seconds < best.Run.Seconds) best = {r, static_cast<double>(dvl::FileSize(out)) / 1e6, true};
  }
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
  dvl::DeleteFile(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return ChildExport(argv[2], argv[3]);
  gSelf = dvlbench::SelfPath();
  benchmark::Initialize(&argc, argv);
  for (const int rows : {100000, 25000}) {
    dvlbench::MixedTable(rows);  // the tables exist before anything is timed
    for (int round = 0; round < kRounds; ++round)
      benchmark::RegisterBenchmark("BM_OurRtf", BM_OurRtf)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [rows, best] : gBest)
    std::printf("%d rows: fastest run %.0f ms wall, %.0f ms user + %.0f ms system CPU, peak %.1f MiB, %.1f MB of RTF\n",
                rows, best.Run.Seconds * 1e3, best.Run.UserSeconds * 1e3, best.Run.SystemSeconds * 1e3, best.Run.PeakMiB,
                best.OutputMB);
  benchmark::Shutdown();
  return 0;
}
