// PDF documents read back by poppler and qpdf: every document passes `qpdf --check` without a
// warning; `pdftotext` gives the cell texts in order (Latin-1, Cyrillic and Greek as
// themselves, through the embedded font's ToUnicode map); `pdffonts` lists the embedded fonts
// as embedded with a map; `pdftotext -bbox` shows long texts wrapped inside their column;
// `pdftoppm` shows pictures in their cells; `pdfinfo` reads the document information and the
// page size; a long table has as many full pages as the page height asks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Text.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2pdf.h"

using namespace dvl;
using dvltest::ReadFile;

namespace {

// Each test fills or opens a dataset, exports it through the fixture's writer into a directory of
// its own, and then asks an embedded Python script about the file. The script runs one
// command-line tool and leaves its findings in a text file, which the test compares with values
// taken from the source data. An export must therefore come before the inspection of the same file
// name. The writer keeps its settings between the exports of one test, so the tests that loop over
// cases set again what differs from case to case.
constexpr const char* kPython = "/usr/bin/python3";

// Runs one poppler or qpdf tool on a PDF and writes what the test compares:
//   check: "ok", or qpdf's complaint
//   text: pdftotext -layout (pages separated by form feeds)
//   fonts: "name embedded unicode" for each font
//   info: pdfinfo's lines
//   words: "xmin xmax ymin word" for each word of page 1
//   pixel X Y W H: the mean colour "r g b" of a region of page 1 rendered at 72 dpi
constexpr const char* kInspect = R"PY(import os, re, subprocess, sys
what, path, out = sys.argv[1], sys.argv[2], sys.argv[-1]
def run(argv):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')
result = ''
if what == 'check':
    code, o, e = run(['qpdf', '--check', path])
    clean = code == 0 and 'WARNING' not in (o + e).upper() and 'No syntax or stream encoding errors found' in o
    result = 'ok' if clean else 'qpdf %d: %s %s' % (code, o, e)
elif what == 'text':
    code, o, e = run(['pdftotext', '-layout', '-enc', 'UTF-8', path, '-'])
    result = o if code == 0 and not e else 'pdftotext failed: ' + e
elif what == 'fonts':
    code, o, e = run(['pdffonts', path])
    for line in o.splitlines()[2:]:
        cols = line.split()
        result += '%s %s %s\n' % (cols[0], cols[-5], cols[-3])
    if e: result += 'error: ' + e
elif what == 'info':
    code, o, e = run(['pdfinfo', '-enc', 'UTF-8', path])
    result = o + e
elif what == 'words':
    code, o, e = run(['pdftotext', '-bbox', '-f', '1', '-l', '1', path, '-'])
    for m in re.finditer(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>', o):
        result += '%s %s %s %s\n' % (m.group(1), m.group(3), m.group(2), m.group(4))
elif what == 'pixel':
    x, y, w, h = map(int, sys.argv[3:7])
    base = out + '.page'
    run(['pdftoppm', '-r', '72', '-f', '1', '-l', '1', '-singlefile', path, base])
    data = open(base + '.ppm', 'rb').read()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    total = [0, 0, 0]
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            i = (yy * width + xx) * 3
            for k in range(3): total[k] += pixels[i + k]
    result = ' '.join(str(t // (w * h)) for t in total)
with open(out, 'w', encoding='utf-8') as f:
    f.write(result)
)PY";

// googletest builds a new fixture object for each test, so writer settings do not pass from one
// test to the next.
class PdfReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so a machine lacking one of the
    // tools reports a skip instead of a failure.
    for (const char* program : {kPython, "/usr/bin/qpdf", "/usr/bin/pdftotext", "/usr/bin/pdffonts",
                                "/usr/bin/pdfinfo", "/usr/bin/pdftoppm"})
      if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    // FormatSettings() gives access to settings shared beyond this fixture. The old value has to
    // be copied before the next line overwrites it.
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    // The process id and the test name keep the directories apart when several test processes run
    // at once.
    dir = std::filesystem::temp_directory_path() /
          ("dvl_pdf_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are used again, so a directory of the same name may be left from an earlier run;
    // its old files must not be taken for new results.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    { std::ofstream(Path("inspect.py")) << kInspect; }
    // The tests later add to or subtract from Options() and do not replace the set, so this
    // removal stays in force for all their exports.
    pdf.SetOptions(pdf.Options() - TDVOptions{soShowMessage});
    pdf.SetAnimatedStatus(false);
    pdf.SetColumnSource(csDataSet);
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // The source is handed over by address and must live until Execute has returned. A failed ASSERT
  // here leaves only this helper; the calling test goes on.
  void Export(TDataSet& source, const std::string& name) {
    pdf.SetDataSet(&source);
    pdf.SetFileName(Path(name));
    pdf.Execute();
    ASSERT_EQ(pdf.ExportResult(), erCompleted);
  }

  // The script takes its output path from the last argument, so the extra arguments, such as the
  // four numbers of a pixel region, go between the PDF and the output path.
  std::string Inspect(const std::string& what, const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {kPython, Path("inspect.py"), what, Path(file)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The result of "text" on "wrap.pdf" goes to "wrap.pdf.text". A second inspection of the same
    // kind overwrites the first, which has been read by then.
    const std::string out = Path(file + "." + what);
    argv.push_back(out);
    // An ASSERT needs a void function, hence EXPECT. A qpdf complaint comes back as the result
    // text, while an uncaught Python exception ends the script with a nonzero status and fails
    // here.
    EXPECT_EQ(RunProgram(argv), 0) << what << " " << file;
    return ReadFile(out);
  }

  // Each text is found in the extracted text after the one before it.
  static void ExpectInOrder(const std::string& text, const std::vector<std::string>& expected, const std::string& what) {
    std::size_t at = 0;
    for (const std::string& e : expected) {
      const std::size_t found = text.find(e, at);
      ASSERT_NE(found, std::string::npos) << what << ": \"" << e << "\" missing after offset " << at;
      // The next search starts behind this match: a 4-byte text found at 10 moves the offset to
      // 14. A text listed twice must therefore occur twice.
      at = found + e.size();
    }
  }

  TFormatSettings saved;
  std::filesystem::path dir;
  // Carries its settings from one Export to the next within a test.
  TDravolinToPDF pdf;
};

// The sample's company names as drawn: the installed fonts (Liberation, DejaVu) have no
// ideographs, which become "?"; tabs are blanks.
std::vector<std::string> SampleCompanies(TSQLiteDataSet& ds, int& replaced) {
  std::vector<std::string> companies;
  replaced = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string name;
    bool changed = false;
    const std::string company = ds.FieldByName("Company").AsString();
    for (const char32_t c : CodePoints(company)) {
      // Covers U+2E80 to U+9FFF, for example U+4E2D; a character from U+A000 on is left as it is.
      const bool ideograph = c >= 0x2E80 && c < 0xA000;
      changed = changed || ideograph;
      AppendUtf8(name, ideograph ? U'?' : c == '\t' ? U' ' : c);  // a tab is drawn as a blank
    }
    // Adds 0 or 1 per company, so a name with eight ideographs counts once, and a name changed
    // only by a tab does not count.
    replaced += changed;
    companies.push_back(name);
  }
  return companies;
}

TEST_F(PdfReadback, SampleDocumentsPassQpdfAndShowTheirTextsInOrder) {
  TSQLiteDataSet customers;
  customers.SetDatabaseName(SampleDatabasePath());
  customers.SetSQLText("SELECT CustomerID, Company, City, Country, Notes, Picture FROM customers ORDER BY CustomerID");
  customers.Open();
  int replaced = 0;
  const std::vector<std::string> companies = SampleCompanies(customers, replaced);
  // With no replaced name in the sample, the later lower bound on the change counter would be zero
  // and prove nothing.
  ASSERT_GT(replaced, 0);
  TSQLiteDataSet orders;
  orders.SetDatabaseName(SampleDatabasePath());
  // The parameter has the name of the master's key field, which ties the orders to the current
  // customer through the link below.
  orders.SetSQLText("SELECT OrderID, ShipVia, Total FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID");
  TDataSource link;
  link.SetDataSet(&customers);
  orders.SetMasterSource(&link);
  orders.Open();

  const struct {
    const char* name;
    bool landscape, colours, detail;
    TDVLPDFPageLayout layout;
  } cases[] = {
      {"plain", false, false, false, eplDefault},
      {"colours", false, true, false, eplTwoColumnLeft},
      {"landscape", true, true, false, eplSinglePage},
      {"detail", false, true, true, eplDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The portrait "detail" case follows the landscape one on the same writer, so orientation and
    // default flag are set in both directions.
    pdf.PageSetup().SetOrientation(c.landscape ? emLandscape : emPortrait);
    pdf.PageSetup().SetUseDefault(!c.landscape);
    pdf.PageSetup().SetLeftMargin(36);
    pdf.PageSetup().SetTopMargin(24);
    pdf.PageSetup().SetBottomMargin(24);
    pdf.SetPageLayout(c.layout);
    pdf.SetOptions(c.colours ? pdf.Options() + TDVOptions{soColorsFonts} : pdf.Options() - TDVOptions{soColorsFonts});
    if (c.colours) pdf.ExportStyle().SetStyle(esMarine);
    if (pdf.DetailSources().Count() > 0) pdf.DetailSources().Clear();
    if (c.detail) {
      TDVLDataLevel* level = pdf.DetailSources().Add();
      level->SetColumnSource(csDataSet);
      level->SetDataSet(&orders);
    }
    pdf.Header().Clear();
    // Parentheses delimit strings in PDF syntax and the backslash escapes, so this title comes
    // back whole only if the writer escapes it.
    pdf.Header().Add("Customers (all) \\ 2024");
    pdf.SetKeyGenerator("Customers (sample)");
    pdf.SetAddTitle(true);
    const std::string file = std::string(c.name) + ".pdf";
    Export(customers, file);
    EXPECT_EQ(Inspect("check", file), "ok");

    // This is only a lower bound: replaced counts names in one column, while the counter covers
    // the whole export, with the notes and other columns.
    EXPECT_GE(pdf.Statistic().Changes[chNotInCharacterSet], replaced);
    const std::string text = Inspect("text", file);
    std::vector<std::string> expected = {"Customers (all) \\ 2024", "CustomerID", "Company", "City"};
    expected.insert(expected.end(), companies.begin(), companies.end());
    ExpectInOrder(text, expected, c.name);
    // The search starts again at the top, so this shows the detail titles somewhere after the
    // first company.
    if (c.detail) ExpectInOrder(text, {companies[0], "OrderID", "ShipVia"}, "detail titles");

    const std::string info = Inspect("info", file);
    // The document title is expected from the key generator, not from the header line. The run of
    // blanks is pdfinfo's own alignment. In the size below, two letter sheets side by side give 2
    // x 612 = 1224 points in portrait and 2 x 792 = 1584 in landscape.
    EXPECT_NE(info.find("Title:           Customers (sample)"), std::string::npos) << info;
    // The table is wider than a sheet: the page is two sheets wide.
    EXPECT_NE(info.find(c.landscape ? "Page size:       1584 x 612 pts" : "Page size:       1224 x 792 pts"),
              std::string::npos)
        << info;
  }
}

TEST_F(PdfReadback, LatinCyrillicAndGreekTextsExtractAsThemselves) {
  TMemDataSet ds;
  ds.FieldDefs().Add("T", ftString, 40);
  ds.CreateDataSet();
  const std::vector<std::string> texts = {
      "Grüße aus Ærø, façade, naïve – 12 €", "Привет, мир! Ёлка", "Καλημέρα κόσμε, ΑΒΓΔ", "a(b)c\\d (x) ))",
      "Łódź, Šiauliai, Ğ",
  };
  for (const std::string& t : texts) ds.AppendRecord({Variant(t)});
  // Without the title row the extracted lines are the data alone and can be compared as one list.
  pdf.SetAddTitle(false);
  Export(ds, "scripts.pdf");
  EXPECT_EQ(Inspect("check", "scripts.pdf"), "ok");
  std::stringstream lines(Inspect("text", "scripts.pdf"));
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);) {
    // The form feed that ends a page stands at the start of the next line read, so it is stripped
    // with the indentation that -layout produces. A line with nothing else gives npos and is
    // dropped.
    const std::size_t first = line.find_first_not_of(" \f"), last = line.find_last_not_of(' ');
    if (first != std::string::npos) read.push_back(line.substr(first, last - first + 1));
  }
  EXPECT_EQ(read, texts);
  EXPECT_EQ(pdf.Statistic().TotalChanges(), 0) << pdf.Statistic().ChangeSummary();

  // The standard font draws what WinAnsiEncoding has; the rest comes from the embedded family.
  const std::string fonts = Inspect("fonts", "scripts.pdf");
  // The two words are the embedded and the Unicode map columns. The script counts them from the
  // end of the line, because a font type such as "Type 1" contains a blank.
  EXPECT_NE(fonts.find("Helvetica no no"), std::string::npos) << fonts;
  // A substring search also accepts a subset prefix before the font name.
  EXPECT_NE(fonts.find("LiberationSans yes yes"), std::string::npos) << fonts;
}

TEST_F(PdfReadback, FontsOfCodePageCharacterSetsShowTheirAlphabets) {
  const struct {
    TFontCharset charset;
    std::vector<std::string> texts;
    const char* font;
  } cases[] = {
      {RUSSIAN_CHARSET, {"Привет, мир! Ёлка", "plain, € and ü"}, "Helvetica-Russian"},
      {GREEK_CHARSET, {"Καλημέρα κόσμε", "ΆΈΉ ΰ ς"}, "Helvetica-Greek"},
      {EASTEUROPE_CHARSET, {"Łódź, Żółć", "Šďť Ő ű"}, "Helvetica-EastEurope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    TMemDataSet ds;
    ds.FieldDefs().Add("T", ftString, 40);
    ds.CreateDataSet();
    for (const std::string& t : c.texts) ds.AppendRecord({Variant(t)});
    pdf.SetAddTitle(false);
    // The same file name serves all three character sets; each result is read before the next
    // export replaces it.
    pdf.DefaultFont().SetCharset(c.charset);
    Export(ds, "charset.pdf");
    EXPECT_EQ(Inspect("check", "charset.pdf"), "ok");
    std::stringstream lines(Inspect("text", "charset.pdf"));
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t first = line.find_first_not_of(" \f"), last = line.find_last_not_of(' ');
      if (first != std::string::npos) read.push_back(line.substr(first, last - first + 1));
    }
    EXPECT_EQ(read, c.texts);
    // The Russian case includes "ü", which Windows-1251 lacks, and still expects no replaced
    // character.
    EXPECT_EQ(pdf.Statistic().TotalChanges(), 0) << pdf.Statistic().ChangeSummary();
    const std::string fonts = Inspect("fonts", "charset.pdf");
    EXPECT_NE(fonts.find(std::string(c.font) + " yes yes"), std::string::npos) << fonts;
  }
}

TEST_F(PdfReadback, CharactersNoFontHasAreQuestionMarksAndCounted) {
  TMemDataSet ds;
  ds.FieldDefs().Add("T", ftString, 40);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("private \xF4\x8F\xBF\xBD end")});  // U+10FFFD: in no font
  // The blank after \x07 also ends the hexadecimal escape, which would otherwise take in any hex
  // digits that follow.
  ds.AppendRecord({Variant("bell\x07 tab\tend")});
  pdf.SetAddTitle(false);
  Export(ds, "missing.pdf");
  EXPECT_EQ(Inspect("check", "missing.pdf"), "ok");
  const std::string text = Inspect("text", "missing.pdf");
  // "bell" and "tab end" are looked for separately, so the test leaves open what is drawn for the
  // bell character.
  ExpectInOrder(text, {"private ? end", "bell", "tab end"}, "replaced");
  EXPECT_EQ(pdf.Statistic().Changes[chNotInCharacterSet], 1);
  // Only the bell counts; the tab in the same text is drawn as a blank and is not reported as a
  // change.
  EXPECT_EQ(pdf.Statistic().Changes[chControlCharacter], 1);
}

