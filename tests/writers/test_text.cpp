// The text writer: defaults, qualifying, Nulls and empty texts, binary fields, fixed widths,
// separators, Ctrl-Z, appending, detail blocks, empty sources, file errors, dates and the
// loader control file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Dvldatalevel.h"
#include "core/Dvlformats.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2txt.h"

using namespace dvl;
using dvltest::ReadFile;

namespace {

class TextExport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("dvl_text_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Id integer, Name text, Price float: two records.
  void FillProducts() {
    ds.FieldDefs().Add("Id", ftInteger);
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.FieldDefs().Add("Price", ftFloat);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(std::int64_t{1}), Variant("say \"hi\""), Variant(2.5)});
    ds.AppendRecord({Variant(std::int64_t{2}), Variant(""), Variant(10.0)});
  }

  // Runs into memory and returns the bytes.
  std::string RunToMemory() {
    TMemoryStream out;
    writer.SaveToStream(&out);
    return std::string(out.View());
  }

  std::filesystem::path dir;
  TMemDataSet ds;
  TDravolinToText writer;
};

}  // namespace

TEST_F(TextExport, DefaultsAreTabSeparatedUtf16WithBomAndCrLf) {
  EXPECT_EQ(writer.Separator(), "\t");
  EXPECT_EQ(writer.TextQualifier(), "");
  EXPECT_EQ(writer.RecordSeparator(), "\r\n");
  EXPECT_EQ(writer.CharacterSet(), csUnicode);
  EXPECT_EQ(writer.TextQualifying(), tqStringOnly);
  EXPECT_FALSE(writer.AddCtrlZ());
  EXPECT_FALSE(writer.Options().Contains(soBlankRowAfterCaptions));
  EXPECT_EQ(ExtractFileExt(writer.FileName()), ".TXT");
  EXPECT_EQ(writer.TableType(), teText);
  EXPECT_EQ(writer.Extension(), ".CSV");
  EXPECT_EQ(writer.MappingVersion(), 2);
  writer.SetFixed(true);
  EXPECT_EQ(writer.Extension(), ".TXT");
  EXPECT_EQ(writer.MappingVersion(), 1);
  writer.SetFixed(false);

  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::int64_t{1}), Variant("Жé")});
  ds.AppendRecord({Variant(std::int64_t{2}), Variant("b")});
  // No separator after the last column of a row.
  EXPECT_EQ(RunToMemory(), std::string("\xFF\xFE") + Utf8ToUtf16LE("1\tЖé\r\n2\tb\r\n"));
}

TEST_F(TextExport, FormatIsRegisteredAndPropertiesPublished) {
  auto exporter = CreateExporter(teText);
  EXPECT_NE(dynamic_cast<TDravolinToText*>(exporter.get()), nullptr);
  const TPropInfo* qualifying = GetPropInfo(writer, "TextQualifying");
  ASSERT_NE(qualifying, nullptr);
  EXPECT_TRUE(qualifying->Stored);
  EXPECT_FALSE(IsDefaultValue(writer, *qualifying));  // always written
  const TPropInfo* separator = GetPropInfo(writer, "Separator");
  ASSERT_NE(separator, nullptr);
  EXPECT_TRUE(separator->Stored);
  EXPECT_TRUE(IsDefaultValue(writer, *separator));
  SetPropText(writer, "AddCtrlZ", "on");
  EXPECT_TRUE(writer.AddCtrlZ());
}

