// BIFF spreadsheets of Excel 2, 3, 4 and 5 (plain streams) read back by xlrd and by gnumeric.
// xlrd lists each cell with its kind (number, date, Boolean, text) and its format (font, fill);
// gnumeric converts the file into its XML, which keeps every digit and the page header and
// footer, and into CSV, where no warning may appear on stderr (gnumeric warns and drops cells
// when a file's tables are broken).
//
// The sample customers come back with titles, a band row, header lines, page header and footer,
// fonts and colours; text in code page 1252 (characters it lacks as "?", texts over 255 bytes
// cut); dates as dates; floats bit for bit; NULL and empty text as no cell.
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
#include <utility>
#include <vector>

#include "core/Dvlmime.h"
#include "platform/Codepage.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Text.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2xls.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Lists the cells a reader reads, one line each: row, column, kind and the value's bytes in
// hexadecimal ("-" for none). Kinds: "n" a number and "d" a date (the double's eight bytes),
// "b" a Boolean ("00"/"01"), "t" a text (UTF-8). xlrd adds "f" lines with the cell's font and
// fill: bold, italic, font colour index, fill colour index. gnumeric adds "H" and "F" lines
// with the page header and footer; its CSV conversion must print nothing on stderr.
constexpr const char* kReader = R"(import csv, gzip, os, shutil, struct, subprocess, sys, tempfile
import xml.etree.ElementTree as ET
reader, path, out = sys.argv[1:4]
work = tempfile.mkdtemp(dir=os.path.dirname(out))
lines = []
def hx(s):
    return s.encode('utf-8').hex() or '-'
def run(argv):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0 or r.stderr.strip():
        sys.exit('%s failed (%d): %s' % (argv[0], r.returncode, r.stderr.decode(errors='replace')))
    return r.stdout
if reader == 'xlrd':
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            if cell.ctype == xlrd.XL_CELL_NUMBER:
                entry = 'n ' + struct.pack('<d', cell.value).hex()
            elif cell.ctype == xlrd.XL_CELL_DATE:
                entry = 'd ' + struct.pack('<d', cell.value).hex()
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                entry = 'b %02x' % cell.value
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                entry = 't ' + hx(cell.value)
            else:
                entry = 'x %d' % cell.ctype
            lines.append('%d %d %s' % (r, c, entry))
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            lines.append('%d %d f %d%d%02x%02x' % (r, c, font.bold, font.italic, font.colour_index % 256,
                                                   xf.background.pattern_colour_index % 256))
else:
    run(['ssconvert', path, os.path.join(work, 'sheet.csv')])
    target = os.path.join(work, 'sheet.gnumeric')
    run(['ssconvert', '-T', 'Gnumeric_XmlIO:sax', path, target])
    root = ET.fromstring(gzip.open(target).read())
    ns = '{http://www.gnumeric.org/v10.dtd}'
    for cell in root.iter(ns + 'Cell'):
        kind, value = cell.get('ValueType'), cell.text or ''
        if kind in ('30', '40'):
            entry = 'n ' + struct.pack('<d', float(value)).hex()
        elif kind == '20':
            entry = 'b %02x' % (value.upper() == 'TRUE')
        elif kind == '60':
            entry = 't ' + hx(value)
        else:
            entry = 'x ' + kind
        lines.append('%s %s %s' % (cell.get('Row'), cell.get('Col'), entry))
    for name, tag in (('H', 'Header'), ('F', 'Footer')):
        for e in root.iter(ns + tag):
            lines.append('0 0 %s %s' % (name, hx(e.get('Left') or '')))
shutil.rmtree(work)
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

const char* const kColumns[] = {"CustomerID", "Company", "Contact", "Street", "City", "Country", "Phone", "Email",
                                "CustomerSince", "CallTime", "LastContact", "CreditLimit", "Discount", "Active",
                                "Notes", "Picture"};

using TCellPos = std::pair<int, int>;  // row, column

struct TReadCell {
  char Kind = '?';
  std::string Value;
};
struct TReadSheet {
  std::map<TCellPos, TReadCell> Cells;
  std::map<TCellPos, std::string> Formats;  // xlrd: bold, italic, font colour, fill
  std::string Header, Footer;               // gnumeric
};

// What a cell must read back as; a NULL or an empty text has no entry.
struct TExpectedCell {
  char Kind = 't';  // 'n' number, 'd' date, 'b' Boolean, 't' text
  double Number = 0;
  std::string Text;
};
using TExpectedSheet = std::map<TCellPos, TExpectedCell>;

std::uint64_t BitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

