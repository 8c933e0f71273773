/*
 * Turns names, texts, bytes, dates and numbers into SQL source text, chiefly by appending to a
 * string that the caller owns. Most functions switch on the dialect and come down to
 * AppendSQLQuoted, which does the quote doubling. Text takes one of three paths: SQLite, SQL
 * Server and Oracle go through AppendPieces, steered by a TPieceStyle, MySQL has its own escaping,
 * and PostgreSQL and the generic dialect first have their NULs replaced. Several functions rely on
 * a check made beforehand by the caller, such as IsSQLNumericLiteral before AppendSQLNumber. No
 * state is kept between calls; the tables are constant.
 */
#include "writers/SqlEncoder.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// Words reserved by the SQL standard or by one of the dialects (SQLite, PostgreSQL, MySQL,
// SQL Server, Oracle) that a column or table name could plausibly be; sorted for the binary
// search.
constexpr std::string_view kReserved[] = {
    "ACCESS", "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUDIT", "BACKUP", "BEGIN",
    "BETWEEN", "BROWSE", "BULK", "BY", "CASE", "CAST", "CHANGE", "CHAR", "CHECK", "CLOSE",
    "CLUSTER", "COLUMN", "COMMENT", "COMMIT", "COMPRESS", "CONNECT", "CONSTRAINT", "CONTAINS",
    "CONVERT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "DATABASE", "DATE", "DECIMAL", "DEFAULT", "DELAYED", "DELETE", "DENY", "DESC",
    "DISK", "DISTINCT", "DIV", "DROP", "DUAL", "DUMP", "ELSE", "END", "EXCEPT", "EXCLUSIVE", "EXEC",
    "EXISTS", "EXIT", "FALSE", "FETCH", "FILE", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL",
    "FUNCTION", "GOTO", "GRANT", "GROUP", "HAVING", "IDENTIFIED", "IDENTITY", "IF", "IMMEDIATE",
    "IN", "INCREMENT", "INDEX", "INITIAL", "INNER", "INSERT", "INTEGER", "INTERSECT", "INTERVAL",
    "INTO", "IS", "JOIN", "KEY", "KEYS", "KILL", "LEFT", "LEVEL", "LIKE", "LIMIT", "LOAD", "LOCK",
    "LONG", "LOOP", "MATCH", "MINUS", "MOD", "MODE", "MODIFY", "NATURAL", "NOT", "NULL", "NUMBER",
    "NUMERIC", "OF", "OFF", "OFFSET", "ON", "OPEN", "OPTION", "OR", "ORDER", "OUT", "OUTER", "OVER",
    "PERCENT", "PIVOT", "PLAN", "PRIMARY", "PRINT", "PRIOR", "PROCEDURE", "PUBLIC", "RANGE", "RAW",
    "READ", "REFERENCES", "RELEASE", "RENAME", "REPEAT", "REPLACE", "RESOURCE", "RESTRICT",
    "RETURN", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROWID", "ROWNUM", "ROWS", "RULE", "SAVE",
    "SCHEMA", "SELECT", "SEPARATOR", "SESSION", "SESSION_USER", "SET", "SHARE", "SHOW", "SIZE",
    "SOME", "SQL", "START", "SYNONYM", "SYSDATE", "TABLE", "THEN", "TO", "TOP", "TRANSACTION",
    "TRIGGER", "TRUE", "TRUNCATE", "UID", "UNION", "UNIQUE", "UNLOCK", "UPDATE", "USE", "USER",
    "USING", "VALUES", "VARCHAR", "VARCHAR2", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "WRITE",
    "XOR",
};
// A word added out of order stops the build here; otherwise the binary search could miss words
// that are in the list.
static_assert(std::is_sorted(std::begin(kReserved), std::end(kReserved)));

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The table holds upper case only, so the word is raised to upper case before the search. The
// longest entry, CURRENT_TIMESTAMP, has 17 characters, so the limit of 20 spares long names the
// copy; an entry longer than 20 would never be found.
bool IsSQLReservedWord(std::string_view S) {
  if (S.empty() || S.size() > 20) return false;
  const std::string upper = UpperCase(S);
  return std::binary_search(std::begin(kReserved), std::end(kReserved), std::string_view(upper));
}

