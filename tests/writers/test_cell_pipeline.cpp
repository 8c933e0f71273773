// The cell pipeline: the order and arguments of the callbacks that every writer relies on,
// file splitting and naming, layouts, bands, detail blocks, aborts and output errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "engine/Dvlengdb.h"
#include "platform/Files.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "platform/ui/UIServices.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2cell.h"

using namespace dvl;
using dvltest::ReadFile;

namespace {

// Records every callback with its arguments and writes each cell as "text;" and each row end
// as a line feed, so both the sequence and the produced files can be checked.
class TRecordingWriter : public TDravolinToCellBufferedFile {
 public:
  // Callbacks in the order they arrived. Entries pile up over several runs of one writer, so a
  // test that executes twice and compares the log clears it in between.
  std::vector<std::string> Log;
  // The answer to MergeIsSupported; a test can change it between two runs of the same writer.
  bool Mergeable = false;
  // Silences the WriteData entries only; the text still goes to the file, and merged cells are
  // still logged.
  bool LogCells = true;

  // The closing message and the animated status are off, so a test that looks at the progress
  // window has to turn the status on again after installing its own services.
  TRecordingWriter() {
    SetCharacterSet(csUTF8);
    SetOptions(Options() - TDVOptions{soShowMessage});
    SetAnimatedStatus(false);
  }

  bool MergeIsSupported() override { return Mergeable; }
  // Answers from a field, so one writer can play both kinds: those whose text cells
  // soEscapeFormulas changes and those it leaves alone.
  bool EscapesFormulas() const override { return OpensAsText; }
  bool OpensAsText = false;
  // Only the name part is logged, because the folder differs from run to run and could not stand
  // in an expected list. The entry is made before the base call, so it is there even if creating
  // the file throws.
  void InternalFileCreate(const std::string& AFileName) override {
    Log.push_back("InternalFileCreate(" + ExtractFileName(AFileName) + ")");
    TDravolinToCellBufferedFile::InternalFileCreate(AFileName);
  }
  void InternalFileClose() override {
    Log.push_back("InternalFileClose");
    TDravolinToCellBufferedFile::InternalFileClose();
  }
  // Sheets and the other callbacks that only log do not call the base class; they leave a trace in
  // the log and add nothing to the file.
  void InternalSheetOpen(const std::string& AName) override { Log.push_back("SheetOpen(" + AName + ")"); }
  void InternalSheetClose() override { Log.push_back("SheetClose"); }
  void WriteHeader() override {
    Log.push_back("WriteHeader");
    TDravolinToCellBufferedFile::WriteHeader();
  }
  void WriteFooter() override {
    Log.push_back("WriteFooter");
    TDravolinToCellBufferedFile::WriteFooter();
  }
  void WriteFileBegin() override {
    Log.push_back("WriteFileBegin");
    TDravolinToCellBufferedFile::WriteFileBegin();
  }
  void WriteFileEnd() override { Log.push_back("WriteFileEnd"); }
  void WriteDimensions(int rows, int cols) override {
    Log.push_back("WriteDimensions(" + std::to_string(rows) + "," + std::to_string(cols) + ")");
  }
  void WriteColWidth(int col, int width) override {
    Log.push_back("WriteColWidth(" + std::to_string(col) + "," + std::to_string(width) + ")");
  }
  void WriteDataBegin() override {
    Log.push_back("WriteDataBegin");
    TDravolinToCellBufferedFile::WriteDataBegin();
  }
  void WriteDataEnd() override {
    Log.push_back("WriteDataEnd");
    TDravolinToCellBufferedFile::WriteDataEnd();
  }
  void WriteRowStart() override {
    Log.push_back("WriteRowStart");
    TDravolinToCellBufferedFile::WriteRowStart();
  }
  // The line feed goes out before the base class ends the row, so it still belongs to the row
  // being closed.
  void WriteRowEnd() override {
    Log.push_back("WriteRowEnd");
    WriteString("\n");
    TDravolinToCellBufferedFile::WriteRowEnd();
  }
  void WriteDataLevelStart() override { Log.push_back("WriteDataLevelStart"); }
  void WriteDataLevelEnd() override { Log.push_back("WriteDataLevelEnd"); }
  // The base class runs first: text, type, alignment and colour are references, so the log and the
  // file show the cell as the base class left it. A cell that comes without a font gets the suffix
  // ",nofont", which is how tests recognise the blank row after the captions.
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override {
    TDravolinToCellBufferedFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
    if (LogCells)
      Log.push_back("WriteData(" + std::to_string(ARow) + "," + std::to_string(ACol) + "," + AString +
                    (Font ? "" : ",nofont") + ")");
    WriteString(AString + ";");
  }
  // The base class is not called here; the band caption is written like an ordinary cell, and the
  // log entry carries the number of merged columns after row and column.
  void WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                      TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override {
    Log.push_back("WriteMergeData(" + std::to_string(ARow) + "," + std::to_string(ACol) + "," +
                  std::to_string(AMergeCols) + "," + AString + ")");
    WriteString(AString + ";");
    (void)CellType; (void)al; (void)alv; (void)Font; (void)Color;
  }

