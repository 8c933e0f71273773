/*
 * Presents the rows of one read-only SQLite statement as a dataset that can move both ways,
 * although SQLite steps only forward: going back resets the statement and steps again up to the
 * row wanted. InternalInitFieldDefs prepares the statement and derives the column types, and
 * InternalOpen then sizes the value cache to match. Values are converted when first asked for and
 * stamped with FGeneration, which rises on every move and so makes older values stale. After a
 * long forward run a TSQLiteReadAhead takes over the statement, and it has to be stopped before
 * the dataset repositions, rebinds or frees that statement.
 */
#include "platform/db/SQLiteDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/db/QueryParams.h"
#include "platform/db/SQLiteReadAhead.h"

namespace dvl {

namespace {

constexpr int kDefaultTextSize = 255;  // TEXT and VARCHAR without a length

// Rows stepped forward one by one before the rest are read ahead: short results (a detail
// block, a lookup) never start a thread.
constexpr std::int64_t kReadAheadAfter = 256;

std::string Upper(std::string_view s) { return UpperCase(Trim(s)); }

bool IsIntegerType(TFieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint ||
         t == ftLongWord || t == ftShortint || t == ftByte;
}

// Parses "(n)" or "(p, s)" after a type name.
void ParseTypeArgs(std::string_view args, int& a, int& b) {
  // -1 marks an argument that is absent or not a number: "DECIMAL(10, 2)" gives 10 and 2,
  // "VARCHAR(20)" gives 20 and -1.
  a = b = -1;
  const auto open = args.find('(');
  if (open == std::string_view::npos) return;
  const auto close = args.find(')', open);
  // Without a closing parenthesis the rest of the text counts as the arguments, so "VARCHAR(20"
  // still gives 20.
  const std::vector<std::string> parts = SplitString(args.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1), ",");
  int v;
  if (!parts.empty() && TryStrToInt(Trim(parts[0]), v)) a = v;
  if (parts.size() > 1 && TryStrToInt(Trim(parts[1]), v)) b = v;
}

// "yyyy-mm-dd[ hh:nn:ss[.zzz]]" as SQLite's date functions write it; withTime always writes
// the time.
std::string ISOText(TDateTime d, bool withTime = false) {
  std::uint16_t y, m, day, h, n, s, ms;
  DecodeDateTime(d, y, m, day, h, n, s, ms);
  char buf[64];
  // SQLite compares text character by character, so a date without a time has to be written as
  // "2024-05-01" to equal a stored "2024-05-01".
  if (!withTime && h == 0 && n == 0 && s == 0 && ms == 0)
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{y}, unsigned{m}, unsigned{day});
  else if (ms == 0)
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{y}, unsigned{m}, unsigned{day},
                  unsigned{h}, unsigned{n}, unsigned{s});
  else
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{y}, unsigned{m},
                  unsigned{day}, unsigned{h}, unsigned{n}, unsigned{s}, unsigned{ms});
  return buf;
}

// Identifiers in double quotes (doubled inside), each part of "schema.table" apart.
std::string QuoteIdent(std::string_view name) {
  std::string out;
  // For example, a"b.c becomes "a""b"."c". Names with a dot inside a part cannot be expressed,
  // since the dot always splits.
  for (const std::string& part : SplitString(name, ".")) {
    if (!out.empty()) out += '.';
    out += '"' + StringReplace(part, "\"", "\"\"", rfReplaceAll) + '"';
  }
  return out;
}

// The query without trailing blanks and semicolons, so that it can be wrapped.
std::string StripTail(std::string s) {
  while (!s.empty() && (s.back() == ';' || static_cast<unsigned char>(s.back()) <= ' ')) s.pop_back();
  return s;
}

