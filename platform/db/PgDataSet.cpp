#include "platform/db/PgDataSet.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/db/QueryParams.h"

namespace dvl {

namespace {

constexpr int kDefaultTextSize = 255;  // text, varchar and types without a length

// Type OIDs of the built-in types the dataset converts (pg_type.oid, fixed since forever).
enum : unsigned {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
  kFloat4 = 700, kFloat8 = 701, kMoney = 790, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
  kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kNumeric = 1700
};

bool IsIntegerType(TFieldType t) { return t == ftSmallint || t == ftInteger || t == ftLargeint; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return IsAsciiLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c) || c == '$'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string ValidText(std::string_view s) { return IsValidUtf8(s) ? std::string(s) : RepairUtf8(s); }

std::string TrimmedMessage(const char* msg) {
  std::string s = msg != nullptr ? msg : "";
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return ValidText(s);
}

// ---------------------------------------------------------------------------------------
// Text of values as the server reads them (parameters) and writes them (results, ISO style)

// "yyyy-mm-dd[ hh:nn:ss.zzz]" or "hh:nn:ss.zzz" for a time.
std::string ISOText(TDateTime d, TFieldType type) {
  std::uint16_t y, m, day, h, n, s, ms;
  DecodeDateTime(d, y, m, day, h, n, s, ms);
  char buf[64];
  if (type == ftTime)
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%03u", unsigned{h}, unsigned{n}, unsigned{s}, unsigned{ms});
  else if (type == ftDate)
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{y}, unsigned{m}, unsigned{day});
  else
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{y}, unsigned{m}, unsigned{day},
                  unsigned{h}, unsigned{n}, unsigned{s}, unsigned{ms});
  return buf;
}

std::string FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A Currency as an exact decimal text with a point.
std::string CurrencyText(std::int64_t scaled) {
  const bool negative = scaled < 0;
  const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  char frac[8];
  std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(a % 10000));
  return (negative ? "-" : "") + UIntToStr(a / 10000) + "." + frac;
}

bool ParseDigits(std::string_view s, std::size_t& i, std::size_t count, int& out) {
  if (i + count > s.size()) return false;
  out = 0;
  for (std::size_t k = 0; k < count; ++k, ++i) {
    if (!IsDigit(s[i])) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// "yyyy-mm-dd" (a year of four or more digits). BC dates and years after 9999 are no
// TDateTime values.
bool ParseDatePart(std::string_view s, std::size_t& i, TDateTime& day) {
  std::size_t digits = 0;
  while (i + digits < s.size() && IsDigit(s[i + digits])) ++digits;
  int y, m, d;
  if (digits != 4 || !ParseDigits(s, i, 4, y)) return false;
  if (i >= s.size() || s[i++] != '-' || !ParseDigits(s, i, 2, m)) return false;
  if (i >= s.size() || s[i++] != '-' || !ParseDigits(s, i, 2, d)) return false;
  return TryEncodeDate(y, m, d, day);
}

// "hh:mm:ss[.ffffff]" as microseconds of the day; "24:00:00" is not a time of a day.
bool ParseTimePart(std::string_view s, std::size_t& i, std::int64_t& micros) {
  int h, m, sec;
  if (!ParseDigits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !ParseDigits(s, i, 2, m) || i >= s.size() ||
      s[i++] != ':' || !ParseDigits(s, i, 2, sec))
    return false;
  if (h > 23 || m > 59 || sec > 59) return false;
  std::int64_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++digits)
      if (digits < 6) fraction = fraction * 10 + (s[i] - '0');
    if (digits == 0) return false;
    for (; digits < 6; ++digits) fraction *= 10;
  }
  micros = ((static_cast<std::int64_t>(h) * 60 + m) * 60 + sec) * 1000000 + fraction;
  return true;
}

// A zone offset after a time: "+hh", "-hh:mm", "+hh:mm:ss".
bool SkipZone(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return true;
  if (s[i] != '+' && s[i] != '-') return false;
  ++i;
  int part;
  if (!ParseDigits(s, i, 2, part)) return false;
  for (int k = 0; k < 2 && i < s.size() && s[i] == ':'; ++k) {
    ++i;
    if (!ParseDigits(s, i, 2, part)) return false;
  }
  return true;
}

constexpr double kMicrosPerDay = 86400.0 * 1000000.0;

