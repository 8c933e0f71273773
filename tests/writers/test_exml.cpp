// The Excel 2003 XML writer: each value as its cell (type, text, style), what is written as
// text instead and counted, cell positions around skipped and merged cells, the style list
// with and without colours and fonts, the sheet name, page header and footer and the
// exact number texts of the encoder.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "core/Dvldatalevel.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "writers/Dvl2exml.h"
#include "writers/ExmlEncoder.h"

using namespace dvl;

namespace {

// Each test gets a new data set and a new writer that reads ds directly. A test fills ds, calls
// Run() for the whole file as a string, and usually compares what Rows() cuts out of it.
class ExcelXmlWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // FormatSettings() gives access to settings shared by the whole process, so the old ones are
    // kept for TearDown(). Expected texts such as "6/1/1850" depend on the US settings set next.
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
  }
  void TearDown() override { FormatSettings() = saved; }

  std::string Run() {
    TMemoryStream out;
    writer.SaveToStream(&out);
    return std::string(out.View());
  }
  // The rows of the table, one per line.
  static std::string Rows(const std::string& file) {
    std::string rows;
    // The 5 is the length of "<Row>". For "<Row>ab</Row>" at 0, the end tag is at 7, so 7 - 0 - 5
    // = 2 characters are taken. A row tag with attributes would not be found.
    for (std::size_t at = file.find("<Row>"); at != std::string::npos; at = file.find("<Row>", at + 1))
      rows += file.substr(at + 5, file.find("</Row>", at) - at - 5) + "\n";
    return rows;
  }

  TFormatSettings saved;
  // Declared before the writer, which holds its address, so the writer is destroyed first.
  TMemDataSet ds;
  TDravolinToExcelXML writer;
};

// An empty style leaves the attribute out altogether, as the writer does for a cell of the default
// look.
std::string Number(const std::string& style, const std::string& text) {
  return "<Cell" + (style.empty() ? "" : " ss:StyleID=\"" + style + "\"") + "><Data ss:Type=\"Number\">" + text +
         "</Data></Cell>";
}
// The text goes in as it is, so callers pass it already escaped.
std::string Text(const std::string& text) { return "<Cell><Data ss:Type=\"String\">" + text + "</Data></Cell>"; }

TEST_F(ExcelXmlWriter, EachValueBecomesItsCell) {
  struct TCase {
    TFieldType Type;
    Variant Value;
    std::string Cell;  // what the row holds
    bool AsText;       // counted as written as text
  };
  // The time 18:00 is 18/24 of a day, hence 0.75. The large integer is 2^53 + 1, which a double
  // cannot hold exactly, so a number cell would change its last digit.
  const TCase cases[] = {
      {ftInteger, Variant(std::int64_t{42}), Number("s1", "42"), false},
      {ftString, Variant("abc"), Text("abc"), false},
      {ftString, Variant("<a & \"b\">\r\n"), Text("&lt;a &amp; &quot;b&quot;&gt;&#13;\n"), false},
      {ftDate, Variant::FromDateTime(EncodeDate(2024, 3, 5)),
       "<Cell ss:StyleID=\"s14\"><Data ss:Type=\"DateTime\">2024-03-05T00:00:00</Data></Cell>", false},
      {ftDateTime, Variant::FromDateTime(EncodeDateTime(2023, 1, 1, 2, 57, 46, 123)),
       "<Cell ss:StyleID=\"s22\"><Data ss:Type=\"DateTime\">2023-01-01T02:57:46.123</Data></Cell>", false},
      {ftTime, Variant::FromDateTime(EncodeTime(18, 0, 0, 0)), Number("s20", "0.75"), false},
      {ftFloat, Variant(0.1), Number("", "0.1"), false},
      {ftFloat, Variant(DBL_MAX), Number("", "1.7976931348623157E308"), false},
      {ftFloat, Variant(-0.0), Number("", "-0.0"), false},
      {ftBoolean, Variant(true), Number("s50", "1"), false},
      {ftBoolean, Variant(false), Number("s50", "0"), false},
      // What the cell's type cannot hold stays text, with every digit.
      {ftLargeint, Variant(std::int64_t{9007199254740993}), Text("9007199254740993"), true},
      {ftDate, Variant::FromDateTime(EncodeDate(1850, 6, 1)), Text("6/1/1850"), true},
  };
  for (const TCase& c : cases) {
    // One data set and one writer serve all cases, so the old field has to go before a field of
    // another type is added under the same name.
    ds.Close();
    ds.FieldDefs().Clear();
    ds.FieldDefs().Add("v", c.Type, c.Type == ftString ? 20 : 0);
    ds.CreateDataSet();
    ds.AppendRecord({c.Value});
    const std::string file = Run();
    EXPECT_EQ(Rows(file), c.Cell + "\n") << c.Cell;
    // The last two cases both expect 1, so the count has to start again with each run rather than
    // add up over the reused writer.
    EXPECT_EQ(writer.Statistic().Changes[chWrittenAsText], c.AsText ? 1 : 0) << c.Cell;
  }
}

