// HTML pages of the sample database read back by Python's html.parser: every table cell equals
// the source value (markup characters, line breaks and non-ASCII text included), header and
// footer lines come back as text or as the user's markup, pictures come back as the files the
// page references or as the embedded data, and master/detail pages nest their detail tables.
// A page of odd values shows Nulls and empty texts alike as empty cells, BLOBs as base64 that
// decodes to their bytes and floats with 15 significant digits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2html.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Decodes the page strictly as UTF-8 and writes, in document order, one line per paragraph
// or heading outside the tables ("P tag hex") and one line per table row ("R" and a token
// per cell: "-" empty, hex of the UTF-8 text, "@" + hex of an image's src). <br> reads as a
// line feed, a lone non-breaking space as empty; a row that holds a nested table is only a
// container: the nested rows are written in its place.
constexpr const char* kReader = R"(import sys
from html.parser import HTMLParser
path, out = sys.argv[1:3]
class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines, self.tables, self.para = [], [], None
    def handle_starttag(self, tag, attrs):
        if tag == 'table':
            if self.tables and self.tables[-1]['cell'] is not None:
                self.tables[-1]['container'] = True
            self.tables.append({'row': None, 'cell': None, 'container': False})
            return
        if not self.tables:
            if tag in ('p', 'h1', 'h2', 'h3'):
                self.para = (tag, [])
            return
        t = self.tables[-1]
        if tag == 'tr':
            t['row'], t['container'] = [], False
        elif tag in ('td', 'th'):
            t['cell'] = []
        elif tag == 'br' and t['cell'] is not None:
            t['cell'].append('\n')
        elif tag == 'img' and t['cell'] is not None:
            t['cell'].append('\0@' + dict(attrs).get('src', ''))
    def handle_endtag(self, tag):
        if tag == 'table':
            self.tables.pop()
            return
        if not self.tables:
            if self.para and tag == self.para[0]:
                self.lines.append('P %s %s' % (tag, ''.join(self.para[1]).encode('utf-8').hex() or '-'))
                self.para = None
            return
        t = self.tables[-1]
        if tag in ('td', 'th') and t['cell'] is not None:
            t['row'].append(''.join(t['cell']))
            t['cell'] = None
        elif tag == 'tr' and t['row'] is not None:
            if not t['container']:
                self.lines.append('R ' + ' '.join(token(c) for c in t['row']))
            t['row'] = None
    def handle_data(self, data):
        if self.tables:
            if self.tables[-1]['cell'] is not None:
                self.tables[-1]['cell'].append(data)
        elif self.para:
            self.para[1].append(data)
def token(cell):
    if cell.startswith('\0@'):
        return '@' + cell[2:].encode('utf-8').hex()
    if cell == '\xa0':
        cell = ''
    return cell.encode('utf-8').hex() or '-'
reader = Reader()
with open(path, encoding='utf-8-sig', errors='strict', newline='') as f:
    reader.feed(f.read())
reader.close()
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(reader.lines) + '\n')
)";

// One line of the reader's output: its kind and its values (images keep their "@").
struct TLine {
  std::string Kind;
  std::vector<std::string> Values;
};

std::vector<TLine> ParseLines(const std::string& text) {
  std::vector<TLine> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::stringstream tokens(line);
    TLine parsed;
    tokens >> parsed.Kind;
    for (std::string token; tokens >> token;) {
      if (token == "-") parsed.Values.emplace_back();
      else if (token[0] == '@') parsed.Values.push_back("@" + Unhex(token.substr(1)));
      else if (parsed.Kind == "P" && parsed.Values.empty()) parsed.Values.push_back(token);  // the tag
      else parsed.Values.push_back(Unhex(token));
    }
    lines.push_back(parsed);
  }
  return lines;
}

class HtmlReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_html_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    customers.SetDatabaseName(SampleDatabasePath());
    customers.SetTableName(SampleDefaultTable);
    customers.Open();
    html = std::make_unique<TDravolinToHTML>();
    html->SetOptions(html->Options() - TDVOptions{soShowMessage});
    html->SetAnimatedStatus(false);
    html->SetCharacterSet(csUTF8);
    html->SetColumnSource(csDataSet);
    html->SetDataSet(&customers);
    html->SetFileName(Path("customers.htm"));
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  std::vector<TLine> ExportAndRead() {
    html->Execute();
    EXPECT_EQ(html->ExportResult(), erCompleted);
    return ReadPage(html->FileName());
  }
  std::vector<TLine> ReadPage(const std::string& page) {
    const std::string script = Path("read_html.py");
    { std::ofstream(script) << kReader; }
    const std::string out = Path("rows.txt");
    EXPECT_EQ(RunProgram({kPython, script, page, out}), 0);
    return ParseLines(ReadFile(out));
  }

  // The cells of the current record as the page must show them; a picture is "@" + bytes.
  static std::vector<std::string> ExpectedRow(TDataSet& ds) {
    std::vector<std::string> row;
    for (int i = 0; i < ds.Fields().Count(); ++i) {
      TField& field = *ds.Fields()[i];
      if (field.DataType() == ftGraphic && !field.IsNull()) {
        const TBytes bytes = field.AsBytes();
        row.push_back("@" + std::string(bytes.begin(), bytes.end()));
      } else {
        row.push_back(field.AsString());
      }
    }
    return row;
  }
  static std::vector<std::string> Names(TDataSet& ds) {
    std::vector<std::string> names;
    for (int i = 0; i < ds.Fields().Count(); ++i) names.push_back(ds.Fields()[i]->FieldName());
    return names;
  }

  // A picture cell read back: the referenced file's bytes, or the embedded data. The names of
  // the files are kept in order.
  std::string Picture(const std::string& cell) {
    if (cell.rfind("@data:image/bmp;base64,", 0) == 0) return "@" + Decode64(cell.substr(23));
    EXPECT_EQ(cell.find('/'), std::string::npos) << "not relative to the page: " << cell;
    links.push_back(cell.substr(1));
    return "@" + ReadFile(Path(cell.substr(1)));
  }
  void ExpectRow(const TLine& line, const std::vector<std::string>& expected, const std::string& where) {
    ASSERT_EQ(line.Kind, "R") << where;
    ASSERT_EQ(line.Values.size(), expected.size()) << where;
    for (std::size_t c = 0; c < expected.size(); ++c) {
      const std::string& got = line.Values[c];
      if (!got.empty() && got[0] == '@') EXPECT_EQ(Picture(got), expected[c]) << where << " column " << c;
      else EXPECT_EQ(got, expected[c]) << where << " column " << c;
    }
  }

  TFormatSettings saved;
  std::filesystem::path dir;
  TSQLiteDataSet customers;
  std::unique_ptr<TDravolinToHTML> html;
  std::vector<std::string> links;  // the picture files the pages read so far link, in order
};

// "img1.bmp" ... "imgN.bmp" but for the numbers passed over.
std::vector<std::string> PictureNames(int last, std::initializer_list<int> skipped) {
  std::vector<std::string> names;
  for (int n = 1; n <= last; ++n)
    if (std::find(skipped.begin(), skipped.end(), n) == skipped.end()) names.push_back("img" + std::to_string(n) + ".bmp");
  return names;
}

}  // namespace

TEST_F(HtmlReadback, CustomersWithTitlesColoursHeaderFooterAndPictureFiles) {
  html->Header().Add("Customers <all> & \"friends\"");
  html->Footer().Add("100% done");
  html->SetOptions(html->Options() + TDVOptions{soColorsFonts});
  html->ExportStyle().SetStyle(esMaple);
  const auto lines = ExportAndRead();

  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().Kind, "P");
  EXPECT_EQ(lines.front().Values, (std::vector<std::string>{"p", "Customers <all> & \"friends\""}));
  EXPECT_EQ(lines.back().Values, (std::vector<std::string>{"p", "100% done"}));
  ExpectRow(lines[1], Names(customers), "titles");
  std::size_t r = 2;
  bool sawMarkup = false, sawBreak = false, sawPicture = false;
  for (customers.First(); !customers.Eof(); customers.Next(), ++r) {
    ASSERT_LT(r + 1, lines.size()) << "fewer rows than records";
    const auto expected = ExpectedRow(customers);
    ExpectRow(lines[r], expected, "record " + std::to_string(r - 1));
    for (const auto& v : expected) {
      sawMarkup |= v.find('<') != std::string::npos && v[0] != '@';
      sawBreak |= v.find('\n') != std::string::npos;
      sawPicture |= !v.empty() && v[0] == '@';
    }
  }
  EXPECT_EQ(r + 1, lines.size()) << "more rows than records";
  EXPECT_TRUE(sawMarkup && sawBreak && sawPicture);
  // The page names its pictures, which lie beside it, by their numbers in order.
  EXPECT_EQ(links, PictureNames(90, {}));
}

