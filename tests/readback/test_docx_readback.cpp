// DOCX documents read back by python-docx (every table cell equals the source, nested detail
// tables inside their spanning cells, detail tables of their own between the parts of the
// master's table) and by LibreOffice, which converts them to plain text with the same cell
// texts in the same order. A table of hard values (markup, entities, leading blanks, line
// breaks, tabs, a control character, NULL and empty text) comes back as text; a chunk the
// caller adds is carried as its own part (LibreOffice does not show such chunks).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2docx.h"
#include "writers/Dvlzipfile.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Checks the archive and that every XML part is well-formed, then writes the body in document order: "P hex" per non-empty paragraph outside tables, "T depth
// columns" at each table, "R depth hex..." per row with one token per cell (a spanning cell
// once, "-" when empty); a cell's nested tables follow its row.
constexpr const char* kDocxReader = R"(import sys, zipfile, docx
import xml.etree.ElementTree as ET
from docx.table import Table
from docx.text.paragraph import Paragraph
path, out = sys.argv[1:3]
with zipfile.ZipFile(path) as z:
    assert z.testzip() is None
    for name in z.namelist():
        if name.endswith(('.xml', '.rels')):
            ET.fromstring(z.read(name))
d = docx.Document(path)
lines = []
def hexed(t):
    return t.encode('utf-8').hex() or '-'
def table(t, depth):
    lines.append('T %d %d' % (depth, len(t.columns)))
    for row in t.rows:
        cells = []
        for c in row.cells:
            if not cells or c._tc is not cells[-1]._tc:
                cells.append(c)
        lines.append('R %d %s' % (depth, ' '.join(hexed(c.text) for c in cells)))
        for c in cells:
            for nested in c.tables:
                table(nested, depth + 1)
for child in d.element.body.iterchildren():
    tag = child.tag.split('}')[1]
    if tag == 'p':
        text = Paragraph(child, d).text
        if text:
            lines.append('P ' + hexed(text))
    elif tag == 'tbl':
        table(Table(child, d), 0)
open(out, 'w').write('\n'.join(lines) + '\n')
)";

struct TLine {
  std::string Kind;
  int Depth = 0;
  std::vector<std::string> Values;
};

class DocxReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::PythonModule("docx", "python3-docx"),
                        dvltest::Program("soffice", "libreoffice-writer-nogui"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = fs::temp_directory_path() / ("dvl_docx_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetFileName((dir / "out.docx").string());
  }
  void TearDown() override {
    FormatSettings() = saved;
    if (!dir.empty()) fs::remove_all(dir);
  }

  std::vector<TLine> Export() {
    writer.Execute();
    EXPECT_EQ(writer.ExportResult(), erCompleted);
    EXPECT_EQ(RunProgram({"unzip", "-t", "-qq", writer.FileName()}), 0);
    const std::string out = (dir / "body.txt").string();
    EXPECT_EQ(RunProgram({kPython, "-c", kDocxReader, writer.FileName(), out}), 0);
    std::vector<TLine> lines;
    std::stringstream in(ReadFile(out));
    for (std::string line; std::getline(in, line);) {
      std::stringstream tokens(line);
      TLine l;
      tokens >> l.Kind;
      if (l.Kind != "P") tokens >> l.Depth;
      for (std::string token; tokens >> token;) l.Values.push_back(Unhex(token));
      lines.push_back(l);
    }
    return lines;
  }
  // The document as LibreOffice's plain text: its non-empty lines.
  std::vector<std::string> LibreOfficeLines() {
    const fs::path outdir = dir / "lo";
    EXPECT_EQ(RunProgram({"soffice", "-env:UserInstallation=file://" + (dir / "lo-profile").string(), "--headless",
                          "--convert-to", "txt:Text (encoded):UTF8", "--outdir", outdir.string(), writer.FileName()}),
              0);
    std::string text = ReadFile((outdir / "out.txt").string());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return NonEmptyLines(text);
  }
  static std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
      if (c == '\n' || c == '\r') {
        if (!line.empty()) lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  static std::vector<std::string> Row(TDataSet& ds, bool Names = false) {
    std::vector<std::string> row;
    for (int i = 0; i < ds.Fields().Count(); ++i)
      row.push_back(Names ? ds.Fields()[i]->FieldName() : Breaks(ds.Fields()[i]->AsString()));
    return row;
  }
  // A text as the document holds it: every line break (CR LF, CR, LF) a break, read as LF.
  static std::string Breaks(const std::string& S) {
    std::string out;
    for (std::size_t i = 0; i < S.size(); ++i) {
      if (S[i] == '\r') {
        out += '\n';
        if (i + 1 < S.size() && S[i + 1] == '\n') ++i;
      } else {
        out += S[i];
      }
    }
    return out;
  }

  TFormatSettings saved;
  fs::path dir;
  TDravolinToWordX writer;
};

constexpr const char* kOrders =
    "SELECT OrderID, OrderDate, ShipVia, Total, Comment FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID";

}  // namespace

