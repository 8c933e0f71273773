// Binary workbooks read back by xlrd and by gnumeric (ssconvert to CSV, which must print
// nothing on stderr), the compound file checked by olefile at its strictest with both
// property-set streams read by its metadata parser:
// - the sample's customers with header lines, a band row, a title row, footer lines, page
//   header and footer, colours and fonts: every value equal to the source, every picture over
//   its cell with its pixels (gnumeric); pictures of any size, one past a record's length;
// - numbers exact (the float table, RK's exact cases 19.99, 123456.789 and a date-time),
//   Cyrillic, CJK and emoji, texts over 255 characters, NULL and empty text blank;
// - the shared string table over its CONTINUE records: 10 000 distinct long strings in 8-bit
//   and 16-bit form, surrogate pairs, one string of 9 000 bytes;
// - the Excel 5 and Excel 7 workbooks (BIFF5 in a "Book" stream) of the same texts in the code
//   page.
//
// Blind spots: xlrd reads no page header or footer, so gnumeric's own file format is asked for
// them; gnumeric's CSV shows dates in its own rendering of the built-in date formats (so they
// are checked to show as dates: the year, a time's minutes) and keeps no negative zero.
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
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Graphics.h"
#include "platform/MemDataSet.h"
#include "platform/Text.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2xlswb.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Reads a workbook and prints one line per item: "C row col kind hex" per cell (xlrd: s text,
// n number, d date, b Boolean, with numbers as their eight bytes big-endian; gnumeric: t and
// the CSV text), "E 0 0 status hex" with ssconvert's exit status and stderr, "H 0 0 part hex"
// for the page header and footer and "P row col WxH rgb-hex" per picture (its pixels, from the
// PNG gnumeric keeps) in gnumeric's own format, and for olefile "O 0 0 name size"
// per stream, "I 0 0 i hex" per defect and "M 0 0 key hex" per metadata value.
constexpr const char* kReader = R"(import base64, csv, gzip, os, struct, subprocess, sys, zlib
reader, path, out, work = sys.argv[1:5]
lines = []
def hx(s): return s.encode('utf-8', 'surrogatepass').hex() or '-'
def png_rgb(data):
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT': idat += body
    assert depth == 8 and ctype in (2, 6), (depth, ctype)
    ch = 3 if ctype == 2 else 4
    raw, stride, prev, i, rgb = zlib.decompress(idat), w * ch, bytearray(w * ch), 0, bytearray()
    for y in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - ch] if x >= ch else 0
            b = prev[x]
            c = prev[x - ch] if x >= ch else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(w): rgb += line[x * ch:x * ch + 3]
        prev = line
    return w, h, bytes(rgb)
if reader == 'xlrd':
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    lines.append('M 0 0 user ' + hx(book.user_name))
    lines.append('M 0 0 biff ' + hx(str(book.biff_version)))
    sh = book.sheet_by_index(0)
    lines.append('M 0 0 sheet ' + hx(sh.name))
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            t = cell.ctype
            if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK): continue
            if t == xlrd.XL_CELL_TEXT: lines.append('C %d %d s %s' % (r, c, hx(cell.value)))
            elif t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                lines.append('C %d %d %s %s' % (r, c, 'd' if t == xlrd.XL_CELL_DATE else 'n', struct.pack('>d', cell.value).hex()))
            elif t == xlrd.XL_CELL_BOOLEAN: lines.append('C %d %d b %d' % (r, c, cell.value))
            else: lines.append('C %d %d x %d' % (r, c, t))
elif reader == 'gnumeric':
    target = os.path.join(work, 'gnumeric.csv')
    p = subprocess.run(['ssconvert', '--export-type=Gnumeric_stf:stf_csv', path, target], capture_output=True)
    lines.append('E 0 0 %d %s' % (p.returncode, p.stderr.hex() or '-'))
    with open(target, encoding='utf-8', newline='') as f:
        for r, row in enumerate(csv.reader(f)):
            for c, v in enumerate(row):
                if v != '': lines.append('C %d %d t %s' % (r, c, hx(v)))
