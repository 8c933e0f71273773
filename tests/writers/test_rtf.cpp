// The RTF writer: text escaping (syntax characters, characters beyond ASCII with their
// fallbacks, surrogate pairs, control characters), the table's row definition, the font and
// colour tables, the information group, page setup, pictures, master/detail tables, NULL
// against empty text, and a body large enough to leave memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "writers/Dvl2rtf.h"
#include "writers/RtfEncoder.h"

using namespace dvl;

namespace {

// The data set is still without fields when the writer gets its address; each test adds them and
// calls CreateDataSet before it appends records and runs. ds is declared before writer and so
// outlives it.
class RtfWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
  }
  std::string Run() {
    TMemoryStream out;
    writer.SaveToStream(&out);
    // The text is copied out because the stream ends with this function.
    return std::string(out.View());
  }
  // Sets up the single column T and one record for each value. It defines the fields itself, so a
  // test calls it once and adds none of its own.
  void Texts(const std::vector<Variant>& Values, int Size = 40) {
    ds.FieldDefs().Add("T", ftString, Size);
    ds.CreateDataSet();
    for (const Variant& v : Values) ds.AppendRecord({v});
  }
  TMemDataSet ds;
  TDravolinToRTF writer;
};

// Counts matches that do not overlap, since the search resumes behind each one. What must not be
// empty, or the search would never advance.
int Count(const std::string& Text, const std::string& What) {
  int n = 0;
  for (std::size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + What.size())) ++n;
  return n;
}

