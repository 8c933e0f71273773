/*
 * Opens the data that an export reads: a PostgreSQL query, a CSV file or standard input, or a
 * SQLite database, with the bundled sample when no file is named. CheckSourceOptions refuses
 * contradictory options and should run first, since the TExportSource constructor relies on the
 * combinations it lets through. The constructor opens the master and chains each detail query to
 * the level above, and AttachTo hands that chain to a component. The component receives plain
 * pointers, so the source must outlive its use of them.
 */
#include "apps/dravolin/SourceOpening.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "apps/dravolin/CommandErrors.h"
#include "core/Dvldatalevel.h"
#include "core/Exportds.h"
#include "platform/Codepage.h"
#include "platform/DB.h"
#include "platform/Files.h"
#include "platform/Spelling.h"
#include "platform/Text.h"
#include "platform/db/CsvDataSet.h"
#if DVL_WITH_PG
#include "platform/db/PgDataSet.h"
#endif
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"

namespace dvl::cmd {

namespace {

// The path of an input file the user named, or EFOpenError naming it.
std::string ExistingInput(const std::string& what, const std::string& path) {
  const std::string full = ExpandFileName(NormalizePath(path));
  // Tested before FileExists so that a folder gets a message of its own instead of the one for a
  // missing file.
  if (DirectoryExists(full)) throw EFOpenError("The " + what + " " + path + " is a folder, not a file");
  if (!FileExists(full)) RaiseFileOpenError(full, ENOENT);
  return full;
}

// A table name as a file name in the current folder: separators cannot lead elsewhere.
std::string FileNameOf(const std::string& table) {
  std::string name = table;
  for (char& ch : name)
    if (ch == '/' || ch == '\\') ch = '_';
  // With the separators replaced, "." and ".." are the names left that would mean a folder. A
  // table called "a/b" becomes "a_b".
  return name == "." || name == ".." ? "table" : name;
}

// The tables and views of a SQLite database, by name.
std::vector<std::string> TableNames(TSQLiteConnection& connection) {
  TSQLiteDataSet list;
  list.SetConnection(&connection);
  // An underscore is a wildcard in LIKE, so it is escaped to stand for itself: sqlite_sequence is
  // left out, but a user's table called sqliteX is still listed.
  list.SetSQLText(
      "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "ORDER BY name");
  list.Open();
  std::vector<std::string> names;
  for (; !list.Eof(); list.Next()) names.push_back(list.Fields()[0]->AsString());
  return names;
}

// A table that the database lacks is refused naming the tables it has and the nearest one;
// on the bundled sample, which a user may not know was queried, with the way to give another.
void CheckTableExists(TSQLiteConnection& connection, const std::string& table, bool sample) {
  const std::vector<std::string> names = TableNames(connection);
  // Case is ignored, as SQLite does for table names.
  for (const std::string& n : names)
    if (SameText(n, table)) return;
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  const std::string where = sample ? "the bundled sample database" : "the database " + connection.FileName();
  std::string text = where + " has no table \"" + table + "\"" + DidYouMean(table, names) + "; its tables: " + list;
  if (sample) text += ". Without --db the sample is queried: export your own with --db FILE --table NAME";
  throw EDatabaseError(text);
}

}  // namespace

void CheckSourceOptions(const TSourceOptions& o) {
  if (o.PgGiven) {
    // DVL_WITH_PG is used as an expression here and in #if elsewhere, so it must be defined as a
    // number, 0 when support is absent.
    if (!DVL_WITH_PG)
      throw EUsageError("--pg: this dravolin was built without PostgreSQL support (libpq-dev was missing)");
    if (!o.DbFile.empty() || !o.CsvFile.empty()) throw EUsageError("give one source: --pg, --db or --csv");
    if (o.PgConnInfo.empty()) throw EUsageError("--pg needs a connection string (\"host=... dbname=...\")");
    if (o.Table.empty() && o.Sql.empty()) throw EUsageError("--pg needs --table NAME or --sql QUERY");
  }
  if (!o.Table.empty() && !o.Sql.empty()) throw EUsageError("give either --table or --sql, not both");
  if (!o.CsvFile.empty() && (!o.Table.empty() || !o.Sql.empty()))
    throw EUsageError("--csv reads a whole file; --table and --sql query a database (--db or the sample)");
  // Together with --csv the database serves only the detail queries, so neither --table nor --sql
  // is required then.
  if (!o.DbFile.empty() && o.CsvFile.empty() && o.Table.empty() && o.Sql.empty())
    throw EUsageError("--db needs --table NAME or --sql QUERY");
  for (const std::string& d : o.Details)
    if (d.empty()) throw EUsageError("--detail needs a query");
  const std::pair<const char*, bool> csvReading[] = {{"--csv-delimiter", o.CsvDelimiter.has_value()},
                                                     {"--csv-quote", o.CsvQuote.has_value()},
                                                     {"--csv-encoding", o.CsvCodePage.has_value()},
                                                     {"--no-infer", o.CsvNoInfer}};
  for (const auto& [option, given] : csvReading)
    if (given && o.CsvFile.empty())
      throw EUsageError(std::string(option) + " describes a --csv source, and there is none");
  // The defaults stand in for an option not given, so a comma as quote character is refused even
  // when no delimiter was named.
  if (o.CsvDelimiter.value_or(',') == o.CsvQuote.value_or('"'))
    throw EUsageError("the CSV delimiter and quote character are the same (--csv-delimiter, --csv-quote)");
}

char CsvCharacterOption(const std::string& option, const std::string& value) {
  // The first comparison is with two characters, a backslash and a t, as typed in a shell.
  if (value == "\\t" || SameText(value, "tab")) return '\t';
  // NUL stands for having no quote character, which is why a literal NUL is refused below.
  if (option == "--csv-quote" && SameText(value, "none")) return '\0';
  // Without the cast, a byte of 0x80 or above would be negative where char is signed and would
  // pass as ASCII.
  const bool ascii = value.size() == 1 && static_cast<unsigned char>(value[0]) < 0x80;
  if (!ascii || value[0] == '\r' || value[0] == '\n' || value[0] == '\0')
    throw EUsageError(option + " \"" + value + "\": expected one ASCII character (\\t or tab for a tab" +
                      (option == "--csv-quote" ? ", none for no quote character)" : ")"));
  return value[0];
}

int CsvEncodingOption(const std::string& value) {
  const int cp = CodePageFromName(value);
  if (cp == 0)
    throw EUsageError("--csv-encoding \"" + value +
                      "\": unknown encoding (utf-8, utf-16, utf-16be, latin1, cp1252, cp437, iso-8859-2, "
                      "windows-1251, koi8-r, ... or a code page number)");
  // A code page that is known but has several bytes per character is refused here, apart from
  // UTF-8 and the two UTF-16 forms.
  if (cp != CP_UTF8 && cp != CP_UTF16LE && cp != CP_UTF16BE && !IsSingleByteCodePage(cp))
    throw EUsageError("--csv-encoding \"" + value +
                      "\": a CSV source is read as UTF-8, UTF-16 or a single-byte code page");
  return cp;
}

namespace {

// A query or table dataset of either database.
template <class TQuery>
std::unique_ptr<TQuery> NewQuery(const TSourceOptions& o, std::string& baseName) {
  // The dataset comes back closed and without a connection; the caller has to set one before
  // opening it. A table name also becomes the base name, while a free query is called "query".
  auto query = std::make_unique<TQuery>();
  if (!o.Sql.empty()) {
    query->SetSQLText(o.Sql);
    baseName = "query";
  } else {
    // The sample's table fills in when neither --table nor --sql was given, a case that
    // CheckSourceOptions refuses for --pg and for --db without --csv.
    const std::string table = o.Table.empty() ? SampleDefaultTable : o.Table;
    query->SetTableName(table);
    baseName = FileNameOf(table);
  }
  return query;
}

}  // namespace

TExportSource::TExportSource(const TSourceOptions& o) {
  if (o.PgGiven) {
#if DVL_WITH_PG
    // The master and the details share one connection (and one read transaction).
    FPgConnection = std::make_unique<TPgConnection>();
    FPgConnection->SetConnectionString(o.PgConnInfo);
    FPgConnection->Open();
    auto query = NewQuery<TPgDataSet>(o, FBaseName);
    query->SetConnection(FPgConnection.get());
    FMaster = std::move(query);
#else
    CheckSourceOptions(o);  // refuses --pg: this build has no PostgreSQL dataset
#endif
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
      // "-" means standard input, so there is no path to check and FCsvFile stays empty.
      if (o.CsvFile == "-") {
        csv->SetFileName("-");
        FBaseName = "stdin";
      } else {
        FCsvFile = ExistingInput("CSV file", o.CsvFile);
        csv->SetFileName(FCsvFile);
        FBaseName = ChangeFileExt(ExtractFileName(FCsvFile), "");
      }
      if (o.CsvDelimiter) csv->SetDelimiter(*o.CsvDelimiter);
      if (o.CsvQuote) csv->SetQuoteChar(*o.CsvQuote);
      if (o.CsvCodePage) csv->SetCodePage(*o.CsvCodePage);
      csv->SetInferTypes(!o.CsvNoInfer);
      FMaster = std::move(csv);
    } else {
      // Only a table name can be checked beforehand; an SQL text goes to the dataset as it is.
      if (o.Sql.empty())
        CheckTableExists(*FConnection, o.Table.empty() ? SampleDefaultTable : o.Table, o.DbFile.empty());
      auto query = NewQuery<TSQLiteDataSet>(o, FBaseName);
      query->SetConnection(FConnection.get());
      FMaster = std::move(query);
    }
  }
  FMaster->SetName("Master");
  // The levels are opened from the top down: each detail is linked to a dataset that is already
  // open.
  FMaster->Open();

