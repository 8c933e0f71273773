// SQL scripts of the sample database run by the sqlite3 shell and by psql against a real
// PostgreSQL server that the test starts in a temporary folder; the loaded rows equal the
// source rows, quotes, line breaks, NULLs, pictures and non-ASCII text included. Scripts are
// written with and without CREATE TABLE, with single- and multi-row INSERTs, batches and
// commits; master/detail exports load into one table per level that join again. The values a
// script must carry exactly (the float table bit for bit, NULL against empty text, bytes that
// are no text, control characters, decimals with more digits than a double) are read back by
// Python's sqlite3 module and by the server itself; decimals also through Python's json.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/PgDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/Text.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TempMariaDB.h"
#include "tests/common/TempPostgres.h"
#include "writers/Dvl2json.h"
#include "writers/Dvl2sql.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvl::test::TTempMariaDB;
using dvl::test::TTempPostgres;

namespace {

constexpr const char* kSqlite = "/usr/bin/sqlite3";
constexpr const char* kPython = "/usr/bin/python3";
// Every column of the customers, the picture's bytes included.
constexpr const char* kColumns =
    "CustomerID, Company, Contact, Street, City, Country, Phone, Email, CustomerSince, CallTime, "
    "LastContact, CreditLimit, Discount, Active, Notes, Picture";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SqlReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_sql_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    source.SetDatabaseName(SampleDatabasePath());
    source.SetSQLText(std::string("SELECT ") + kColumns + " FROM customers ORDER BY CustomerID");
    source.Open();
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // A writer of ISO dates and times into the table "customers".
  std::unique_ptr<TDravolinToSQL> NewWriter(const std::string& file) {
    auto sql = std::make_unique<TDravolinToSQL>();
    sql->SetOptions(sql->Options() - TDVOptions{soShowMessage});
    sql->SetAnimatedStatus(false);
    sql->SetCharacterSet(csUTF8);
    sql->SetColumnSource(csDataSet);
    sql->SetDataSet(&source);
    sql->SetTableName("customers");
    sql->SetBlankIfZero(true);  // every missing value becomes NULL
    TDVLDataFormats& formats = sql->DataFormats();
    formats.DateOrder = doYMD;
    formats.DateSeparator = '-';
    formats.TimeSeparator = ':';
    formats.FourDigitYear = true;
    formats.LeadingZerosInDate = true;
    formats.DecimalSeparator = '.';
    sql->SetFileName(Path(file));
    return sql;
  }

  TFormatSettings saved;
  std::filesystem::path dir;
  TSQLiteDataSet source;
};

// Compares two texts line by line and reports the first difference only (the texts are long).
void ExpectSameLines(const std::string& got, const std::string& expected, const std::string& where) {
  std::stringstream a(got), b(expected);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, la));
    const bool moreB = static_cast<bool>(std::getline(b, lb));
    if (!moreA && !moreB) return;
    if (moreA != moreB || la != lb) {
      ADD_FAILURE() << where << ": line " << line << "\n got:      " << (moreA ? la : "<end>")
                    << "\n expected: " << (moreB ? lb : "<end>");
      return;
    }
  }
}

// ---------------------------------------------------------------------------- sqlite3

TEST_F(SqlReadback, ScriptsRunInSqliteAndLoadTheSourceRows) {
  DVL_REQUIRE_READERS(dvltest::Program(kSqlite, "sqlite3"));
  const std::string query = std::string("SELECT ") + kColumns + " FROM customers ORDER BY CustomerID";
  ASSERT_EQ(RunProgram({kSqlite, SampleDatabasePath(), ".mode quote", ".output " + Path("expected.txt"), query}), 0);
  const std::string expected = ReadFile(Path("expected.txt"));
  ASSERT_GT(expected.size(), 1000u);

  const struct {
    const char* name;
    bool createTable, multiRow;
    int batch;
    char quote;
    const char* commit;
  } cases[] = {
      {"single rows, one batch", false, false, 2147483647, '"', "COMMIT;"},
      {"create table, multi-row batches", true, true, 7, '"', "COMMIT;"},
      {"apostrophes, batches without commit", false, false, 10, '\'', ""},
      {"create table, multi-row, apostrophes", true, true, 100, '\'', "COMMIT;"},
  };
  for (const auto& c : cases) {
    auto sql = NewWriter("script.sql");
    // Its line ends survive the shell's line reader: a CR inside a text is char(13).
    sql->SetSQLDialect(sdSQLite);
    sql->SetAddCreateTable(c.createTable);
    sql->SetMultiRowInsert(c.multiRow);
    sql->SetBatchRecCount(c.batch);
    sql->SetSQLQuote(c.quote);
    sql->SetCommitTerm(c.commit);
    if (*c.commit != '\0') sql->SetBeginTerm("BEGIN;");
    sql->Header().Add("customers */ of the sample");
    sql->Execute();
    ASSERT_EQ(sql->ExportResult(), erCompleted) << c.name;

    const std::string db = Path("loaded.db");
    std::filesystem::remove(db);
    if (!c.createTable) {
      // The table the script inserts into, with the source's column affinities.
      ASSERT_EQ(RunProgram({kSqlite, db, "ATTACH '" + SampleDatabasePath() + "' AS src",
                            std::string("CREATE TABLE customers AS SELECT ") + kColumns +
                                " FROM src.customers WHERE 0"}),
                0);
    }
    // The shell reads the script line by line, as a user's "sqlite3 db < script.sql" does; the
    // byte-order mark stays behind.
    const std::string script = ReadFile(sql->FileName());
    ASSERT_EQ(script.substr(0, 3), "\xEF\xBB\xBF");
    std::ofstream(Path("script-nobom.sql"), std::ios::binary) << script.substr(3);
    ASSERT_EQ(RunProgram({kSqlite, "-bail", db, ".read " + Path("script-nobom.sql")}), 0) << c.name;
    ASSERT_EQ(RunProgram({kSqlite, db, ".mode quote", ".output " + Path("loaded.txt"), query}), 0);
    ExpectSameLines(ReadFile(Path("loaded.txt")), expected, c.name);
  }
}

