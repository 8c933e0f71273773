// TSQLiteDataSet reading ahead in a second thread on long forward walks: the same rows and
// values as the plain cursor, every other move falling back to it, errors at their row, and
// a connection shared with details.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_test_support.h"
#include "platform/db/SQLiteDataSet.h"

namespace dvl {
namespace {

constexpr int kRows = 5000;

// Long enough to cross the start of reading ahead and many batches, some of which end on
// their byte limit (the Long column).
const std::string kSchema =
    "CREATE TABLE t (Id INTEGER, Name VARCHAR(20), Amount REAL, Day DATE, Long TEXT, Pic BLOB);"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows - 1) +
    ") INSERT INTO t SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE 'Name ' || i || ' é' END, i * 0.25,"
    " date('2020-01-01', '+' || (i % 900) || ' days'), printf('%.*c', 3000 + i % 5, 'x'),"
    " CASE WHEN i % 3 = 0 THEN x'00FF10' END FROM n; CREATE INDEX t_id ON t(Id);";

// Every value of the current row, NULLs marked.
std::string RowText(TSQLiteDataSet& ds) {
  std::string s;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& f = *ds.Fields()[i];
    s += f.IsNull() ? std::string("<null>") : f.AsString();
    s += '|';
  }
  return s;
}

class SQLiteReadAheadTest : public test::UsFormats {
 protected:
  test::TempDatabase db{kSchema};

  void Open(TSQLiteDataSet& ds, bool readAhead, const std::string& sql = "SELECT * FROM t") {
    ds.SetDatabaseName(db.Name());
    ds.SetSQLText(sql);
    ds.SetReadAhead(readAhead);
    ds.Open();
  }

  std::vector<std::string> Walk(bool readAhead) {
    TSQLiteDataSet ds;
    Open(ds, readAhead);
    std::vector<std::string> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      EXPECT_EQ(ds.RecNo(), static_cast<int>(rows.size()) + 1);
      rows.push_back(RowText(ds));
    }
    // Past the end the dataset stays on the last row, values included.
    EXPECT_EQ(ds.FieldByName("Id").AsInteger(), kRows - 1);
    EXPECT_EQ(RowText(ds), rows.back());
    return rows;
  }
};

TEST_F(SQLiteReadAheadTest, GivesTheRowsAndValuesOfThePlainCursor) {
  const std::vector<std::string> plain = Walk(false);
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(Walk(true), plain);

  // Left in the middle of a walk, the dataset closes (and is destroyed) without waiting long.
  TSQLiteDataSet ds;
  Open(ds, true);
  for (int i = 0; i < 1000; ++i) ds.Next();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 1000);
  ds.Close();
  ds.Open();
  for (int i = 0; i < 700; ++i) ds.Next();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 700);
}

TEST_F(SQLiteReadAheadTest, OtherMovesFallBackToTheCursor) {
  TSQLiteDataSet ds;
  Open(ds, true);
  for (int i = 0; i < 100; ++i) ds.Next();
  const TBookmark at100 = ds.GetBookmark();
  const std::string row100 = RowText(ds);
  for (int i = 100; i < 3000; ++i) ds.Next();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 3000);
  EXPECT_EQ(ds.RecordCount(), kRows);  // a count on the connection while it reads ahead
  ds.GotoBookmark(at100);
  EXPECT_EQ(RowText(ds), row100);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 101);
  for (int i = 101; i < 2000; ++i) ds.Next();
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 1999);
  ds.SetReadAhead(false);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 2000);
  ds.SetReadAhead(true);
  int count = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++count;
  EXPECT_EQ(count, kRows);
}

TEST_F(SQLiteReadAheadTest, AnErrorArrivesAtItsRowAfterTheRowsBeforeIt) {
  for (const bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead);
    TSQLiteDataSet ds;
    // abs() of the smallest integer fails with "integer overflow" on row 4000.
    Open(ds, readAhead, "SELECT Id, CASE WHEN Id = 4000 THEN abs(-9223372036854775807 - 1) ELSE Id END AS V FROM t");
    int read = 0;
    std::string error;
    try {
      for (ds.First(); !ds.Eof(); ds.Next()) ++read;
    } catch (const EDatabaseError& e) {
      error = e.what();
    }
    EXPECT_EQ(read, 4000);
    EXPECT_NE(error.find("integer overflow"), std::string::npos) << error;
    EXPECT_EQ(ds.FieldByName("V").AsInteger(), 3999);  // still on the last good row
  }
}

TEST_F(SQLiteReadAheadTest, DetailsShareTheConnectionOfAMasterReadingAhead) {
  TSQLiteConnection conn;
  conn.SetFileName(db.Name());
  TSQLiteDataSet master, detail;
  master.SetConnection(&conn);
  master.SetSQLText("SELECT Id FROM t ORDER BY Id");
  master.Open();
  TDataSource src;
  src.SetDataSet(&master);
  detail.SetConnection(&conn);
  detail.SetSQLText("SELECT Name, Amount FROM t WHERE Id = :Id");
  detail.SetMasterSource(&src);
  detail.Open();
  int rows = 0, wrong = 0;
  for (master.First(); !master.Eof(); master.Next(), ++rows) {
    const std::int64_t id = master.FieldByName("Id").AsLargeInt();
    if (detail.FieldByName("Amount").AsFloat() != static_cast<double>(id) * 0.25) ++wrong;
  }
  EXPECT_EQ(rows, kRows);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace dvl