double DoubleOf(const std::string& bytes) {
  double v = 0;
  if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

// A text as a reader of a code page 1252 file sees it: the characters 1252 has, the rest "?",
// at most 255 of them.
std::string TextAsRead(std::string_view text) {
  const std::string bytes = Utf8ToCodePage(text, 1252);
  return CodePageToUtf8(bytes.substr(0, 255), 1252);
}

class XlsReadback : public ::testing::TestWithParam<TDravolinXLSVersion> {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"), dvltest::PythonModule("xlrd", "python3-xlrd"),
                        dvltest::Program("/usr/bin/ssconvert", "gnumeric"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    savedCodePage = AnsiCodePage();
    SetAnsiCodePage(1252);
    dir = std::filesystem::temp_directory_path() /
          ("dvl_xls_readback_" + std::to_string(::getpid()) + "_" +
           std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + std::to_string(GetParam()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    { std::ofstream(Path("read.py")) << kReader; }
  }
  void TearDown() override {
    FormatSettings() = saved;
    SetAnsiCodePage(savedCodePage);
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  void Export(TDravolinToXLS& writer, TDataSet& source, const std::string& name) {
    writer.SetVersion(GetParam());
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&source);
    writer.SetFileName(Path(name));
    writer.Execute();
    ASSERT_EQ(writer.ExportResult(), erCompleted);
  }

  TReadSheet Read(const std::string& reader, const std::string& file) {
    const std::string out = Path(file + "." + reader);
    EXPECT_EQ(RunProgram({kPython, Path("read.py"), reader, Path(file), out}), 0) << reader << " could not read " << file;
    TReadSheet sheet;
    std::stringstream lines(ReadFile(out));
    int row, col;
    for (std::string kind, value; lines >> row >> col >> kind >> value;) {
      const std::string bytes = value == "-" ? "" : Unhex(value);
      if (kind == "f") {
        sheet.Formats[{row, col}] = value;
      } else if (kind == "H") {
        sheet.Header = bytes;
      } else if (kind == "F") {
        sheet.Footer = bytes;
      } else {
        sheet.Cells[{row, col}] = {kind[0], bytes};
      }
    }
    return sheet;
  }

  TFormatSettings saved;
  int savedCodePage = 1252;
  std::filesystem::path dir;
};

// Compares the cells read with the cells expected; xlrd tells dates from numbers, gnumeric's
// XML holds both as numbers.
void ExpectCells(const TReadSheet& read, const TExpectedSheet& expected, const std::string& reader) {
  const bool datesAreNumbers = reader == "gnumeric";
  for (const auto& [pos, want] : expected) {
    const std::string where = reader + " row " + std::to_string(pos.first) + " column " + std::to_string(pos.second);
    const auto it = read.Cells.find(pos);
    ASSERT_TRUE(it != read.Cells.end()) << where << " is missing";
    const TReadCell& got = it->second;
    const char kind = want.Kind == 'd' && datesAreNumbers ? 'n' : want.Kind;
    EXPECT_EQ(got.Kind, kind) << where;
    if (want.Kind == 'n' || want.Kind == 'd') {
      EXPECT_EQ(BitsOf(DoubleOf(got.Value)), BitsOf(want.Number)) << where << ": " << DoubleOf(got.Value);
    } else if (want.Kind == 'b' || !datesAreNumbers) {
      EXPECT_EQ(got.Value, want.Text) << where;
    } else {
      // gnumeric's XML holds a line break inside a cell as a bare CR, which XML reads as LF.
      EXPECT_EQ(got.Value, StringReplace(StringReplace(want.Text, "\r\n", "\n", {rfReplaceAll}), "\r", "\n", {rfReplaceAll})) << where;
    }
  }
  EXPECT_EQ(read.Cells.size(), expected.size()) << reader << " read cells that were not written";
}

TEST_P(XlsReadback, TheSampleCustomersWithTitlesBandsHeaderFooterFontsAndColours) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(SampleDatabasePath());
  ds.SetTableName(SampleDefaultTable);
  ds.Open();
  TDravolinToXLS writer;
  writer.SetAddTitle(true);
  writer.SetOptions(writer.Options() + TDVOptions{soExportBands, soColorsFonts});
  writer.Bands().Add()->SetCaption("Customer");
  for (const char* name : kColumns) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(name);
    column->Title().SetCaption(name);
    column->Title().SetColor(clYellow);
    column->Title().Font().SetStyle(TFontStyles{fsBold});
    column->Title().Font().SetColor(clRed);
    column->SetBandIndex(std::string_view(name) == "CustomerID" || std::string_view(name) == "Company" ? 0 : -1);
  }
  writer.Header().Add("Customers");
  writer.PageHeader().Add("Page top");
  writer.PageFooter().Add("Page bottom");
  Export(writer, ds, "customers.xls");

  // Row 0: the header line (column 1); row 1: the band over the first two columns; row 2:
  // the titles; then the customers.
  TExpectedSheet expected;
  expected[{0, 1}].Text = "Customers";
  expected[{1, 0}].Text = "Customer";
  for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) expected[{2, c}].Text = kColumns[c];
  int r = 3;
  bool lacking = false, cut = false;
  for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
      TField& field = ds.FieldByName(kColumns[c]);
      if (field.IsNull() || field.AsString().empty()) continue;
      TExpectedCell& cell = expected[{r, c}];
      switch (field.DataType()) {
        case ftInteger: case ftLargeint: case ftFloat: case ftCurrency:
          cell.Kind = 'n';
          cell.Number = field.AsFloat();
          break;
        case ftDate: case ftTime: case ftDateTime:
          cell.Kind = 'd';
          cell.Number = field.DataType() == ftTime ? field.AsDateTime() - std::trunc(field.AsDateTime())
                                                   : field.AsDateTime();
          break;
        case ftBoolean:
          cell.Kind = 'b';
          cell.Text = field.AsBoolean() ? "\x01" : std::string(1, '\0');
          break;
        case ftGraphic:
          cell.Text = TextAsRead(Encode64(field.AsString()));
          cut = true;
          break;
        default:
          cell.Text = TextAsRead(field.AsString());
          lacking |= cell.Text.find('?') != field.AsString().find('?');
          break;
      }
    }
  }
  ASSERT_TRUE(lacking && cut);  // the sample has letters code page 1252 lacks, and long texts
  const TReadSheet byXlrd = Read("xlrd", "customers.xls");
  ExpectCells(byXlrd, expected, "xlrd");
  const TReadSheet byGnumeric = Read("gnumeric", "customers.xls");
  ExpectCells(byGnumeric, expected, "gnumeric");
  EXPECT_EQ(byGnumeric.Header, "Page top\r\n");
  EXPECT_EQ(byGnumeric.Footer, "Page bottom\r\n");

  // The titles: bold, red (palette 10), on yellow (13) where the version has fill colours.
  const std::string title = byXlrd.Formats.at({2, 3});
  EXPECT_EQ(title.substr(0, 4), "100a") << title;
  if (GetParam() != exvExcel2) {
    EXPECT_EQ(title.substr(4), "0d") << title;
  }
  EXPECT_EQ(byXlrd.Formats.at({3, 3}).substr(0, 2), "00");  // data cells are not bold

  EXPECT_GT(writer.Statistic().Changes[chNotInCharacterSet], 0);
  EXPECT_GT(writer.Statistic().Changes[chCutToLimit], 0);
}

