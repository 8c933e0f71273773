// The PostgreSQL dataset against a real server that the suite starts in a temporary folder:
// field types and values from the server's types, NULLs, master/detail parameters sent as
// parameters, streaming through a cursor, bookmarks, errors, and masked passwords. The
// statement rewriting and the password masking are also checked without a server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_test_support.h"
#include "platform/DateTime.h"
#include "platform/db/PgDataSet.h"
#include "tests/common/TempPostgres.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvl::test::TTempPostgres;

namespace {

// ------------------------------------------------------------------ without a server

TEST(PgStatement, ParametersBecomePositionalOutsideQuotesAndComments) {
  const struct {
    const char* sql;
    const char* text;
    std::vector<std::string> params;
  } cases[] = {
      {"SELECT * FROM t WHERE a = :id AND b > :Min OR a = :ID", "SELECT * FROM t WHERE a = $1 AND b > $2 OR a = $1",
       {"id", "Min"}},
      {"SELECT x::text, ':no' AS \":no\" FROM t -- :no\nWHERE y = :yes", "SELECT x::text, ':no' AS \":no\" FROM t -- :no\nWHERE y = $1",
       {"yes"}},
      {"SELECT /* :a /* nested :b */ :c */ 1, :d", "SELECT /* :a /* nested :b */ :c */ 1, $1", {"d"}},
      {"SELECT $$ :a ; $$, $q$ it's :b $q$, :c", "SELECT $$ :a ; $$, $q$ it's :b $q$, $1", {"c"}},
      {"SELECT E'\\' :a', 'it''s :b', :c", "SELECT E'\\' :a', 'it''s :b', $1", {"c"}},
      {"SELECT 1 ;  -- end\n ; ", "SELECT 1", {}},
  };
  for (const auto& c : cases) {
    const TPgStatement st = PgPrepareStatement(c.sql);
    EXPECT_EQ(st.Text, c.text) << c.sql;
    EXPECT_EQ(st.Params, c.params) << c.sql;
  }
}

TEST(PgStatement, ASecondStatementOrPositionalParameterIsRefused) {
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT 1; DROP TABLE t", "more than one statement"},
      {"SELECT ';'; DELETE FROM t", "more than one statement"},
      {"SELECT * FROM t WHERE a = $1", ":name"},
  };
  for (const auto& c : cases) {
    try {
      PgPrepareStatement(c.sql);
      ADD_FAILURE() << "accepted: " << c.sql;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(PgConnInfo, PasswordsAreMaskedWhereverTheyStand) {
  const struct {
    const char* conninfo;
    const char* shown;
  } cases[] = {
      {"host=db1 dbname=shop password=s3cret user=ann", "host=db1 dbname=shop password=*** user=ann"},
      {"password = 'two words \\' quote' host=x", "password = *** host=x"},
      {"host=x PASSWORD=abc", "host=x PASSWORD=***"},
      {"postgresql://ann:s3cret@db1:5432/shop?sslmode=require", "postgresql://ann:***@db1:5432/shop?sslmode=require"},
      {"postgres://db1/shop?user=ann&password=s3cret&x=1", "postgres://db1/shop?user=ann&password=***&x=1"},
      {"postgresql://ann@db1/shop", "postgresql://ann@db1/shop"},
      {"host=x dbname=y", "host=x dbname=y"},
      {"host=x s3cret", "host=x ***"},  // not key=value: the rest is hidden
  };
  for (const auto& c : cases) EXPECT_EQ(MaskConnInfoPassword(c.conninfo), c.shown) << c.conninfo;
}

// ------------------------------------------------------------------ against a server

class PgDataSetTest : public dvl::test::UsFormats {
 protected:
  static void SetUpTestSuite() {
    if (!TTempPostgres::ServerInstalled()) return;
    server = new TTempPostgres(std::filesystem::temp_directory_path() / ("dvl_pg_test_" + std::to_string(::getpid())));
    TPgConnection setup;
    setup.SetConnectionString(server->ConnInfo());
    setup.ExecSQL(
        "CREATE TABLE types (c_int2 smallint, c_int4 integer, c_int8 bigint, c_float4 real, c_float8 double precision,"
        " c_num numeric(10,2), c_num_wide numeric(30,10), c_num_free numeric, c_num_big numeric, c_money money,"
        " c_bool boolean,"
        " c_date date, c_time time, c_ts timestamp, c_tstz timestamptz, c_text text, c_vc varchar(12), c_bp char(5),"
        " c_bytea bytea, c_uuid uuid, row_no integer);"
        "INSERT INTO types VALUES (-32768, 2147483647, -9223372036854775808, 1.5, 0.1, 12345678.91, 1.5, 3.25,"
        " 12345678901234567890.123456789,"
        " 1234.56, true, '2024-02-29', '13:45:10.123456', '2024-02-29 13:45:10.123456', '2024-02-29 12:00:00+00',"
        " 'caf\u00e9 \U0001F600', 'varying', 'ab', '\\x00ff41', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 1);"
        "INSERT INTO types (row_no) VALUES (2);"
        "INSERT INTO types (c_num, c_num_wide, c_num_big, c_money, c_float8, c_date, c_ts, c_text, c_bytea, row_no)"
        " VALUES (-0.01, 12345678901234567890.0123456789, 'NaN', -0.5, 'NaN', 'infinity', '0044-03-15 12:00:00 BC',"
        " '', '\\x', 3);"
        "CREATE TABLE customers (id integer PRIMARY KEY, name text);"
        "INSERT INTO customers VALUES (1, 'Ann'), (2, 'O''Brien''; DROP TABLE orders; --'), (3, 'Cy');"
        "CREATE TABLE orders (id integer PRIMARY KEY, customer_id integer, total numeric(8,2));"
        "INSERT INTO orders VALUES (10, 1, 5.50), (11, 1, 7.00), (12, 3, 1.25), (13, 2, 9.99);"
        "CREATE TABLE \"odd \"\"name\" (v integer); INSERT INTO \"odd \"\"name\" VALUES (42);"
        "CREATE SEQUENCE counter");
    setup.ExecSQL("CREATE DATABASE raw TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    dvl::test::UsFormats::SetUp();
    DVL_REQUIRE_READERS(dvltest::Program(std::string(TTempPostgres::kPgBin) + "/initdb", "postgresql"));
  }

  // A dataset on its own connection; the session's time zone is fixed so that timestamps
  // with time zone read the same everywhere.
  std::unique_ptr<TPgDataSet> Query(const std::string& sql) {
    auto ds = std::make_unique<TPgDataSet>();
    ds->SetConnectionString(server->ConnInfo() + " options='-c TimeZone=Europe/Berlin'");
    ds->SetSQLText(sql);
    return ds;
  }
  // The error message of opening a dataset, "" when it opens.
  static std::string OpenError(TDataSet& ds) {
    try {
      ds.Open();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "";
  }

  static TTempPostgres* server;
};
TTempPostgres* PgDataSetTest::server = nullptr;

TDateTime At(int y, int m, int d, double secondsOfDay) {
  return ComposeDateTime(EncodeDate(y, m, d), secondsOfDay / 86400.0);
}

TEST_F(PgDataSetTest, ServerTypesBecomeFieldTypesWithTheirValues) {
  auto ds = Query("SELECT * FROM types ORDER BY row_no");
  ds->Open();
  const struct {
    const char* field;
    TFieldType type;
    int size, precision;
    std::function<void(TField&)> check;
  } cases[] = {
      {"c_int2", ftSmallint, 0, 0, [](TField& f) { EXPECT_EQ(f.AsLargeInt(), -32768); }},
      {"c_int4", ftInteger, 0, 0, [](TField& f) { EXPECT_EQ(f.AsInteger(), 2147483647); }},
      {"c_int8", ftLargeint, 0, 0, [](TField& f) { EXPECT_EQ(f.AsLargeInt(), INT64_MIN); }},
      {"c_float4", ftFloat, 0, 0, [](TField& f) { EXPECT_EQ(f.AsFloat(), 1.5); }},
      {"c_float8", ftFloat, 0, 0, [](TField& f) { EXPECT_EQ(f.AsFloat(), 0.1); }},
      {"c_num", ftFMTBcd, 2, 10, [](TField& f) { EXPECT_EQ(f.AsCurrency(), Currency::FromScaled(123456789100)); }},
      // Every NUMERIC keeps its digits: Currency holds the values it holds exactly.
      {"c_num_wide", ftFMTBcd, 10, 30, [](TField& f) { EXPECT_EQ(f.AsString(), "1.5"); }},
      {"c_num_free", ftFMTBcd, 0, 0, [](TField& f) { EXPECT_EQ(f.AsFloat(), 3.25); }},
      {"c_num_big", ftFMTBcd, 0, 0,
       [](TField& f) {
         EXPECT_EQ(f.Data().Kind, TFieldValue::vkDecimal);
         EXPECT_EQ(f.AsString(), "12345678901234567890.123456789");
         EXPECT_EQ(f.AsFloat(), 12345678901234567890.123456789);
       }},
      {"c_money", ftCurrency, 0, 0, [](TField& f) { EXPECT_EQ(f.AsFloat(), 1234.56); }},
      {"c_bool", ftBoolean, 0, 0, [](TField& f) { EXPECT_TRUE(f.AsBoolean()); }},
      {"c_date", ftDate, 0, 0, [](TField& f) { EXPECT_EQ(f.AsDateTime(), EncodeDate(2024, 2, 29)); }},
      {"c_time", ftTime, 0, 0, [](TField& f) { EXPECT_NEAR(f.AsDateTime(), 49510.123456 / 86400, 1e-12); }},
      {"c_ts", ftDateTime, 0, 0, [](TField& f) { EXPECT_NEAR(f.AsDateTime(), At(2024, 2, 29, 49510.123456), 2e-11); }},
      // Shown in the session's zone (noon UTC is 13:00 in Berlin), the offset dropped.
      {"c_tstz", ftDateTime, 0, 0, [](TField& f) { EXPECT_EQ(f.AsDateTime(), At(2024, 2, 29, 13 * 3600)); }},
      {"c_text", ftString, 255, 0, [](TField& f) { EXPECT_EQ(f.AsString(), "caf\u00e9 \U0001F600"); }},
      {"c_vc", ftString, 12, 0, [](TField& f) { EXPECT_EQ(f.AsString(), "varying"); }},
      {"c_bp", ftFixedChar, 5, 0, [](TField& f) { EXPECT_EQ(f.AsString(), "ab   "); }},
      {"c_bytea", ftBlob, 0, 0, [](TField& f) { EXPECT_EQ(f.AsString(), std::string("\0\xff" "A", 3)); }},
      {"c_uuid", ftString, 255, 0, [](TField& f) { EXPECT_EQ(f.AsString(), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    TFieldDef* def = ds->FieldDefs().Find(c.field);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->DataType(), c.type) << FieldTypeName(def->DataType());
    EXPECT_EQ(def->Size(), c.size);
    EXPECT_EQ(def->Precision(), c.precision);
    TField& f = ds->FieldByName(c.field);
    EXPECT_EQ(f.DataType(), c.type);
    c.check(f);
  }

  // NULLs in every type, an empty text and an empty bytea are values.
  ds->Next();
  for (TField* f : ds->Fields()) {
    if (f->FieldName() != "row_no") {
      EXPECT_TRUE(f->IsNull()) << f->FieldName();
    }
  }
  ds->Next();
  EXPECT_FALSE(ds->FieldByName("c_text").IsNull());
  EXPECT_EQ(ds->FieldByName("c_text").AsString(), "");
  EXPECT_FALSE(ds->FieldByName("c_bytea").IsNull());
  EXPECT_EQ(ds->FieldByName("c_bytea").AsString(), "");
  EXPECT_EQ(ds->FieldByName("c_num").AsCurrency(), Currency::FromScaled(-100));
  EXPECT_EQ(ds->FieldByName("c_num_wide").AsString(), "12345678901234567890.0123456789");
  // A NUMERIC that is not a number stays readable as the server's text.
  EXPECT_TRUE(ds->FieldByName("c_num_big").HoldsValueOfAnotherType());
  EXPECT_EQ(ds->FieldByName("c_num_big").AsString(), "NaN");
  EXPECT_EQ(ds->FieldByName("c_money").AsFloat(), -0.5);
  EXPECT_TRUE(std::isnan(ds->FieldByName("c_float8").AsFloat()));
  // Dates a TDateTime cannot hold stay readable as the server's text.
  EXPECT_EQ(ds->FieldByName("c_date").AsString(), "infinity");
  EXPECT_EQ(ds->FieldByName("c_ts").AsString(), "0044-03-15 12:00:00 BC");
  ds->Next();
  EXPECT_TRUE(ds->Eof());
}

TEST_F(PgDataSetTest, TextThatIsNotUtf8IsRepaired) {
  // A SQL_ASCII database passes any bytes through unchecked.
  TPgConnection raw;
  raw.SetConnectionString(server->ConnInfo("raw"));
  raw.ExecSQL("CREATE TABLE IF NOT EXISTS t (v text); DELETE FROM t; INSERT INTO t VALUES (E'caf\\xe9 ok')");
  TPgDataSet ds;
  ds.SetConnection(&raw);
  ds.SetTableName("t");
  ds.Open();
  EXPECT_EQ(ds.Fields()[0]->AsString(), "caf\xEF\xBF\xBD ok");
}

TEST_F(PgDataSetTest, DetailParametersFollowTheMasterAndAreNeverSql) {
  TPgConnection conn;
  conn.SetConnectionString(server->ConnInfo());
  TPgDataSet master, detail, byName;
  master.SetConnection(&conn);
  master.SetSQLText("SELECT id, name FROM customers ORDER BY id");
  TDataSource link;
  link.SetDataSet(&master);
  detail.SetConnection(&conn);
  detail.SetSQLText("SELECT id, total FROM orders WHERE customer_id = :id AND :ID > 0 ORDER BY id");
  detail.SetMasterSource(&link);
  // The name holds a quote and a statement: as a parameter it is only compared.
  byName.SetConnection(&conn);
  byName.SetSQLText("SELECT count(*) AS n FROM customers WHERE name = :name");
  byName.SetMasterSource(&link);
  master.Open();
  detail.Open();
  byName.Open();

  std::vector<std::string> seen;
  for (master.First(); !master.Eof(); master.Next()) {
    std::string line = master.FieldByName("id").AsString() + ":";
    for (detail.First(); !detail.Eof(); detail.Next()) line += " " + detail.FieldByName("id").AsString();
    line += " n=" + byName.FieldByName("n").AsString();
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1: 10 11 n=1", "2: 13 n=1", "3: 12 n=1"}));
  EXPECT_EQ(detail.RecordCount(), 1);  // counted for the current master record
  master.Close();
  // SetParam gives a value where no master field has the name; without either, an error.
  TPgDataSet alone;
  alone.SetConnection(&conn);
  alone.SetSQLText("SELECT total FROM orders WHERE id = :order_id");
  EXPECT_NE(OpenError(alone).find("Parameter 'order_id' has no value"), std::string::npos);
  alone.SetParam("order_id", Variant(13));  // an integer, sent as text
  alone.Open();
  EXPECT_EQ(alone.Fields()[0]->AsCurrency(), Currency::FromScaled(99900));
  alone.Close();
  detail.Close();
  byName.Close();
  TPgDataSet orders;
  orders.SetConnection(&conn);
  orders.SetTableName("orders");
  orders.Open();
  EXPECT_EQ(orders.RecordCount(), 4);
}

TEST_F(PgDataSetTest, RowsStreamThroughANoScrollCursorInBatches) {
  TPgConnection conn;
  conn.SetConnectionString(server->ConnInfo());
  TPgDataSet rows, cursors;
  rows.SetConnection(&conn);
  rows.SetFetchRows(64);
  rows.SetSQLText("SELECT n, 'row ' || n AS label FROM generate_series(1, 20000) AS n");
  rows.Open();
  EXPECT_EQ(rows.RecordCount(), 20000);
  std::int64_t sum = 0, count = 0;
  for (; !rows.Eof(); rows.Next()) {
    ++count;
    sum += rows.Fields()[0]->AsLargeInt();
    if (count == 1000) {
      EXPECT_EQ(rows.RecNo(), 1000);
      EXPECT_EQ(rows.Fields()[1]->AsString(), "row 1000");
      // Mid-way the rows are still on the server, behind one forward-only cursor.
      cursors.SetConnection(&conn);
      cursors.SetSQLText("SELECT is_scrollable FROM pg_cursors WHERE statement LIKE '%generate' || '_series%'");
      cursors.Open();
      EXPECT_EQ(cursors.RecordCount(), 1);
      EXPECT_FALSE(cursors.Fields()[0]->AsBoolean());
      cursors.Close();
    }
  }
  EXPECT_EQ(count, 20000);
  EXPECT_EQ(sum, std::int64_t{20000} * 20001 / 2);
  // At the end the dataset stays on the last row.
  EXPECT_EQ(rows.Fields()[1]->AsString(), "row 20000");
  rows.First();
  EXPECT_EQ(rows.Fields()[0]->AsInteger(), 1);
  // Closing the last reader ends the read transaction.
  rows.Close();
  EXPECT_EQ(conn.Generation(), 0u);
}

TEST_F(PgDataSetTest, BookmarksReturnToTheirRowAcrossBatches) {
  auto ds = Query("SELECT n FROM generate_series(1, 100) AS n");
  ds->SetFetchRows(10);
  ds->Open();
  ds->MoveBy(4);
  const TBookmark fifth = ds->GetBookmark();
  ds->MoveBy(52);
  ASSERT_EQ(ds->Fields()[0]->AsInteger(), 57);
  ds->GotoBookmark(fifth);  // behind the held batch: the query runs again
  EXPECT_EQ(ds->Fields()[0]->AsInteger(), 5);
  EXPECT_EQ(ds->RecNo(), 5);
  ds->Next();
  EXPECT_EQ(ds->Fields()[0]->AsInteger(), 6);
  // Prior across a batch boundary, Last, and bookmarks beyond the rows.
  ds->MoveBy(5);  // row 11: the second batch
  ds->Prior();
  EXPECT_EQ(ds->Fields()[0]->AsInteger(), 10);
  ds->Last();
  EXPECT_EQ(ds->Fields()[0]->AsInteger(), 100);
  const TBookmark last = ds->GetBookmark();
  EXPECT_TRUE(ds->BookmarkValid(last));
  TBookmark beyond = last;
  const std::int64_t row = 100;
  std::memcpy(beyond.data(), &row, 8);
  EXPECT_FALSE(ds->BookmarkValid(beyond));
  EXPECT_THROW(ds->GotoBookmark(beyond), EDatabaseError);
  EXPECT_EQ(ds->Fields()[0]->AsInteger(), 100);  // still where it was
}

TEST_F(PgDataSetTest, ErrorsCarryTheServersMessageAndTheStatement) {
  const struct {
    const char* name;
    const char* sql;
    const char* table;
    std::vector<std::string> message;
  } cases[] = {
      {"syntax", "SELECT FROM WHERE", "", {"syntax error", "SQL: SELECT FROM WHERE"}},
      {"missing table", "SELECT * FROM nope", "", {"relation \"nope\" does not exist", "SQL: SELECT * FROM nope"}},
      {"second statement", "SELECT 1; DROP TABLE customers", "", {"more than one statement", "DROP TABLE"}},
      {"not a query", "DELETE FROM customers", "", {"not a query", "DELETE FROM customers"}},
      {"writes refused", "SELECT nextval('counter')", "", {"read-only transaction", "nextval"}},
      {"table name is an identifier", "", "customers; DROP TABLE orders", {"\"customers; DROP TABLE orders\" does not exist"}},
      {"no query", "", "", {"No SQL query and no TableName"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = Query(c.sql);
    ds->SetTableName(c.table);
    const std::string msg = OpenError(*ds);
    for (const std::string& part : c.message) EXPECT_NE(msg.find(part), std::string::npos) << msg;
    EXPECT_FALSE(ds->Active());
  }
  // Nothing ran: the tables are all there, and a quoted odd name reads as a table.
  auto check = Query("SELECT (SELECT count(*) FROM orders) + (SELECT count(*) FROM customers) AS n");
  check->Open();
  EXPECT_EQ(check->Fields()[0]->AsInteger(), 7);
  auto odd = Query("");
  odd->SetTableName("odd \"name");
  odd->Open();
  EXPECT_EQ(odd->Fields()[0]->AsInteger(), 42);
}

TEST_F(PgDataSetTest, AFailedQueryOnASharedConnectionLeavesTheOthersReading) {
  TPgConnection conn;
  conn.SetConnectionString(server->ConnInfo());
  TPgDataSet good, bad;
  good.SetConnection(&conn);
  good.SetFetchRows(2);
  good.SetSQLText("SELECT n FROM generate_series(1, 5) AS n");
  good.Open();
  good.MoveBy(2);
  bad.SetConnection(&conn);
  bad.SetSQLText("SELECT 1 / 0");
  EXPECT_NE(OpenError(bad).find("division by zero"), std::string::npos);
  // The error ended the transaction and its cursor; the good dataset reads on.
  std::vector<int> rest;
  for (; !good.Eof(); good.Next()) rest.push_back(good.Fields()[0]->AsInteger());
  EXPECT_EQ(rest, (std::vector<int>{3, 4, 5}));
}

TEST_F(PgDataSetTest, AConnectionFailureNamesTheServerButNeverThePassword) {
  // No server listens on this port in the server's folder.
  const std::string conninfo = "host=" + server->Path("") + " port=1 user=postgres password=Secret42 dbname=postgres";
  TPgDataSet ds;
  ds.SetConnectionString(conninfo);
  ds.SetTableName("customers");
  const std::string msg = OpenError(ds);
  EXPECT_NE(msg.find("Cannot connect to PostgreSQL"), std::string::npos) << msg;
  EXPECT_NE(msg.find("port=1"), std::string::npos) << msg;
  EXPECT_NE(msg.find("password=***"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("Secret42"), std::string::npos) << msg;
  TPgDataSet none;
  none.SetTableName("customers");
  EXPECT_NE(OpenError(none).find("set ConnectionString or Connection"), std::string::npos);
}

}  // namespace