TEST_F(TextExport, QualifyingByTextQualifying) {
  struct Case {
    TDVLTextQualifying qualifying;
    char decimal;
    bool blankIfZero;
    const char* expected;
  };
  const Case cases[] = {
      // Titles (no field) and text fields; a number with the separator inside is qualified too.
      {tqStringOnly, '.', false, "\"Id\",\"Name\",\"Price\"\r\n1,\"say \"\"hi\"\"\",2.5\r\n2,\"\",10\r\n"},
      {tqStringOnly, ',', false, "\"Id\",\"Name\",\"Price\"\r\n1,\"say \"\"hi\"\"\",\"2,5\"\r\n2,\"\",10\r\n"},
      {tqNoNumber, '.', false, "\"Id\",\"Name\",\"Price\"\r\n1,\"say \"\"hi\"\"\",2.5\r\n2,\"\",10\r\n"},
      {tqAny, '.', false, "\"Id\",\"Name\",\"Price\"\r\n\"1\",\"say \"\"hi\"\"\",\"2.5\"\r\n\"2\",\"\",\"10\"\r\n"},
      // BlankIfZero blanks zeros and Nulls, not an empty text.
      {tqAny, '.', true, "\"Id\",\"Name\",\"Price\"\r\n\"1\",\"say \"\"hi\"\"\",\"2.5\"\r\n\"2\",\"\",\"10\"\r\n"},
  };
  FillProducts();
  writer.SetCharacterSet(csUTF8);
  writer.SetSeparator(",");
  writer.SetTextQualifier("\"");
  writer.SetAddTitle(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EnumName(c.qualifying)) + " decimal " + c.decimal);
    writer.SetTextQualifying(c.qualifying);
    writer.DataFormats().DecimalSeparator = c.decimal;
    writer.SetBlankIfZero(c.blankIfZero);
    EXPECT_EQ(RunToMemory(), std::string("\xEF\xBB\xBF") + c.expected);
  }
}

// With a qualifier a Null is nothing and an empty text two qualifiers, whatever is qualified;
// without one the file cannot tell them apart and both are nothing.
TEST_F(TextExport, NullAndEmptyTextWithAndWithoutQualifier) {
  struct Case {
    const char* qualifier;
    TDVLTextQualifying qualifying;
    bool blankIfZero;
    const char* expected;  // the Null row, the empty/zero row, the value row
  };
  const Case cases[] = {
      {"\"", tqStringOnly, false, ",,,\r\n\"\",0,0,\"\"\r\n\"x\",5,1.5,\"m\"\r\n"},
      {"\"", tqNoNumber, false, ",,,\r\n\"\",0,0,\"\"\r\n\"x\",5,1.5,\"m\"\r\n"},
      {"\"", tqAny, false, ",,,\r\n\"\",\"0\",\"0\",\"\"\r\n\"x\",\"5\",\"1.5\",\"m\"\r\n"},
      // Blanked zeros are missing values as well.
      {"\"", tqAny, true, ",,,\r\n\"\",,,\"\"\r\n\"x\",\"5\",\"1.5\",\"m\"\r\n"},
      {"", tqAny, false, ",,,\r\n,0,0,\r\nx,5,1.5,m\r\n"},
  };
  ds.FieldDefs().Add("T", ftString, 10);
  ds.FieldDefs().Add("N", ftInteger);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("M", ftMemo);
  ds.CreateDataSet();
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  ds.AppendRecord({Variant(""), Variant(std::int64_t{0}), Variant(0.0), Variant("")});
  ds.AppendRecord({Variant("x"), Variant(std::int64_t{5}), Variant(1.5), Variant("m")});
  writer.SetCharacterSet(csUTF8);
  writer.SetSeparator(",");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("qualifier '") + c.qualifier + "' " + EnumName(c.qualifying) +
                 (c.blankIfZero ? " BlankIfZero" : ""));
    writer.SetTextQualifier(c.qualifier);
    writer.SetTextQualifying(c.qualifying);
    writer.SetBlankIfZero(c.blankIfZero);
    EXPECT_EQ(RunToMemory(), std::string("\xEF\xBB\xBF") + c.expected);
    EXPECT_EQ(writer.Statistic().TotalChanges(), 0);
  }
}