  // The log without cells: the skeleton of the run.
  std::vector<std::string> Skeleton() const {
    // The prefix "WriteData(" includes the bracket on purpose: without it WriteDataBegin,
    // WriteDataEnd and the WriteDataLevel entries would be dropped too. WriteMergeData entries
    // stay.
    std::vector<std::string> out;
    for (const auto& e : Log)
      if (e.rfind("WriteData(", 0) != 0 && e.rfind("WriteColWidth", 0) != 0) out.push_back(e);
    return out;
  }
};

// A dataset of n records with an integer id and a name.
void FillPeople(TMemDataSet& ds, int n) {
  // The size 20 of Name comes back as the column width in the expected WriteColWidth(1,20). With n
  // = 0 the dataset is created and has no records.
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.CreateDataSet();
  for (int i = 1; i <= n; ++i) ds.AppendRecord({Variant(static_cast<std::int64_t>(i)), Variant("p" + std::to_string(i))});
}

// Each test gets its own folder, an initially undefined dataset and a writer already bound to it;
// the test defines the fields itself or through FillPeople.
class CellPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run in parallel processes out of each other's
    // folders. The folder is removed first, in case an earlier process with the same id left one
    // behind.
    dir = std::filesystem::temp_directory_path() /
          ("dvl_pipeline_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  std::filesystem::path dir;
  // Declared before the writer, so it is destroyed after it: the writer holds a pointer to this
  // dataset.
  TMemDataSet ds;
  TRecordingWriter writer;
};

}  // namespace

// Row numbers run through the whole file: header lines take rows 0 and 1, the titles row 2, the
// two records rows 3 and 4, the footer row 5. Header and footer texts sit in column 1, while
// titles and data start at column 0. WriteDataBegin comes before the title row, so the titles
// belong to the data part.
TEST_F(CellPipeline, CallbackOrderForHeaderTitlesRecordsAndFooter) {
  FillPeople(ds, 2);
  writer.SetFileName(Path("out.txt"));
  writer.Header().Add("H1");
  writer.Header().Add("H2");
  writer.Footer().Add("F1");
  writer.SetAddTitle(true);
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);

  const std::vector<std::string> expected = {
      "InternalFileCreate(out.txt)", "WriteFileBegin", "WriteDimensions(3,3)",
      "WriteColWidth(0,10)", "WriteColWidth(1,20)",
      "WriteHeader", "WriteRowStart", "WriteData(0,1,H1)", "WriteRowEnd",
      "WriteRowStart", "WriteData(1,1,H2)", "WriteRowEnd",
      "WriteDataBegin", "WriteRowStart", "WriteData(2,0,Id)", "WriteData(2,1,Name)", "WriteRowEnd",
      "WriteRowStart", "WriteData(3,0,1)", "WriteData(3,1,p1)", "WriteRowEnd",
      "WriteRowStart", "WriteData(4,0,2)", "WriteData(4,1,p2)", "WriteRowEnd",
      "WriteDataEnd", "WriteFooter", "WriteRowStart", "WriteData(5,1,F1)", "WriteRowEnd",
      "WriteFileEnd", "InternalFileClose"};
  // The whole log is compared, so an added, missing or moved callback fails here even when the
  // file's text stays the same.
  EXPECT_EQ(writer.Log, expected);
  EXPECT_EQ(ReadFile(Path("out.txt")), "H1;\nH2;\nId;Name;\n1;p1;\n2;p2;\nF1;\n");
  // Two header lines, one title row, two records and one footer line: the total counts every row
  // written, not just the records.
  EXPECT_EQ(writer.Statistic().TotalCount, 2 + 1 + 2 + 1);
  // Columns filled for the run are cleared again.
  EXPECT_EQ(writer.Columns().Count(), 0);
}