bool ParsePgDateTime(std::string_view s, TFieldType type, TDateTime& value) {
  std::size_t i = 0;
  std::int64_t micros = 0;
  if (type == ftDate) {
    TDateTime day;
    if (!ParseDatePart(s, i, day) || i != s.size()) return false;
    value = day;
    return true;
  }
  if (type == ftTime) {
    if (!ParseTimePart(s, i, micros) || i != s.size()) return false;
    value = static_cast<double>(micros) / kMicrosPerDay;
    return true;
  }
  // A timestamp with time zone is shown in the session's zone; the offset is dropped.
  TDateTime day;
  if (!ParseDatePart(s, i, day) || i >= s.size() || s[i++] != ' ' || !ParseTimePart(s, i, micros) ||
      !SkipZone(s, i) || i != s.size())
    return false;
  value = ComposeDateTime(day, static_cast<double>(micros) / kMicrosPerDay);
  return true;
}

// Money in the C locale: "$1,234.56", "-$1,234.56".
bool ParseMoney(std::string_view s, double& value) {
  std::string plain;
  for (char c : s) {
    if (c == '$' || c == ',') continue;
    if (!IsDigit(c) && c != '.' && c != '-') return false;
    plain += c;
  }
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  return r.ec == std::errc() && r.ptr == plain.data() + plain.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea in its hex output ("\x0a1b"); the older escape format through libpq.
bool DecodeBytea(std::string_view s, std::string& out) {
  out.clear();
  if (s.size() >= 2 && s[0] == '\\' && s[1] == 'x') {
    if (s.size() % 2 != 0) return false;
    out.reserve((s.size() - 2) / 2);
    for (std::size_t i = 2; i < s.size(); i += 2) {
      const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
    }
    return true;
  }
  const std::string z(s);
  std::size_t len = 0;
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(z.c_str()), &len);
  if (raw == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(raw), len);
  PQfreemem(raw);
  return true;
}

// Skips blanks, semicolons and comments; true when nothing else follows.
bool OnlyBlanksFollow(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    if (IsBlank(s[i]) || s[i] == ';') {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// The first word of a statement after blanks, comments and opening parentheses.
std::string_view FirstWord(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (IsBlank(s[i]) || s[i] == '(') {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      break;
    }
  }
  std::size_t j = i;
  while (j < s.size() && IsIdentChar(s[j])) ++j;
  return s.substr(i, j - i);
}

// Replaces a password with "***" in a key=value connection string; the rest stays as written.
std::string MaskKeywordValue(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    while (i < s.size() && IsBlank(s[i])) ++i;
    const std::size_t keyStart = i;
    while (i < s.size() && !IsBlank(s[i]) && s[i] != '=') ++i;
    const std::string_view key = s.substr(keyStart, i - keyStart);
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (key.empty() && i >= s.size()) {
      out.append(s.substr(start));
      break;
    }
    if (i >= s.size() || s[i] != '=') {
      // Not a connection string libpq reads: nothing after this point is shown.
      out.append(s.substr(start, keyStart - start));
      out += "***";
      break;
    }
    ++i;
    while (i < s.size() && IsBlank(s[i])) ++i;
    out.append(s.substr(start, i - start));
    const std::size_t valueStart = i;
    if (i < s.size() && s[i] == '\'') {
      for (++i; i < s.size() && s[i] != '\''; ++i)
        if (s[i] == '\\') ++i;
      if (i < s.size()) ++i;
    } else {
      for (; i < s.size() && !IsBlank(s[i]); ++i)
        if (s[i] == '\\') ++i;
    }
    if (i > s.size()) i = s.size();
    if (SameText(key, "password")) out += "***";
    else out.append(s.substr(valueStart, i - valueStart));
  }
  return out;
}

// postgresql://user:password@host/db?password=...: both places masked.
std::string MaskUri(std::string_view s) {
  std::string out(s);
  const std::size_t authority = out.find("://") + 3;
  std::size_t authorityEnd = out.find_first_of("/?", authority);
  if (authorityEnd == std::string::npos) authorityEnd = out.size();
  const std::size_t at = out.rfind('@', authorityEnd);
  if (at != std::string::npos && at >= authority) {
    const std::size_t colon = out.find(':', authority);
    if (colon != std::string::npos && colon < at) {
      out.replace(colon + 1, at - colon - 1, "***");
      authorityEnd = out.find_first_of("/?", authority);
      if (authorityEnd == std::string::npos) authorityEnd = out.size();
    }
  }
  const std::size_t query = out.find('?', authorityEnd);
  if (query == std::string::npos) return out;
  std::size_t i = query + 1;
  while (i < out.size()) {
    std::size_t end = out.find('&', i);
    if (end == std::string::npos) end = out.size();
    const std::size_t eq = out.find('=', i);
    if (eq != std::string::npos && eq < end && SameText(std::string_view(out).substr(i, eq - i), "password")) {
      out.replace(eq + 1, end - eq - 1, "***");
      end = eq + 4;
    }
    i = end + 1;
  }
  return out;
}

}  // namespace