TEST_F(ExcelXmlWriter, CellsKeepTheirColumnsAroundBlanksAndBands) {
  for (const char* name : {"A", "B", "C", "D"}) ds.FieldDefs().Add(name, ftString, 10);
  ds.CreateDataSet();
  // B is Null and C is an empty text; both count as blanks here.
  ds.AppendRecord({Variant("a"), Variant::Null(), Variant(""), Variant("d")});
  // Column A belongs to no band (-1), while B, C and D share band 0.
  const int bands[] = {-1, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    TDVLColumn* c = writer.Columns().Add();
    c->SetFieldName(std::string(1, static_cast<char>('A' + i)));
    c->Title().SetCaption(c->FieldName());
    c->SetBandIndex(bands[i]);
  }
  writer.Bands().Add()->SetCaption("BCD");
  writer.SetOptions(writer.Options() + TDVOptions{soExportBands});
  writer.SetAddTitle(true);
  const std::string rows = Rows(Run());
  // The band cell must name its column because nothing is written above A: it starts at 2 and
  // takes in 2 more columns, up to 4. In the data row B and C are left out, so "d" needs its index
  // 4.
  EXPECT_EQ(rows,
            "<Cell ss:Index=\"2\" ss:MergeAcross=\"2\"><Data ss:Type=\"String\">BCD</Data></Cell>\n" +
                Text("A") + Text("B") + Text("C") + Text("D") + "\n" + Text("a") +
                "<Cell ss:Index=\"4\"><Data ss:Type=\"String\">d</Data></Cell>\n");

  // With soExportBlankValues the blanks are empty cells.
  writer.SetAddTitle(false);
  // The empty cells now hold the places of B and C, so "d" needs no index. The band row disappears
  // along with the titles, although soExportBands is still set.
  writer.SetOptions(writer.Options() + TDVOptions{soExportBlankValues});
  EXPECT_EQ(Rows(Run()), Text("a") + "<Cell/><Cell/>" + Text("d") + "\n");
}

TEST_F(ExcelXmlWriter, ControlCharactersAreReplacedAndCounted) {
  ds.FieldDefs().Add("s", ftString, 20);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::string("a\x01z\t%"))});
  // A real percent sign is written as a character reference, which keeps it apart in the file from
  // the "%01" that replaces a control character. The tab stays as it is, and neither of the two is
  // counted.
  EXPECT_EQ(Rows(Run()), Text("a%01z\t&#37;") + "\n");
  EXPECT_EQ(writer.Statistic().Changes[chControlCharacter], 1);
}

