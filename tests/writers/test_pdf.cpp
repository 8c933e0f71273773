// The PDF writer and its objects: the texts of numbers, colours, strings and dates, the data
// filters, the mapping of cell fonts onto standard fonts and their widths, the cross-reference
// table, and the document structure (catalog, information, page tree, pictures, fonts).
#include <gtest/gtest.h>

#include <zlib.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "writers/Dvl2pdf.h"

using namespace dvl;

namespace {

TEST(PdfTexts, NumbersColoursStringsAndDates) {
  // At most five decimals are kept and trailing zeros dropped: 12.345678 rounds to 12.34568 and
  // 0.00001 just survives, while -0.000001 rounds to zero and must lose its sign as well. 100000
  // shows that zeros before the decimal point stay.
  const struct {
    double value;
    const char* text;
  } numbers[] = {{0, "0"},         {1.5, "1.5"},       {-3.25, "-3.25"},   {12.345678, "12.34568"},
                 {100000, "100000"}, {-0.000001, "0"}, {0.00001, "0.00001"}, {771.6, "771.6"}};
  for (const auto& n : numbers) EXPECT_EQ(PDFNumber(n.value), n.text) << n.value;
  // The regional decimal comma never reaches the file.
  const TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(PDFNumber(2.5), "2.5");
  // Put back by hand. EXPECT_EQ carries on after a mismatch, so this line is still reached; an
  // ASSERT above it would return early and leave the comma set for the tests that follow.
  FormatSettings() = saved;

  // The flag picks the operator: false gives rg for filling, true gives RG for stroking. Silver's
  // 192 of 255 is 0.7529, written with three decimals as 0.753.
  EXPECT_EQ(PDFColor(clRed, false), "1.000 0.000 0.000 rg");
  EXPECT_EQ(PDFColor(clSilver, true), "0.753 0.753 0.753 RG");
  EXPECT_EQ(PDFColor(clWindow, false), "1.000 1.000 1.000 rg");  // a system colour as its RGB

  std::string literal;
  // A bare carriage return inside a PDF string is read back as a line feed, so it has to be
  // written as an escape like the parentheses and the backslash.
  AppendPDFLiteral(literal, "a(b)c\\d\r");
  EXPECT_EQ(literal, "(a\\(b\\)c\\\\d\\r)");
  // Plain ASCII stays a readable literal; a character beyond it turns the whole string into
  // hexadecimal UTF-16BE, led by the byte order mark FEFF.
  EXPECT_EQ(PDFTextString("Report (draft) \\ 1"), "(Report \\(draft\\) \\\\ 1)");
  EXPECT_EQ(PDFTextString("\xCE\xA9mega"), "<FEFF03A9006D006500670061>");  // "Ωmega" as UTF-16BE
  EXPECT_EQ(DateToPDFString(EncodeDateTime(2024, 2, 9, 7, 5, 3, 0)), "20240209070503");
}

// Unpacks in one call into a fixed buffer of 64 KiB, enough for the 3000 characters used here; a
// longer result makes uncompress fail and the expectation with it. size goes in as the capacity
// and comes out as the true length. uncompress wants the zlib header and checksum, which
// FlateDecode data carries too.
std::string Inflate(const std::string& data) {
  std::string out(1 << 16, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                       data.size()),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(PdfFilters, EncodeAsTheDictionaryNamesThem) {
  // The literal is split because \xFF would otherwise swallow the letters a and b as further hex
  // digits, and the length is given because the first byte is a zero. The closing > is the
  // filter's end mark.
  EXPECT_EQ(PDFEncodeData(std::string("\x00\xFF" "ab", 4), fdASCIIHex, cmNormal), "00FF6162>");
  // A last group of n bytes gives n + 1 characters before the end mark ~>, so one byte becomes two
  // and the six bytes of the next case become 5 + 3.
  EXPECT_EQ(PDFEncodeData("a", fdASCII85, cmNormal), "@/~>");
  EXPECT_EQ(PDFEncodeData("Man is", fdASCII85, cmNormal), "9jqo^Bla~>");
  // Four zero bytes shrink to a single z; the x left over is a short group of its own, GQ.
  EXPECT_EQ(PDFEncodeData(std::string("\0\0\0\0x", 5), fdASCII85, cmNormal), "zGQ~>");
  const std::string text(3000, 'x');
  for (const TPDFCompressionMethod method : {cmFastest, cmNormal, cmMaxCompress}) {
    const std::string packed = PDFEncodeData(text, fdFlate, method);
    EXPECT_EQ(Inflate(packed), text) << EnumName(method);
    // One comparison checks both directions: stored blocks add framing to the 3000 bytes and must
    // come out longer, while the other two methods must not.
    EXPECT_EQ(packed.size() > text.size(), method == cmFastest) << EnumName(method);  // stored blocks
  }
  // No LZW or DCT encoder: such data is deflated, and the dictionary says so.
  EXPECT_EQ(PDFWrittenFilter(fdLZW), fdFlate);
  EXPECT_EQ(PDFWrittenFilter(fdDCT), fdFlate);
  // Inflating data that was asked for as LZW proves that the bytes agree with the filter
  // PDFWrittenFilter reports; a reader could not decode the stream if the two differed.
  EXPECT_EQ(Inflate(PDFEncodeData(text, fdLZW, cmNormal)), text);
  EXPECT_STREQ(PDFFilterName(fdASCII85), "ASCII85Decode");
}

TEST(PdfFonts, CellFontsMapOntoStandardFontsWithTheirPublishedWidths) {
  const TFontStyles bold{fsBold}, italic{fsItalic}, both{fsBold, fsItalic};
  // The name picks the family and the style its face, but a character set can overrule the name,
  // as SHIFTJIS_CHARSET does for Arial. Symbol and Wingdings map to fonts with a single face, and
  // Tahoma ends as plain Times-Roman even when bold.
  const struct {
    const char* name;
    TFontStyles style;
    TFontCharset charset;
    const char* pdf;
  } cases[] = {
      {"Arial", both, ANSI_CHARSET, "Helvetica-BoldOblique"}, {"Arial", italic, ANSI_CHARSET, "Helvetica-Oblique"},
      {"MS Sans Serif", {}, ANSI_CHARSET, "Helvetica"},       {"Courier New", bold, ANSI_CHARSET, "Courier-Bold"},
      {"Times New Roman", italic, ANSI_CHARSET, "Times-Italic"}, {"Times New Roman", both, ANSI_CHARSET, "Times-BoldItalic"},
      {"Tahoma", bold, ANSI_CHARSET, "Times-Roman"},          {"Symbol", {}, ANSI_CHARSET, "Symbol"},
      {"Wingdings", {}, ANSI_CHARSET, "ZapfDingbats"},        {"Arial", {}, SHIFTJIS_CHARSET, "JapanFont"},
  };
  for (const auto& c : cases) EXPECT_EQ(PDFFontFamily(c.name, c.style, c.charset), c.pdf) << c.name;

  // Only DEFAULT_CHARSET is resolved through the code page in the second argument; an explicit
  // character set stands, even against a code page that does not match it.
  EXPECT_EQ(PDFFontCharset(DEFAULT_CHARSET, 1251), RUSSIAN_CHARSET);
  EXPECT_EQ(PDFFontCharset(DEFAULT_CHARSET, 1252), ANSI_CHARSET);
  EXPECT_EQ(PDFFontCharset(EASTEUROPE_CHARSET, 1252), EASTEUROPE_CHARSET);
  TPDFFont font;
  font.BaseFont = "Helvetica";
  font.CharSet = RUSSIAN_CHARSET;
  EXPECT_EQ(font.GetFontName(), "Helvetica-Russian");
  // A character set without a name of its own is appended as its number, so its font still differs
  // by name from the others.
  font.CharSet = 99;
  EXPECT_EQ(font.GetFontName(), "Helvetica-99");

  // Widths are in thousandths of the font size and indexed by WinAnsi code, which is why the euro
  // sign is looked up at 0x80. The code is unsigned so that 0x80 and 0xE9 do not turn into
  // negative indexes.
  const struct {
    const char* font;
    unsigned char code;
    int width;
  } widths[] = {{"Helvetica", 'A', 667},      {"Helvetica", 'i', 222},   {"Helvetica-Bold", 'a', 556},
                {"Times-Roman", 'A', 722},    {"Times-Italic", 'm', 722}, {"Courier", 'W', 600},
                {"Helvetica", 0x80, 556},     {"Helvetica", ' ', 278},   {"Times-Bold", 0xE9, 444}};
  for (const auto& w : widths) {
    const TPDFStandardFontMetrics* metrics = PDFStandardFontMetrics(w.font);
    // The next line dereferences the pointer, so a font without metrics has to end the test here.
    ASSERT_NE(metrics, nullptr) << w.font;
    EXPECT_EQ(metrics->Widths[w.code], w.width) << w.font << " " << int(w.code);
  }
  // The number of codes at which each character set departs from WinAnsi. ANSI_CHARSET has none,
  // because WinAnsi is itself the base encoding of the differences.
  const struct {
    TFontCharset charset;
    std::size_t differences;
  } tables[] = {{GREEK_CHARSET, 72}, {EASTEUROPE_CHARSET, 53}, {RUSSIAN_CHARSET, 96}, {HEBREW_CHARSET, 54},
                {BALTIC_CHARSET, 58},  {TURKISH_CHARSET, 6},     {ARABIC_CHARSET, 61},  {ANSI_CHARSET, 0}};
  for (const auto& t : tables) EXPECT_EQ(PDFGlyphDifferences(t.charset).size(), t.differences) << int(t.charset);
  EXPECT_EQ(WinAnsiCode(U'€'), 0x80);
  EXPECT_EQ(WinAnsiCode(U'é'), 0xE9);
  // Zero means that WinAnsi has no code for the character.
  EXPECT_EQ(WinAnsiCode(U'Я'), 0);
}

TEST(PdfFile, CrossReferenceEntriesPointAtTheirObjects) {
  std::string bytes;
  // The sink only appends, so a position in bytes is also the offset in the file that the
  // cross-reference table must hold.
  TPDFFile file([&bytes](std::string_view b) { bytes.append(b); });
  file.Line("%PDF-1.2");
  // Numbers are handed out from 1 before anything is written, which lets an object refer to one
  // that comes later in the file.
  const int a = file.NewObject(), b = file.NewObject(), c = file.NewObject();
  // Written in another order than numbered.
  file.StreamObject(c, "", "data (with) \\ bytes");
  file.BeginObject(a);
  file.Line("<< /Type /Catalog >>");
  file.EndObject();
  file.BeginObject(b);
  file.Line("<< >>");
  file.EndObject();
  file.Finish(a, b);

  const std::size_t xref = bytes.find("\r\nxref\r\n") + 2;
  // find gives npos when the keyword is missing, and adding 2 wraps it round to 1; the comparison
  // therefore uses the same wrapped value.
  ASSERT_NE(xref, std::string::npos + 2);
  EXPECT_NE(bytes.find("startxref\r\n" + std::to_string(xref) + "\r\n%%EOF"), std::string::npos);
  // The section starts at object 0 and has four entries: the head of the free list and the three
  // objects. Adding 5 skips this heading with its line end.
  const std::size_t table = bytes.find("0 4\r\n", xref) + 5;
  EXPECT_EQ(bytes.substr(table, 20), "0000000000 65535 f\r\n");
  for (int n = 1; n <= 3; ++n) {
    // Each entry is exactly 20 bytes with its line end, so entry n is found by multiplication,
    // past the free entry at 0.
    const std::string entry = bytes.substr(table + 20 * n, 20);
    ASSERT_TRUE(std::regex_match(entry, std::regex("[0-9]{10} 00000 n\r\n"))) << entry;
    const std::size_t offset = std::stoul(entry.substr(0, 10));
    // The object's number plus the six characters of " 0 obj" must stand at the offset, seven
    // characters in all for object 1.
    EXPECT_EQ(bytes.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
  }
  // Stream data goes out unescaped, and the length of 19 counts neither the line end after stream
  // nor the one before endstream.
  EXPECT_NE(bytes.find("<<  /Length 19 >>\r\nstream\r\ndata (with) \\ bytes\r\nendstream"), std::string::npos) << bytes;

  TPDFFile unfinished([](std::string_view) {});
  // The number is taken but its object never written, so the table would have no offset for it;
  // Finish has to throw instead.
  unfinished.NewObject();
  EXPECT_THROW(unfinished.Finish(1, 1), EWriteError);
}

class PdfWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("T", ftString, 10);
    ds.CreateDataSet();
    pdf.SetOptions(pdf.Options() - TDVOptions{soShowMessage});
    pdf.SetAnimatedStatus(false);
    pdf.SetColumnSource(csDataSet);
    pdf.SetDataSet(&ds);
  }
  // Each run writes into a new stream. Writing leaves the position at the end, so it goes back to
  // 0 before the bytes are read.
  std::string Run() {
    TMemoryStream out;
    pdf.SaveToStream(&out);
    std::string bytes(static_cast<std::size_t>(out.Size()), '\0');
    out.SetPosition(0);
    out.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
  }
  TMemDataSet ds;
  TDravolinToPDF pdf;
};

TEST_F(PdfWriter, CatalogAndInformationCarryTheSettings) {
  ds.AppendRecord({Variant("x")});
  pdf.SetPageLayout(eplTwoColumnLeft);
  pdf.SetViewerPreferences(TDVLViewerPreferences{evpHideToolBar, evpCenterWindow});
  pdf.SetKeyGenerator("Report (draft) \\ 1");
  const std::string bytes = Run();
  EXPECT_EQ(bytes.substr(0, 10), "%PDF-1.2\r\n");
  EXPECT_NE(bytes.find("1 0 obj\r\n<< /Type /Catalog \r\n/Pages 3 0 R \r\n/PageLayout /TwoColumnLeft\r\n"
                       "/ViewerPreferences <<\r\n/HideToolbar true\r\n/CenterWindow true\r\n>>\r\n>> \r\nendobj"),
            std::string::npos);
  EXPECT_NE(bytes.find("/Title (Report \\(draft\\) \\\\ 1)"), std::string::npos);
  EXPECT_NE(bytes.find("/Author (Dravolin)"), std::string::npos);
  EXPECT_NE(bytes.find("/MediaBox [0 0 612 792]"), std::string::npos);
  EXPECT_EQ(pdf.PageCount(), 1);
}

TEST_F(PdfWriter, PagesHangInNodesOfTenAndWideTablesWidenThePage) {
  // At 29 rows a page, 13 pages hold 377 rows and the remaining 23 need a fourteenth.
  for (int i = 0; i < 400; ++i) ds.AppendRecord({Variant("row")});
  pdf.PageSetup().SetOrientation(emLandscape);
  const std::string bytes = Run();
  // 400 rows of 20 points on landscape pages of 612 points: 29 rows a page, 14 pages.
  EXPECT_EQ(pdf.PageCount(), 14);
  EXPECT_NE(bytes.find("/Count 14 >>"), std::string::npos);
  // Only the inner nodes name a parent; the root's dictionary closes right after its count, which
  // is how the check above tells it apart. The second group captures the pages under a node.
  const std::regex node("/Type /Pages \r\n/Kids \\[ ([0-9 R]*)\\] \r\n/Count ([0-9]+) \r\n/Parent 3 0 R");
  std::vector<int> counts;
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), node); it != std::sregex_iterator(); ++it)
    counts.push_back(std::stoi((*it)[2]));
  EXPECT_EQ(counts, (std::vector<int>{10, 4}));
  EXPECT_NE(bytes.find("/MediaBox [0 0 792 612]"), std::string::npos);

  // 100 characters of 8 points: more than a sheet.
  TMemDataSet wide;
  wide.FieldDefs().Add("W", ftString, 100);
  wide.CreateDataSet();
  wide.AppendRecord({Variant("w")});
  pdf.SetDataSet(&wide);
  pdf.PageSetup().SetOrientation(emPortrait);
  // The 800 points do not fit the 612 of an upright sheet, so the page becomes two sheets wide,
  // 1224, and keeps its height.
  EXPECT_NE(Run().find("/MediaBox [0 0 1224 792]"), std::string::npos);
}

