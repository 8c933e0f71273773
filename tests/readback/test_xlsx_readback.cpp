// Workbooks of the XLSX writer read back by third-party readers: Python's zipfile and unzip
// test every archive and every XML part is parsed; openpyxl (warnings are errors) reads the
// cells with their types, fonts, fills, merged ranges, the pictures (through Pillow: anchors
// and sizes) and the sheets of a merged workbook; LibreOffice converts the sheets to CSV
// ("Calc MS Excel 2007 XML" import filter).
//
// What the readers cannot show: openpyxl (3.0) hands on a text's escape forms ("_x0001_") as
// they stand, so the read-back script has it decode its shared strings as the format says;
// LibreOffice's CSV has no empty text and prints numbers with at most 15 significant digits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/Dvlutils.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Text.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2xlsx.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Lists what a reader finds, one line per item: "sheet NAME" before each sheet's cells, then
// row, column (0-based), a kind and the value in hexadecimal: "n" the 8 bytes of a number, "t"
// a text, "d" a date-time (ISO), "f" a formula, "c" a CSV value; "merge" lines for merged ranges,
// "font" and "fill" lines for bold and filled cells (reader "styles"); "member" lines for the archive.
constexpr const char* kReader = R"PY(import csv, datetime, os, re, shutil, struct, subprocess, sys, tempfile, warnings, zipfile
import xml.dom.minidom
reader, path, out = sys.argv[1:4]
work = tempfile.mkdtemp(dir=os.path.dirname(out))
lines = []
def hx(s):
    return s.encode('utf-8').hex() or '-'
def unescape(s):
    return re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), s)