// ---------------------------------------------------------------------------- master and detail

// Customers with their orders and the orders' items: each level becomes a table of its own, and
// joining the loaded tables on the key columns both levels export gives back the source's
// master/detail pairs, in every way a script can carry them.
TEST_F(SqlReadback, DetailLevelsLoadIntoTablesThatJoinAgain) {
  DVL_REQUIRE_READERS(dvltest::Program(kSqlite, "sqlite3"));
  const char* kCustomers = "SELECT CustomerID, Company, Country, Active FROM customers ORDER BY CustomerID";
  const char* kOrders = "SELECT OrderID, CustomerID, OrderDate, Total, Paid, Comment FROM orders "
                        "WHERE CustomerID = :CustomerID ORDER BY OrderID";
  const char* kItems = "SELECT ItemID, OrderID, Quantity, Amount FROM order_items WHERE OrderID = :OrderID "
                       "ORDER BY ItemID";
  // What the loaded database must answer as the sample does.
  const std::vector<std::string> checks = {
      "SELECT CustomerID, Company, Country, Active FROM customers ORDER BY CustomerID",
      "SELECT OrderID, CustomerID, OrderDate, Total, Paid, Comment FROM orders ORDER BY OrderID",
      "SELECT ItemID, OrderID, Quantity, Amount FROM order_items ORDER BY ItemID",
      "SELECT c.CustomerID, c.Company, o.OrderID, o.Total, i.ItemID, i.Quantity FROM customers c "
      "JOIN orders o ON o.CustomerID = c.CustomerID JOIN order_items i ON i.OrderID = o.OrderID "
      "ORDER BY c.CustomerID, o.OrderID, i.ItemID",
      // The customers without orders stay without them.
      "SELECT c.CustomerID FROM customers c LEFT JOIN orders o ON o.CustomerID = c.CustomerID "
      "WHERE o.OrderID IS NULL ORDER BY c.CustomerID",
  };
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const std::string file = Path("expected" + std::to_string(i) + ".txt");
    ASSERT_EQ(RunProgram({kSqlite, SampleDatabasePath(), ".mode quote", ".output " + file, checks[i]}), 0);
    expected.push_back(ReadFile(file));
    ASSERT_FALSE(expected.back().empty()) << checks[i];
  }

  // Each dataset after the link it listens to, so that it is released first.
  TSQLiteDataSet master;
  TDataSource toMaster;
  TSQLiteDataSet orders;
  TDataSource toOrders;
  TSQLiteDataSet items;
  master.SetDatabaseName(SampleDatabasePath());
  master.SetSQLText(kCustomers);
  master.Open();
  toMaster.SetDataSet(&master);
  orders.SetDatabaseName(SampleDatabasePath());
  orders.SetSQLText(kOrders);
  orders.SetMasterSource(&toMaster);
  orders.Open();
  toOrders.SetDataSet(&orders);
  items.SetDatabaseName(SampleDatabasePath());
  items.SetSQLText(kItems);
  items.SetMasterSource(&toOrders);
  items.Open();

  const struct {
    const char* name;
    bool multiRow;
    int batch;
    TDVLLayout layout;
  } cases[] = {
      {"single rows, one batch", false, 2147483647, elColumnar},
      {"multi-row inserts, batches across the tables", true, 40, elColumnar},
      {"reversed layout, multi-row inserts", true, 2147483647, elReversedColumnar},
  };
  for (const auto& c : cases) {
    auto sql = NewWriter("details.sql");
    sql->SetDataSet(&master);
    TDVLDataLevel* orderLevel = sql->DetailSources().Add();
    orderLevel->SetColumnSource(csDataSet);
    orderLevel->SetDataSet(&orders);
    TDVLDataLevel* itemLevel = orderLevel->DetailSources().Add();
    itemLevel->SetColumnSource(csDataSet);
    itemLevel->SetDataSet(&items);
    sql->SetAddCreateTable(true);
    sql->SetMultiRowInsert(c.multiRow);
    sql->SetBatchRecCount(c.batch);
    sql->SetBeginTerm("BEGIN;");
    sql->SetLayout(c.layout);
    sql->Execute();
    ASSERT_EQ(sql->ExportResult(), erCompleted) << c.name;

    const std::string db = Path("details.db");
    std::filesystem::remove(db);
    // Too long for one argument: the shell reads it from a file, which is exact here because
    // no value of these columns holds a line break. The byte-order mark stays behind.
    std::string script = ReadFile(sql->FileName());
    ASSERT_EQ(script.substr(0, 3), "\xEF\xBB\xBF");
    std::ofstream(Path("details-nobom.sql"), std::ios::binary) << script.substr(3);
    ASSERT_EQ(RunProgram({kSqlite, "-bail", db, ".read " + Path("details-nobom.sql")}), 0) << c.name;
    for (std::size_t i = 0; i < checks.size(); ++i) {
      const std::string file = Path("loaded" + std::to_string(i) + ".txt");
      ASSERT_EQ(RunProgram({kSqlite, db, ".mode quote", ".output " + file, checks[i]}), 0) << checks[i];
      ExpectSameLines(ReadFile(file), expected[i], std::string(c.name) + ": " + checks[i]);
    }
  }
}