// The statement without its outermost ORDER BY clause (a LIMIT or OFFSET after it stays). The
// order does not change how many rows there are, and without it SQLite can count the rows of a
// flattened query instead of producing (and sorting) every row of it. Quoted text, identifiers,
// comments and everything inside parentheses (subqueries, window definitions) are skipped.
std::string WithoutOuterOrderBy(std::string_view sql) {
  const std::size_t n = sql.size();
  const auto isWordChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  // One pass over the text finds where the last top-level ORDER BY starts and where the first
  // LIMIT or OFFSET after it starts. For "SELECT a FROM t ORDER BY a LIMIT 5" these are 16 and 27,
  // and the result is "SELECT a FROM t LIMIT 5".
  int depth = 0;
  std::size_t orderAt = std::string_view::npos, limitAt = std::string_view::npos;
  std::size_t lastWordAt = std::string_view::npos;  // the previous top-level word
  std::string_view lastWord;
  std::size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < n; ++i)
        if (sql[i] == close) {
          // Two quotes in a row stand for one inside the text, as in 'it''s', and do not end it.
          // Square brackets have no such form.
          if (close != ']' && i + 1 < n && sql[i + 1] == close) ++i;  // a doubled quote
          else break;
        }
      ++i;
      lastWord = {};
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (isWordChar(c)) {
      const std::size_t start = i;
      while (i < n && isWordChar(sql[i])) ++i;
      // Words in parentheses are passed over without being remembered, so the ORDER BY of a
      // subquery or an OVER (...) is never taken for the outer one.
      if (depth != 0) continue;
      const std::string_view word = sql.substr(start, i - start);
      if (SameText(word, "BY") && SameText(lastWord, "ORDER")) {
        // At BY the previous word is ORDER, so lastWordAt is where the clause begins. A later
        // top-level ORDER BY replaces this one, and a LIMIT found before it is forgotten.
        orderAt = lastWordAt;
        limitAt = std::string_view::npos;
      } else if (orderAt != std::string_view::npos && limitAt == std::string_view::npos &&
                 (SameText(word, "LIMIT") || SameText(word, "OFFSET"))) {
        // The first of the two words is kept and the text is copied from there to its end, so
        // "LIMIT 5 OFFSET 10" survives whole.
        limitAt = start;
      }
      lastWord = word;
      lastWordAt = start;
    } else {
      if (c == '(') ++depth;
      else if (c == ')') --depth;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') lastWord = {};
      ++i;
    }
  }
  // The text comes back unchanged when there is nothing to remove; InternalRecordCount compares
  // the two forms and then skips the second attempt.
  if (orderAt == std::string_view::npos) return std::string(sql);
  std::string out(sql.substr(0, orderAt));
  if (limitAt != std::string_view::npos) out.append(sql.substr(limitAt));
  return out;
}

void SetTextValue(TFieldValue& v, const unsigned char* text, int bytes) {
  v.SetSourceText(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes)));
}

// Column i of the statement's current row as a value of a field of type t. The caller holds
// the connection's lock: the column's value is taken in one call on the statement and then
// read without a lock of its own, where every call on the statement would take the lock again.
void ReadValue(sqlite3_stmt* st, int i, TFieldType t, TFieldValue& v) {
  // SQLite hands out an unprotected value here, which may be read only while the connection's
  // mutex is held. That is why LoadValue enters the mutex around this function.
  sqlite3_value* const col = sqlite3_column_value(st, i);
  auto asText = [&] { SetTextValue(v, sqlite3_value_text(col), sqlite3_value_bytes(col)); };
  if (t == ftString || t == ftWideString || t == ftMemo || t == ftWideMemo) {
    // The common case: a NULL value has no text.
    const unsigned char* text = sqlite3_value_text(col);
    if (text == nullptr) return v.SetNull();
    // The length is asked for after the text, because fetching the text may convert a number and
    // the length must be that of the converted form.
    return SetTextValue(v, text, sqlite3_value_bytes(col));
  }
  // The storage class is taken before any conversion to text or blob, since SQLite does not define
  // the type of a value after one. SQLite columns can hold any storage class whatever their
  // declared type, so the cases below have to handle mismatches.
  const int storage = sqlite3_value_type(col);
  if (storage == SQLITE_NULL) return v.SetNull();
  auto asBytes = [&] {
    const void* p = sqlite3_value_blob(col);
    v.SetBytes(std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(col))));
  };
  switch (t) {
    case ftString: case ftWideString: case ftFixedChar: case ftFixedWideChar: case ftMemo: case ftWideMemo:
    case ftFmtMemo: case ftGuid:
      return asText();
    case ftBlob: case ftGraphic: case ftBytes: case ftVarBytes: case ftTypedBinary:
      return asBytes();
    case ftBoolean:
      if (storage == SQLITE_INTEGER) return v.SetBoolean(sqlite3_value_int64(col) != 0);
      if (storage == SQLITE_FLOAT) return v.SetBoolean(sqlite3_value_double(col) != 0);
      asText();
      if (SameText(v.S, "true") || SameText(v.S, "t") || v.S == "1") v.SetBoolean(true);
      else if (SameText(v.S, "false") || SameText(v.S, "f") || v.S == "0") v.SetBoolean(false);
      // Text that is none of these words stays in the value as text.
      return;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
      if (storage == SQLITE_TEXT) {
        const std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(col)),
                                    static_cast<std::size_t>(sqlite3_value_bytes(col)));
        TDateTime d;
        // The text is tried as it stands first, which avoids a trimmed copy in the usual case.
        // Text that is no date is kept as text instead of being dropped.
        if (TryISOTextToDateTime(text, t, d) || TryISOTextToDateTime(Trim(text), t, d)) return v.SetDateTime(d);
        return asText();
      }
      // Numbers as SQLite's date functions read them: REAL a Julian day, INTEGER Unix time.
      TDateTime d = storage == SQLITE_FLOAT ? sqlite3_value_double(col) - 2415018.5
                                            : UnixToDateTime(sqlite3_value_int64(col));
      // A REAL of 2451545.25 less 2415018.5 is 36526.75: a date field keeps 36526 (2000-01-01) and
      // a time field keeps 0.75 (18:00).
      if (t == ftDate) d = std::floor(d);
      else if (t == ftTime) d -= std::floor(d);
      return v.SetDateTime(d);
    }
    case ftBCD: case ftFMTBcd:
      if (storage == SQLITE_INTEGER) return v.SetCurrency(Currency::FromScaled(sqlite3_value_int64(col) * Currency::Scale));
      if (storage == SQLITE_FLOAT) return v.SetCurrency(Currency::FromDouble(sqlite3_value_double(col)));
      return storage == SQLITE_BLOB ? asBytes() : asText();
    case ftFloat: case ftCurrency: case ftSingle: case ftExtended:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) return v.SetFloat(sqlite3_value_double(col));
      return storage == SQLITE_BLOB ? asBytes() : asText();
    default:
      if (IsIntegerType(t)) {
        if (storage == SQLITE_INTEGER) return v.SetInteger(sqlite3_value_int64(col));
        if (storage == SQLITE_FLOAT) {
          const double d = sqlite3_value_double(col);
          // A whole number stored as REAL becomes an integer, 3.0 giving 3, while 3.5 stays a
          // float so that no digits are lost. The bound lies just under the 64-bit limit, beyond
          // which the cast would be undefined.
          if (d == std::floor(d) && std::fabs(d) < 9.2e18) return v.SetInteger(static_cast<std::int64_t>(d));
          return v.SetFloat(d);
        }
        if (storage == SQLITE_TEXT) {
          asText();
          std::int64_t n;
          // "42" becomes the integer 42; text that does not parse remains text.
          if (TryStrToInt64(v.S, n)) v.SetInteger(n);
          return;
        }
        return asBytes();
      }
      // A field type with no case of its own takes whatever the storage class offers.
      switch (storage) {
        case SQLITE_INTEGER: return v.SetInteger(sqlite3_value_int64(col));
        case SQLITE_FLOAT: return v.SetFloat(sqlite3_value_double(col));
        case SQLITE_BLOB: return asBytes();
        default: return asText();
      }
  }
}

}  // namespace