// 250 records at 100 per file give files of 100, 100 and 50 records, each with its own header,
// titles and footer.
TEST_F(CellPipeline, RowsPerFileSplitsIntoNumberedFilesEachComplete) {
  FillPeople(ds, 250);
  writer.SetFileName(Path("orders.txt"));
  writer.Header().Add("head");
  writer.Footer().Add("foot");
  writer.SetAddTitle(true);
  writer.SetRowsPerFile(100);
  std::vector<int> numbers;
  // The event only notes the file number and leaves the name alone, so the names checked below are
  // the default ones: the first file keeps its name and later ones get a three-digit number before
  // the extension.
  writer.OnGetFileName = [&](TObject*, int n, std::string&) { numbers.push_back(n); };
  // Skipped records do not count: skip every odd id above 250 (none) and id 0 (none), but
  // skip nothing else so the split points are exact.
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));

  // getline yields no extra empty line after the final line feed, so the sizes below are exact row
  // counts.
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
  };
  const auto a = lines(ReadFile(Path("orders.txt")));
  const auto b = lines(ReadFile(Path("orders001.txt")));
  const auto c = lines(ReadFile(Path("orders002.txt")));
  // Header, titles, 100 records and footer make 103 lines; the last file has 50 records and so 53
  // lines.
  ASSERT_EQ(a.size(), 103u);
  ASSERT_EQ(b.size(), 103u);
  ASSERT_EQ(c.size(), 53u);
  for (const auto* f : {&a, &b, &c}) {
    EXPECT_EQ(f->front(), "head;");
    EXPECT_EQ((*f)[1], "Id;Name;");
    EXPECT_EQ(f->back(), "foot;");
  }
  EXPECT_EQ(a[2], "1;p1;");
  EXPECT_EQ(b[2], "101;p101;");
  EXPECT_EQ(c[2], "201;p201;");
  EXPECT_EQ(c[51], "250;p250;");
}

TEST_F(CellPipeline, SkippedRecordsDoNotCountTowardsSplitting) {
  FillPeople(ds, 10);
  writer.SetFileName(Path("part.txt"));
  writer.SetRowsPerFile(3);
  // The handler reads the dataset's current record, which works because the event is raised while
  // the dataset stands on the record in question. Ids 2, 4, 6, 8 and 10 are accepted: three fill
  // the first file and two go into the second, so no third file is opened. Counting skipped
  // records would have split after id 3.
  writer.OnBeforeRecord = [&](TObject*, bool& accept) { accept = ds.FieldByName("Id").AsInteger() % 2 == 0; };
  writer.Execute();
  EXPECT_EQ(ReadFile(Path("part.txt")), "2;p2;\n4;p4;\n6;p6;\n");
  EXPECT_EQ(ReadFile(Path("part001.txt")), "8;p8;\n10;p10;\n");
  EXPECT_FALSE(FileExists(Path("part002.txt")));
}

TEST_F(CellPipeline, OnGetFileNameRenamesTheFirstFile) {
  FillPeople(ds, 1);
  writer.SetFileName(Path("a.txt"));
  // The name is a reference to the full path, so the handler must give back a path with its
  // folder. With one file the event comes with number 0 only.
  writer.OnGetFileName = [&](TObject*, int n, std::string& name) {
    EXPECT_EQ(n, 0);
    name = Path("renamed.txt");
  };
  writer.Execute();
  EXPECT_FALSE(FileExists(Path("a.txt")));
  EXPECT_EQ(ReadFile(Path("renamed.txt")), "1;p1;\n");
}

