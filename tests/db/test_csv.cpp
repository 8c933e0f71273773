// TCsvDataSet: RFC 4180 quoting, type inference, encodings, streaming and bookmarks, malformed
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "db_test_support.h"
#include "platform/Codepage.h"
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
  ds.Close();
  OpenText("\xEF\xBC\xA1,b\n1,2\n");  // a name that starts with the mark's first byte
  EXPECT_EQ(ds.Fields()[0]->FieldName(), "\xEF\xBC\xA1");
}

// A column is typed only where every value is written in the type's usual form, so that an
// export gives back the text the file holds.
TEST_F(CsvTest, InferenceTypesOnlyValuesWrittenInTheirUsualForm) {
  struct Case {
    std::vector<std::string> values;  // one column, as the file holds them
    TFieldType type;
  };
  const Case cases[] = {
      {{"1", "-2", "0"}, ftInteger},
      {{"5000000000", "-9223372036854775808"}, ftLargeint},
      {{"1.5", "2", "1e3", "0.10", "-0.25E-2"}, ftFloat},
      {{"01234", "1"}, ftString},  // a leading zero: a code, not a number
      {{"-007"}, ftString},
      {{"+5"}, ftString},
      {{"\"1,234\""}, ftString},  // thousands separators
      {{"1 234"}, ftString},
      {{".5"}, ftString},
      {{"5."}, ftString},
      {{"12345678901234567890"}, ftString},  // digits a double would lose
      {{"0.1234567890123456789"}, ftString},
      {{"1e400"}, ftString},
      {{"inf"}, ftString},
      {{"true", "FALSE"}, ftBoolean},
      {{"2024-03-05", "2024-12-31"}, ftDate},
      {{"2024-03-05 13:45:00", "2024-03-05 13:45:00.250"}, ftDateTime},
      {{"13:45:00", "08:00:00.125"}, ftTime},
      {{"2024-03-05 13:45"}, ftString},         // would be written back with seconds
      {{"2024-03-05T13:45:00"}, ftString},      // ... with a blank for the "T"
      {{"2024-03-05T13:45:00Z"}, ftString},
      {{"2024-03-05 13:45:00.000"}, ftString},  // ... without the zero milliseconds
      {{"2024-03-05", "2024-03-05 13:45:00"}, ftString},
      {{"2024-02-30"}, ftString},
      {{"5/3/2024"}, ftString},
      {{"13:45"}, ftString},
      {{"1", "x"}, ftString},
      {{"", ""}, ftString},
  };
  std::size_t rows = 0;
  std::string text;
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    text += (c ? ",c" : "c") + std::to_string(c);
    rows = std::max(rows, cases[c].values.size());
  }
  for (std::size_t r = 0; r < rows; ++r) {
    text += "\n";
    for (std::size_t c = 0; c < std::size(cases); ++c)
      text += (c ? "," : "") + (r < cases[c].values.size() ? cases[c].values[r] : std::string());
  }
  OpenText(text + "\n");
  for (std::size_t c = 0; c < std::size(cases); ++c)
    EXPECT_EQ(FieldTypeName(ds.Fields()[static_cast<int>(c)]->DataType()), FieldTypeName(cases[c].type))
        << cases[c].values[0];
  EXPECT_EQ(ds.FieldByName("c1").AsLargeInt(), 5000000000);
  EXPECT_EQ(ds.FieldByName("c3").AsString(), "01234");
  EXPECT_EQ(ds.FieldByName("c10").AsString(), "12345678901234567890");
  EXPECT_EQ(ds.FieldByName("c16").AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 0, 0));
  ds.Next();
  EXPECT_EQ(ds.FieldByName("c1").AsLargeInt(), INT64_MIN);
  EXPECT_FALSE(ds.FieldByName("c14").AsBoolean());
  EXPECT_EQ(ds.FieldByName("c16").AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 0, 250));
  EXPECT_EQ(ds.FieldByName("c17").AsDateTime(), EncodeTime(8, 0, 0, 125));
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("c14").IsNull());  // an empty field is NULL
  EXPECT_EQ(ds.FieldByName("c2").AsFloat(), 1000.0);
}