std::string MaskConnInfoPassword(std::string_view conninfo) {
  if (StartsStr("postgresql://", conninfo) || StartsStr("postgres://", conninfo)) return MaskUri(conninfo);
  return MaskKeywordValue(conninfo);
}

TPgColumnType PgColumnType(unsigned int typeOid, int typeModifier) {
  TPgColumnType r;
  auto text = [&](TFieldType t, int size) {
    r.DataType = t;
    r.Size = size > 0 ? size : kDefaultTextSize;
  };
  switch (typeOid) {
    case kBool: r.DataType = ftBoolean; break;
    case kBytea: r.DataType = ftBlob; break;
    case kChar: text(ftString, 1); break;
    case kName: text(ftString, 63); break;
    case kInt2: r.DataType = ftSmallint; break;
    case kInt4: r.DataType = ftInteger; break;
    case kInt8: r.DataType = ftLargeint; break;
    case kFloat4: case kFloat8: r.DataType = ftFloat; break;
    case kMoney: r.DataType = ftCurrency; break;
    case kNumeric: {
      // The modifier holds (precision << 16) | scale, plus 4; -1 when unconstrained (precision
      // and scale 0 then). Values keep every digit (TFieldValue::SetDecimalText).
      r.DataType = ftFMTBcd;
      if (typeModifier >= 4) {
        r.Precision = ((typeModifier - 4) >> 16) & 0xFFFF;
        const int scale = (typeModifier - 4) & 0x7FF;  // eleven bits; above 1023 a negative scale
        r.Size = scale <= 1000 ? scale : 0;
      }
      break;
    }
    case kBpchar: text(ftFixedChar, typeModifier >= 4 ? typeModifier - 4 : 0); break;
    case kVarchar: case kText: text(ftString, typeModifier >= 4 ? typeModifier - 4 : 0); break;
    case kDate: r.DataType = ftDate; break;
    case kTime: r.DataType = ftTime; break;
    case kTimestamp: case kTimestamptz: r.DataType = ftDateTime; break;
    default: text(ftString, 0); break;
  }
  return r;
}

TPgStatement PgPrepareStatement(std::string_view sql) {
  TPgStatement r;
  std::string& out = r.Text;
  out.reserve(sql.size() + 8);
  const std::size_t n = sql.size();
  std::size_t i = 0;
  auto copyTo = [&](std::size_t end) {
    end = std::min(end, n);
    out.append(sql.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'') {
      // E'...' strings take backslash escapes; in the others only a doubled quote.
      const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !IsIdentChar(sql[i - 2]));
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        if (escapes && sql[j] == '\\') ++j;
        else if (sql[j] == '\'') {
          if (j + 1 < n && sql[j + 1] == '\'') ++j;
          else break;
        }
      }
      copyTo(j + 1);
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < n; ++j)
        if (sql[j] == '"') {
          if (j + 1 < n && sql[j + 1] == '"') ++j;
          else break;
        }
      copyTo(j + 1);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      const std::size_t end = sql.find('\n', i);
      copyTo(end == std::string_view::npos ? n : end);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // Block comments nest.
      int depth = 0;
      std::size_t j = i;
      while (j < n) {
        if (sql.compare(j, 2, "/*") == 0) {
          ++depth;
          j += 2;
        } else if (sql.compare(j, 2, "*/") == 0) {
          j += 2;
          if (--depth == 0) break;
        } else {
          ++j;
        }
      }
      copyTo(j);
    } else if (c == '$') {
      if (i + 1 < n && IsDigit(sql[i + 1]))
        throw EDatabaseError("Positional parameters ($1, ...) have no values here: name them as :name");
      // A dollar-quoted string: $$...$$ or $tag$...$tag$.
      std::size_t j = i + 1;
      while (j < n && IsIdentChar(sql[j]) && sql[j] != '$') ++j;
      if (j < n && sql[j] == '$') {
        const std::string_view tag = sql.substr(i, j - i + 1);
        const std::size_t end = sql.find(tag, j + 1);
        copyTo(end == std::string_view::npos ? n : end + tag.size());
      } else {
        copyTo(i + 1);
      }
    } else if (IsIdentStart(c)) {
      std::size_t j = i + 1;
      while (j < n && IsIdentChar(sql[j])) ++j;
      copyTo(j);
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      copyTo(i + 2);  // a cast
    } else if (c == ':' && i + 1 < n && IsIdentStart(sql[i + 1])) {
      std::size_t j = i + 1;
      while (j < n && IsIdentChar(sql[j]) && sql[j] != '$') ++j;
      const std::string name(sql.substr(i + 1, j - i - 1));
      std::size_t number = 0;
      while (number < r.Params.size() && !SameText(r.Params[number], name)) ++number;
      if (number == r.Params.size()) r.Params.push_back(name);
      out += '$' + std::to_string(number + 1);
      i = j;
    } else if (c == ';') {
      if (!OnlyBlanksFollow(sql, i)) throw EDatabaseError("The query holds more than one statement");
      break;
    } else {
      copyTo(i + 1);
    }
  }
  while (!out.empty() && IsBlank(out.back())) out.pop_back();
  return r;
}