// Split pages in one folder, where an earlier export left a picture and a link: every page
// links files of its own holding its pictures (a later page's numbers go on after the names an
// earlier page took), the older picture is replaced, and the link is replaced, not followed.
TEST_F(HtmlReadback, SplitPagesLinkPictureFilesOfTheirOwn) {
  const auto outside = dir / "outside";
  std::filesystem::create_directories(outside);
  { std::ofstream(Path("img1.bmp")) << "earlier export"; }
  { std::ofstream(outside / "target.bmp") << "not ours"; }
  std::filesystem::create_symlink(outside / "target.bmp", dir / "img3.bmp");
  html->SetAddTitle(false);
  html->SetRowsPerFile(40);
  html->Execute();
  ASSERT_EQ(html->ExportResult(), erCompleted);

  customers.First();
  for (const auto& [page, rows] : {std::pair{"customers.htm", 40u}, {"customers001.htm", 40u}, {"customers002.htm", 20u}}) {
    SCOPED_TRACE(page);
    const auto lines = ReadPage(Path(page));
    ASSERT_EQ(lines.size(), rows);
    for (std::size_t r = 0; r < rows; ++r, customers.Next())
      ExpectRow(lines[r], ExpectedRow(customers), "row " + std::to_string(r));
  }
  EXPECT_EQ(links, PictureNames(90, {}));
  EXPECT_NE(ReadFile(Path("img1.bmp")), "earlier export");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "img3.bmp"));
  EXPECT_EQ(ReadFile((outside / "target.bmp").string()), "not ours");
}

TEST_F(HtmlReadback, HeaderFooterMarkupAndEmbeddedPictures) {
  html->SetHeaderFooterWithHTML(true);
  html->SetEmbeddedImages(true);
  html->Header().Add("<h2>Customers &amp; contacts</h2>");
  html->Footer().Add("<p>Total: <b>100</b></p>");
  const auto lines = ExportAndRead();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().Values, (std::vector<std::string>{"h2", "Customers & contacts"}));
  EXPECT_EQ(lines.back().Values, (std::vector<std::string>{"p", "Total: 100"}));
  std::size_t r = 2;
  for (customers.First(); !customers.Eof(); customers.Next(), ++r) {
    ASSERT_LT(r + 1, lines.size());
    ExpectRow(lines[r], ExpectedRow(customers), "record " + std::to_string(r - 1));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "img1.bmp"));
}

TEST_F(HtmlReadback, MasterDetailPageNestsTheOrdersOfEachCustomer) {
  const char* kOrders = "SELECT OrderID, OrderDate, ShipVia, Total, Paid, Comment FROM orders "
                        "WHERE CustomerID = :CustomerID ORDER BY OrderID";
  TSQLiteDataSet master;
  master.SetDatabaseName(SampleDatabasePath());
  master.SetSQLText("SELECT CustomerID, Company, City FROM customers ORDER BY CustomerID");
  master.Open();
  TDataSource link;
  link.SetDataSet(&master);
  TSQLiteDataSet orders;
  orders.SetDatabaseName(SampleDatabasePath());
  orders.SetSQLText(kOrders);
  orders.SetMasterSource(&link);
  orders.Open();
  html->SetDataSet(&master);
  TDVLDataLevel* level = html->DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  const auto lines = ExportAndRead();

  // The expected rows: master titles, then per customer its row and, when it has orders,
  // the detail titles and the orders.
  TSQLiteDataSet check;
  check.SetDatabaseName(SampleDatabasePath());
  check.SetSQLText(kOrders);
  std::vector<std::vector<std::string>> expected = {Names(master)};
  int withOrders = 0, without = 0;
  for (master.First(); !master.Eof(); master.Next()) {
    expected.push_back(ExpectedRow(master));
    check.Close();
    check.SetParam("CustomerID", master.FieldByName("CustomerID").AsVariant());
    check.Open();
    if (check.Eof()) {
      ++without;
      continue;
    }
    ++withOrders;
    expected.push_back(Names(check));
    for (; !check.Eof(); check.Next()) expected.push_back(ExpectedRow(check));
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ExpectRow(lines[i], expected[i], "row " + std::to_string(i));
  EXPECT_GT(withOrders, 0);
  EXPECT_GT(without, 0);
}

namespace {

// Reads the cells of each table row of a page of three columns (text, BLOB, float) and writes
// per row: the text in hexadecimal ("-" empty, a lone non-breaking space included), the bytes
// that the base64 of the BLOB cell decodes to, and the little-endian bytes of the float the
// last cell parses to.
constexpr const char* kValueReader = R"(import base64, struct, sys
from html.parser import HTMLParser
path, out = sys.argv[1:3]
class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.rows.append([])
        elif tag == 'td':
            self.cell = []
    def handle_endtag(self, tag):
        if tag == 'td':
            self.rows[-1].append(''.join(self.cell))
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)
def hexed(b):
    return b.hex() or '-'
reader = Cells()
with open(path, encoding='utf-8-sig', errors='strict', newline='') as f:
    reader.feed(f.read())
reader.close()
with open(out, 'w', encoding='ascii') as o:
    for text, blob, number in reader.rows:
        text = '' if text == '\xa0' else text
        blob = '' if blob == '\xa0' else blob
        o.write('%s %s %s\n' % (hexed(text.encode('utf-8')), hexed(base64.b64decode(blob, validate=True)),
                                struct.pack('<d', float(number)).hex()))
)";