TEST_F(CellPipeline, MergeDataAppendsOnlyWhereTheWriterSupportsIt) {
  FillPeople(ds, 1);
  writer.SetFileName(Path("m.txt"));
  writer.SetOptions(writer.Options() + TDVOptions{soMergeData});
  {
    // Existing content makes the two outcomes distinguishable: "old" has to vanish when the writer
    // cannot merge.
    TFileStream f(Path("m.txt"), fmCreate);
    f.WriteString("old\n");
    f.Close();
  }
  writer.Execute();
  EXPECT_EQ(ReadFile(Path("m.txt")), "1;p1;\n");  // not mergeable: replaced
  // Same option, same file, only the writer's answer changes: the second run's record now follows
  // the one the first run left.
  writer.Mergeable = true;
  writer.Execute();
  EXPECT_EQ(ReadFile(Path("m.txt")), "1;p1;\n1;p1;\n");
}

// Reads the cell positions from the log, since the file shows only the order in which cells were
// written, not their row and column.
TEST_F(CellPipeline, LayoutsPlaceCellsAsDocumented) {
  FillPeople(ds, 2);
  writer.SetFileName(Path("l.txt"));
  writer.SetAddTitle(true);

  writer.SetLayout(elReversedColumnar);
  writer.Execute();
  std::vector<std::string> cells;
  for (const auto& e : writer.Log)
    if (e.rfind("WriteData(", 0) == 0) cells.push_back(e);
  // Each record is one output column; the last exported column comes first.
  EXPECT_EQ(cells, (std::vector<std::string>{"WriteData(0,0,Name)", "WriteData(1,0,Id)",
                                             "WriteData(0,1,p1)", "WriteData(1,1,1)",
                                             "WriteData(0,2,p2)", "WriteData(1,2,2)"}));
  // The dimensions turn with the layout: the two fields give two rows.
  EXPECT_NE(std::find(writer.Log.begin(), writer.Log.end(), "WriteDimensions(2,4)"), writer.Log.end());

  // Without this the cells of the first layout would still be in the log and be collected again.
  writer.Log.clear();
  // With two fields, a value's row is the record's index times 2 plus the field's index: the Name
  // of the second record lands in row 1 * 2 + 1 = 3. SetAddTitle is still on from above.
  writer.SetLayout(elTabularForm);
  writer.Execute();
  cells.clear();
  for (const auto& e : writer.Log)
    if (e.rfind("WriteData(", 0) == 0) cells.push_back(e);
  // No title row: each field is one row with its caption in column 0 and the value in
  // column AdditionalHeaderCount (1).
  EXPECT_EQ(cells, (std::vector<std::string>{"WriteData(0,0,Id)", "WriteData(0,1,1)",
                                             "WriteData(1,0,Name)", "WriteData(1,1,p1)",
                                             "WriteData(2,0,Id)", "WriteData(2,1,2)",
                                             "WriteData(3,0,Name)", "WriteData(3,1,p2)"}));
}

