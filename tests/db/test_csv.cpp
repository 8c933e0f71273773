// TCsvDataSet: RFC 4180 quoting, type inference, streaming and bookmarks, malformed files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_test_support.h"
#include "platform/DateTime.h"
#include "platform/db/CsvDataSet.h"

namespace dvl {
namespace {

class CsvTest : public test::UsFormats {
 protected:
  TCsvDataSet& OpenText(const std::string& text) {
    file.Write(text);
    ds.SetFileName(file.Name());
    ds.Open();
    return ds;
  }
  std::string ErrorOf(const std::string& text) {
    file.Write(text);
    ds.SetFileName(file.Name());
    try {
      ds.Open();
      for (ds.First(); !ds.Eof(); ds.Next()) {
      }
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "no EDatabaseError";
  }
  test::TempFile file{".csv"};
  TCsvDataSet ds;
};

TEST_F(CsvTest, QuotedFieldsLineBreaksAndBom) {
  OpenText(
      "\xEF\xBB\xBFName,Note\r\n"
      "\"Smith, John\",\"He said \"\"hi\"\"\"\r\n"
      "Plain,\"two\r\nlines\"\n"
      "Ünïcödé 中,\n");
  ASSERT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ds.Fields()[0]->FieldName(), "Name");  // the byte-order mark is not part of it
  std::vector<std::pair<std::string, std::string>> rows;
  for (ds.First(); !ds.Eof(); ds.Next()) rows.emplace_back(ds.FieldByName("Name").AsString(), ds.FieldByName("Note").AsString());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Smith, John", "He said \"hi\""}, {"Plain", "two\r\nlines"}, {"Ünïcödé 中", ""}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(ds.FieldByName("Note").DataType(), ftMemo);  // it holds a line break
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(CsvTest, ColumnTypesAreInferredFromTheSample) {
  OpenText(
      "Int,Big,Real,Day,Moment,Flag,Text,Mixed,Blank\n"
      "1,5000000000,1.5,2024-03-05,2024-03-05 13:45,true,abc,1,\n"
      "-2,1,2,2024-12-31,2024-12-31,FALSE,d,x,\n"
      ",,,,,,,,\n");
  const std::pair<const char*, TFieldType> expected[] = {
      {"Int", ftInteger},   {"Big", ftLargeint}, {"Real", ftFloat},   {"Day", ftDate},    {"Moment", ftDateTime},
      {"Flag", ftBoolean}, {"Text", ftString},  {"Mixed", ftString}, {"Blank", ftString}};
  for (auto [name, type] : expected) EXPECT_EQ(FieldTypeName(ds.FieldByName(name).DataType()), FieldTypeName(type)) << name;
  EXPECT_EQ(ds.FieldByName("Text").Size(), 3);
  EXPECT_EQ(ds.FieldByName("Big").AsLargeInt(), 5000000000);
  EXPECT_EQ(ds.FieldByName("Moment").AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 0, 0));
  EXPECT_EQ(ds.FieldByName("Day").DisplayText(), "3/5/2024");
  ds.Next();
  EXPECT_FALSE(ds.FieldByName("Flag").AsBoolean());
  EXPECT_EQ(ds.FieldByName("Moment").DisplayText(), "12/31/2024");
  ds.Next();  // empty cells are NULL
  EXPECT_TRUE(ds.FieldByName("Int").IsNull());
  EXPECT_TRUE(ds.FieldByName("Text").IsNull());
}

TEST_F(CsvTest, ValuesBeyondTheSampleStayReadable) {
  ds.SetSampleRows(1);
  OpenText("N\n1\nlater text\n");
  EXPECT_EQ(ds.FieldByName("N").DataType(), ftInteger);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("N").AsString(), "later text");
  EXPECT_THROW(ds.FieldByName("N").AsInteger(), EConvertError);
}

TEST_F(CsvTest, OtherDelimitersAndNoInference) {
  ds.SetDelimiter(';');
  ds.SetInferTypes(false);
  OpenText("a;b\n1;\"x;y\"\n");
  EXPECT_EQ(ds.FieldByName("a").DataType(), ftString);
  EXPECT_EQ(ds.FieldByName("b").AsString(), "x;y");
  EXPECT_THROW(ds.SetDelimiter(','), EDatabaseError);  // not while open
}

TEST_F(CsvTest, BookmarksFindTheRecordAgain) {
  OpenText("Id,Name\n1,a\n2,\"b\nb\"\n3,c\n");
  ds.Next();
  const TBookmark second = ds.GetBookmark();
  while (!ds.Eof()) ds.Next();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 3);
  ds.GotoBookmark(second);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "b\nb");
  EXPECT_EQ(ds.RecNo(), 2);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 3);
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 2);
}

TEST_F(CsvTest, MalformedFilesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"a,b\n1,2\n\"open,3\n4,5\n", "line 3: a quoted field that starts on line 3 is not closed"},
      {"a,b\n1,\"x\"y\n", "line 2: unexpected character after a closing quote"},
      {"a,b\n1,2,3\n", "line 2: 3 fields where the header has 2"},
      {"a,b\n1,x\"y\n", "line 2: a quote inside an unquoted field"},
      {"", "line 1: the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string msg = ErrorOf(c.text);
    EXPECT_NE(msg.find(file.Name()), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_FALSE(ds.Active() && ds.State() != dsBrowse);
    ds.Close();
  }
}

TEST_F(CsvTest, MissingFileAndBrokenUtf8) {
  ds.SetFileName("/nonexistent/data.csv");
  try {
    ds.Open();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/data.csv"), std::string::npos);
  }
  OpenText("T\nab\xC3\x28\n");
  EXPECT_EQ(ds.FieldByName("T").AsString(), "ab\xEF\xBF\xBD(");
}

}  // namespace
}  // namespace dvl
