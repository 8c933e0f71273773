// TSQLiteDataSet: type mapping, values and NULLs, cursor and bookmarks, parameters and
// master/detail, errors, published properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_test_support.h"
#include "platform/DateTime.h"
#include "platform/Rtti.h"
#include "platform/db/SQLiteDataSet.h"

namespace dvl {
namespace {

// Opens SQLite datasets on a small temporary database and compares what fields, cursor and error
// messages report with fixed expectations. gtest builds a new fixture for each test, so the
// fixture tests all start from the same three rows: row 1 fits its declared types, row 2 is mostly
// NULL, and row 3 stores values otherwise than declared. A test picks the database, then a table
// name or query text, then opens and reads. In the master/detail tests a TDataSource links two
// datasets, so moving the master changes the rows of the detail. ErrorOf turns an expected
// EDatabaseError into its text for substring checks; its fallback text makes those checks fail
// when nothing was thrown.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "no EDatabaseError";
}

TEST(SQLiteTypes, DeclaredTypesMapToFieldTypes) {
  struct Case {
    const char* declared;
    TFieldType type;
    int size, precision;
  };
  // For ftBCD, size carries the scale and precision the total digits, so DECIMAL(12, 4) expects 4
  // and 12; for strings size is the length. A decimal without digits, or one as wide as
  // DECIMAL(30,10), is expected as ftFloat instead.
  const Case cases[] = {
      {"INTEGER", ftInteger, 0, 0},        {"int", ftInteger, 0, 0},
      {"BIGINT", ftLargeint, 0, 0},        {"SMALLINT", ftSmallint, 0, 0},
      {"UNSIGNED BIG INT", ftLargeint, 0, 0},
      {"REAL", ftFloat, 0, 0},             {"FLOAT", ftFloat, 0, 0},
      {"DOUBLE PRECISION", ftFloat, 0, 0}, {"NUMERIC(10,2)", ftBCD, 2, 10},
      {"DECIMAL(12, 4)", ftBCD, 4, 12},    {"DECIMAL(30,10)", ftFloat, 0, 0},
      {"NUMERIC", ftFloat, 0, 0},          {"MONEY", ftCurrency, 0, 0},
      {"CURRENCY", ftCurrency, 0, 0},      {"TEXT", ftString, 255, 0},
      {"VARCHAR(30)", ftString, 30, 0},    {"CHAR(2)", ftString, 2, 0},
      {"NVARCHAR(40)", ftWideString, 40, 0},
      {"CLOB", ftMemo, 0, 0},              {"MEMO", ftMemo, 0, 0},
      {"BLOB", ftBlob, 0, 0},              {"GRAPHIC", ftGraphic, 0, 0},
      {"DATE", ftDate, 0, 0},              {"TIME", ftTime, 0, 0},
      {"DATETIME", ftDateTime, 0, 0},      {"TIMESTAMP", ftDateTime, 0, 0},
      {"BOOLEAN", ftBoolean, 0, 0},        {"bool", ftBoolean, 0, 0},
      // Names outside the list follow SQLite's affinity rules.
      {"UNSIGNED INTEGER", ftLargeint, 0, 0}, {"VARYING TEXT(8)", ftString, 8, 0},
      {"LONGBLOBS", ftBlob, 0, 0},         {"SOMETHING", ftFloat, 0, 0},
      {"", ftUnknown, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    const TSQLiteColumnType t = SQLiteDeclaredType(c.declared);
    // Field types are compared by name so that a failure prints readable types.
    EXPECT_EQ(FieldTypeName(t.DataType), FieldTypeName(c.type));
    EXPECT_EQ(t.Size, c.size);
    EXPECT_EQ(t.Precision, c.precision);
  }
}

class SQLiteTest : public test::UsFormats {
 protected:
  // The ids, the order and the odd values of row 3 are expected literally by the tests below, so
  // changing a row means changing them too. The date, time and Boolean columns have SQLite's
  // NUMERIC affinity, which leaves text such as 'not a date' or 'true' as text, because it does
  // not look like a number.
  test::TempDatabase db{
      "CREATE TABLE t (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(20) NOT NULL, Price MONEY,"
      " Amount NUMERIC(10,2), Day DATE, Moment DATETIME, At TIME, Paid BOOLEAN, Notes MEMO, Pic GRAPHIC);"
      "INSERT INTO t VALUES (1, 'Café \"Ж\"', 12.5, 3.25, '2024-03-05', '2024-03-05 13:45:30', '08:30:00', 1,"
      " 'line1\nline2', x'424D00');"
      "INSERT INTO t VALUES (2, 'Two', NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL);"
      "INSERT INTO t VALUES (3, 'Three', 7, 1, 'not a date', 2460375.25, 1709646330, 'true', 'x', NULL);"};

  // Leaves the dataset on row 1, which callers read without calling First.
  void OpenTable(TSQLiteDataSet& ds) {
    ds.SetDatabaseName(db.Name());
    ds.SetTableName("t");
    ds.Open();
  }
};

TEST_F(SQLiteTest, FieldsComeFromTheDeclaredTypes) {
  TSQLiteDataSet ds;
  OpenTable(ds);
  ASSERT_EQ(ds.FieldCount(), 10);
  // The declared type INTEGER alone maps to ftInteger; ftAutoInc here needs the column's key
  // definition as well.
  EXPECT_EQ(ds.FieldByName("Id").DataType(), ftAutoInc);
  EXPECT_TRUE(ds.FieldByName("Name").Required());
  EXPECT_EQ(ds.FieldByName("Name").Size(), 20);
  EXPECT_EQ(ds.FieldByName("Name").DisplayWidth(), 20);
  // The reference cast throws std::bad_cast if the field has another class, while the pointer
  // casts below give null.
  EXPECT_EQ(dynamic_cast<TBCDField&>(ds.FieldByName("Amount")).Precision(), 10);
  EXPECT_NE(dynamic_cast<TGraphicField*>(&ds.FieldByName("Pic")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(&ds.FieldByName("Notes")), nullptr);
  EXPECT_EQ(ds.RecordCount(), 3);
}

// The count leaves out the query's own ORDER BY; what decides the number of rows (LIMIT and
// OFFSET, clauses inside subqueries, text that only looks like a clause) must stay.
TEST_F(SQLiteTest, RecordCountOfOrderedQueries) {
  struct Case {
    const char* sql;
    int count;
  };
  // Expected counts follow from the three rows: "LIMIT 1, 5" skips one row and takes up to five,
  // leaving 2; the UNION ALL yields 6 rows, cut to 4.
  const Case cases[] = {
      {"SELECT * FROM t ORDER BY Id DESC", 3},
      {"SELECT * FROM t ORDER BY Id LIMIT 2", 2},
      {"select * from t order by Id limit 5 offset 2;", 1},
      {"SELECT * FROM t ORDER BY Id LIMIT 1, 5", 2},
      {"SELECT * FROM (SELECT * FROM t ORDER BY Id LIMIT 1) ORDER BY Id", 1},
      {"SELECT Name AS \"order by\" FROM t WHERE Name <> ' ORDER BY Id LIMIT 1' ORDER BY 1", 3},
      {"SELECT Id FROM t /* ORDER BY Id LIMIT 1 */ WHERE Id > 1 -- ORDER BY Id LIMIT 1\n", 2},
      {"SELECT Id FROM t UNION ALL SELECT Id FROM t ORDER BY 1 LIMIT 4", 4},
      {"SELECT Id, row_number() OVER (ORDER BY Id) FROM t WHERE Id < 3 ORDER\n BY 2", 2},
      {"SELECT Id FROM t ORDER BY Id LIMIT :n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TSQLiteDataSet ds;
    ds.SetDatabaseName(db.Name());
    ds.SetSQLText(c.sql);
    // Set for every case although only the last query names :n, so Open must also accept a
    // parameter that the statement does not use.
    ds.SetParam("n", Variant(1));
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), c.count);
    int rows = 0;
    // Walking the rows gives a count independent of RecordCount, so a wrongly trimmed query cannot
    // agree with itself.
    for (ds.First(); !ds.Eof(); ds.Next()) ++rows;
    EXPECT_EQ(rows, c.count);
  }
}

TEST_F(SQLiteTest, ValuesAreConvertedAndNullsStayNull) {
  TSQLiteDataSet ds;
  OpenTable(ds);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Café \"Ж\"");
  EXPECT_EQ(ds.FieldByName("Price").DisplayText(), "$12.50");
  // Currency is scaled by 10000, so 3.25 is 32500.
  EXPECT_EQ(ds.FieldByName("Amount").AsCurrency(), Currency::FromScaled(32500));
  EXPECT_EQ(ds.FieldByName("Day").AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(ds.FieldByName("Moment").AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 30, 0));
  EXPECT_EQ(ds.FieldByName("At").AsString(), "8:30:00 AM");
  EXPECT_TRUE(ds.FieldByName("Paid").AsBoolean());
  EXPECT_EQ(ds.FieldByName("Notes").AsString(), "line1\nline2");
  // The zero byte at the end must survive, so a blob cannot be handled as a C string.
  EXPECT_EQ(ds.FieldByName("Pic").AsBytes(), (TBytes{'B', 'M', 0}));

  ds.Next();
  for (const char* name : {"Price", "Amount", "Day", "Moment", "At", "Notes", "Pic"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ds.FieldByName(name).IsNull());
    EXPECT_EQ(ds.FieldByName(name).AsString(), "");
    EXPECT_TRUE(VarIsNull(ds.FieldByName(name).AsVariant()));
  }
  // Paid holds 0 in this row, which must read as False without being taken for NULL.
  EXPECT_FALSE(ds.FieldByName("Paid").AsBoolean());
  EXPECT_FALSE(ds.FieldByName("Paid").IsNull());

  // Stored otherwise than declared: a bad date stays text, numbers in date columns are read
  // as SQLite's date functions read them, 'true' in a Boolean column is True.
  ds.Next();
  EXPECT_EQ(ds.FieldByName("Day").AsString(), "not a date");
  EXPECT_THROW(ds.FieldByName("Day").AsDateTime(), EConvertError);
  // Julian days begin at noon, so 2460374.5 is midnight of 5 March 2024 and 2460375.25 lies 0.75
  // of a day later, at 18:00.
  EXPECT_EQ(ds.FieldByName("Moment").AsDateTime(), EncodeDate(2024, 3, 5) + 0.75);  // Julian day 2460375.25
  EXPECT_EQ(ds.FieldByName("At").AsString(), "1:45:30 PM");  // Unix time 1709646330 = 13:45:30 UTC
  EXPECT_TRUE(ds.FieldByName("Paid").AsBoolean());
}

TEST_F(SQLiteTest, ExpressionsTakeTheTypeOfTheirFirstValue) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(db.Name());
  // SQLite reports no declared type for an expression, so the first row decides. ORDER BY Id makes
  // that row 1, where Price / 2 is 6.25; row 2 has a NULL Price and would not show a float. A NULL
  // first value gives ftString, as Empty shows.
  ds.SetSQLText("SELECT Id * 2 AS Twice, Price / 2 AS Half, Name || '!' AS Shout, COUNT(*) OVER () AS N, NULL AS Empty,"
                " Id, Id FROM t ORDER BY Id;");
  ds.Open();
  EXPECT_EQ(ds.FieldByName("Twice").DataType(), ftLargeint);
  EXPECT_EQ(ds.FieldByName("Half").DataType(), ftFloat);
  EXPECT_EQ(ds.FieldByName("Shout").DataType(), ftString);
  EXPECT_EQ(ds.FieldByName("Empty").DataType(), ftString);
  EXPECT_NE(ds.FindField("Id_1"), nullptr);  // a second column of the same name
  EXPECT_EQ(ds.FieldByName("Half").AsFloat(), 6.25);
  EXPECT_EQ(ds.FieldByName("N").AsInteger(), 3);
}

