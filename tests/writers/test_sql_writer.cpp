// The SQL script writer: statements, quoting of values and names, batches and commit lines,
// multi-row inserts closed at any end, CREATE TABLE types, comments and the [SQL] section of
// specification files.
#include <gtest/gtest.h>

#include <string>

#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "writers/Dvl2sql.h"
#include "writers/SqlEncoder.h"

using namespace dvl;

namespace {

class SqlWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetCharacterSet(csUTF8);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
    writer.SetTableName("T");
  }
  // The text A and the integer B, one record per value of A.
  void FillAB(std::initializer_list<const char*> texts) {
    ds.FieldDefs().Add("A", ftString, 30);
    ds.FieldDefs().Add("B", ftInteger);
    ds.CreateDataSet();
    std::int64_t n = 1;
    for (const char* t : texts) ds.AppendRecord({Variant(t), Variant(n++)});
  }
  std::string Run() {
    TStringStream out;
    writer.SaveToStream(&out);
    std::string s = out.DataString();
    return s.rfind("\xEF\xBB\xBF", 0) == 0 ? s.substr(3) : s;
  }

  TMemDataSet ds;
  TDravolinToSQL writer;
};

}  // namespace

TEST_F(SqlWriter, OneRowWithDefaults) {
  FillAB({"x"});
  EXPECT_EQ(Run(), "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"x\", 1);\r\n\r\nCOMMIT;\r\n\r\n");
}

TEST_F(SqlWriter, QuotesAreDoubledAndNamesQuotedWhenNotPlain) {
  ds.FieldDefs().Add("Unit price", ftString, 30);
  ds.FieldDefs().Add("order", ftString, 30);
  ds.FieldDefs().Add("a\"b", ftString, 30);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("say \"hi\""), Variant("it's"), Variant("")});
  writer.SetTableName("my table");
  writer.SetFieldNameCharCase(ecUpperCase);
  const std::string out = Run();
  EXPECT_NE(out.find("INSERT INTO \"my table\"\r\n  (\"UNIT PRICE\", \"ORDER\", \"A\"\"B\")"), std::string::npos) << out;
  EXPECT_NE(out.find("(\"say \"\"hi\"\"\", \"it's\", \"\");"), std::string::npos) << out;
  writer.SetSQLQuote('\'');
  writer.SetFieldNameCharCase(ecProper);
  EXPECT_NE(Run().find("('Unit price', 'Order', 'A\"b')\r\nVALUES\r\n  ('say \"hi\"', 'it''s', '');"),
            std::string::npos);
}

TEST_F(SqlWriter, BatchesCommitAndMultiRowInserts) {
  FillAB({"a", "b", "c"});
  writer.SetBatchRecCount(2);
  EXPECT_EQ(Run(),
            "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"a\", 1);\r\n"
            "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"b\", 2);\r\nCOMMIT;\r\n\r\n"
            "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"c\", 3);\r\n\r\nCOMMIT;\r\n\r\n");
  // The last batch of a multi-row insert is terminated when the data ends.
  writer.SetMultiRowInsert(true);
  writer.SetBeginTerm("BEGIN;");
  EXPECT_EQ(Run(),
            "BEGIN;\r\nINSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"a\", 1), \r\n  (\"b\", 2);\r\nCOMMIT;\r\n\r\n"
            "BEGIN;\r\nINSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"c\", 3);\r\n\r\nCOMMIT;\r\n\r\n");
  // A full last batch is not committed twice.
  writer.SetBatchRecCount(3);
  EXPECT_EQ(Run(),
            "BEGIN;\r\nINSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"a\", 1), \r\n  (\"b\", 2), \r\n  (\"c\", 3);\r\n"
            "COMMIT;\r\n\r\n");
}

