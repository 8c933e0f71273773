// The text mechanics of the workbook parts: escaping, names, values and the style sheet.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "writers/XlsxEncoder.h"

namespace dvl {
namespace {

// Each test pins the exact text produced for one kind of workbook part, mostly through a table of
// inputs and expected results whose input is printed when a case fails. The escaping test runs
// both ways: a value is escaped, its entities are undone as an XML parser would, and
// XlsxUnescapeForm must then return the original. The style tests build on each other's functions:
// XlsxStylesPart makes a sheet, XlsxReadStyleBase counts what is in it, and XlsxAppendStyles needs
// both that sheet and its counts. No state is shared between tests.
TEST(XlsxEncoder, EscapesEveryCharacterXmlCannotCarry) {
  struct Case {
    std::string In, Text, Attribute;
  };
  const std::vector<Case> cases = {
      {"a&b<c>d\"e'", "a&amp;b&lt;c&gt;d\"e'", "a&amp;b&lt;c&gt;d&quot;e'"},
      {"x\x01y\x1Fz", "x_x0001_y_x001F_z", "x_x0001_y_x001F_z"},
      {std::string("nul\0end", 7), "nul_x0000_end", "nul_x0000_end"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr&#13;", "tab&#9;lf&#10;cr&#13;"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "_xFFFE__xFFFF_\xEF\xBF\xBD", "_xFFFE__xFFFF_\xEF\xBF\xBD"},
      // A literal escape form is protected; a near miss is not.
      {"_x0041_", "_x005F_x0041_", "_x005F_x0041_"},
      {"_x004_ _xZZZZ_ x0041_", "_x004_ _xZZZZ_ x0041_", "_x004_ _xZZZZ_ x0041_"},
      {"\xC2\xA9 \xC2\xB1 \xC2\xB6", "\xC2\xA9 \xC2\xB1 \xC2\xB6", "\xC2\xA9 \xC2\xB1 \xC2\xB6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XlsxEscape(c.In), c.Text) << c.In;
    EXPECT_EQ(XlsxEscape(c.In, true), c.Attribute) << c.In;
    // What a reader decodes after the XML parser gives the text back.
    std::string parsed = c.Text;
    // Only the entities of the text form are undone, since quotes, tabs and line feeds become
    // references in attributes alone. Each search restarts at the beginning and ends because no
    // replacement contains the entity it replaces.
    for (auto [from, to] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#13;", "\r"}}) {
      for (std::size_t p; (p = parsed.find(from)) != std::string::npos;) parsed.replace(p, std::string(from).size(), to);
    }
    // For the protected literal, _x005F_ decodes to an underscore and the following x0041_ is left
    // as it is, which gives _x0041_ again and not the letter A.
    EXPECT_EQ(XlsxUnescapeForm(parsed), c.In) << c.In;
  }
}

TEST(XlsxEncoder, CutsCellTextAtACharacterBoundary) {
  std::string ascii(kXlsxMaxCellChars, 'a');
  // Text of exactly the limit is left alone and reported as not cut; the return value tells
  // whether anything was lost.
  EXPECT_FALSE(XlsxCutToCellLimit(ascii));
  ascii += 'b';
  EXPECT_TRUE(XlsxCutToCellLimit(ascii));
  EXPECT_EQ(ascii.size(), static_cast<std::size_t>(kXlsxMaxCellChars));

  // A character outside the BMP counts two units and is never split.
  std::string wide(kXlsxMaxCellChars - 1, 'a');
  // 32 766 units plus 2 make 32 768, one over the limit. The whole character has to go, so the
  // result ends one unit short of the limit.
  wide += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(XlsxCutToCellLimit(wide));
  EXPECT_EQ(wide, std::string(kXlsxMaxCellChars - 1, 'a'));

  // Three-byte characters count one unit each: 32 767 of them fit although the bytes are more.
  std::string euro;
  for (int i = 0; i < kXlsxMaxCellChars; ++i) euro += "\xE2\x82\xAC";
  EXPECT_FALSE(XlsxCutToCellLimit(euro));
  euro += "\xE2\x82\xAC";
  EXPECT_TRUE(XlsxCutToCellLimit(euro));
  // The limit counts UTF-16 units while size() counts bytes: 32 767 characters of three bytes are
  // 98 301 bytes.
  EXPECT_EQ(euro.size(), 3u * kXlsxMaxCellChars);
}

// The calls append to one string, so the expected text is all four items in order. A blank or line
// feed at either end needs xml:space="preserve", or a reader may drop it. Text that begins with an
// equals sign stays a string and does not become a formula.
TEST(XlsxEncoder, SharedStringKeepsBlanks) {
  std::string out;
  XlsxAppendSharedString(out, "plain");
  XlsxAppendSharedString(out, " lead");
  XlsxAppendSharedString(out, "trail\n");
  XlsxAppendSharedString(out, "=1+1");
  EXPECT_EQ(out,
            "<si><t>plain</t></si><si><t xml:space=\"preserve\"> lead</t></si>"
            "<si><t xml:space=\"preserve\">trail\n</t></si><si><t>=1+1</t></si>");
}

TEST(XlsxEncoder, CellNames) {
  // Column names are base 26 without a zero digit, so the cases sit on both sides of each carry:
  // 26 is Z and 27 is AA, 702 is 26 * 26 + 26 and thus ZZ, and 703 needs a third letter.
  const std::vector<std::pair<int, std::string>> columns = {
      {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (const auto& [col, name] : columns) EXPECT_EQ(XlsxColumnName(col), name) << col;
  // The row is the first argument although the column comes first in the name.
  EXPECT_EQ(XlsxCellName(1, 1), "A1");
  EXPECT_EQ(XlsxCellName(1048576, 16384), "XFD1048576");
}

TEST(XlsxEncoder, SheetNamesAreValidAndUnique) {
  struct Case {
    std::string Wanted;
    std::vector<std::string> Taken;
    std::string Name;
  };
  const std::string long40(40, 'x');
  // Each forbidden character becomes one underscore, so "]:" gives two. A name with nothing left,
  // or the reserved "history", falls back to the first free SheetN. Names are compared without
  // letter case, and a counter counts towards the 31 units: " (2)" takes 4, which leaves 27 for
  // the stem.
  const std::vector<Case> cases = {
      {"Orders", {}, "Orders"},
      {"Q1/Q2 [a]:b*c?d\\e", {}, "Q1_Q2 _a__b_c_d_e"},
      {"'Sales'", {}, "Sales"},
      {"''''", {}, "Sheet1"},
      {"", {"Sheet1"}, "Sheet2"},
      {"history", {}, "Sheet1"},
      {"tab\there", {}, "tab_here"},
      {long40, {}, std::string(31, 'x')},
      {"Sheet1", {"SHEET1"}, "Sheet1 (2)"},
      {"Sheet1", {"Sheet1", "Sheet1 (2)"}, "Sheet1 (3)"},
      {long40, {std::string(31, 'x')}, std::string(27, 'x') + " (2)"},
      // An apostrophe that a cut leaves at the end goes too.
      {std::string(30, 'x') + "'y", {}, std::string(30, 'x')},
      // Characters outside the BMP count two units and are not split.
      {std::string(30, 'x') + "\xF0\x9F\x98\x80", {}, std::string(30, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(XlsxSheetName(c.Wanted, c.Taken), c.Name) << c.Wanted;
}

TEST(XlsxEncoder, NumbersKeepEveryDigit) {
  // The expected text is the shortest that reads back as the same double, with a capital E and no
  // plus sign in the exponent.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {9007199254740994.0, "9007199254740994"},
      {1e-7, "1E-7"},
      {9.999999999999999e22, "1E23"},  // the same double,
      {DBL_MAX, "1.7976931348623157E308"},
      {5e-324, "5E-324"},
      {-0.0, "-0.0"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    ASSERT_TRUE(XlsxNumberText(value, out));
    EXPECT_EQ(out, text);
    // The comparison is exact, without a tolerance. It cannot tell -0.0 from 0.0, so the sign of
    // zero is checked by the text alone.
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), value);
  }
  std::string out;
  // NaN and the infinities have no number text, and the caller learns this from the false result.
  EXPECT_FALSE(XlsxNumberText(std::numeric_limits<double>::quiet_NaN(), out));
  EXPECT_FALSE(XlsxNumberText(std::numeric_limits<double>::infinity(), out));
}

TEST(XlsxEncoder, DateSerialsCountTheFictitiousLeapDay) {
  struct Case {
    double Value;
    bool TimeOnly, Ok;
    double Serial;
  };
  // The serials include a 29 February 1900 that never existed, as number 60. Dates from 1900-03-01
  // on therefore keep their value (61 stays 61), while earlier ones move down by one (60 becomes
  // 59, 2 becomes 1). A value below 2 would fall under serial 1 and is refused unless it is a time
  // only.
  const std::vector<Case> cases = {
      {45292.5, false, true, 45292.5},  // 2024-01-01 12:00
      {61, false, true, 61},            // 1900-03-01
      {60, false, true, 59},            // 1900-02-28
      {2, false, true, 1},              // 1900-01-01
      {1.5, false, false, 0},           // 1899-12-31: no serial shows it
      {-700000, false, false, 0},
      {0.25, true, true, 0.25},         // 06:00 as a time
  };
  for (const Case& c : cases) {
    double serial = 0;
    EXPECT_EQ(XlsxDateSerial(c.Value, c.TimeOnly, serial), c.Ok) << c.Value;
    // A refused value has no serial to compare; the 0 in those rows is only a filler.
    if (c.Ok) {
      EXPECT_EQ(serial, c.Serial) << c.Value;
    }
  }
}

TEST(XlsxEncoder, StyleSheetParts) {
  // The text is an opaque alpha byte followed by red, green and blue. Testing both red and blue
  // shows up swapped channels.
  EXPECT_EQ(XlsxColor(clRed), "FFFF0000");
  EXPECT_EQ(XlsxColor(clBlue), "FF0000FF");
  // At 96 dots per inch a pixel is 9525 EMU.
  EXPECT_EQ(XlsxPixelsToEMU(100), 952500);
  // Format 3 puts the symbol behind the number after an escaped space; format 0 puts it directly
  // in front.
  EXPECT_EQ(XlsxCurrencyFormatCode("\xE2\x82\xAC", 3), "#,##0.00 \\ [$\xE2\x82\xAC]");
  EXPECT_EQ(XlsxCurrencyFormatCode("$", 0), "$#,##0.00");

  // Without colours and fonts: one font, the two fixed fills, the eight default formats.
  const std::string plain = XlsxStylesPart({}, {}, "$#,##0.00");
  EXPECT_NE(plain.find("<fonts count=\"1\">"), std::string::npos);
  EXPECT_NE(plain.find("<fills count=\"2\">"), std::string::npos);
  EXPECT_NE(plain.find("<cellXfs count=\"8\">"), std::string::npos);

  // A red cell adds fill 2; a right-aligned, centred, wrapped cell has its alignment.
  TFont font;
  // The ampersand and the quotes check that a font name is escaped as an attribute value.
  font.SetName("A&B \"Sans\"");
  font.SetSize(12);
  font.SetStyle(TFontStyles{fsBold});
  TXlsxCellFormat red;
  red.Color = clRed;
  red.FontIndex = 0;
  red.Alignment = taRightJustify;
  red.VerticalAlignment = vaCenter;
  red.WrapText = true;
  const std::string styled = XlsxStylesPart({&font}, {TXlsxCellFormat{}, red}, "$#,##0.00");
  // The default format beside the red one has no colour and adds no fill. The fixed fills have the
  // indexes 0 and 1, so the new one is 2.
  EXPECT_NE(styled.find("<fills count=\"3\">"), std::string::npos);
  EXPECT_NE(styled.find("<fgColor rgb=\"FFFF0000\"/>"), std::string::npos);
  EXPECT_NE(styled.find("fillId=\"2\""), std::string::npos);
  EXPECT_NE(styled.find("<alignment horizontal=\"right\" vertical=\"center\" wrapText=\"1\"/>"), std::string::npos);
  EXPECT_NE(styled.find("<b/><sz val=\"12\"/>"), std::string::npos);
  EXPECT_NE(styled.find("<name val=\"A&amp;B &quot;Sans&quot;\"/>"), std::string::npos);
}

TEST(XlsxEncoder, StylesAppendedToAnExistingSheet) {
  const std::string existing = XlsxStylesPart({}, {}, "$#,##0.00");
  const TXlsxStyleBase base = XlsxReadStyleBase(existing);
  EXPECT_EQ(base.Fonts, 1);
  EXPECT_EQ(base.Fills, 2);
  EXPECT_EQ(base.CellFormats, 8);
  EXPECT_EQ(base.MaxNumFmtId, 164);

  TXlsxCellFormat red;
  red.Color = clRed;
  // In a cell format 164 stands for the currency format passed along with it. The existing sheet
  // already uses that id, so the appended format gets 165 and the cell's number is moved with it.
  red.NumFormat = 164;
  const std::string merged = XlsxAppendStyles(existing, base, {}, {red}, "0.00 [$X]");
  EXPECT_NE(merged.find("<cellXfs count=\"9\">"), std::string::npos);
  EXPECT_NE(merged.find("<fills count=\"3\">"), std::string::npos);
  EXPECT_NE(merged.find("<numFmts count=\"3\">"), std::string::npos);
  EXPECT_NE(merged.find("<xf numFmtId=\"165\" fontId=\"0\" fillId=\"2\""), std::string::npos);
  // Reading the merged sheet again shows that it can serve as the base of a further append.
  const TXlsxStyleBase again = XlsxReadStyleBase(merged);
  EXPECT_EQ(again.CellFormats, 9);
  EXPECT_EQ(again.MaxNumFmtId, 165);

  // A sheet without number formats gets a list of its own at the start.
  const std::string bare = "<styleSheet xmlns=\"x\"><fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills>"
                           "<cellXfs count=\"1\"><xf/></cellXfs></styleSheet>";
  // The number formats have to be the first child of the style sheet, hence the check for position
  // 0. With no custom id present, numbering starts at 164.
  const std::string out = XlsxAppendStyles(bare, XlsxReadStyleBase(bare), {}, {TXlsxCellFormat{}}, "0");
  EXPECT_EQ(out.find("<styleSheet xmlns=\"x\"><numFmts count=\"1\"><numFmt numFmtId=\"164\""), 0u);
}

TEST(XlsxEncoder, DrawingAnchorsPictures) {
  const std::vector<TXlsxPictureAnchor> pictures = {{2, 5, 100, 50, ".png"}, {0, 9, 1, 1, ".emf"}};
  const std::string drawing = XlsxDrawingPart(pictures, 1);
  EXPECT_NE(drawing.find("<xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>5</xdr:row>"), std::string::npos);
  // The sizes are pixels times 9525: 100 gives 952500 and 50 gives 476250.
  EXPECT_NE(drawing.find("<xdr:ext cx=\"952500\" cy=\"476250\"/>"), std::string::npos);
  EXPECT_NE(drawing.find("r:embed=\"rId2\""), std::string::npos);
  const std::string rels = XlsxDrawingRelsPart(pictures, 1);
  EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos);
  // The drawing refers to a picture by its rId and the relationships map that id to the media
  // file, so both parts have to be built from the same list in the same order.
  EXPECT_NE(rels.find("Target=\"../media/image2.emf\""), std::string::npos);
}

}  // namespace
}  // namespace dvl