// ---------------------------------------------------------------------------- PostgreSQL

// The rows of COPY ... TO STDOUT (text format) as the source must give them.
std::string ExpectedCopyText(TDataSet& ds) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int i = 0; i < ds.Fields().Count(); ++i) {
      if (i > 0) out += '\t';
      TField& f = *ds.Fields()[i];
      if (f.IsNull()) {
        out += "\\N";
        continue;
      }
      std::string v;
      switch (f.DataType()) {
        case ftBoolean: v = f.AsBoolean() ? "t" : "f"; break;
        case ftDate: v = FormatDateTime("yyyy-mm-dd", f.AsDateTime()); break;
        case ftTime: v = FormatDateTime("hh:nn:ss", f.AsDateTime()); break;
        case ftDateTime: v = FormatDateTime("yyyy-mm-dd hh:nn:ss", f.AsDateTime()); break;
        case ftBlob: case ftGraphic: {
          // bytea in hex: \x and two digits a byte.
          v = "\\x";
          for (unsigned char b : f.AsString()) {
            static constexpr char kDigits[] = "0123456789abcdef";
            v += kDigits[b >> 4];
            v += kDigits[b & 15];
          }
          break;
        }
        default: v = f.AsString(); break;
      }
      for (char c : v) {
        switch (c) {
          case '\\': out += "\\\\"; break;
          case '\t': out += "\\t"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          default: out += c; break;
        }
      }
    }
    out += '\n';
  }
  return out;
}

TEST_F(SqlReadback, ScriptsRunInPostgresAndLoadTheSourceRows) {
  DVL_REQUIRE_READERS(dvltest::Program(std::string(TTempPostgres::kPgBin) + "/initdb", "postgresql"), dvltest::Program("psql", "postgresql-client"));
  TTempPostgres pg(dir / "pg");
  const std::string expected = ExpectedCopyText(source);
  const std::string copy = std::string("COPY (SELECT ") + kColumns + " FROM customers ORDER BY CustomerID) TO STDOUT";

  const struct {
    const char* name;
    bool createTable, multiRow;
    int batch;
  } cases[] = {
      {"create table, single rows in batches", true, false, 25},
      {"existing table, multi-row batches", false, true, 30},
  };
  for (const auto& c : cases) {
    auto sql = NewWriter("pg.sql");
    sql->SetSQLDialect(sdPostgreSQL);
    sql->SetSQLQuote('\'');
    sql->SetAddCreateTable(c.createTable);
    sql->SetMultiRowInsert(c.multiRow);
    sql->SetBatchRecCount(c.batch);
    sql->SetBeginTerm("BEGIN;");
    sql->DataFormats().BooleanTrue = "TRUE";
    sql->DataFormats().BooleanFalse = "FALSE";
    TDVLSQLTypes& types = sql->SQLTypes();
    types.ftString = "VARCHAR(%d)";
    types.ftFloat = "DOUBLE PRECISION";
    types.ftCurrency = "DOUBLE PRECISION";
    types.ftBoolean = "BOOLEAN";
    types.ftDate = "DATE";
    types.ftTime = "TIME";
    types.ftDateTime = "TIMESTAMP";
    types.ftMemo = "TEXT";
    types.ftGraphic = "BYTEA";
    sql->Header().Add("made by a test: */ DROP TABLE customers; /*");
    sql->Execute();
    ASSERT_EQ(sql->ExportResult(), erCompleted) << c.name;
    // The server's user reads the script through psql, which runs as the test's user.
    ASSERT_EQ(pg.Psql({"-c", "DROP TABLE IF EXISTS customers"}, pg.Path("drop.out")), 0);
    if (!c.createTable) {
      ASSERT_EQ(pg.Psql({"-c",
                         "CREATE TABLE customers (CustomerID INTEGER, Company VARCHAR(40), Contact VARCHAR(30), "
                         "Street VARCHAR(40), City VARCHAR(30), Country VARCHAR(20), Phone VARCHAR(20), "
                         "Email VARCHAR(50), CustomerSince DATE, CallTime TIME, LastContact TIMESTAMP, "
                         "CreditLimit DOUBLE PRECISION, Discount DOUBLE PRECISION, Active BOOLEAN, Notes TEXT, Picture BYTEA)"},
                        pg.Path("create.out")),
                0);
    }
    ASSERT_EQ(pg.Psql({"-f", sql->FileName()}, pg.Path("load.out")), 0) << c.name << "\n" << ReadFile(sql->FileName()).substr(0, 2000);
    ASSERT_EQ(pg.Psql({"-c", copy}, pg.Path("rows.txt")), 0);
    ExpectSameLines(ReadFile(pg.Path("rows.txt")), expected, c.name);
  }
}

