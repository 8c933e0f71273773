#include "apps/dravolin/SourceOpening.h"

#include <unistd.h>

#include <cerrno>

#include "apps/dravolin/CommandErrors.h"
#include "core/Dvldatalevel.h"
#include "core/Exportds.h"
#include "platform/DB.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/db/CsvDataSet.h"
#include "platform/db/PgDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"

namespace dvl::cmd {

namespace {

// The path of an input file the user named, or EFOpenError naming it.
std::string ExistingInput(const std::string& what, const std::string& path) {
  const std::string full = ExpandFileName(NormalizePath(path));
  if (DirectoryExists(full)) throw EFOpenError("The " + what + " " + path + " is a folder, not a file");
  if (!FileExists(full)) RaiseFileOpenError(full, ENOENT);
  return full;
}

// Standard input, read to its end, in a temporary file.
std::unique_ptr<TTemporaryFileStream> CopyStandardInput() {
  auto copy = std::make_unique<TTemporaryFileStream>();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError("Error reading standard input. " + SysErrorMessage(errno));
    }
    copy->WriteBuffer(buffer, n);
  }
  copy->Flush();
  return copy;
}

// A table name as a file name in the current folder: separators cannot lead elsewhere.
std::string FileNameOf(const std::string& table) {
  std::string name = table;
  for (char& ch : name)
    if (ch == '/' || ch == '\\') ch = '_';
  return name == "." || name == ".." ? "table" : name;
}

}  // namespace

void CheckSourceOptions(const TSourceOptions& o) {
  if (o.PgGiven) {
    if (!o.DbFile.empty() || !o.CsvFile.empty()) throw EUsageError("give one source: --pg, --db or --csv");
    if (o.PgConnInfo.empty()) throw EUsageError("--pg needs a connection string (\"host=... dbname=...\")");
    if (o.Table.empty() && o.Sql.empty()) throw EUsageError("--pg needs --table NAME or --sql QUERY");
  }
  if (!o.Table.empty() && !o.Sql.empty()) throw EUsageError("give either --table or --sql, not both");
  if (!o.CsvFile.empty() && (!o.Table.empty() || !o.Sql.empty()))
    throw EUsageError("--csv reads a whole file; --table and --sql query a database (--db or the sample)");
  if (!o.DbFile.empty() && o.CsvFile.empty() && o.Table.empty() && o.Sql.empty())
    throw EUsageError("--db needs --table NAME or --sql QUERY");
  for (const std::string& d : o.Details)
    if (d.empty()) throw EUsageError("--detail needs a query");
}

namespace {

// A query or table dataset of either database.
template <class TQuery>
std::unique_ptr<TQuery> NewQuery(const TSourceOptions& o, std::string& baseName) {
  auto query = std::make_unique<TQuery>();
  if (!o.Sql.empty()) {
    query->SetSQLText(o.Sql);
    baseName = "query";
  } else {
    const std::string table = o.Table.empty() ? SampleDefaultTable : o.Table;
    query->SetTableName(table);
    baseName = FileNameOf(table);
  }
  return query;
}

}  // namespace

TExportSource::TExportSource(const TSourceOptions& o) {
  if (o.PgGiven) {
    // The master and the details share one connection (and one read transaction).
    FPgConnection = std::make_unique<TPgConnection>();
    FPgConnection->SetConnectionString(o.PgConnInfo);
    FPgConnection->Open();
    auto query = NewQuery<TPgDataSet>(o, FBaseName);
    query->SetConnection(FPgConnection.get());
    FMaster = std::move(query);
  } else {
    // The database of --table, --sql and the details: the user's file or the sample.
    const bool needsDatabase = o.CsvFile.empty() || !o.Details.empty();
    if (needsDatabase) {
      FDatabaseFile = o.DbFile.empty() ? SampleDatabasePath() : ExistingInput("database", o.DbFile);
      FConnection = std::make_unique<TSQLiteConnection>();
      FConnection->SetFileName(FDatabaseFile);
      FConnection->Open();
    }
    if (!o.CsvFile.empty()) {
      auto csv = std::make_unique<TCsvDataSet>();
      if (o.CsvFile == "-") {
        FStandardInput = CopyStandardInput();
        csv->SetFileName(FStandardInput->FileName());
        FBaseName = "stdin";
      } else {
        FCsvFile = ExistingInput("CSV file", o.CsvFile);
        csv->SetFileName(FCsvFile);
        FBaseName = ChangeFileExt(ExtractFileName(FCsvFile), "");
      }
      FMaster = std::move(csv);
    } else {
      auto query = NewQuery<TSQLiteDataSet>(o, FBaseName);
      query->SetConnection(FConnection.get());
      FMaster = std::move(query);
    }
  }
  FMaster->SetName("Master");
  FMaster->Open();

  TDataSet* above = FMaster.get();
  for (std::size_t i = 0; i < o.Details.size(); ++i) {
    auto link = std::make_unique<TDataSource>();
    link->SetDataSet(above);
    std::unique_ptr<TDataSet> detail;
    if (FPgConnection) {
      auto pg = std::make_unique<TPgDataSet>();
      pg->SetConnection(FPgConnection.get());
      pg->SetSQLText(o.Details[i]);
      detail = std::move(pg);
    } else {
      auto lite = std::make_unique<TSQLiteDataSet>();
      lite->SetConnection(FConnection.get());
      lite->SetSQLText(o.Details[i]);
      detail = std::move(lite);
    }
    detail->SetName("Detail" + std::to_string(i + 1));
    detail->SetMasterSource(link.get());
    detail->Open();
    above = detail.get();
    FLinks.push_back(std::move(link));
    FDetails.push_back(std::move(detail));
  }
}

TExportSource::~TExportSource() {
  // Details first: each one listens to the level above it.
  while (!FDetails.empty()) {
    FDetails.pop_back();
    FLinks.pop_back();
  }
}

void TExportSource::AttachTo(TDravolinBaseComponent& component) const {
  component.SetColumnSource(csDataSet);
  component.SetDataSet(FMaster.get());
  component.DetailSources().Clear();
  TDVLDataLevels* levels = &component.DetailSources();
  for (const auto& detail : FDetails) {
    TDVLDataLevel* level = levels->Add();
    level->SetColumnSource(csDataSet);
    level->SetDataSet(detail.get());
    levels = &level->DetailSources();
  }
}

}  // namespace dvl::cmd
