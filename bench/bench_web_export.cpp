// Whole-process runs of the HTML and JSON writers beside the sqlite3 shell's -html and -json
// output modes on the same query of the benchmark table (1 000 000 rows, 10 columns of mixed
// types, the table of bench_dataset), in the same run: wall time and peak resident memory of
// each process (wait4's ru_maxrss, which includes the parent's resident size at the spawn, printed
// as the floor). The exports also run at a tenth of the rows to show that
// their memory does not grow with the row count. Every process runs five times, in turn with
// the others; the median and the fastest wall time are printed.
//
//   bench_web_export [ROWS]        ROWS defaults to 1000000
//
// The program runs its own exports as child processes ("bench_web_export --export FORMAT DB
// OUT") so that each figure is a whole process, as the shell's are.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2html.h"
#include "writers/Dvl2json.h"

namespace {

constexpr const char* kQuery = "SELECT * FROM t";

// The child's work: one export of the table into OUT.
int Export(const std::string& format, const std::string& db, const std::string& out) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(db);
  ds.SetSQLText(kQuery);
  ds.Open();
  std::unique_ptr<dvl::TDravolinToCellFile> writer;
  if (format == "html") writer = std::make_unique<dvl::TDravolinToHTML>();
  else writer = std::make_unique<dvl::TDravolinToJSON>();
  writer->SetOptions(writer->Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer->SetAnimatedStatus(false);
  writer->SetCharacterSet(dvl::csUTF8);
  writer->SetColumnSource(dvl::csDataSet);
  writer->SetDataSet(&ds);
  writer->SetFileName(out);
  writer->Execute();
  return writer->ExportResult() == dvl::erCompleted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--export") return Export(argv[2], argv[3], argv[4]);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const std::string exe = dvlbench::SelfPath();
    const std::string& big = dvlbench::MixedTable(rows);
    const std::string& small = dvlbench::MixedTable(rows / 10);
    const std::string out = dvl::CreateUniqueTempFile("dvl_bench_web_out_", ".txt");

    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("%d rows x 10 columns, query \"%s\"; floor of the peak figures: %ld KiB\n", rows, kQuery,
                self.ru_maxrss);
    std::printf("%-26s %10s %10s %14s %14s\n", "process", "median s", "min s", "peak RSS MiB", "output bytes");
    // Each process runs kRounds times, the shell and ours in turn, so that a busy moment of a
    // shared machine weighs on both; the median and the fastest run are shown.
    constexpr int kRounds = 5;
    struct TSeries {
      std::string Name;
      std::vector<std::string> Argv;
      std::string StdoutFile;
      std::vector<double> Seconds;
      double PeakMiB = 0;
      long long Bytes = 0;
    };
    for (const std::string format : {"html", "json"}) {
      std::vector<TSeries> series = {
          {"sqlite3 -" + format, {"sqlite3", "-" + format, "-readonly", big, kQuery}, out, {}, 0, 0},
          {"dravolin " + format, {exe, "--export", format, big, out}, "", {}, 0, 0},
          {"dravolin " + format + " (rows/10)", {exe, "--export", format, small, out}, "", {}, 0, 0},
      };
      for (int round = 0; round < kRounds; ++round)
        for (TSeries& s : series) {
          const dvlbench::TChildRun r = dvlbench::RunChild(s.Argv, s.StdoutFile);
          s.Seconds.push_back(r.Seconds);
          s.PeakMiB = std::max(s.PeakMiB, r.PeakMiB);
          s.Bytes = static_cast<long long>(dvl::FileSize(out));
        }
      for (TSeries& s : series) {
        std::sort(s.Seconds.begin(), s.Seconds.end());
        std::printf("%-26s %10.2f %10.2f %14.1f %14lld\n", s.Name.c_str(), s.Seconds[s.Seconds.size() / 2],
                    s.Seconds.front(), s.PeakMiB, s.Bytes);
      }
    }
    dvl::DeleteFile(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_web_export: %s\n", e.what());
    return 1;
  }
  return 0;
}