// An empty name is not plain and neither is one with a byte above 0x7F, so both end up in quotes.
// The reserved word test comes last because it is the only one that copies the name.
bool IsPlainSQLIdentifier(std::string_view S) {
  if (S.empty() || !(IsAsciiLetter(S[0]) || S[0] == '_')) return false;
  for (char c : S)
    if (!(IsAsciiLetter(c) || IsDigit(c) || c == '_')) return false;
  return !IsSQLReservedWord(S);
}

// The rows stand in the order of TSQLDialect, whose value is the index: a new dialect needs its
// row at the same position, and the bound sdOracle below must move if it is added at the end. A
// value beyond that bound gets the generic row.
const TSQLDialectInfo& SQLDialectInfo(TSQLDialect Dialect) {
  // mysqldump's rule for its multi-row INSERTs: a new statement after about a megabyte, far
  // below the server's max_allowed_packet.
  static const TSQLDialectInfo kInfo[] = {
      {"generic SQL", "", 0, 0, 0, ""},
      {"SQLite", "BEGIN;", 0, 0, 0, ""},
      {"PostgreSQL", "BEGIN;", 0, 0, 0, ""},
      {"MySQL", "START TRANSACTION;", 0, 1 << 20, 0, " DEFAULT CHARSET=utf8mb4"},
      {"SQL Server", "BEGIN TRANSACTION;", 1000, 0, 0, ""},
      // Before release 23 Oracle has no INSERT of several VALUES rows; a RAW literal holds
      // 2000 bytes.
      {"Oracle", "", 1, 0, 2000, ""},
  };
  return kInfo[Dialect <= sdOracle ? Dialect : sdGeneric];
}

std::string SQLEncodingStatement(TSQLDialect Dialect, int CodePage) {
  struct TName {
    int CodePage;
    const char* Name;
  };
  static constexpr TName kPostgreSQL[] = {{65001, "UTF8"},    {866, "WIN866"},   {874, "WIN874"},
                                          {1250, "WIN1250"},  {1251, "WIN1251"}, {1252, "WIN1252"},
                                          {1253, "WIN1253"},  {1254, "WIN1254"}, {1255, "WIN1255"},
                                          {1256, "WIN1256"},  {1257, "WIN1257"}, {1258, "WIN1258"}};
  // MySQL's latin1 is the Windows code page 1252.
  static constexpr TName kMySQL[] = {{65001, "utf8mb4"}, {850, "cp850"},   {852, "cp852"},   {866, "cp866"},
                                     {1250, "cp1250"},   {1251, "cp1251"}, {1252, "latin1"}, {1256, "cp1256"},
                                     {1257, "cp1257"}};
  // Only these two dialects have a table; a code page that is not in it falls through to the empty
  // result, with no substitute chosen.
  if (Dialect == sdPostgreSQL) {
    for (const TName& n : kPostgreSQL)
      if (n.CodePage == CodePage) return std::string("SET client_encoding = '") + n.Name + "';";
  } else if (Dialect == sdMySQL) {
    for (const TName& n : kMySQL)
      if (n.CodePage == CodePage) return std::string("SET NAMES ") + n.Name + ";";
  }
  return {};
}

const char* SQLIdentifierProblem(std::string_view S, TSQLDialect Dialect) {
  if (S.find('\0') != std::string_view::npos) return "it holds a NUL character, which no SQL name can";
  // A plain name has only ASCII letters, digits and '_', so none of the dialect checks below could
  // object to it.
  if (IsPlainSQLIdentifier(S)) return nullptr;
  if (Dialect == sdOracle && S.find('"') != std::string_view::npos)
    return "it holds a double quote, which an Oracle name cannot";
  if (Dialect == sdMySQL) {
    for (char32_t c : CodePoints(S))
      if (c > 0xFFFF) return "it holds a character outside the Basic Multilingual Plane, which a MySQL name cannot";
    if (!S.empty() && S.back() == ' ') return "it ends in a blank, which a MySQL name cannot";
  }
  return nullptr;
}