// Customers with their orders nested in the customer's table: the header line, the master's
// titles and rows, per customer with orders a spanning row holding the orders' table (titles
// and rows) and a spacer row, the footer line. LibreOffice shows the same texts in that order.
TEST_F(DocxReadback, NestedDetailTablesOfTheSampleDatabase) {
  TSQLiteDataSet master, orders, check;
  for (TSQLiteDataSet* ds : {&master, &orders, &check}) ds->SetDatabaseName(SampleDatabasePath());
  master.SetSQLText("SELECT CustomerID, Company, City, Notes FROM customers ORDER BY CustomerID");
  master.Open();
  TDataSource link;
  link.SetDataSet(&master);
  orders.SetSQLText(kOrders);
  orders.SetMasterSource(&link);
  orders.Open();
  check.SetSQLText(kOrders);
  writer.SetDataSet(&master);
  TDVLDataLevel* level = writer.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  level->SetOptions(level->Options() + TDVLDataLevelOptions{dloEmbededInParentLevel});
  level->SetShiftCount(1);
  writer.Header().Add("Customers & their <orders>");
  writer.Footer().Add("  end of list");
  writer.SetOptions(writer.Options() + TDVOptions{soColorsFonts});
  writer.SetAddTitle(true);
  const auto lines = Export();

  std::vector<TLine> want = {{"P", 0, {"Customers & their <orders>"}}, {"T", 0, {}}, {"R", 0, Row(master, true)}};
  std::vector<std::string> text = {"Customers & their <orders>"};
  const auto addText = [&](const std::vector<std::string>& row) {
    for (const auto& cell : row)
      for (const auto& l : NonEmptyLines(cell)) text.push_back(l);
  };
  addText(Row(master, true));
  int nested = 0;
  for (master.First(); !master.Eof(); master.Next()) {
    want.push_back({"R", 0, Row(master)});
    addText(Row(master));
    check.Close();
    check.SetParam("CustomerID", master.FieldByName("CustomerID").AsVariant());
    check.Open();
    if (check.Eof()) continue;
    ++nested;
    want.push_back({"R", 0, {"", ""}});  // the shift cell and the spanning cell
    want.push_back({"T", 1, {}});
    want.push_back({"R", 1, Row(check, true)});
    addText(Row(check, true));
    for (; !check.Eof(); check.Next()) {
      want.push_back({"R", 1, Row(check)});
      addText(Row(check));
    }
    want.push_back({"R", 0, {""}});  // the spacer row
  }
  want.push_back({"P", 0, {"  end of list"}});
  text.push_back("  end of list");
  ASSERT_GT(nested, 10);

  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(lines[i].Kind, want[i].Kind);
    EXPECT_EQ(lines[i].Depth, want[i].Depth);
    if (want[i].Kind != "T") {
      EXPECT_EQ(lines[i].Values, want[i].Values);
    }
  }
  EXPECT_EQ(LibreOfficeLines(), text);
}