TEST_F(SqlWriter, CancelledRunStillTerminatesTheOpenInsert) {
  FillAB({"a", "b", "c"});
  writer.SetMultiRowInsert(true);
  writer.Footer().Add("end");
  int seen = 0;
  writer.OnAfterRecord = [&](TObject*, bool& abort) { abort = ++seen == 2; };
  EXPECT_EQ(Run(),
            "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"a\", 1), \r\n  (\"b\", 2);\r\n/* end */\r\n\r\nCOMMIT;\r\n\r\n");
}

TEST_F(SqlWriter, ValuesThatAreNotPlainLiteralsAreQuoted) {
  ds.FieldDefs().Add("N", ftFloat);
  ds.FieldDefs().Add("F", ftBoolean);
  ds.FieldDefs().Add("S", ftString, 10);
  ds.FieldDefs().Add("D", ftDate);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(1.5), Variant(true), Variant("NULL"), Variant(EncodeDate(2024, 3, 5))});
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  writer.SetSQLQuote('\'');
  writer.DataFormats().BooleanTrue = "TRUE";
  writer.DataFormats().BooleanFalse = "1; DROP TABLE T";
  writer.DataFormats().DateOrder = doYMD;
  writer.DataFormats().DateSeparator = '-';
  writer.DataFormats().FourDigitYear = true;
  writer.DataFormats().LeadingZerosInDate = true;
  std::string out = Run();
  // A text that reads "NULL" stays a text; a missing date is NULL, a missing number 0.
  EXPECT_NE(out.find("(1.5, TRUE, 'NULL', '2024-03-05');"), std::string::npos) << out;
  EXPECT_NE(out.find("(0, '1; DROP TABLE T', '', NULL);"), std::string::npos) << out;
  writer.SetBlankIfZero(true);
  out = Run();
  EXPECT_NE(out.find("(NULL, NULL, NULL, NULL);"), std::string::npos) << out;
  // A decimal comma (or any other text in a number) is quoted.
  TFormatSettings saved = FormatSettings();
  writer.DataFormats().DecimalSeparator = ',';
  out = Run();
  FormatSettings() = saved;
  EXPECT_NE(out.find("('1,5', TRUE, 'NULL', '2024-03-05');"), std::string::npos) << out;
}

TEST_F(SqlWriter, CreateTableWithTypesAndPrimaryKey) {
  ds.FieldDefs().Add("Id", ftInteger, 0, true);
  ds.FieldDefs().Add("Name", ftString, 30);
  ds.FieldDefs().Add("Amount", ftFloat);
  ds.FieldDefs().Add("Odd", ftWideString, 5);
  ds.CreateDataSet();
  writer.SetAddCreateTable(true);
  writer.SQLTypes().AddPrimaryKey = true;
  writer.SQLTypes().ftFloat = "NUMERIC(%d,%d)";
  writer.Header().Add("made by */ a test /* with comments");
  std::string seenSQL;
  writer.OnGetCreateTable = [&](TObject*, std::string& sql, std::string& prefix, std::string& suffix) {
    seenSQL = sql;
    prefix = "-- p\r\n";
    suffix = " -- s";
  };
  const std::string out = Run();
  EXPECT_EQ(seenSQL, "\r\n   Id INTEGER NOT NULL, \r\n   Name CHAR(30) NULL, \r\n   Amount NUMERIC(10,15) NULL, "
                     "\r\n   Odd #UNKNOWN# NULL, \r\n   PRIMARY KEY (Id)");
  EXPECT_EQ(out, "-- p\r\nCREATE TABLE T (" + seenSQL + "); -- s\r\n\r\n/* made by * / a test / * with comments */\r\n");
}