// A value never splits its record: CSV qualifies only where a value needs it (RFC 4180),
// without a qualifier the values that would split the record are quoted as CSV readers read
// them, backslash escaping (the TSV of database loaders) escapes them instead and writes a
// Null as \N. Header lines are qualified like titles, but neither quoted nor escaped else.
TEST_F(TextExport, ValuesNeverSplitTheirRecord) {
  ds.FieldDefs().Add("V", ftString, 20);
  ds.FieldDefs().Add("N", ftInteger);
  ds.CreateDataSet();
  const char* values[] = {"a,b", "x\ny", "p\r\nq", " lead", "trail ", "say \"hi\"", "\"start", "back\\slash", "tab\tin", ""};
  std::int64_t n = 0;
  for (const char* v : values) ds.AppendRecord({Variant(v), Variant(n++)});
  ds.AppendRecord({Variant::Null(), Variant(n)});
  struct Case {
    const char* Name;
    const char* Separator;
    const char* Qualifier;
    TDVLTextEscaping Escaping;
    std::string Expected;
  };
  const Case cases[] = {
      {"csv", ",", "\"", escNone,
       "\"h,1\"\nV,N\n\"a,b\",0\n\"x\ny\",1\n\"p\r\nq\",2\n\" lead\",3\n\"trail \",4\n\"say \"\"hi\"\"\",5\n"
       "\"\"\"start\",6\nback\\slash,7\ntab\tin,8\n\"\",9\n,10\n"},
      {"no qualifier", ",", "", escNone,
       "h,1\nV,N\n\"a,b\",0\n\"x\ny\",1\n\"p\r\nq\",2\n lead,3\ntrail ,4\nsay \"hi\",5\n"
       "\"\"\"start\",6\nback\\slash,7\ntab\tin,8\n,9\n,10\n"},
      {"tsv", "\t", "", escBackslash,
       "h,1\nV\tN\na,b\t0\nx\\ny\t1\np\\r\\nq\t2\n lead\t3\ntrail \t4\nsay \"hi\"\t5\n"
       "\"start\t6\nback\\\\slash\t7\ntab\\tin\t8\n\t9\n\\N\t10\n"},
      {"escaped comma", ",", "", escBackslash,
       "h,1\nV,N\na\\,b,0\nx\\ny,1\np\\r\\nq,2\n lead,3\ntrail ,4\nsay \"hi\",5\n"
       "\"start,6\nback\\\\slash,7\ntab\\tin,8\n,9\n\\N,10\n"},
  };
  writer.SetCharacterSet(csUTF8);
  writer.SetAddUTF8BOM(false);
  writer.SetRecordSeparator("\n");
  writer.SetAddTitle(true);
  writer.SetTextQualifying(tqAsNeeded);
  writer.Header().Add("h,1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    writer.SetSeparator(c.Separator);
    writer.SetTextQualifier(c.Qualifier);
    writer.SetTextEscaping(c.Escaping);
    EXPECT_EQ(RunToMemory(), c.Expected);
    EXPECT_EQ(writer.Statistic().TotalChanges(), 0);
  }
  // The same in UTF-16 and EBCDIC, whose bytes for these characters differ.
  writer.SetSeparator("\t");
  writer.SetTextQualifier("");
  writer.SetTextEscaping(escBackslash);
  writer.SetCharacterSet(csUnicode);
  EXPECT_EQ(Utf16LEToUtf8(RunToMemory().substr(2)), cases[2].Expected);
  writer.SetCharacterSet(csEBCDIC);
  EXPECT_EQ(RunToMemory(), EBCDICCode(cases[2].Expected));
}

// Values are searched for the bytes that quoting and escaping look at several bytes at a time:
// such a byte is found at every place of values of every length (first, middle and last
// word, a short value), and bytes that only resemble them (neighbouring codes, UTF-8 lead
// and continuation bytes) are left alone.
TEST_F(TextExport, SpecialBytesAreFoundAtEveryPlaceOfEveryLength) {
  ds.FieldDefs().Add("V", ftString, 40);
  ds.CreateDataSet();
  // Bytes next to ',', '\\', Tab, LF and CR, and the two bytes of an é.
  const std::string units[] = {"+", "-", "[", "]", "\x0b", "\x0c", "\xc3\xa9", "~"};
  const char specials[] = {',', '\n', '\r', '\t', '\\'};
  std::string quoted, escaped;
  for (std::size_t length = 1; length <= 20; ++length) {
    std::string plain;
    for (std::size_t u = 0; plain.size() < length; ++u) {
      const std::string& unit = units[u % std::size(units)];
      plain += plain.size() + unit.size() <= length ? unit : "x";
    }
    ds.AppendRecord({Variant(plain)});
    quoted += plain + "\n";
    escaped += plain + "\n";
    for (std::size_t at = 0; at < length; ++at) {
      for (const char special : specials) {
        std::string value(length, 'x');
        value[at] = special;
        ds.AppendRecord({Variant(value)});
        const bool breaks = special == ',' || special == '\n' || special == '\r';
        quoted += (breaks ? "\"" + value + "\"" : value) + "\n";
        const char letter = special == '\n' ? 'n' : special == '\r' ? 'r' : special == '\t' ? 't' : special;
        escaped += value.substr(0, at) + '\\' + letter + value.substr(at + 1) + "\n";
      }
    }
  }
  writer.SetCharacterSet(csUTF8);
  writer.SetAddUTF8BOM(false);
  writer.SetRecordSeparator("\n");
  writer.SetSeparator(",");
  writer.SetTextQualifier("");
  writer.SetTextQualifying(tqAsNeeded);
  EXPECT_EQ(RunToMemory(), quoted);
  writer.SetTextEscaping(escBackslash);
  EXPECT_EQ(RunToMemory(), escaped);
}

