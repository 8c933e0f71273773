// 1 000 000 rows x 10 columns of the benchmark table to a PDF document, beside a small C
// program linked to libharu that draws the same rows from the same SQLite table as a paged
// table with a standard font (bench/peers/pdf_libharu_peer.c). Each run is a whole process
// (wall time, user + system time and peak memory of the child); the two take turns in every
// round, so that they see the same load on a busy machine, and the fastest run of each and the
// median of the rounds' ratios are printed. A second size (250 000 rows) shows that our peak
// memory does not grow with the row count (libharu holds the whole document until it saves).
//
// Threads: ours runs the export on the main thread while the SQLite dataset reads ahead on a
// second one (and the output file hands full buffers to the system on a third); the peer runs
// on one thread.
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
#include "writers/Dvl2pdf.h"

namespace {

constexpr int kRounds = 3;
using dvlbench::kColumns;
std::string gSelf;

// The child's work: the table into a PDF document with the writer's defaults.
int ChildExport(const std::string& table, const std::string& outFile) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName(dvlbench::kTableName);
  ds.Open();
  dvl::TDravolinToPDF writer;
  writer.SetOptions(writer.Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetAddTitle(true);
  writer.SetColumnSource(dvl::csDataSet);
  writer.SetDataSet(&ds);
  writer.SetFileName(outFile);
  writer.Execute();
  return writer.ExportResult() == dvl::erCompleted ? 0 : 1;
}

struct TTimes {
  std::vector<double> Wall, Cpu, Peak;
};
std::map<std::string, TTimes> gTimes;

void Report(benchmark::State& state, const std::string& name, const dvlbench::TChildRun& r,
            const std::string& outFile, int rows) {
  state.SetIterationTime(r.Seconds);
  state.counters["cpu_s"] = (r.UserSeconds + r.SystemSeconds);
  state.counters["peak_MiB"] = r.PeakMiB;
  state.counters["output_MB"] = static_cast<double>(dvl::FileSize(outFile)) / 1e6;
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
  TTimes& t = gTimes[name + "/" + std::to_string(rows)];
  t.Wall.push_back(r.Seconds);
  t.Cpu.push_back((r.UserSeconds + r.SystemSeconds));
  t.Peak.push_back(r.PeakMiB);
}

void BM_OurPdf(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_ours_", ".pdf");
  for (auto _ : state) Report(state, "ours", dvlbench::RunChild({gSelf, "--child", table, out}), out, rows);
  dvl::DeleteFile(out);
}

void BM_LibharuPeer(benchmark::State& state) {
#ifndef DVL_PDF_PEER
  state.SkipWithError("the peer was not built: libhpdf-dev is not installed");
  return;
#else
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_peer_", ".pdf");
  for (auto _ : state) Report(state, "peer", dvlbench::RunChild({DVL_PDF_PEER, table, out}), out, rows);
  dvl::DeleteFile(out);
#endif
}

double Best(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double Most(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* size : {"1000000", "250000"}) {
      const TTimes& ours = gTimes[std::string("ours/") + size];
      const TTimes& peer = gTimes[std::string("peer/") + size];
      const std::size_t n = std::min(ours.Wall.size(), peer.Wall.size());
      if (n == 0) continue;
      std::vector<double> ratios;
      for (std::size_t i = 0; i < n; ++i) ratios.push_back(ours.Wall[i] / peer.Wall[i]);
      std::sort(ratios.begin(), ratios.end());
      const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
      std::printf("%s rows: fastest wall ours %.2f s, libharu peer %.2f s (%.2fx); user+sys ours %.2f s, peer %.2f s "
                  "(%.2fx); peak ours %.1f MiB, peer %.1f MiB; median wall ratio of %zu rounds %.2f\n",
                  size, Best(ours.Wall), Best(peer.Wall), Best(ours.Wall) / Best(peer.Wall), Best(ours.Cpu),
                  Best(peer.Cpu), Best(ours.Cpu) / Best(peer.Cpu), Most(ours.Peak), Most(peer.Peak), n, median);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return ChildExport(argv[2], argv[3]);
  gSelf = dvlbench::SelfPath();
  benchmark::Initialize(&argc, argv);
  for (const int rows : {1000000, 250000}) {
    dvlbench::MixedTable(rows);  // the tables exist before anything is timed
    for (int round = 0; round < kRounds; ++round) {
      benchmark::RegisterBenchmark("BM_OurPdf", BM_OurPdf)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark("BM_LibharuPeer", BM_LibharuPeer)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