// An empty field is NULL; a quoted empty field is an empty text where the column holds text.
TEST_F(CsvTest, QuotedEmptyFieldsAreEmptyTexts) {
  OpenText("T,N\n,\n\"\",\"\"\nx,1\n");
  EXPECT_EQ(ds.FieldByName("N").DataType(), ftInteger);
  EXPECT_TRUE(ds.FieldByName("T").IsNull());
  EXPECT_TRUE(ds.FieldByName("N").IsNull());
  ds.Next();
  EXPECT_FALSE(ds.FieldByName("T").IsNull());
  EXPECT_EQ(ds.FieldByName("T").AsString(), "");
  EXPECT_TRUE(ds.FieldByName("N").IsNull());  // a number column holds no empty text
}

TEST_F(CsvTest, ValuesBeyondTheSampleStayReadable) {
  ds.SetSampleRows(1);
  OpenText("N\n1\nlater text\n007\n");
  EXPECT_EQ(ds.FieldByName("N").DataType(), ftInteger);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("N").AsString(), "later text");
  EXPECT_THROW(ds.FieldByName("N").AsInteger(), EConvertError);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("N").AsString(), "007");  // not the number 7
}

TEST_F(CsvTest, OtherDelimitersQuotesAndNoInference) {
  ds.SetDelimiter(';');
  ds.SetInferTypes(false);
  OpenText("a;b;c\n01;\"x;y\";2024-03-05\n");
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(ds.FieldByName(name).DataType(), ftString) << name;
  EXPECT_EQ(ds.FieldByName("a").AsString(), "01");
  EXPECT_EQ(ds.FieldByName("b").AsString(), "x;y");
  EXPECT_THROW(ds.SetDelimiter(','), EDatabaseError);  // not while open
  ds.Close();

  ds.SetDelimiter('\t');
  ds.SetQuoteChar('\0');  // quotes are plain characters
  OpenText("a\tb\n\"x\tsay \"hi\"\n");
  EXPECT_EQ(ds.FieldByName("a").AsString(), "\"x");
  EXPECT_EQ(ds.FieldByName("b").AsString(), "say \"hi\"");
  ds.Close();

  ds.SetQuoteChar('\'');
  OpenText("a\tb\n'x\t''y'''\tz\n");
  EXPECT_EQ(ds.FieldByName("a").AsString(), "x\t'y'");
  EXPECT_EQ(ds.FieldByName("b").AsString(), "z");
  ds.Close();

  ds.SetQuoteChar('\t');
  EXPECT_THROW(ds.Open(), EDatabaseError);  // the delimiter and the quote are the same
  EXPECT_THROW(ds.SetDelimiter('\xA7'), EDatabaseError);
}

