// The XLSX writer: the package's parts, the cells of each kind, shared strings in every
// optimisation mode, geometry (widths, heights, merged ranges, frozen rows, outline), the row
// limit, and merging into an existing workbook, hostile ones included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "engine/Dvlengdb.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2xlsx.h"
#include "writers/Dvlzipfile.h"

using namespace dvl;

namespace {

// Exports an in-memory data set through the writer and takes the resulting package apart for the
// tests. A test adds its fields to ds, calls CreateDataSet and appends rows, then calls Run, which
// leaves the new package in zip; Part, Sheet, Cells and Strings read whatever zip was loaded with
// last, so they have to come after it. The merge tests work on files in dir instead, and load zip
// from the file when they need to look inside.
class XlsxWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // FormatSettings() hands out shared settings by reference, so the US defaults set here would
    // reach later tests too; TearDown puts the saved copy back.
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    w = std::make_unique<TDravolinToXLSX>();
    w->SetOptions(w->Options() - TDVOptions{soShowMessage});
    w->SetAnimatedStatus(false);
    w->SetColumnSource(csDataSet);
    // The writer gets the data set while it still has no fields. That works because the fields are
    // only needed once an export runs, by which time the test has created them.
    w->SetDataSet(&ds);
    // The process id and the test name keep tests that run at the same time out of each other's
    // directory. A leftover directory of the same name is cleared first, so counts of files start
    // from nothing.
    dir = std::filesystem::temp_directory_path() /
          ("dvl_xlsx_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Runs the export into memory and reads the package back.
  void Run() {
    TMemoryStream out;
    w->SaveToStream(&out);
    // Saving leaves the stream positioned behind the package, so it is rewound before the archive
    // is read from it.
    out.SetPosition(0);
    zip.LoadFromStream(out);
  }
  std::string Part(const std::string& name) {
    // A missing part is recorded as a failure without ending the test, and the empty string
    // returned then keeps the index -1 away from GetUncompressed.
    const int i = zip.GetIndexByFileName(name);
    EXPECT_GE(i, 0) << name << " is missing";
    return i < 0 ? std::string() : zip.GetUncompressed(i);
  }
  std::string Sheet() { return Part("xl/worksheets/sheet1.xml"); }
  // The cells of the sheet, each "<c ...>...</c>" or "<c .../>".
  std::vector<std::string> Cells() {
    std::vector<std::string> cells;
    const std::string sheet = Sheet();
    // The self-closing form has to be tried first: the second alternative would also accept <c
    // r="A2"/> as an opening tag and run on to the </c> of a later cell, merging the two. The
    // blank after "<c" keeps <col> and <cols> out, and the lazy .*? stops at the nearest </c>.
    static const std::regex cell("<c [^>]*/>|<c [^>]*>.*?</c>");
    // The iterator points into the searched string, which is why the sheet is held in a local
    // variable and not passed as a temporary.
    for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell); it != std::sregex_iterator(); ++it)
      cells.push_back(it->str());
    return cells;
  }
  // The shared-string items in order.
  std::vector<std::string> Strings() {
    std::vector<std::string> items;
    const std::string sst = Part("xl/sharedStrings.xml");
    // The capture keeps the inner markup, so an item reads "<t>=1+1</t>". Its position in the
    // result is the index that a cell with t="s" carries in <v>.
    static const std::regex si("<si>(.*?)</si>");
    for (auto it = std::sregex_iterator(sst.begin(), sst.end(), si); it != std::sregex_iterator(); ++it)
      items.push_back((*it)[1]);
    return items;
  }

  TFormatSettings saved;
  // Declared before w, so it is destroyed after it: the writer holds a pointer to this data set.
  TMemDataSet ds;
  std::unique_ptr<TDravolinToXLSX> w;
  TZipArchive zip;
  std::filesystem::path dir;
};