void TPgResultDeleter::operator()(pg_result* r) const { PQclear(r); }

void TPgParams::Add(std::string value, bool binary) {
  Values.push_back(std::move(value));
  IsNull.push_back(false);
  Binary.push_back(binary);
}

void TPgParams::AddNull() {
  Values.emplace_back();
  IsNull.push_back(true);
  Binary.push_back(false);
}

// ---------------------------------------------------------------------------------------
// TPgConnection

TPgConnection::TPgConnection(TComponent* owner) : TComponent(owner) {}

TPgConnection::~TPgConnection() { Close(); }

void TPgConnection::SetConnectionString(const std::string& conninfo) {
  if (conninfo == FConnectionString) return;
  Close();
  FConnectionString = conninfo;
}

void TPgConnection::Open() {
  if (FConn != nullptr) return;
  const std::string shown = MaskConnInfoPassword(FConnectionString);
  if (Trim(FConnectionString).empty()) throw EDatabaseError("No PostgreSQL connection string given");
  // The string is expanded in place of dbname; the keys after it win over its own.
  const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
  const char* values[] = {FConnectionString.c_str(), "UTF8", "dravolin", nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (conn == nullptr) throw EDatabaseError("Cannot connect to PostgreSQL (" + shown + "): out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string msg = TrimmedMessage(PQerrorMessage(conn));
    // Whatever password libpq used (the string's, the environment's, a password file's)
    // never reaches a message.
    const char* pass = PQpass(conn);
    if (pass != nullptr && *pass != '\0') msg = StringReplace(msg, pass, "***", rfReplaceAll);
    PQfinish(conn);
    throw EDatabaseError("Cannot connect to PostgreSQL (" + shown + "): " + msg);
  }
  // Values come back as the conversions expect them: ISO dates, plain money, hex bytea,
  // floats that read back exactly.
  PGresult* res = PQexec(conn,
                         "SET DateStyle TO 'ISO, MDY'; SET IntervalStyle TO 'postgres'; SET lc_monetary TO 'C'; "
                         "SET bytea_output TO 'hex'; SET extra_float_digits TO 3");
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  const std::string msg = ok ? "" : TrimmedMessage(PQerrorMessage(conn));
  PQclear(res);
  if (!ok) {
    PQfinish(conn);
    throw EDatabaseError("Cannot set up the PostgreSQL session (" + shown + "): " + msg);
  }
  // A SQL_ASCII database holds bytes in no known encoding: the server would refuse to convert
  // them, so they come as they are and are repaired to UTF-8 where they enter.
  if (const char* enc = PQparameterStatus(conn, "server_encoding"); enc != nullptr && std::strcmp(enc, "SQL_ASCII") == 0)
    PQsetClientEncoding(conn, "SQL_ASCII");
  FConn = conn;
  FInTransaction = false;
}

void TPgConnection::Close() {
  if (FConn == nullptr) return;
  PQfinish(FConn);  // ends an open transaction with it
  FConn = nullptr;
  FInTransaction = false;
}

pg_conn* TPgConnection::Handle() {
  Open();
  return FConn;
}

void TPgConnection::ExecSQL(const std::string& sql) {
  if (FInTransaction && FReaders > 0)
    throw EDatabaseError("Cannot run statements while datasets read from the connection (SQL: " + sql + ")");
  PGresult* res = PQexec(Handle(), sql.c_str());
  const ExecStatusType st = PQresultStatus(res);
  PQclear(res);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
    const std::string msg = TrimmedMessage(PQerrorMessage(FConn));
    if (PQstatus(FConn) == CONNECTION_BAD) Close();
    throw EDatabaseError(msg + " (SQL: " + sql + ")");
  }
}

void TPgConnection::RemoveReader() {
  if (FReaders > 0) --FReaders;
  if (FReaders == 0 && FInTransaction) EndTransaction(true);
}

