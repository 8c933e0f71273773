// The HTML writer: the page frame and its template, tables, cells with their attributes and
// escaping, merged band cells, master/detail tables, pictures, floats, Nulls and BLOBs.
#include <gtest/gtest.h>

#include <filesystem>
#include <cfloat>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "core/Dvlformats.h"
#include "core/Dvlmime.h"
#include "platform/Files.h"
#include "platform/MemDataSet.h"
#include "platform/Rtti.h"
#include "platform/Streams.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2html.h"

using namespace dvl;
using dvltest::ReadFile;

namespace {

// The number of times sub occurs in s.
int Count(const std::string& s, const std::string& sub) {
  int n = 0;
  // The search goes on behind each hit, so overlapping hits count once: "aa" occurs once in "aaa".
  // sub must not be empty, or the position would never move.
  for (std::size_t at = s.find(sub); at != std::string::npos; at = s.find(sub, at + sub.size())) ++n;
  return n;
}

// The contents of the table cells of a page, in order.
std::vector<std::string> Cells(const std::string& page) {
  // "[^]" matches line breaks too, and the lazy "*?" stops at the first closing tag. Use it on
  // pages without titles and without nested tables, since "<thead>" also fits the opening part.
  static const std::regex cell("<t[dh][^>]*>([^]*?)</t[dh]>");
  std::vector<std::string> cells;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), cell); it != std::sregex_iterator(); ++it)
    cells.push_back((*it)[1].str());
  return cells;
}

// A 2x1 24-bit BMP (bottom-up, rows padded to four bytes).
std::string TinyBmp() {
  std::string b = "BM";
  // Appends the n low bytes of v, lowest first, as BMP numbers are stored: le(54, 4) gives 36 00
  // 00 00 in hex.
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The headers take 54 bytes. The one row takes 8: two pixels of 3 bytes are 6, padded to a
  // multiple of four. Hence the file size 54 + 8, the pixel offset 54 and the image size 8.
  le(54 + 8, 4); le(0, 4); le(54, 4); le(40, 4); le(2, 4); le(1, 4); le(1, 2); le(24, 2);
  le(0, 4); le(8, 4); le(2835, 4); le(2835, 4); le(0, 4); le(0, 4);
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end.
  b += std::string("\x00\x00\xff\xff\xff\xff\x00\x00", 8);
  return b;
}

// Each test has a folder, a data set and a writer of its own. Run() gives the page from memory,
// while html.Execute() writes real files into the folder, which the tests on page splitting and
// picture files need.
class HtmlWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test programs that run at the same time out of each
    // other's folders.
    dir = std::filesystem::temp_directory_path() /
          ("dvl_html_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder of this name may be left from an aborted run whose process id has come round again;
    // its files would upset the checks on picture names.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    html.SetOptions(html.Options() - TDVOptions{soShowMessage});
    html.SetAnimatedStatus(false);
    html.SetCharacterSet(csUTF8);
    html.SetColumnSource(csDataSet);
    html.SetDataSet(&ds);
    // Execute() writes to this name, and the pictures go into the same folder.
    html.SetFileName(Path("page.htm"));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Adds to the field definitions without clearing them, so call it once per test.
  void People(std::initializer_list<std::pair<int, std::string>> rows) {
    ds.FieldDefs().Add("Id", ftInteger);
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.CreateDataSet();
    for (const auto& [id, name] : rows) ds.AppendRecord({Variant(std::int64_t{id}), Variant(name)});
  }
  // Every call exports anew, so a test can change an option and call it again.
  std::string Run() {
    TMemoryStream out;
    html.SaveToStream(&out);
    return std::string(out.View());
  }
  // The text between the page's opening part and its closing part.
  static std::string Body(const std::string& page) {
    // The text searched for is 28 characters long, the number added below. It belongs to the
    // built-in page, so Body() does not fit pages made from a user's template.
    const std::size_t start = page.find("<body bgcolor=\"#FFFFFF\">\r\n\r\n");
    const std::size_t end = page.rfind("</body>");
    return page.substr(start + 28, end - start - 28);
  }

  std::filesystem::path dir;
  // Declared before the writer, which holds its address, so the writer is destroyed first.
  TMemDataSet ds;
  TDravolinToHTML html;
};

}  // namespace

