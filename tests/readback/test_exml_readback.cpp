// Excel 2003 XML files read back by third-party readers: gnumeric (ssconvert into its own XML,
// which keeps each cell's type, every digit, its number format and the merged ranges, with
// nothing on stderr) and LibreOffice (headless conversion to ODS: each cell's type and value
// from content.xml), and xmllint for well-formedness. The sample database's customers come
// back with a header line, a band over three columns, titles, colours and fonts, non-ASCII
// text, dates as dates, times, amounts, Booleans and the pictures' base64; the float table
// comes back bit for bit from gnumeric, integers no double holds as their digits, NULL and
// empty text as no cell, a BLOB's bytes as their base64.
//
// What the readers cannot show: LibreOffice hands numbers on with 15 significant digits, reads
// numbers below 1e-307 as 0 and carries a fill colour over to later styles that have none (its
// import of this format); gnumeric keeps no negative zero and no font names.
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

#include "core/Dvlmime.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2exml.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Reads a workbook with one reader and lists its cells, one line each: row, column, kind and
// value in hexadecimal ("-" for none), then the cell's number format and its look: background
// colour, font size, bold, italic (gnumeric, which does not keep font names; "-" for
// LibreOffice). Kinds: "n" a number (the little-endian bytes of the double), "t" a text, "b"
// a Boolean ("1" or "0"), "d" a date (LibreOffice: its ISO text). Merged ranges as lines
// "merge row col columns".
constexpr const char* kReader = R"(import gzip, os, shutil, struct, subprocess, sys, tempfile, zipfile
import xml.etree.ElementTree as ET
reader, path, out = sys.argv[1:4]
work = tempfile.mkdtemp(dir=os.path.dirname(out))
lines = []
def hx(s):
    return s.encode('utf-8').hex() or '-'
def run(argv):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit('%s failed (%d): %s' % (argv[0], r.returncode, r.stderr.decode(errors='replace')))
    return r
if reader == 'gnumeric':
    target = os.path.join(work, 'book.gnumeric')
    r = run(['ssconvert', '-T', 'Gnumeric_XmlIO:sax', path, target])
    if r.stderr.strip():
        sys.exit('ssconvert warned: ' + r.stderr.decode(errors='replace'))
    g = '{http://www.gnumeric.org/v10.dtd}'
    # gnumeric writes a CR of a text as it is; an XML parser would make CR LF one LF.
    root = ET.fromstring(gzip.open(target).read().replace(b'\r', b'&#13;'))
    regions = [(int(s.get('startRow')), int(s.get('endRow')), int(s.get('startCol')), int(s.get('endCol')),
                s.find(g + 'Style')) for s in root.iter(g + 'StyleRegion')]
    def style(row, col):
        for r0, r1, c0, c1, st in regions:
            if r0 <= row <= r1 and c0 <= col <= c1:
                font = st.find(g + 'Font')
                return st.get('Format'), '%s %s %s %s' % (st.get('Back'), font.get('Unit'), font.get('Bold'),
                                                          font.get('Italic'))
        return 'General', '-'
    for cell in root.iter(g + 'Cell'):
        kind, value = cell.get('ValueType'), cell.text or ''
        row, col = int(cell.get('Row')), int(cell.get('Col'))
        if kind in ('30', '40'):
            entry = 'n ' + struct.pack('<d', float(value)).hex()
        elif kind == '60':
            entry = 't ' + hx(value)
        elif kind == '20':
            entry = 'b ' + ('1' if value.upper() == 'TRUE' else '0')
        else:
            entry = 'x ' + kind
        f, look = style(row, col)
        lines.append('%d %d %s %s %s' % (row, col, entry, hx(f), hx(look)))
    for merge in root.iter(g + 'Merge'):
        first, last = merge.text.split(':')
        def pos(ref):
            letters = ''.join(ch for ch in ref if ch.isalpha())
            c = 0
            for ch in letters:
                c = c * 26 + ord(ch) - 64
            return int(ref[len(letters):]) - 1, c - 1
        (r0, c0), (r1, c1) = pos(first), pos(last)
        lines.append('merge %d %d %d' % (r0, c0, c1 - c0 + 1))