if reader == 'zip':
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            sys.exit('zipfile: member %s is damaged' % bad)
        for name in z.namelist():
            data = z.read(name)
            if name.endswith('.xml') or name.endswith('.rels'):
                xml.dom.minidom.parseString(data)
            lines.append('member %s %d' % (hx(name), len(data)))
    r = subprocess.run(['unzip', '-t', '-qq', path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.exit('unzip -t: ' + r.stdout.decode(errors='replace'))
elif reader in ('openpyxl', 'styles'):
    warnings.simplefilter('error')
    import openpyxl
    import openpyxl.reader.excel
    from openpyxl.cell.text import Text
    from openpyxl.xml.functions import iterparse
    # Shared strings decoded as the format says, in one pass ("_x005F_" is "_"), where
    # openpyxl only drops the "x005F_" of the protection.
    def read_string_table(source):
        strings = []
        for _, node in iterparse(source):
            if node.tag == '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}si':
                strings.append(unescape(Text.from_tree(node).content))
                node.clear()
        return strings
    openpyxl.reader.excel.read_string_table = read_string_table
    wb = openpyxl.load_workbook(path)
    for ws in wb.worksheets:
        lines.append('sheet %s' % hx(ws.title))
        for rng in ws.merged_cells.ranges:
            lines.append('merge %s' % rng.coord)
        for img in ws._images:
            frm = img.anchor._from
            lines.append('image %d %d %dx%d' % (frm.row, frm.col, img.width, img.height))
        for row in ws.iter_rows():
            for c in row:
                v = c.value
                if v is None:
                    continue
                if isinstance(v, bool):
                    e = 'b %d' % v
                elif isinstance(v, (int, float)):
                    e = 'n ' + struct.pack('<d', float(v)).hex()
                elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                    e = 'd ' + hx(v.isoformat())
                elif c.data_type == 'f':
                    e = 'f ' + hx(v)
                else:
                    e = 't ' + hx(v)
                lines.append('%d %d %s' % (c.row - 1, c.column - 1, e))
                if reader == 'styles' and c.font is not None and c.font.b:
                    lines.append('font %d %d bold' % (c.row - 1, c.column - 1))
                if reader == 'styles' and c.fill is not None and c.fill.fill_type == 'solid':
                    lines.append('fill %d %d %s' % (c.row - 1, c.column - 1, c.fill.fgColor.rgb))
elif reader == 'libreoffice':
    with zipfile.ZipFile(path) as z:
        names = re.findall(r'<sheet name="([^"]*)"', z.read('xl/workbook.xml').decode())
    # Every sheet in one conversion: NAME-SHEET.csv each.
    r = subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'), '--headless',
                        '--infilter=Calc MS Excel 2007 XML', '--convert-to',
                        'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1',
                        '--outdir', work, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.exit('soffice: ' + r.stdout.decode(errors='replace'))
    base = os.path.splitext(os.path.basename(path))[0]
    for name in names:
        csvfile = os.path.join(work, '%s-%s.csv' % (base, name))
        if not os.path.exists(csvfile):
            sys.exit('soffice wrote no %s: %r %s' % (csvfile, os.listdir(work), r.stdout.decode(errors='replace')))
        lines.append('sheet %s' % hx(name))
        with open(csvfile, encoding='utf-8', errors='strict', newline='') as f:
            for r_, row in enumerate(csv.reader(f, strict=True)):
                for c_, v in enumerate(row):
                    if v != '':
                        lines.append('%d %d c %s' % (r_, c_, hx(v)))
shutil.rmtree(work)
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)PY";

using TCellPos = std::pair<int, int>;
// One cell as the script reported it. Kind is the letter of the line ('n', 't', 'd', 'f' or 'c')
// and says how to take Value: for 'n' it holds the raw bytes of a double and goes through
// DoubleOf, while a date, text or CSV value can be compared as it stands.
struct TReadCell {
  char Kind = '?';
  std::string Value;
};
// A cell without a value has no entry in Cells, because the script writes no line for it. The
// tests therefore check NULL and empty text by the absence of a position, not by an empty Value.
struct TReadSheet {
  std::string Name;
  std::map<TCellPos, TReadCell> Cells;
  std::vector<std::string> Merges;
  std::map<TCellPos, std::string> Fills;
  std::vector<TCellPos> Bold;
  std::map<TCellPos, std::string> Images;  // "WxH" of each picture by its anchor cell
};
// Which half is filled depends on the reader: "zip" yields Members and leaves Sheets empty, the
// others yield Sheets in workbook order and no Members.
struct TReadBook {
  std::vector<TReadSheet> Sheets;
  std::map<std::string, std::int64_t> Members;
};

// Expects the little-endian bytes that the script packs with '<d', so the copy holds on a
// little-endian host. A value of another length, such as a text where a number was expected, gives
// 0 and lets the comparison fail instead of reading past the end.
double DoubleOf(const std::string& bytes) {
  double v = 0;
  if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

// Comparing bits is stricter than ==, which takes -0.0 and 0.0 as equal. The copy through memcpy
// avoids reading a double through a pointer of another type.
std::uint64_t BitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Fixture for a round trip: Export writes a workbook into a directory of the test's own, Read runs
// the Python script on it and turns its lines into a TReadBook. Both find their files through
// Path, so a workbook is named by the same short name in either call.
class XlsxReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::PythonModule("openpyxl", "python3-openpyxl"), dvltest::PythonModule("PIL", "python3-pil"),
                        dvltest::Program("/usr/bin/unzip", "unzip"),
                        dvltest::Program("/usr/bin/soffice", "libreoffice-calc-nogui"));
    // The format settings are shared beyond this fixture, so they are kept for TearDown to put
    // back. The US defaults make the expected texts independent of the machine's locale.
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    // The process id and the test's name keep test processes running side by side out of each
    // other's files.
    dir = std::filesystem::temp_directory_path() /
          ("dvl_xlsx_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a directory under the same process id. Its
    // old files must go, since a merge export would continue a workbook found there.
    std::filesystem::remove_all(dir);
    // The directory has to exist before the script is written into it. The braces around that
    // write close the stream, so read.py is complete on disk before Read starts Python.
    std::filesystem::create_directories(dir);
    { std::ofstream(Path("read.py")) << kReader; }
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Returns void because ASSERT_EQ needs that. A failure here leaves only this method, so callers
  // wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void Export(TDravolinToXLSX& writer, TDataSet& source, const std::string& name) {
    // Only soShowMessage is taken out. Options that a test set beforehand, such as soMergeData or
    // soExportBands, stay in force.
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&source);
    writer.SetFileName(Path(name));
    writer.Execute();
    ASSERT_EQ(writer.ExportResult(), erCompleted);
  }

  // Runs one reader over a file and rebuilds its findings from the lines it wrote. A reader that
  // fails is a non-fatal failure and the method goes on, so the tests check the number of sheets
  // before they index Sheets.
  TReadBook Read(const std::string& reader, const std::string& file) {
    // The reader's name is part of the output name, so several readers can report on one workbook:
    // "values.xlsx" gives "values.xlsx.openpyxl" and "values.xlsx.libreoffice".
    const std::string out = Path(file + "." + reader);
    EXPECT_EQ(RunProgram({kPython, Path("read.py"), reader, Path(file), out}), 0) << reader << " could not read " << file;
    TReadBook book;
    std::stringstream lines(ReadFile(out));
    // The first word decides what a line is. Names and texts arrive in hexadecimal, with "-" for
    // an empty one, so blanks and line breaks inside them cannot split a line or a word.
    for (std::string line; std::getline(lines, line);) {
      std::stringstream in(line);
      std::string first;
      in >> first;
      if (first == "member") {
        std::string name;
        std::int64_t size = 0;
        in >> name >> size;
        book.Members[Unhex(name)] = size;
      } else if (first == "sheet") {
        std::string name;
        in >> name;
        // Opens the sheet to which the following lines belong. The other branches use
        // Sheets.back(), so they rely on the script writing the "sheet" line before anything found
        // in that sheet.
        book.Sheets.push_back({Unhex(name), {}, {}, {}, {}, {}});
      } else if (first == "image") {
        int row = 0, col = 0;
        std::string size;
        in >> row >> col >> size;
        book.Sheets.back().Images[{row, col}] = size;
      } else if (first == "merge") {
        std::string range;
        in >> range;
        book.Sheets.back().Merges.push_back(range);
      } else if (first == "font" || first == "fill") {
        int row = 0, col = 0;
        std::string value;
        in >> row >> col >> value;
        if (first == "font") book.Sheets.back().Bold.emplace_back(row, col);
        else book.Sheets.back().Fills[{row, col}] = value;
      } else if (!first.empty()) {
        // A line that starts with a number is a cell: "2 0 t 57686f" puts the text "Who" at row 2,
        // column 0. The script writes a blank line when it found nothing, and the check for an
        // empty first word keeps that from stoi, which would throw.
        const int row = std::stoi(first);
        int col = 0;
        std::string kind, value;
        in >> col >> kind >> value;
        book.Sheets.back().Cells[{row, col}] = {kind[0], Unhex(value)};
      }
    }
    return book;
  }

  TFormatSettings saved;
  std::filesystem::path dir;
};