elif reader == 'gnumeric-xml':
    import xml.etree.ElementTree as ET
    target = os.path.join(work, 'book.gnumeric')
    p = subprocess.run(['ssconvert', path, target], capture_output=True)
    lines.append('E 0 0 %d %s' % (p.returncode, p.stderr.hex() or '-'))
    root = ET.fromstring(gzip.open(target).read())
    images = {}
    for e in root.iter():
        tag = e.tag.split('}')[-1]
        if tag in ('Header', 'Footer'):
            lines.append('H 0 0 %s %s' % (tag, hx((e.get('Left') or '') + '|' + (e.get('Middle') or '') + '|' + (e.get('Right') or ''))))
        if tag == 'GOImage': images[e.get('name')] = base64.b64decode(e.text)
    for e in root.iter():
        if e.tag.split('}')[-1] != 'SheetObjectImage': continue
        first = e.get('ObjectBound').split(':')[0]
        col = sum((ord(ch) - 64) * 26 ** i for i, ch in enumerate(reversed(first.rstrip('0123456789')))) - 1
        row = int(first[len(first.rstrip('0123456789')):]) - 1
        content = [c for c in e if c.tag.split('}')[-1] == 'Content'][0]
        w, h, rgb = png_rgb(images[content.get('name')])
        lines.append('P %d %d %dx%d %s' % (row, col, w, h, rgb.hex()))
else:
    import olefile
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_UNSURE)
    for e in ole.parsing_issues: lines.append('I 0 0 i ' + hx(str(e)))
    for parts in ole.listdir(streams=True, storages=False):
        lines.append('O 0 0 %s %d' % (hx('/'.join(parts)), ole.get_size('/'.join(parts))))
    m = ole.get_metadata()
    for k in ('title', 'author', 'last_saved_by', 'creating_application'):
        v = getattr(m, k)
        lines.append('M 0 0 %s %s' % (k, v.hex() if v else '-'))
    lines.append('M 0 0 created ' + hx(m.create_time.isoformat()))
    lines.append('M 0 0 saved ' + hx(m.last_saved_time.isoformat()))
with open(out, 'w', encoding='ascii') as f: f.write('\n'.join(lines) + '\n')
)";

using TCellPos = std::pair<int, int>;
struct TReadCell {
  char Kind = '?';
  std::string Value;  // a text, or the eight bytes of a number
};
struct TRead {
  std::map<TCellPos, TReadCell> Cells;
  std::map<std::string, std::string> Items;  // "M key", "E", "H Header", "O name" -> value
  std::vector<std::string> Defects;
  std::map<TCellPos, std::string> Pictures;  // "WxH" and the pixels' RGB bytes in hex
};

// What a cell must read back as; NULL and empty text have no entry.
struct TWant {
  char Kind = 's';      // s text, n number, d date (its serial), b Boolean
  std::string Text;     // for s; for b "0"/"1"
  double Number = 0;    // for n and d
  std::string Shown;    // for d: what gnumeric's CSV shows of it (the year, or a time's minutes)
};
using TWantSheet = std::map<TCellPos, TWant>;