TEST_F(HtmlWriter, BuiltInPageAroundTitledTable) {
  People({{1, "Ann"}, {2, "Bob"}});
  html.Header().Add("line");
  const std::string page = Run();
  // The full page is compared once here, byte-order mark and line ends included; the other tests
  // look at parts of it. Titles are on by default, and numbers are aligned right in title and data
  // cells alike.
  EXPECT_EQ(page,
            "\xEF\xBB\xBF<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\"\r\n"
            "content=\"text/html; charset=UTF-8\">\r\n"
            "<meta name=\"GENERATOR\" content=\"Dravolin 5.0 (b75)\">\r\n"
            "<title>Data exported by Dravolin generator</title>\r\n</head>\r\n\r\n"
            "<body bgcolor=\"#FFFFFF\">\r\n\r\n"
            "<p >line</p>\r\n"
            "<table border=\"1\">\r\n"
            "<thead>\r\n<tr>\r\n  <th width=\"160\" align=\"right\">Id</th>\r\n  <th width=\"320\">Name</th>\r\n</tr>\r\n"
            "</thead>\r\n<tbody>\r\n"
            "<tr>\r\n  <td width=\"160\" align=\"right\">1</td>\r\n  <td width=\"320\">Ann</td>\r\n</tr>\r\n"
            "<tr>\r\n  <td width=\"160\" align=\"right\">2</td>\r\n  <td width=\"320\">Bob</td>\r\n</tr>\r\n"
            "</tbody>\r\n</table>\r\n\r\n"
            "</body>\r\n</html>\r\n");
  // The built-in page must not be stored in the user's template, or later runs would take it for
  // one.
  EXPECT_EQ(html.HTMLPattern().Count(), 0);
}