// The text that Python's isoformat() gives for a source value. The reader hands a date column on
// as a date-time at midnight, hence the fixed zeros for ftDate, and a time column as a time alone.
// The T stands in quotes so that it is not taken for a format letter.
std::string Iso(TDateTime value, TFieldType type) {
  switch (type) {
    case ftDate: return FormatDateTime("yyyy-mm-dd\"T\"00:00:00", value);
    case ftTime: return FormatDateTime("hh:nn:ss", value);
    default: return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", value);
  }
}

// The sample's customers: a band row (merged over the columns it spans), a title row, the
// records; numbers as numbers, dates as dates, pictures as images anchored in their cells.
TEST_F(XlsxReadback, SampleCustomersWithTitlesBandsColoursAndPictures) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(SampleDatabasePath());
  ds.SetTableName(SampleDefaultTable);
  ds.Open();
  TDravolinToXLSX writer;
  writer.SetAddTitle(true);
  // The key generator becomes the sheet's name. A colon and a slash are not allowed there, so the
  // name read back below has an underscore for both.
  writer.SetKeyGenerator("Customers: 2024/Q1");
  writer.SetOptions(writer.Options() + TDVOptions{soColorsFonts, soExportBands});
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(ds.Fields()[i]->FieldName());
    column->Title().SetCaption(ds.Fields()[i]->FieldName());
    // Columns 0 to 2 belong to band 0 and the rest to none, which is why the band's caption must
    // come back merged over A1:C1. The columns refer to the band by index, so it can be added
    // after them.
    column->SetBandIndex(i < 3 ? 0 : -1);
  }
  writer.Bands().Add()->SetCaption("Who");
  writer.Columns()[0].Title().Font().SetStyle(TFontStyles{fsBold});
  writer.Columns()[1].SetColor(clYellow);
  // The ampersand has to be escaped in the sheet's XML. The "zip" reader parses the XML parts and
  // would fail on a bare one.
  writer.PageHeader().Add("Customers & more");
  ASSERT_NO_FATAL_FAILURE(Export(writer, ds, "customers.xlsx"));

  const TReadBook zip = Read("zip", "customers.xlsx");
  int images = 0;
  // rfind with position 0 tests for a prefix. The count is compared further down with the non-NULL
  // pictures of the source, so the archive must hold one media part per picture.
  for (const auto& [name, size] : zip.Members) images += name.rfind("xl/media/image", 0) == 0 ? 1 : 0;
  EXPECT_TRUE(zip.Members.count("xl/drawing/drawing1.xml"));

  const TReadBook book = Read("styles", "customers.xlsx");
  // One export fills the first sheet and leaves two empty ones behind. The merge test below shows
  // the second of the three being taken by a later export.
  ASSERT_EQ(book.Sheets.size(), 3u);
  const TReadSheet& sheet = book.Sheets[0];
  EXPECT_EQ(sheet.Name, "Customers_ 2024_Q1");
  EXPECT_EQ(sheet.Merges, std::vector<std::string>{"A1:C1"});
  EXPECT_EQ(sheet.Cells.at({0, 0}).Value, "Who");
  EXPECT_NE(std::find(sheet.Bold.begin(), sheet.Bold.end(), TCellPos{1, 0}), sheet.Bold.end());

  int pictures = 0;
  // Row 0 is the band and row 1 the titles, so records start at row 2. The page header takes no
  // row of the grid.
  int r = 2;
  for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
    for (int c = 0; c < ds.FieldCount(); ++c) {
      TField& field = (*ds.Fields()[c]);
      const std::string where = "row " + std::to_string(r) + " " + field.FieldName();
      const auto it = sheet.Cells.find({r, c});
      // These fields must have no cell value: NULL, empty text, and pictures, which are reported
      // as images and not as cells.
      if (field.IsNull() || field.DataType() == ftGraphic || (IsStringField(&field) && field.AsString().empty())) {
        if (field.DataType() == ftGraphic && !field.IsNull()) {
          ++pictures;
          // Each picture an image (decoded by Pillow) anchored at its cell.
          EXPECT_EQ(sheet.Images.count({r, c}) ? sheet.Images.at({r, c}) : "none", "32x32") << where;
        }
        EXPECT_TRUE(it == sheet.Cells.end()) << where;
        continue;
      }
      ASSERT_TRUE(it != sheet.Cells.end()) << where << " is missing";
      switch (field.DataType()) {
        case ftInteger: case ftLargeint: case ftFloat: case ftCurrency: case ftSmallint:
          ASSERT_EQ(it->second.Kind, 'n') << where;
          EXPECT_EQ(BitsOf(DoubleOf(it->second.Value)), BitsOf(field.AsFloat())) << where;
          break;
        case ftDate: case ftTime: case ftDateTime:
          ASSERT_EQ(it->second.Kind, 'd') << where;
          EXPECT_EQ(it->second.Value, Iso(field.AsDateTime(), field.DataType())) << where;
          break;
        default:
          ASSERT_EQ(it->second.Kind, 't') << where;
          EXPECT_EQ(it->second.Value, field.AsString()) << where;
      }
    }
    // Yellow as alpha, red, green, blue: FF, FF, FF, 00. The script reports a fill only for a cell
    // that has a value, so column 1 must be filled in each record, or at() throws.
    EXPECT_EQ(sheet.Fills.at({r, 1}), "FFFFFF00") << r;
  }
  // Guards the picture checks above: without a single picture in the sample they would pass
  // without having tested anything.
  EXPECT_GT(pictures, 0);
  EXPECT_EQ(images, pictures);
  // Images is keyed by anchor cell, so two pictures at one cell would count once. Equal numbers
  // also show that no NULL picture left an image behind.
  EXPECT_EQ(sheet.Images.size(), static_cast<std::size_t>(pictures));

  // LibreOffice reads the same texts and numbers.
  const TReadBook lo = Read("libreoffice", "customers.xlsx");
  ASSERT_GE(lo.Sheets.size(), 1u);
  const auto& cells = lo.Sheets[0].Cells;
  r = 2;
  for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
    for (int c = 0; c < ds.FieldCount(); ++c) {
      TField& field = (*ds.Fields()[c]);
      const auto it = cells.find({r, c});
      const std::string where = "LibreOffice row " + std::to_string(r) + " " + field.FieldName();
      if (field.IsNull() || field.DataType() == ftGraphic || (IsStringField(&field) && field.AsString().empty())) {
        EXPECT_TRUE(it == cells.end()) << where;
        continue;
      }
      ASSERT_TRUE(it != cells.end()) << where;
      if (IsNumericField(&field)) {
        // The tolerance is relative because the CSV shortens long numbers: a value of 200 may be
        // off by 2e-7, and a zero must match exactly. Fields that are neither numeric nor string
        // are checked here only for being present.
        EXPECT_NEAR(std::stod(it->second.Value), field.AsFloat(), 1e-9 * std::fabs(field.AsFloat())) << where;
      } else if (IsStringField(&field)) {
        std::string want = field.AsString();
        // LibreOffice's CSV turns CR LF into LF.
        for (std::size_t p; (p = want.find("\r\n")) != std::string::npos;) want.erase(p, 1);
        EXPECT_EQ(it->second.Value, want) << where;
      }
    }
  }
}