double DoubleOf(const std::string& bigEndian) {
  std::uint64_t bits = 0;
  for (const unsigned char b : bigEndian) bits = (bits << 8) | b;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::uint64_t BitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

class XlsWorkbookReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::PythonModule("xlrd", "python3-xlrd"),
                        dvltest::PythonModule("olefile", "python3-olefile"),
                        dvltest::Program("/usr/bin/ssconvert", "gnumeric"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_xlswb_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(Path("read.py")) << kReader;
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  void Export(TDravolinToXLSWorkBook& writer, TDataSet& source, const std::string& name) {
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&source);
    writer.SetFileName(Path(name));
    writer.Execute();
    ASSERT_EQ(writer.ExportResult(), erCompleted);
  }

  TRead Read(const std::string& reader, const std::string& file) {
    const std::string out = Path(file + "." + reader);
    EXPECT_EQ(RunProgram({kPython, Path("read.py"), reader, Path(file), out, dir.string()}), 0)
        << reader << " could not read " << file;
    TRead read;
    std::stringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
      std::stringstream words(line);
      std::string what, kind, value;
      int row = 0, col = 0;
      words >> what >> row >> col >> kind >> value;
      if (what == "C") read.Cells[{row, col}] = {kind[0], kind == "b" ? value : Unhex(value)};
      else if (what == "P") read.Pictures[{row, col}] = kind + " " + value;
      else if (what == "I") read.Defects.push_back(Unhex(value));
      else if (what == "E") read.Items["E"] = kind + " " + Unhex(value);
      else read.Items[what + " " + (what == "O" ? Unhex(kind) : kind)] = what == "O" ? value : Unhex(value);
    }
    return read;
  }

  // Every cell as xlrd must read it, and nothing else.
  static void ExpectXlrd(const TRead& read, const TWantSheet& want) {
    for (const auto& [pos, w] : want) {
      const std::string where = "xlrd row " + std::to_string(pos.first) + " column " + std::to_string(pos.second);
      const auto it = read.Cells.find(pos);
      ASSERT_TRUE(it != read.Cells.end()) << where << " is missing";
      EXPECT_EQ(w.Kind, it->second.Kind) << where;
      if (w.Kind == 'n' || w.Kind == 'd') {
        EXPECT_EQ(BitsOf(w.Number), BitsOf(DoubleOf(it->second.Value)))
            << where << ": " << FloatToStrShortest(DoubleOf(it->second.Value)) << " for " << FloatToStrShortest(w.Number);
      } else {
        EXPECT_EQ(w.Text, it->second.Value) << where;
      }
    }
    EXPECT_EQ(want.size(), read.Cells.size()) << "xlrd read cells that were not written";
  }

  // The same through gnumeric's CSV: texts exactly, numbers parsed back to the same double
  // (gnumeric writes 17 digits; a negative zero comes as 0), dates as shown, Booleans as
  // TRUE/FALSE; no warning on stderr.
  static void ExpectGnumeric(const TRead& read, const TWantSheet& want) {
    EXPECT_EQ("0 ", read.Items.at("E")) << "ssconvert complained";
    for (const auto& [pos, w] : want) {
      const std::string where = "gnumeric row " + std::to_string(pos.first) + " column " + std::to_string(pos.second);
      const auto it = read.Cells.find(pos);
      ASSERT_TRUE(it != read.Cells.end()) << where << " is missing";
      const std::string& got = it->second.Value;
      if (w.Kind == 'n') {
        double value = 0;
        ASSERT_TRUE(TryStrToFloat(got, value, DefaultUSFormatSettings())) << where << ": " << got;
        EXPECT_EQ(BitsOf(w.Number == 0 ? 0.0 : w.Number), BitsOf(value)) << where << ": " << got;
      } else if (w.Kind == 'd') {
        // Shown as a date or time, not as its serial number.
        double serial = 0;
        EXPECT_FALSE(TryStrToFloat(got, serial, DefaultUSFormatSettings())) << where << ": " << got;
        EXPECT_NE(std::string::npos, got.find(w.Shown)) << where << ": " << got << " for " << w.Shown;
      } else if (w.Kind == 'b') {
        EXPECT_EQ(w.Text == "1" ? "TRUE" : "FALSE", got) << where;
      } else {
        EXPECT_EQ(w.Text, got) << where;
      }
    }
    EXPECT_EQ(want.size(), read.Cells.size()) << "gnumeric read cells that were not written";
  }

  // The compound file passes olefile's checks; its streams and summary properties.
  TRead ExpectCompoundFile(const std::string& file, const std::string& bookStream) {
    TRead read = Read("olefile", file);
    EXPECT_TRUE(read.Defects.empty()) << read.Defects.front();
    EXPECT_EQ(1u, read.Items.count("O " + bookStream)) << "no stream " << bookStream;
    if (read.Items.count("O " + bookStream)) {
      EXPECT_GE(std::stoi(read.Items.at("O " + bookStream)), 4096);
    }
    EXPECT_EQ("4096", read.Items["O \x05SummaryInformation"]);
    EXPECT_EQ("4096", read.Items["O \x05" "DocumentSummaryInformation"]);
    return read;
  }

  TFormatSettings saved;
  std::filesystem::path dir;
};