void TPgConnection::EndTransaction(bool commit) {
  FInTransaction = false;
  if (FConn == nullptr) return;
  PGresult* res = PQexec(FConn, commit ? "COMMIT" : "ROLLBACK");
  PQclear(res);
  if (PQstatus(FConn) == CONNECTION_BAD) Close();
}

std::uint64_t TPgConnection::BeginRead() {
  if (FInTransaction) return FGeneration;
  // One snapshot for all reads: the count, re-reads and details agree with the rows.
  std::string error;
  if (!TryExec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", nullptr, error))
    throw EDatabaseError("Cannot start a read transaction: " + error);
  FInTransaction = true;
  return ++FGeneration;
}

std::string TPgConnection::NewCursorName() { return "dvl_cursor_" + std::to_string(++FCursorCounter); }

TPgResult TPgConnection::TryExec(const std::string& sql, const TPgParams* params, std::string& error) {
  PGconn* conn = Handle();
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  if (params != nullptr) {
    for (int i = 0; i < params->Count(); ++i) {
      const auto k = static_cast<std::size_t>(i);
      values.push_back(params->IsNull[k] ? nullptr : params->Values[k].c_str());
      lengths.push_back(static_cast<int>(params->Values[k].size()));
      formats.push_back(params->Binary[k] ? 1 : 0);
    }
  }
  // The extended protocol runs exactly one statement: a second one is refused by the server.
  TPgResult res(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                             lengths.data(), formats.data(), 0));
  const ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return res;
  error = Failure(res.get());
  return nullptr;
}

TPgResult TPgConnection::TryDescribe(const std::string& sql, std::string& error) {
  PGconn* conn = Handle();
  TPgResult prepared(PQprepare(conn, "", sql.c_str(), 0, nullptr));
  if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
    error = Failure(prepared.get());
    return nullptr;
  }
  TPgResult described(PQdescribePrepared(conn, ""));
  if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
    error = Failure(described.get());
    return nullptr;
  }
  return described;
}

std::string TPgConnection::Failure(const pg_result* res) {
  const char* primary = res != nullptr ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string error = TrimmedMessage(primary != nullptr ? primary : PQerrorMessage(FConn));
  if (error.empty()) error = "the server gave no reason";
  if (const char* detail = res != nullptr ? PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL) : nullptr)
    error += " (" + TrimmedMessage(detail) + ")";
  if (PQstatus(FConn) == CONNECTION_BAD) Close();
  else if (PQtransactionStatus(FConn) == PQTRANS_INERROR) EndTransaction(false);
  return error;
}

std::string TPgConnection::QuoteIdentifier(std::string_view name) {
  PGconn* conn = Handle();
  std::string out;
  for (const std::string& part : SplitString(name, ".")) {
    char* quoted = PQescapeIdentifier(conn, part.c_str(), part.size());
    if (quoted == nullptr) throw EDatabaseError("Invalid table name '" + std::string(name) + "': " + TrimmedMessage(PQerrorMessage(conn)));
    if (!out.empty()) out += '.';
    out += quoted;
    PQfreemem(quoted);
  }
  return out;
}

DVL_PUBLISHED(TPgConnection) {
  p.Str("ConnectionString", &TPgConnection::ConnectionString, &TPgConnection::SetConnectionString);
}

// ---------------------------------------------------------------------------------------
// TPgDataSet

TPgDataSet::TPgDataSet(TComponent* owner) : TDataSet(owner), FConnection(this) {}

TPgDataSet::~TPgDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
  }
}

void TPgDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TPgDataSet::SetConnectionString(const std::string& conninfo) {
  CheckInactive();
  FConnectionString = conninfo;
  FOwnConnection.reset();
}

void TPgDataSet::SetConnection(TPgConnection* c) {
  CheckInactive();
  FConnection = c;
}

void TPgDataSet::SetSQL(const TStrings& s) {
  CheckInactive();
  FSQL.Assign(s);
}

void TPgDataSet::SetSQLText(const std::string& text) {
  CheckInactive();
  FSQL.SetText(text);
}

void TPgDataSet::SetTableName(const std::string& t) {
  CheckInactive();
  FTableName = t;
}

void TPgDataSet::SetFetchRows(int n) {
  CheckInactive();
  FFetchRows = n < 1 ? 1 : n;
}

void TPgDataSet::SetParam(const std::string& name, const Variant& value) { FParams[LowerCase(name)] = value; }

TPgConnection& TPgDataSet::Conn() {
  if (TPgConnection* c = FConnection.Get()) return *c;
  if (Trim(FConnectionString).empty()) DatabaseError("No connection: set ConnectionString or Connection");
  if (!FOwnConnection) {
    FOwnConnection = std::make_unique<TPgConnection>();
    FOwnConnection->SetConnectionString(FConnectionString);
  }
  return *FOwnConnection;
}