TEST_F(XlsxWriter, PackageOfThreeStringColumns) {
  ds.FieldDefs().Add("a", ftString, 10);
  ds.FieldDefs().Add("b", ftString, 10);
  ds.FieldDefs().Add("c", ftString, 10);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("a1"), Variant("b1"), Variant("c1")});
  ds.AppendRecord({Variant("a2"), Variant(" b2"), Variant("c2")});
  w->SetKeyGenerator("");
  Run();
  TStringList names;
  zip.GetFileNames(names);
  std::vector<std::string> got;
  for (int i = 0; i < names.Count(); ++i) got.push_back(names[i]);
  // The vectors are compared whole, so the order of the members counts as well as their names;
  // sheet2 and sheet3 come before the exported sheet1.
  const std::vector<std::string> expected = {"_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                             "xl/theme/theme1.xml", "xl/worksheets/sheet2.xml",
                                             "xl/worksheets/sheet3.xml", "xl/worksheets/sheet1.xml",
                                             "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "[Content_Types].xml"};
  EXPECT_EQ(got, expected);
  const std::vector<std::string> cells = Cells();
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0], "<c r=\"A1\" t=\"s\"><v>0</v></c>");
  // Strings are numbered row by row: C2 is the third cell of the second row, so its index is 3 + 2
  // = 5.
  EXPECT_EQ(cells[5], "<c r=\"C2\" t=\"s\"><v>5</v></c>");
  // Without xml:space="preserve" a reader may drop the leading blank of " b2".
  EXPECT_EQ(Strings()[4], "<t xml:space=\"preserve\"> b2</t>");
  const std::string sst = Part("xl/sharedStrings.xml");
  EXPECT_NE(sst.find("count=\"6\"" + std::string(17, ' ') + " uniqueCount=\"6\""), std::string::npos);
  EXPECT_NE(Sheet().find("<dimension ref=\"A1:C2\""), std::string::npos);
  EXPECT_NE(Part("xl/workbook.xml").find("<sheet name=\"Sheet1\" sheetId=\"1\""), std::string::npos);
  EXPECT_EQ(Part("xl/worksheets/sheet2.xml").size(), 439u);

  // The binary versions' records would break the package: they are refused before anything is written.
  w->SetVersion(exvExcel8);
  TMemoryStream out;
  EXPECT_THROW(w->SaveToStream(&out), EDVLInvalidPropertyException);
  EXPECT_EQ(out.Size(), 0);
}

// Each kind of cell, with and without a value.
TEST_F(XlsxWriter, CellsByKind) {
  ds.FieldDefs().Add("i", ftInteger);
  ds.FieldDefs().Add("f", ftFloat);
  ds.FieldDefs().Add("c", ftCurrency);
  ds.FieldDefs().Add("d", ftDate);
  ds.FieldDefs().Add("t", ftTime);
  ds.FieldDefs().Add("s", ftString, 20);
  ds.FieldDefs().Add("b", ftBoolean);
  ds.CreateDataSet();
  // A Currency is scaled by 10000, so 123456 stands for 12.3456, and the time 0.5 is half a day.
  // Each value should reach its cell as a plain number, with the s attribute choosing the format.
  ds.AppendRecord({Variant(std::int64_t{42}), Variant(0.1), Variant(Currency::FromScaled(123456)),
                   Variant(TDateTime(45292)), Variant(TDateTime(0.5)), Variant("=1+1"), Variant(true)});
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant(""),
                   Variant::Null()});
  Run();
  const std::vector<std::string> cells = Cells();
  ASSERT_EQ(cells.size(), 7u);  // the second row has no cell at all
  EXPECT_EQ(cells[0], "<c r=\"A1\" s=\"7\"><v>42</v></c>");
  EXPECT_EQ(cells[1], "<c r=\"B1\" s=\"4\"><v>0.1</v></c>");
  EXPECT_EQ(cells[2], "<c r=\"C1\" s=\"2\"><v>12.3456</v></c>");
  EXPECT_EQ(cells[3], "<c r=\"D1\" s=\"1\"><v>45292</v></c>");
  EXPECT_EQ(cells[4], "<c r=\"E1\" s=\"6\"><v>0.5</v></c>");
  EXPECT_EQ(cells[5], "<c r=\"F1\" t=\"s\"><v>0</v></c>");  // a source text is never a formula
  EXPECT_EQ(Strings()[0], "<t>=1+1</t>");
  EXPECT_NE(Part("xl/styles.xml").find("<cellXfs count=\"8\">"), std::string::npos);

  // With soExportBlankValues the empty cells are there, without a value.
  w->SetOptions(w->Options() + TDVOptions{soExportBlankValues});
  Run();
  EXPECT_EQ(Cells().size(), 14u);
  // Seven fields in two rows give 14 cells, so index 7 is the first cell of the second row. An
  // empty cell has neither a type nor a style.
  EXPECT_EQ(Cells()[7], "<c r=\"A2\"/>");
}