// Fixed-width lines have no quoting: a line break in a value becomes a blank (CR LF one
// blank) and is counted as a changed value.
TEST_F(TextExport, FixedWidthTurnsLineBreaksIntoBlanks) {
  ds.FieldDefs().Add("V", ftString, 6);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("x\ny")});
  ds.AppendRecord({Variant("p\r\nq")});
  ds.AppendRecord({Variant("plain")});
  writer.SetCharacterSet(csUTF8);
  writer.SetAddUTF8BOM(false);
  writer.SetFixed(true);
  writer.SetSeparator("");
  EXPECT_EQ(RunToMemory(), "x y   \r\np q   \r\nplain \r\n");
  EXPECT_EQ(writer.Statistic().Changes[chControlCharacter], 2);
  // The blanks of the padding need no qualifier.
  writer.SetTextQualifier("\"");
  writer.SetTextQualifying(tqAsNeeded);
  EXPECT_EQ(RunToMemory(), "x y   \r\np q   \r\nplain \r\n");
}

// UTF-8 files start with EF BB BF unless AddUTF8BOM is off; UTF-16 always has its mark.
TEST_F(TextExport, ByteOrderMarkFollowsAddUTF8BOM) {
  FillProducts();
  writer.SetCharacterSet(csUTF8);
  EXPECT_EQ(RunToMemory().substr(0, 4), "\xEF\xBB\xBF" "1");
  writer.SetAddUTF8BOM(false);
  EXPECT_EQ(RunToMemory().substr(0, 2), "1\t");
  writer.SetCharacterSet(csUnicode);
  EXPECT_EQ(RunToMemory().substr(0, 2), "\xFF\xFE");
}

// Binary fields are base64 by default (Nulls stay missing, an empty BLOB is an empty text);
// memos stay text. With beNone bytes are written as text, made valid UTF-8 and counted.
TEST_F(TextExport, BinaryFieldsAreBase64OrRepairedText) {
  const std::string bytes("\x00\xFF\xC3(\r\nA", 7);
  ds.FieldDefs().Add("B", ftBlob);
  ds.FieldDefs().Add("G", ftGraphic);
  ds.FieldDefs().Add("V", ftVarBytes, 20);
  ds.FieldDefs().Add("M", ftMemo);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(bytes), Variant("hi"), Variant(TBytes(bytes.begin(), bytes.end())), Variant("memo")});
  ds.AppendRecord({Variant::Null(), Variant(""), Variant::Null(), Variant::Null()});
  // A memo holding bytes that are no UTF-8.
  ds.AppendRecord({Variant("ok"), Variant::Null(), Variant::Null(), Variant(TBytes{'a', 0xFF, 'b'})});
  writer.SetCharacterSet(csUTF8);
  writer.SetSeparator(",");
  writer.SetTextQualifier("\"");
  EXPECT_EQ(writer.BLOBEncoding(), beEncode64);
  EXPECT_EQ(RunToMemory(),
            "\xEF\xBB\xBF\"AP/DKA0KQQ==\",\"aGk=\",\"AP/DKA0KQQ==\",\"memo\"\r\n,\"\",,\r\n"
            "\"b2s=\",,,\"a\xEF\xBF\xBD" "b\"\r\n");
  EXPECT_EQ(writer.Statistic().Changes[chRepairedUTF8], 1);
  ASSERT_EQ(writer.Statistic().FirstChanges.size(), 1u);
  EXPECT_EQ(writer.Statistic().FirstChanges[0].Row, 2);
  EXPECT_EQ(writer.Statistic().FirstChanges[0].Col, 3);

  // beNone: the BLOB's broken byte and the memo's are repaired, each value counted once; the
  // bytes field reads its bytes as ANSI text.
  writer.SetBLOBEncoding(beNone);
  const std::string none = RunToMemory();
  const std::string repaired("\xEF\xBB\xBF\"\x00\xEF\xBF\xBD\xEF\xBF\xBD(\r\nA\",\"hi\",", 21);
  EXPECT_EQ(none.substr(0, repaired.size()), repaired);
  EXPECT_TRUE(IsValidUtf8(none));
  EXPECT_EQ(writer.Statistic().Changes[chRepairedUTF8], 2);

  // A stored setting is kept: published with base64 as its default, copied by Assign.
  const TPropInfo* prop = GetPropInfo(writer, "BLOBEncoding");
  ASSERT_NE(prop, nullptr);
  EXPECT_TRUE(prop->Stored);
  EXPECT_FALSE(IsDefaultValue(writer, *prop));
  TDravolinToText copy;
  copy.Assign(writer);
  EXPECT_EQ(copy.BLOBEncoding(), beNone);
  SetPropText(copy, "BLOBEncoding", "beEncode64");
  EXPECT_EQ(copy.BLOBEncoding(), beEncode64);
  EXPECT_TRUE(IsDefaultValue(copy, *prop));
}