std::string TPgDataSet::StatementText() {
  const std::string sql = Trim(FSQL.Text());
  if (!sql.empty()) return sql;
  // A table name is an identifier, never SQL.
  if (!Trim(FTableName).empty()) return "SELECT * FROM " + Conn().QuoteIdentifier(Trim(FTableName));
  DatabaseError("No SQL query and no TableName given");
}

void TPgDataSet::Prepare() {
  FUserSQL = StatementText();
  try {
    FStatement = PgPrepareStatement(FUserSQL);
  } catch (const EDatabaseError& e) {
    DatabaseError(std::string(e.what()) + " (SQL: " + FUserSQL + ")");
  }
  if (Trim(FStatement.Text).empty()) DatabaseError("The query is empty (SQL: " + FUserSQL + ")");
  // A cursor reads queries only; other statements get a clear refusal before the server's.
  const std::string word = LowerCase(FirstWord(FStatement.Text));
  if (word != "select" && word != "values" && word != "with" && word != "table")
    DatabaseError("The statement is not a query (SELECT, VALUES, WITH or TABLE) (SQL: " + FUserSQL + ")");
}

TPgResult TPgDataSet::Exec(const std::string& what, const std::string& sql, const TPgParams* params) {
  std::string error;
  TPgResult res = Conn().TryExec(sql, params, error);
  if (!res) DatabaseError(what + ": " + error + " (SQL: " + FUserSQL + ")");
  return res;
}

TPgParams TPgDataSet::BindParams() const {
  TPgParams params;
  for (const std::string& name : FStatement.Params) {
    TQueryParamSource source;
    if (!ResolveQueryParam(*this, FParams, name, source)) DatabaseError(MissingQueryParamMessage(name));
    if (TField* f = source.Field) {
      const TFieldValue& v = f->Data();
      switch (v.Kind) {
        case TFieldValue::vkNull: params.AddNull(); break;
        case TFieldValue::vkBoolean: params.Add(v.I != 0 ? "true" : "false"); break;
        case TFieldValue::vkInteger: params.Add(IntToStr(v.I)); break;
        case TFieldValue::vkFloat: params.Add(FloatText(v.F)); break;
        case TFieldValue::vkCurrency: params.Add(CurrencyText(v.I)); break;
        case TFieldValue::vkDateTime: params.Add(ISOText(v.F, f->DataType())); break;
        case TFieldValue::vkBytes: params.Add(v.S, true); break;
        default: params.Add(v.S); break;
      }
    } else if (source.Value != nullptr) {
      const Variant& v = *source.Value;
      if (VarIsClear(v)) params.AddNull();
      else if (v.VarType() == varBoolean) params.Add(v.AsBool() ? "true" : "false");
      else if (VarIsOrdinal(v)) params.Add(IntToStr(v.AsInt64()));
      else if (v.VarType() == varDate) params.Add(ISOText(v.AsDateTime(), ftDateTime));
      else if (v.VarType() == varCurrency) params.Add(CurrencyText(v.AsCurrency().scaled));
      else if (VarIsFloat(v)) params.Add(FloatText(v.AsDouble()));
      else if (v.VarType() == (varArray | varByte)) {
        const TBytes b = v.AsBytes();
        params.Add(std::string(b.begin(), b.end()), true);
      } else params.Add(VarToStr(v));
    } else {
      params.AddNull();
    }
  }
  return params;
}

void TPgDataSet::InternalInitFieldDefs() {
  Prepare();
  std::string error;
  TPgResult described = Conn().TryDescribe(FStatement.Text, error);
  if (!described) DatabaseError("Cannot run the query: " + error + " (SQL: " + FUserSQL + ")");
  if (PQnfields(described.get()) == 0) DatabaseError("The statement returns no rows (SQL: " + FUserSQL + ")");
  FieldDefs().Clear();
  FTypes.clear();
  const int n = PQnfields(described.get());
  for (int i = 0; i < n; ++i) {
    const TPgColumnType t = PgColumnType(PQftype(described.get(), i), PQfmod(described.get(), i));
    // Names are unique in a dataset: a second "id" of a join becomes "id_1".
    const std::string base = ValidText(PQfname(described.get(), i));
    std::string name = base;
    for (int k = 1; FieldDefs().IndexOf(name) >= 0; ++k) name = base + "_" + IntToStr(k);
    TFieldDef& def = FieldDefs().Add(name, t.DataType, t.Size, false);
    def.SetPrecision(t.Precision);
    FTypes.push_back(t.DataType);
  }
}

