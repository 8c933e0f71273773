// The DOCX writer's package and markup: the parts in their order, page setup, fonts and
// shading, band cells that span their columns, the document handed to OnBeforeWriteStream, and
// split files that are each a package of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/MemDataSet.h"
#include "platform/StringList.h"
#include "writers/Dvl2docx.h"
#include "writers/Dvlzipfile.h"

using namespace dvl;

namespace {

// Counts matches that do not overlap: each search resumes part.size() characters after the last
// hit, so part must not be empty or the search would stay at one place.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each test starts with a data set of two records (1, "one" and 2, "two") and a writer bound to
// it, and may change both before it calls Run(). ds is declared before docx, so it is destroyed
// after the writer that was given its address.
class DocxWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("A", ftInteger);
    ds.FieldDefs().Add("B", ftString, 20);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(std::int64_t{1}), Variant("one")});
    ds.AppendRecord({Variant(std::int64_t{2}), Variant("two")});
    docx.SetOptions(docx.Options() - TDVOptions{soShowMessage});
    docx.SetAnimatedStatus(false);
    docx.SetColumnSource(csDataSet);
    docx.SetDataSet(&ds);
  }
  // Runs the export into memory and returns the package.
  TZipArchive& Run() {
    TMemoryStream out;
    docx.SaveToStream(&out);
    package.LoadFromStream(out);
    return package;
  }
  // Reads from the package that the latest Run() loaded, so a test calls Run() first and calls it
  // again after changing a setting.
  std::string Part(const std::string& name) { return package.DecompressFileName(name); }

  TMemDataSet ds;
  TDravolinToWordX docx;
  TZipArchive package;
};

}  // namespace