// The little-endian bytes of the double a reader makes of Value rounded to 15 significant
// digits: the nearest one, or infinity above the largest (where DBL_MAX rounds to).
std::string FifteenDigitBits(double Value) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, Value, std::chars_format::general, 15).ptr;
  double rounded = 0;
  if (std::from_chars(text, end, rounded).ec == std::errc::result_out_of_range)
    rounded = std::copysign(std::numeric_limits<double>::infinity(), Value);
  std::uint64_t bits;
  std::memcpy(&bits, &rounded, sizeof bits);
  std::string out;
  for (int b = 0; b < 8; ++b) out += static_cast<char>((bits >> (8 * b)) & 0xFF);
  return out;
}

}  // namespace

TEST_F(HtmlReadback, NullsAndEmptyTextsAreEmptyCellsBlobsBase64FloatsFifteenDigits) {
  TMemDataSet ds;
  ds.FieldDefs().Add("T", ftString, 20);
  ds.FieldDefs().Add("B", ftBlob);
  ds.FieldDefs().Add("F", ftFloat);
  ds.CreateDataSet();
  const struct {
    Variant text, blob;
    double number;
    std::string textBack, blobBack;
  } rows[] = {
      {Variant::Null(), Variant::Null(), 0.1, "", ""},
      {Variant(""), Variant(""), 1.0 / 3, "", ""},
      {Variant("<b>&amp;</b>"), Variant(std::string("\x00\xFF\xC3(\r\n", 6)), 9007199254740994.0, "<b>&amp;</b>",
       std::string("\x00\xFF\xC3(\r\n", 6)},
      {Variant("\xC2\xA0"), Variant("x"), DBL_MAX, "", "x"},  // a lone non-breaking space looks empty too
      {Variant("z"), Variant("\r\n"), 5e-324, "z", "\r\n"},
      {Variant("-"), Variant("y"), -0.0, "-", "y"},
  };
  for (const auto& r : rows) ds.AppendRecord({r.text, r.blob, Variant(r.number)});
  html->SetDataSet(&ds);
  html->SetAddTitle(false);
  html->Execute();
  ASSERT_EQ(html->ExportResult(), erCompleted);

  const std::string script = Path("read_values.py");
  { std::ofstream(script) << kValueReader; }
  const std::string out = Path("values.txt");
  ASSERT_EQ(RunProgram({kPython, script, html->FileName(), out}), 0) << ReadFile(html->FileName());
  std::stringstream lines(ReadFile(out));
  std::size_t i = 0;
  for (std::string text, blob, bits; lines >> text >> blob >> bits; ++i) {
    ASSERT_LT(i, std::size(rows));
    EXPECT_EQ(Unhex(text), rows[i].textBack) << "row " << i;
    EXPECT_EQ(Unhex(blob), rows[i].blobBack) << "row " << i;
    // -0 is shown as "0".
    EXPECT_EQ(Unhex(bits), FifteenDigitBits(rows[i].number == 0 ? 0.0 : rows[i].number)) << "row " << i;
  }
  EXPECT_EQ(i, std::size(rows));
}