// Writes what it is given without asking SQLIdentifierProblem, so a caller that must refuse a name
// asks that first.
std::string SQLIdentifier(std::string_view S, TSQLDialect Dialect, char SQLQuote) {
  if (IsPlainSQLIdentifier(S)) return std::string(S);
  std::string out;
  switch (Dialect) {
    case sdMySQL: AppendSQLQuoted(out, S, '`'); break;
    // The opening and closing quotes differ, so AppendSQLQuoted does not fit. Only the closing
    // bracket is doubled: a]b becomes [a]]b], and a '[' inside needs nothing.
    case sdSQLServer: {
      out += '[';
      for (char c : S) {
        out += c;
        if (c == ']') out += ']';
      }
      out += ']';
      break;
    }
    case sdGeneric:
      // Never the string quote: a name in apostrophes is a text.
      AppendSQLQuoted(out, S, SQLQuote == '\0' || SQLQuote == '\'' ? '"' : SQLQuote);
      break;
    default: AppendSQLQuoted(out, S, '"'); break;
  }
  return out;
}

// Copies S in runs that each end with a Quote, then adds the second one. For it's with the
// apostrophe, the first run is it' and gets another ', start moves to 3, and the rest, s, follows
// the loop. S must not be a view into Out, as appending can move Out's buffer.
void AppendSQLQuoted(std::string& Out, std::string_view S, char Quote) {
  Out += Quote;
  std::size_t start = 0;
  for (std::size_t i = S.find(Quote); i != std::string_view::npos; i = S.find(Quote, i + 1)) {
    Out.append(S.substr(start, i + 1 - start));
    Out += Quote;
    start = i + 1;
  }
  Out.append(S.substr(start));
  Out += Quote;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// How a dialect joins a text from quoted runs and calls for the characters that a quoted run
// should not hold as they are.
struct TPieceStyle {
  bool (*Special)(unsigned char);  // written as a call
  std::string_view LiteralPrefix;  // before the opening quote ("N")
  std::string_view Joiner;         // between the pieces
  std::string_view Call;           // the function that gives a character of its code
  bool OneCallPerRun;              // char(1, 2) for a run rather than one call a character
  std::size_t MaxLiteralBytes;     // the longest quoted run; 0: no limit
};

// Bytes from 0x80 up are not special here or in IsOracleSpecial, so a multi-byte UTF-8 character
// is never torn apart into calls. The parameter is unsigned because a negative char would pass as
// below 0x20.
bool IsControlButTabOrLF(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }
bool IsOracleSpecial(unsigned char c) { return (c < 0x20 && c != '\t') || c == '&'; }

constexpr TPieceStyle kSQLitePieces{IsControlButTabOrLF, "", " || ", "char(", true, 0};
constexpr TPieceStyle kSQLServerPieces{IsControlButTabOrLF, "N", " + ", "NCHAR(", false, 0};
constexpr TPieceStyle kOraclePieces{IsOracleSpecial, "", " || ", "CHR(", false, 4000};

// Oracle's VARCHAR2 limit: a longer text must be a CLOB, and so must be its first piece.
constexpr std::size_t kOracleMaxText = 4000;
// SQL Server joins pieces of NVARCHAR up to this many UTF-16 units; longer needs NVARCHAR(MAX).
constexpr std::size_t kSQLServerMaxJoined = 4000;

// Characters above U+FFFF count twice, as UTF-16 stores them as a surrogate pair.
std::size_t Utf16Length(std::string_view S) {
  std::size_t n = 0;
  for (char32_t c : CodePoints(S)) n += c > 0xFFFF ? 2 : 1;
  return n;
}

// The end of a quoted run that starts at `from` and holds at most `limit` bytes (0: no limit),
// not inside a UTF-8 sequence.
std::size_t RunEnd(std::string_view S, std::size_t from, const TPieceStyle& style) {
  std::size_t end = from;
  while (end < S.size() && !style.Special(static_cast<unsigned char>(S[end]))) ++end;
  // The limit counts the bytes of S, before AppendSQLQuoted doubles any apostrophe.
  if (style.MaxLiteralBytes == 0 || end - from <= style.MaxLiteralBytes) return end;
  // S[end] exists, since the run is longer than the limit. If it is a continuation byte
  // (10xxxxxx), the cut would split a character, so it moves back to the lead byte: with a
  // two-byte character at offsets 3999 and 4000 of a run, the piece ends after 3999 bytes and the
  // character opens the next one.
  end = from + style.MaxLiteralBytes;
  while (end > from && (static_cast<unsigned char>(S[end]) & 0xC0) == 0x80) --end;
  return end;
}

void AppendPieces(std::string& Out, std::string_view S, const TPieceStyle& style, TSQLDialect Dialect) {
  // A text that fits in one literal with nothing special in it is written directly. The empty text
  // always takes this way, which matters because the loop below would yield no piece for it and
  // pieces.front() needs one.
  bool plain = style.MaxLiteralBytes == 0 || S.size() <= style.MaxLiteralBytes;
  for (std::size_t i = 0; plain && i < S.size(); ++i) plain = !style.Special(static_cast<unsigned char>(S[i]));
  if (plain) {
    Out += style.LiteralPrefix;
    AppendSQLQuoted(Out, S, '\'');
    return;
  }
  // The pieces are collected before anything reaches Out, because the first may still have to be
  // wrapped once the whole text has been split. For Oracle, a&b gives three: 'a', CHR(38) and 'b'.
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < S.size();) {
    std::string piece;
    if (style.Special(static_cast<unsigned char>(S[i]))) {
      if (style.OneCallPerRun) {
        piece = std::string(style.Call);
        // The loop itself moves i past the whole run of special characters; `more` keeps the comma
        // away from the first code.
        for (bool more = false; i < S.size() && style.Special(static_cast<unsigned char>(S[i])); ++i, more = true) {
          if (more) piece += ", ";
          piece += std::to_string(static_cast<unsigned char>(S[i]));
        }
        piece += ')';
      } else {
        piece = std::string(style.Call) + std::to_string(static_cast<unsigned char>(S[i++])) + ")";
      }
    } else {
      const std::size_t end = RunEnd(S, i, style);
      piece = std::string(style.LiteralPrefix);
      AppendSQLQuoted(piece, S.substr(i, end - i), '\'');
      i = end;
    }
    pieces.push_back(std::move(piece));
  }
  // The joiners work from left to right, so a CLOB in front makes every join after it a CLOB too.
  // Converting a later piece would leave the earlier joins under the VARCHAR2 limit. A text of
  // exactly 4000 bytes is not converted.
  if (Dialect == sdOracle && S.size() > kOracleMaxText) pieces.front() = "TO_CLOB(" + pieces.front() + ")";
  // A single piece is not joined and so cannot be cut. The length is tested last because it walks
  // the whole text.
  if (Dialect == sdSQLServer && pieces.size() > 1 && Utf16Length(S) > kSQLServerMaxJoined)
    pieces.front() = "CAST(" + pieces.front() + " AS NVARCHAR(MAX))";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) Out += style.Joiner;
    Out += pieces[i];
  }
}