void TPgDataSet::InternalOpen() {
  FValues.assign(static_cast<std::size_t>(FieldDefs().Count()), TFieldValue());
  FLoaded.assign(FValues.size(), 0);
  FCount = -1;
  FRow = -1;
  Conn().AddReader();
  FReading = true;
  // The query runs now, so that what the server refuses fails the Open.
  Restart();
  FetchBatch(0);
}

void TPgDataSet::InternalClose() {
  CloseCursor();
  FBatch.reset();
  FBatchStart = FBatchRows = 0;
  FRow = -1;
  FValues.clear();
  FLoaded.clear();
  FCount = -1;
  if (FReading) {
    FReading = false;
    Conn().RemoveReader();
  }
  FOwnConnection.reset();
}

bool TPgDataSet::CursorValid() const {
  if (FCursor.empty()) return false;
  const TPgConnection* c = FConnection.Get() != nullptr ? FConnection.Get() : FOwnConnection.get();
  return c != nullptr && c->Connected() && c->Generation() == FCursorGeneration;
}

void TPgDataSet::CloseCursor() {
  if (CursorValid()) {
    std::string ignored;
    Conn().TryExec("CLOSE " + FCursor, nullptr, ignored);
  }
  FCursor.clear();
}

void TPgDataSet::Restart() {
  CloseCursor();
  FBatch.reset();
  FBatchStart = FBatchRows = 0;
  FRow = -1;
  ++FValueGeneration;
  const TPgParams params = BindParams();
  const std::uint64_t generation = Conn().BeginRead();
  const std::string name = Conn().NewCursorName();
  Exec("Cannot run the query", "DECLARE " + name + " NO SCROLL CURSOR FOR " + FStatement.Text, &params);
  FCursor = name;
  FCursorGeneration = generation;
  FCursorAtEnd = false;
  FCursorPos = 0;
}

bool TPgDataSet::FetchBatch(std::int64_t skip) {
  if (FCursorAtEnd) return false;
  if (skip > 0) {
    TPgResult moved = Exec("Cannot read the rows", "MOVE FORWARD " + std::to_string(skip) + " FROM " + FCursor, nullptr);
    std::int64_t count = 0;
    TryStrToInt64(PQcmdTuples(moved.get()), count);
    FCursorPos += count;
    if (count < skip) {
      FCursorAtEnd = true;
      return false;
    }
  }
  TPgResult rows = Exec("Cannot read the rows", "FETCH FORWARD " + std::to_string(FFetchRows) + " FROM " + FCursor, nullptr);
  const int got = PQntuples(rows.get());
  if (got < FFetchRows) FCursorAtEnd = true;
  if (got == 0) return false;  // the held batch stays: the dataset stays on its last row
  FBatch = std::move(rows);
  FBatchStart = FCursorPos;
  FBatchRows = got;
  FCursorPos += got;
  return true;
}

bool TPgDataSet::Step() { return SeekRow(FRow + 1); }

bool TPgDataSet::SeekRow(std::int64_t row) {
  if (FBatch && row >= FBatchStart && row < FBatchStart + FBatchRows) {
    if (row != FRow) ++FValueGeneration;
    FRow = row;
    return true;
  }
  if (!CursorValid() || row < FCursorPos) Restart();  // the one re-read of going back
  if (!FetchBatch(row - FCursorPos) || row < FBatchStart || row >= FBatchStart + FBatchRows) return false;
  FRow = row;
  ++FValueGeneration;
  return true;
}

bool TPgDataSet::InternalFirst() {
  if (FBatch && FBatchStart == 0) return SeekRow(0);
  if (CursorValid() && FCursorAtEnd && FCursorPos == 0) return false;  // an empty result
  Restart();
  return SeekRow(0);
}

bool TPgDataSet::InternalNext() {
  if (FRow < 0) return false;
  const std::int64_t old = FRow;
  if (SeekRow(FRow + 1)) return true;
  // At the end the dataset stays on its last row (re-read if a failed transaction lost it).
  if (FRow != old && !SeekRow(old)) FRow = -1;
  return false;
}

bool TPgDataSet::InternalPrior() {
  if (FRow <= 0) return false;
  return SeekRow(FRow - 1);
}