TEST_F(HtmlWriter, CharsetOfTheBuiltInPageFollowsTheCharacterSet) {
  People({{1, "Ann"}});
  // An EBCDIC page still names windows-1252 as its charset.
  const struct {
    TCharacterSet set;
    const char* charset;
  } cases[] = {{csUTF8, "charset=UTF-8"}, {csANSI_WINDOWS, "charset=windows-1252"},
               {csASCII_MSDOS, "charset=cp437"}, {csEBCDIC, "charset=windows-1252"}};
  for (const auto& c : cases) {
    html.SetCharacterSet(c.set);
    EXPECT_NE(Run().find(c.charset), std::string::npos) << c.charset;
  }
  // Checked apart from the others because every character now takes two bytes, so a search for the
  // plain charset text would find nothing.
  html.SetCharacterSet(csUnicode);
  const std::string page = Run();
  ASSERT_GE(page.size(), 4u);
  // The byte-order mark FF FE is followed by "<" with its low byte first. The length is given
  // because the expected text ends in a zero byte.
  EXPECT_EQ(page.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  // Six characters of two bytes make 12. The literal is broken up before the digits because "\0"
  // followed by "1" would be read as one octal escape.
  EXPECT_NE(page.find(std::string("U\0T\0F\0-\0""1\0""6\0", 12)), std::string::npos);
}

TEST_F(HtmlWriter, UserTemplateIsSplitAtItsClosingBodyTag) {
  People({{1, "Ann"}});
  // The tag is found in any case and in the middle of a line: "x</BODY>y" gives "x" on a line of
  // its own before the table and "</BODY>y" after it. When nothing stands before the tag, as in
  // the second case, an empty line remains.
  const struct {
    std::vector<std::string> lines;
    std::string before, after;
  } cases[] = {
      {{"<html>", "x</BODY>y", "</html>"}, "<html>\r\nx\r\n", "</BODY>y\r\n</html>\r\n"},
      {{"<html><body>", "</body></html>"}, "<html><body>\r\n\r\n", "</body></html>\r\n"},
      // Without a closing body tag the tables follow the last line.
      {{"<p>top</p>", "<p>end</p>"}, "<p>top</p>\r\n<p>end</p>\r\n", ""},
  };
  for (const auto& c : cases) {
    html.HTMLPattern().Clear();
    for (const auto& line : c.lines) html.HTMLPattern().Add(line);
    const std::string page = Run();
    const std::size_t table = page.find("<table ");
    // The closing tag and its two line ends are 8 + 4 = 12 characters, so this points just behind
    // the table.
    const std::size_t tableEnd = page.find("</table>\r\n\r\n") + 12;
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(page.substr(3, table - 3), c.before);  // after the UTF-8 byte-order mark
    EXPECT_EQ(page.substr(tableEnd), c.after);
    // Splitting works on the side and leaves the user's lines as they were.
    EXPECT_EQ(html.HTMLPattern().Count(), static_cast<int>(c.lines.size()));
  }
}

TEST_F(HtmlWriter, ColourAndFontMarkup) {
  // Black as background, the window text colour as text colour, -1 and clNone give no attribute at
  // all. The value from RGB() shows the order of the parts: red first, as HTML wants it.
  const struct {
    TColor color;
    bool background;
    const char* attr;
  } colors[] = {{clRed, true, "bgcolor=\"#ff0000\""}, {clBlue, false, "color=\"#0000ff\""},
                {RGB(0x12, 0xab, 0x0c), true, "bgcolor=\"#12ab0c\""}, {clWindow, true, "bgcolor=\"#ffffff\""},
                {clBlack, true, ""}, {clWindowText, false, ""}, {-1, true, ""}, {clNone, true, ""}};
  for (const auto& c : colors) EXPECT_EQ(html.GetHTMLColor(c.color, c.background), c.attr) << c.attr;

  // The sizes sit at the edges of the steps: 8 and 9 give 2, 10 to 13 give 3, 24 to 35 give 6.
  // Below 6, above 35 and for negative sizes the answer is "-1", meaning no HTML size.
  const std::pair<int, const char*> sizes[] = {{5, "-1"}, {6, "1"}, {7, "1"}, {8, "2"}, {9, "2"},
                                               {10, "3"}, {13, "3"}, {14, "4"}, {17, "4"}, {18, "5"},
                                               {23, "5"}, {24, "6"}, {35, "6"}, {36, "-1"}, {-8, "-1"}};
  for (const auto& [size, code] : sizes) EXPECT_EQ(html.GetHTMLFontSize(size), code) << size;

  TFont font;
  EXPECT_EQ(html.GetHTMLTextWithFont("x", &font), "x");  // without soColorsFonts
  html.SetOptions(html.Options() + TDVOptions{soColorsFonts});
  EXPECT_EQ(html.GetHTMLTextWithFont("x", &font), "<font size=2>x</font>");
  EXPECT_EQ(html.GetHTMLTextWithFont("x", nullptr), "x");
  font.SetName("Arial");
  // 40 is above the largest step, so the tag below has no size attribute and just the two spaces
  // around its place.
  font.SetSize(40);
  font.SetColor(clRed);
  font.SetStyle(TFontStyles{fsBold, fsItalic, fsUnderline});
  // The style tags nest in a fixed order, bold outside, then italic, then underline, and close in
  // reverse.
  EXPECT_EQ(html.GetHTMLTextWithFont("x", &font),
            "<font face=\"Arial\"  color=\"#ff0000\"><b><i><u>x</u></i></b></font>");
}

TEST_F(HtmlWriter, CellAttributesEscapingAndEvents) {
  ds.FieldDefs().Add("Txt", ftString, 20);
  ds.FieldDefs().Add("Memo", ftMemo);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("<script>&\""), Variant("a\r\nb")});
  ds.AppendRecord({Variant(""), Variant::Null()});
  html.SetAddTitle(false);
  // Without column and row lines the table gets border="0".
  html.SetOptions(html.Options() - TDVOptions{soColLines, soRowLines} + TDVOptions{soColorsFonts});
  html.SetHeaderFooterWithHTML(true);
  html.Header().Add("<h1>Report</h1>");
  int cell = 0;
  // The handler can be called without a field, and such calls must not move the counter. The first
  // field cell (Txt of record 1) becomes yellow, the second (its Memo) black, and the two of
  // record 2 get -1.
  html.OnGetCellParams = [&](TObject*, TField* field, std::string&, TFont*, TAlignment&, TColor& color, TCellType&) {
    if (field == nullptr) return;
    color = ++cell == 1 ? clYellow : (cell == 2 ? clBlack : -1);
  };
  // This handler adds to the text it is given, so the border stays in front of the id. The row
  // handler below replaces the text instead.
  html.OnGetExtHTMLTableParamsEvent = [](TObject*, std::string& text) { text += " id=\"t\""; };
  html.OnGetExtHTMLRowParamsEvent = [](TObject*, std::string& text) { text = " class=\"r\""; };
  std::vector<std::string> columns;
  // The column may be null, so it is tested before use; such a call is noted as "-".
  html.OnGetExtHTMLCellParamsEvent = [&](TObject*, TDVLColumn* column, std::string& tag, std::string& attr) {
    columns.push_back(column ? column->FieldName() : "-");
    if (column && column->FieldName() == "Memo") {
      tag = "td";
      attr += "class=\"m\"";
    }
  };
  const std::string body = Body(Run());
  // The user's header line is markup; source values are always escaped.
  EXPECT_EQ(body.substr(0, 17), "<h1>Report</h1>\r\n");
  EXPECT_NE(body.find("<table border=\"0\" id=\"t\">\r\n<tbody>\r\n<tr class=\"r\">\r\n"), std::string::npos);
  EXPECT_NE(body.find("<td bgcolor=\"#ffff00\" width=\"320\">"
                      "<font face=\"Arial\" size=2>&lt;script&gt;&amp;&quot;</font></td>"),
            std::string::npos)
      << body;
  // Black gives no colour; a memo's line feeds become <br>.
  EXPECT_NE(body.find("<td width=\"160\" class=\"m\"><font face=\"Arial\" size=2>a\r<br>b</font></td>"), std::string::npos) << body;
  // An empty text is a non-breaking space; -1 means no colour of the cell's own.
  EXPECT_NE(body.find("<td width=\"320\"><font face=\"Arial\" size=2>&nbsp;</font></td>"), std::string::npos) << body;
  // The raw tag must not turn up anywhere, although header lines are passed through as markup in
  // this run.
  EXPECT_EQ(Count(body, "<script>"), 0);
  // The event comes once without a column before the data, then once for each cell, row by row.
  EXPECT_EQ(columns, (std::vector<std::string>{"-", "Txt", "Memo", "Txt", "Memo"}));
}