// The float table and the numbers RK must not round (19.99, 123456.789, a date-time) bit for
// bit, integers beyond what a double holds as their digits, NULL and empty text as no cell,
// and a long text cut at a character boundary.
TEST_P(XlsReadback, ExactNumbersDatesNullsAndLongTexts) {
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22, DBL_MAX, 5e-324, -0.0,
                           19.99, 123456.789};
  const std::int64_t integers[] = {7, -1, 70000, 65535, 9007199254740993, INT64_MAX, 0, 536870912, 12, 1};
  TMemDataSet ds;
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("I", ftLargeint);
  ds.FieldDefs().Add("S", ftString, 400);
  ds.FieldDefs().Add("D", ftDateTime);
  ds.CreateDataSet();
  const TDateTime when = EncodeDateTime(2023, 1, 1, 2, 57, 46, 0);
  // 254 letters and a euro sign (one byte in code page 1252), then more: cut after the euro.
  const std::string longText = std::string(254, 'a') + "\xE2\x82\xAC" + std::string(100, 'b');
  const Variant texts[] = {Variant::Null(), Variant(""), Variant(longText)};
  for (std::size_t i = 0; i < std::size(floats); ++i)
    ds.AppendRecord({Variant(floats[i]), Variant(integers[i]), texts[i % 3],
                     i % 2 ? Variant::Null() : Variant::FromDateTime(when + static_cast<double>(i))});

  TExpectedSheet expected;
  for (int r = 0; r < static_cast<int>(std::size(floats)); ++r) {
    expected[{r, 0}] = {'n', floats[r], ""};
    if (integers[r] == 9007199254740993 || integers[r] == INT64_MAX)
      expected[{r, 1}].Text = std::to_string(integers[r]);
    else
      expected[{r, 1}] = {'n', static_cast<double>(integers[r]), ""};
    if (r % 3 == 2) expected[{r, 2}].Text = std::string(254, 'a') + "\xE2\x82\xAC";
    if (r % 2 == 0) expected[{r, 3}] = {'d', when + r, ""};
  }
  TDravolinToXLS writer;
  Export(writer, ds, "exact.xls");
  ExpectCells(Read("xlrd", "exact.xls"), expected, "xlrd");
  // gnumeric keeps no negative zero.
  expected[{7, 0}].Number = 0;
  ExpectCells(Read("gnumeric", "exact.xls"), expected, "gnumeric");
  EXPECT_EQ(writer.Statistic().Changes[chWrittenAsText], 2);  // the two integers no double holds
  EXPECT_EQ(writer.Statistic().Changes[chCutToLimit], 3);     // the long texts
}