// Maps a declared type by exact name first and, for unknown names, by the substrings SQLite's
// affinity rules look for. The order of those tests matters: "FLOATING POINT" matches no name but
// contains "INT", so it becomes ftLargeint.
TSQLiteColumnType SQLiteDeclaredType(std::string_view declared) {
  TSQLiteColumnType r;
  const std::string decl = Upper(declared);
  // InternalInitFieldDefs passes an empty text for a column without a declaration, such as an
  // expression, and gets the untouched default back.
  if (decl.empty()) return r;
  const auto paren = decl.find('(');
  // The name is compared without its arguments and the blanks before them, so "DECIMAL (10,2)"
  // matches "DECIMAL".
  const std::string base = Trim(decl.substr(0, paren));
  int a, b;
  ParseTypeArgs(decl, a, b);
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (base == n) return true;
    return false;
  };
  auto text = [&](TFieldType t) {
    r.DataType = t;
    r.Size = a > 0 ? a : kDefaultTextSize;
  };
  if (is({"INTEGER", "INT", "MEDIUMINT", "INT4"})) r.DataType = ftInteger;
  else if (is({"BIGINT", "INT8", "UNSIGNED BIG INT"})) r.DataType = ftLargeint;
  else if (is({"SMALLINT", "INT2"})) r.DataType = ftSmallint;
  else if (is({"TINYINT"})) r.DataType = ftShortint;
  else if (is({"REAL", "FLOAT", "DOUBLE", "DOUBLE PRECISION"})) r.DataType = ftFloat;
  else if (is({"NUMERIC", "DECIMAL"})) {
    // Fixed point with up to four decimals and 18 digits fits the BCD field's Currency.
    if (a > 0 && a <= 18 && b <= 4) {
      // NUMERIC(10,2) gets Precision 10 and Size 2, and NUMERIC(10) gets Size 0. A plain NUMERIC
      // or NUMERIC(20,2) fails the test above and becomes a float.
      r.DataType = ftBCD;
      r.Precision = a;
      r.Size = b < 0 ? 0 : b;
    } else {
      r.DataType = ftFloat;
    }
  } else if (is({"MONEY", "CURRENCY", "SMALLMONEY"})) r.DataType = ftCurrency;
  else if (is({"TEXT", "VARCHAR", "CHAR", "CHARACTER", "VARYING CHARACTER", "STRING"})) text(ftString);
  else if (is({"NVARCHAR", "NCHAR", "NATIVE CHARACTER", "NATIONAL CHARACTER", "NATIONAL VARCHAR"})) text(ftWideString);
  else if (is({"CLOB", "MEMO", "LONGTEXT", "MEDIUMTEXT"})) r.DataType = ftMemo;
  else if (is({"NTEXT", "NCLOB"})) r.DataType = ftWideMemo;
  else if (is({"BLOB", "BINARY", "VARBINARY", "LONGBLOB"})) r.DataType = ftBlob;
  else if (is({"GRAPHIC", "IMAGE", "PICTURE"})) r.DataType = ftGraphic;
  else if (is({"DATE"})) r.DataType = ftDate;
  else if (is({"TIME"})) r.DataType = ftTime;
  else if (is({"DATETIME", "TIMESTAMP"})) r.DataType = ftDateTime;
  else if (is({"BOOLEAN", "BOOL", "BIT"})) r.DataType = ftBoolean;
  else if (is({"GUID", "UUID", "UNIQUEIDENTIFIER"})) {
    r.DataType = ftGuid;
    r.Size = 38;
  }
  // Other names by SQLite's own affinity rules.
  else if (decl.find("INT") != std::string::npos) r.DataType = ftLargeint;
  else if (decl.find("CHAR") != std::string::npos || decl.find("CLOB") != std::string::npos ||
           decl.find("TEXT") != std::string::npos)
    text(ftString);
  else if (decl.find("BLOB") != std::string::npos) r.DataType = ftBlob;
  else r.DataType = ftFloat;
  return r;
}