TEST_F(PdfReadback, LongTextsWrapInsideTheirColumn) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Note", ftString, 12);  // 96 points wide
  ds.FieldDefs().Add("Next", ftString, 10);
  ds.CreateDataSet();
  const std::string note =
      "The quick brown fox jumps over the lazy dog again and again until Supercalifragilisticexpialidocious ends";
  ds.AppendRecord({Variant(note), Variant("NEXTCELL")});
  ds.AppendRecord({Variant("short"), Variant("SECOND")});
  pdf.SetAddTitle(false);
  Export(ds, "wrap.pdf");
  EXPECT_EQ(Inspect("check", "wrap.pdf"), "ok");

  std::stringstream words(Inspect("words", "wrap.pdf"));
  double nextLeft = 0, firstRowBottom = 0, secondTop = 0;
  std::string joined;
  struct TWord {
    double xmin, xmax, ymin;
    std::string text;
  };
  std::vector<TWord> all;
  // Reads in the script's order, xmin, xmax, ymin, word, and stops when the stream runs out.
  for (TWord w; words >> w.xmin >> w.xmax >> w.ymin >> w.text;) all.push_back(w);
  // The neighbour's left edge must be known before any word of the note can be measured against
  // it, hence two passes.
  for (const TWord& w : all) {
    if (w.text == "NEXTCELL") nextLeft = w.xmin;
    if (w.text == "SECOND") secondTop = w.ymin;
  }
  // If the neighbouring cell was not found the edge is still 0, and every comparison below would
  // mislead.
  ASSERT_GT(nextLeft, 0);
  for (const TWord& w : all) {
    if (w.text == "NEXTCELL" || w.text == "SECOND" || w.text == "short") continue;
    EXPECT_LT(w.xmax, nextLeft) << w.text << " runs into the next column";
    // Vertical positions grow downwards, so the maximum belongs to the lowest wrapped line. It is
    // that line's top edge, compared below with the top of the second row.
    firstRowBottom = std::max(firstRowBottom, w.ymin);
    joined += w.text;
  }
  EXPECT_LT(firstRowBottom, secondTop) << "the next row is drawn over the wrapped lines";
  std::string plain;
  for (const char c : note)
    if (c != ' ') plain += c;
  // The 34-letter word would have under 3 points per letter in 96 points, so it is expected in
  // pieces. Comparing without blanks makes the break positions irrelevant but still shows a letter
  // lost, doubled or out of order.
  EXPECT_EQ(joined, plain);
}