// The float table bit for bit, NULL and empty text as no cell, text exactly whatever it holds
// ("=1+1", control characters, a literal escape form, blanks at the ends), values that no cell
// number holds as text, and a text over the cell limit cut to it.
TEST_F(XlsxReadback, ValuesReadBackExactly) {
  // Values at the edges of a double: 1/3 needs more than 15 digits, 9007199254740994 is 2^53 + 2
  // and still exact, DBL_MAX and 5e-324 are the largest and the smallest positive values, and -0.0
  // differs from zero only in its sign bit.
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22, DBL_MAX, 5e-324, -0.0};
  // The fourth text is split into pieces because a hex escape takes every hex digit that follows:
  // "\x01b" would be the one character 0x1B. Its length of 8 counts the zero before "d" and the
  // literal's closing zero too, so the text also ends in a zero character.
  const std::string texts[] = {"=1+1", "+1", "@SUM(A1)", std::string("a\x01" "b\x1F" "c\0d", 8), "_x0041_",
                               "  lead and trail  ", "line\r\nbreak\ttab", "\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "<&>\""};
  TMemDataSet table;
  table.FieldDefs().Add("f", ftFloat);
  table.FieldDefs().Add("s", ftString, 100);
  table.FieldDefs().Add("i", ftLargeint);
  table.FieldDefs().Add("d", ftDateTime);
  table.FieldDefs().Add("m", ftMemo);
  table.CreateDataSet();
  const std::string longText = std::string(40000, 'x');
  // One row per entry of texts. There are only eight floats, so the last row has NULL in that
  // column.
  const int rows = 9;
  for (int i = 0; i < rows; ++i) {
    const Variant f = i < 8 ? Variant(floats[i]) : Variant::Null();
    const Variant s = Variant(texts[i]);
    // 2^53 + 1 lies between two doubles and would come back as 9007199254740992, so the writer
    // must store it as text. From row 2 on the value is the negated row number, which makes row 2
    // read -2.
    const Variant n = i == 0 ? Variant(std::int64_t{9007199254740993}) : i == 1 ? Variant::Null() : Variant(std::int64_t{-i});
    // Day 0 is 1899-12-30, so 1.25 is 06:00 on the next day, before the dates a cell can show.
    // Later rows count from 45292.75, which is 2024-01-01 18:00: row 2 holds 45294.75 and must
    // read 2024-01-03T18:00:00.
    const Variant d = i == 0 ? Variant::Null() : i == 1 ? Variant(TDateTime(1.25)) : Variant(TDateTime(45292.75 + i));
    const Variant m = i == 0 ? Variant(longText) : i == 1 ? Variant("") : Variant::Null();
    table.AppendRecord({f, s, n, d, m});
  }
  TDravolinToXLSX writer;
  ASSERT_NO_FATAL_FAILURE(Export(writer, table, "values.xlsx"));
  EXPECT_EQ(writer.Statistic().Changes[chWrittenAsText], 2);  // 2^53 + 1 and 1899-12-31 06:00
  EXPECT_EQ(writer.Statistic().Changes[chCutToLimit], 1);
  // Two values as text and one cut make three. The total leaves no room for another change, so
  // escaped control characters and missing cells must not be counted as changes.
  EXPECT_EQ(writer.Statistic().TotalChanges(), 3);

  // The result is not needed: a damaged archive or malformed XML makes the script exit with an
  // error, which Read reports as a failure.
  Read("zip", "values.xlsx");
  const TReadBook book = Read("openpyxl", "values.xlsx");
  ASSERT_FALSE(book.Sheets.empty());
  const auto& cells = book.Sheets[0].Cells;
  for (int i = 0; i < rows; ++i) {
    const std::string where = "row " + std::to_string(i);
    if (i < 8) {
      ASSERT_TRUE(cells.count({i, 0})) << where;
      EXPECT_EQ(cells.at({i, 0}).Kind, 'n') << where;
      EXPECT_EQ(BitsOf(DoubleOf(cells.at({i, 0}).Value)), BitsOf(floats[i])) << where;
    } else {
      EXPECT_FALSE(cells.count({i, 0})) << where;
    }
    ASSERT_TRUE(cells.count({i, 1})) << where;
    EXPECT_EQ(cells.at({i, 1}).Kind, 't') << where;
    EXPECT_EQ(cells.at({i, 1}).Value, texts[i]) << where;
  }
  EXPECT_EQ(cells.at({0, 2}).Kind, 't');
  EXPECT_EQ(cells.at({0, 2}).Value, "9007199254740993");
  EXPECT_FALSE(cells.count({1, 2}));
  EXPECT_EQ(cells.at({2, 2}).Kind, 'n');
  EXPECT_EQ(DoubleOf(cells.at({2, 2}).Value), -2.0);
  EXPECT_FALSE(cells.count({0, 3}));
  EXPECT_EQ(cells.at({1, 3}).Kind, 't');  // before 1900: no serial shows it
  EXPECT_EQ(cells.at({2, 3}).Kind, 'd');
  EXPECT_EQ(cells.at({2, 3}).Value, "2024-01-03T18:00:00");
  EXPECT_EQ(cells.at({0, 4}).Value, std::string(32767, 'x'));
  EXPECT_FALSE(cells.count({1, 4}));  // empty text: no cell
  EXPECT_FALSE(cells.count({2, 4}));

  // LibreOffice decodes the escape forms too and takes "=1+1" as text.
  const TReadBook lo = Read("libreoffice", "values.xlsx");
  ASSERT_FALSE(lo.Sheets.empty());
  const auto& shown = lo.Sheets[0].Cells;
  EXPECT_EQ(shown.at({0, 1}).Value, "=1+1");
  EXPECT_EQ(shown.at({4, 1}).Value, "_x0041_");
  EXPECT_EQ(shown.at({3, 1}).Value, std::string("a\x01" "b\x1F" "c\0d", 8));
  // With 15 digits the CSV shows 0.333333333333333, about 3.3e-16 below the double, which the
  // tolerance of 1e-15 admits.
  EXPECT_NEAR(std::stod(shown.at({1, 0}).Value), 1.0 / 3, 1e-15);
}