TEST_F(CellPipeline, BandOverThreeColumnsIsOneMergeCellAndAFiller) {
  ds.FieldDefs().Add("A", ftInteger);
  ds.FieldDefs().Add("B", ftInteger);
  ds.FieldDefs().Add("C", ftInteger);
  ds.FieldDefs().Add("D", ftInteger);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::int64_t{1}), Variant(std::int64_t{2}), Variant(std::int64_t{3}), Variant(std::int64_t{4})});
  for (const char* name : {"A", "B", "C", "D"}) {
    TDVLColumn* c = writer.Columns().Add();
    c->SetFieldName(name);
    c->Title().SetCaption(name);
    // A, B and C point at band 0, which is added after the loop; -1 leaves D without a band, and
    // that is where the filler cell comes from.
    c->SetBandIndex(name[0] == 'D' ? -1 : 0);
  }
  writer.Bands().Add()->SetCaption("ABC");
  writer.SetOptions(writer.Options() + TDVOptions{soExportBands, soBlankRowAfterCaptions});
  writer.SetAddTitle(true);
  int cellParams = 0;
  writer.OnGetCellParams = [&](TObject*, TField*, std::string&, TFont*, TAlignment&, TColor&, TCellType&) { ++cellParams; };
  writer.SetFileName(Path("b.txt"));
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);

  std::vector<std::string> firstRows;
  for (const auto& e : writer.Log)
    if (e.rfind("WriteData(", 0) == 0 || e.rfind("WriteMergeData(", 0) == 0) firstRows.push_back(e);
  // Two cells of the band row, four titles and four blank cells make ten; the data cells after
  // them are cut off. Should there be fewer than ten, resize adds empty strings and the comparison
  // below fails.
  firstRows.resize(10);
  EXPECT_EQ(firstRows, (std::vector<std::string>{
                           "WriteMergeData(0,0,3,ABC)", "WriteData(0,3,)",
                           "WriteData(1,0,A)", "WriteData(1,1,B)", "WriteData(1,2,C)", "WriteData(1,3,D)",
                           "WriteData(2,0,,nofont)", "WriteData(2,1,,nofont)", "WriteData(2,2,,nofont)",
                           "WriteData(2,3,,nofont)"}));
  // Filler, 4 titles and 4 data cells raise OnGetCellParams; the blank row (no font) does not.
  EXPECT_EQ(cellParams, 1 + 4 + 4);
  // The user's columns stay.
  EXPECT_EQ(writer.Columns().Count(), 4);
}

TEST_F(CellPipeline, AbortsFromOnAfterRecordAndOnProgress) {
  FillPeople(ds, 5);
  writer.SetFileName(Path("a.txt"));
  writer.SetKeepPartialOutput(true);  // what a cancelled run wrote is kept as a.txt.partial
  int seen = 0;
  // True for the second record written only. The record that raised the event is complete by then,
  // so both rows are in the file.
  writer.OnAfterRecord = [&](TObject*, bool& abort) { abort = ++seen == 2; };
  writer.Execute();
  EXPECT_EQ(writer.ExportResult(), erCanceled);
  EXPECT_EQ(ReadFile(Path("a.txt.partial")), "1;p1;\n2;p2;\n");  // stops after the current record

  // Taken away so that the second run can be stopped by OnProgress alone.
  writer.OnAfterRecord = nullptr;
  writer.OnProgress = [&](TObject*, int cur, int max, bool& abort) {
    EXPECT_EQ(max, 5);
    abort = cur == 2;
  };
  writer.Execute();
  EXPECT_EQ(writer.ExportResult(), erCanceled);
  // The partial file is replaced, not continued: it holds two rows again, not four.
  EXPECT_EQ(ReadFile(Path("a.txt.partial")), "1;p1;\n2;p2;\n");  // stops before the third record
  EXPECT_FALSE(std::filesystem::exists(Path("a.txt")));
}

// The records a cancelled run wrote are what its progress window shows at the end.
TEST_F(CellPipeline, ACancelledRunShowsTheRecordsWrittenNotTheTotal) {
  FillPeople(ds, 5);
  THeadlessUIServices ui([](const TMessageRecord&) {});
  // The run reports to the services installed for this thread, so the scope has to be in place
  // before Execute and last until the checks are done.
  TUIServicesScope scope(ui);
  writer.SetAnimatedStatus(true);
  writer.SetFileName(Path("a.txt"));
  // Record 1 is skipped and the run is stopped after record 3, so records 2 and 3 are written: the
  // window ends at 2 of 5, although the source had already moved to its third record.
  writer.OnBeforeRecord = [&](TObject*, bool& accept) { accept = ds.RecNo() != 1; };  // skipped: not written
  writer.OnAfterRecord = [&](TObject*, bool& abort) { abort = ds.RecNo() == 3; };
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCanceled);
  EXPECT_EQ(writer.Statistic().RecordsWritten, 2);
  ASSERT_EQ(ui.ProgressWindows().size(), 1u);
  EXPECT_EQ(ui.ProgressWindows()[0]->State->Position, 2);
  EXPECT_EQ(ui.ProgressWindows()[0]->Statuses.back(), "Data export was canceled by user. (2/5)");

  // The skipping handler stays, so this run writes 4 of the 5 records while the window ends at 5.
  // The services keep the window of the first run, which makes this one number 1.
  writer.OnAfterRecord = nullptr;
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);
  EXPECT_EQ(writer.Statistic().RecordsWritten, 4);
  EXPECT_EQ(ui.ProgressWindows()[1]->State->Position, 5);  // a completed run: the source's count
}