TEST_F(TextExport, QualifyingNonNumbersWithNoNumber) {
  ds.FieldDefs().Add("Flag", ftBoolean);
  ds.FieldDefs().Add("Count", ftInteger);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(true), Variant(std::int64_t{3})});
  writer.SetCharacterSet(csANSI_WINDOWS);
  writer.SetSeparator(";");
  writer.SetTextQualifier("'");
  writer.SetTextQualifying(tqNoNumber);
  EXPECT_EQ(RunToMemory(), "'True';3\r\n");
  writer.SetTextQualifying(tqStringOnly);
  EXPECT_EQ(RunToMemory(), "True;3\r\n");
}

TEST_F(TextExport, FixedWidthPadsByAlignmentAndCharacterSet) {
  struct Case {
    TCharacterSet charset;
    TAlignment align;
    const char* value;
    std::string expected;  // the bytes of the line
  };
  const Case cases[] = {
      {csUTF8, taRightJustify, "42", "   42\r\n"},
      {csUTF8, taLeftJustify, "42", "42   \r\n"},
      {csUTF8, taCenter, "abc", " abc \r\n"},
      {csUTF8, taLeftJustify, "toolong", "toolong\r\n"},  // not cut
      // UTF-8 widths count bytes, the other sets characters.
      {csUTF8, taLeftJustify, "é", "é   \r\n"},
      {csUnicode, taLeftJustify, "é", Utf8ToUtf16LE("é    \r\n")},
      // EBCDIC pads with its own blank.
      {csEBCDIC, taRightJustify, "A", "\x40\x40\x40\x40\xC1\r\n"},
  };
  ds.FieldDefs().Add("V", ftString, 20);
  ds.CreateDataSet();
  writer.SetFixed(true);
  writer.SetSeparator("");
  TDVLColumn* column = writer.Columns().Add();
  column->SetFieldName("V");
  column->SetWidth(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ds.EmptyDataSet();
    ds.AppendRecord({Variant(c.value)});
    writer.SetCharacterSet(c.charset);
    column->SetAlignment(c.align);
    std::string bytes = RunToMemory();
    if (c.charset == csUTF8) bytes.erase(0, 3);
    if (c.charset == csUnicode) bytes.erase(0, 2);
    EXPECT_EQ(bytes, c.expected);
    EXPECT_EQ(writer.Statistic().TotalChanges(), 0);  // a longer value is written whole
  }
}

TEST_F(TextExport, FixedWidthWithSeparatorAndHeaderLines) {
  FillProducts();
  writer.SetCharacterSet(csUTF8);
  writer.SetFixed(true);
  writer.SetSeparator("|");
  writer.Header().Add("head");
  writer.Footer().Add("foot");
  for (const char* name : {"Id", "Price"}) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(name);
    column->SetWidth(4);
    column->SetAlignment(taRightJustify);
  }
  // Header and footer lines get no separators and no padding from column 1's width.
  EXPECT_EQ(RunToMemory(), "\xEF\xBB\xBF" "head\r\n   1| 2.5\r\n   2|  10\r\nfoot\r\n");
}