// Braces balance outside escapes, the file is 7-bit and one group holds it all.
void ExpectWellFormed(const std::string& Rtf) {
  // rfind with position 0 can match only at the start, so this is a prefix test. A failed ASSERT
  // leaves this helper but not the test that called it.
  ASSERT_EQ(Rtf.rfind("{\\rtf1\\ansi\\ansicpg", 0), 0u);
  EXPECT_TRUE(std::all_of(Rtf.begin(), Rtf.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  int depth = 0;
  for (std::size_t i = 0; i < Rtf.size(); ++i) {
    if (Rtf[i] == '\\') {
      ++i;
      continue;
    }
    if (Rtf[i] == '{') ++depth;
    // The depth is lowered inside the condition, and only for a closing brace because of the order
    // of the two operands. Zero may be reached at the last character alone; anything behind it
    // would lie outside the document.
    if (Rtf[i] == '}' && --depth == 0) {
      EXPECT_EQ(i, Rtf.size() - 1) << "the document group ends early";
    }
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
}

}  // namespace

TEST(RtfEncoder, TextIsEscapedWithFallbacks) {
  const struct {
    int CodePage;
    std::string In, Out;
    int Changed;
  } cases[] = {
      {1252, "plain text", "plain text", -1},
      {1252, "a\\b{c}d", "a\\\\b\\{c\\}d", -1},
      {1252, "caf\xC3\xA9", "caf\\u233\\'e9", -1},
      {1252, "\xE2\x82\xAC", "\\u8364\\'80", -1},                      // in cp1252 at 0x80
      {1252, "\xD0\x96", "\\u1046\\'3f", -1},                              // Cyrillic: not in cp1252
      {1251, "\xD0\x96", "\\u1046\\'c6", -1},                          // ... but in cp1251
      {1253, "\xCE\xA9", "\\u937\\'d9", -1},                           // Greek omega in cp1253
      {1252, "\xE4\xB8\xAD", "\\u20013\\'3f", -1},                         // U+4E2D
      {1252, "\xEF\xBF\xBD", "\\u-3\\'3f", -1},                            // U+FFFD: above 32767
      {1252, "\xEE\x80\x80", "\\u-8192\\'3f", -1},                         // U+E000
      {1252, "\xF0\x9F\x98\x80", "\\u-10179\\'3f\\u-8704\\'3f", -1},          // U+1F600 as a pair
      {932, "caf\xC3\xA9", "caf\\u233\\'3f", -1},                          // multi-byte: "?"
      {1252, "a\tb", "a\\tab b", -1},
      {1252, "1\r\n2\n3\r4", "1\\line 2\\line 3\\line 4", -1},
      {1252, std::string("nul\0x\x1B\x7F", 7), "nul?x??", 0},
      {1252, "\\u233 {x}", "\\\\u233 \\{x\\}", -1},
  };
  for (const auto& c : cases) {
    const TRtfTextEncoder encoder(c.CodePage);
    // Append adds to what the string already holds, so each case starts with an empty one.
    std::string out;
    EXPECT_EQ(encoder.Append(out, c.In), c.Changed) << c.In;
    EXPECT_EQ(out, c.Out) << c.In;
  }
}

TEST(RtfEncoder, ControlWordsAndTables) {
  // A time of midnight leaves out hour and minute. The leading backslash is missing as well, since
  // the caller writes it, as in {\creatim\yr2024.
  EXPECT_EQ(RtfDateTime(EncodeDate(2024, 1, 2)), "yr2024\\mo1\\dy2");
  EXPECT_EQ(RtfDateTime(EncodeDate(2024, 1, 2) + EncodeTime(9, 5, 0, 0)), "yr2024\\mo1\\dy2\\hr9\\min5");
  // The control words come in a fixed order, italic, bold, underline, whatever the order in the
  // set.
  EXPECT_EQ(RtfFontStyle(TFontStyles{fsBold, fsItalic, fsUnderline}), "\\i\\b\\ul");
  EXPECT_EQ(RtfFontStyle(TFontStyles{fsBold}), "\\b");
  EXPECT_EQ(RtfColorEntry(clRed), "\\red255\\green0\\blue0;");

  // Entries go to the next line before one would make a line longer than 254 characters.
  std::vector<std::string> entries;
  const TRtfTextEncoder encoder(1252);
  // An entry is 42 characters long, or 43 with a two-digit number, so twelve of them come to 506
  // and cannot share one line.
  for (int i = 0; i < 12; ++i) entries.push_back(RtfFontEntry(i, std::string(30, 'F'), encoder));
  const std::string table = RtfTableGroup("{\\fonttbl", entries);
  EXPECT_EQ(table.substr(table.size() - 3), "}\r\n");
  std::size_t lines = 0, start = 0;
  for (std::size_t end; (end = table.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines)
    EXPECT_LE(end - start, 254u + 1);  // the last line carries the closing brace
  EXPECT_GT(lines, 1u);
  // Finding all twelve whole shows that lines break between entries and not inside one.
  EXPECT_EQ(Count(table, "\\fnil " + std::string(30, 'F') + ";}"), 12);
  // Font names pass through the text encoder too; a bare brace in a name would otherwise upset the
  // group.
  EXPECT_EQ(RtfFontEntry(0, "Caf\xC3\xA9 {x}", encoder), "{\\f0\\fnil Caf\\u233\\'e9 \\{x\\};}");
}

TEST(RtfEncoder, BitmapsAsDeviceIndependentBitmapsAndMetafiles) {
  TBitmap bitmap(3, 2);
  bitmap.SetPixel(0, 0, clRed);  // top left
  bitmap.SetPixel(2, 1, clBlue);  // bottom right
  const TBytes dib = BitmapToDib(bitmap);
  // The 40 bytes of header and two rows make 64. The indexes below rely on this size, hence the
  // ASSERT.
  ASSERT_EQ(dib.size(), 40u + 2 * 12);  // rows of 9 bytes padded to 12
  // Byte 0 begins the header's own size and byte 14 the bits per pixel, both with the low byte
  // first.
  EXPECT_EQ(dib[0], 40);
  EXPECT_EQ(dib[14], 24);
  // Bottom-up: the first row is the bottom one, blue at its end (B, G, R).
  EXPECT_EQ(dib[40 + 6], 0xFF);
  EXPECT_EQ(dib[40 + 8], 0x00);
  // The top row is the second one stored, at 40 + 12 = 52, and red is the third byte of a pixel.
  EXPECT_EQ(dib[52 + 2], 0xFF);  // top row, red first pixel
  EXPECT_EQ(dib[52 + 0], 0x00);

  const TBytes wmf = BitmapToWmf(bitmap);
  TMetafile metafile;
  metafile.LoadFromBytes(wmf);
  EXPECT_FALSE(metafile.Enhanced());
  // The size in words in the header is the file's.
  EXPECT_EQ(wmf.size(), 2u * (wmf[6] | wmf[7] << 8 | wmf[8] << 16));
  // The metafile holds the bitmap as the very bytes BitmapToDib returns, header included and in
  // one piece.
  EXPECT_NE(std::search(wmf.begin(), wmf.end(), dib.begin(), dib.end()), wmf.end());

  // Metafiles go in as they are: a Windows metafile without its placeable header, an enhanced
  // one whole.
  TBytes placeable = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 48, 0, 48, 0, 96, 0, 0, 0, 0, 0, 0, 0};
  placeable.insert(placeable.end(), wmf.begin(), wmf.end());
  TMetafile withHeader;
  withHeader.LoadFromBytes(placeable);
  // \picw and \pich are hundredths of a millimetre, the goals twips: half an inch is 1270 of the
  // one and 720 of the other. The hexadecimal data comes from wmf alone, so the test fails if the
  // placeable header is written too.
  std::string expected = "{\\pict\\wmetafile8\\picw1270\\pich1270\\picwgoal720\\pichgoal720 \r\n";
  AppendRtfHex(expected, wmf.data(), wmf.size(), false, 64);
  EXPECT_EQ(RtfMetafilePicture(withHeader), expected + " }");
  EXPECT_EQ(RtfMetafilePicture(metafile).rfind("{\\pict\\wmetafile8 \r\n010009000003", 0), 0u);  // no size known
  // Only the record type, the frame and the signature are filled in; the rest of the 88 bytes
  // stays zero.
  TBytes emf(88, 0);
  emf[0] = 1;
  emf[32] = 0xF6, emf[33] = 0x04;  // rclFrame right: 1270 hundredths of a millimetre, 48 pixels
  emf[36] = 0x7B, emf[37] = 0x02;  // bottom: 635, 24 pixels
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  TMetafile enhanced;
  enhanced.LoadFromBytes(emf);
  // The height of 635 is a quarter of an inch and so 360 twips. Here the data is the whole of emf.
  expected = "{\\pict\\emfblip\\picw1270\\pich635\\picwgoal720\\pichgoal360 \r\n";
  AppendRtfHex(expected, emf.data(), emf.size(), false, 64);
  EXPECT_EQ(RtfMetafilePicture(enhanced), expected + " }");

  const std::string group = RtfBitmapPicture(bitmap, false);
  // At 96 pixels an inch a pixel is 15 twips, so 3 by 2 pixels give goals of 45 and 30. The data
  // opens with the header size 40 (28 in hexadecimal) and the width 3.
  EXPECT_EQ(group.rfind("{\\pict\\picw3\\pich2\\picwgoal45\\pichgoal30\\dibitmap \r\n2800000003000000", 0), 0u);
  EXPECT_EQ(group.substr(group.size() - 2), " }");
  const std::string both = RtfBitmapPicture(bitmap, true);
  // Readers that do not know \shppict skip its group because of the \* before it and take the
  // metafile in \nonshppict. That one is measured in hundredths of a millimetre: 3 pixels are 79.4
  // and 2 are 52.9, rounded to 79 and 53.
  EXPECT_EQ(both.rfind("{\\*\\shppict{\\pict", 0), 0u);
  EXPECT_NE(both.find("}{\\nonshppict{\\pict\\wmetafile8\\picw79\\pich53"), std::string::npos);
}

TEST_F(RtfWriter, DocumentFrameTablesAndRowDefinition) {
  ds.FieldDefs().Add("A", ftString, 10);
  ds.FieldDefs().Add("B", ftString, 5);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("x"), Variant("y")});
  ds.AppendRecord({Variant::Null(), Variant("")});
  writer.SetKeyGenerator("Gen {1}");
  const std::string rtf = Run();
  ExpectWellFormed(rtf);
  // No cell has asked for a font or a colour, yet both tables are written, empty. The braces of
  // the generator text are escaped here and again in the page header.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\uc1\r\n{\\fonttbl}\r\n{\\colortbl;}\r\n{\\*\\generator Gen \\{1\\};}", 0), 0u);
  EXPECT_NE(rtf.find("{\\header \\pard\\plain {Gen \\{1\\} \\par }}"), std::string::npos);
  // Columns of 10 and 5 characters: cell boundaries at 36 + 2610 and 2646 + 1310 twips,
  // written once for the table.
  EXPECT_NE(rtf.find("\\trleft36\r\n\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth \\cellx2646\r\n"
                     "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth \\cellx3956\r\n"),
            std::string::npos);
  EXPECT_EQ(Count(rtf, "\\trowd"), 1);
  EXPECT_EQ(Count(rtf, "\\row\r\n"), 2);
  EXPECT_NE(rtf.find("\\pard\\intbl\\li30\\ri30{x}\\cell\r\n\\pard\\intbl\\li30\\ri30{y}\\cell\r\n\\row"), std::string::npos);
  // A NULL and an empty text are both an empty cell.
  EXPECT_NE(rtf.find("{}\\cell\r\n\\pard\\intbl\\li30\\ri30{}\\cell\r\n\\row\r\n\\pard\r\n\\par}"), std::string::npos);
  // The document ends with the brace that closes its group, without a line end behind it.
  EXPECT_EQ(rtf.substr(rtf.size() - 5), "\\par}");
}