// soEscapeFormulas changes text cells of the writers that answer EscapesFormulas, after
// OnGetCellParams: a cell it made a formula stays one, a text it put there is escaped.
TEST_F(CellPipeline, EscapeFormulasReachesTheTextCellsOfWritersThatAskForIt) {
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("A", ftString, 20);
  ds.FieldDefs().Add("B", ftString, 20);
  ds.CreateDataSet();
  writer.SetOptions(writer.Options() + TDVOptions{soEscapeFormulas});
  writer.LogCells = false;
  // Works on both sides of the escaping rule: B gets a leading minus as text, and A becomes a
  // formula only when it reads "=2".
  writer.OnGetCellParams = [](TObject*, TField* field, std::string& text, TFont*, TAlignment&, TColor&,
                              TCellType& type) {
    if (field != nullptr && field->FieldName() == "B") text = "-" + text;
    if (field != nullptr && field->FieldName() == "A" && text == "=2") type = ctFormula;
  };
  struct Case {
    bool opensAsText;
    const char* a;
    const char* expected;
  };
  // The record is -1, the value of a, and "x", which the event turns into "-x". When the writer
  // asks for escaping, "=1" and "-x" get an apostrophe, but the number -1 does not, because only
  // text cells are changed. In the last case the event has made "=2" a formula, so it goes out as
  // it is.
  const Case cases[] = {
      {false, "=1", "-1;=1;-x;\n"},
      {true, "=1", "-1;'=1;'-x;\n"},
      {true, "=2", "-1;=2;'-x;\n"},  // made a formula by the event
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The fields stay defined while the record of the previous case goes, so each case exports
    // exactly one row.
    ds.EmptyDataSet();
    ds.AppendRecord({Variant(std::int64_t{-1}), Variant(c.a), Variant("x")});
    writer.OpensAsText = c.opensAsText;
    TMemoryStream out;
    writer.SaveToStream(&out);
    EXPECT_EQ(std::string(out.View()), c.expected);
  }
}

TEST_F(CellPipeline, MasterRecordWithDetailBlock) {
  FillPeople(ds, 2);
  TMemDataSet orders;
  orders.FieldDefs().Add("Person", ftInteger);
  orders.FieldDefs().Add("Item", ftString, 10);
  orders.CreateDataSet();
  orders.AppendRecord({Variant(std::int64_t{1}), Variant("apple")});
  orders.AppendRecord({Variant(std::int64_t{1}), Variant("pear")});
  // Ties the orders to the current person: as the writer moves through the master records, the
  // detail dataset shows only the orders whose Person equals that Id.
  TDataSource link;
  link.SetDataSet(&ds);
  orders.SetMasterFields("Person=Id");
  orders.SetMasterSource(&link);

  TDVLDataLevel* level = writer.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  writer.SetFileName(Path("d.txt"));
  writer.SetAddTitle(true);
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);
  // The detail block is written inside the open master row, so its titles follow "1;p1;" on the
  // same line. The empty line comes from the master row ending after the last detail row has
  // ended. The second person has no orders and gets no block, not even detail titles.
  EXPECT_EQ(ReadFile(Path("d.txt")),
            "Id;Name;\n"
            "1;p1;Person;Item;\n1;apple;\n1;pear;\n\n"
            "2;p2;\n");
  const auto skeleton = writer.Skeleton();
  // Seven entries come before the first record: file creation, file begin, dimensions, header,
  // data begin, and start and end of the title row. The thirteen taken here run from the first
  // master row's start to the second's, with three detail rows (titles, apple, pear) nested
  // inside.
  const std::vector<std::string> firstRecord(skeleton.begin() + 7, skeleton.begin() + 20);
  EXPECT_EQ(firstRecord, (std::vector<std::string>{
                             "WriteRowStart", "WriteDataLevelStart", "WriteDataBegin", "WriteRowStart",
                             "WriteRowEnd", "WriteRowStart", "WriteRowEnd", "WriteRowStart", "WriteRowEnd",
                             "WriteDataEnd", "WriteDataLevelEnd", "WriteRowEnd", "WriteRowStart"}));
  // Detail columns filled for the run are cleared again.
  EXPECT_EQ(level->Columns().Count(), 0);
}