std::string Hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

}  // namespace

// The sample's customers with everything around them: header lines above, a band over the
// first columns, a title row, footer lines below, the page header and footer, colours and
// fonts. Dates come back as date serials (xlrd: date cells), Booleans as Booleans, amounts and
// floats exactly, NULLs as nothing, and the pictures as pictures over their cells with their
// pixels (gnumeric).
TEST_F(XlsWorkbookReadback, SampleCustomersWithEverythingAroundThem) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(SampleDatabasePath());
  ds.SetTableName(SampleDefaultTable);
  ds.Open();
  TDravolinToXLSWorkBook writer;
  const std::string title = "Kunden \xd0\x9a\xd0\xbb\xd0\xb8\xd0\xb5\xd0\xbd\xd1\x82\xd1\x8b \xe9\xa1\xa7\xe5\xae\xa2 \xf0\x9f\x93\x87";
  writer.Header().Add(title);
  writer.Header().Add("second header line");
  const std::string footer = "footer \xe2\x82\xac " + Repeat("\xc3\xbc-\xd0\x96 ", 80);  // 329 characters
  writer.Footer().Add(footer);
  writer.PageHeader().Add("page \xd0\xb7\xd0\xb0\xd0\xb3\xd0\xbe\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xbe\xd0\xba");
  writer.PageFooter().Add("bottom");
  writer.SetUserName("J\xc3\xb6rg \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2");
  writer.SetKeyGenerator("Customers [2024]");
  writer.SetAddTitle(true);
  writer.SetOptions(writer.Options() + TDVOptions{soColorsFonts, soExportBands});
  writer.Bands().Add()->SetCaption("Who");
  ds.Open();
  std::vector<std::string> names;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(ds.Fields().Fields(i)->FieldName());
    column->Title().SetCaption(ds.Fields().Fields(i)->FieldName());
    column->SetBandIndex(i < 3 ? 0 : -1);
    if (i == 1) {
      column->Font().SetColor(clRed);
      column->Font().SetStyle({fsBold});
      column->SetColor(clYellow);
    }
    names.push_back(ds.Fields().Fields(i)->FieldName());
  }
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  Export(writer, ds, "customers.xls");
  ::unsetenv("SOURCE_DATE_EPOCH");

  // Header lines (the pipeline puts them in the second column), the band row, the title row,
  // the records, the footer line.
  TWantSheet want;
  int r = 0;
  want[{r++, 1}].Text = title;
  want[{r++, 1}].Text = "second header line";
  want[{r++, 0}].Text = "Who";
  for (int c = 0; c < static_cast<int>(names.size()); ++c) want[{r, c}].Text = names[static_cast<std::size_t>(c)];
  ++r;
  bool dates = false;
  std::map<TCellPos, std::string> pictures;
  for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
    for (int c = 0; c < static_cast<int>(names.size()); ++c) {
      TField& field = ds.FieldByName(names[static_cast<std::size_t>(c)]);
      if (field.IsNull() || field.AsString().empty()) continue;
      TWant& w = want[{r, c}];
      switch (field.DataType()) {
        case ftInteger: case ftLargeint: case ftFloat: case ftCurrency: case ftSmallint:
          w.Kind = 'n';
          w.Number = field.AsFloat();
          break;
        case ftDate: case ftTime: case ftDateTime:
          w.Kind = 'd';
          w.Number = field.DataType() == ftTime ? field.AsDateTime() - std::trunc(field.AsDateTime())
                                                  : field.AsDateTime();
          w.Shown = FormatDateTime(field.DataType() == ftTime ? "nn:ss" : "yyyy", field.AsDateTime());
          dates = true;
          break;
        case ftBoolean:
          w.Kind = 'b';
          w.Text = field.AsBoolean() ? "1" : "0";
          break;
        case ftGraphic: {
          // A picture over its cell, and no value in it.
          want.erase({r, c});
          TPicture picture;
          picture.LoadFromBytes(reinterpret_cast<const std::uint8_t*>(field.AsString().data()), field.AsString().size());
          const TBitmap& bmp = picture.ToBitmap();
          std::string rgb;
          for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x) {
              const std::uint8_t* bgr = bmp.ScanLine(y) + 3 * x;
              rgb += {static_cast<char>(bgr[2]), static_cast<char>(bgr[1]), static_cast<char>(bgr[0])};
            }
          pictures[{r, c}] = std::to_string(bmp.Width()) + "x" + std::to_string(bmp.Height()) + " " + Hex(rgb);
          break;
        }
        case ftBlob:
          w.Text = Encode64(field.AsString());
          break;
        default:
          w.Text = field.AsString();
          break;
      }
    }
  }
  want[{r, 1}].Text = footer;
  EXPECT_TRUE(dates);

  const TRead xlrd = Read("xlrd", "customers.xls");
  ExpectXlrd(xlrd, want);
  EXPECT_EQ("80", xlrd.Items.at("M biff"));
  EXPECT_EQ("J\xc3\xb6rg \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2", xlrd.Items.at("M user"));
  EXPECT_EQ("Customers _2024_", xlrd.Items.at("M sheet"));
  ExpectGnumeric(Read("gnumeric", "customers.xls"), want);

  const TRead page = Read("gnumeric-xml", "customers.xls");
  EXPECT_GT(pictures.size(), 50u);
  EXPECT_TRUE(page.Pictures == pictures) << page.Pictures.size() << " pictures read, " << pictures.size() << " written";
  EXPECT_NE(std::string::npos, page.Items.at("H Header").find("page \xd0\xb7\xd0\xb0\xd0\xb3")) << page.Items.at("H Header");
  EXPECT_NE(std::string::npos, page.Items.at("H Footer").find("bottom")) << page.Items.at("H Footer");

  const TRead ole = ExpectCompoundFile("customers.xls", "Workbook");
  EXPECT_EQ(title, ole.Items.at("M title"));
  EXPECT_EQ(writer.UserName(), ole.Items.at("M author"));
  EXPECT_EQ(writer.UserName(), ole.Items.at("M last_saved_by"));
  EXPECT_EQ("Microsoft Excel", ole.Items.at("M creating_application"));
  EXPECT_EQ("2023-11-14T22:13:20", ole.Items.at("M created"));
  EXPECT_EQ("2023-11-14T22:13:20", ole.Items.at("M saved"));
}

