// SQL text mechanics of the script writer: identifiers, string, binary, date and number
// literals and comment text, each in a form that cannot change what a statement does, in the
// dialect of the database that runs the script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Rtti.h"

namespace dvl {

// The database a script is written for.
//   sdGeneric     the script as the settings say: text in SQLQuote, identifiers in SQLQuote
//                 (the double quote when SQLQuote is the apostrophe or none), bytes as X'00FF',
//                 Booleans and dates as the data formats write them; a NUL in a text, which no
//                 portable literal holds, becomes U+FFFD.
// The other dialects write text in apostrophes whatever SQLQuote says, Booleans, dates and
// bytes as literals of their own, and begin every batch with their transaction statement:
//   sdSQLite      identifiers "x"; bytes X'00FF'; Booleans 1 and 0; dates, times and
//                 date-times as ISO texts ('2024-03-05 14:05:09'), which SQLite's date
//                 functions read; control characters other than tab and line feed as char(n)
//                 pieces joined by || ('a' || char(13, 0) || 'b'), so that the sqlite3 shell,
//                 which drops a CR before a line end, keeps them too. BEGIN;
//   sdPostgreSQL  identifiers "x"; bytes decode('00ff', 'hex'); TRUE and FALSE; DATE '...',
//                 TIME '...', TIMESTAMP '...'; a text with a backslash as E'...' with the
//                 backslashes doubled (exact whatever standard_conforming_strings says); a NUL
//                 becomes U+FFFD (PostgreSQL text cannot hold it); negative zero is quoted
//                 ('-0.0'): as a bare literal it would be a NUMERIC, which has no sign of zero.
//                 BEGIN;
//   sdMySQL       identifiers `x`; bytes X'00FF'; TRUE and FALSE; DATE '...', TIME '...',
//                 TIMESTAMP '...'; backslash, NUL, CR, LF and Ctrl-Z escaped with a backslash
//                 (\\ \0 \r \n \Z), the apostrophe doubled. START TRANSACTION; CREATE TABLE
//                 gives the table the utf8mb4 character set, whatever the server's default.
//   sdSQLServer   identifiers [x] (']' doubled); bytes 0x00FF; Booleans 1 and 0 (BIT);
//                 CAST('...' AS DATE), CAST('...' AS TIME), CAST('2024-03-05T14:05:09' AS
//                 DATETIME2); text N'...' with control characters other than tab and line feed
//                 as NCHAR(n) pieces joined by +, the first piece of such a text longer than
//                 4000 characters cast to NVARCHAR(MAX) so that the joining does not cut it.
//                 BEGIN TRANSACTION;
//   sdOracle      identifiers "x" (a name with a double quote cannot be written); bytes
//                 HEXTORAW('00FF'), the empty value EMPTY_BLOB(), at most 2000 bytes (longer
//                 values have no SQL literal); Booleans 1 and 0; DATE '...', TIMESTAMP '...',
//                 times INTERVAL '14:05:09' HOUR TO SECOND; control characters other than tab,
//                 and '&' (a substitution variable in SQL*Plus), as CHR(n) pieces joined by ||;
//                 a literal holds at most 4000 bytes, so a longer text is joined from pieces
//                 of at most that, the first one TO_CLOB(...). Oracle stores an empty text as
//                 NULL. Its transaction begins by itself: no statement.
// A PostgreSQL or MySQL script starts with the SQLEncodingStatement of its character set.
enum TSQLDialect : std::uint8_t { sdGeneric, sdSQLite, sdPostgreSQL, sdMySQL, sdSQLServer, sdOracle };
DVL_ENUM_INFO(TSQLDialect, sdGeneric, sdSQLite, sdPostgreSQL, sdMySQL, sdSQLServer, sdOracle)

// What a dialect's statements need beyond their literals.
struct TSQLDialectInfo {
  const char* Name;             // "PostgreSQL", for messages
  const char* BeginStatement;   // starts a transaction; "" when the dialect has none to write
  int MaxRowsPerInsert;         // rows one INSERT ... VALUES may carry; 0: no limit
  std::size_t MaxInsertBytes;   // a multi-row INSERT ends once it is this long; 0: no limit
  std::size_t MaxBinaryBytes;   // the longest binary literal; 0: no limit
  const char* TableOptions;     // after the column definitions of CREATE TABLE
};
const TSQLDialectInfo& SQLDialectInfo(TSQLDialect Dialect);

// The statement that tells the dialect's client in which character set the script is written
// (PostgreSQL: SET client_encoding; MySQL: SET NAMES), so that its text arrives as it is
// whatever the client's own default; "" when the dialect needs none or has no name for the
// code page. CodePage 65001 is UTF-8.
std::string SQLEncodingStatement(TSQLDialect Dialect, int CodePage);

// A word that SQL dialects reserve (SELECT, TABLE, ORDER, USER, DATE, LEVEL, ...; ASCII case
// ignored): one list for all dialects, as a name that one of them reserves is quoted in every one.
bool IsSQLReservedWord(std::string_view S);
// An identifier that needs no quotes: an ASCII letter or '_' followed by ASCII letters,
// digits and '_', and not a reserved word.
bool IsPlainSQLIdentifier(std::string_view S);
// Why the dialect cannot name something S (a NUL; for Oracle a double quote; for MySQL a
// character outside the Basic Multilingual Plane or a trailing blank); nullptr when it can.
const char* SQLIdentifierProblem(std::string_view S, TSQLDialect Dialect);
// The identifier as it stands when it is plain; otherwise in the dialect's identifier quotes
// with the closing quote doubled inside. sdGeneric quotes with SQLQuote, or with the double
// quote when SQLQuote is the apostrophe (the string quote) or '\0'.
std::string SQLIdentifier(std::string_view S, TSQLDialect Dialect, char SQLQuote);

// Appends Quote + S with every Quote doubled + Quote.
void AppendSQLQuoted(std::string& Out, std::string_view S, char Quote);
// Appends S as the dialect's string literal (sdGeneric: between SQLQuote characters, the
// apostrophe when it is '\0'). Returns the number of NUL characters replaced by U+FFFD
// (sdGeneric and sdPostgreSQL; the other dialects keep them).
int AppendSQLText(std::string& Out, std::string_view S, TSQLDialect Dialect, char SQLQuote);
// Replaces every NUL character of S by U+FFFD; returns how many there were.
int ReplaceNULs(std::string& S);
// Appends the dialect's literal of the bytes (any bytes, NUL and invalid UTF-8 included). The
// caller keeps to MaxBinaryBytes.
void AppendSQLBinary(std::string& Out, std::string_view Bytes, TSQLDialect Dialect);

enum TSQLTemporal : std::uint8_t { stDate, stTime, stDateTime };
// The ISO text of a value: "yyyy-mm-dd", "hh:nn:ss" or "yyyy-mm-dd hh:nn:ss", with ".zzz" after
// the seconds when the milliseconds are not zero.
std::string SQLTemporalText(double Value, TSQLTemporal Kind);
// Appends the dialect's literal of an ISO text of SQLTemporalText (not sdGeneric).
void AppendSQLTemporal(std::string& Out, std::string_view Iso, TSQLTemporal Kind, TSQLDialect Dialect);
// The dialect's Boolean literal (not sdGeneric).
const char* SQLBooleanLiteral(bool Value, TSQLDialect Dialect);
// Appends a number literal of IsSQLNumericLiteral: bare, except negative zero for PostgreSQL
// (see sdPostgreSQL).
void AppendSQLNumber(std::string& Out, std::string_view S, TSQLDialect Dialect);

// A number that SQL reads as one literal: optional sign, digits with at most one '.', an
// optional exponent ("-12", "3.5", "1E-7"). "1,5", "1 000", "$3" and "" are not.
bool IsSQLNumericLiteral(std::string_view S);
// A numeric literal of zero with a minus sign: "-0.0", "-0", "-0E5".
bool IsSQLNegativeZero(std::string_view S);

// Text for the inside of "/* ... */": "*/" and "/*" are broken up as "* /" and "/ *", so
// that the text can neither close the comment nor open a nested one.
std::string SQLCommentText(std::string_view S);

}  // namespace dvl