TEST_F(CellPipeline, EmptySourceWithAndWithoutExportIfEmpty) {
  FillPeople(ds, 0);
  writer.SetFileName(Path("e.txt"));
  writer.Header().Add("H");
  writer.Execute();
  EXPECT_EQ(ReadFile(Path("e.txt")), "H;\n");

  // The file of the first run has to go, or the check that none was created would find the old
  // one.
  std::filesystem::remove(Path("e.txt"));
  writer.SetExportIfEmpty(false);
  writer.Log.clear();
  writer.Execute();
  EXPECT_FALSE(FileExists(Path("e.txt")));
  // The closing callbacks come even though InternalFileCreate was not called, so a writer's
  // overrides of these four must cope with no file having been opened. The header line is not
  // written either.
  EXPECT_EQ(writer.Skeleton(), (std::vector<std::string>{"WriteDataEnd", "WriteFooter", "WriteFileEnd",
                                                         "InternalFileClose"}));
}

TEST_F(CellPipeline, AFileThatCannotBeCreatedFailsTheRunNamingThePath) {
  FillPeople(ds, 1);
  {
    TFileStream f(Path("blocker"), fmCreate);
    f.Close();
  }
  // A regular file stands where the path needs a folder, so the folder cannot be made, whatever
  // rights the test runs with.
  const std::string target = Path("blocker") + "/sub/out.txt";  // a file where a folder must be
  writer.SetFileName(target);
  try {
    writer.Execute();
    // FAIL leaves the test function at once, so the result below is checked only after an
    // exception. A try block is used instead of EXPECT_THROW because the message has to be
    // examined.
    FAIL() << "expected an exception";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(Path("blocker")), std::string::npos) << e.what();
  }
  EXPECT_EQ(writer.ExportResult(), erFailed);
}

TEST_F(CellPipeline, SaveToStreamWritesIntoTheCallersStream) {
  FillPeople(ds, 3);
  TMemoryStream out;
  // Three records at two per file would otherwise be split into two outputs.
  writer.SetRowsPerFile(2);  // a caller's stream is never split
  writer.SaveToStream(&out);
  EXPECT_EQ(std::string(out.View()), "1;p1;\n2;p2;\n3;p3;\n");
  EXPECT_EQ(writer.ExportResult(), erCompleted);
}

TEST_F(CellPipeline, AWriteErrorOfTheStreamFailsTheRun) {
  // The rows come to 1784 bytes: 9 of 6 bytes, 90 of 8 and 101 of 10, far beyond the 64 given to
  // the stream. The small buffer makes the writer pass data on during the run instead of
  // collecting it all.
  FillPeople(ds, 200);
  TFailingStream out(64);
  writer.SetBufferSize(16);
  EXPECT_THROW(writer.SaveToStream(&out), EWriteError);
  EXPECT_EQ(writer.ExportResult(), erFailed);
}

TEST_F(CellPipeline, GroupingsOpenASheetPerValue) {
  FillPeople(ds, 3);
  writer.SetFileName(Path("g.txt"));
  TDVLGrouping* g = writer.Groupings().Add();
  g->SetExpression("Parity");
  // The handler supplies the group value, whatever the expression's text says: ids 1 and 2 give
  // "low" and id 3 gives "high".
  writer.OnExpression = [&](TObject*, TDVLGrouping*, Variant& value) {
    value = Variant(ds.FieldByName("Id").AsInteger() <= 2 ? "low" : "high");
  };
  writer.Execute();
  std::vector<std::string> sheets;
  for (const auto& e : writer.Log)
    if (e.rfind("Sheet", 0) == 0) sheets.push_back(e);
  // Records 1 and 2 share a value and so a sheet. A close comes before each open, even the first,
  // so a writer must accept InternalSheetClose when it has opened no sheet; the last sheet gets no
  // close of its own before the file ends.
  EXPECT_EQ(sheets, (std::vector<std::string>{"SheetClose", "SheetOpen(low)", "SheetClose", "SheetOpen(high)"}));
}