TEST_F(HtmlWriter, HeaderLinesAreEscapedParagraphsByDefault) {
  People({{1, "Ann"}});
  html.Header().Add("a<b");
  html.Footer().Add("end");
  const std::string body = Body(Run());
  // The opposite of the test above: with HeaderFooterWithHTML left off, "<" in a header line is
  // escaped and the line is wrapped in a paragraph. The 14 is the length of that paragraph.
  EXPECT_EQ(body.substr(0, 14), "<p >a&lt;b</p>");
  EXPECT_LT(body.find("<p >a&lt;b</p>"), body.find("<table "));
  EXPECT_GT(body.find("<tbody>"), body.find("<table "));
  EXPECT_NE(body.find("</table>\r\n\r\n<p >end</p>\r\n"), std::string::npos);
}

TEST_F(HtmlWriter, BandCellsSpanTheirColumns) {
  ds.FieldDefs().Add("A", ftInteger);
  ds.FieldDefs().Add("B", ftInteger);
  ds.FieldDefs().Add("C", ftInteger);
  ds.FieldDefs().Add("D", ftInteger);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::int64_t{1}), Variant(std::int64_t{2}), Variant(std::int64_t{3}), Variant(std::int64_t{4})});
  // A, B and C lie under band 0, D alone under band 1.
  const int bands[] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    TDVLColumn* c = html.Columns().Add();
    c->SetFieldName(std::string(1, static_cast<char>('A' + i)));
    c->SetBandIndex(bands[i]);
  }
  html.Bands().Add()->SetCaption("ABC");
  html.Bands().Add()->SetCaption("D");
  html.SetOptions(html.Options() + TDVOptions{soExportBands});
  const std::string body = Body(Run());
  EXPECT_NE(body.find("<td colspan=\"3\" align=\"center\">ABC</td>"), std::string::npos) << body;
  EXPECT_EQ(Count(body, "colspan"), 1);  // a band over one column spans nothing
  // Band and title rows share the head of the table.
  EXPECT_EQ(Count(body, "<thead>"), 1);
  // "<th " with the blank finds the first title cell and not "<thead>". Band cells are td, so the
  // band caption has to come before it.
  EXPECT_LT(body.find("ABC"), body.find("<th "));
}