// Values a workbook must keep exactly: the float table bit for bit, RK's exact cases, a date
// and time to the second, integers a double holds and one it does not (its digits as text),
// texts in every script, texts over 255 characters (in the shared string table), NULL and
// empty text blank.
TEST_F(XlsWorkbookReadback, NumbersAndTextsReadBackExactly) {
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22, DBL_MAX, 5e-324, -0.0,
                           19.99, 123456.789, 1.0, -2.5, 536870911.0, 536870912.0};
  const std::string texts[] = {
      "",
      "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",          // Cyrillic
      "\xe6\x9d\xb1\xe4\xba\xac \xed\x95\x9c\xea\xb5\xad",          // CJK, Hangul
      "emoji \xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd end",   // surrogate pairs
      Repeat("long text ", 30),                                     // 300 characters, 8-bit
      Repeat("\xd0\x96\xf0\x9f\x98\x80", 200),                      // 400 characters, 16-bit with pairs
      "caf\xc3\xa9 \"quoted\", a;b\ttab\r\nline",
  };
  const TDateTime moment = EncodeDateTime(2023, 1, 1, 2, 57, 46, 0);
  TMemDataSet ds;
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("I", ftLargeint);
  ds.FieldDefs().Add("S", ftMemo);
  ds.FieldDefs().Add("D", ftDateTime);
  ds.CreateDataSet();
  const std::int64_t integers[] = {0, -1, 9007199254740993, 123456789012};
  const std::size_t rows = std::max(std::size(floats), std::size(texts));
  for (std::size_t i = 0; i < rows; ++i) {
    const Variant f = i < std::size(floats) ? Variant(floats[i]) : Variant::Null();
    const Variant n = i < std::size(integers) ? Variant(integers[i]) : Variant::Null();
    const Variant s = i < std::size(texts) ? Variant(texts[i]) : Variant::Null();
    const Variant d = i == 0 ? Variant::FromDateTime(moment) : Variant::Null();
    ds.AppendRecord({f, n, s, d});
  }
  TDravolinToXLSWorkBook writer;
  Export(writer, ds, "values.xls");

  TWantSheet want;
  for (int r = 0; r < static_cast<int>(rows); ++r) {
    const auto i = static_cast<std::size_t>(r);
    if (i < std::size(floats)) want[{r, 0}] = {'n', "", floats[i], ""};
    if (i < std::size(integers)) {
      // 2^53 + 1 has no double: it stays text with every digit.
      if (integers[i] == 9007199254740993) want[{r, 1}] = {'s', "9007199254740993", 0, ""};
      else want[{r, 1}] = {'n', "", static_cast<double>(integers[i]), ""};
    }
    if (i < std::size(texts) && !texts[i].empty()) want[{r, 2}].Text = texts[i];
  }
  want[{0, 3}] = {'d', "", moment, "57:46"};
  ExpectXlrd(Read("xlrd", "values.xls"), want);
  ExpectGnumeric(Read("gnumeric", "values.xls"), want);
  ExpectCompoundFile("values.xls", "Workbook");
  EXPECT_EQ(1, writer.Statistic().Changes[chWrittenAsText]);  // 2^53 + 1
  EXPECT_EQ(0, writer.Statistic().Changes[chNotInCharacterSet]);
  EXPECT_EQ(0, writer.Statistic().Changes[chCutToLimit]);
}

