// Datasets over PostgreSQL (libpq): a query (SQL) or a whole table (TableName) over a
// connection string or a shared connection. Rows stream through a server-side cursor inside
// one read-only transaction of the connection (DECLARE ... NO SCROLL CURSOR, FETCH FORWARD in
// batches of FetchRows), so only one batch is ever held. A bookmark is the row number; going
// back behind the held batch re-runs the query once. Parameters ":name" take the value of the
// master's field of that name (master/detail) or a value set with SetParam; they reach the
// server as real parameters ($1, $2, ...), never as SQL text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DB.h"
#include "platform/StringList.h"

struct pg_conn;
struct pg_result;

namespace dvl {

// A connection string ("host=... dbname=... password=..." or a postgresql:// URI) with every
// password replaced by "***", for messages.
std::string MaskConnInfoPassword(std::string_view conninfo);

// The field type, size and precision of a result column, from its type OID and modifier.
struct TPgColumnType {
  TFieldType DataType = ftString;
  int Size = 0;
  int Precision = 0;
};
TPgColumnType PgColumnType(unsigned int typeOid, int typeModifier);

// A statement with its ":name" parameters turned into "$1", "$2", ... (a name used twice gets
// the same number), skipping quoted text, identifiers, comments and "::" casts. Trailing
// semicolons are dropped; a second statement raises EDatabaseError.
struct TPgStatement {
  std::string Text;                 // with $n
  std::vector<std::string> Params;  // Params[n - 1] is the name of $n
};
TPgStatement PgPrepareStatement(std::string_view sql);

// Frees a libpq result.
struct TPgResultDeleter {
  void operator()(pg_result* r) const;
};
using TPgResult = std::unique_ptr<pg_result, TPgResultDeleter>;

// Parameter values as libpq takes them (text, or binary for bytes); a null pointer is NULL.
struct TPgParams {
  std::vector<std::string> Values;
  std::vector<bool> IsNull;
  std::vector<bool> Binary;
  void Add(std::string value, bool binary = false);
  void AddNull();
  int Count() const { return static_cast<int>(Values.size()); }
};

// An open PostgreSQL connection. It speaks UTF-8 with ISO dates, and gives its datasets one
// read-only, repeatable-read transaction, which ends when the last dataset closes. An error
// inside that transaction rolls it back; the datasets then re-run their queries on their next
// read (Generation tells them).
class TPgConnection : public TComponent {
  DVL_PUBLISHED_CLASS(TPgConnection, TComponent)
  explicit TPgConnection(TComponent* owner = nullptr);
  ~TPgConnection() override;
  const std::string& ConnectionString() const { return FConnectionString; }
  void SetConnectionString(const std::string& conninfo);
  // EDatabaseError naming the connection (password masked) with the server's reason.
  void Open();
  void Close();
  bool Connected() const { return FConn != nullptr; }
  pg_conn* Handle();  // opens on first use
  // Runs statements that return no rows, outside the datasets' transaction (EDatabaseError
  // while datasets read).
  void ExecSQL(const std::string& sql);

  // For datasets: the readers keep the read transaction alive.
  void AddReader() { ++FReaders; }
  void RemoveReader();
  // Starts the read transaction when none is open; returns its generation.
  std::uint64_t BeginRead();
  // The current transaction's generation, 0 when none is open.
  std::uint64_t Generation() const { return FInTransaction ? FGeneration : 0; }
  // A name for a new cursor, unique on this connection.
  std::string NewCursorName();
  // Runs one statement with parameters. On failure returns nullptr and sets error to the
  // server's message, ending a failed transaction.
  TPgResult TryExec(const std::string& sql, const TPgParams* params, std::string& error);
  // The result columns of one statement without running it (parse and describe); failures
  // as TryExec.
  TPgResult TryDescribe(const std::string& sql, std::string& error);
  // Quotes each part of "schema.table" as an identifier.
  std::string QuoteIdentifier(std::string_view name);

 private:
  void EndTransaction(bool commit);
  // The reason of a failed call; a failed transaction is rolled back, a lost connection closed.
  std::string Failure(const pg_result* res);
  std::string FConnectionString;
  pg_conn* FConn = nullptr;
  int FReaders = 0;
  bool FInTransaction = false;
  std::uint64_t FGeneration = 0;
  std::uint64_t FCursorCounter = 0;
};

class TPgDataSet : public TDataSet {
  DVL_PUBLISHED_CLASS(TPgDataSet, TDataSet)
  explicit TPgDataSet(TComponent* owner = nullptr);
  ~TPgDataSet() override;

  // The server: a connection string the dataset connects with itself, or a shared connection
  // (which wins when both are set).
  const std::string& ConnectionString() const { return FConnectionString; }
  void SetConnectionString(const std::string& conninfo);
  TPgConnection* Connection() const { return FConnection.Get(); }
  void SetConnection(TPgConnection* c);

  // The query; when it is empty, all rows of TableName.
  TStrings& SQL() { return FSQL; }
  void SetSQL(const TStrings& s);
  void SetSQLText(const std::string& text);
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& t);

  // Rows per FETCH (default 500): what the dataset holds at most.
  int FetchRows() const { return FFetchRows; }
  void SetFetchRows(int n);

  // A parameter value used when no master field of that name exists.
  void SetParam(const std::string& name, const Variant& value);
  void ClearParams() { FParams.clear(); }

  // The statement the dataset runs, as the user wrote it (the query, or SELECT * FROM the
  // quoted table name, which needs the connection).
  std::string StatementText();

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
  TPgConnection& Conn();
  void Prepare();                  // FStatement from the SQL or the table
  TPgParams BindParams() const;
  TPgResult Exec(const std::string& what, const std::string& sql, const TPgParams* params);
  bool CursorValid() const;
  void CloseCursor();
  void Restart();                  // re-runs the query, before the first row
  bool FetchBatch(std::int64_t skip);  // the next batch after skipping rows; false when empty
  bool Step();                     // the next row; false (and no move) at the end
  bool SeekRow(std::int64_t row);  // to row (0-based), re-running when it lies behind the batch
  void LoadValue(int i);

  std::string FConnectionString;
  TComponentRef<TPgConnection> FConnection;
  std::unique_ptr<TPgConnection> FOwnConnection;
  TStringList FSQL;
  std::string FTableName;
  int FFetchRows = 500;
  std::map<std::string, Variant> FParams;

  std::string FUserSQL;            // for messages
  TPgStatement FStatement;
  bool FReading = false;           // registered as a reader of the connection
  std::string FCursor;             // the open cursor's name, "" when none
  std::uint64_t FCursorGeneration = 0;
  bool FCursorAtEnd = false;       // the cursor has no rows after the batch
  std::int64_t FCursorPos = 0;     // rows the cursor has passed
  TPgResult FBatch;                // the held rows
  std::int64_t FBatchStart = 0;    // row number of the batch's first row
  std::int64_t FBatchRows = 0;
  std::int64_t FRow = -1;          // current row, -1 before the first
  std::vector<TFieldType> FTypes;  // per column, how values are converted
  std::vector<TFieldValue> FValues;
  std::vector<std::uint32_t> FLoaded;  // generation in which FValues[i] was read
  std::uint32_t FValueGeneration = 1;
  std::int64_t FCount = -1;        // cached record count
};

}  // namespace dvl