// A detail level that is not embedded ends the master's table; the orders follow as a table of
// their own, and the master goes on in a new table.
TEST_F(DocxReadback, DetailTablesOfTheirOwnBetweenTheMastersRows) {
  TSQLiteDataSet master, orders;
  for (TSQLiteDataSet* ds : {&master, &orders}) ds->SetDatabaseName(SampleDatabasePath());
  master.SetSQLText("SELECT CustomerID, Company FROM customers WHERE CustomerID <= 6 ORDER BY CustomerID");
  master.Open();
  TDataSource link;
  link.SetDataSet(&master);
  orders.SetSQLText("SELECT OrderID, Total FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID");
  orders.SetMasterSource(&link);
  orders.Open();
  writer.SetDataSet(&master);
  TDVLDataLevel* level = writer.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  level->SetCaption("Orders & <more>");
  level->SetOptions(level->Options() + TDVLDataLevelOptions{dloShowCaption} - TDVLDataLevelOptions{dloEmbededInParentLevel});
  writer.SetAddTitle(false);
  const auto lines = Export();

  // Tables alternate: customers (depth 0, two columns), then their orders with the caption row.
  std::vector<TLine> want;
  TSQLiteDataSet check;
  check.SetDatabaseName(SampleDatabasePath());
  check.SetSQLText("SELECT OrderID, Total FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID");
  bool masterOpen = false;
  for (master.First(); !master.Eof(); master.Next()) {
    if (!masterOpen) want.push_back({"T", 0, {}});
    masterOpen = true;
    want.push_back({"R", 0, Row(master)});
    check.Close();
    check.SetParam("CustomerID", master.FieldByName("CustomerID").AsVariant());
    check.Open();
    if (check.Eof()) continue;
    masterOpen = false;
    want.push_back({"T", 0, {}});
    want.push_back({"R", 0, {"Orders & <more>"}});
    want.push_back({"R", 0, Row(check, true)});
    for (; !check.Eof(); check.Next()) want.push_back({"R", 0, Row(check)});
  }
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(lines[i].Kind, want[i].Kind);
    if (want[i].Kind == "R") {
      EXPECT_EQ(lines[i].Values, want[i].Values);
    }
  }
}

// Values that look like markup stay text; blanks, line breaks and tabs are kept; a control
// character is replaced and counted; NULL and empty text are empty cells. A chunk the caller
// adds is its own part with its relationship, referred to once, after the data.
TEST_F(DocxReadback, HardValuesAreTextAndChunksComeOnlyFromTheCaller) {
  TMemDataSet ds;
  ds.FieldDefs().Add("T", ftString, 100);
  ds.CreateDataSet();
  const struct {
    Variant In;
    std::string Out;
  } cases[] = {
      {Variant("<w:altChunk r:id=\"rHTMLId1\"/>"), "<w:altChunk r:id=\"rHTMLId1\"/>"},
      {Variant("<w:bookmarkStart w:id=\"1\"/>x"), "<w:bookmarkStart w:id=\"1\"/>x"},
      {Variant("</w:t></w:r><w:r><w:t>injected"), "</w:t></w:r><w:r><w:t>injected"},
      {Variant("&copy; & &amp; \xC2\xA9"), "&copy; & &amp; \xC2\xA9"},
      {Variant("   three leading blanks"), "   three leading blanks"},
      {Variant("trailing  "), "trailing  "},
      {Variant("line one\r\nline two\nline three\rline four"), "line one\nline two\nline three\nline four"},
      {Variant("a\tb"), "a\tb"},
      {Variant(std::string("bell\x07")), "bell%07"},
      {Variant("=1+1"), "=1+1"},
      {Variant("\xE5\x8C\x97\xE4\xBA\xAC \xF0\x9F\x98\x80"), "\xE5\x8C\x97\xE4\xBA\xAC \xF0\x9F\x98\x80"},
      {Variant(""), ""},
      {Null(), ""},
  };
  for (const auto& c : cases) ds.AppendRecord({c.In});
  writer.SetDataSet(&ds);
  writer.SetAddTitle(false);
  TDOCHTML chunk;
  chunk.Data().WriteString("<html><body><p>Chunk from the caller</p></body></html>");
  chunk.Data().SetPosition(0);
  writer.AddObjectToDocument(&chunk);
  const auto lines = Export();

  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(lines[i + 1].Values, std::vector<std::string>{cases[i].Out}) << i;
  EXPECT_EQ(writer.Statistic().Changes[chControlCharacter], 1);

  TZipArchive package;
  package.LoadFromFile(writer.FileName());
  EXPECT_EQ(package.DecompressFileName("word/html1.html"), "<html><body><p>Chunk from the caller</p></body></html>");
  const std::string rels = package.DecompressFileName("word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"rHTMLId1\""), std::string::npos);
  const std::string body = package.DecompressFileName("word/document.xml");
  EXPECT_EQ(body.find("<w:altChunk r:id=\"rHTMLId1\"/>"), body.rfind("<w:altChunk"));  // only the caller's
  EXPECT_NE(package.DecompressFileName("[Content_Types].xml").find("Extension=\"html\""), std::string::npos);

  // LibreOffice shows the same texts (it leaves chunks out).
  std::vector<std::string> want;
  for (const auto& c : cases)
    for (const auto& l : NonEmptyLines(c.Out)) want.push_back(l);
  EXPECT_EQ(LibreOfficeLines(), want);
}