// With soEscapeFormulas a text cell that a spreadsheet would evaluate gets a leading
// apostrophe inside its qualifier, before it is padded or converted; numbers (a negative
// one begins with "-") and texts that begin otherwise are written as they are.
TEST_F(TextExport, EscapeFormulasPrefixesTextCellsThatBeginLikeAFormula) {
  ds.FieldDefs().Add("N", ftInteger);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("@T", ftString, 20);
  ds.FieldDefs().Add("M", ftMemo);
  ds.CreateDataSet();
  for (const char* text : {"=1+1", "+33 1", "-x", "@SUM(A1)", "\tt", "\rr", "a=b", " =1", ""})
    ds.AppendRecord({Variant(std::int64_t{-5}), Variant(-2.5), Variant(text), Variant(text)});
  writer.SetCharacterSet(csUTF8);
  writer.SetSeparator(",");
  writer.SetTextQualifier("\"");
  writer.SetAddTitle(true);
  writer.Header().Add("=report");
  const std::string rows =
      "-5,-2.5,\"'=1+1\",\"'=1+1\"\r\n"
      "-5,-2.5,\"'+33 1\",\"'+33 1\"\r\n"
      "-5,-2.5,\"'-x\",\"'-x\"\r\n"
      "-5,-2.5,\"'@SUM(A1)\",\"'@SUM(A1)\"\r\n"
      "-5,-2.5,\"'\tt\",\"'\tt\"\r\n"
      "-5,-2.5,\"'\rr\",\"'\rr\"\r\n"
      "-5,-2.5,\"a=b\",\"a=b\"\r\n"
      "-5,-2.5,\" =1\",\" =1\"\r\n"
      "-5,-2.5,\"\",\"\"\r\n";
  const std::string escaped = "\xEF\xBB\xBF\"'=report\"\r\n\"N\",\"F\",\"'@T\",\"M\"\r\n" + rows;
  std::string unescaped = escaped;
  std::erase(unescaped, '\'');
  EXPECT_EQ(RunToMemory(), unescaped);  // off by default

  writer.SetOptions(writer.Options() + TDVOptions{soEscapeFormulas});
  EXPECT_EQ(RunToMemory(), escaped);
  EXPECT_EQ(writer.Statistic().TotalChanges(), 0);  // asked for, not a value that could not be written

  // Fixed width pads the escaped text; EBCDIC writes the apostrophe in its own code (7D).
  ds.EmptyDataSet();
  ds.AppendRecord({Variant(std::int64_t{-5}), Variant(-2.5), Variant("=A"), Variant("")});
  writer.Header().Clear();
  writer.SetAddTitle(false);
  writer.SetTextQualifier("");
  writer.SetSeparator("");
  writer.SetFixed(true);
  writer.SetCharacterSet(csEBCDIC);
  TDVLColumn* column = writer.Columns().Add();
  column->SetFieldName("@T");
  column->SetWidth(4);
  EXPECT_EQ(RunToMemory(), "\x7D\x7E\xC1\x40\r\n");
}

TEST_F(TextExport, BlankRowAfterTitlesIsAnEmptyLine) {
  FillProducts();
  writer.SetCharacterSet(csUTF8);
  writer.SetAddTitle(true);
  writer.SetOptions(writer.Options() + TDVOptions{soBlankRowAfterCaptions});
  writer.Header().Add("h");
  EXPECT_EQ(RunToMemory(), "\xEF\xBB\xBF" "h\r\nId\tName\tPrice\r\n\r\n1\tsay \"hi\"\t2.5\r\n2\t\t10\r\n");
}

TEST_F(TextExport, AddCtrlZEndsTheFileAfterTheFooter) {
  FillProducts();
  writer.SetCharacterSet(csANSI_WINDOWS);
  writer.SetAddCtrlZ(true);
  writer.Footer().Add("end");
  EXPECT_EQ(RunToMemory(), "1\tsay \"hi\"\t2.5\r\n2\t\t10\r\nend\r\n\x1A");
}