TEST_F(ExcelXmlWriter, StylesWithColoursAndFonts) {
  ds.FieldDefs().Add("n", ftInteger);
  ds.FieldDefs().Add("s", ftString, 10);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::int64_t{7}), Variant("x")});
  // The columns are created by hand here because colour, font and alignment are set on a column.
  for (const char* name : {"n", "s"}) writer.Columns().Add()->SetFieldName(name);
  // TColor keeps red in its lowest byte, so 0x0000FF comes out as "#FF0000" in the style.
  writer.Columns()[1].SetColor(0x0000FF);  // red
  writer.Columns()[1].Font().SetStyle(TFontStyles{fsBold});
  writer.Columns()[1].SetAlignment(taCenter);
  writer.SetOptions(writer.Options() + TDVOptions{soColorsFonts});
  const std::string file = Run();
  // The first style is the white default, which cells of that look use without naming it.
  const std::size_t styles = file.find("  <Styles>\r\n    <Style ss:ID=\"s0\">");
  ASSERT_NE(styles, std::string::npos) << file;
  // The styles have to stand before the worksheet whose cells refer to them.
  EXPECT_LT(styles, file.find("<Worksheet"));
  // One style gathers everything set on the column: alignment, bold and background. Font name,
  // size and text colour were not set and show the defaults.
  EXPECT_NE(file.find("<Style ss:ID=\"s2\"><Alignment ss:Horizontal=\"Center\"/><NumberFormat ss:Format=\"General\"/>"
                      "<Font ss:FontName=\"Arial\" ss:Size=\"8\" ss:Bold=\"1\" ss:Color=\"#000000\"/>"
                      "<Interior ss:Color=\"#FF0000\" ss:Pattern=\"Solid\"/></Style>"),
            std::string::npos)
      << file;
  // The text cell has to name its style here, unlike the plain text cells of the other tests.
  EXPECT_EQ(Rows(file), Number("s1", "7") + "<Cell ss:StyleID=\"s2\"><Data ss:Type=\"String\">x</Data></Cell>\n");
}

TEST_F(ExcelXmlWriter, SheetNameFooterLinesAndPageHeader) {
  ds.FieldDefs().Add("s", ftString, 10);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("x")});
  // This text becomes the sheet name. The characters / : [ ] turn into underscores, and the result
  // is cut to the 31 characters Excel allows, which ends it at the "o" of "of". The cut comes
  // before escaping, so "&quot;" counts as one character.
  writer.SetKeyGenerator("Q1/Q2: \"Sales\" & <more> [all] of the year 2024");
  writer.Footer().Add("total");
  writer.PageHeader().Add("R&D");
  writer.PageHeader().Add("page");
  const std::string file = Run();
  EXPECT_NE(file.find("<Worksheet ss:Name=\"Q1_Q2_ &quot;Sales&quot; &amp; &lt;more&gt; _all_ o\">"), std::string::npos)
      << file;
  // A footer line is a row of its own after the data.
  EXPECT_EQ(Rows(file), Text("x") + "\n" + Text("total") + "\n");
  // In Excel's header codes "&L" starts the left part, so the "&" of "R&D" is doubled to stay a
  // plain character. XML escaping then turns each "&" into "&amp;", and the line break between the
  // two lines is "&#10;".
  EXPECT_NE(file.find("</Table>\r\n    <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">\r\n"
                      "      <PageSetup><Header x:Data=\"&amp;LR&amp;&amp;D&#10;page\"/></PageSetup>"),
            std::string::npos)
      << file;
  EXPECT_TRUE(file.ends_with("  </Worksheet>\r\n</Workbook>\r\n"));
}