TEST_F(HtmlWriter, DetailTablesNestOrFollowTheirMasterRow) {
  People({{1, "Ann"}, {2, "Bob"}});
  TMemDataSet orders;
  orders.FieldDefs().Add("Person", ftInteger);
  orders.FieldDefs().Add("Item", ftString, 10);
  orders.CreateDataSet();
  // Both orders belong to Ann, so Bob shows what happens to a master row without details.
  orders.AppendRecord({Variant(std::int64_t{1}), Variant("apple")});
  orders.AppendRecord({Variant(std::int64_t{1}), Variant("pear")});
  TDataSource link;
  link.SetDataSet(&ds);
  orders.SetMasterFields("Person=Id");
  orders.SetMasterSource(&link);
  TDVLDataLevel* level = html.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);

  std::string body = Body(Run());
  // Master titles are th, detail titles td; the detail table sits in a row of its own.
  EXPECT_EQ(Count(body, "<th "), 2);
  const std::size_t master = body.find("<td width=\"320\">Ann</td>\r\n</tr>\r\n");
  ASSERT_NE(master, std::string::npos) << body;
  // The text found is 33 characters long, so this looks at what directly follows Ann's row. The
  // first cell is an indent, and the detail table spans the remaining one of the two master
  // columns.
  EXPECT_EQ(body.substr(master + 33, 48),
            "<tr><td>&nbsp;</td><td colspan=1>\r\n<table border");
  EXPECT_NE(body.find("<thead>\r\n<tr>\r\n  <td align=\"right\">Person</td>\r\n  <td>Item</td>\r\n</tr>\r\n</thead>\r\n"
                      "<tbody>\r\n<tr>\r\n  <td align=\"right\">1</td>\r\n  <td>apple</td>\r\n"),
            std::string::npos)
      << body;
  // The cell and row around the detail table must be closed before Bob's row opens, or his row
  // would land inside them.
  EXPECT_NE(body.find("</tbody>\r\n</table>\r\n\r\n</td></tr>\r\n<tr>\r\n  <td width=\"160\" align=\"right\">2</td>"),
            std::string::npos)
      << body;
  // One master table and one for Ann's orders; Bob gets no empty table.
  EXPECT_EQ(Count(body, "<table "), 2);
  EXPECT_EQ(Count(body, "<tr"), Count(body, "</tr>"));

  // Not embedded: the master table closes before the detail and opens again after it.
  level->SetOptions(level->Options() - TDVLDataLevelOptions{dloEmbededInParentLevel});
  body = Body(Run());
  EXPECT_NE(body.find("<td width=\"320\">Ann</td>\r\n</tr>\r\n</tbody>\r\n</table>\r\n\r\n<table border=\"1\">\r\n<thead>"),
            std::string::npos)
      << body;
  // The master table that opens again goes straight to its body: the titles are not repeated.
  EXPECT_NE(body.find("pear</td>\r\n</tr>\r\n</tbody>\r\n</table>\r\n\r\n<table border=\"1\">\r\n<tbody>\r\n<tr>"),
            std::string::npos)
      << body;
  // Tables and rows are closed and reopened in many places here, so equal counts of opening and
  // closing tags show that none was left open.
  EXPECT_EQ(Count(body, "<table "), Count(body, "</table>"));
  EXPECT_EQ(Count(body, "<tr"), Count(body, "</tr>"));
}

