// Worksheets of the Lotus (.WK1) and Quattro Pro (.WQ1) writers read back by third-party
// readers. gnumeric (ssconvert into its XML, which keeps each cell's type and every digit) and
// LibreOffice (headless conversion to CSV, a private profile) read WK1; libwps reads WQ1
// (wks2csv for the values, wks2raw for which cells exist). The sample database's customers
// come back with their quotes, separators, non-ASCII text in the worksheet's code page, line
// breaks as blanks and NULLs as missing cells; floats come back bit for bit, and an empty text
// stays a cell where a NULL is none.
//
// What the readers cannot show: libwps hands numbers on with 6 significant digits (wks2csv)
// and 8 (LibreOffice, whose import of these files it is), and turns the smallest subnormal
// doubles into 0; no reader keeps the sign of a negative zero; LibreOffice's CSV has no empty
// text.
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

#include "core/Dvlmime.h"
#include "platform/Codepage.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Text.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2wks.h"
#include "writers/Dvl2wq.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Runs one reader on a worksheet and lists its cells, one line each: row, column, then "n" and
// the little-endian bytes of a number, "t" and the bytes of a text (gnumeric), "c" and the
// bytes of a CSV value (LibreOffice, wks2csv; empty values are no cells), or "p" for a cell
// libwps reports (wks2raw). Bytes in hexadecimal, "-" for none.
constexpr const char* kReader = R"(import csv, gzip, os, re, shutil, struct, subprocess, sys, tempfile
import xml.etree.ElementTree as ET
reader, path, out = sys.argv[1:4]
work = tempfile.mkdtemp(dir=os.path.dirname(out))
lines = []
def text(s):
    return s.encode('utf-8').hex() or '-'
def run(argv):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit('%s failed (%d): %s' % (argv[0], r.returncode, r.stderr.decode(errors='replace')))
    return r.stdout
def grid(rows):
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if v != '':
                lines.append('%d %d c %s' % (r, c, text(v)))
if reader == 'gnumeric':
    target = os.path.join(work, 'sheet.gnumeric')
    run(['ssconvert', '-T', 'Gnumeric_XmlIO:sax', path, target])
    root = ET.fromstring(gzip.open(target).read())
    for cell in root.iter('{http://www.gnumeric.org/v10.dtd}Cell'):
        kind, value = cell.get('ValueType'), cell.text or ''
        if kind in ('30', '40'):
            entry = 'n ' + struct.pack('<d', float(value)).hex()
        elif kind == '60':
            entry = 't ' + text(value)
        else:
            entry = 'x ' + kind
        lines.append('%s %s %s' % (cell.get('Row'), cell.get('Col'), entry))
elif reader == 'libreoffice':
    run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'), '--headless', '--convert-to',
         'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false', '--outdir', work, path])
    name = os.path.splitext(os.path.basename(path))[0] + '.csv'
    with open(os.path.join(work, name), encoding='utf-8', errors='strict', newline='') as f:
        grid(list(csv.reader(f, strict=True)))
elif reader == 'wks2csv':
    rows = list(csv.reader(run(['wks2csv', path]).decode('utf-8', errors='strict').splitlines(), strict=True))
    if not rows or not all(re.fullmatch('Col[0-9]+', h) for h in rows[0]):
        sys.exit('wks2csv printed no column line: %r' % rows[:1])
    grid(rows[1:])
elif reader == 'wks2raw':
    for line in run(['wks2raw', path]).decode('utf-8', errors='strict').splitlines():
        if 'openSheetCell(' in line:
            col = re.search(r'librevenge:column: (\d+)', line).group(1)
            row = re.search(r'librevenge:row: (\d+)', line).group(1)
            lines.append('%s %s p -' % (row, col))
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
  std::string Value;  // the bytes: a double's eight, or a text's
};
using TReadSheet = std::map<TCellPos, TReadCell>;

// What a cell must read back as: a number, or a label's text; a NULL has no entry.
struct TExpectedCell {
  bool IsNumber = false;
  double Number = 0;
  std::string Text;
};
using TExpectedSheet = std::map<TCellPos, TExpectedCell>;