// 10 000 distinct strings over 255 characters fill the shared string table across many
// CONTINUE records: 8-bit and 16-bit entries, surrogate pairs near every boundary, and one
// string of 9 000 bytes (4 500 UTF-16 units), longer than a record.
TEST_F(XlsWorkbookReadback, SharedStringsAcrossContinueRecords) {
  TMemDataSet ds;
  ds.FieldDefs().Add("S", ftMemo);
  ds.CreateDataSet();
  std::vector<std::string> strings;
  for (int i = 0; i < 10000; ++i) {
    std::string s = "#" + std::to_string(i) + " ";
    const std::size_t length = 256 + static_cast<std::size_t>((i * 37) % 211);
    const char* pieces[] = {"abcdefghij", "\xd0\x96\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c", "x\xf0\x9f\x98\x80y"};
    while (Utf8Length(s) < length) s += pieces[i % 3];
    if (i == 5000) s = Repeat("\xd0\xaf", 4500);  // 9 000 bytes as UTF-16
    strings.push_back(s);
    ds.AppendRecord({Variant(s)});
  }
  TDravolinToXLSWorkBook writer;
  Export(writer, ds, "sst.xls");
  TWantSheet want;
  for (int r = 0; r < static_cast<int>(strings.size()); ++r) want[{r, 0}].Text = strings[static_cast<std::size_t>(r)];
  ExpectXlrd(Read("xlrd", "sst.xls"), want);
  ExpectGnumeric(Read("gnumeric", "sst.xls"), want);
  ExpectCompoundFile("sst.xls", "Workbook");
}