TEST_F(PdfReadback, TenThousandRowsFillWholePages) {
  TMemDataSet ds;
  ds.FieldDefs().Add("N", ftInteger);
  ds.FieldDefs().Add("T", ftString, 20);
  ds.CreateDataSet();
  constexpr int kRows = 10000;
  for (int i = 1; i <= kRows; ++i) ds.AppendRecord({Variant(i), Variant("row " + std::to_string(i))});
  pdf.SetAddTitle(true);
  Export(ds, "long.pdf");
  // Rows of 20 points from 10 points below the top to 10 points above the bottom of a letter page.
  const int perPage = (792 - 20) / 20;
  // Rounds up, with the title as one more row: 772 / 20 gives 38 rows per page, and (10001 + 37) /
  // 38 gives 264 pages.
  const int pages = (kRows + 1 + perPage - 1) / perPage;
  EXPECT_EQ(pdf.PageCount(), pages);
  EXPECT_EQ(Inspect("check", "long.pdf"), "ok");
  const std::string info = Inspect("info", "long.pdf");
  // The line feed after the number keeps 264 from matching a longer number such as 2640.
  EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info;

  const std::string text = Inspect("text", "long.pdf");
  std::stringstream pageTexts(text);
  int page = 0, next = 1;
  // Form feeds separate the pages. The page limit ignores anything after the last one, and missing
  // pages show up in the final count.
  for (std::string pageText; std::getline(pageTexts, pageText, '\f') && page < pages; ++page) {
    std::stringstream lines(pageText);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("row ") == std::string::npos) continue;
      // The counter runs on across pages, so a row dropped or repeated at a page break fails at
      // once.
      ASSERT_EQ(std::stoi(line.substr(line.find("row ") + 4)), next) << "page " << page + 1 << ": " << line;
      ++next;
      ++rows;
    }
    // The title takes one place on the first page, leaving 37 rows; middle pages hold 38, and the
    // last holds 10001 - 38 x 263 = 7.
    const int expected = page == 0 ? perPage - 1 : page + 1 < pages ? perPage : (kRows + 1) - perPage * (pages - 1);
    EXPECT_EQ(rows, expected) << "page " << page + 1;
  }
  EXPECT_EQ(next, kRows + 1);
}