// ---------------------------------------------------------------------------------------
// TSQLiteConnection

TSQLiteConnection::TSQLiteConnection(TComponent* owner) : TComponent(owner) {}

TSQLiteConnection::~TSQLiteConnection() { Close(); }

void TSQLiteConnection::SetFileName(const std::string& f) {
  if (f == FFileName) return;
  // The old file is closed before the name changes; the next Handle() opens the new one.
  Close();
  FFileName = f;
}

void TSQLiteConnection::SetReadOnly(bool r) {
  if (r == FReadOnly) return;
  Close();
  FReadOnly = r;
}

void TSQLiteConnection::Open() {
  if (FDb != nullptr) return;
  if (FFileName.empty()) throw EDatabaseError("No database file name given");
  // Serialized: a dataset reading ahead steps its statement in a second thread while others
  // (details, counts) use the same connection.
  const int flags = (FReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_FULLMUTEX;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(FFileName.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still returns a handle, which holds the reason and must be closed. The
    // message is copied first because closing destroys it.
    const std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw EDatabaseError("Cannot open database '" + FFileName + "': " + msg);
  }
  // Another process holding a lock makes a call wait up to 5000 milliseconds before it fails as
  // busy.
  sqlite3_busy_timeout(db, 5000);
  // SQLite opens any file; reading the schema tells whether it is a database.
  char* err = nullptr;
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string msg = err != nullptr ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    sqlite3_close_v2(db);
    throw EDatabaseError("Cannot open database '" + FFileName + "': " + msg);
  }
  // The handle is stored only after both checks have passed, so a failed Open leaves the
  // connection closed and can be repeated.
  FDb = db;
}

void TSQLiteConnection::Close() {
  if (FDb == nullptr) return;
  sqlite3_close_v2(FDb);  // statements still open keep it alive until they are finalized
  FDb = nullptr;
}

sqlite3* TSQLiteConnection::Handle() {
  Open();
  return FDb;
}

void TSQLiteConnection::ExecSQL(const std::string& sql) {
  char* err = nullptr;
  // The text may hold several statements, and result rows are dropped because no callback is
  // given. The first error ends the run; without a transaction in the SQL, the statements before
  // it stay in effect.
  if (sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string msg = err != nullptr ? err : sqlite3_errmsg(FDb);
    sqlite3_free(err);
    throw EDatabaseError(msg + " (SQL: " + sql + ")");
  }
}

DVL_PUBLISHED(TSQLiteConnection) {
  p.Str("FileName", &TSQLiteConnection::FileName, &TSQLiteConnection::SetFileName);
  p.Bool("ReadOnly", &TSQLiteConnection::ReadOnly, &TSQLiteConnection::SetReadOnly, true);
}

// ---------------------------------------------------------------------------------------
// TSQLiteDataSet

TSQLiteDataSet::TSQLiteDataSet(TComponent* owner) : TDataSet(owner), FConnection(this) {}

TSQLiteDataSet::~TSQLiteDataSet() {
  // Closing has to happen in this destructor, since in the base class's destructor InternalClose
  // would no longer reach this class. No exception may leave it. The final FreeStatement covers a
  // statement that was prepared for the field definitions without the dataset being opened.
  Destroying();
  try {
    Close();
  } catch (...) {
  }
  FreeStatement();
}

void TSQLiteDataSet::SetDatabaseName(const std::string& file) {
  CheckInactive();
  FDatabaseName = file;
  // The private connection belongs to the old file, so Db() must build a new one on its next call.
  FOwnConnection.reset();
}

void TSQLiteDataSet::SetConnection(TSQLiteConnection* c) {
  CheckInactive();
  FConnection = c;
}

void TSQLiteDataSet::SetSQL(const TStrings& s) {
  CheckInactive();
  FSQL.Assign(s);
}

void TSQLiteDataSet::SetSQLText(const std::string& text) {
  CheckInactive();
  FSQL.SetText(text);
}

void TSQLiteDataSet::SetTableName(const std::string& t) {
  CheckInactive();
  FTableName = t;
}

void TSQLiteDataSet::SetParam(const std::string& name, const Variant& value) {
  // ResolveQueryParam looks names up in lower case, so the key is stored that way. Values are
  // bound when a statement is prepared or the master changes, so setting one does not alter the
  // rows of a statement already bound.
  FParams[LowerCase(name)] = value;
}

void TSQLiteDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