TEST_F(TextExport, MergeDataAppendsWithoutSecondBom) {
  FillProducts();
  writer.SetFileName(Path("m.txt"));
  writer.SetOptions(writer.Options() + TDVOptions{soMergeData});
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);
  const std::string once = ReadFile(Path("m.txt"));
  ASSERT_EQ(once.substr(0, 2), "\xFF\xFE");
  writer.Execute();
  EXPECT_EQ(ReadFile(Path("m.txt")), once + once.substr(2));
  // A run into a caller's stream afterwards starts with its mark again.
  EXPECT_EQ(RunToMemory().substr(0, 2), "\xFF\xFE");
}

TEST_F(TextExport, MasterRecordWithDetailBlock) {
  ds.FieldDefs().Add("Id", ftInteger);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::int64_t{1})});
  ds.AppendRecord({Variant(std::int64_t{2})});
  TMemDataSet items;
  items.FieldDefs().Add("Owner", ftInteger);
  items.FieldDefs().Add("Item", ftString, 10);
  items.CreateDataSet();
  items.AppendRecord({Variant(std::int64_t{1}), Variant("apple")});
  items.AppendRecord({Variant(std::int64_t{1}), Variant("pear")});
  TDataSource link;
  link.SetDataSet(&ds);
  items.SetMasterFields("Owner=Id");
  items.SetMasterSource(&link);
  TDVLDataLevel* level = writer.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&items);
  level->SetOptions(level->Options() - TDVLDataLevelOptions{dloAddTitle});
  level->SetShiftCount(2);
  writer.SetCharacterSet(csUTF8);
  writer.SetSeparator(",");
  // The master line ends before the block, every detail cell is indented, detail cells are
  // separated by their own level's columns, and the master's own row end leaves an empty
  // line after the block.
  EXPECT_EQ(RunToMemory(), "\xEF\xBB\xBF" "1\r\n    1,    apple\r\n    1,    pear\r\n\r\n2\r\n");
}

TEST_F(TextExport, EmptySourceWithAndWithoutExportIfEmpty) {
  ds.FieldDefs().Add("Id", ftInteger);
  ds.CreateDataSet();
  writer.SetCharacterSet(csUTF8);
  writer.SetAddTitle(true);
  writer.SetFileName(Path("e.csv"));
  writer.Execute();
  EXPECT_EQ(ReadFile(Path("e.csv")), "\xEF\xBB\xBF" "Id\r\n");

  std::filesystem::remove(Path("e.csv"));
  writer.SetExportIfEmpty(false);
  writer.SetAddCtrlZ(true);
  writer.Execute();
  EXPECT_EQ(writer.ExportResult(), erCompleted);
  EXPECT_FALSE(FileExists(Path("e.csv")));
}

TEST_F(TextExport, FileThatCannotBeCreatedFailsNamingThePath) {
  FillProducts();
  { std::ofstream(Path("plain")) << "x"; }
  const std::string bad = Path("plain") + "/out.csv";  // a folder that is a file
  writer.SetFileName(bad);
  try {
    writer.Execute();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
  }
  EXPECT_EQ(writer.ExportResult(), erFailed);
}

TEST_F(TextExport, WriteErrorOfTheStreamFailsTheRun) {
  FillProducts();
  TFailingStream out(10);
  writer.SetBufferSize(4);
  EXPECT_THROW(writer.SaveToStream(&out), EWriteError);
  EXPECT_EQ(writer.ExportResult(), erFailed);
}