TEST_F(SqlWriter, SpecificationSectionRoundTrip) {
  writer.SetSQLTerm(" GO");
  writer.SetSQLQuote('\'');
  writer.SetSQLNULL("null");
  writer.SetCommitTerm("");
  writer.SetBeginTerm("BEGIN;");
  writer.SetBatchRecCount(50);
  writer.SetAddCreateTable(true);
  writer.SetMultiRowInsert(true);
  writer.SetFieldNameCharCase(ecLowerCase);
  TStringList lines;
  writer.SaveSpecificationToStringList(lines, "spec");
  const int at = lines.IndexOf("[SQL]");
  ASSERT_GT(at, 0);
  EXPECT_EQ(lines[at - 1], "");
  EXPECT_EQ(lines[at + 2], "SQLQuote=27");
  EXPECT_EQ(lines[at + 8], "FieldNameCharCase=2");

  TDravolinToSQL loaded;
  loaded.LoadSpecificationFromStrings(lines);
  EXPECT_EQ(loaded.SQLTerm(), " GO");
  EXPECT_EQ(loaded.SQLQuote(), '\'');
  EXPECT_EQ(loaded.SQLNULL(), "null");
  EXPECT_EQ(loaded.CommitTerm(), "");
  EXPECT_EQ(loaded.BeginTerm(), "BEGIN;");
  EXPECT_EQ(loaded.BatchRecCount(), 50);
  EXPECT_TRUE(loaded.AddCreateTable());
  EXPECT_TRUE(loaded.MultiRowInsert());
  EXPECT_EQ(loaded.FieldNameCharCase(), ecLowerCase);

  // The options' own stream form is UTF-16 text.
  TStringStream stream;
  writer.SQLOptions().SaveToStream(stream);
  EXPECT_EQ(Utf16LEToUtf8(stream.DataString()).substr(0, 22), "[SQL]\r\nSQLTerm= GO\r\nSQ");
}

TEST_F(SqlWriter, RefusesWhatItCannotWrite) {
  FillAB({"a"});
  writer.SetTableName("");
  writer.SetName("");
  EXPECT_THROW(Run(), EDVLSQLException);
  writer.SetTableName("T");
  writer.SetLayout(elTabularForm);
  EXPECT_THROW(Run(), EDVLSQLException);
}

TEST(SqlEncoder, LiteralsIdentifiersAndComments) {
  for (const char* plain : {"1", "-12", "3.5", ".5", "1E-7", "+2e10"}) EXPECT_TRUE(IsSQLNumericLiteral(plain)) << plain;
  for (const char* other : {"", "-", "1,5", "1 000", "$3", "1e", "0x10", "1.2.3", "NaN"})
    EXPECT_FALSE(IsSQLNumericLiteral(other)) << other;
  EXPECT_EQ(SQLIdentifier("Name_1", '"'), "Name_1");
  EXPECT_EQ(SQLIdentifier("select", '"'), "\"select\"");
  EXPECT_EQ(SQLIdentifier("1st", '\''), "'1st'");
  EXPECT_EQ(SQLIdentifier("a'b", '\''), "'a''b'");
  EXPECT_EQ(SQLIdentifier("x y", '\0'), "\"x y\"");
  EXPECT_EQ(SQLIdentifier("Gr\xC3\xB6\xC3\x9F" "e", '"'), "\"Gr\xC3\xB6\xC3\x9F" "e\"");
  EXPECT_EQ(SQLCommentText("a*/b/*c**/"), "a* /b/ *c** /");
}

TEST(SqlWriterProperties, PublishedByNameWithDefaults) {
  TDravolinToSQL writer;
  SetPropText(writer, "SQLQuote", "'");
  SetPropText(writer, "SQLOptions.BatchRecCount", "5");
  SetPropText(writer, "SQLTypes.ftString", "VARCHAR(%d)");
  EXPECT_EQ(writer.SQLQuote(), '\'');
  EXPECT_EQ(writer.BatchRecCount(), 5);
  EXPECT_EQ(writer.SQLTypes().ftString, "VARCHAR(%d)");
  TDravolinToSQL fresh;
  EXPECT_TRUE(IsDefaultValue(fresh, *GetPropInfo(fresh, "SQLOptions")));
  EXPECT_FALSE(IsDefaultValue(writer, *GetPropInfo(writer, "SQLOptions")));
  EXPECT_EQ(fresh.Extension(), ".SQL");
  EXPECT_EQ(fresh.TableType(), teSQL);
}