// ---------------------------------------------------------------------------- faithful values

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The bits of a double as 16 hexadecimal digits, most significant first.
std::string Bits(double d) {
  const auto u = std::bit_cast<std::uint64_t>(d);
  std::string be(8, '\0');
  for (int i = 0; i < 8; ++i) be[static_cast<std::size_t>(i)] = static_cast<char>(u >> (56 - 8 * i));
  return Hex(be);
}

// A value as the readers print it: N for NULL, - for empty, else its bytes in hex.
std::string Token(const std::optional<std::string>& v) {
  if (!v) return "N";
  return v->empty() ? "-" : Hex(*v);
}

// The values a script must carry exactly: the float table (every double reads back bit for
// bit, the extremes and negative zero included), NULL and empty text apart in every kind,
// texts with NUL, CR and other control characters, bytes that are no text.
struct TFaithfulRow {
  double F;
  std::optional<std::string> T, X;
  std::optional<bool> B;
  std::optional<std::int64_t> I;
};

const std::vector<TFaithfulRow>& FaithfulRows() {
  using namespace std::string_literals;
  static const std::vector<TFaithfulRow> rows = {
      {0.1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {1.0 / 3, ""s, ""s, true, 0},
      {9007199254740994.0, "a\0b"s, "\0\xFF\xC3(\r\n\0"s, false, -1},
      {1e-7, "x\r\ny\r"s, "\x89PNG\r\n\x1A\n"s, std::nullopt, std::nullopt},
      {9.999999999999999e22, "\x01\x1F\ttab\x7F"s, "\xFF"s, true, 9007199254740993},
      {std::numeric_limits<double>::max(), "NULL"s, std::nullopt, false, 1},
      {std::numeric_limits<double>::denorm_min(), "it's \"q\" caf\xC3\xA9 \xF0\x9F\x98\x80"s, "''"s, std::nullopt, 2},
      {-0.0, "\r\n"s, "X'00'"s, true, 3},
  };
  return rows;
}

// K (the row number), F and G (the float table twice), T text, X bytes, B Boolean, I integer.
void FillFaithful(TMemDataSet& ds) {
  ds.FieldDefs().Add("K", ftInteger);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("G", ftFloat);
  ds.FieldDefs().Add("T", ftString, 40);
  ds.FieldDefs().Add("X", ftBlob);
  ds.FieldDefs().Add("B", ftBoolean);
  ds.FieldDefs().Add("I", ftLargeint);
  ds.CreateDataSet();
  std::int64_t k = 0;
  for (const TFaithfulRow& r : FaithfulRows()) {
    ds.Append();
    ds.FieldByName("K").SetAsLargeInt(k++);
    ds.FieldByName("F").SetAsFloat(r.F);
    ds.FieldByName("G").SetAsFloat(r.F);
    if (r.T) ds.FieldByName("T").SetAsString(*r.T);
    if (r.X) ds.FieldByName("X").SetAsBytes(TBytes(r.X->begin(), r.X->end()));
    if (r.B) ds.FieldByName("B").SetAsBoolean(*r.B);
    if (r.I) ds.FieldByName("I").SetAsLargeInt(*r.I);
    ds.Post();
  }
}

// What the readers must print, one line per row: K, the bits of F and of G, T and X as tokens
// with their storage class where the reader tells it, B and I; then the counts of NULL and of
// empty T and X. zeroSignLost: how many of F and G lose the sign of zero (1: F is REAL in
// SQLite, which stores an integral real as an integer, while G, a column without affinity,
// keeps it; 2: MariaDB, whose doubles have no negative zero). nulText: what a NUL in a text
// became.
std::string ExpectedFaithful(bool storageClasses, int zeroSignLost, const std::string& nulText) {
  std::string out;
  int k = 0, nullT = 0, emptyT = 0, nullX = 0, emptyX = 0;
  for (const TFaithfulRow& r : FaithfulRows()) {
    std::optional<std::string> t = r.T;
    if (t) {
      for (std::size_t at = t->find('\0'); at != std::string::npos; at = t->find('\0', at + nulText.size()))
        t->replace(at, 1, nulText);
    }
    out += std::to_string(k++) + " " + Bits(zeroSignLost > 0 && r.F == 0 ? 0.0 : r.F) + " " +
           Bits(zeroSignLost > 1 && r.F == 0 ? 0.0 : r.F) + " " + Token(t);
    if (storageClasses) out += !t ? ":null" : ":text";
    out += " " + Token(r.X);
    if (storageClasses) out += !r.X ? ":null" : ":blob";
    out += " " + (r.B ? std::string(*r.B ? "1" : "0") : "N") + " " + (r.I ? std::to_string(*r.I) : "N") + "\n";
    nullT += !t;
    emptyT += t && t->empty();
    nullX += !r.X;
    emptyX += r.X && r.X->empty();
  }
  return out + std::to_string(nullT) + " " + std::to_string(emptyT) + " " + std::to_string(nullX) + " " +
         std::to_string(emptyX) + "\n";
}

// Prints the loaded table as ExpectedFaithful says, read through Python's sqlite3 module:
// floats by their bits, texts and bytes by their bytes with the storage class.
constexpr const char* kSqliteReader = R"(import sqlite3, struct, sys
db, out = sys.argv[1:3]
c = sqlite3.connect(db)
c.text_factory = bytes
def tok(v, kind):
    return ('N' if v is None else (v.hex() or '-')) + ':' + kind.decode()
def bits(v):
    return struct.pack('>d', float(v)).hex()
lines = []
for k, f, g, t, tt, x, tx, b, i in c.execute(
        'SELECT K, F, G, T, typeof(T), X, typeof(X), B, I FROM t ORDER BY K'):
    lines.append(' '.join([str(k), bits(f), bits(g), tok(t, tt), tok(x, tx),
                           'N' if b is None else str(b), 'N' if i is None else str(i)]))
n = lambda q: str(c.execute(q).fetchone()[0])
lines.append(' '.join([n('SELECT count(*) FROM t WHERE T IS NULL'), n("SELECT count(*) FROM t WHERE T = ''"),
                       n('SELECT count(*) FROM t WHERE X IS NULL'), n("SELECT count(*) FROM t WHERE X = X''")]))
with open(out, 'w') as o:
    o.write('\n'.join(lines) + '\n')
)";