TEST_F(HtmlWriter, PicturesAreFilesBesideThePageOrEmbeddedData) {
  ds.FieldDefs().Add("Name", ftString, 10);
  ds.FieldDefs().Add("Pic", ftGraphic);
  ds.CreateDataSet();
  const std::string bmp = TinyBmp();
  for (const char* name : {"a", "b", "c"}) ds.AppendRecord({Variant(name), Variant(TBytes(bmp.begin(), bmp.end()))});
  html.SetAddTitle(false);
  // Three records at two per file make two pages: page.htm with a and b, page001.htm with c.
  html.SetRowsPerFile(2);
  html.Execute();
  ASSERT_EQ(html.ExportResult(), erCompleted);
  const std::string first = ReadFile(Path("page.htm"));
  const std::string second = ReadFile(Path("page001.htm"));
  // Referenced by the bare name; the second page numbers from 1 again, and the names the
  // first page took in the same folder are passed over.
  EXPECT_NE(first.find("<td width=\"160\"><img src=\"img1.bmp\" width=\"2\" height=\"1\"></td>"), std::string::npos) << first;
  EXPECT_NE(first.find("src=\"img2.bmp\""), std::string::npos);
  EXPECT_NE(second.find("src=\"img3.bmp\""), std::string::npos) << second;
  // A page must not hold the full path of its folder, or its pictures would be lost when the files
  // are moved together.
  EXPECT_EQ(first.find(dir.string()), std::string::npos);
  for (const char* f : {"img1.bmp", "img2.bmp", "img3.bmp"}) EXPECT_EQ(ReadFile(Path(f)), bmp) << f;

  // A page in a folder of its own has its pictures there, from 1.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub");
  // File number 1 is the second page, as the first is number 0; it alone moves to the subfolder.
  html.OnGetFileName = [&](TObject*, int number, std::string& name) {
    if (number == 1) name = Path("sub/page001.htm");
  };
  html.Execute();
  ASSERT_EQ(html.ExportResult(), erCompleted);
  EXPECT_NE(ReadFile(Path("sub/page001.htm")).find("src=\"img1.bmp\""), std::string::npos);
  EXPECT_EQ(ReadFile(Path("sub/img1.bmp")), bmp);
  // The third picture went to the subfolder as img1.bmp, so the main folder gets no third one.
  EXPECT_FALSE(FileExists(Path("img3.bmp")));
  html.OnGetFileName = nullptr;

  // 0 turns the splitting off, so all records are on the one page that Run() returns.
  html.SetRowsPerFile(0);
  html.SetEmbeddedImages(true);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string page = Run();
  const std::string prefix = "<img src=\"data:image/bmp;base64,";
  const std::size_t at = page.find(prefix);
  ASSERT_NE(at, std::string::npos) << page;
  // Base64 has no quote character, so the next quote ends the data. What lies between is decoded
  // and has to equal the original bytes.
  const std::size_t end = page.find('"', at + prefix.size());
  EXPECT_EQ(Decode64(page.substr(at + prefix.size(), end - at - prefix.size())), bmp);
  EXPECT_EQ(page.substr(end, 28), "\" width=\"2\" height=\"1\"></td>");
  EXPECT_FALSE(FileExists(Path("img1.bmp")));
}

// Picture files are new files: a name that is taken, by a file or by a link (to a file or
// dangling), is passed over for the next free number and left as it is.
// Picture files keep the names the page links (img1, img2, ... beside the page): an older file
// of the name is replaced by rename when the run completed, and a link planted under the name
// is replaced itself, never followed.
TEST_F(HtmlWriter, PictureFilesReplaceOldOnesByRenameAndNeverFollowLinks) {
  ds.FieldDefs().Add("Pic", ftGraphic);
  ds.CreateDataSet();
  const std::string bmp = TinyBmp();
  for (int i = 0; i < 3; ++i) ds.AppendRecord({Variant(TBytes(bmp.begin(), bmp.end()))});
  html.SetAddTitle(false);
  // Holds the link targets, away from the folder where pictures are written, so a write through a
  // link would show up here.
  const auto outside = dir / "outside";
  std::filesystem::create_directories(outside);
  { std::ofstream(Path("img1.bmp")) << "earlier export"; }
  { std::ofstream(outside / "target.bmp") << "not ours"; }
  // The two links cover both kinds: img2.bmp points to a file that exists, img3.bmp to one that
  // does not.
  std::filesystem::create_symlink(outside / "target.bmp", dir / "img2.bmp");
  std::filesystem::create_symlink(outside / "missing.bmp", dir / "img3.bmp");
  html.Execute();
  ASSERT_EQ(html.ExportResult(), erCompleted);
  const std::string page = ReadFile(Path("page.htm"));
  std::vector<std::string> links;
  for (std::size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at + 1))
    links.push_back(page.substr(at + 5, page.find('"', at + 5) - at - 5));
  // The numbering does not skip the three names, although a file or a link stands under each
  // before the run.
  EXPECT_EQ(links, (std::vector<std::string>{"img1.bmp", "img2.bmp", "img3.bmp"})) << page;
  for (const std::string& link : links) {
    EXPECT_EQ(ReadFile(Path(link)), bmp) << link;
    // A correct content alone proves little, since reading also goes through a link. The name
    // itself must now be a regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / link)) << link;
  }
  EXPECT_EQ(ReadFile((outside / "target.bmp").string()), "not ours");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(std::filesystem::exists(outside / "missing.bmp"));
}

