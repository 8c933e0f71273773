#include "writers/SqlEncoder.h"

#include <algorithm>
#include <iterator>

#include "platform/Text.h"

namespace dvl {

namespace {

// Words reserved by the SQL standard and the common dialects that a column or table name
// could plausibly be; sorted for the binary search.
constexpr std::string_view kReserved[] = {
    "ADD",        "ALL",        "ALTER",     "AND",       "ANY",        "AS",        "ASC",
    "BEGIN",      "BETWEEN",    "BY",        "CASE",      "CAST",       "CHECK",     "COLUMN",
    "COMMIT",     "CONSTRAINT", "CREATE",    "CROSS",     "CURRENT",    "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "DATABASE", "DEFAULT", "DELETE",
    "DESC",       "DISTINCT",   "DROP",      "ELSE",      "END",        "EXCEPT",    "EXEC",
    "EXISTS",     "FALSE",      "FETCH",     "FOR",       "FOREIGN",    "FROM",      "FULL",
    "GRANT",      "GROUP",      "HAVING",    "IN",        "INDEX",      "INNER",     "INSERT",
    "INTERSECT",  "INTO",       "IS",        "JOIN",      "KEY",        "LEFT",      "LIKE",
    "LIMIT",      "NATURAL",    "NOT",       "NULL",      "OF",         "OFFSET",    "ON",
    "OR",         "ORDER",      "OUTER",     "PRIMARY",   "PROCEDURE",  "REFERENCES", "RIGHT",
    "ROLLBACK",   "ROW",        "ROWS",      "SELECT",    "SESSION_USER", "SET",     "SOME",
    "TABLE",      "THEN",       "TO",        "TRANSACTION", "TRIGGER",  "TRUE",      "UNION",
    "UNIQUE",     "UPDATE",     "USER",      "USING",     "VALUES",     "VIEW",      "WHEN",
    "WHERE",      "WITH",
};
static_assert(std::is_sorted(std::begin(kReserved), std::end(kReserved)));

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsSQLReservedWord(std::string_view S) {
  if (S.empty() || S.size() > 20) return false;
  const std::string upper = UpperCase(S);
  return std::binary_search(std::begin(kReserved), std::end(kReserved), std::string_view(upper));
}

bool IsPlainSQLIdentifier(std::string_view S) {
  if (S.empty() || !(IsAsciiLetter(S[0]) || S[0] == '_')) return false;
  for (char c : S)
    if (!(IsAsciiLetter(c) || IsDigit(c) || c == '_')) return false;
  return !IsSQLReservedWord(S);
}

std::string SQLIdentifier(std::string_view S, char Quote) {
  if (IsPlainSQLIdentifier(S)) return std::string(S);
  std::string out;
  AppendSQLQuoted(out, S, Quote == '\0' ? '"' : Quote);
  return out;
}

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

// A character that a SQLite script writes as a char(n) piece.
bool IsSQLiteControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

int AppendSQLText(std::string& Out, std::string_view S, char Quote, TSQLDialect Dialect) {
  if (Dialect == sdSQLite) {
    // Runs of plain text in quotes and runs of control characters as one char(a, b, ...)
    // call, joined by ||; the empty text stays ''.
    bool first = true;
    std::size_t i = 0;
    do {
      if (!first) Out += " || ";
      first = false;
      if (i < S.size() && IsSQLiteControl(static_cast<unsigned char>(S[i]))) {
        Out += "char(";
        for (bool more = false; i < S.size() && IsSQLiteControl(static_cast<unsigned char>(S[i])); ++i, more = true) {
          if (more) Out += ", ";
          Out += std::to_string(static_cast<unsigned char>(S[i]));
        }
        Out += ')';
      } else {
        std::size_t end = i;
        while (end < S.size() && !IsSQLiteControl(static_cast<unsigned char>(S[end]))) ++end;
        AppendSQLQuoted(Out, S.substr(i, end - i), Quote);
        i = end;
      }
    } while (i < S.size());
    return 0;
  }
  if (S.find('\0') == std::string_view::npos) {
    AppendSQLQuoted(Out, S, Quote);
    return 0;
  }
  std::string replaced(S);
  const int count = ReplaceNULs(replaced);
  AppendSQLQuoted(Out, replaced, Quote);
  return count;
}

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
  const char* digits = Dialect == sdPostgreSQL ? kLower : kUpper;
  Out += Dialect == sdPostgreSQL ? "decode('" : "X'";
  for (char c : Bytes) {
    const auto b = static_cast<unsigned char>(c);
    Out += digits[b >> 4];
    Out += digits[b & 0x0F];
  }
  Out += Dialect == sdPostgreSQL ? "', 'hex')" : "'";
}

bool IsSQLNegativeZero(std::string_view S) {
  if (S.empty() || S[0] != '-' || !IsSQLNumericLiteral(S)) return false;
  for (char c : S) {
    if (c == 'e' || c == 'E') break;
    if (IsDigit(c) && c != '0') return false;
  }
  return true;
}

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