// An engine written to the engine contract alone (it overrides ApplyCellColors and nothing
// else) is asked for every data cell (data row from 0, exported column) and its changes reach
// the writer; an engine that says it has no colours is never asked.
TEST_F(CellPipeline, CellColoursComeFromEveryEngineThatDoesNotDeclineThem) {
  struct TContractEngine : TDVLDatasetDataEngine {
    std::vector<std::string> Calls;
    // Logs each request and centres column 1 only, so the test can tell a change that reached the
    // writer from a default.
    void ApplyCellColors(int ARow, int ACol, TAlignment& al, TFont*&, TColor&) override {
      Calls.push_back(std::to_string(ARow) + "," + std::to_string(ACol));
      if (ACol == 1) al = taCenter;
    }
  };
  // Inherits the logging ApplyCellColors, so a request made in spite of the refusal would show up
  // in Calls.
  struct TDecliningEngine : TContractEngine {
    bool HasCellColors() const override { return false; }
  };
  EXPECT_FALSE(TDVLDatasetDataEngine().HasCellColors());  // the built-in fast path
  FillPeople(ds, 2);
  std::vector<std::string> aligned;
  // The alignment seen here already includes the engine's change, because the engine is asked
  // before this event is raised.
  writer.OnGetCellParams = [&](TObject*, TField* field, TDVLString& text, TFont*, TAlignment& al, TColor&,
                               TCellType&) {
    if (field != nullptr) aligned.push_back(text + (al == taCenter ? ":center" : ""));
  };
  TContractEngine contract;
  TDecliningEngine declining;
  // The cast gives both list entries the same pointer type, without which the type of the list
  // could not be deduced.
  for (TContractEngine* engine : {&contract, static_cast<TContractEngine*>(&declining)}) {
    const bool colours = engine == &contract;
    engine->SetDataset(&ds);
    writer.SetColumnSource(csDataEngine);
    writer.SetDataEngine(engine);
    aligned.clear();
    writer.SetFileName(Path("out.txt"));
    writer.Execute();
    ASSERT_EQ(writer.ExportResult(), erCompleted);
    if (colours) {
      // No titles are exported, and rows count data records from 0: two records by two columns
      // make four requests, row by row.
      EXPECT_EQ(engine->Calls, (std::vector<std::string>{"0,0", "0,1", "1,0", "1,1"}));
      EXPECT_EQ(aligned, (std::vector<std::string>{"1", "p1:center", "2", "p2:center"}));
    } else {
      EXPECT_TRUE(engine->Calls.empty());
      EXPECT_EQ(aligned, (std::vector<std::string>{"1", "p1", "2", "p2"}));
    }
  }
}

// The user's columns outlive the dataset: after a run, completed or failed, no column
// points at a field.
TEST_F(CellPipeline, ColumnsPointAtNoFieldAfterARun) {
  FillPeople(ds, 2);
  writer.Columns().Add()->SetFieldName("Name");
  for (bool fails : {false, true}) {
    // Only Name is exported, so each record is 4 bytes ("p1;" and a line feed) and the two make 8:
    // the limit of 4 is too small for them, the other limit far larger than needed.
    TFailingStream out(fails ? 4 : 1 << 20);
    // A buffer of one byte keeps the output from waiting in memory, so the error arises while
    // records are being written and the columns are in use.
    writer.SetBufferSize(1);
    if (fails)
      EXPECT_THROW(writer.SaveToStream(&out), EWriteError);
    else
      writer.SaveToStream(&out);
    // A column the user added stays after the run, unlike those filled in for a run; the check
    // also guards the index used next.
    ASSERT_EQ(writer.Columns().Count(), 1);
    EXPECT_EQ(writer.Columns()[0].Field(), nullptr) << (fails ? "failed" : "completed");
  }
}