TEST_F(XlsxWriter, FormulasOnlyFromCellsTheCallerMadeFormulas) {
  ds.FieldDefs().Add("s", ftString, 20);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("=A1+1")});
  ds.AppendRecord({Variant("x<y")});
  // The handler receives the value and the cell type by reference and changes both. The first
  // row's "=A1+1" passes through untouched and has to stay a string, since a leading equals sign
  // alone does not make a formula.
  w->OnGetCellParams = [](TObject*, TField*, std::string& Value, TFont*, TAlignment&, TColor&, TCellType& CellType) {
    if (Value == "x<y") {
      Value = "=IF(A1<2,\"a&b\",0)";
      CellType = ctFormula;
    }
  };
  Run();
  const std::vector<std::string> cells = Cells();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], "<c r=\"A1\" t=\"s\"><v>0</v></c>");
  // The leading "=" is dropped, < and & are escaped while the quotes stay as they are, and no <v>
  // is written because the result is not computed here.
  EXPECT_EQ(cells[1], "<c r=\"A2\" t=\"str\"><f>IF(A1&lt;2,\"a&amp;b\",0)</f></c>");
}

// Every index names its item, whatever the mode and across the batches written on the way.
TEST_F(XlsxWriter, SharedStringModes) {
  ds.FieldDefs().Add("s", ftString, 20);
  ds.CreateDataSet();
  std::vector<std::string> texts;
  // Multiples of 7 keep their own number and the other rows repeat i % 30. That makes 372
  // multiples below 2600 plus the 25 values under 30 that are not multiples of 7, so 397 different
  // texts, just within the 400 allowed for somUniqueValues.
  for (int i = 0; i < 2600; ++i) texts.push_back("t" + std::to_string(i % 7 == 0 ? i : i % 30));
  for (const std::string& t : texts) ds.AppendRecord({Variant(t)});
  struct Case {
    TDVLSSTOptimizationMode Mode;
    std::size_t MaxItems;
  };
  // MaxItems is only an upper bound. With 2600 rows no mode may write more than one item per cell,
  // and somUniqueValues has to stay near the number of different texts.
  for (const Case& c : {Case{somNone, 2600}, Case{somUniqueValues, 400}, Case{somOptimal, 2600}}) {
    w->SetSSTOptimizationMode(c.Mode);
    Run();
    const std::vector<std::string> items = Strings();
    const std::vector<std::string> cells = Cells();
    ASSERT_EQ(cells.size(), texts.size());
    EXPECT_LE(items.size(), c.MaxItems) << c.Mode;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::size_t v = cells[i].find("<v>");
      // The index starts three characters on, after "<v>", and stoi stops at the "<" of the
      // closing tag.
      const int index = std::stoi(cells[i].substr(v + 3));
      ASSERT_LT(static_cast<std::size_t>(index), items.size());
      ASSERT_EQ(items[static_cast<std::size_t>(index)], "<t>" + texts[i] + "</t>") << c.Mode << " row " << i;
    }
    const std::string sst = Part("xl/sharedStrings.xml");
    // count is the number of cells that refer to strings, so it stays 2600 in every mode, while
    // uniqueCount follows the items actually written.
    EXPECT_NE(sst.find("count=\"2600\""), std::string::npos);
    EXPECT_NE(sst.find("uniqueCount=\"" + std::to_string(items.size()) + "\""), std::string::npos);
  }
}