  // Details form a chain, not siblings: with two queries, Detail1 follows Master and Detail2
  // follows Detail1.
  TDataSet* above = FMaster.get();
  for (std::size_t i = 0; i < o.Details.size(); ++i) {
    auto link = std::make_unique<TDataSource>();
    link->SetDataSet(above);
    std::unique_ptr<TDataSet> detail;
#if DVL_WITH_PG
    if (FPgConnection) {
      auto pg = std::make_unique<TPgDataSet>();
      pg->SetConnection(FPgConnection.get());
      pg->SetSQLText(o.Details[i]);
      detail = std::move(pg);
    }
#endif
    // Without a PostgreSQL connection the detail runs on the SQLite one, which needsDatabase made
    // sure is open whenever there are details.
    if (!detail) {
      auto lite = std::make_unique<TSQLiteDataSet>();
      lite->SetConnection(FConnection.get());
      lite->SetSQLText(o.Details[i]);
      detail = std::move(lite);
    }
    detail->SetName("Detail" + std::to_string(i + 1));
    detail->SetMasterSource(link.get());
    detail->Open();
    // Taken before the move below, and still valid after it, because moving a unique_ptr does not
    // move the dataset it owns.
    above = detail.get();
    FLinks.push_back(std::move(link));
    FDetails.push_back(std::move(detail));
  }
}

TExportSource::~TExportSource() {
  // Details first: each one listens to the level above it.
  while (!FDetails.empty()) {
    // Works from the deepest level upwards and drops each detail before its link, since the detail
    // was given a plain pointer to that link.
    FDetails.pop_back();
    FLinks.pop_back();
  }
}

void TExportSource::AttachTo(TDravolinBaseComponent& component) const {
  component.SetColumnSource(csDataSet);
  component.SetDataSet(FMaster.get());
  component.DetailSources().Clear();
  // Descends one level per detail, so the second is added inside the first and mirrors the chain
  // built by the constructor. The Clear above keeps levels from an earlier attachment or a
  // specification from staying in front.
  TDVLDataLevels* levels = &component.DetailSources();
  for (const auto& detail : FDetails) {
    TDVLDataLevel* level = levels->Add();
    level->SetColumnSource(csDataSet);
    level->SetDataSet(detail.get());
    levels = &level->DetailSources();
  }
}

}  // namespace dvl::cmd