TEST_F(PdfWriter, APictureRowIsAsHighAsThePicture) {
  TMemDataSet pictures;
  pictures.FieldDefs().Add("P", ftGraphic);
  pictures.FieldDefs().Add("T", ftString, 10);
  pictures.CreateDataSet();
  const TBytes png = TBitmap(20, 60).SaveToPng();
  pictures.AppendRecord({Variant(png), Variant("first")});
  pictures.AppendRecord({Variant::Null(), Variant("second")});
  pdf.SetDataSet(&pictures);
  // Without a title the picture's row starts 10 points from the top, which the positions below
  // depend on. PDF measures upwards from the bottom, so the picture's lower edge is at 792 - 11 -
  // 60 = 721 and the second text's baseline at 792 - 72 - 11.4 = 708.6.
  pdf.SetAddTitle(false);
  // Hexadecimal output is not compressed, so the length of the stream can be worked out exactly.
  pdf.SetImageDecode(fdASCIIHex);
  const std::string bytes = Run();
  // Drawn at its size from the cell's corner (11, 11 from the top).
  EXPECT_NE(bytes.find("q 20 0 0 60 11 721 cm /Im1 Do Q"), std::string::npos);
  EXPECT_NE(bytes.find("/Width 20 /Height 60 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /ASCIIHexDecode"),
            std::string::npos);
  // 1200 pixels of six digits in lines of 78: 92 full lines and 24 digits with the end mark.
  EXPECT_NE(bytes.find("/Length " + std::to_string(1200 * 6 + 92 * 2 + 1) + " >>"), std::string::npos);
  // The second row starts below the picture's row of 62 points: its text's baseline is 11.4
  // points below the row's top at 72.
  EXPECT_TRUE(std::regex_search(bytes, std::regex("\n[0-9.]+ 708.6 Td /F0 8 Tf \\(second\\) Tj")));

  TMemDataSet broken;
  broken.FieldDefs().Add("P", ftGraphic);
  broken.CreateDataSet();
  broken.AppendRecord({Variant(TBytes{'n', 'o', 't'})});
  pdf.SetDataSet(&broken);
  try {
    Run();
    ADD_FAILURE() << "a picture that cannot be read was written";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.what()).find("The picture of field \"P\" cannot be read"), std::string::npos) << e.what();
  }
}