TEST_F(XlsxWriter, WidthsHeightsMergedBandsAndFrozenTitles) {
  ds.FieldDefs().Add("a", ftString, 10);
  ds.FieldDefs().Add("b", ftString, 10);
  ds.FieldDefs().Add("c", ftString, 10);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("1"), Variant("2"), Variant("3")});
  for (const char* name : {"a", "b", "c"}) {
    TDVLColumn* c = w->Columns().Add();
    c->SetFieldName(name);
    c->Title().SetCaption(name);
    // Columns a and b belong to band 0, added below, and c to none, so the band's caption is
    // merged over A1:B1 only.
    c->SetBandIndex(name[0] == 'c' ? -1 : 0);
    c->SetWidth(name[0] == 'a' ? 10 : 30);
  }
  w->Bands().Add()->SetCaption("AB");
  w->SetAddTitle(true);
  // The band takes sheet row 1 and the titles row 2, so two rows are frozen and the scrolling part
  // starts at A3.
  w->SetFreezeFixed(true);
  w->SetOptions(w->Options() + TDVOptions{soExportBands});
  // The handler counts rows from 0: its row 2 is sheet row 3, the data row. The 24 it returns is
  // written as 18, a factor of 0.75.
  w->OnGetRowHeight = [](TObject*, int Row, int& Height) { Height = Row == 2 ? 24 : 20; };
  Run();
  const std::string sheet = Sheet();
  // Column a asks for a width of 10 but gets 12, while b keeps its 30.
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"12\" customWidth=\"1\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("<col min=\"2\" max=\"2\" width=\"30\" customWidth=\"1\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("<mergeCell ref=\"A1:B1\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("<pane ySplit=\"2\" topLeftCell=\"A3\" activePane=\"bottomLeft\" state=\"frozen\"/>"),
            std::string::npos);
  EXPECT_NE(sheet.find("<row r=\"3\" ht=\"18\" customHeight=\"1\">"), std::string::npos);
  EXPECT_NE(sheet.find("<row r=\"2\">"), std::string::npos);
}

TEST_F(XlsxWriter, DetailRowsGetOutlineLevels) {
  ds.FieldDefs().Add("id", ftInteger);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::int64_t{1})});
  ds.AppendRecord({Variant(std::int64_t{2})});
  TMemDataSet items;
  items.FieldDefs().Add("id", ftInteger);
  items.FieldDefs().Add("x", ftString, 10);
  items.CreateDataSet();
  items.AppendRecord({Variant(std::int64_t{1}), Variant("one")});
  items.AppendRecord({Variant(std::int64_t{2}), Variant("two")});
  TDataSource link;
  link.SetDataSet(&ds);
  // The detail set follows the master through the "id" field, so each master row brings only its
  // own detail rows.
  items.SetMasterFields("id");
  items.SetMasterSource(&link);
  TDVLDataLevel* level = w->DetailSources().Add();
  level->SetDataSet(&items);
  level->SetColumnSource(csDataSet);
  level->SetOptions(TDVLDataLevelOptions{dloOutlineLevel, dloCollapsedLevel, dloShowCaption});
  level->SetCaption("Items");
  Run();
  const std::string sheet = Sheet();
  // The master row stands above its details, so summaryBelow has to be 0 for the outline button to
  // appear at the right row.
  EXPECT_NE(sheet.find("<sheetPr><outlinePr summaryBelow=\"0\"/></sheetPr>"), std::string::npos);
  // Row 2 follows the first master row. Its cells start in column B, and the collapsed level makes
  // it hidden as well as giving it outline level 1.
  EXPECT_NE(sheet.find("<row r=\"2\" hidden=\"1\" outlineLevel=\"1\"><c r=\"B2\" t=\"s\">"), std::string::npos) << sheet;
  // Rows strictly ascending, none twice.
  int last = 0;
  static const std::regex row("<row r=\"(\\d+)\"");
  // Starting from 0, a repeated row number or a step back fails the comparison, which covers rows
  // of both levels in one pass.
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), row); it != std::sregex_iterator(); ++it) {
    const int r = std::stoi((*it)[1]);
    EXPECT_GT(r, last);
    last = r;
  }
}