TEST_F(HtmlWriter, APictureThatCannotBeReadFailsNamingTheField) {
  ds.FieldDefs().Add("Pic", ftGraphic);
  ds.CreateDataSet();
  // These four bytes are no picture in a known format, so reading them has to fail.
  ds.AppendRecord({Variant(TBytes{'n', 'o', 'p', 'e'})});
  try {
    Run();
    FAIL() << "expected an exception";
  } catch (const EInvalidGraphic& e) {
    // The message must carry the field name in quotes, so that a user can tell which column holds
    // the bad data.
    EXPECT_NE(std::string(e.what()).find("\"Pic\""), std::string::npos) << e.what();
  }
}

TEST_F(HtmlWriter, FieldMaskFormatsDatesWithTheDataFormats) {
  ds.FieldDefs().Add("Day", ftDate);
  ds.FieldDefs().Add("Stamp", ftDateTime);
  ds.FieldDefs().Add("Midnight", ftDateTime);
  ds.CreateDataSet();
  // Day numbers count from 30 December 1899, so 45000 is 2023-03-15 and the half day is noon.
  ds.AppendRecord({Variant::FromDateTime(45000), Variant::FromDateTime(45000.5), Variant::FromDateTime(45001)});
  html.SetOptions(html.Options() + TDVOptions{soFieldMask});
  // A custom format is cleared so that the order, separators and zeros set below decide the
  // result.
  html.DataFormats().CustomDateTimeFormat.clear();
  html.DataFormats().DateOrder = doYMD;
  html.DataFormats().DateSeparator = '-';
  html.DataFormats().TimeSeparator = ':';
  html.DataFormats().FourDigitYear = true;
  html.DataFormats().LeadingZerosInDate = true;
  html.SetAddTitle(false);
  const std::string body = Body(Run());
  EXPECT_NE(body.find(">2023-03-15</td>"), std::string::npos) << body;
  EXPECT_NE(body.find(">2023-03-15 12:00:00</td>"), std::string::npos) << body;
  // A date-time at exactly midnight is shown as a date alone, without 00:00:00.
  EXPECT_NE(body.find(">2023-03-16</td>"), std::string::npos) << body;
}