TEST_F(SQLiteTest, CursorMovesAndBookmarksReturn) {
  TSQLiteDataSet ds;
  OpenTable(ds);
  ds.Next();
  const TBookmark second = ds.GetBookmark();
  std::vector<std::string> names;
  for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName("Name").AsString());
  EXPECT_EQ(names.size(), 3u);
  // Past the end the dataset stays on the last row, values included.
  EXPECT_EQ(ds.FieldByName("Notes").AsString(), "x");
  EXPECT_EQ(ds.RecNo(), 3);
  // Row 2 was marked before the full walk, so the bookmark must stay valid while the cursor moves
  // to the end.
  ASSERT_TRUE(ds.BookmarkValid(second));
  ds.GotoBookmark(second);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Two");
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 1);
  // A made-up bookmark that matches none of the three rows. The refused jump must leave the cursor
  // on row 1.
  TBookmark beyond(8, 0);
  beyond[0] = 7;
  EXPECT_FALSE(ds.BookmarkValid(beyond));
  EXPECT_THROW(ds.GotoBookmark(beyond), EDatabaseError);
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 1);  // where it was
  EXPECT_THROW(ds.Edit(), EDatabaseError);         // read-only
}

TEST_F(SQLiteTest, ParametersComeFromTheMasterOrSetParam) {
  // Declared before the datasets so that it is destroyed after them, since they are given its
  // address.
  TSQLiteConnection conn;
  conn.SetFileName(db.Name());
  TSQLiteDataSet master, detail;
  master.SetConnection(&conn);
  master.SetSQLText("SELECT Id FROM t ORDER BY Id");
  master.Open();
  TDataSource src;
  src.SetDataSet(&master);
  detail.SetConnection(&conn);
  detail.SetSQLText("SELECT Name FROM t WHERE Id = :Id OR Id = :Extra");
  // Set as "extra" but written :Extra in the query, so parameter names match regardless of case.
  // No row has Id 0, so only :Id, taken from the master's current row, selects a detail row.
  detail.SetParam("extra", 0);
  detail.SetMasterSource(&src);
  detail.Open();
  std::vector<std::string> seen;
  master.DisableControls();  // details follow all the same
  for (master.First(); !master.Eof(); master.Next()) {
    EXPECT_EQ(detail.RecordCount(), 1);
    seen.push_back(detail.FieldByName("Name").AsString());
  }
  master.EnableControls();
  EXPECT_EQ(seen, (std::vector<std::string>{"Café \"Ж\"", "Two", "Three"}));

  TSQLiteDataSet lonely;
  lonely.SetConnection(&conn);
  // Neither a master nor SetParam supplies this name, and Open must fail instead of binding NULL
  // and showing no rows.
  lonely.SetSQLText("SELECT * FROM t WHERE Id = :Missing");
  EXPECT_NE(ErrorOf([&] { lonely.Open(); }).find("Parameter 'Missing' has no value"), std::string::npos);
}