double DoubleOf(const std::string& bytes) {
  double v = 0;
  if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

std::uint64_t BitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// A label's text as it is read: each control character a blank (a CR LF pair one), at most
// 253 characters, the characters the code page has (others "?").
std::string LabelAsRead(std::string_view text, int codePage) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != 0x7F) {
      line += text[i];
      continue;
    }
    line += ' ';
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  line = line.substr(0, Utf8Offset(line, 253));
  return CodePageToUtf8(Utf8ToCodePage(line, codePage), codePage);
}

class WksReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {kPython, "/usr/bin/ssconvert", "/usr/bin/soffice", "/usr/bin/wks2csv", "/usr/bin/wks2raw"})
      if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_wks_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    { std::ofstream(Path("read.py")) << kReader; }
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  void Export(TDravolinToWKS& writer, TDataSet& source, const std::string& name) {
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
    for (std::string kind, value; lines >> row >> col >> kind >> value;)
      sheet[{row, col}] = {kind[0], Unhex(value)};
    return sheet;
  }

  // The sample's customers with a title row, as the reader of the code page must see them.
  TExpectedSheet ExpectedCustomers(TSQLiteDataSet& ds, int codePage) {
    TExpectedSheet sheet;
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) sheet[{0, c}].Text = kColumns[c];
    int r = 1;
    for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
      for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
        TField& field = ds.FieldByName(kColumns[c]);
        if (field.IsNull()) continue;
        TExpectedCell& cell = sheet[{r, c}];
        switch (field.DataType()) {
          case ftInteger: case ftLargeint: case ftFloat: case ftCurrency:
            cell.IsNumber = true;
            cell.Number = field.AsFloat();
            break;
          case ftGraphic:
            cell.Text = LabelAsRead(Encode64(field.AsString()), codePage);
            break;
          default:
            cell.Text = LabelAsRead(field.AsString(), codePage);
            break;
        }
      }
    }
    return sheet;
  }

  TFormatSettings saved;
  std::filesystem::path dir;
};

// Compares what a reader read with what the sheet holds. Numbers: exact (digits 0), or to the
// significant digits the reader hands on.
void ExpectSheet(const TReadSheet& read, const TExpectedSheet& expected, const std::string& reader, int digits,
                 bool emptyTextIsACell) {
  std::size_t cells = 0;
  for (const auto& [pos, want] : expected) {
    const std::string where = reader + " row " + std::to_string(pos.first) + " column " + std::to_string(pos.second);
    const auto it = read.find(pos);
    if (!want.IsNumber && want.Text.empty() && !emptyTextIsACell) {
      EXPECT_TRUE(it == read.end()) << where;
      continue;
    }
    ++cells;
    ASSERT_TRUE(it != read.end()) << where << " is missing";
    const TReadCell& got = it->second;
    if (!want.IsNumber) {
      EXPECT_TRUE(got.Kind == 't' || got.Kind == 'c') << where;
      EXPECT_EQ(got.Value, want.Text) << where;
    } else if (got.Kind == 'n') {
      EXPECT_EQ(BitsOf(DoubleOf(got.Value)), BitsOf(want.Number)) << where << ": " << DoubleOf(got.Value);
    } else {
      ASSERT_EQ(got.Kind, 'c') << where;
      ASSERT_GT(digits, 0) << where << " read as text";
      const double value = std::stod(got.Value);
      EXPECT_LE(std::fabs(value - want.Number), 0.5 * std::pow(10.0, 1 - digits) * std::fabs(want.Number))
          << where << ": " << got.Value << " for " << want.Number;
    }
  }
  EXPECT_EQ(read.size(), cells) << reader << " read cells that were not written";
}

}  // namespace

