// 1 000 000 rows x 10 columns of the benchmark table to an Excel 2003 XML workbook, beside the
// sqlite3 shell's "-html" on the same table as a plain-markup yardstick (a table row per record,
// no types or styles). Each run is a whole process (wall time, user and system CPU time and
// peak memory of the child); ours and the shell take turns in every round, so that they see the
// same load on a busy machine, and the fastest run of each and the median of the rounds' ratios
// are printed. A second size (100 000 rows) shows that peak memory does not grow with the row
// count: the sheet is streamed, never held.
//
// Threads: ours runs the export on the main thread while the SQLite dataset reads ahead on a
// second one (and the output file hands full buffers to the system on a third); the shell runs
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
#include "writers/Dvl2exml.h"

namespace {

constexpr int kRounds = 3;
constexpr int kSizes[] = {1000000, 100000};
std::string gSelf;

// The child's work: the table into a workbook.
int ChildExport(const std::string& table, const std::string& outFile) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName(dvlbench::kTableName);
  ds.Open();
  dvl::TDravolinToExcelXML writer;
  writer.SetOptions(writer.Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetAddTitle(true);
  writer.SetColumnSource(dvl::csDataSet);
  writer.SetDataSet(&ds);
  writer.SetFileName(outFile);
  writer.Execute();
  return writer.ExportResult() == dvl::erCompleted ? 0 : 1;
}

void Report(benchmark::State& state, const dvlbench::TChildRun& r, const std::string& outFile, int rows) {
  state.SetIterationTime(r.Seconds);
  state.counters["peak_MiB"] = r.PeakMiB;
  state.counters["cpu_s"] = r.UserSeconds + r.SystemSeconds;
  state.counters["user_s"] = r.UserSeconds;
  state.counters["sys_s"] = r.SystemSeconds;
  state.counters["rows_per_s"] = rows / r.Seconds;
  state.counters["output_MB"] = static_cast<double>(dvl::FileSize(outFile)) / 1e6;
}

void BM_OurExcelXML(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_ours_", ".xml");
  for (auto _ : state) Report(state, dvlbench::RunChild({gSelf, "--child", table, out}), out, rows);
  dvl::DeleteFile(out);
}

void BM_Sqlite3ShellHtml(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_sqlite_", ".html");
  for (auto _ : state)
    Report(state, dvlbench::RunChild({"sqlite3", "-html", "-header", table, "SELECT * FROM t"}, out), out, rows);
  dvl::DeleteFile(out);
}

// Prints the usual table, then ours beside the shell: the fastest run of each (wall and CPU
// time, rows per second, peak memory) and the median of the rounds' ratios, per size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      TTimes& t = FTimes[r.run_name.function_name + "/" + r.run_name.args];
      t.Wall.push_back(r.GetAdjustedRealTime());
      t.Cpu.push_back(r.counters.at("cpu_s").value);
      t.Peak = std::max(t.Peak, r.counters.at("peak_MiB").value);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto best = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
    for (const int rows : kSizes) {
      const std::string size = std::to_string(rows);
      const TTimes& ours = FTimes["BM_OurExcelXML/" + size];
      const TTimes& shell = FTimes["BM_Sqlite3ShellHtml/" + size];
      const std::size_t n = std::min(ours.Wall.size(), shell.Wall.size());
      if (n == 0) continue;
      std::vector<double> ratios;
      for (std::size_t i = 0; i < n; ++i) ratios.push_back(ours.Wall[i] / shell.Wall[i]);
      std::sort(ratios.begin(), ratios.end());
      const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
      std::printf("%s rows: ours fastest %.0f ms wall (%.0f rows/s), %.2f s CPU, peak %.1f MiB; "
                  "sqlite3 -html %.0f ms wall, %.2f s CPU, peak %.1f MiB; wall ratio %.2fx, "
                  "median of %zu rounds %.2fx\n",
                  size.c_str(), best(ours.Wall), rows / (best(ours.Wall) / 1000), best(ours.Cpu), ours.Peak,
                  best(shell.Wall), best(shell.Cpu), shell.Peak, best(ours.Wall) / best(shell.Wall), n, median);
    }
  }

 private:
  struct TTimes {
    std::vector<double> Wall;  // ms
    std::vector<double> Cpu;   // s, user + system
    double Peak = 0;
  };
  std::map<std::string, TTimes> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return ChildExport(argv[2], argv[3]);
  gSelf = dvlbench::SelfPath();
  benchmark::Initialize(&argc, argv);
  for (const int rows : kSizes) {
    dvlbench::MixedTable(rows);  // the tables exist before anything is timed
    for (int round = 0; round < kRounds; ++round) {
      benchmark::RegisterBenchmark("BM_OurExcelXML", BM_OurExcelXML)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark("BM_Sqlite3ShellHtml", BM_Sqlite3ShellHtml)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