TEST_F(TextExport, DatesFollowTheDataFormats) {
  ds.FieldDefs().Add("D", ftDate);
  ds.FieldDefs().Add("T", ftTime);
  ds.FieldDefs().Add("DT", ftDateTime);
  ds.CreateDataSet();
  ds.AppendRecord({Variant::FromDateTime(EncodeDate(2024, 3, 5)), Variant::FromDateTime(EncodeTime(7, 8, 9, 0)),
                   Variant::FromDateTime(EncodeDateTime(2024, 3, 5, 13, 14, 15, 0))});
  ds.AppendRecord({Variant::FromDateTime(0), Variant::FromDateTime(0.5), Variant::FromDateTime(EncodeDate(2001, 12, 31))});
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null()});
  // Milliseconds are written where there are some.
  ds.AppendRecord({Variant::FromDateTime(EncodeDate(2024, 3, 5)), Variant::FromDateTime(EncodeTime(7, 8, 9, 120)),
                   Variant::FromDateTime(EncodeDateTime(2024, 3, 5, 0, 0, 0, 5))});
  writer.SetCharacterSet(csUTF8);
  writer.SetSeparator(";");
  TDVLDataFormats& f = writer.DataFormats();
  f.DateOrder = doYMD;
  f.DateSeparator = '-';
  f.TimeSeparator = ':';
  f.FourDigitYear = true;
  f.LeadingZerosInDate = true;
  f.CustomDateTimeFormat.clear();
  // BlankIfZero does not empty a zero date; a date-time without time shows the date only.
  writer.SetBlankIfZero(true);
  const std::string d = FormatDateTime(f.GetDateFormat(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(d, "2024-03-05");
  const std::string expected =
      d + ";" + FormatDateTime(f.GetTimeFormat(), EncodeTime(7, 8, 9, 0)) + ";" +
      FormatDateTime(f.GetDateTimeFormat(), EncodeDateTime(2024, 3, 5, 13, 14, 15, 0)) + "\r\n" +
      "1899-12-30;" + FormatDateTime(f.GetTimeFormat(), 0.5) + ";2001-12-31\r\n;;\r\n" +
      "2024-03-05;07:08:09.120;2024-03-05 00:00:00.005\r\n";
  EXPECT_EQ(RunToMemory(), "\xEF\xBB\xBF" + expected);
}

TEST_F(TextExport, LoaderControlFile) {
  writer.SetTableName("PRODUCTS");
  writer.SetSeparator(",");
  writer.SetTextQualifier("\"");
  writer.SetAddTitle(true);
  for (const char* name : {"Id", "Name", "Hidden"}) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(name);
    column->SetWidth(std::string(name) == "Id" ? 5 : 12);
    column->SetVisible(std::string(name) != "Hidden");
  }
  EXPECT_EQ(writer.OraControlFileText(),
            "LOAD DATA\r\nINFILE *\r\nINTO TABLE PRODUCTS\r\nSKIP 1\r\n"
            "FIELDS TERMINATED BY \",\" OPTIONALLY ENCLOSED BY '\"'\r\n(Id, Name)\r\n");

  writer.SetFixed(true);
  writer.SetSeparator("");
  writer.SetOptions(writer.Options() + TDVOptions{soBlankRowAfterCaptions});
  writer.GenerateOraControlFile(Path("sub/products.ctl"));
  // Outside an export the fields are unknown: every column is text, at its place in the line.
  EXPECT_EQ(ReadFile(Path("sub/products.ctl")),
            "LOAD DATA\r\nINFILE *\r\nINTO TABLE PRODUCTS\r\nSKIP 2\r\n"
            "(Id POSITION (01:05) CHAR(5), Name POSITION (06:17) CHAR(12)\r\n)\r\n");
}

TEST_F(TextExport, LoaderControlFileTypesDuringAnExport) {
  FillProducts();
  writer.SetFixed(true);
  writer.SetSeparator("|");
  std::string text;
  writer.OnAfterRecord = [&](TObject*, bool&) { text = writer.OraControlFileText(); };
  for (const char* name : {"Id", "Name"}) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(name);
    column->SetWidth(3);
  }
  RunToMemory();
  EXPECT_EQ(text, "LOAD DATA\r\nINFILE *\r\nINTO TABLE \r\n"
                  "(Id POSITION (01:03) NUMERIC, Name POSITION (05:07) CHAR(3)\r\n)\r\n");
}

// The separator stands between the cells of one line in every layout. A text file is written
// as the rows come, so the reversed layout shows the columns last first; the tabular one writes
// a caption and a value per line.
TEST_F(TextExport, SeparatorsInTheReversedAndTabularLayouts) {
  FillProducts();
  writer.SetCharacterSet(csUTF8);
  writer.SetSeparator(",");
  writer.SetAddTitle(true);
  writer.SetLayout(elReversedColumnar);
  EXPECT_EQ(RunToMemory(), "\xEF\xBB\xBFPrice,Name,Id\r\n2.5,say \"hi\",1\r\n10,,2\r\n");
  writer.SetLayout(elTabularForm);
  EXPECT_EQ(RunToMemory(),
            "\xEF\xBB\xBFId,1\r\nName,say \"hi\"\r\nPrice,2.5\r\nId,2\r\nName,\r\nPrice,10\r\n");
}