TEST_F(SQLiteTest, DateParametersBindAsTheIsoTextsTheyCameFrom) {
  TSQLiteDataSet master, detail;
  master.SetDatabaseName(db.Name());
  master.SetSQLText("SELECT Day, Moment, At FROM t WHERE Id = 1");
  master.Open();
  TDataSource src;
  src.SetDataSet(&master);
  detail.SetDatabaseName(db.Name());
  // The columns hold ISO text, and SQLite never finds a number equal to text. Each master value
  // must therefore be bound in exactly the stored form, '08:30:00' with its leading zero for
  // example; one mismatch would leave the detail empty.
  detail.SetSQLText("SELECT Id FROM t WHERE Day = :Day AND Moment = :Moment AND At = :At");
  detail.SetMasterSource(&src);
  detail.Open();
  EXPECT_EQ(detail.RecordCount(), 1);
  EXPECT_EQ(detail.FieldByName("Id").AsInteger(), 1);
  master.Close();  // without an open master a detail shows nothing
  EXPECT_TRUE(detail.IsEmpty());
}

TEST_F(SQLiteTest, ErrorsNameTheFileOrTheQuery) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName("/nonexistent/folder/x.db");
  ds.SetTableName("t");
  EXPECT_NE(ErrorOf([&] { ds.Open(); }).find("/nonexistent/folder/x.db"), std::string::npos);

  test::TempFile junk(".db");
  junk.Write("this is not a database, just some text that is long enough to have a header......");
  ds.SetDatabaseName(junk.Name());
  // The same dataset is opened again after each failure, so a failed Open must leave it closed and
  // ready for new properties. SQLite reads the file header only on first access, so this error can
  // come later than the opening of the file itself.
  const std::string notDb = ErrorOf([&] { ds.Open(); });
  EXPECT_NE(notDb.find(junk.Name()), std::string::npos);
  EXPECT_NE(notDb.find("not a database"), std::string::npos);

  ds.SetDatabaseName(db.Name());
  // With the table name cleared, the query text is the only source of the statement.
  ds.SetTableName("");
  ds.SetSQLText("SELECT Nope FROM t");
  const std::string bad = ErrorOf([&] { ds.Open(); });
  EXPECT_NE(bad.find("no such column: Nope"), std::string::npos);
  EXPECT_NE(bad.find("SELECT Nope FROM t"), std::string::npos);

  ds.SetSQLText("DELETE FROM t");
  EXPECT_NE(ErrorOf([&] { ds.Open(); }).find("would change the database"), std::string::npos);
  ds.SetSQLText("SELECT 1; DROP TABLE t");
  EXPECT_NE(ErrorOf([&] { ds.Open(); }).find("more than one statement"), std::string::npos);
  ds.SetSQLText("");
  EXPECT_NE(ErrorOf([&] { ds.Open(); }).find("No SQL query and no TableName"), std::string::npos);
  // A table name is an identifier, never SQL.
  ds.SetTableName("t; DROP TABLE t");
  // The whole text is looked up as the name of one table, so the part after the semicolon does not
  // run.
  EXPECT_NE(ErrorOf([&] { ds.Open(); }).find("no such table"), std::string::npos);
  EXPECT_FALSE(ds.Active());
}

TEST_F(SQLiteTest, SqlAndTableNameArePublished) {
  TSQLiteDataSet ds;
  ASSERT_NE(GetStringsProp(ds, "SQL"), nullptr);
  SetPropText(ds, "SQL", "SELECT Name FROM t");
  SetStrProp(ds, "TableName", "t");
  // With both properties set, the SQL text wins over TableName.
  EXPECT_EQ(ds.StatementText(), "SELECT Name FROM t");
  EXPECT_EQ(GetStrProp(ds, "TableName"), "t");
  EXPECT_TRUE(PropIsClass(ds, "MasterSource"));
  ds.SQL().Clear();
  // Once SQL is empty the statement is built from TableName, put in double quotes as an
  // identifier.
  EXPECT_EQ(ds.StatementText(), "SELECT * FROM \"t\"");
}

}  // namespace
}  // namespace dvl
