// 1 000 000 rows x 10 columns of the benchmark table as an XLSX workbook, beside a C program
// linked to libxlsxwriter in constant-memory mode (bench/peers/xlsx_libxlsxwriter.c) writing the
// same rows from the same SQLite table. The runs alternate, each a child process: wall time,
// CPU time (user + system) and peak resident memory. Ours runs with the package compressed on
// one thread and on four (CompressionThreads), both at zlib's default level; a second size
// (100 000 rows) shows that peak memory does not grow with the row count.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2xlsx.h"

namespace {

using dvlbench::kColumns;
std::string gSelf;
// The peer is built beside the benchmark programs.
const std::string kPeer = dvl::ExtractFilePath(dvlbench::SelfPath()) + "bench_peer_xlsx_libxlsxwriter";

int ChildExport(const std::string& table, const std::string& outFile, int threads) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName(dvlbench::kTableName);
  ds.Open();
  dvl::TDravolinToXLSX xlsx;
  xlsx.SetOptions(xlsx.Options() - dvl::TDVOptions{dvl::soShowMessage});
  xlsx.SetAnimatedStatus(false);
  xlsx.SetColumnSource(dvl::csDataSet);
  xlsx.SetDataSet(&ds);
  xlsx.SetCompressionThreads(threads);
  xlsx.SetFileName(outFile);
  xlsx.Execute();
  return xlsx.ExportResult() == dvl::erCompleted ? 0 : 1;
}

void Report(benchmark::State& state, const dvlbench::TChildRun& r, const std::string& outFile) {
  state.SetIterationTime(r.Seconds);
  state.counters["cpu_s"] = r.UserSeconds + r.SystemSeconds;
  state.counters["user_s"] = r.UserSeconds;
  state.counters["sys_s"] = r.SystemSeconds;
  state.counters["peak_MiB"] = r.PeakMiB;
  state.counters["file_MB"] = static_cast<double>(dvl::FileSize(outFile)) / 1e6;
}

// threads 0: the peer.
void BM_XlsxAlternating(benchmark::State& state, int threads) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile(threads > 0 ? "dvl_bench_xlsx_" : "dvl_bench_lxw_", ".xlsx");
  for (auto _ : state) {
    if (threads > 0)
      Report(state, dvlbench::RunChild({gSelf, "--child", table, out, std::to_string(threads)}), out);
    else
      Report(state, dvlbench::RunChild({kPeer, table, dvlbench::kTableName, out}), out);
  }
  dvl::DeleteFile(out);
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
}

void BM_LibxlsxwriterPeer(benchmark::State& state) { BM_XlsxAlternating(state, 0); }
void BM_OurXlsxOneThread(benchmark::State& state) { BM_XlsxAlternating(state, 1); }
void BM_OurXlsxFourThreads(benchmark::State& state) { BM_XlsxAlternating(state, 4); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return ChildExport(argv[2], argv[3], std::atoi(argv[4]));
  gSelf = dvlbench::SelfPath();
  benchmark::Initialize(&argc, argv);
  // Alternating rounds: peer, ours on one thread, ours on four, ... for each size.
  for (int rows : {1000000, 100000}) {
    for (int round = 0; round < 2; ++round) {
      benchmark::RegisterBenchmark("BM_LibxlsxwriterPeer", BM_LibxlsxwriterPeer)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark("BM_OurXlsxOneThread", BM_OurXlsxOneThread)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark("BM_OurXlsxFourThreads", BM_OurXlsxFourThreads)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