// A merge reads the existing workbook whole first: a damaged or hostile one fails the run with
// a clear error and the file on disk stays as it was.
TEST_F(XlsxWriter, MergeIntoAHostileOrBrokenWorkbookLeavesTheFile) {
  ds.FieldDefs().Add("s", ftString, 10);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("new")});
  // A workbook of our own to damage.
  const std::string good = Path("good.xlsx");
  w->SetFileName(good);
  w->Execute();
  ASSERT_EQ(w->ExportResult(), erCompleted);
  const std::string bytes = dvltest::ReadFile(good);

  std::string badCrc = bytes;
  {
    // Flip a byte inside the first member's compressed data.
    const std::size_t at = 30 + std::string("_rels/.rels").size() + 5;
    badCrc[at] = static_cast<char>(badCrc[at] ^ 0x55);
  }
  std::string slip;
  {
    TMemoryStream out;
    TZipWriter zw(out);
    zw.AddMember("xx/evil.xml", "<x/>");
    // With a workbook part present, this archive cannot fail merely for lacking one; the member
    // name has to be the cause.
    zw.AddMember("xl/workbook.xml", "<workbook><sheets></sheets></workbook>");
    zw.Finish();
    slip = std::string(out.View());
    // The writer refuses such a name: it is put into both headers afterwards.
    for (std::size_t p; (p = slip.find("xx/evil")) != std::string::npos;) slip.replace(p, 3, "../");
  }
  std::string noWorkbook;
  {
    TMemoryStream out;
    TZipWriter zw(out);
    zw.AddMember("hello.txt", "hello");
    zw.Finish();
    noWorkbook = std::string(out.View());
  }
  struct Case {
    std::string Name, Bytes, Message;
  };
  // Half of the file lacks the archive's directory, which a ZIP keeps at its end. The last case is
  // a sound archive, so its message has to name the part that is absent.
  const std::vector<Case> cases = {{"text", "just some text, no archive", "Cannot add a sheet"},
                                   {"truncated", bytes.substr(0, bytes.size() / 2), "Cannot add a sheet"},
                                   {"crc", badCrc, "Cannot add a sheet"},
                                   {"slip", slip, "Cannot add a sheet"},
                                   {"noworkbook", noWorkbook, "xl/workbook.xml"}};
  for (const Case& c : cases) {
    const std::string file = Path(c.Name + ".xlsx");
    { std::ofstream(file, std::ios::binary) << c.Bytes; }
    // A new writer for each case means that erFailed comes from this run and not from an earlier
    // one.
    TDravolinToXLSX merge;
    merge.SetOptions((merge.Options() - TDVOptions{soShowMessage}) + TDVOptions{soMergeData});
    merge.SetAnimatedStatus(false);
    merge.SetColumnSource(csDataSet);
    merge.SetDataSet(&ds);
    merge.SetFileName(file);
    // It stays empty if Execute throws nothing, and the search for the expected text then fails.
    std::string message;
    try {
      merge.Execute();
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(merge.ExportResult(), erFailed) << c.Name;
    EXPECT_NE(message.find(c.Message), std::string::npos) << c.Name << ": " << message;
    EXPECT_EQ(dvltest::ReadFile(file), c.Bytes) << c.Name;
    // Nothing is left beside it.
    int files = 0;
    // rfind with position 0 tests for a prefix. No case name is the start of another or of
    // good.xlsx, so only files belonging to this case are counted.
    for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename().string().rfind(c.Name, 0) == 0;
    EXPECT_EQ(files, 1) << c.Name;
  }
}