TEST_F(DocxWriter, PackagePartsInTheirOrder) {
  Run();
  TStringList names;
  package.GetFileNames(names);
  // The comparison is by position, so a part that is added, dropped or moved fails the test even
  // if the package would still open.
  const std::vector<std::string> want = {"_rels/.rels", "docProps/app.xml", "docProps/core.xml", "word/theme/theme1.xml",
                                         "word/settings.xml", "word/webSettings.xml", "word/styles.xml",
                                         "[Content_Types].xml", "word/document.xml", "word/_rels/document.xml.rels",
                                         "word/fontTable.xml"};
  // ASSERT, because the loop below uses the index of each name for want as well.
  ASSERT_EQ(names.Count(), static_cast<int>(want.size()));
  for (int i = 0; i < names.Count(); ++i) EXPECT_EQ(names[i], want[static_cast<std::size_t>(i)]);
  // rfind with position 0 can match only at the very start, so nothing may stand before the XML
  // declaration.
  for (int i = 0; i < names.Count(); ++i)
    EXPECT_EQ(package.GetUncompressed(i).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n", 0), 0u)
        << names[i];
  EXPECT_EQ(docx.Extension(), ".DOCX");
  EXPECT_EQ(docx.DefaultFont().Name(), "Calibri");
  EXPECT_NE(Part("word/theme/theme1.xml").find("<a:latin typeface=\"Calibri\"/>"), std::string::npos);
  EXPECT_NE(Part("word/fontTable.xml").find("<w:font w:name=\"Calibri\"><w:charset w:val=\"01\"/>"), std::string::npos);
  EXPECT_NE(Part("docProps/core.xml").find("<dc:subject>Dravolin 5.0 (b75)</dc:subject>"), std::string::npos);
  // A table of two columns: its grid, then a row of two cells per record.
  const std::string body = Part("word/document.xml");
  // The character after each tag name matters: "<w:tr " does not count "<w:trPr>", and "<w:tc>"
  // does not count "<w:tcPr>". Two records of two columns give 2 rows and 4 cells, with no title
  // row.
  EXPECT_EQ(Count(body, "<w:gridCol "), 2u);
  EXPECT_EQ(Count(body, "<w:tr "), 2u);
  EXPECT_EQ(Count(body, "<w:tc>"), 4u);
  EXPECT_NE(body.find("<w:t xml:space=\"preserve\">two</w:t>"), std::string::npos);
  // With no section properties the table is followed directly by the end of the body.
  const std::string end = "\r\n</w:tbl>\r\n</w:body></w:document>";
  EXPECT_EQ(body.substr(body.size() - end.size()), end);
}

TEST_F(DocxWriter, PageSetup) {
  // Sizes are in twips, 1440 to the inch: a top margin of 1 becomes 1440 and a left margin of 0.5
  // becomes 720. With UseDefault the orientation, margins and zoom of 80 are all ignored and the
  // zoom is 120. Margins that are all 0 leave out w:pgMar, and the default orientation with no
  // margins leaves out the whole section.
  const struct {
    bool UseDefault;
    TDVLOrientation Orientation;
    float Top, Left;
    int Zoom;
    std::string Zoomed, Section;  // the settings' zoom, the section properties ("" for none)
  } cases[] = {
      {true, emLandscape, 1, 1, 80, "w:percent=\"120\"", ""},
      {false, emLandscape, 0, 0, 80, "w:percent=\"80\"",
       "<w:sectPr w:rsidR=\"00355E61\" w:rsidRPr=\"00355E61\"><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"
       "<w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr>"},
      {false, emPortrait, 1, 0.5f, 100, "w:percent=\"100\"",
       "<w:sectPr w:rsidR=\"00355E61\" w:rsidRPr=\"00355E61\"><w:pgSz w:w=\"11906\" w:h=\"16838\" w:orient=\"portrait\"/>"
       "<w:pgMar w:top=\"1440\" w:right=\"0\" w:bottom=\"0\" w:left=\"720\"/>"
       "<w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr>"},
      {false, emDefault, 0, 0, 100, "w:percent=\"100\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Section);
    docx.PageSetup().SetUseDefault(c.UseDefault);
    docx.PageSetup().SetOrientation(c.Orientation);
    docx.PageSetup().SetMeasure(emInch);
    // Right and bottom are not set in any case, so they are 0 in the one case that writes w:pgMar.
    docx.PageSetup().SetTopMargin(c.Top);
    docx.PageSetup().SetLeftMargin(c.Left);
    docx.PageSetup().SetZoom(c.Zoom);
    // The cases share one data set, so its cursor goes back to the first record before the next
    // export.
    ds.First();
    Run();
    EXPECT_NE(Part("word/settings.xml").find(c.Zoomed), std::string::npos);
    const std::string body = Part("word/document.xml");
    if (c.Section.empty()) {
      EXPECT_EQ(body.find("<w:sectPr"), std::string::npos);
    } else {
      // The closing body tag is part of the search, so the section properties must be the last
      // thing in the body.
      EXPECT_NE(body.find(c.Section + "</w:body>"), std::string::npos) << body.substr(body.size() - 300);
    }
  }
}

// With soColorsFonts a cell's font becomes run properties (no size for 8 points, no font name
// for Calibri) and its colour the cell's shading (none for white).
TEST_F(DocxWriter, FontsAndShading) {
  for (const char* name : {"A", "B"}) docx.Columns().Add()->SetFieldName(name);
  TFont& a = docx.Columns()[0].Font();
  // The ampersand has to come out as &amp; both in the document's attributes and in the font
  // table, or those parts would not be well-formed XML.
  a.SetName("Courier & Co");
  // w:sz counts half-points, so 10 points are written as 20.
  a.SetSize(10);
  a.SetStyle(TFontStyles{fsBold, fsUnderline});
  a.SetColor(clRed);
  docx.Columns()[0].SetColor(clYellow);
  TFont& b = docx.Columns()[1].Font();
  b.SetName("Calibri");
  // Column B has the two values that are left out, Calibri and 8 points, and a white colour, so
  // its cells show that nothing is written for them.
  b.SetSize(8);
  docx.Columns()[1].SetColor(clWhite);
  docx.SetOptions(docx.Options() + TDVOptions{soColorsFonts});
  Run();
  const std::string body = Part("word/document.xml");
  EXPECT_EQ(Count(body, "<w:rPr><w:rFonts w:ascii=\"Courier &amp; Co\" w:hAnsi=\"Courier &amp; Co\" w:cs=\"Courier &amp; Co\"/>"
                        "<w:b/><w:color w:val=\"ff0000\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/><w:u w:val=\"single\"/></w:rPr>"),
            4u);  // two records, each in the paragraph's and the run's properties
  EXPECT_EQ(Count(body, "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"ffff00\"/>"), 2u);
  // Counting shadings of any colour gives the same 2 as counting the yellow ones, which proves
  // that the white cells of column B have none.
  EXPECT_EQ(Count(body, "<w:shd "), 2u);
  EXPECT_EQ(Count(body, "<w:t xml:space=\"preserve\">one</w:t>"), 1u);
  // The Calibri 8 cell has no run properties at all.
  EXPECT_NE(body.find("<w:p w:rsidR=\"00787145\" w:rsidRPr=\"00787145\" w:rsidRDefault=\"00147792\"><w:r>"
                      "<w:t xml:space=\"preserve\">one</w:t></w:r></w:p>"),
            std::string::npos);
  EXPECT_NE(Part("word/fontTable.xml").find("<w:font w:name=\"Courier &amp; Co\">"), std::string::npos);
}

TEST_F(DocxWriter, BandCellsSpanTheirColumns) {
  for (const char* name : {"A", "B"}) docx.Columns().Add()->SetFieldName(name);
  // Both columns name band 0, the first one added below, so its caption becomes one cell across
  // two grid columns.
  docx.Columns()[0].SetBandIndex(0);
  docx.Columns()[1].SetBandIndex(0);
  docx.Bands().Add()->SetCaption("Both");
  docx.SetOptions(docx.Options() + TDVOptions{soExportBands});
  docx.SetAddTitle(true);
  Run();
  const std::string body = Part("word/document.xml");
  EXPECT_EQ(Count(body, "<w:gridSpan w:val=\"2\"/>"), 1u);
  // The span belongs to the cell's properties, which come before the cell's text.
  EXPECT_LT(body.find("<w:gridSpan w:val=\"2\"/>"), body.find(">Both<"));
  EXPECT_EQ(Count(body, "<w:tc>"), 1u + 2u + 4u);  // band, titles, records
}

TEST_F(DocxWriter, OnBeforeWriteStreamGetsTheWholeDocument) {
  std::string seen;
  docx.OnBeforeWriteStream = [&](TObject*, std::unique_ptr<TStream>& stream) {
    // Reading takes the text out of the stream, and the assignment then frees that stream and
    // hands the writer another. The writer has to go on with the new one, so the part must hold
    // exactly the replacement.
    seen = stream->ReadRemaining();
    stream = std::make_unique<TStringStream>("<replaced/>");
  };
  Run();
  EXPECT_NE(seen.find("<w:t xml:space=\"preserve\">two</w:t>"), std::string::npos);
  // 22 is the length of the two closing tags, so the handler saw the document complete to its end.
  EXPECT_EQ(seen.substr(seen.size() - 22), "</w:body></w:document>");
  EXPECT_EQ(Part("word/document.xml"), "<replaced/>");
}

// Bytes are no text: a BLOB is its base64, bytes in a text field that are not UTF-8 are
// repaired and counted, so the part stays UTF-8.
TEST(DocxValues, BytesAsBase64AndBrokenTextRepaired) {
  TMemDataSet ds;
  ds.FieldDefs().Add("B", ftBlob);
  ds.FieldDefs().Add("M", ftMemo);
  ds.CreateDataSet();
  // The explicit length of 4 keeps the leading zero byte, which would otherwise end the literal.
  // The bytes 00 FF 0D 0A are AP8NCg== in base64. In the memo, FF cannot occur in UTF-8, so it
  // becomes U+FFFD, the bytes EF BF BD, between a and b.
  ds.AppendRecord({Variant(std::string("\x00\xFF\r\n", 4)), Variant(TBytes{'a', 0xFF, 'b'})});
  TDravolinToWordX docx;
  docx.SetOptions(docx.Options() - TDVOptions{soShowMessage});
  docx.SetAnimatedStatus(false);
  docx.SetColumnSource(csDataSet);
  docx.SetDataSet(&ds);
  TMemoryStream out;
  docx.SaveToStream(&out);
  TZipArchive package;
  package.LoadFromStream(out);
  const std::string body = package.DecompressFileName("word/document.xml");
  EXPECT_NE(body.find(">AP8NCg==</w:t>"), std::string::npos);
  EXPECT_NE(body.find(">a\xEF\xBF\xBD" "b</w:t>"), std::string::npos);
  // Only the memo counts as repaired; the FF in the BLOB is encoded and not changed.
  EXPECT_EQ(docx.Statistic().Changes[chRepairedUTF8], 1);
}

TEST_F(DocxWriter, SplitFilesAreEachAPackage) {
  const auto dir = std::filesystem::temp_directory_path() / ("dvl_docx_split_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // With the two records of the fixture this makes five, so at two rows per file the split is 2, 2
  // and 1.
  for (int i = 3; i <= 5; ++i) ds.AppendRecord({Variant(std::int64_t{i}), Variant("more")});
  docx.SetRowsPerFile(2);
  docx.SetFileName((dir / "part.docx").string());
  docx.Execute();
  ASSERT_EQ(docx.ExportResult(), erCompleted);
  int rows = 0;
  // The first file keeps the given name, and the later ones get a three-digit number before the
  // extension.
  for (const char* name : {"part.docx", "part001.docx", "part002.docx"}) {
    TZipArchive part;
    part.LoadFromFile((dir / name).string());
    // Loading each file on its own and finding its document part shows that none depends on
    // another file.
    rows += static_cast<int>(Count(part.DecompressFileName("word/document.xml"), "<w:tr "));
  }
  EXPECT_EQ(rows, 5);
  std::filesystem::remove_all(dir);
}
