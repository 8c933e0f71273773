// 1 000 000 rows x 10 columns of a SQLite table exported as a SQL script of single-row
// INSERTs, beside the sqlite3 shell's ".mode insert" on the same query, and the same table
// as XML. The whole-process figures (wall time, peak memory) come from running each export
// in a child process: this program re-runs itself with "--child sql|xml FILE" for ours, and
// runs sqlite3 for the shell; peak memory is the child's maximum resident set.
// A second size (250 000 rows) shows that peak memory does not grow with the row count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2sql.h"
#include "writers/Dvl2xml.h"

namespace {

using dvlbench::kColumns;
std::string gSelf;

// The child's work: one export of the table into outFile.
int ChildExport(const std::string& kind, const std::string& table, const std::string& outFile) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName("t");
  ds.Open();
  std::unique_ptr<dvl::TDravolinToCellFile> writer;
  if (kind == "sql") {
    auto sql = std::make_unique<dvl::TDravolinToSQL>();
    sql->SetSQLQuote('\'');
    sql->SetTableName("t");
    sql->SetBufferSize(64 * 1024);
    writer = std::move(sql);
  } else {
    writer = std::make_unique<dvl::TDravolinToXML>();
  }
  writer->SetOptions(writer->Options() - dvl::TDVOptions{dvl::soShowMessage});
  writer->SetAnimatedStatus(false);
  writer->SetCharacterSet(dvl::csUTF8);
  writer->SetColumnSource(dvl::csDataSet);
  writer->SetDataSet(&ds);
  writer->SetFileName(outFile);
  writer->Execute();
  return writer->ExportResult() == dvl::erCompleted ? 0 : 1;
}

void Report(benchmark::State& state, const dvlbench::TChildRun& r, const std::string& outFile) {
  state.SetIterationTime(r.Seconds);
  state.counters["peak_MiB"] = r.PeakMiB;
  state.counters["output_MB"] = static_cast<double>(dvl::FileSize(outFile)) / 1e6;
}

void BM_Sqlite3ShellModeInsert(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_sqlite_", ".sql");
  for (auto _ : state)
    Report(state, dvlbench::RunChild({"sqlite3", table, ".mode insert t", "SELECT * FROM t"}, out), out);
  dvl::DeleteFile(out);
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
}

void BM_OurExport(benchmark::State& state, const char* kind) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = dvlbench::MixedTable(rows);
  const std::string out = dvl::CreateUniqueTempFile("dvl_bench_out_", kind[0] == 's' ? ".sql" : ".xml");
  const std::string log = out + ".log";
  for (auto _ : state) Report(state, dvlbench::RunChild({gSelf, "--child", kind, table, out}, log), out);
  dvl::DeleteFile(out);
  dvl::DeleteFile(log);
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
}

BENCHMARK(BM_Sqlite3ShellModeInsert)->Arg(1000000)->Arg(250000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OurExport, sql_single_row_inserts, "sql")->Arg(1000000)->Arg(250000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OurExport, xml_generic, "xml")->Arg(1000000)->Arg(250000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return ChildExport(argv[2], argv[3], argv[4]);
  gSelf = dvlbench::SelfPath();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