TEST_F(WksReadback, GnumericAndLibreOfficeReadTheSampleCustomersFromWK1) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(SampleDatabasePath());
  ds.SetTableName(SampleDefaultTable);
  ds.Open();
  TDravolinToWKS writer;
  writer.SetAddTitle(true);
  for (const char* name : kColumns) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(name);
    column->Title().SetCaption(name);
  }
  Export(writer, ds, "customers.wk1");
  const TExpectedSheet expected = ExpectedCustomers(ds, 850);
  ExpectSheet(Read("gnumeric", "customers.wk1"), expected, "gnumeric", 0, true);
  ExpectSheet(Read("libreoffice", "customers.wk1"), expected, "LibreOffice", 8, false);

  // The sample holds the hard cases: quotes, separators, code page 850's letters, letters it
  // lacks (written "?"), line breaks, NULLs, long texts.
  bool quote = false, separator = false, accented = false, lacking = false, nulls = false;
  for (const auto& [pos, cell] : expected) {
    quote |= cell.Text.find('"') != std::string::npos;
    separator |= cell.Text.find_first_of(",;") != std::string::npos;
    accented |= cell.Text.find("\xC3\xA9") != std::string::npos;  // é
    lacking |= cell.Text.find('?') != std::string::npos;
  }
  nulls = expected.size() < 101 * std::size(kColumns);
  EXPECT_TRUE(quote && separator && accented && lacking && nulls);
  EXPECT_GT(writer.Statistic().Changes[chControlCharacter], 0);  // the notes' line breaks
  EXPECT_GT(writer.Statistic().Changes[chNotInCharacterSet], 0);
  EXPECT_GT(writer.Statistic().Changes[chCutToLimit], 0);        // the pictures' base64
}

TEST_F(WksReadback, LibwpsReadsTheSampleCustomersFromWQ1) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(SampleDatabasePath());
  ds.SetTableName(SampleDefaultTable);
  ds.Open();
  TDravolinToQuattro writer;
  writer.SetAddTitle(true);
  for (const char* name : kColumns) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(name);
    column->Title().SetCaption(name);
  }
  Export(writer, ds, "customers.wq1");
  const TExpectedSheet expected = ExpectedCustomers(ds, 437);
  ExpectSheet(Read("wks2csv", "customers.wq1"), expected, "wks2csv", 6, false);

  // Every value is a cell, every NULL none.
  const TReadSheet cells = Read("wks2raw", "customers.wq1");
  std::size_t present = 0;
  for (const auto& [pos, cell] : expected) present += cells.count(pos);
  EXPECT_EQ(present, expected.size());
  EXPECT_EQ(cells.size(), expected.size());
}

// The float table bit for bit (gnumeric keeps no negative zero: -0.0 reads as 0), integers
// beyond what a double holds as their digits, and NULL apart from the empty text.
TEST_F(WksReadback, FloatsIntegersNullsAndEmptyTexts) {
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22, DBL_MAX, 5e-324, -0.0};
  const std::int64_t integers[] = {7, -32767, -32768, 40000, 9007199254740993, INT64_MAX, 0, 1};
  TMemDataSet ds;
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("I", ftLargeint);
  ds.FieldDefs().Add("S", ftString, 10);
  ds.CreateDataSet();
  const Variant texts[] = {Variant::Null(), Variant(""), Variant("x")};
  for (std::size_t i = 0; i < std::size(floats); ++i)
    ds.AppendRecord({Variant(floats[i]), Variant(integers[i]), texts[i % 3]});

  TExpectedSheet expected;
  for (int r = 0; r < static_cast<int>(std::size(floats)); ++r) {
    expected[{r, 0}] = {true, floats[r] == 0 ? 0.0 : floats[r], ""};
    if (integers[r] == 9007199254740993 || integers[r] == INT64_MAX)
      expected[{r, 1}].Text = std::to_string(integers[r]);
    else
      expected[{r, 1}] = {true, static_cast<double>(integers[r]), ""};
    if (r % 3 == 1) expected[{r, 2}].Text = "";
    if (r % 3 == 2) expected[{r, 2}].Text = "x";
  }
  TDravolinToWKS wk1;
  Export(wk1, ds, "exact.wk1");
  ExpectSheet(Read("gnumeric", "exact.wk1"), expected, "gnumeric", 0, true);
  EXPECT_EQ(wk1.Statistic().Changes[chWrittenAsText], 2);  // the two integers no double holds

  // libwps: the digits of the integers written as text, and which cells exist.
  TDravolinToQuattro wq1;
  Export(wq1, ds, "exact.wq1");
  const TReadSheet values = Read("wks2csv", "exact.wq1");
  EXPECT_EQ(values.at({4, 1}).Value, "9007199254740993");
  EXPECT_EQ(values.at({5, 1}).Value, "9223372036854775807");
  const TReadSheet cells = Read("wks2raw", "exact.wq1");
  for (const auto& [pos, cell] : expected) EXPECT_EQ(cells.count(pos), 1u) << pos.first << " " << pos.second;
  EXPECT_EQ(cells.size(), expected.size());
}
