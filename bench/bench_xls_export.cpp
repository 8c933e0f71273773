// 16 000 rows x 10 columns of the benchmark table as an Excel 5 (BIFF5) plain stream, the most
// rows such a sheet holds with a title row to spare, and a tenth of them to show that peak
// memory does not grow with the rows (the cell records wait in a temporary file, not in
// memory). Each run is a child process: wall time, CPU time (user and system) and peak
// resident memory; the median and the fastest of five runs. One thread.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2xls.h"

namespace {

int Export(const std::string& table, const std::string& out) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName("t");
  ds.Open();
  dvl::TDravolinToXLS xls;
  xls.SetVersion(dvl::exvExcel5);
  xls.SetAddTitle(true);
  xls.SetOptions(xls.Options() - dvl::TDVOptions{dvl::soShowMessage});
  xls.SetAnimatedStatus(false);
  xls.SetColumnSource(dvl::csDataSet);
  xls.SetDataSet(&ds);
  xls.SetFileName(out);
  xls.Execute();
  return xls.ExportResult() == dvl::erCompleted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], "--export") == 0) return Export(argv[2], argv[3]);
    const std::string exe = dvlbench::SelfPath();
    const std::string out = dvl::CreateUniqueTempFile("dvl_bench_xls_", ".xls");
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("BIFF5, 10 columns, one thread; floor of the peak figures: %ld KiB\n", self.ru_maxrss);
    std::printf("%-8s %10s %10s %12s %12s %12s %14s %12s\n", "rows", "median s", "min s", "user+sys s", "rows/s",
                "cells/s", "peak RSS MiB", "output MB");
    constexpr int kRounds = 5;
    for (int rows : {16000, 1600}) {
      const std::string& table = dvlbench::MixedTable(rows);
      std::vector<double> wall;
      std::vector<double> cpu;
      double peak = 0;
      for (int round = 0; round < kRounds; ++round) {
        const dvlbench::TChildRun r = dvlbench::RunChild({exe, "--export", table, out});
        wall.push_back(r.Seconds);
        cpu.push_back(r.UserSeconds + r.SystemSeconds);
        peak = std::max(peak, r.PeakMiB);
      }
      std::sort(wall.begin(), wall.end());
      std::sort(cpu.begin(), cpu.end());
      const double median = wall[wall.size() / 2];
      std::printf("%-8d %10.3f %10.3f %12.3f %12.0f %12.0f %14.1f %12.2f\n", rows, median, wall.front(),
                  cpu[cpu.size() / 2], rows / median, rows * 10.0 / median, peak,
                  static_cast<double>(dvl::FileSize(out)) / 1e6);
    }
    dvl::DeleteFile(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_xls_export: %s\n", e.what());
    return 1;
  }
  return 0;
}