// Merging twice into the same workbook: new sheets with names and numbers of their own, the
// earlier strings keeping their indexes, the new styles appended.
TEST_F(XlsxWriter, MergesAddSheetsWithUniqueNames) {
  ds.FieldDefs().Add("s", ftString, 10);
  ds.FieldDefs().Add("d", ftDate);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("first"), Variant(TDateTime(45000))});
  const std::string file = Path("book.xlsx");
  w->SetFileName(file);
  w->SetKeyGenerator("Data");
  w->Execute();
  ASSERT_EQ(w->ExportResult(), erCompleted);
  w->SetOptions(w->Options() + TDVOptions{soMergeData});
  // Three merges onto the first export make four sheets, four strings and 4 x 8 = 32 cell formats,
  // eight being what a single export writes.
  for (int i = 0; i < 3; ++i) {
    w->Execute();
    ASSERT_EQ(w->ExportResult(), erCompleted);
  }
  zip.LoadFromFile(file);
  const std::string workbook = Part("xl/workbook.xml");
  for (const char* name : {"\"Data\"", "\"Data (2)\"", "\"Data (3)\"", "\"Data (4)\""})
    EXPECT_NE(workbook.find(std::string("<sheet name=") + name), std::string::npos) << name << " in " << workbook;
  EXPECT_GE(zip.GetIndexByFileName("xl/worksheets/sheet4.xml"), 0);
  // A new package already has parts for sheets 1 to 3, so the first two merges fill sheet2 and
  // sheet3 and only the third adds a part, sheet4.
  EXPECT_EQ(zip.GetIndexByFileName("xl/worksheets/sheet5.xml"), -1);
  EXPECT_EQ(workbook.find("\"Sheet2\""), std::string::npos);  // the placeholders were reused
  // The first sheet's string is item 0 still; each merged sheet added its own.
  EXPECT_EQ(Strings().size(), 4u);
  EXPECT_EQ(Strings()[0], "<t>first</t>");
  EXPECT_NE(Part("xl/sharedStrings.xml").find("count=\"4\""), std::string::npos);
  // The last sheet's string has index 3 although its text equals item 0: a merge appends its
  // strings and does not look for equal ones among those already there.
  const std::string last = Part("xl/worksheets/sheet4.xml");
  EXPECT_NE(last.find("t=\"s\"><v>3</v>"), std::string::npos) << last;
  // Dates keep a date format in every sheet: the merged styles were appended.
  EXPECT_NE(Part("xl/styles.xml").find("<cellXfs count=\"32\">"), std::string::npos);
}

}  // namespace

namespace {

// A sheet holds 1 048 576 rows: the next one fails the run, which writes no file.
TEST(XlsxRowLimit, TheRowAfterTheLastOneFailsTheRun) {
  const auto dir = std::filesystem::temp_directory_path() / ("dvl_xlsx_limit_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const int rows : {1048576, 1048577}) {
    // The engine answers through callbacks, so more than a million rows can be exported without
    // storing a record.
    TDVLVirtualDataEngine engine;
    engine.OnCount = [rows](TObject*, int& n) { n = rows; };
    // Null values produce no cells, which keeps the sheets small while the rows still count
    // towards the limit.
    engine.OnGetValue = [](TObject*, TDVLColumn*, Variant& value) { value = Variant::Null(); };
    TDravolinToXLSX w;
    w.SetOptions(w.Options() - TDVOptions{soShowMessage});
    w.SetAnimatedStatus(false);
    w.SetColumnSource(csDataEngine);
    w.SetDataEngine(&engine);
    w.Columns().Add()->SetFieldName("X");
    const std::string file = (dir / ("rows" + std::to_string(rows) + ".xlsx")).string();
    w.SetFileName(file);
    if (rows == 1048576) {
      w.Execute();
      EXPECT_EQ(w.ExportResult(), erCompleted);
      EXPECT_TRUE(std::filesystem::exists(file));
    } else {
      try {
        w.Execute();
        ADD_FAILURE() << "the run went past the last row";
      } catch (const EDVLMaxRowCountException& e) {
        EXPECT_NE(std::string(e.what()).find("1048576"), std::string::npos) << e.what();
      }
      EXPECT_EQ(w.ExportResult(), erFailed);
      // Each row count has a file name of its own, so the file written by the first pass cannot be
      // mistaken for one left by the failed run.
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
