// 1 000 000 rows x 10 columns of the benchmark table as a DBF table with its note column as a
// memo (dBASE III, ".dbt"), beside a C program linked to shapelib (bench/peers/dbf_shapelib.c)
// writing the same rows with the note as a 254-byte character field. Both read the same SQLite
// table, a copy of the benchmark table whose Note column is declared MEMO, made once before the
// runs. The runs alternate, each a child process: wall time and peak resident memory. A second
// size (250 000 rows) shows that peak memory does not grow with the row count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

#include "bench/support/BenchSupport.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "writers/Dvl2dbf.h"

namespace {

using dvlbench::kColumns;
std::string gSelf;
const std::string kPeer = std::string(DVL_BINARY_DIR) + "/bench_peer_dbf_shapelib";

// The benchmark table with Note declared MEMO, in a file of its own per size.
const std::string& MemoTable(int rows) {
  static struct TFiles {
    std::map<int, std::string> Names;
    ~TFiles() {
      for (auto& [n, name] : Names) dvl::DeleteFile(name);
    }
  } files;
  std::string& name = files.Names[rows];
  if (name.empty()) {
    name = dvl::CreateUniqueTempFile("dvl_bench_memo_", ".db");
    dvl::DeleteFile(name);
    dvlbench::RunChild({"sqlite3", name,
                        "PRAGMA journal_mode=OFF; ATTACH '" + dvlbench::MixedTable(rows) + "' AS src;"
                        "CREATE TABLE t (Id INTEGER, Name VARCHAR(30), City VARCHAR(20), Amount REAL, Price MONEY,"
                        " Qty INTEGER, Flag BOOLEAN, Day DATE, Stamp DATETIME, Note MEMO);"
                        "INSERT INTO t SELECT * FROM src.t;"});
  }
  return name;
}

int ChildExport(const std::string& table, const std::string& outFile) {
  dvl::FormatSettings() = dvl::DefaultUSFormatSettings();
  dvl::TSQLiteDataSet ds;
  ds.SetDatabaseName(table);
  ds.SetTableName("t");
  ds.Open();
  dvl::TDravolinToDBF dbf;
  dbf.SetOptions(dbf.Options() - dvl::TDVOptions{dvl::soShowMessage});
  dbf.SetAnimatedStatus(false);
  dbf.SetColumnSource(dvl::csDataSet);
  dbf.SetDataSet(&ds);
  dbf.SetFileName(outFile);
  dbf.Execute();
  return dbf.ExportResult() == dvl::erCompleted ? 0 : 1;
}

void Report(benchmark::State& state, const dvlbench::TChildRun& r, const std::string& outFile,
            const std::string& memoFile) {
  state.SetIterationTime(r.Seconds);
  state.counters["peak_MiB"] = r.PeakMiB;
  state.counters["table_MB"] = static_cast<double>(dvl::FileSize(outFile)) / 1e6;
  if (!memoFile.empty()) state.counters["memo_MB"] = static_cast<double>(dvl::FileSize(memoFile)) / 1e6;
}

// One run of each in turn per iteration, so that the machine's load falls on both alike.
void BM_DbfAlternating(benchmark::State& state, bool ours) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& table = MemoTable(rows);
  const std::string out = dvl::CreateUniqueTempFile(ours ? "dvl_bench_dbf_" : "dvl_bench_shp_", ".dbf");
  const std::string memo = dvl::ChangeFileExt(out, ".dbt");
  for (auto _ : state) {
    if (ours)
      Report(state, dvlbench::RunChild({gSelf, "--child", table, out}), out, memo);
    else
      Report(state, dvlbench::RunChild({kPeer, table, "t", out}), out, "");
  }
  dvl::DeleteFile(out);
  dvl::DeleteFile(memo);
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
}

void BM_ShapelibPeer(benchmark::State& state) { BM_DbfAlternating(state, false); }
void BM_OurDbfExport(benchmark::State& state) { BM_DbfAlternating(state, true); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return ChildExport(argv[2], argv[3]);
  gSelf = dvlbench::SelfPath();
  benchmark::Initialize(&argc, argv);
  // Alternating rounds: peer, ours, peer, ours, ... for each size.
  for (int rows : {1000000, 250000}) {
    for (int round = 0; round < 3; ++round) {
      benchmark::RegisterBenchmark("BM_ShapelibPeer", BM_ShapelibPeer)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark("BM_OurDbfExport", BM_OurDbfExport)->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
