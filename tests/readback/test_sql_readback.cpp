// SQL scripts of the sample database run by the sqlite3 shell and by psql against a real
// PostgreSQL server that the test starts in a temporary folder; the loaded rows equal the
// source rows, quotes, line breaks, NULLs and non-ASCII text included. Scripts are written
// with and without CREATE TABLE, with single- and multi-row INSERTs, batches and commits;
// master/detail exports load into one table per level that join again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TempPostgres.h"
#include "writers/Dvl2sql.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvl::test::TTempPostgres;

namespace {

constexpr const char* kSqlite = "/usr/bin/sqlite3";
// Every column of the customers but the picture: a script carries text, not bytes.
constexpr const char* kColumns =
    "CustomerID, Company, Contact, Street, City, Country, Phone, Email, CustomerSince, CallTime, "
    "LastContact, CreditLimit, Discount, Active, Notes";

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
    sql->SetAddCreateTable(c.createTable);
    sql->SetMultiRowInsert(c.multiRow);
    sql->SetBatchRecCount(c.batch);
    sql->SetSQLQuote(c.quote);
    sql->SetCommitTerm(c.commit);
    if (*c.commit != '\0') sql->SetBeginTerm("BEGIN;");
    sql->SQLTypes().ftFloat = "REAL";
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
    // The shell's line reader (.read, standard input) drops the CR before every line end, also
    // inside string literals; given as one argument the script is run as it stands.
    std::string script = ReadFile(sql->FileName());
    ASSERT_EQ(script.substr(0, 3), "\xEF\xBB\xBF");
    script.erase(0, 3);
    ASSERT_EQ(RunProgram({kSqlite, "-bail", db, script}), 0) << c.name;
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
    sql->SQLTypes().ftFloat = "REAL";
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
                         "CreditLimit DOUBLE PRECISION, Discount DOUBLE PRECISION, Active BOOLEAN, Notes TEXT)"},
                        pg.Path("create.out")),
                0);
    }
    ASSERT_EQ(pg.Psql({"-f", sql->FileName()}, pg.Path("load.out")), 0) << c.name << "\n" << ReadFile(sql->FileName()).substr(0, 2000);
    ASSERT_EQ(pg.Psql({"-c", copy}, pg.Path("rows.txt")), 0);
    ExpectSameLines(ReadFile(pg.Path("rows.txt")), expected, c.name);
  }
}

}  // namespace