std::string TSQLiteDataSet::StatementText() const {
  const std::string sql = StripTail(Trim(FSQL.Text()));
  if (!sql.empty()) return sql;
  if (!Trim(FTableName).empty()) return "SELECT * FROM " + QuoteIdent(Trim(FTableName));
  DatabaseError("No SQL query and no TableName given");
}

sqlite3* TSQLiteDataSet::Db() {
  // The shared connection wins over DatabaseName. A private one is created on demand and lasts
  // until InternalClose or a new DatabaseName.
  if (TSQLiteConnection* c = FConnection.Get()) return c->Handle();
  if (FDatabaseName.empty()) DatabaseError("No database: set DatabaseName or Connection");
  if (!FOwnConnection) {
    FOwnConnection = std::make_unique<TSQLiteConnection>();
    FOwnConnection->SetFileName(FDatabaseName);
  }
  return FOwnConnection->Handle();
}

void TSQLiteDataSet::RaiseSQLite(const std::string& what, const std::string& sql) const {
  // The statement's own connection is asked first, as the error was recorded there. The
  // Connected() tests below matter because Handle() would otherwise open a database just to build
  // a message.
  sqlite3* db = FStmt != nullptr ? sqlite3_db_handle(FStmt) : nullptr;
  if (db == nullptr) {
    if (TSQLiteConnection* c = FConnection.Get(); c != nullptr && c->Connected()) db = c->Handle();
    else if (FOwnConnection && FOwnConnection->Connected()) db = FOwnConnection->Handle();
  }
  const std::string msg = db != nullptr ? sqlite3_errmsg(db) : "no database";
  DatabaseError(what + ": " + msg + " (SQL: " + sql + ")");
}

sqlite3_stmt* TSQLiteDataSet::Prepare(const std::string& sql) {
  sqlite3* db = Db();
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    DatabaseError("Cannot run the query: " + msg + " (SQL: " + sql + ")");
  }
  // SQLite reports success with no statement for text that holds nothing but blanks or comments.
  if (st == nullptr) DatabaseError("The query is empty (SQL: " + sql + ")");
  // One read-only statement: a dataset's query must not change the database or run more.
  if (tail != nullptr && !Trim(tail).empty()) {
    // The caller owns the statement only once it is returned, so each failure from here on
    // finalizes it before raising. SQLite compiles just the first statement: for "SELECT 1; SELECT
    // 2" the tail is " SELECT 2".
    sqlite3_finalize(st);
    DatabaseError("The query holds more than one statement (SQL: " + sql + ")");
  }
  if (!sqlite3_stmt_readonly(st)) {
    sqlite3_finalize(st);
    DatabaseError("The query would change the database (SQL: " + sql + ")");
  }
  try {
    BindParams(st);
  } catch (...) {
    sqlite3_finalize(st);
    throw;
  }
  return st;
}