TEST_F(ExcelXmlWriter, DetailRowsFollowTheirMasterRowUnderTheLevelsCaption) {
  ds.FieldDefs().Add("Id", ftInteger);
  ds.CreateDataSet();
  for (const std::int64_t id : {1, 2}) ds.AppendRecord({Variant(id)});
  TMemDataSet orders;
  orders.FieldDefs().Add("Person", ftInteger);
  orders.FieldDefs().Add("Item", ftString, 10);
  orders.CreateDataSet();
  // Both orders belong to person 1, which leaves person 2 without detail rows.
  orders.AppendRecord({Variant(std::int64_t{1}), Variant("apple")});
  orders.AppendRecord({Variant(std::int64_t{1}), Variant("pear")});
  TDataSource link;
  link.SetDataSet(&ds);
  // The detail field stands left of the equals sign, the master field right of it.
  orders.SetMasterFields("Person=Id");
  orders.SetMasterSource(&link);
  TDVLDataLevel* level = writer.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  level->SetCaption("Orders & more");
  level->SetOptions(level->Options() + TDVLDataLevelOptions{dloShowCaption});
  // The caption and the detail titles come once, before the first detail row of person 1. Person 2
  // has no orders, so neither is written after that row. The master level shows no titles of its
  // own.
  EXPECT_EQ(Rows(Run()), Number("s1", "1") + "\n" + Text("Orders &amp; more") + "\n" + Text("Person") +
                             Text("Item") + "\n" + Number("s1", "1") +
                             Text("apple") + "\n" + Number("s1", "1") + Text("pear") + "\n" + Number("s1", "2") +
                             "\n");
}

TEST(ExmlEncoder, NumberTextsKeepEveryDigit) {
  TFormatSettings us = DefaultUSFormatSettings();
  TFormatSettings german = us;
  german.DecimalSeparator = ',';
  german.ThousandSeparator = '.';
  // The text must be a number in the given settings and survive as a double without losing a
  // digit. 9007199254740993 falls between two doubles and is refused, while 9007199254740994 is
  // one and passes. "12,34" fails because a thousands group needs three digits, and 1e400 because
  // it is beyond DBL_MAX.
  struct TCase {
    const char* Text;
    const TFormatSettings* Fs;
    const char* Number;  // nullptr: not a number cell
  } const cases[] = {
      {"42", &us, "42"},
      {"0.10", &us, "0.1"},
      {" -2.5 ", &us, "-2.5"},
      {"1,234.5", &us, "1234.5"},
      {"1,5", &german, "1.5"},
      {"1.234,5", &german, "1234.5"},
      {"0.1", &german, nullptr},  // with "." for thousands, a group of one digit
      {"-0", &us, "-0.0"},
      {"5E-324", &us, "5E-324"},
      {"9007199254740994", &us, "9007199254740994"},
      {"9007199254740993", &us, nullptr},
      {"0.1000000000000000000001", &us, nullptr},
      {"1e400", &us, nullptr},
      {"12,34", &us, nullptr},
      {"INF", &us, nullptr},
      {"abc", &us, nullptr},
      {"", &us, nullptr},
      {"1.5.3", &us, nullptr},
  };
  for (const TCase& c : cases) {
    std::string number;
    const bool ok = ExmlNumberText(c.Text, *c.Fs, number);
    EXPECT_EQ(ok, c.Number != nullptr) << c.Text;
    // Comparing a string with a null pointer is undefined, so an unexpected success is left to the
    // check above to report.
    if (ok && c.Number != nullptr) {
      EXPECT_EQ(number, c.Number) << c.Text;
    }
  }
}

// Both ends of the range belong to it: the first day of 1900 and the last millisecond of 9999. The
// day before 1900 is already outside, which is why the 1850 date above becomes text.
TEST(ExmlEncoder, DateTimesInTheFormatsRange) {
  EXPECT_EQ(ExmlDateTimeText(EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)), "9999-12-31T23:59:59.999");
  EXPECT_TRUE(ExmlHoldsDateTime(EncodeDate(1900, 1, 1)));
  EXPECT_FALSE(ExmlHoldsDateTime(EncodeDate(1899, 12, 31)));
  EXPECT_TRUE(ExmlHoldsDateTime(EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)));
}

}  // namespace