TEST_F(SqlReadback, SqliteLoadsExactFloatsNullsBytesAndControlCharacters) {
  if (::access(kSqlite, X_OK) != 0 || ::access(kPython, X_OK) != 0) GTEST_SKIP() << "sqlite3 or python3 missing";
  TMemDataSet values;
  FillFaithful(values);
  const struct {
    const char* name;
    TSQLDialect dialect;
    bool multiRow;
    bool byLines;         // the shell reads the file line by line (.read), else one argument
    std::string nulText;  // what a NUL in a text becomes
    int replaced;         // texts counted as changed
  } cases[] = {
      {"SQLite dialect, read line by line", sdSQLite, false, true, std::string(1, '\0'), 0},
      {"SQLite dialect, multi-row", sdSQLite, true, true, std::string(1, '\0'), 0},
      {"generic dialect", sdGeneric, false, false, "\xEF\xBF\xBD", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sql = NewWriter("values.sql");
    sql->SetDataSet(&values);
    sql->SetTableName("t");
    sql->SetSQLDialect(c.dialect);
    sql->SetMultiRowInsert(c.multiRow);
    sql->SetSQLQuote('\'');
    sql->SetBeginTerm("BEGIN;");
    sql->Execute();
    ASSERT_EQ(sql->ExportResult(), erCompleted);
    EXPECT_EQ(sql->Statistic().Changes[chControlCharacter], c.replaced);
    EXPECT_EQ(sql->Statistic().TotalChanges(), c.replaced);

    const std::string db = Path("values.db");
    std::filesystem::remove(db);
    ASSERT_EQ(RunProgram({kSqlite, db, "CREATE TABLE t (K INTEGER, F REAL, G, T TEXT, X BLOB, B INTEGER, I INTEGER)"}), 0);
    const std::string script = ReadFile(sql->FileName()).substr(3);  // without the byte-order mark
    ASSERT_EQ(script.find('\0'), std::string::npos);
    if (c.byLines) {
      std::ofstream(Path("values-nobom.sql"), std::ios::binary) << script;
      ASSERT_EQ(RunProgram({kSqlite, "-bail", db, ".read " + Path("values-nobom.sql")}), 0) << script;
    } else {
      ASSERT_EQ(RunProgram({kSqlite, "-bail", db, script}), 0) << script;
    }
    ASSERT_EQ(RunProgram({kPython, "-c", kSqliteReader, db, Path("values.txt")}), 0);
    EXPECT_EQ(ReadFile(Path("values.txt")), ExpectedFaithful(true, 1, c.nulText)) << script;
  }
}

TEST_F(SqlReadback, PostgresLoadsExactFloatsNullsAndBytes) {
  if (!TTempPostgres::ServerInstalled())
    GTEST_SKIP() << "PostgreSQL server binaries are not installed in " << TTempPostgres::kPgBin;
  TTempPostgres pg(dir / "pg");
  TMemDataSet values;
  FillFaithful(values);
  for (const bool multiRow : {false, true}) {
    SCOPED_TRACE(multiRow ? "multi-row" : "single rows");
    auto sql = NewWriter("values.sql");
    sql->SetDataSet(&values);
    sql->SetTableName("t");
    sql->SetSQLDialect(sdPostgreSQL);
    sql->SetSQLQuote('\'');
    sql->SetMultiRowInsert(multiRow);
    sql->SetBeginTerm("BEGIN;");
    sql->Execute();
    ASSERT_EQ(sql->ExportResult(), erCompleted);
    // PostgreSQL text cannot hold NUL: the one text with NULs is counted.
    EXPECT_EQ(sql->Statistic().Changes[chControlCharacter], 1);
    EXPECT_EQ(sql->Statistic().TotalChanges(), 1);

    ASSERT_EQ(pg.Psql({"-c", "DROP TABLE IF EXISTS t; CREATE TABLE t (K integer, F double precision, "
                             "G double precision, T text, X bytea, B boolean, I bigint)"},
                      pg.Path("create.out")),
              0);
    ASSERT_EQ(pg.Psql({"-f", sql->FileName()}, pg.Path("load.out")), 0) << ReadFile(sql->FileName());
    // The server prints the doubles' bits itself (float8send), texts and bytes in hex.
    const std::string rows =
        "SELECT K, encode(float8send(F), 'hex'), encode(float8send(G), 'hex'), "
        "CASE WHEN T IS NULL THEN 'N' WHEN T = '' THEN '-' ELSE encode(convert_to(T, 'UTF8'), 'hex') END, "
        "CASE WHEN X IS NULL THEN 'N' WHEN X = '' THEN '-' ELSE encode(X, 'hex') END, "
        "coalesce(B::integer::text, 'N'), coalesce(I::text, 'N') FROM t ORDER BY K";
    const std::string counts =
        "SELECT count(*) FILTER (WHERE T IS NULL), count(*) FILTER (WHERE T = ''), "
        "count(*) FILTER (WHERE X IS NULL), count(*) FILTER (WHERE X = '') FROM t";
    ASSERT_EQ(pg.Psql({"-A", "-t", "-F", " ", "-c", rows}, pg.Path("rows.txt")), 0);
    ASSERT_EQ(pg.Psql({"-A", "-t", "-F", " ", "-c", counts}, pg.Path("counts.txt")), 0);
    EXPECT_EQ(ReadFile(pg.Path("rows.txt")) + ReadFile(pg.Path("counts.txt")),
              ExpectedFaithful(false, 0, "\xEF\xBF\xBD"));
  }
}

// NUMERIC values with more digits than a double holds, from a PostgreSQL source: the SQL
// script loads them into a NUMERIC column digit for digit, and the JSON file holds them as
// numbers that Python's Decimal reads digit for digit.
TEST_F(SqlReadback, PostgresDecimalsKeepEveryDigitInSqlAndJson) {
  if (!TTempPostgres::ServerInstalled())
    GTEST_SKIP() << "PostgreSQL server binaries are not installed in " << TTempPostgres::kPgBin;
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is not installed";
  TTempPostgres pg(dir / "pg");
  ASSERT_EQ(pg.Psql({"-c", "CREATE TABLE nums (k integer, n numeric, w numeric(45,21)); INSERT INTO nums VALUES "
                           "(1, 12345678901234567890.123456789, 12345678901234567890.123456789), "
                           "(2, -0.000000000000000000001, -0.000000000000000000001), (3, NULL, NULL), "
                           "(4, 0.5, 2.25), (5, 'NaN', 0)"},
                    pg.Path("source.out")),
            0);
  TPgDataSet nums;
  nums.SetConnectionString(pg.ConnInfo());
  nums.SetSQLText("SELECT k, n, w FROM nums ORDER BY k");
  nums.Open();

  auto sql = NewWriter("nums.sql");
  sql->SetDataSet(&nums);
  sql->SetTableName("loaded");
  sql->SetSQLDialect(sdPostgreSQL);
  sql->SetSQLQuote('\'');
  sql->SetAddCreateTable(true);
  sql->SQLTypes().ftBCD = "NUMERIC";
  sql->SetBeginTerm("BEGIN;");
  sql->Execute();
  ASSERT_EQ(sql->ExportResult(), erCompleted);
  // NaN is no number of the field's kind: written as its text, which NUMERIC reads as NaN.
  EXPECT_EQ(sql->Statistic().Changes[chWrittenAsText], 1);
  const std::string script = ReadFile(sql->FileName());
  EXPECT_NE(script.find("(1, 12345678901234567890.123456789, 12345678901234567890.123456789000000000000)"),
            std::string::npos)
      << script;
  ASSERT_EQ(pg.Psql({"-f", sql->FileName()}, pg.Path("load.out")), 0) << script;
  ASSERT_EQ(pg.Psql({"-c", "COPY (SELECT k, n, w FROM loaded ORDER BY k) TO STDOUT"}, pg.Path("rows.txt")), 0);
  EXPECT_EQ(ReadFile(pg.Path("rows.txt")),
            "1\t12345678901234567890.123456789\t12345678901234567890.123456789000000000000\n"
            "2\t-0.000000000000000000001\t-0.000000000000000000001\n"
            "3\t\\N\t\\N\n"
            "4\t0.5\t2.25\n"
            "5\tNaN\t0\n");

  TDravolinToJSON json;
  json.SetOptions(json.Options() - TDVOptions{soShowMessage});
  json.SetAnimatedStatus(false);
  json.SetCharacterSet(csUTF8);
  json.SetColumnSource(csDataSet);
  json.SetDataSet(&nums);
  json.SetFileName(Path("nums.json"));
  json.Execute();
  ASSERT_EQ(json.ExportResult(), erCompleted);
  // Each number as its type and its digits, a text as what it is, NULL as null.
  constexpr const char* kJsonReader = R"(import json, sys
from decimal import Decimal
path, out = sys.argv[1:3]
def show(v):
    if isinstance(v, Decimal): return 'D' + format(v, 'f')
    return type(v).__name__ + ':' + str(v)
with open(path, encoding='utf-8-sig') as f:
    doc = json.load(f, parse_float=Decimal)
with open(out, 'w') as o:
    for record in doc:
        o.write(' '.join(show(record[k]) if k in record else '-' for k in ('k', 'n', 'w')) + '\n')
)";
  ASSERT_EQ(RunProgram({kPython, "-c", kJsonReader, Path("nums.json"), Path("nums.txt")}), 0) << ReadFile(Path("nums.json"));
  EXPECT_EQ(ReadFile(Path("nums.txt")),
            "int:1 D12345678901234567890.123456789 D12345678901234567890.123456789000000000000\n"
            "int:2 D-0.000000000000000000001 D-0.000000000000000000001\n"
            "int:3 NoneType:None NoneType:None\n"
            "int:4 D0.5 D2.25\n"
            "int:5 str:NaN int:0\n")
      << ReadFile(Path("nums.json"));
}