void TSQLiteDataSet::BindParams(sqlite3_stmt* st) {
  // Indexes start at 1, and a name used twice has a single index in SQLite, so one bind serves
  // both places.
  const int n = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= n; ++i) {
    const char* raw = sqlite3_bind_parameter_name(st, i);
    if (raw == nullptr) DatabaseError("Unnamed query parameter " + IntToStr(i) + ": use :name");
    const std::string name = std::string(raw + 1);  // without ':', '@' or '$'
    TQueryParamSource source;
    if (!ResolveQueryParam(*this, FParams, name, source)) DatabaseError(MissingQueryParamMessage(name));
    int rc;
    if (TField* f = source.Field) {
      const TFieldValue& v = f->Data();
      switch (v.Kind) {
        case TFieldValue::vkNull: rc = sqlite3_bind_null(st, i); break;
        case TFieldValue::vkBoolean: case TFieldValue::vkInteger: rc = sqlite3_bind_int64(st, i, v.I); break;
        case TFieldValue::vkFloat: rc = sqlite3_bind_double(st, i, v.F); break;
        // A currency value is held as a scaled integer; binding v.I itself would pass a number too
        // large by the factor Currency::Scale.
        case TFieldValue::vkCurrency: rc = sqlite3_bind_double(st, i, Currency::FromScaled(v.I).ToDouble()); break;
        case TFieldValue::vkDateTime: {
          // The date and the blank after it take 11 characters, so "1899-12-30 18:00:00" is cut to
          // "18:00:00". The forced time matters at midnight, where ISOText would otherwise return
          // 10 characters and substr(11) would throw.
          const std::string t = f->DataType() == ftTime ? ISOText(v.F, true).substr(11) : ISOText(v.F);
          // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because t is gone before
          // the statement runs.
          rc = sqlite3_bind_text(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
          break;
        }
        case TFieldValue::vkBytes:
          rc = sqlite3_bind_blob(st, i, v.S.data(), static_cast<int>(v.S.size()), SQLITE_TRANSIENT);
          break;
        default: rc = sqlite3_bind_text(st, i, v.S.data(), static_cast<int>(v.S.size()), SQLITE_TRANSIENT); break;
      }
    } else if (source.Value != nullptr) {
      const Variant& v = *source.Value;
      if (VarIsClear(v)) rc = sqlite3_bind_null(st, i);
      else if (v.VarType() == varBoolean || VarIsOrdinal(v)) rc = sqlite3_bind_int64(st, i, v.AsInt64());
      else if (v.VarType() == varDate) {
        const std::string t = ISOText(v.AsDateTime());
        rc = sqlite3_bind_text(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      } else if (VarIsFloat(v)) rc = sqlite3_bind_double(st, i, v.AsDouble());
      else if (v.VarType() == (varArray | varByte)) {
        const TBytes b = v.AsBytes();
        rc = sqlite3_bind_blob(st, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      } else {
        const std::string t = VarToStr(v);
        rc = sqlite3_bind_text(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      }
    } else {
      // A comparison with NULL is not true in SQL, so a condition such as "id = :id" finds no rows
      // while the master is closed.
      rc = sqlite3_bind_null(st, i);
    }
    if (rc != SQLITE_OK) DatabaseError("Cannot bind parameter '" + name + "': " + sqlite3_errstr(rc));
  }
}

void TSQLiteDataSet::FreeStatement() {
  // The reader must be stopped before the statement is finalized, since it may still be stepping
  // it in its thread.
  StopReadAhead();
  FSequentialSteps = 0;
  if (FStmt != nullptr) sqlite3_finalize(FStmt);
  FStmt = nullptr;
  FRow = -1;
  FStmtOnRow = false;
}

void TSQLiteDataSet::InternalInitFieldDefs() {
  // The text is built before the old statement is freed, so an error for a missing query leaves
  // the old statement in place.
  const std::string sql = StatementText();
  FreeStatement();
  FStmt = Prepare(sql);
  FieldDefs().Clear();
  FTypes.clear();
  sqlite3* db = sqlite3_db_handle(FStmt);
  const int n = sqlite3_column_count(FStmt);
  bool stepped = false;
  for (int i = 0; i < n; ++i) {
    const char* decl = sqlite3_column_decltype(FStmt, i);
    TSQLiteColumnType t = SQLiteDeclaredType(decl != nullptr ? decl : "");
    bool required = false;
    // SQLite names a table only for a column that comes straight from one. Its NOT NULL makes the
    // field required, and AUTOINCREMENT turns an integer type into ftAutoInc.
    if (const char* table = sqlite3_column_table_name(FStmt, i)) {
      int notNull = 0, primaryKey = 0, autoInc = 0;
      if (sqlite3_table_column_metadata(db, sqlite3_column_database_name(FStmt, i), table,
                                        sqlite3_column_origin_name(FStmt, i), nullptr, nullptr, &notNull,
                                        &primaryKey, &autoInc) == SQLITE_OK) {
        required = notNull != 0;
        if (autoInc != 0 && IsIntegerType(t.DataType)) t.DataType = ftAutoInc;
      }
    }
    if (t.DataType == ftUnknown) {
      // An expression: its type is that of its first value.
      if (!stepped) {
        // One step serves every untyped column, since they all look at the same first row. An
        // empty result or a NULL there falls back to a string field.
        stepped = true;
        const int rc = sqlite3_step(FStmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseSQLite("Cannot run the query", sql);
        FStmtOnRow = rc == SQLITE_ROW;
      }
      switch (FStmtOnRow ? sqlite3_column_type(FStmt, i) : SQLITE_NULL) {
        case SQLITE_INTEGER: t.DataType = ftLargeint; break;
        case SQLITE_FLOAT: t.DataType = ftFloat; break;
        case SQLITE_BLOB: t.DataType = ftBlob; break;
        default: t.DataType = ftString; t.Size = kDefaultTextSize; break;
      }
    }
    // Names are unique in a dataset: a second "ID" of a join becomes "ID_1".
    std::string name = sqlite3_column_name(FStmt, i);
    // The suffix counts up until the name is free, so three columns called ID become ID, ID_1 and
    // ID_2.
    for (int k = 1; FieldDefs().IndexOf(name) >= 0; ++k) name = std::string(sqlite3_column_name(FStmt, i)) + "_" + IntToStr(k);
    TFieldDef& def = FieldDefs().Add(name, t.DataType, t.Size, required);
    def.SetPrecision(t.Precision);
    FTypes.push_back(t.DataType);
  }
  // Back to the start, releasing the read lock that a stepped statement holds.
  sqlite3_reset(FStmt);
  FStmtOnRow = false;
  FRow = -1;
}

void TSQLiteDataSet::InternalOpen() {
  FValues.assign(static_cast<std::size_t>(FieldDefs().Count()), TFieldValue());
  // The stamp 0 means not read yet: Restart and Step raise FGeneration before a row's values are
  // asked for.
  FLoaded.assign(FValues.size(), 0);
  FCount = -1;
}

void TSQLiteDataSet::InternalClose() {
  FreeStatement();
  FValues.clear();
  FLoaded.clear();
  FCount = -1;
  // Dropping the private connection releases the file; a shared connection stays open for its
  // other users.
  FOwnConnection.reset();
}

void TSQLiteDataSet::Restart() {
  StopReadAhead();
  FSequentialSteps = 0;
  // A reset keeps the bound parameters, so the query runs again with the same values. Raising
  // FGeneration below makes the cached values stale.
  sqlite3_reset(FStmt);
  FRow = -1;
  FStmtOnRow = false;
  ++FGeneration;
}

// Only while the statement is not reading ahead.
bool TSQLiteDataSet::Step() {
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) {
    ++FRow;
    FStmtOnRow = true;
    ++FGeneration;
    return true;
  }
  // Another sqlite3_step after the end would start the query again from its first row. The cleared
  // flag makes SeekRow restart explicitly, so that FRow keeps matching the statement. FRow and
  // FGeneration stay as they were, which keeps the last row's cached values usable.
  FStmtOnRow = false;
  if (rc != SQLITE_DONE) RaiseSQLite("Cannot read the next row", sqlite3_sql(FStmt));
  return false;
}

bool TSQLiteDataSet::SeekRow(std::int64_t row) {
  StopReadAhead();
  if (FStmtOnRow && row == FRow) return true;
  // From row 10, a seek to 12 takes two steps, but a seek to 9 restarts and takes ten, for rows 0
  // to 9. A statement that is not on a row also restarts, because its position is unknown. When
  // the result is too short, the dataset is left on its last row.
  if (!FStmtOnRow || row < FRow) Restart();
  while (FRow < row)
    if (!Step()) return false;
  return true;
}

bool TSQLiteDataSet::InternalFirst() {
  if (FStmt == nullptr) return false;
  if (FStmtOnRow && FRow == 0) return true;
  Restart();
  return Step();
}

bool TSQLiteDataSet::InternalNext() {
  if (FAhead) {
    const TFieldValue* row = nullptr;
    try {
      row = FAhead->Next();
    } catch (...) {
      // Stopping copies the last delivered row into FValues, so the dataset stays readable on that
      // row after the error.
      StopReadAhead();
      throw;
    }
    // At the end the dataset stays on the last row, whose values stay readable.
    if (row == nullptr) {
      StopReadAhead();
      return false;
    }
    // The row is not copied: GetRecordValue reads through this pointer until the next move
    // replaces it or StopReadAhead copies the values out.
    FAheadRow = row;
    ++FRow;
    ++FGeneration;
    return true;
  }
  if (FRow < 0) return false;
  // After the end or a stopped reader the statement must first be brought back to the current row,
  // otherwise Step would not deliver its successor.
  if (!FStmtOnRow && !SeekRow(FRow)) return false;
  // At the end the dataset stays on the last row: values read before stay valid, the others
  // come back by one re-read if they are asked for.
  if (!Step()) return false;
  // The counter starts again at 0 on a restart, so going back or jumping about delays the reader
  // until 256 further calls have moved forward. Steps made inside SeekRow are not counted.
  if (++FSequentialSteps >= kReadAheadAfter && FReadAheadWanted && TSQLiteReadAhead::Available()) StartReadAhead();
  return true;
}

void TSQLiteDataSet::StartReadAhead() {
  // The current row is read in full first: the statement moves on from it.
  for (std::size_t i = 0; i < FValues.size(); ++i)
    if (FLoaded[i] != FGeneration) LoadValue(static_cast<int>(i));
  FAhead = std::make_unique<TSQLiteReadAhead>(FStmt, FTypes, &ReadValue);
  // From here the statement belongs to the reader. Until the first Next delivers a row, the
  // current values come from FValues, filled just above.
  FStmtOnRow = false;
}

void TSQLiteDataSet::StopReadAhead() {
  if (!FAhead) return;
  if (FAheadRow != nullptr) {
    // The row came from the reader, so it is copied before the reader is destroyed. Stamping every
    // value as current lets GetRecordValue answer without the statement.
    std::copy(FAheadRow, FAheadRow + FValues.size(), FValues.begin());
    std::fill(FLoaded.begin(), FLoaded.end(), FGeneration);
    FAheadRow = nullptr;
  }
  FAhead.reset();
  FStmtOnRow = false;  // the statement stands wherever the reading ahead left it
}

void TSQLiteDataSet::SetReadAhead(bool on) {
  FReadAheadWanted = on;
  if (!on) StopReadAhead();
}

bool TSQLiteDataSet::InternalPrior() {
  if (FRow <= 0) return false;
  // Each step back runs the query again from the start: from row 1000 it takes 1000 steps to reach
  // row 999.
  return SeekRow(FRow - 1);
}

void TSQLiteDataSet::LoadValue(int i) {
  if (!FStmtOnRow && !SeekRow(FRow)) DatabaseError("Record not found: the query returns fewer rows than before");
  // The stamp is set after the seek, because seeking raises FGeneration and an earlier stamp would
  // already be stale.
  FLoaded[static_cast<std::size_t>(i)] = FGeneration;
  sqlite3_mutex* const lock = sqlite3_db_mutex(sqlite3_db_handle(FStmt));  // nullptr: not serialized
  sqlite3_mutex_enter(lock);
  try {
    ReadValue(FStmt, i, FTypes[static_cast<std::size_t>(i)], FValues[static_cast<std::size_t>(i)]);
  } catch (...) {
    // Without this release, another thread using the connection would wait forever after an
    // exception.
    sqlite3_mutex_leave(lock);
    throw;
  }
  sqlite3_mutex_leave(lock);
}

const TFieldValue& TSQLiteDataSet::GetRecordValue(int valueIndex) {
  // A row from the reader is complete and needs no stamp check. The returned reference describes
  // the current row, so it should not be kept across a move.
  if (FAheadRow != nullptr) return FAheadRow[valueIndex];
  if (FLoaded[static_cast<std::size_t>(valueIndex)] != FGeneration) LoadValue(valueIndex);
  return FValues[static_cast<std::size_t>(valueIndex)];
}

int TSQLiteDataSet::InternalRecordCount() {
  if (FCount < 0) {
    const std::string statement = StatementText();
    // The line break before the parenthesis ends a "--" comment at the end of the query, which
    // would otherwise swallow it.
    const std::string full = "SELECT COUNT(*) FROM (" + statement + "\n)";
    // Counting without the ORDER BY is much cheaper; should SQLite refuse that form, the
    // statement is counted as it stands.
    std::string sql = "SELECT COUNT(*) FROM (" + WithoutOuterOrderBy(statement) + "\n)";
    sqlite3_stmt* st = nullptr;
    if (sql != full) {
      try {
        // Counting uses a statement of its own with freshly bound parameters, so the current row
        // and its statement are not disturbed.
        st = Prepare(sql);
      } catch (const EDatabaseError&) {
        st = nullptr;
      }
    }
    if (st == nullptr) {
      sql = full;
      st = Prepare(sql);
    }
    const int rc = sqlite3_step(st);
    // COUNT(*) without grouping yields exactly one row, so any other outcome is a failure. The
    // message is copied before the statement is finalized.
    if (rc != SQLITE_ROW) {
      const std::string msg = sqlite3_errmsg(sqlite3_db_handle(st));
      sqlite3_finalize(st);
      DatabaseError("Cannot count the rows: " + msg + " (SQL: " + sql + ")");
    }
    FCount = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  // FCount keeps the full 64-bit number; just the returned value is capped to what an int can
  // hold.
  return FCount > 2147483647 ? 2147483647 : static_cast<int>(FCount);
}

// A bookmark is the row number (8 bytes).
TBookmark TSQLiteDataSet::InternalGetBookmark() {
  TBookmark b(8);
  std::memcpy(b.data(), &FRow, 8);
  return b;
}

namespace {
bool DecodeRow(const TBookmark& b, std::int64_t& row) {
  // A bookmark of another size is refused, and so is the negative row number stored when there was
  // no current row.
  if (b.size() != 8) return false;
  std::memcpy(&row, b.data(), 8);
  return row >= 0;
}
}  // namespace

bool TSQLiteDataSet::InternalGotoBookmark(const TBookmark& b) {
  std::int64_t row;
  if (!DecodeRow(b, row)) return false;
  const std::int64_t old = FRow;
  if (SeekRow(row)) return true;
  // The failed seek has already moved to the last row, so the old position is restored. With 100
  // rows, a bookmark for row 150 stops at row 99 and then goes back.
  SeekRow(old);
  return false;
}

bool TSQLiteDataSet::InternalBookmarkValid(const TBookmark& b) {
  std::int64_t row;
  if (!DecodeRow(b, row)) return false;
  // Called to fill FCount, which is compared below instead of the capped result. The first check
  // after opening or a master change may therefore cost a full count.
  InternalRecordCount();
  return row < FCount;
}

void TSQLiteDataSet::MasterChanged() {
  // New parameter values: the same statement, bound again.
  StopReadAhead();
  FSequentialSteps = 0;
  // SQLite refuses to bind to a statement that is still running, so the reset has to come before
  // BindParams. Clearing the bindings first leaves no value of the previous master row behind.
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
  BindParams(FStmt);
  FRow = -1;
  FStmtOnRow = false;
  ++FGeneration;
  // Other parameter values can select another number of rows, so the cached count is dropped.
  FCount = -1;
}

void TSQLiteDataSet::Notification(TComponent* c, TOperation op) {
  TDataSet::Notification(c, op);
  // When the shared connection is removed, the dataset closes and frees its statement. An error in
  // doing so is swallowed so that it cannot interrupt the removal.
  if (op == opRemove && FConnection.Is(c)) {
    try {
      Close();
    } catch (...) {
    }
  }
}

DVL_PUBLISHED(TSQLiteDataSet) {
  p.Str("DatabaseName", &TSQLiteDataSet::DatabaseName, &TSQLiteDataSet::SetDatabaseName);
  p.Component("Connection", &TSQLiteDataSet::Connection, &TSQLiteDataSet::SetConnection);
  p.Strings("SQL", &TSQLiteDataSet::SQL);
  p.Str("TableName", &TSQLiteDataSet::TableName, &TSQLiteDataSet::SetTableName);
}

}  // namespace dvl