TEST_F(RtfWriter, FontsAndColoursGoIntoTheirTables) {
  Texts({Variant("one"), Variant("two")});
  writer.SetOptions(writer.Options() + TDVOptions{soColorsFonts});
  int cells = 0;
  // Called for the two cells in row order, so the counter tells them apart: the first gets blue on
  // red and is centred, the second is white on white and aligned right.
  writer.OnGetCellParams = [&](TObject*, TField*, TDVLString&, TFont* font, TAlignment& al, TColor& color,
                               TCellType&) {
    font->SetName("Arial");
    font->SetSize(10);
    font->SetStyle(TFontStyles{fsBold, fsItalic});
    font->SetColor(cells == 0 ? clBlue : clWhite);
    color = cells == 0 ? clRed : clWhite;
    al = cells == 0 ? taCenter : taRightJustify;
    ++cells;
  };
  const std::string rtf = Run();
  ExpectWellFormed(rtf);
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil Arial;}}\r\n{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"),
            std::string::npos);
  // Colours are numbered from 1, because the empty entry before the first semicolon is number 0.
  // The cell's red is entered before the text's blue, hence \highlight1 and \cf2. \fs counts half
  // points, so size 10 is written as 20.
  EXPECT_NE(rtf.find("\\pard\\intbl\\li30\\ri30\\qc{\\f0\\fs20\\i\\b\\highlight1\\cf2 one}\\cell"), std::string::npos);
  // White is no colour: neither a highlight nor a text colour.
  EXPECT_NE(rtf.find("\\pard\\intbl\\li30\\ri30\\qr{\\f0\\fs20\\i\\b two}\\cell"), std::string::npos);
}