elif reader == 'libreoffice':
    run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'), '--headless',
         '--convert-to', 'ods', '--outdir', work, path])
    name = os.path.splitext(os.path.basename(path))[0] + '.ods'
    content = zipfile.ZipFile(os.path.join(work, name)).read('content.xml')
    T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
    O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
    X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
    def text(e):
        s = e.text or ''
        for child in e:
            if child.tag == X + 's':
                s += ' ' * int(child.get(X + 'c', '1'))
            elif child.tag == X + 'tab':
                s += '\t'
            elif child.tag == X + 'line-break':
                s += '\n'
            else:
                s += text(child)
            s += child.tail or ''
        return s
    table = ET.fromstring(content).find('.//' + T + 'table')
    for r, row in enumerate(table.iter(T + 'table-row')):
        c = 0
        for cell in row:
            if cell.tag not in (T + 'table-cell', T + 'covered-table-cell'):
                continue
            repeat = int(cell.get(T + 'number-columns-repeated', '1'))
            kind = cell.get(O + 'value-type')
            if kind is not None:
                if kind in ('float', 'currency', 'percentage', 'time'):
                    value = cell.get(O + 'value')
                    if kind == 'time':
                        t = cell.get(O + 'time-value')[2:]
                        h, rest = t.split('H'); m, rest = rest.split('M'); sec = rest.rstrip('S')
                        value = (int(h) * 3600 + int(m) * 60 + float(sec)) / 86400
                    entry = 'n ' + struct.pack('<d', float(value)).hex()
                elif kind == 'date':
                    entry = 'd ' + hx(cell.get(O + 'date-value'))
                elif kind == 'boolean':
                    entry = 'b ' + ('1' if cell.get(O + 'boolean-value') == 'true' else '0')
                else:
                    entry = 't ' + hx('\n'.join(text(p) for p in cell.findall(X + 'p')))
                for k in range(repeat):
                    lines.append('%d %d %s - -' % (r, c + k, entry))
            span = cell.get(T + 'number-columns-spanned')
            if span is not None and int(span) > 1:
                lines.append('merge %d %d %s' % (r, c, span))
            c += repeat
shutil.rmtree(work)
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

struct TReadCell {
  char Kind = '?';
  std::string Value;   // a double's eight bytes, a text, "1"/"0", an ISO date
  std::string Format;  // gnumeric: the number format
  std::string Look;    // gnumeric: "background size bold italic" ("FFFF:CCCC:0 8 0 1")
};
using TCellPos = std::pair<int, int>;
struct TReadBook {
  std::map<TCellPos, TReadCell> Cells;
  std::map<TCellPos, int> Merges;  // first cell -> columns
};

// What a cell must read back as; a NULL or an empty text has no entry.
struct TExpected {
  enum TKind { ekText, ekNumber, ekDate, ekTime, ekBoolean } Kind = ekText;
  std::string Text;
  double Number = 0;  // numbers, Booleans 1/0, date serials, times of day
};
using TExpectedSheet = std::map<TCellPos, TExpected>;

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

bool IsDateFormat(const std::string& format) {
  return format.find_first_of("dDyY") != std::string::npos && format != "General";
}

class ExcelXmlReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"), dvltest::Program("/usr/bin/ssconvert", "gnumeric"),
                        dvltest::Program("/usr/bin/soffice", "libreoffice-calc-nogui"),
                        dvltest::Program("/usr/bin/xmllint", "libxml2-utils"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_exml_readback_" + std::to_string(::getpid()) + "_" +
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

  void Export(TDravolinToExcelXML& writer, TDataSet& source, const std::string& name) {
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&source);
    writer.SetFileName(Path(name));
    writer.Execute();
    ASSERT_EQ(writer.ExportResult(), erCompleted);
    EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--noout", Path(name)}), 0) << name << " is not well-formed";
  }

  TReadBook Read(const std::string& reader, const std::string& file) {
    const std::string out = Path(file + "." + reader);
    EXPECT_EQ(RunProgram({kPython, Path("read.py"), reader, Path(file), out}), 0) << reader << " could not read " << file;
    TReadBook book;
    std::stringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
      std::stringstream fields(line);
      std::string first;
      fields >> first;
      if (first.empty()) continue;
      if (first == "merge") {
        int row, col, span;
        fields >> row >> col >> span;
        book.Merges[{row, col}] = span;
        continue;
      }
      int col;
      std::string kind, value, format, look;
      fields >> col >> kind >> value >> format >> look;
      TReadCell& cell = book.Cells[{std::stoi(first), col}];
      cell.Kind = kind[0];
      cell.Value = kind == "b" ? value : Unhex(value);
      cell.Format = format == "-" ? "" : Unhex(format);
      cell.Look = look == "-" ? "" : Unhex(look);
    }
    return book;
  }

  TFormatSettings saved;
  std::filesystem::path dir;
};