// Cyrillic text in code page 1251, named by CODEPAGE (and, in BIFF5, by the fonts' character
// set). xlrd decodes it by CODEPAGE; gnumeric takes the code page of BIFF5 text from the fonts
// and reads BIFF2 to BIFF4 text as code page 1252 whatever CODEPAGE says, so it judges BIFF5.
TEST_P(XlsReadback, TextInTheCodePageTheFileNames) {
  SetAnsiCodePage(1251);
  TMemDataSet ds;
  ds.FieldDefs().Add("S", ftString, 40);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC")});  // Привет €
  ds.AppendRecord({Variant("caf\xC3\xA9")});  // é is not in 1251
  TDravolinToXLS writer;
  Export(writer, ds, "cyrillic.xls");
  const TExpectedSheet expected = {{{0, 0}, {'t', 0, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC"}},
                                   {{1, 0}, {'t', 0, "caf?"}}};
  ExpectCells(Read("xlrd", "cyrillic.xls"), expected, "xlrd");
  if (GetParam() == exvExcel5) {
    ExpectCells(Read("gnumeric", "cyrillic.xls"), expected, "gnumeric");
  }
  EXPECT_EQ(writer.Statistic().Changes[chNotInCharacterSet], 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, XlsReadback, ::testing::Values(exvExcel2, exvExcel3, exvExcel4, exvExcel5),
                         [](const auto& info) { return "Excel" + std::string(info.param == exvExcel2   ? "2"
                                                                             : info.param == exvExcel3 ? "3"
                                                                             : info.param == exvExcel4 ? "4"
                                                                                                       : "5"); });

// The BIFF8 encoders behind a plain BIFF8 stream: text any script, in the shared string table
// when longer than 255 characters, with CONTINUE records (10 000 distinct strings, one of 9 000
// bytes, one of 16-bit characters and emoji over several records).
TEST(XlsReadbackBiff8, SharedStringsOverContinueRecordsInEveryScript) {
  DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"), dvltest::PythonModule("xlrd", "python3-xlrd"),
                      dvltest::Program("/usr/bin/ssconvert", "gnumeric"));
  const auto dir = std::filesystem::temp_directory_path() / ("dvl_xls_readback_sst_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "read.py") << kReader; }
  std::vector<std::string> texts = {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",     // Привет
                                    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",                 // 日本語
                                    "emoji \xF0\x9F\x98\x80", std::string(9000, 'x')};
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "\xD0\x96";
  for (int i = 0; i < 300; ++i) wide += "\xF0\x9F\x98\x80";
  texts.push_back(wide);
  for (int i = 0; i < 10000; ++i) texts.push_back("s" + std::to_string(i) + std::string(static_cast<std::size_t>(250 + i % 40), 'y'));
  TMemDataSet ds;
  ds.FieldDefs().Add("S", ftMemo);
  ds.CreateDataSet();
  for (const std::string& t : texts) ds.AppendRecord({Variant(t)});
  TDravolinToXLS writer;
  writer.SetVersion(exvExcel8);
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(csDataSet);
  writer.SetDataSet(&ds);
  writer.SetFileName((dir / "strings.xls").string());
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);
  EXPECT_EQ(writer.Statistic().TotalChanges(), 0);
  for (const char* reader : {"xlrd", "gnumeric"}) {
    const std::string out = (dir / reader).string();
    ASSERT_EQ(RunProgram({kPython, (dir / "read.py").string(), reader, (dir / "strings.xls").string(), out}), 0);
    std::map<int, std::string> read;
    std::stringstream lines(ReadFile(out));
    int row, col;
    for (std::string kind, value; lines >> row >> col >> kind >> value;)
      if (kind == "t") read[row] = Unhex(value);
    ASSERT_EQ(read.size(), texts.size()) << reader;
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) EXPECT_EQ(read[i], texts[static_cast<std::size_t>(i)]) << reader << " row " << i;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