// UTF-16 in either byte order and single-byte code pages; a byte-order mark decides over
// CodePage. Offsets stay byte offsets: bookmarks and the count work in every encoding.
TEST_F(CsvTest, EncodingsAndByteOrderMarks) {
  const std::string text = "Name;Note\r\nZo\xC3\xAB;\"a;\r\n\"\"b\"\"\"\r\nK\xC3\xB6ln;\xE2\x82\xAC 5\r\n";
  const std::string withPair = text + "\xF0\x9F\x98\x80;x\r\n";  // a character beyond the BMP
  struct Case {
    const char* name;
    int codePage;  // the dataset's setting
    std::string bytes;
    int rows;
  };
  const Case cases[] = {
      {"UTF-16LE with its mark", CP_UTF8, "\xFF\xFE" + Utf8ToUtf16LE(withPair), 3},
      {"UTF-16BE with its mark", CP_UTF8, "\xFE\xFF" + Utf8ToCodePage(withPair, CP_UTF16BE), 3},
      {"UTF-16LE without a mark", CP_UTF16LE, Utf8ToUtf16LE(withPair), 3},
      {"UTF-16BE without a mark", CP_UTF16BE, Utf8ToCodePage(withPair, CP_UTF16BE), 3},
      {"cp1252", 1252, Utf8ToCodePage(text, 1252), 2},
      {"cp850", 850, Utf8ToCodePage("Name;Note\r\nZo\xC3\xAB;1\r\n", 850), 1},
      {"a UTF-8 mark over cp1252", 1252, "\xEF\xBB\xBF" + text, 2},
      {"a UTF-16LE mark over cp1252", 1252, "\xFF\xFE" + Utf8ToUtf16LE(text), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.SetDelimiter(';');
    ds.SetCodePage(c.codePage);
    OpenText(c.bytes);
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.Fields()[0]->FieldName(), "Name");
    EXPECT_EQ(ds.FieldByName("Name").AsString(), "Zo\xC3\xAB");
    if (c.rows > 1) {
      EXPECT_EQ(ds.FieldByName("Note").AsString(), "a;\r\n\"b\"");
      EXPECT_FALSE(ds.FieldByName("Note").ValueWasRepaired());
      ds.Next();
      const TBookmark second = ds.GetBookmark();
      EXPECT_EQ(ds.FieldByName("Note").AsString(), "\xE2\x82\xAC 5");
      while (!ds.Eof()) ds.Next();
      if (c.rows == 3) {
        EXPECT_EQ(ds.FieldByName("Name").AsString(), "\xF0\x9F\x98\x80");
      }
      ds.GotoBookmark(second);
      EXPECT_EQ(ds.FieldByName("Name").AsString(), "K\xC3\xB6ln");
      EXPECT_EQ(ds.RecNo(), 2);
    }
    EXPECT_EQ(ds.RecordCount(), c.rows);
    ds.Close();
  }
  EXPECT_THROW(ds.SetCodePage(932), EDatabaseError);  // multi-byte: a trail byte may look like ';'
  EXPECT_THROW(ds.SetCodePage(12345), EDatabaseError);
}

// Bytes the encoding cannot decode become U+FFFD and are marked as repaired, so that an
// export counts them.
TEST_F(CsvTest, UndecodableBytesAreRepairedAndMarked) {
  struct Case {
    const char* name;
    int codePage;
    std::string bytes;
    std::string value;
  };
  const std::string FFFD = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"broken UTF-8", CP_UTF8, "T\nab\xC3\x28\n", "ab" + FFFD + "("},
      {"a lone UTF-16 surrogate", CP_UTF16LE, Utf8ToUtf16LE("T\na") + std::string("\x00\xD8", 2) + Utf8ToUtf16LE("b\n"),
       "a" + FFFD + "b"},
      {"an odd last UTF-16 byte", CP_UTF16LE, Utf8ToUtf16LE("T\nab") + "c", "ab" + FFFD},
      {"a byte cp1253 leaves undefined", 1253, "T\na\xAA\n", "a" + FFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.SetCodePage(c.codePage);
    OpenText(c.bytes);
    EXPECT_EQ(ds.FieldByName("T").AsString(), c.value);
    EXPECT_TRUE(ds.FieldByName("T").ValueWasRepaired());
    ds.Close();
  }
  ds.SetCodePage(CP_UTF8);
  // A UTF-16 file without its mark read as UTF-8: the error says what may be wrong.
  EXPECT_NE(ErrorOf(Utf8ToUtf16LE("Name\nx\n")).find("line 1: the header row holds NUL bytes: is the file UTF-16"),
            std::string::npos);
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

TEST_F(CsvTest, MissingFile) {
  ds.SetFileName("/nonexistent/data.csv");
  try {
    ds.Open();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/data.csv"), std::string::npos);
  }
}

}  // namespace
}  // namespace dvl