// Compares what a reader read with what the sheet holds: numbers bit for bit (digits 0) or to
// the significant digits the reader hands on; dates by their serial (gnumeric, with a date
// format) or their text (LibreOffice).
void ExpectSheet(const TReadBook& book, const TExpectedSheet& expected, const std::string& reader, int digits) {
  const bool gnumeric = reader == "gnumeric";
  for (const auto& [pos, want] : expected) {
    const std::string where = reader + " row " + std::to_string(pos.first) + " column " + std::to_string(pos.second);
    const auto it = book.Cells.find(pos);
    ASSERT_TRUE(it != book.Cells.end()) << where << " is missing";
    const TReadCell& got = it->second;
    switch (want.Kind) {
      case TExpected::ekText:
        EXPECT_EQ(got.Kind, 't') << where;
        EXPECT_EQ(got.Value, want.Text) << where;
        break;
      case TExpected::ekBoolean:
        // gnumeric keeps the number with its TRUE/FALSE format; LibreOffice makes it a Boolean.
        if (gnumeric) {
          EXPECT_EQ(got.Kind, 'n') << where;
          EXPECT_EQ(DoubleOf(got.Value), want.Number) << where;
          EXPECT_EQ(got.Format, "\"TRUE\";\"TRUE\";\"FALSE\"") << where;
        } else {
          EXPECT_EQ(got.Kind, 'b') << where;
          EXPECT_EQ(got.Value, want.Number != 0 ? "1" : "0") << where;
        }
        break;
      case TExpected::ekDate:
        if (gnumeric) {
          EXPECT_EQ(got.Kind, 'n') << where;
          EXPECT_NEAR(DoubleOf(got.Value), want.Number, 1e-8) << where;
          EXPECT_TRUE(IsDateFormat(got.Format)) << where << ": " << got.Format;
        } else {
          EXPECT_EQ(got.Kind, 'd') << where;
          EXPECT_EQ(got.Value, want.Text) << where;
        }
        break;
      case TExpected::ekTime:
        EXPECT_EQ(got.Kind, 'n') << where;
        EXPECT_NEAR(DoubleOf(got.Value), want.Number, 1e-9) << where;
        if (gnumeric) {
          EXPECT_NE(got.Format.find("h"), std::string::npos) << where << ": " << got.Format;
        }
        break;
      case TExpected::ekNumber: {
        ASSERT_EQ(got.Kind, 'n') << where;
        const double value = DoubleOf(got.Value);
        if (digits == 0) {
          EXPECT_EQ(BitsOf(value), BitsOf(want.Number)) << where << ": " << value;
        } else if (std::fabs(want.Number) < 1e-307) {
          EXPECT_EQ(value, 0.0) << where;  // LibreOffice's import
        } else {
          EXPECT_LE(std::fabs(value - want.Number), 0.5 * std::pow(10.0, 1 - digits) * std::fabs(want.Number))
              << where << ": " << value << " for " << want.Number;
        }
        break;
      }
    }
  }
  EXPECT_EQ(book.Cells.size(), expected.size()) << reader << " read cells that were not written";
}