void TPgDataSet::LoadValue(int i) {
  if (!FBatch || FRow < FBatchStart || FRow >= FBatchStart + FBatchRows) {
    if (!SeekRow(FRow)) DatabaseError("Record not found: the query returns fewer rows than before");
  }
  const auto k = static_cast<std::size_t>(i);
  TFieldValue& v = FValues[k];
  FLoaded[k] = FValueGeneration;
  const int r = static_cast<int>(FRow - FBatchStart);
  if (PQgetisnull(FBatch.get(), r, i)) return v.SetNull();
  const std::string_view s(PQgetvalue(FBatch.get(), r, i), static_cast<std::size_t>(PQgetlength(FBatch.get(), r, i)));
  auto asText = [&] { v.SetSourceText(s); };
  const TFieldType t = FTypes[k];
  switch (t) {
    case ftBoolean:
      if (s == "t") return v.SetBoolean(true);
      if (s == "f") return v.SetBoolean(false);
      return asText();
    case ftBlob:
      v.Kind = TFieldValue::vkBytes;
      if (!DecodeBytea(s, v.S)) asText();
      return;
    case ftFloat: {
      double d;
      const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
      if (res.ec == std::errc() && res.ptr == s.data() + s.size()) return v.SetFloat(d);
      return asText();
    }
    case ftCurrency: {
      double d;
      if (ParseMoney(s, d)) return v.SetFloat(d);
      return asText();
    }
    case ftFMTBcd:
      if (!v.SetDecimalText(s)) asText();  // NaN, infinity
      return;
    case ftDate: case ftTime: case ftDateTime: {
      TDateTime d;
      if (ParsePgDateTime(s, t, d)) return v.SetDateTime(d);
      return asText();  // infinity, BC dates, years after 9999
    }
    default:
      if (IsIntegerType(t)) {
        std::int64_t n;
        const auto res = std::from_chars(s.data(), s.data() + s.size(), n);
        if (res.ec == std::errc() && res.ptr == s.data() + s.size()) return v.SetInteger(n);
      }
      return asText();
  }
}

const TFieldValue& TPgDataSet::GetRecordValue(int valueIndex) {
  if (FLoaded[static_cast<std::size_t>(valueIndex)] != FValueGeneration) LoadValue(valueIndex);
  return FValues[static_cast<std::size_t>(valueIndex)];
}

int TPgDataSet::InternalRecordCount() {
  if (FCount < 0) {
    const TPgParams params = BindParams();
    Conn().BeginRead();
    TPgResult res = Exec("Cannot count the rows", "SELECT count(*) FROM (" + FStatement.Text + "\n) AS dvl_rows", &params);
    if (PQntuples(res.get()) != 1 || !TryStrToInt64(PQgetvalue(res.get(), 0, 0), FCount))
      DatabaseError("Cannot count the rows: no count came back (SQL: " + FUserSQL + ")");
  }
  return FCount > 2147483647 ? 2147483647 : static_cast<int>(FCount);
}

// A bookmark is the row number (8 bytes).
TBookmark TPgDataSet::InternalGetBookmark() {
  TBookmark b(8);
  std::memcpy(b.data(), &FRow, 8);
  return b;
}

namespace {
bool DecodeRow(const TBookmark& b, std::int64_t& row) {
  if (b.size() != 8) return false;
  std::memcpy(&row, b.data(), 8);
  return row >= 0;
}
}  // namespace

bool TPgDataSet::InternalGotoBookmark(const TBookmark& b) {
  std::int64_t row;
  if (!DecodeRow(b, row)) return false;
  const std::int64_t old = FRow;
  if (SeekRow(row)) return true;
  if (old >= 0) SeekRow(old);
  return false;
}

bool TPgDataSet::InternalBookmarkValid(const TBookmark& b) {
  std::int64_t row;
  if (!DecodeRow(b, row)) return false;
  InternalRecordCount();
  return row < FCount;
}

void TPgDataSet::MasterChanged() {
  // New parameter values: the query runs again from InternalFirst.
  CloseCursor();
  FBatch.reset();
  FBatchStart = FBatchRows = 0;
  FRow = -1;
  ++FValueGeneration;
  FCount = -1;
}

void TPgDataSet::Notification(TComponent* c, TOperation op) {
  TDataSet::Notification(c, op);
  if (op == opRemove && FConnection.Is(c)) {
    // The connection is being destroyed: forget what lives on it, then close.
    FCursor.clear();
    FReading = false;
    try {
      Close();
    } catch (...) {
    }
  }
}

DVL_PUBLISHED(TPgDataSet) {
  p.Str("ConnectionString", &TPgDataSet::ConnectionString, &TPgDataSet::SetConnectionString);
  p.Component("Connection", &TPgDataSet::Connection, &TPgDataSet::SetConnection);
  p.Strings("SQL", &TPgDataSet::SQL);
  p.Str("TableName", &TPgDataSet::TableName, &TPgDataSet::SetTableName);
  p.Int("FetchRows", &TPgDataSet::FetchRows, &TPgDataSet::SetFetchRows, 500);
}

}  // namespace dvl