// Excel 5 (SaveToWorkbook) and Excel 7 workbooks hold BIFF5 in a "Book" stream, with the text
// in the ANSI code page: what it lacks reads back as "?" and is counted.
TEST_F(XlsWorkbookReadback, Biff5WorkbooksKeepTheCodePage) {
  TMemDataSet ds;
  ds.FieldDefs().Add("S", ftString, 40);
  ds.FieldDefs().Add("F", ftFloat);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("caf\xc3\xa9 \xe2\x82\xac"), Variant(0.1)});
  ds.AppendRecord({Variant("\xd0\x96 \xe6\x9d\xb1"), Variant(19.99)});
  for (const TDravolinXLSVersion version : {exvExcel5, exvExcel7}) {
    SCOPED_TRACE(EnumName(version));
    TDravolinToXLSWorkBook writer;
    writer.SetVersion(version);
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
    writer.SetFileName(Path("book5.xls"));
    ds.First();
    if (version == exvExcel5) writer.SaveToWorkbook();
    else writer.Execute();
    ASSERT_EQ(writer.ExportResult(), erCompleted);
    const TWantSheet want = {{{0, 0}, {'s', "caf\xc3\xa9 \xe2\x82\xac", 0, ""}},
                             {{0, 1}, {'n', "", 0.1, ""}},
                             {{1, 0}, {'s', "? ?", 0, ""}},
                             {{1, 1}, {'n', "", 19.99, ""}}};
    const TRead xlrd = Read("xlrd", "book5.xls");
    ExpectXlrd(xlrd, want);
    EXPECT_TRUE(xlrd.Items.at("M biff") == "50" || xlrd.Items.at("M biff") == "70") << xlrd.Items.at("M biff");
    ExpectGnumeric(Read("gnumeric", "book5.xls"), want);
    ExpectCompoundFile("book5.xls", "Book");
    EXPECT_EQ(1, writer.Statistic().Changes[chNotInCharacterSet]);
  }
}

// Pictures of any size: a large one (its PNG spans CONTINUE records of the picture store) and
// small ones in several columns, each over its own cell with its pixels; the cells beside them
// keep their values.
TEST_F(XlsWorkbookReadback, PicturesOverTheirCells) {
  // Noise, which PNG cannot pack small.
  auto noise = [](TBitmap& b, int w, int h, unsigned seed) {
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned v = (static_cast<unsigned>(x * 7919 + y * 104729) ^ seed) * 2654435761u;
        b.SetPixel(x, y, static_cast<TColor>(v >> 8 & 0xFFFFFF));
      }
  };
  TMemDataSet ds;
  ds.FieldDefs().Add("P", ftGraphic);
  ds.FieldDefs().Add("S", ftString, 10);
  ds.FieldDefs().Add("Q", ftGraphic);
  ds.CreateDataSet();
  TBitmap pictures[3];
  noise(pictures[0], 120, 90, 1);
  noise(pictures[1], 3, 2, 2);
  noise(pictures[2], 16, 16, 3);
  auto bytes = [](const TBitmap& b) {
    const TBytes bmpBytes = b.SaveToBmp();
    return Variant(bmpBytes);
  };
  ds.AppendRecord({bytes(pictures[0]), Variant("a"), Variant::Null()});
  ds.AppendRecord({Variant::Null(), Variant("b"), bytes(pictures[1])});
  ds.AppendRecord({bytes(pictures[2]), Variant("c"), bytes(pictures[1])});
  auto expected = [](const TBitmap& b) {
    std::string rgb;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const std::uint8_t* bgr = b.ScanLine(y) + 3 * x;
        rgb += {static_cast<char>(bgr[2]), static_cast<char>(bgr[1]), static_cast<char>(bgr[0])};
      }
    return std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " " + Hex(rgb);
  };
  EXPECT_GT(pictures[0].SaveToPng().size(), 8224u);
  TDravolinToXLSWorkBook writer;
  Export(writer, ds, "pictures.xls");
  const TWantSheet want = {{{0, 1}, {'s', "a", 0, ""}}, {{1, 1}, {'s', "b", 0, ""}}, {{2, 1}, {'s', "c", 0, ""}}};
  ExpectXlrd(Read("xlrd", "pictures.xls"), want);
  ExpectGnumeric(Read("gnumeric", "pictures.xls"), want);
  const TRead page = Read("gnumeric-xml", "pictures.xls");
  const std::map<TCellPos, std::string> wantPictures = {{{0, 0}, expected(pictures[0])},
                                                        {{1, 2}, expected(pictures[1])},
                                                        {{2, 0}, expected(pictures[2])},
                                                        {{2, 2}, expected(pictures[1])}};
  EXPECT_TRUE(page.Pictures == wantPictures) << page.Pictures.size() << " pictures read";
  ExpectCompoundFile("pictures.xls", "Workbook");
}