TEST_F(RtfWriter, InformationGroupPageSetupAndHeaderLines) {
  Texts({Variant("v")});
  writer.Header().Add("Report {Q1}");
  writer.Footer().Add("end \xE2\x80\x94 \\");
  // The variable set below fixes the creation time, and at midnight the group must end after the
  // day.
  const TDateTime midnight = EncodeDate(2024, 3, 9);
  ::setenv("SOURCE_DATE_EPOCH", std::to_string(DateTimeToUnix(midnight)).c_str(), 1);
  // Margins and paper size are written only when the defaults are off; the second run at the end
  // turns them on again and finds no margins, although the values are still set.
  writer.PageSetup().SetUseDefault(false);
  writer.PageSetup().SetMeasure(emInch);
  writer.PageSetup().SetLeftMargin(1);
  writer.PageSetup().SetRightMargin(2);
  writer.PageSetup().SetTopMargin(0.5f);
  writer.PageSetup().SetBottomMargin(1);
  writer.PageSetup().SetOrientation(emLandscape);
  const std::string rtf = Run();
  ::unsetenv("SOURCE_DATE_EPOCH");
  ExpectWellFormed(rtf);
  EXPECT_NE(rtf.find("{\\creatim\\yr2024\\mo3\\dy9}"), std::string::npos);
  // An inch is 1440 twips, so the margins of 1 and 2 inches become 1440 and 2880.
  EXPECT_NE(rtf.find("\\margl1440\\margr2880\\margt"), std::string::npos);
  EXPECT_NE(rtf.find("\\paperw16840\\paperh11907"), std::string::npos);
  // Header lines are escaped like cell texts, and an empty paragraph separates them from the
  // table.
  EXPECT_NE(rtf.find("Report \\{Q1\\}\\par\r\n\\par\r\n\\trowd"), std::string::npos);
  // The dash U+2014 is 8212, with its code page 1252 byte 97 as the fallback. The footer's own
  // backslash is doubled, so it cannot run into the \par behind it.
  EXPECT_NE(rtf.find("\\pard\r\nend \\u8212\\'97 \\\\\\par\r\n\\par}"), std::string::npos);

  writer.PageSetup().SetUseDefault(true);
  EXPECT_EQ(Run().find("\\margl"), std::string::npos);
}