// Line breaks are written as escapes, so the literal stays on one line of the script. The
// backslash itself must be escaped too, or it would combine with the character after it.
void AppendMySQLText(std::string& Out, std::string_view S) {
  Out += '\'';
  for (char c : S) {
    switch (c) {
      case '\\': Out += "\\\\"; break;
      case '\'': Out += "''"; break;
      case '\0': Out += "\\0"; break;
      case '\r': Out += "\\r"; break;
      case '\n': Out += "\\n"; break;
      case '\x1A': Out += "\\Z"; break;
      default: Out += c; break;
    }
  }
  Out += '\'';
}

void AppendPostgreSQLText(std::string& Out, std::string_view S) {
  // Without a backslash the ordinary literal has only one reading, so the E form is kept for texts
  // that need it.
  if (S.find('\\') == std::string_view::npos) {
    AppendSQLQuoted(Out, S, '\'');
    return;
  }
  // An escape string means the same whatever standard_conforming_strings says.
  Out += "E'";
  for (char c : S) {
    // Both characters are escaped by doubling: c\d's becomes E'c\\d''s'.
    if (c == '\\' || c == '\'') Out += c;
    Out += c;
  }
  Out += '\'';
}

}  // namespace

// Only the generic dialect and PostgreSQL get past the switch, so the others always report 0
// replacements: AppendPieces writes a NUL as a call and AppendMySQLText as an escape.
int AppendSQLText(std::string& Out, std::string_view S, TSQLDialect Dialect, char SQLQuote) {
  switch (Dialect) {
    case sdSQLite: AppendPieces(Out, S, kSQLitePieces, Dialect); return 0;
    case sdSQLServer: AppendPieces(Out, S, kSQLServerPieces, Dialect); return 0;
    case sdOracle: AppendPieces(Out, S, kOraclePieces, Dialect); return 0;
    case sdMySQL: AppendMySQLText(Out, S); return 0;
    default: break;
  }
  const auto append = [&](std::string_view text) {
    if (Dialect == sdPostgreSQL) AppendPostgreSQLText(Out, text);
    else AppendSQLQuoted(Out, text, SQLQuote == '\0' ? '\'' : SQLQuote);
  };
  if (S.find('\0') == std::string_view::npos) {
    append(S);
    return 0;
  }
  // S is a read-only view, so the replacement works on a copy, made only when there is a NUL.
  std::string replaced(S);
  const int count = ReplaceNULs(replaced);
  append(replaced);
  return count;
}