// LibreOffice's text of a date or date-time: "2024-03-05", "2023-01-01T02:57:46", fractions of
// a second with two digits at most.
std::string LibreOfficeDate(TDateTime value, bool withTime) {
  std::uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", y, mo, d);
  std::string out = text;
  if (!withTime) return out;
  std::snprintf(text, sizeof text, "T%02u:%02u:%02u", h, mi, s);
  out += text;
  if (ms != 0) {
    std::snprintf(text, sizeof text, ".%02u", (ms + 5) / 10);
    out += text;
    while (out.back() == '0') out.pop_back();
  }
  return out;
}

const char* const kColumns[] = {"CustomerID", "Company", "Contact", "Street", "City", "Country", "Phone", "Email",
                                "CustomerSince", "CallTime", "LastContact", "CreditLimit", "Discount", "Active",
                                "Notes", "Picture"};

}  // namespace

TEST_F(ExcelXmlReadback, GnumericAndLibreOfficeReadTheStyledSampleCustomers) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(SampleDatabasePath());
  ds.SetTableName(SampleDefaultTable);
  ds.Open();
  TDravolinToExcelXML writer;
  writer.SetAddTitle(true);
  for (const char* name : kColumns) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(name);
    column->Title().SetCaption(name);
    column->Title().Font().SetStyle(TFontStyles{fsBold});
    const std::string n = name;
    column->SetBandIndex(n == "Company" || n == "Contact" || n == "Street" ? 0 : -1);
  }
  writer.Columns()[1].Font().SetName("Liberation Serif");
  writer.Columns()[1].Font().SetStyle(TFontStyles{fsItalic});
  writer.Bands().Add()->SetCaption("Kunde – 客户");
  writer.Header().Add("Customers & <Contacts> – Ünïcode ✓");
  writer.Footer().Add("End of list");
  writer.PageHeader().Add("Page header & co");
  writer.PageFooter().Add("Page footer");
  writer.SetKeyGenerator("Customers");
  writer.SetOptions(writer.Options() + TDVOptions{soColorsFonts, soExportBands});
  writer.ExportStyle().SetStyle(esBrick);
  Export(writer, ds, "customers.xml");

  TExpectedSheet gnumeric, libreoffice;
  gnumeric[{0, 0}].Text = "Customers & <Contacts> – Ünïcode ✓";
  gnumeric[{1, 1}].Text = "Kunde – 客户";
  for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) gnumeric[{2, c}].Text = kColumns[c];
  libreoffice = gnumeric;
  int r = 3;
  bool accented = false, cjk = false, lineBreak = false, nulls = false;
  for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
      TField& field = ds.FieldByName(kColumns[c]);
      if (field.IsNull() || field.AsString().empty()) {
        nulls = true;
        continue;
      }
      TExpected cell;
      switch (field.DataType()) {
        case ftInteger: case ftLargeint: case ftFloat: case ftCurrency:
          cell.Kind = TExpected::ekNumber;
          cell.Number = field.AsFloat();
          break;
        case ftBoolean:
          cell.Kind = TExpected::ekBoolean;
          cell.Number = field.AsBoolean() ? 1 : 0;
          break;
        case ftTime:
          cell.Kind = TExpected::ekTime;
          cell.Number = field.AsDateTime();
          break;
        case ftDate: case ftDateTime:
          cell.Kind = TExpected::ekDate;
          cell.Number = field.AsDateTime();
          cell.Text = LibreOfficeDate(field.AsDateTime(), field.DataType() == ftDateTime);
          break;
        case ftGraphic:
          cell.Text = Encode64(field.AsString());
          break;
        default:
          cell.Text = field.AsString();
          accented |= cell.Text.find("\xC3\xA9") != std::string::npos;
          cjk |= cell.Text.find("\xE5\x8C\x97") != std::string::npos;  // 北
          lineBreak |= cell.Text.find('\n') != std::string::npos;
          break;
      }
      gnumeric[{r, c}] = cell;
      libreoffice[{r, c}] = cell;
    }
  }
  gnumeric[{r, 0}].Text = libreoffice[{r, 0}].Text = "End of list";
  EXPECT_TRUE(accented && cjk && lineBreak && nulls);

  const TReadBook g = Read("gnumeric", "customers.xml");
  ExpectSheet(g, gnumeric, "gnumeric", 0);
  EXPECT_EQ(g.Merges, (std::map<TCellPos, int>{{{1, 1}, 3}}));
  // Fonts and colours: bold titles, the brick rows' two colours, the italic company column.
  EXPECT_EQ(g.Cells.at({2, 0}).Look.substr(g.Cells.at({2, 0}).Look.size() - 3), "1 0");
  const std::string odd = g.Cells.at({3, 0}).Look, even = g.Cells.at({4, 0}).Look;
  EXPECT_NE(odd, even);
  EXPECT_EQ(odd.find("FFFF:FFFF:FFFF"), std::string::npos) << odd;
  EXPECT_EQ(even.find("FFFF:FFFF:FFFF"), std::string::npos) << even;
  EXPECT_EQ(g.Cells.at({3, 1}).Look, odd.substr(0, odd.find(' ')) + " 8 0 1");
  const TReadBook lo = Read("libreoffice", "customers.xml");
  ExpectSheet(lo, libreoffice, "LibreOffice", 15);
  EXPECT_EQ(lo.Merges, (std::map<TCellPos, int>{{{1, 1}, 3}}));
}