// A page is a document: floats are shown with 15 significant digits, as on screen.
TEST_F(HtmlWriter, FloatsKeepFifteenSignificantDigits) {
  // 9007199254740994 has 16 digits, so the last one is dropped and the exponent form is used. The
  // sixteen nines of 9.999999999999999e22 round up to 1E23. Negative zero loses its sign, unlike
  // in the Excel XML writer.
  const struct {
    double value;
    const char* shown;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {9007199254740994.0, "9.00719925474099E15"},
      {1e-7, "1E-7"},
      {9.999999999999999e22, "1E23"},
      {DBL_MAX, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {-0.0, "0"},
  };
  ds.FieldDefs().Add("F", ftFloat);
  ds.CreateDataSet();
  for (const auto& c : cases) ds.AppendRecord({Variant(c.value)});
  // Cells() needs a page without titles, and the cells then match the cases one to one.
  html.SetAddTitle(false);
  html.DataFormats().DecimalSeparator = '.';
  const std::vector<std::string> cells = Cells(Run());
  // The loop below indexes both lists, so a different number of cells has to stop the test here.
  ASSERT_EQ(cells.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cells[i], cases[i].shown) << i;
  // Rounding for display is not counted as a change to the data.
  EXPECT_EQ(html.Statistic().TotalChanges(), 0);
}

// A Null and an empty text are both an empty cell. The bytes of BLOB and bytes fields are
// base64 text, pictures stay images; bytes that a text field holds are made valid UTF-8 and
// control characters become "%XX", each counted once per value.
TEST_F(HtmlWriter, NullsEmptyTextsBlobsAndControlCharacters) {
  // The length 7 is given because the first byte is zero. The bytes mix a control character,
  // invalid UTF-8 and a line break, none of which may matter in a binary field.
  const std::string bytes("\x00\xFF\xC3(\r\nA", 7);
  ds.FieldDefs().Add("T", ftString, 20);
  ds.FieldDefs().Add("B", ftBlob);
  ds.FieldDefs().Add("V", ftVarBytes, 20);
  ds.FieldDefs().Add("G", ftGraphic);
  ds.FieldDefs().Add("M", ftMemo);
  ds.CreateDataSet();
  // Three records of five fields: all Null, all empty, and all filled with awkward values.
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  ds.AppendRecord({Variant(""), Variant(""), Variant(TBytes{}), Variant(""), Variant("")});
  // The literal is split after "\x01" because a following "b" would be read as part of the hex
  // escape.
  ds.AppendRecord({Variant("a\x01" "b"), Variant(bytes), Variant(TBytes(bytes.begin(), bytes.end())), Variant(TinyBmp()),
                   Variant(TBytes{'x', 0xFF, 'y'})});
  html.SetAddTitle(false);
  html.SetEmbeddedImages(true);
  const std::vector<std::string> cells = Cells(Run());
  ASSERT_EQ(cells.size(), 15u);
  // The first ten cells are the records of Nulls and empty values, and they look alike in every
  // field type, pictures and bytes included.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(cells[i], "&nbsp;") << i;
  EXPECT_EQ(cells[10], "a%01b");
  EXPECT_EQ(cells[11], "AP/DKA0KQQ==");
  EXPECT_EQ(cells[12], "AP/DKA0KQQ==");
  // rfind() from position 0 can match at the start only, so this tests how the cell begins.
  EXPECT_EQ(cells[13].rfind("<img src=\"data:image/bmp;base64," + Encode64(TinyBmp()) + "\"", 0), 0u) << cells[13];
  // The byte FF is not valid in UTF-8 and is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(cells[14], "x\xEF\xBF\xBDy");
  const TDVLStatistic& s = html.Statistic();
  // The bytes of the BLOB fields also hold a zero and invalid UTF-8, yet they are written as
  // base64 without loss and so are not counted.
  EXPECT_EQ(s.Changes[chControlCharacter], 1);
  EXPECT_EQ(s.Changes[chRepairedUTF8], 1);
  EXPECT_EQ(s.TotalChanges(), 2);
  ASSERT_EQ(s.FirstChanges.size(), 2u);
  // Columns count from 0: the control character was in T, the repaired text in M.
  EXPECT_EQ(s.FirstChanges[0].Col, 0);
  EXPECT_EQ(s.FirstChanges[1].Col, 4);
}

TEST(HtmlWriterComponent, DefaultsAssignAndRegistration) {
  TDravolinToHTML a;
  EXPECT_TRUE(a.AddTitle());
  EXPECT_EQ(a.TableType(), teHTML);
  EXPECT_EQ(a.Extension(), ".HTM");
  EXPECT_FALSE(a.EmbeddedImages());
  const TPropInfo* embedded = GetPropInfo(a, "EmbeddedImages");
  ASSERT_NE(embedded, nullptr);
  // Compares the current value with the declared default of the property, so it has to come before
  // the value is set below.
  EXPECT_TRUE(IsDefaultValue(a, *embedded));
  ASSERT_NE(GetPropInfo(a, "HTMLPattern"), nullptr);
  const TPropInfo* headerFooter = GetPropInfo(a, "HeaderFooterWithHTML");
  ASSERT_NE(headerFooter, nullptr);
  // This property declares no default, unlike EmbeddedImages.
  EXPECT_FALSE(headerFooter->HasDefault);

  a.SetEmbeddedImages(true);
  a.SetHeaderFooterWithHTML(true);
  a.HTMLPattern().Add("<html>");
  a.OnGetExtHTMLRowParamsEvent = [](TObject*, std::string& t) { t = "x"; };
  TDravolinToHTML b;
  // Assign() has to carry over the writer's own properties, the template lines and the event
  // handlers; each kind is checked below.
  b.Assign(a);
  EXPECT_TRUE(b.EmbeddedImages());
  EXPECT_TRUE(b.HeaderFooterWithHTML());
  EXPECT_EQ(b.HTMLPattern().Count(), 1);
  EXPECT_TRUE(static_cast<bool>(b.OnGetExtHTMLRowParamsEvent));

  // Relies on the standard formats being registered before the tests run. The cast shows that the
  // type made is this very writer and not just some exporter.
  auto made = CreateExporter(teHTML);
  EXPECT_NE(dynamic_cast<TDravolinToHTML*>(made.get()), nullptr);
}