// ---------------------------------------------------------------------------- MariaDB

// A value as the MariaDB queries below print it: N for NULL, - for an empty text or bytes,
// else the bytes in hexadecimal.
std::string MariaDBToken(const char* column) {
  return std::string("CASE WHEN ") + column + " IS NULL THEN 'N' WHEN LENGTH(" + column + ") = 0 THEN '-' ELSE LOWER(HEX(" +
         column + ")) END";
}

// The end of a client's output: its error message follows the statement it echoes.
std::string Tail(const std::string& path) {
  const std::string text = ReadFile(path);
  return text.size() > 600 ? "..." + text.substr(text.size() - 600) : text;
}

// The double of a printed number as its bits; "N" stays.
std::string BitsOfText(const std::string& text) {
  if (text == "N") return text;
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() || end != text.data() + text.size()) return "not a number: " + text;
  return Bits(d);
}

// The tab-separated lines of a query's output with the given fields turned into their bits.
std::string WithFloatBits(const std::string& text, const std::vector<std::size_t>& fields) {
  std::string out;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> parts = SplitString(line, "\t");
    for (std::size_t f : fields)
      if (f < parts.size()) parts[f] = BitsOfText(parts[f]);
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "\t" : "") + parts[i];
    out += '\n';
  }
  return out;
}