TEST_F(RtfWriter, ControlCharactersAndBrokenBytesAreCounted) {
  // Only the bell is lost to a question mark. Tab and line break have control words of their own,
  // so the second row counts as no change.
  Texts({Variant(std::string("bell\x07")), Variant("fine\ttab\r\nline"), Variant(std::string("ok"))});
  const std::string rtf = Run();
  EXPECT_NE(rtf.find("{bell?}"), std::string::npos);
  EXPECT_NE(rtf.find("{fine\\tab tab\\line line}"), std::string::npos);
  EXPECT_EQ(writer.Statistic().Changes[chControlCharacter], 1);
  ASSERT_EQ(writer.Statistic().FirstChanges.size(), 1u);
  EXPECT_EQ(writer.Statistic().FirstChanges[0].Detail, "U+0007");
  // Rows are counted from 0.
  EXPECT_EQ(writer.Statistic().FirstChanges[0].Row, 0);
}

TEST_F(RtfWriter, PicturesAndBytes) {
  ds.FieldDefs().Add("P", ftGraphic);
  ds.FieldDefs().Add("B", ftBlob);
  ds.CreateDataSet();
  TBitmap bitmap(2, 2);
  bitmap.SetPixel(1, 0, clLime);
  ds.AppendRecord({Variant(bitmap.SaveToBmp()), Variant(TBytes{0x00, 0xFF, 0x0D, 0x0A})});
  ds.AppendRecord({Variant::Null(), Variant::Null()});
  const std::string rtf = Run();
  ExpectWellFormed(rtf);
  // A picture stands in its cell without the indents and braces of a text cell. The expected group
  // comes from the function tested on its own above, so only its place in the row is checked here.
  EXPECT_NE(rtf.find("\\pard\\intbl" + RtfBitmapPicture(bitmap, false) + "\\cell"), std::string::npos);
  EXPECT_NE(rtf.find("{AP8NCg==}\\cell"), std::string::npos);  // the bytes in base64
  EXPECT_EQ(Count(rtf, "\\pict"), 1);
  // A NULL picture is an empty cell.
  EXPECT_NE(rtf.find("\\row\r\n\\pard\\intbl\\li30\\ri30{}\\cell\r\n\\pard\\intbl\\li30\\ri30{}\\cell\r\n\\row"),
            std::string::npos);

  writer.RTFOptions().CreateUnlikedPictureType = true;
  const std::string both = Run();
  EXPECT_NE(both.find("\\pard\\intbl" + RtfBitmapPicture(bitmap, true) + "\\cell"), std::string::npos);

  // Whichever of the two records is current after the runs gets the bytes that are no picture; the
  // next run has to fail and name the field.
  ds.Edit();
  ds.FieldByName("P").SetAsBytes(TBytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  ds.Post();
  try {
    Run();
    FAIL() << "a broken picture must fail the run";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.what()).find("field \"P\""), std::string::npos) << e.what();
  }
}

