// Whole-process runs of the DOCX writer on the benchmark table (100 000 rows, 10 columns of
// mixed types, the table of bench_dataset): wall time, CPU time (user + system of the child)
// and peak resident memory (wait4's ru_maxrss, which includes the parent's resident size at
// the spawn, printed as the floor). The document part is compressed on one thread and on all
// the machine's threads; a tenth of the rows shows that memory does not grow with the rows.
// Every process runs three times, in turn with the others; the median and the fastest wall
// time are printed.
//
//   bench_docx_export [ROWS]        ROWS defaults to 100000
//
// The program runs its own exports as child processes ("bench_docx_export --export THREADS DB
// OUT") so that each figure is a whole process.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2docx.h"

namespace {

int Export(int threads, const std::string& db, const std::string& out) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(db);
  ds.SetSQLText("SELECT * FROM t");
  ds.Open();
  dvl::TDravolinToWordX writer;
  writer.SetOptions(writer.Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(dvl::csDataSet);
  writer.SetDataSet(&ds);
  writer.SetCompressionThreads(threads);
  writer.SetFileName(out);
  writer.Execute();
  return writer.ExportResult() == dvl::erCompleted ? 0 : 1;
}

double ChildrenCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--export") return Export(std::atoi(argv[2]), argv[3], argv[4]);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string exe = dvlbench::SelfPath();
    const std::string& big = dvlbench::MixedTable(rows);
    const std::string& small = dvlbench::MixedTable(rows / 10);
    const std::string out = dvl::CreateUniqueTempFile("dvl_bench_docx_out_", ".docx");
    const std::string all = std::to_string(std::max(1u, std::thread::hardware_concurrency()));

    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("%d rows x 10 columns to DOCX; %s hardware threads; floor of the peak figures: %ld KiB\n", rows,
                all.c_str(), self.ru_maxrss);
    std::printf("%-30s %9s %9s %9s %13s %13s\n", "process", "median s", "min s", "cpu s", "peak RSS MiB",
                "output bytes");
    struct TSeries {
      std::string Name;
      std::vector<std::string> Argv;
      std::vector<double> Seconds, Cpu;
      double PeakMiB = 0;
      long long Bytes = 0;
    };
    std::vector<TSeries> series = {
        {"docx, 1 thread", {exe, "--export", "1", big, out}, {}, {}, 0, 0},
        {"docx, " + all + " threads", {exe, "--export", all, big, out}, {}, {}, 0, 0},
        {"docx, " + all + " threads (rows/10)", {exe, "--export", all, small, out}, {}, {}, 0, 0},
    };
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round)
      for (TSeries& s : series) {
        const double cpu = ChildrenCpuSeconds();
        const dvlbench::TChildRun r = dvlbench::RunChild(s.Argv);
        s.Cpu.push_back(ChildrenCpuSeconds() - cpu);
        s.Seconds.push_back(r.Seconds);
        s.PeakMiB = std::max(s.PeakMiB, r.PeakMiB);
        s.Bytes = static_cast<long long>(dvl::FileSize(out));
      }
    for (TSeries& s : series) {
      std::sort(s.Seconds.begin(), s.Seconds.end());
      std::sort(s.Cpu.begin(), s.Cpu.end());
      std::printf("%-30s %9.2f %9.2f %9.2f %13.1f %13lld\n", s.Name.c_str(), s.Seconds[s.Seconds.size() / 2],
                  s.Seconds.front(), s.Cpu[s.Cpu.size() / 2], s.PeakMiB, s.Bytes);
    }
    dvl::DeleteFile(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_docx_export: %s\n", e.what());
    return 1;
  }
  return 0;
}