TEST_F(PdfReadback, PicturesAppearInTheirCells) {
  TMemDataSet ds;
  ds.FieldDefs().Add("P", ftGraphic);
  ds.FieldDefs().Add("T", ftString, 10);
  ds.CreateDataSet();
  // Makes a picture of one solid colour, so that the mean of a region inside it is exactly that
  // colour.
  const auto png = [](int width, int height, TColor color) {
    TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, color);
    const TBytes bytes = bitmap.SaveToPng();
    return bytes;
  };
  ds.AppendRecord({Variant(png(40, 30, clRed)), Variant("red")});
  ds.AppendRecord({Variant(png(40, 60, clLime)), Variant("green")});
  pdf.SetAddTitle(false);
  pdf.SetOptions(pdf.Options() - TDVOptions{soColLines, soRowLines});
  // The filter changes only how the image data is encoded, so the same pixels are expected each
  // time.
  for (const TPDFFilterDecode filter : {fdFlate, fdASCIIHex, fdASCII85}) {
    SCOPED_TRACE(EnumName(filter));
    pdf.SetImageDecode(filter);
    Export(ds, "pictures.pdf");
    EXPECT_EQ(Inspect("check", "pictures.pdf"), "ok");
    // The first picture at 11, 11 (edge and padding); its row is 32 points high, so the second
    // starts at 43 and runs to 103.
    EXPECT_EQ(Inspect("pixel", "pictures.pdf", {"15", "15", "30", "22"}), "255 0 0");
    // At 72 dpi a pixel is a point. The region spans 15 to 44 across and 47 to 98 down, inside the
    // picture's 11 to 50 and 43 to 102, clear of its edges.
    EXPECT_EQ(Inspect("pixel", "pictures.pdf", {"15", "47", "30", "52"}), "0 255 0");
    // Below the second picture the page must be blank. The script's division rounds down, so a
    // mean of 255 requires every pixel to be fully white.
    EXPECT_EQ(Inspect("pixel", "pictures.pdf", {"15", "106", "30", "10"}), "255 255 255");
  }
}

}  // namespace
