// 1 000 000 rows x 10 columns of the benchmark table to a bytecode-compressed SPSS system file,
// beside a small C program linked to libreadstat that writes the same rows from the same SQLite
// table (bench/peers/sav_readstat_peer.c), and beside pspp reading the same rows from a CSV file
// and saving them compressed. Each run is a whole process (wall time and peak memory of the
// child); the three take turns in every round, so that they see the same load on a busy
// machine, and the fastest run of each and the median of the rounds' ratios are printed.
// A second size (250 000 rows) shows that peak memory does not grow with the row count.
//
// Threads: ours runs the export on the main thread while the SQLite dataset reads ahead on a
// second one (and the output file hands full buffers to the system on a third); the peer and
// pspp run on one thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2spss.h"

namespace {

constexpr int kRounds = 5;
using dvlbench::kColumns;
std::string gSelf;

// The child's work: the table into a compressed system file.
int ChildExport(const std::string& table, const std::string& outFile) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName(dvlbench::kTableName);
  ds.Open();
  dvl::TDravolinToSPSS writer;
  writer.SetOptions(writer.Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetCharacterSet(dvl::csUTF8);
  writer.SetColumnSource(dvl::csDataSet);
  writer.SetDataSet(&ds);
  writer.SetFileName(outFile);
  writer.Execute();
  return writer.ExportResult() == dvl::erCompleted ? 0 : 1;
}

// The longest Name, City and Note in bytes: the widths the peer gives its string variables,
// so that both files have the same dictionary.
std::vector<std::string> TextWidths(const std::string& table) {
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_widths_", ".txt");
  dvlbench::RunChild({"sqlite3", table,
                      "SELECT max(length(CAST(Name AS BLOB))), max(length(CAST(City AS BLOB))),"
                      " max(length(CAST(Note AS BLOB))) FROM t"},
                     out);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  dvl::DeleteFile(out);
  std::vector<std::string> widths;
  std::stringstream fields(line);
  for (std::string w; std::getline(fields, w, '|');) widths.push_back(w);
  if (widths.size() != 3) throw std::runtime_error("cannot measure the text columns: " + line);
  return widths;
}

// The rows as CSV and the pspp syntax that reads them and saves them compressed.
struct TPsppInput {
  std::string Csv, Syntax, Sav;
  ~TPsppInput() {
    for (const std::string& f : {Csv, Syntax, Sav})
      if (!f.empty()) dvl::DeleteFile(f);
  }
};

const TPsppInput& PsppInput(int rows) {
  static std::map<int, TPsppInput> inputs;
  TPsppInput& in = inputs[rows];
  if (!in.Csv.empty()) return in;
  const std::string& table = dvlbench::MixedTable(rows);
  const std::vector<std::string> widths = TextWidths(table);
  in.Csv = dvl::CreateUniqueTempFile("dvl_bench_pspp_", ".csv");
  in.Syntax = dvl::CreateUniqueTempFile("dvl_bench_pspp_", ".sps");
  in.Sav = dvl::CreateUniqueTempFile("dvl_bench_pspp_", ".sav");
  dvlbench::RunChild({"sqlite3", "-csv", table, "SELECT * FROM t"}, in.Csv);
  std::ofstream syntax(in.Syntax);
  syntax << "GET DATA /TYPE=TXT /FILE='" << in.Csv << "' /ENCODING='UTF-8' /ARRANGEMENT=DELIMITED"
         << " /DELIMITERS=',' /QUALIFIER='\"' /FIRSTCASE=1 /VARIABLES=Id F11.0 Name A" << widths[0] << " City A"
         << widths[1] << " Amount F16.4 Price F16.4 Qty F11.0 Flag F1.0 Day SDATE10 Stamp YMDHMS19 Note A"
         << widths[2] << ".\nSAVE OUTFILE='" << in.Sav << "' /COMPRESSED.\n";
  return in;
}

void Report(benchmark::State& state, const dvlbench::TChildRun& r, const std::string& outFile, int rows) {
  state.SetIterationTime(r.Seconds);
  state.counters["cpu_s"] = r.UserSeconds + r.SystemSeconds;
  state.counters["peak_MiB"] = r.PeakMiB;
  state.counters["output_MB"] = static_cast<double>(dvl::FileSize(outFile)) / 1e6;
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
}

void BM_OurSav(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_ours_", ".sav");
  for (auto _ : state) Report(state, dvlbench::RunChild({gSelf, "--child", table, out}), out, rows);
  dvl::DeleteFile(out);
}

void BM_ReadStatPeer(benchmark::State& state) {
#ifndef DVL_SAV_PEER
  state.SkipWithError("the peer was not built: libreadstat-dev is not installed");
  return;
#else
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  static std::map<int, std::vector<std::string>> widths;
  if (widths[rows].empty()) widths[rows] = TextWidths(table);
  const std::vector<std::string>& w = widths[rows];
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_peer_", ".sav");
  for (auto _ : state) Report(state, dvlbench::RunChild({DVL_SAV_PEER, table, out, w[0], w[1], w[2]}), out, rows);
  dvl::DeleteFile(out);
#endif
}

void BM_PsppFromCsv(benchmark::State& state) {
  if (::access("/usr/bin/pspp", X_OK) != 0) {
    state.SkipWithError("pspp is not installed");
    return;
  }
  const int rows = static_cast<int>(state.range(0));
  const TPsppInput& in = PsppInput(rows);
  for (auto _ : state) Report(state, dvlbench::RunChild({"pspp", in.Syntax}), in.Sav, rows);
}

// Prints the usual table, then ours beside the peer: the fastest run of each and the median of
// the rounds' ratios, per size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string key = r.run_name.function_name + "/" + r.run_name.args;
      FTimes[key].push_back(r.GetAdjustedRealTime());
      const auto cpu = r.counters.find("cpu_s");
      if (cpu != r.counters.end()) FCpu[key].push_back(cpu->second.value);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* size : {"1000000", "250000"}) {
      const std::vector<double>& ours = FTimes[std::string("BM_OurSav/") + size];
      const std::vector<double>& peer = FTimes[std::string("BM_ReadStatPeer/") + size];
      const std::vector<double>& pspp = FTimes[std::string("BM_PsppFromCsv/") + size];
      const std::size_t n = std::min(ours.size(), peer.size());
      if (n == 0) continue;
      auto medianRatio = [n](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < n && i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
        if (ratios.empty()) return 0.0;
        std::sort(ratios.begin(), ratios.end());
        const std::size_t m = ratios.size();
        return m % 2 ? ratios[m / 2] : (ratios[m / 2 - 1] + ratios[m / 2]) / 2;
      };
      auto best = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
      const std::string ourKey = std::string("BM_OurSav/") + size, peerKey = std::string("BM_ReadStatPeer/") + size;
      std::printf("%s rows: fastest ours %.0f ms, libreadstat peer %.0f ms (%.2fx), pspp %.0f ms; "
                  "median ratio of %zu rounds ours/peer: wall %.2f, CPU %.2f\n",
                  size, best(ours), best(peer), best(ours) / best(peer), best(pspp), n, medianRatio(ours, peer),
                  medianRatio(FCpu[ourKey], FCpu[peerKey]));
    }
  }

 private:
  std::map<std::string, std::vector<double>> FTimes, FCpu;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return ChildExport(argv[2], argv[3]);
  gSelf = dvlbench::SelfPath();
  benchmark::Initialize(&argc, argv);
  for (const int rows : {1000000, 250000}) {
    dvlbench::MixedTable(rows);  // the tables and the CSV exist before anything is timed
    if (::access("/usr/bin/pspp", X_OK) == 0) PsppInput(rows);
    for (int round = 0; round < kRounds; ++round) {
      benchmark::RegisterBenchmark("BM_OurSav", BM_OurSav)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark("BM_ReadStatPeer", BM_ReadStatPeer)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark("BM_PsppFromCsv", BM_PsppFromCsv)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