// The float table, integers beyond a double, NULL and empty text, a BLOB's bytes, Booleans,
// dates and times, without styles (the rows go straight to the file).
TEST_F(ExcelXmlReadback, ExactNumbersNullsBlobsBooleansAndDates) {
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22, DBL_MAX, 5e-324, -0.0};
  const std::int64_t integers[] = {7, -32768, 9007199254740993, INT64_MAX, 0, 1, 2, 3};
  const std::string blob("\x00\xFF\xC3(\r\n", 6);
  TMemDataSet ds;
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("I", ftLargeint);
  ds.FieldDefs().Add("S", ftString, 10);
  ds.FieldDefs().Add("B", ftBlob);
  ds.FieldDefs().Add("L", ftBoolean);
  ds.FieldDefs().Add("D", ftDateTime);
  ds.FieldDefs().Add("T", ftTime);
  ds.CreateDataSet();
  const Variant texts[] = {Variant::Null(), Variant(""), Variant("x")};
  const TDateTime stamp = EncodeDateTime(2023, 1, 1, 2, 57, 46, 0);
  const TDateTime time = EncodeTime(23, 59, 59, 500);
  for (std::size_t i = 0; i < std::size(floats); ++i)
    ds.AppendRecord({Variant(floats[i]), Variant(integers[i]), texts[i % 3], i == 0 ? Variant(blob) : Variant::Null(),
                     Variant(i % 2 == 0), Variant::FromDateTime(stamp + static_cast<double>(i)),
                     i == 1 ? Variant::Null() : Variant::FromDateTime(time)});

  TExpectedSheet expected;
  for (int r = 0; r < static_cast<int>(std::size(floats)); ++r) {
    TExpected& f = expected[{r, 0}];
    f.Kind = TExpected::ekNumber;
    f.Number = floats[r] == 0 ? 0.0 : floats[r];  // gnumeric keeps no negative zero
    TExpected& i = expected[{r, 1}];
    if (integers[r] == 9007199254740993 || integers[r] == INT64_MAX) {
      i.Text = std::to_string(integers[r]);
    } else {
      i.Kind = TExpected::ekNumber;
      i.Number = static_cast<double>(integers[r]);
    }
    if (r % 3 == 2) expected[{r, 2}].Text = "x";
    if (r == 0) expected[{r, 3}].Text = Encode64(blob);
    expected[{r, 4}] = {TExpected::ekBoolean, "", r % 2 == 0 ? 1.0 : 0.0};
    expected[{r, 5}] = {TExpected::ekDate, LibreOfficeDate(stamp + r, true), stamp + r};
    if (r != 1) expected[{r, 6}] = {TExpected::ekTime, "", time};
  }
  TDravolinToExcelXML writer;
  Export(writer, ds, "exact.xml");
  EXPECT_EQ(writer.Statistic().Changes[chWrittenAsText], 2);  // the two integers no double holds
  ExpectSheet(Read("gnumeric", "exact.xml"), expected, "gnumeric", 0);
  ExpectSheet(Read("libreoffice", "exact.xml"), expected, "LibreOffice", 15);
}