TEST_F(RtfWriter, DetailLevelsAreTablesOfTheirOwn) {
  ds.FieldDefs().Add("a", ftInteger);
  ds.FieldDefs().Add("b", ftString, 10);
  ds.CreateDataSet();
  // Master rows 1 and 3 get a detail row each and row 2 gets none, which covers a master row with
  // and without a block of its own.
  for (int i = 1; i <= 3; ++i) ds.AppendRecord({Variant(std::int64_t{i}), Variant("m" + std::to_string(i))});
  TMemDataSet orders;
  orders.FieldDefs().Add("p", ftInteger);
  orders.FieldDefs().Add("item", ftString, 4);
  orders.CreateDataSet();
  orders.AppendRecord({Variant(std::int64_t{1}), Variant("d1")});
  orders.AppendRecord({Variant(std::int64_t{3}), Variant("d3")});
  TDataSource link;
  link.SetDataSet(&ds);
  // Ties p of the orders to a of the master, so each master row brings only its own orders.
  orders.SetMasterFields("p=a");
  orders.SetMasterSource(&link);
  TDVLDataLevel* level = writer.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  const std::string rtf = Run();
  ExpectWellFormed(rtf);
  // The master's definition, per detail block its own, and the master's again before the
  // master's next row.
  EXPECT_EQ(Count(rtf, "\\trowd"), 4);
  const std::size_t m1 = rtf.find("{m1}\\cell\r\n\\row\r\n\\trowd");
  const std::size_t d1 = rtf.find("{d1}\\cell\r\n\\row\r\n\\trowd");
  const std::size_t m2 = rtf.find("{m2}\\cell\r\n\\row\r\n\\pard\\intbl");
  // A missing text gives npos, the largest value, which could pass the order checks below by
  // accident.
  ASSERT_NE(m1, std::string::npos);
  ASSERT_NE(d1, std::string::npos);
  ASSERT_NE(m2, std::string::npos);
  EXPECT_LT(m1, d1);
  EXPECT_LT(d1, m2);
  EXPECT_EQ(Count(rtf, "\\row\r\n"), 3 + 2 + 2);  // with the detail tables' title rows
  EXPECT_NE(rtf.find("{d3}\\cell\r\n\\row\r\n\\pard\r\n\\par}"), std::string::npos);
}

TEST_F(RtfWriter, ALargeBodyIsCopiedWhole) {
  ds.FieldDefs().Add("T", ftString, 200);
  ds.CreateDataSet();
  const std::string text(150, 'x');
  // Around each text stand 36 characters of markup, so 12000 rows come to at least 12000 * 186 =
  // 2232000 bytes, above the 2097152 checked below.
  const int rows = 12000;  // about 2 MiB of body
  for (int i = 0; i < rows; ++i) ds.AppendRecord({Variant(text + std::to_string(i))});
  const std::string rtf = Run();
  ExpectWellFormed(rtf);
  EXPECT_GT(rtf.size(), std::size_t{2} << 20);
  // With the row number in each text, the count together with the first and the last row shows
  // that neither end of the body was cut off.
  EXPECT_EQ(Count(rtf, "\\row\r\n"), rows);
  EXPECT_NE(rtf.find("{" + text + "0}\\cell"), std::string::npos);
  EXPECT_NE(rtf.find("{" + text + std::to_string(rows - 1) + "}\\cell"), std::string::npos);
}

TEST_F(RtfWriter, OptionsAreCopiedAndPublished) {
  // A new writer has this option off, as the single picture form in the test of pictures shows, so
  // finding it on in the copy proves that Assign carried it over.
  writer.RTFOptions().CreateUnlikedPictureType = true;
  writer.RTFOptions().ConvertPictureToJPEG = false;
  writer.PageSetup().SetOrientation(emPortrait);
  TDravolinToRTF copy;
  copy.Assign(writer);
  EXPECT_TRUE(copy.RTFOptions().CreateUnlikedPictureType);
  EXPECT_FALSE(copy.RTFOptions().ConvertPictureToJPEG);
  EXPECT_EQ(copy.PageSetup().Orientation(), emPortrait);
  EXPECT_EQ(copy.TableType(), teRTF);
  EXPECT_EQ(copy.Extension(), ".RTF");
}