// Each NUL of one byte grows to the three bytes of U+FFFD, so the search resumes behind the
// inserted bytes: a NUL between a and b turns 3 bytes into 5.
int ReplaceNULs(std::string& S) {
  int count = 0;
  for (std::size_t at = S.find('\0'); at != std::string::npos; at = S.find('\0', at + kReplacement.size())) {
    S.replace(at, 1, kReplacement);
    ++count;
  }
  return count;
}

void AppendSQLBinary(std::string& Out, std::string_view Bytes, TSQLDialect Dialect) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  if (Dialect == sdOracle && Bytes.empty()) {
    Out += "EMPTY_BLOB()";  // HEXTORAW('') would be NULL
    return;
  }
  const char* digits = Dialect == sdPostgreSQL ? kLower : kUpper;
  const char* open = "X'";
  const char* close = "'";
  switch (Dialect) {
    case sdPostgreSQL: open = "decode('", close = "', 'hex')"; break;
    case sdSQLServer: open = "0x", close = ""; break;
    case sdOracle: open = "HEXTORAW('", close = "')"; break;
    default: break;
  }
  Out += open;
  for (char c : Bytes) {
    // Where char is signed, a byte such as 0xAF would be negative and index before the digit
    // table. As unsigned it splits into 10 and 15, giving AF.
    const auto b = static_cast<unsigned char>(c);
    Out += digits[b >> 4];
    Out += digits[b & 0x0F];
  }
  Out += close;
}