TEST_F(PdfWriter, ACharacterSetWithACodePageWritesItsDifferences) {
  ds.AppendRecord({Variant("Привет")});
  pdf.DefaultFont().SetCharset(RUSSIAN_CHARSET);
  const std::string bytes = Run();
  EXPECT_NE(bytes.find("/Subtype /TrueType /Name /F0 /BaseFont /Helvetica-Russian /Encoding"), std::string::npos);
  EXPECT_NE(bytes.find("<< /Type /Encoding /BaseEncoding /WinAnsiEncoding\r\n/Differences [\r\n128 /afii10051\r\n"),
            std::string::npos);
  // A number in the differences sets the code of the name after it, and further names count on
  // from there. Code 192 is 0xC0, the capital А of code page 1251.
  EXPECT_NE(bytes.find("\r\n192 /afii10017\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("(\xCF\xF0\xE8\xE2\xE5\xF2) Tj"), std::string::npos);  // the text in code page 1251
  EXPECT_NE(bytes.find("/FontFile2"), std::string::npos);
  EXPECT_NE(bytes.find("/ToUnicode"), std::string::npos);
}

TEST_F(PdfWriter, OtherAlphabetsUseTheEmbeddedFamilyAndReportItsSubstitute) {
  // One text outside WinAnsi and one inside it bring both kinds of font into the same file.
  ds.AppendRecord({Variant("Привет")});
  ds.AppendRecord({Variant("plain")});
  pdf.SetAddTitle(false);
  const std::string bytes = Run();
  EXPECT_NE(bytes.find("/Subtype /Type1 /Name /F0 /BaseFont /Helvetica /Encoding /WinAnsiEncoding"),
            std::string::npos);
  EXPECT_NE(bytes.find("/Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H"), std::string::npos);
  EXPECT_NE(bytes.find("/Subtype /CIDFontType2"), std::string::npos);
  EXPECT_NE(bytes.find("/FontFile2"), std::string::npos);
  EXPECT_NE(bytes.find("(plain) Tj"), std::string::npos);
  // The column font is Arial, which is not installed: Liberation Sans stands in.
  EXPECT_EQ(pdf.FontSubstitutions(), (std::vector<std::string>{"Arial -> Liberation Sans"}));
  // Neither the embedded font nor its substitute counts as a change to the data.
  EXPECT_EQ(pdf.Statistic().TotalChanges(), 0);
}

}  // namespace
