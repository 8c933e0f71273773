// 65 000 rows x 10 columns of the benchmark table (with a title row) to an Excel 97 workbook
// (BIFF8 in a compound file), beside Python's xlwt (Debian's python3-xlwt) writing the same rows
// from the same SQLite table: a title row, NULLs blank, dates and date-times as date cells,
// Booleans, numbers. Each run is a child process (wall time, CPU time as user + system, peak
// resident memory); peer and ours take turns in every round, so that both see the same load on
// a busy machine; the medians, the fastest runs and the median of the rounds' ratios are
// printed. A tenth of the rows shows that peak memory does not grow with the rows: the cell
// records wait in a temporary file, and so does the workbook stream past 1 MiB.
// Threads: ours exports on the main thread while the SQLite dataset reads ahead on a second one;
// xlwt runs on one.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2xlswb.h"

namespace {

constexpr int kRounds = 5;

constexpr const char* kPeer = R"(import datetime, sqlite3, sys
import xlwt
db, out = sys.argv[1:3]
con = sqlite3.connect(db)
book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('t')
day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss')
rows = con.execute('SELECT * FROM t')
for c, d in enumerate(rows.description):
    sheet.write(0, c, d[0])
for r, row in enumerate(rows, start=1):
    write = sheet.row(r).write
    for c, v in enumerate(row):
        if v is None: continue
        if c == 6: write(c, bool(v))
        elif c == 7: write(c, datetime.date.fromisoformat(v), day)
        elif c == 8: write(c, datetime.datetime.fromisoformat(v), stamp)
        else: write(c, v)
book.save(out)
)";

int Export(const std::string& table, const std::string& out) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName(dvlbench::kTableName);
  ds.Open();
  dvl::TDravolinToXLSWorkBook xls;
  xls.SetAddTitle(true);
  xls.SetOptions(xls.Options() - dvl::TDVOptions{dvl::soShowMessage});
  xls.SetAnimatedStatus(false);
  xls.SetColumnSource(dvl::csDataSet);
  xls.SetDataSet(&ds);
  xls.SetFileName(out);
  xls.Execute();
  return xls.ExportResult() == dvl::erCompleted ? 0 : 1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct TSeries {
  std::vector<double> Wall, Cpu;
  double Peak = 0;
  void Add(const dvlbench::TChildRun& r) {
    Wall.push_back(r.Seconds);
    Cpu.push_back(r.UserSeconds + r.SystemSeconds);
    Peak = std::max(Peak, r.PeakMiB);
  }
};

void Print(const char* who, int rows, const TSeries& s, const std::string& out) {
  const double median = Median(s.Wall);
  std::printf("%-6s %-8d %10.3f %10.3f %12.3f %12.0f %14.1f %12.2f\n", who, rows, median,
              *std::min_element(s.Wall.begin(), s.Wall.end()), Median(s.Cpu), rows / median, s.Peak,
              static_cast<double>(dvl::FileSize(out)) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], "--export") == 0) return Export(argv[2], argv[3]);
    const std::string exe = dvlbench::SelfPath();
    const std::string ours = dvl::CreateUniqueTempFile("dvl_bench_xlswb_", ".xls");
    const std::string theirs = dvl::CreateUniqueTempFile("dvl_bench_xlwt_", ".xls");
    const std::string peer = dvl::CreateUniqueTempFile("dvl_bench_xlwt_", ".py");
    std::ofstream(peer) << kPeer;
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("BIFF8 workbook, 10 columns and a title row; floor of the peak figures: %ld KiB\n", self.ru_maxrss);
    std::printf("%-6s %-8s %10s %10s %12s %12s %14s %12s\n", "who", "rows", "median s", "min s", "user+sys s",
                "rows/s", "peak RSS MiB", "output MB");
    for (const int rows : {65000, 6500}) {
      const std::string& table = dvlbench::MixedTable(rows);
      TSeries a, b;
      std::vector<double> ratios, cpuRatios;
      for (int round = 0; round < kRounds; ++round) {
        const dvlbench::TChildRun p = dvlbench::RunChild({"/usr/bin/python3", peer, table, theirs});
        const dvlbench::TChildRun o = dvlbench::RunChild({exe, "--export", table, ours});
        b.Add(p);
        a.Add(o);
        ratios.push_back(o.Seconds / p.Seconds);
        cpuRatios.push_back((o.UserSeconds + o.SystemSeconds) / (p.UserSeconds + p.SystemSeconds));
      }
      Print("xlwt", rows, b, theirs);
      Print("ours", rows, a, ours);
      std::printf("%d rows: median ratio ours/xlwt of %d rounds: wall %.3f, CPU %.3f\n", rows, kRounds, Median(ratios),
                  Median(cpuRatios));
    }
    for (const std::string& f : {ours, theirs, peer}) dvl::DeleteFile(f);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_xlswb_export: %s\n", e.what());
    return 1;
  }
  return 0;
}