std::string SQLTemporalText(double Value, TSQLTemporal Kind) {
  std::uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  // The longest result, a date-time with milliseconds, takes 10 + 1 + 8 + 4 = 23 characters.
  char buffer[32];
  // Writes exactly two digits, so v must lie between 0 and 99.
  const auto two = [](char* at, int v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  std::size_t n = 0;
  if (Kind != stTime) {
    buffer[0] = static_cast<char>('0' + y / 1000 % 10);
    buffer[1] = static_cast<char>('0' + y / 100 % 10);
    two(buffer + 2, y % 100);
    buffer[4] = '-';
    two(buffer + 5, mo);
    buffer[7] = '-';
    two(buffer + 8, d);
    n = 10;
  }
  if (Kind == stDateTime) buffer[n++] = ' ';
  // n is where the time starts: 0 for a time alone, 11 after a date and its blank.
  if (Kind != stDate) {
    two(buffer + n, h);
    buffer[n + 2] = ':';
    two(buffer + n + 3, mi);
    buffer[n + 5] = ':';
    two(buffer + n + 6, s);
    n += 8;
    // The fraction always has three digits: 7 ms gives 0 and then 07, so .007.
    if (ms != 0) {
      buffer[n] = '.';
      buffer[n + 1] = static_cast<char>('0' + ms / 100);
      two(buffer + n + 2, ms % 100);
      n += 4;
    }
  }
  return std::string(buffer, n);
}

// Both tables are indexed by Kind and must keep the order of TSQLTemporal.
void AppendSQLTemporal(std::string& Out, std::string_view Iso, TSQLTemporal Kind, TSQLDialect Dialect) {
  static constexpr const char* kKeyword[] = {"DATE ", "TIME ", "TIMESTAMP "};
  switch (Dialect) {
    case sdSQLServer: {
      static constexpr const char* kType[] = {"DATE", "TIME", "DATETIME2"};
      // The ISO form with 'T' reads alike whatever the session's DATEFORMAT and language.
      std::string text(Iso);
      // Index 10 is the blank after yyyy-mm-dd; the size check keeps the write inside the text.
      if (Kind == stDateTime && text.size() > 10) text[10] = 'T';
      Out += "CAST(";
      AppendSQLQuoted(Out, text, '\'');
      Out += " AS ";
      Out += kType[Kind];
      Out += ')';
      return;
    }
    // Oracle has no TIME type, hence the interval; its dates and date-times leave the switch for
    // the common keyword form.
    case sdOracle:
      if (Kind == stTime) {
        Out += "INTERVAL ";
        AppendSQLQuoted(Out, Iso, '\'');
        Out += " HOUR TO SECOND";
        return;
      }
      break;
    case sdSQLite:
      AppendSQLQuoted(Out, Iso, '\'');
      return;
    default: break;
  }
  Out += kKeyword[Kind];
  AppendSQLQuoted(Out, Iso, '\'');
}

const char* SQLBooleanLiteral(bool Value, TSQLDialect Dialect) {
  if (Dialect == sdPostgreSQL || Dialect == sdMySQL) return Value ? "TRUE" : "FALSE";
  return Value ? "1" : "0";
}

// S goes into the statement unquoted and unchecked, so it must have passed IsSQLNumericLiteral
// before.
void AppendSQLNumber(std::string& Out, std::string_view S, TSQLDialect Dialect) {
  if (Dialect == sdPostgreSQL && IsSQLNegativeZero(S)) {
    // A string literal is read as the column's type, and a double keeps the sign of zero.
    AppendSQLQuoted(Out, S, '\'');
    return;
  }
  Out += S;
}

bool IsSQLNegativeZero(std::string_view S) {
  if (S.empty() || S[0] != '-' || !IsSQLNumericLiteral(S)) return false;
  for (char c : S) {
    // Digits of the exponent do not make the value nonzero: -0E5 is still zero, while -0.01 fails
    // at its 1.
    if (c == 'e' || c == 'E') break;
    if (IsDigit(c) && c != '0') return false;
  }
  return true;
}

// Digits before and after the point share one count, so "5." and ".5" pass, while "." and "-"
// fail. An exponent needs a digit of its own: "1E" fails.
bool IsSQLNumericLiteral(std::string_view S) {
  std::size_t i = 0;
  if (i < S.size() && (S[i] == '-' || S[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < S.size() && IsDigit(S[i])) ++i, ++digits;
  if (i < S.size() && S[i] == '.') {
    ++i;
    while (i < S.size() && IsDigit(S[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < S.size() && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    if (i < S.size() && (S[i] == '-' || S[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < S.size() && IsDigit(S[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  // Anything left over disqualifies the text: "1 000" stops at index 1 of 5.
  return i == S.size();
}

std::string SQLCommentText(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 4);
  for (std::size_t i = 0; i < S.size(); ++i) {
    out += S[i];
    const bool closes = S[i] == '*' && i + 1 < S.size() && S[i + 1] == '/';
    const bool opens = S[i] == '/' && i + 1 < S.size() && S[i + 1] == '*';
    if (closes || opens) out += ' ';
  }
  return out;
}

}  // namespace dvl
