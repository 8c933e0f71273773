// The data source of `dravolin export`: the bundled sample database, a SQLite file, a CSV
// file, or a PostgreSQL server, with the detail levels of --detail.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dvl {
class TDataSet;
class TDataSource;
class TDravolinBaseComponent;
class TPgConnection;
class TSQLiteConnection;
class TTemporaryFileStream;
}  // namespace dvl

namespace dvl::cmd {

struct TSourceOptions {
  std::string DbFile;   // --db: a SQLite database; empty: the sample database
  std::string Table;    // --table
  std::string Sql;      // --sql
  std::string CsvFile;  // --csv; "-" reads standard input
  bool PgGiven = false;    // --pg CONNINFO: a PostgreSQL server instead of SQLite
  std::string PgConnInfo;
  // --detail: each query is a level below the previous one, on the same database; its
  // :name parameters take the current record's field of that name in the level above.
  std::vector<std::string> Details;
};

// Raises EUsageError for combinations that name no source or two of them.
void CheckSourceOptions(const TSourceOptions& options);

// The open datasets of one export. The export component only refers to them, so the
// source must outlive its use by the component.
class TExportSource {
 public:
  // Opens the master and the detail datasets. A missing file raises EFOpenError naming it;
  // a query the database refuses, or a server that cannot be reached, raises EDatabaseError
  // with the database's message.
  explicit TExportSource(const TSourceOptions& options);
  ~TExportSource();
  TExportSource(const TExportSource&) = delete;
  TExportSource& operator=(const TExportSource&) = delete;

  TDataSet& Master() const { return *FMaster; }
  // What the default output file is named after: the table, the CSV file's name, "query"
  // for --sql, "stdin" for a CSV on standard input.
  const std::string& OutputBaseName() const { return FBaseName; }
  // The files read: the SQLite database (the sample's without --db; empty with --pg) and
  // the CSV file (empty without --csv and for standard input), as absolute paths.
  const std::string& DatabaseFile() const { return FDatabaseFile; }
  const std::string& CsvFile() const { return FCsvFile; }

  // Makes the datasets the component's source: the master as DataSet, each detail as a
  // data level nested in the one before.
  void AttachTo(TDravolinBaseComponent& component) const;

 private:
  std::string FBaseName;
  std::string FDatabaseFile;
  std::string FCsvFile;
  // A CSV on standard input, copied here first: the dataset reads its file more than once.
  std::unique_ptr<TTemporaryFileStream> FStandardInput;
  // The database of the master and details: SQLite, or PostgreSQL with --pg.
  std::unique_ptr<TSQLiteConnection> FConnection;
  std::unique_ptr<TPgConnection> FPgConnection;
  std::unique_ptr<TDataSet> FMaster;
  std::vector<std::unique_ptr<TDataSource>> FLinks;  // each level's master link
  std::vector<std::unique_ptr<TDataSet>> FDetails;   // in nesting order
};

}  // namespace dvl::cmd
