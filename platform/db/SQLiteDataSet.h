// Datasets over SQLite: a query (SQL) or a whole table (TableName) over a database file or
// an open connection. Rows are read with a forward cursor, one at a time; a bookmark is the
// row number, and going back to it re-runs the query once. A long forward walk reads ahead:
// past the first few hundred rows, the rows that follow are stepped and converted in a second
// thread, a few batches ahead of the cursor (SetReadAhead(false) keeps all work in the
// caller's thread). Parameters ":name" take the value
// of the master's field of that name (master/detail) or a value set with SetParam.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DB.h"
#include "platform/StringList.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dvl {

class TSQLiteReadAhead;

// An open SQLite database, safe to share between threads (a reading-ahead dataset steps its
// statement in a thread of its own). Errors are EDatabaseError with SQLite's message.
class TSQLiteConnection : public TComponent {
  DVL_PUBLISHED_CLASS(TSQLiteConnection, TComponent)
  explicit TSQLiteConnection(TComponent* owner = nullptr);
  ~TSQLiteConnection() override;
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& f);
  // Read-only connections (the default) never create or change the file.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool r);
  void Open();
  void Close();
  bool Connected() const { return FDb != nullptr; }
  sqlite3* Handle();  // opens on first use
  // Runs statements that return no rows ("CREATE ...; INSERT ...").
  void ExecSQL(const std::string& sql);

 private:
  std::string FFileName;
  bool FReadOnly = true;
  sqlite3* FDb = nullptr;
};

// The field type, size and precision of a declared column type ("VARCHAR(30)", "MONEY",
// "DECIMAL(10,2)", ...). Undeclared types ("") give ftUnknown: the type then comes from the
// first value.
struct TSQLiteColumnType {
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int Precision = 0;
};
TSQLiteColumnType SQLiteDeclaredType(std::string_view declared);

class TSQLiteDataSet : public TDataSet {
  DVL_PUBLISHED_CLASS(TSQLiteDataSet, TDataSet)
  explicit TSQLiteDataSet(TComponent* owner = nullptr);
  ~TSQLiteDataSet() override;

  // The database: a file the dataset opens read-only itself, or a shared connection (which
  // wins when both are set).
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& file);
  TSQLiteConnection* Connection() const { return FConnection.Get(); }
  void SetConnection(TSQLiteConnection* c);

  // The query; when it is empty, all rows of TableName.
  TStrings& SQL() { return FSQL; }
  void SetSQL(const TStrings& s);
  void SetSQLText(const std::string& text);
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& t);

  // A parameter value used when no master field of that name exists.
  void SetParam(const std::string& name, const Variant& value);
  void ClearParams() { FParams.clear(); }

  bool ReadAhead() const { return FReadAheadWanted; }
  void SetReadAhead(bool on);

  // The statement the dataset runs (the query, or SELECT * FROM the quoted table name).
  std::string StatementText() const;

 protected:
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalFirst() override;
  bool InternalNext() override;
  bool InternalPrior() override;
  bool InternalHasRecord() const override { return FRow >= 0; }
  const TFieldValue& GetRecordValue(int valueIndex) override;
  int InternalRecordCount() override;
  int InternalRecNo() override { return FRow >= 0 ? static_cast<int>(FRow) + 1 : -1; }
  TBookmark InternalGetBookmark() override;
  bool InternalGotoBookmark(const TBookmark& b) override;
  bool InternalBookmarkValid(const TBookmark& b) override;
  void MasterChanged() override;
  void Notification(TComponent* c, TOperation op) override;

 private:
  void CheckInactive() const;
  sqlite3* Db();
  sqlite3_stmt* Prepare(const std::string& sql);
  void BindParams(sqlite3_stmt* st);
  void Restart();                  // re-runs the statement, before the first row
  bool Step();                     // the next row; false at the end
  bool SeekRow(std::int64_t row);  // to row (0-based), re-running when it lies behind
  void LoadValue(int i);
  [[noreturn]] void RaiseSQLite(const std::string& what, const std::string& sql) const;
  void FreeStatement();
  void StartReadAhead();
  void StopReadAhead();  // the current record's values stay readable

  std::string FDatabaseName;
  TComponentRef<TSQLiteConnection> FConnection;
  std::unique_ptr<TSQLiteConnection> FOwnConnection;
  TStringList FSQL;
  std::string FTableName;
  std::map<std::string, Variant> FParams;

  sqlite3_stmt* FStmt = nullptr;
  std::int64_t FRow = -1;       // the statement's current row, -1 before the first
  bool FStmtOnRow = false;      // the statement still holds FRow's values
  std::vector<TFieldType> FTypes;  // per column, how values are converted
  std::vector<TFieldValue> FValues;
  std::vector<std::uint32_t> FLoaded;  // generation in which FValues[i] was read
  std::uint32_t FGeneration = 1;
  std::int64_t FCount = -1;     // cached record count

  // Reading ahead: FAheadRow holds the current record's values while FAhead owns the statement.
  bool FReadAheadWanted = true;
  std::int64_t FSequentialSteps = 0;  // rows stepped forward since the statement started
  std::unique_ptr<TSQLiteReadAhead> FAhead;
  const TFieldValue* FAheadRow = nullptr;
};

}  // namespace dvl