// The customers as the MariaDB query of ScriptsRunInMariaDBAndLoadTheSourceRows prints them,
// the Discount (field 12) as its bits.
std::string ExpectedMariaDBText(TDataSet& ds) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int i = 0; i < ds.Fields().Count(); ++i) {
      if (i > 0) out += '\t';
      TField& f = *ds.Fields()[i];
      if (f.IsNull()) {
        out += "N";
        continue;
      }
      switch (f.DataType()) {
        case ftBoolean: out += f.AsBoolean() ? "1" : "0"; break;
        case ftDate: out += FormatDateTime("yyyy-mm-dd", f.AsDateTime()); break;
        case ftTime: out += FormatDateTime("hh:nn:ss.zzz", f.AsDateTime()) + "000"; break;
        case ftDateTime: out += FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", f.AsDateTime()) + "000"; break;
        case ftCurrency: out += FormatFloat("0.0000", f.AsFloat()); break;
        case ftFloat: out += Bits(f.AsFloat()); break;
        case ftInteger: case ftLargeint: out += f.AsString(); break;
        default: out += f.AsString().empty() ? "-" : Hex(f.AsString()); break;
      }
    }
    out += '\n';
  }
  return out;
}

TEST_F(SqlReadback, ScriptsRunInMariaDBAndLoadTheSourceRows) {
  if (!TTempMariaDB::ServerInstalled()) GTEST_SKIP() << "MariaDB server and client are not installed";
  TTempMariaDB db(dir / "mariadb");
  ASSERT_EQ(db.Client("", {"-e", "CREATE DATABASE shop"}, "", db.Path("create.out")), 0)
      << TTempMariaDB::ReadText(db.Path("create.out"));
  const std::string expected = ExpectedMariaDBText(source);
  std::string query = "SELECT CONCAT_WS('\t', CustomerID";
  for (const char* text : {"Company", "Contact", "Street", "City", "Country", "Phone", "Email"})
    query += ", " + MariaDBToken(text);
  query += ", IFNULL(DATE_FORMAT(CustomerSince, '%Y-%m-%d'), 'N'), IFNULL(TIME_FORMAT(CallTime, '%H:%i:%s.%f'), 'N')"
           ", IFNULL(DATE_FORMAT(LastContact, '%Y-%m-%d %H:%i:%s.%f'), 'N'), IFNULL(CreditLimit, 'N')"
           ", IFNULL(Discount, 'N'), Active, " + MariaDBToken("Notes") + ", " + MariaDBToken("Picture") +
           ") FROM customers ORDER BY CustomerID";

  const struct {
    const char* name;
    bool createTable, multiRow;
    int batch;
  } cases[] = {
      {"create table with the dialect's types, single rows in batches", true, false, 25},
      {"existing table, multi-row batches", false, true, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sql = NewWriter("my.sql");
    sql->SetSQLDialect(sdMySQL);
    sql->SetAddCreateTable(c.createTable);
    sql->SetMultiRowInsert(c.multiRow);
    sql->SetBatchRecCount(c.batch);
    sql->Header().Add("made by a test: */ DROP TABLE customers; /*");
    sql->Execute();
    ASSERT_EQ(sql->ExportResult(), erCompleted);
    ASSERT_EQ(db.Client("shop", {"-e", "DROP TABLE IF EXISTS customers"}, "", db.Path("drop.out")), 0);
    if (!c.createTable) {
      ASSERT_EQ(db.Client("shop",
                          {"-e",
                           "CREATE TABLE customers (CustomerID INT, Company VARCHAR(40), Contact VARCHAR(30), "
                           "Street VARCHAR(40), City VARCHAR(30), Country VARCHAR(20), Phone VARCHAR(20), "
                           "Email VARCHAR(50), CustomerSince DATE, CallTime TIME, LastContact DATETIME, "
                           "CreditLimit DECIMAL(19,4), Discount DOUBLE, Active BOOLEAN, Notes TEXT, Picture BLOB) "
                           "DEFAULT CHARSET=utf8mb4"},
                          "", db.Path("create.out")),
                0)
          << TTempMariaDB::ReadText(db.Path("create.out"));
    }
    // The client reads the script from its standard input, as "mariadb shop < my.sql" does.
    ASSERT_EQ(db.Client("shop", {}, sql->FileName(), db.Path("load.out")), 0) << Tail(db.Path("load.out"));
    ASSERT_EQ(db.Client("shop", {"--skip-column-names", "-e", query}, "", db.Path("rows.txt")), 0)
        << TTempMariaDB::ReadText(db.Path("rows.txt"));
    ExpectSameLines(WithFloatBits(ReadFile(db.Path("rows.txt")), {12}), expected, c.name);
  }
}

TEST_F(SqlReadback, MariaDBLoadsExactFloatsNullsBytesAndControlCharacters) {
  if (!TTempMariaDB::ServerInstalled()) GTEST_SKIP() << "MariaDB server and client are not installed";
  TTempMariaDB db(dir / "mariadb");
  ASSERT_EQ(db.Client("", {"-e", "CREATE DATABASE v"}, "", db.Path("create.out")), 0);
  TMemDataSet values;
  FillFaithful(values);
  for (const bool multiRow : {false, true}) {
    SCOPED_TRACE(multiRow ? "multi-row" : "single rows");
    auto sql = NewWriter("values.sql");
    sql->SetDataSet(&values);
    sql->SetTableName("t");
    sql->SetSQLDialect(sdMySQL);
    sql->SetMultiRowInsert(multiRow);
    sql->SetAddCreateTable(true);
    sql->Execute();
    ASSERT_EQ(sql->ExportResult(), erCompleted);
    // MySQL text holds NUL: nothing is changed.
    EXPECT_EQ(sql->Statistic().TotalChanges(), 0);
    ASSERT_EQ(db.Client("v", {"-e", "DROP TABLE IF EXISTS t"}, "", db.Path("drop.out")), 0);
    ASSERT_EQ(db.Client("v", {}, sql->FileName(), db.Path("load.out")), 0) << Tail(db.Path("load.out"));
    const std::string rows = "SELECT CONCAT_WS(' ', K, F, G, " + MariaDBToken("T") + ", " + MariaDBToken("X") +
                             ", IFNULL(B, 'N'), IFNULL(I, 'N')) FROM t ORDER BY K";
    const std::string counts =
        "SELECT CONCAT_WS(' ', SUM(T IS NULL), SUM(LENGTH(T) = 0), SUM(X IS NULL), SUM(LENGTH(X) = 0)) FROM t";
    ASSERT_EQ(db.Client("v", {"--skip-column-names", "-e", rows}, "", db.Path("rows.txt")), 0)
        << TTempMariaDB::ReadText(db.Path("rows.txt"));
    ASSERT_EQ(db.Client("v", {"--skip-column-names", "-e", counts}, "", db.Path("counts.txt")), 0);
    std::string loaded;
    std::stringstream lines(ReadFile(db.Path("rows.txt")));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> parts = SplitString(line, " ");
      ASSERT_EQ(parts.size(), 7u) << line;
      parts[1] = BitsOfText(parts[1]);
      parts[2] = BitsOfText(parts[2]);
      for (std::size_t i = 0; i < parts.size(); ++i) loaded += (i > 0 ? " " : "") + parts[i];
      loaded += '\n';
    }
    EXPECT_EQ(loaded + ReadFile(db.Path("counts.txt")), ExpectedFaithful(false, 2, std::string(1, '\0')))
        << ReadFile(sql->FileName());
  }
}

}  // namespace