// More rows than a BIFF sheet holds (the part streams in temporary files), then a second
// export merged into that workbook as a sheet of its own: both sheets read back, the first
// one's strings unchanged.
TEST_F(XlsxReadback, LargeSheetAndAMergeIntoAnEarlierWorkbook) {
  TSQLiteDataSet big;
  big.SetDatabaseName(SampleDatabasePath());
  // The cross join with the 14 numbers in k writes each order item 14 times to get past the row
  // limit. Since n stays below 100, ItemID * 100 + n is different for each row, and sorting by it
  // fixes which record stands in which sheet row.
  big.SetSQLText("SELECT i.ItemID * 100 + k.n AS Id, i.Quantity, i.Discount, p.Name FROM order_items i "
                 "JOIN products p ON p.ProductID = i.ProductID, "
                 "(SELECT 0 AS n UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
                 "UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9 "
                 "UNION ALL SELECT 10 UNION ALL SELECT 11 UNION ALL SELECT 12 UNION ALL SELECT 13) k "
                 "ORDER BY 1");
  big.Open();
  TDravolinToXLSX first;
  first.SetAddTitle(true);
  first.SetKeyGenerator("Items");
  ASSERT_NO_FATAL_FAILURE(Export(first, big, "book.xlsx"));

  TSQLiteDataSet customers;
  customers.SetDatabaseName(SampleDatabasePath());
  customers.SetSQLText("SELECT CustomerID, Company, CustomerSince FROM customers ORDER BY CustomerID");
  customers.Open();
  TDravolinToXLSX second;
  second.SetKeyGenerator("Items");  // taken: the merged sheet gets a name of its own
  // Export keeps this option and gets the same file name as before, so the second run extends
  // book.xlsx instead of replacing it.
  second.SetOptions(second.Options() + TDVOptions{soMergeData});
  ASSERT_NO_FATAL_FAILURE(Export(second, customers, "book.xlsx"));

  Read("zip", "book.xlsx");
  const TReadBook book = Read("openpyxl", "book.xlsx");
  // Still three sheets after the merge: the second export took over an empty one and did not add a
  // fourth.
  ASSERT_EQ(book.Sheets.size(), 3u);
  EXPECT_EQ(book.Sheets[0].Name, "Items");
  EXPECT_EQ(book.Sheets[1].Name, "Items (2)");  // the empty placeholder sheet, reused
  EXPECT_EQ(book.Sheets[2].Name, "Sheet3");

  const auto& items = book.Sheets[0].Cells;
  int r = 1;
  for (big.First(); !big.Eof(); big.Next(), ++r) {
    // Checks rows 1, 998, 1995 and so on. The loop header still advances the data set and r on a
    // skipped row, so r counts all records for the checks after the loop.
    if (r % 997 != 1) continue;  // a sample of the rows, the strings among them
    EXPECT_EQ(DoubleOf(items.at({r, 0}).Value), (*big.Fields()[0]).AsFloat()) << r;
    EXPECT_EQ(items.at({r, 3}).Value, (*big.Fields()[3]).AsString()) << r;
  }
  // r started at 1 for the title row and ends one above the number of records, so this asks for
  // more than 65536 records, the row limit of a BIFF sheet.
  EXPECT_GT(r, 65537);
  // Four cells per record and four titles. The exact total covers the rows that the sampling
  // passed over: a lost or an extra cell anywhere in the sheet would change it.
  EXPECT_EQ(items.size(), static_cast<std::size_t>(4 * (r - 1) + 4));

  const auto& merged = book.Sheets[1].Cells;
  // The second export set no titles, so its first record is in row 0, unlike the first sheet.
  r = 0;
  for (customers.First(); !customers.Eof(); customers.Next(), ++r) {
    EXPECT_EQ(DoubleOf(merged.at({r, 0}).Value), (*customers.Fields()[0]).AsFloat());
    EXPECT_EQ(merged.at({r, 1}).Value, (*customers.Fields()[1]).AsString());
    if (!(*customers.Fields()[2]).IsNull()) {
      EXPECT_EQ(merged.at({r, 2}).Kind, 'd') << r;
      EXPECT_EQ(merged.at({r, 2}).Value, Iso((*customers.Fields()[2]).AsDateTime(), ftDate)) << r;
    }
  }

  const TReadBook lo = Read("libreoffice", "book.xlsx");
  ASSERT_GE(lo.Sheets.size(), 2u);
  customers.First();
  // Company of the first customer at row 0, as this sheet has no title row. The product name below
  // is looked up at row 1, under the titles of the first sheet.
  EXPECT_EQ(lo.Sheets[1].Cells.at({0, 1}).Value, (*customers.Fields()[1]).AsString());
  big.First();
  EXPECT_EQ(lo.Sheets[0].Cells.at({1, 3}).Value, (*big.Fields()[3]).AsString());
}

}  // namespace
