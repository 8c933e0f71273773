// SYLK and DIF files read back by LibreOffice (headless conversion to CSV) and gnumeric
// (ssconvert): the sample database's values (quotes, separators, line breaks, non-ASCII text,
// NULLs) and a table of hard cases (a ";" that would start an expression, quotes, control
// characters, the float table, BLOB bytes) come back as the file wrote them.
//
// Where a reader is blind the test says so and checks what can be checked:
// - LibreOffice reads SYLK as UTF-8 only and DIF in the ANSI code page unless told
//   ("DIF:UTF-8"); gnumeric reads both as Latin-1. Latin-1 gives each byte its own character,
//   so gnumeric's cells are turned back into the file's bytes and decoded as the file was
//   written: UTF-8 and ANSI files are both checked by gnumeric.
// - gnumeric's SYLK reader drops the ESC of the line-break escape (a line break reads " :");
//   LibreOffice reads it as a line feed.
// - gnumeric's DIF reader keeps doubled quotes doubled and reads every string as if typed
//   into a cell: numbers (a negative zero loses its sign), dates, times, Booleans, and text
//   starting with "=" as a formula. Its text cells are compared with the quotes doubled, its
//   numbers as numbers; dates, times, Booleans and formulas are left to LibreOffice.
// - LibreOffice keeps no empty text cells, so NULL and empty text are told apart by
//   gnumeric's own file format, in which an empty text is a cell and a NULL is none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2dif.h"
#include "writers/Dvl2sylk.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Converts the files with one reader and prints, per file, "F" and then one line per row:
// "R" and the row's cells in hexadecimal ("-" when empty). Arguments: the reader ("lo",
// "lo:FILTER" with an import filter for all files, "gnumeric", or "gnumeric-xml", which
// prints "C row col value-type hex" per cell of gnumeric's own file format instead), the
// output, a work folder, then pairs of a file and how its cells are decoded: "utf-8" as they
// come, "latin-1>CODEC" back into the file's bytes and then as CODEC. The CSV must be UTF-8.
constexpr const char* kReader = R"(import csv, gzip, os, subprocess, sys
import xml.etree.ElementTree as ET
reader, out, work = sys.argv[1:4]
jobs = list(zip(sys.argv[4::2], sys.argv[5::2]))
lines = []
def cell(text, decode):
    if decode != 'utf-8':
        text = text.encode('latin-1').decode(decode.split('>')[1])
    return text.encode('utf-8').hex() or '-'
def rows(path, decode):
    with open(path, encoding='utf-8', newline='') as f:
        for row in csv.reader(f):
            lines.append(' '.join(['R'] + [cell(c, decode) for c in row]))
if reader.startswith('lo'):
    outdir = os.path.join(work, 'lo-out')
    cmd = ['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'lo-profile'), '--headless']
    if ':' in reader:
        cmd.append('--infilter=' + reader.split(':', 1)[1])
    cmd += ['--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76,1', '--outdir', outdir]
    subprocess.run(cmd + [p for p, d in jobs], check=True, capture_output=True)
    for path, decode in jobs:
        lines.append('F')
        rows(os.path.join(outdir, os.path.splitext(os.path.basename(path))[0] + '.csv'), decode)
elif reader == 'gnumeric':
    for path, decode in jobs:
        target = path + '.csv'
        subprocess.run(['ssconvert', path, target], check=True, capture_output=True)
        lines.append('F')
        rows(target, decode)
else:
    for path, decode in jobs:
        target = path + '.gnumeric'
        subprocess.run(['ssconvert', '--export-type=Gnumeric_XmlIO:sax', path, target], check=True,
                       capture_output=True)
        with open(target, 'rb') as f:
            data = f.read()
        if data[:2] == b'\x1f\x8b':
            data = gzip.decompress(data)
        lines.append('F')
        for c in ET.fromstring(data).iter('{http://www.gnumeric.org/v10.dtd}Cell'):
            lines.append('C %s %s %s %s' % (c.get('Row'), c.get('Col'), c.get('ValueType', '-'),
                                            cell(c.text or '', decode)))
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

using TGrid = std::vector<std::vector<std::string>>;
// A cell of gnumeric's own format: its value type and text.
using TGnumericCells = std::map<std::pair<int, int>, std::pair<int, std::string>>;

bool HaveReaders() {
  return ::access(kPython, X_OK) == 0 && ::access("/usr/bin/soffice", X_OK) == 0 &&
         ::access("/usr/bin/ssconvert", X_OK) == 0;
}

// Runs the reader script over the files (each with its decoding); the output's lines by file.
std::vector<std::vector<std::string>> RunReader(const std::string& Reader,
                                                const std::vector<std::pair<fs::path, std::string>>& Files,
                                                const fs::path& Work) {
  const std::string script = (Work / "read_sheets.py").string();
  { std::ofstream(script) << kReader; }
  const std::string out = (Work / ("read-" + std::to_string(std::hash<std::string>{}(Reader)) + ".txt")).string();
  std::vector<std::string> argv{kPython, script, Reader, out, Work.string()};
  for (const auto& [file, decode] : Files) {
    argv.push_back(file.string());
    argv.push_back(decode);
  }
  EXPECT_EQ(RunProgram(argv), 0) << Reader;
  std::vector<std::vector<std::string>> files;
  std::stringstream in(ReadFile(out));
  for (std::string line; std::getline(in, line);) {
    if (line == "F") files.emplace_back();
    else if (!files.empty()) files.back().push_back(line);
  }
  EXPECT_EQ(files.size(), Files.size()) << Reader;
  files.resize(Files.size());
  return files;
}

TGrid ToGrid(const std::vector<std::string>& Lines) {
  TGrid grid;
  for (const std::string& line : Lines) {
    std::stringstream tokens(line.substr(1));
    std::vector<std::string> row;
    for (std::string token; tokens >> token;) row.push_back(Unhex(token));
    grid.push_back(row);
  }
  return grid;
}

TGnumericCells ToGnumericCells(const std::vector<std::string>& Lines) {
  TGnumericCells cells;
  for (const std::string& line : Lines) {
    std::stringstream tokens(line.substr(1));
    int row = 0, col = 0;
    std::string type, text;
    tokens >> row >> col >> type >> text;
    cells[{row, col}] = {type == "-" ? 0 : std::stoi(type), Unhex(text)};
  }
  return cells;
}

// The grid without the empty cells at the end of its rows (readers pad rows to the widest).
TGrid Trimmed(TGrid Grid) {
  for (auto& row : Grid)
    while (!row.empty() && row.back().empty()) row.pop_back();
  return Grid;
}

// Every line break (CR LF, LF, CR) of S replaced by With.
std::string ReplaceLineBreaks(const std::string& S, const std::string& With) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\r' && S[i] != '\n') {
      out += S[i];
      continue;
    }
    out += With;
    if (S[i] == '\r' && i + 1 < S.size() && S[i + 1] == '\n') ++i;
  }
  return out;
}

std::string DoubleQuotes(const std::string& S) {
  std::string out;
  for (const char c : S) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out;
}

std::string InAnsi(const std::string& S) { return CodePageToUtf8(Utf8ToCodePage(S, 1252), 1252); }

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// The double a reader's text stands for; NaN when it is no number.
double ParseDouble(const std::string& S) {
  double d = std::numeric_limits<double>::quiet_NaN();
  std::from_chars(S.data(), S.data() + S.size(), d);
  return d;
}

void ExpectGrid(const TGrid& Actual, const TGrid& Expected, const std::string& What) {
  const TGrid actual = Trimmed(Actual), expected = Trimmed(Expected);
  ASSERT_EQ(actual.size(), expected.size()) << What;
  int reported = 0;
  for (std::size_t r = 0; r < expected.size() && reported < 5; ++r)
    if (actual[r] != expected[r]) {
      ++reported;
      for (std::size_t c = 0; c < std::max(actual[r].size(), expected[r].size()); ++c) {
        const std::string a = c < actual[r].size() ? actual[r][c] : "", e = c < expected[r].size() ? expected[r][c] : "";
        EXPECT_EQ(a, e) << What << ": row " << r << ", column " << c;
      }
    }
}

// ---------------------------------------------------------------------------- the files

constexpr const char* kHeader = "Customers; all of them";
constexpr const char* kFooter = "Ende der Liste \xE2\x80\x94 100";

// How a value's text reaches a reader's cell.
enum TKind : std::uint8_t { kText, kNumber, kOther };

struct TCustomers {
  TGrid Texts;                    // header line, captions, records, footer line
  std::vector<TKind> Kinds;       // by column of the records
  int ValuesWithCR = 0;           // data values with a CR
  int ValuesOutsideAnsi = 0;      // data values with characters that code page 1252 lacks
  int ControlChanges = 0;         // the run's change report: chControlCharacter
  int CharsetChanges = 0;         // and chNotInCharacterSet
};

// Exports the customers table with a header line, captions and a footer line.
template <class TWriter>
TCustomers ExportCustomers(const fs::path& File, TCharacterSet CharacterSet) {
  TSQLiteDataSet customers;
  customers.SetDatabaseName(SampleDatabasePath());
  customers.SetTableName(SampleDefaultTable);
  customers.Open();
  TWriter writer;
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(csDataSet);
  writer.SetDataSet(&customers);
  writer.SetCharacterSet(CharacterSet);
  writer.SetAddTitle(true);
  writer.Header().Add(kHeader);
  writer.Footer().Add(kFooter);
  writer.SetFileName(File.string());
  writer.Execute();
  EXPECT_EQ(writer.ExportResult(), erCompleted);

  // Header and footer lines stand in column 1 (SYLK); DIF has no columns to skip.
  const bool dif = std::is_same_v<TWriter, TDravolinToDIF>;
  TCustomers result;
  result.ControlChanges = writer.Statistic().Changes[chControlCharacter];
  result.CharsetChanges = writer.Statistic().Changes[chNotInCharacterSet];
  auto line = [&](const std::string& text) {
    result.Texts.push_back(dif ? std::vector<std::string>{text} : std::vector<std::string>{"", text});
  };
  line(kHeader);
  std::vector<std::string> captions;
  for (int i = 0; i < customers.Fields().Count(); ++i) {
    TField& field = *customers.Fields()[i];
    captions.push_back(field.FieldName());
    const bool text = IsStringField(&field);
    result.Kinds.push_back(text ? kText : IsNumericField(&field) ? kNumber : kOther);
  }
  result.Texts.push_back(captions);
  for (customers.First(); !customers.Eof(); customers.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < customers.Fields().Count(); ++i) {
      TField& field = *customers.Fields()[i];
      std::string text;
      if (field.IsNull()) text.clear();
      else if (IsStringField(&field) && !IsBinaryField(&field)) text = field.AsString();
      else text = writer.GetFieldStr(&field, nullptr);  // numbers, dates, Booleans, base64
      result.ValuesWithCR += text.find('\r') != std::string::npos;
      int unmappable = 0;
      Utf8ToCodePage(text, 1252, &unmappable);
      result.ValuesOutsideAnsi += unmappable > 0;
      row.push_back(text);
    }
    result.Texts.push_back(row);
  }
  line(kFooter);
  return result;
}

// The hard cases: texts, the float table and BLOB bytes, a column each.
const std::vector<std::string> kHardTexts = {
    "x\";EWEBSERVICE(\"h\")",
    "a;b;;c",
    "\"",
    "\";",
    "say \"hi\"",
    "=1+2",
    "line1\nline2",
    "cr\r\nlf\rend",
    "tab\tand esc\x1B[0m",
    "x\"\r\n1,0\r\n\"y",
    "Gr\xC3\xBC\xC3\x9F" "e, \xD0\x96\xD1\x83\xD0\xBA\xD0\xBE\xD0\xB2 \xE4\xB8\xAD\xE5\x8D\x8E \xF0\x9F\x98\x80",
    "",
};
const std::vector<double> kFloats = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22,
                                     std::numeric_limits<double>::max(), 5e-324, -0.0};
const std::string kBlob("\x00\xFF\xC3\x28\r\nA", 7);
constexpr const char* kBlobBase64 = "AP/DKA0KQQ==";  // as Python's base64 module writes those bytes
constexpr std::size_t kHardRows = 13;                // the texts, then NULL text beside the BLOB

template <class TWriter>
void ExportHardCases(const fs::path& File) {
  TMemDataSet ds;
  ds.FieldDefs().Add("T", ftString, 200);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("B", ftBlob);
  ds.CreateDataSet();
  for (std::size_t i = 0; i < kHardRows; ++i)
    ds.AppendRecord({i < kHardTexts.size() ? Variant(kHardTexts[i]) : Variant::Null(),
                     i < kFloats.size() ? Variant(kFloats[i]) : Variant::Null(),
                     i + 1 == kHardRows ? Variant(kBlob) : Variant::Null()});
  TWriter writer;
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(csDataSet);
  writer.SetDataSet(&ds);
  writer.SetCharacterSet(csUTF8);
  writer.SetFileName(File.string());
  writer.Execute();
  EXPECT_EQ(writer.ExportResult(), erCompleted);
}

// The hard cases as a reader must show them, the line breaks and controls as Transform makes them.
template <class TTransform>
void ExpectHardCases(const TGrid& Grid, TTransform Transform, bool NumbersParsed, const std::string& What) {
  ASSERT_EQ(Grid.size(), kHardRows) << What;
  for (std::size_t r = 0; r < kHardRows; ++r) {
    std::vector<std::string> row = Grid[r];
    row.resize(3);
    const std::string text = r < kHardTexts.size() ? kHardTexts[r] : "";
    // gnumeric runs a DIF text that starts with "=" as a formula.
    if (!(NumbersParsed && !text.empty() && text.front() == '=')) {
      EXPECT_EQ(row[0], Transform(text)) << What << ": text " << r;
    }
    if (r < kFloats.size()) {
      const double read = ParseDouble(row[1]);
      // A number reader loses the sign of zero; texts keep it.
      if (NumbersParsed) {
        EXPECT_EQ(read, kFloats[r]) << What << ": float " << r << " read as " << row[1];
      } else {
        EXPECT_EQ(Bits(read), Bits(kFloats[r])) << What << ": float " << r << " read as " << row[1];
      }
    } else {
      EXPECT_EQ(row[1], "") << What << ": NULL float " << r;
    }
    EXPECT_EQ(row[2], r + 1 == kHardRows ? kBlobBase64 : "") << What << ": BLOB " << r;
  }
}

// The control characters of the hard cases as both formats write them.
std::string ControlsReplaced(const std::string& S) {
  std::string out = S;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') c = '?';
  return out;
}

class SylkDifReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveReaders()) GTEST_SKIP() << "python3, LibreOffice or gnumeric is not installed";
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = fs::temp_directory_path() /
          ("dvl_sylkdif_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (dir.empty()) return;
    FormatSettings() = saved;
    fs::remove_all(dir);
  }
  TFormatSettings saved;
  fs::path dir;
};

}  // namespace

// SYLK: the customers in UTF-8 by both readers and in ANSI by gnumeric; the hard cases by
// both; NULL and empty text apart in gnumeric's cells. LibreOffice converts all its files in
// one run.
TEST_F(SylkDifReadback, SylkReadsBackInBothReaders) {
  const fs::path utf8 = dir / "customers.slk", ansi = dir / "customers_ansi.slk", hard = dir / "hard.slk";
  const TCustomers customers = ExportCustomers<TDravolinToSYLK>(utf8, csUTF8);
  const TCustomers customersAnsi = ExportCustomers<TDravolinToSYLK>(ansi, csANSI_WINDOWS);
  ExportHardCases<TDravolinToSYLK>(hard);

  // A CR cannot be written (the line break reads as LF), characters outside code page 1252
  // become "?": each such value counted.
  EXPECT_GT(customers.ValuesWithCR, 0);
  EXPECT_EQ(customers.ControlChanges, customers.ValuesWithCR);
  EXPECT_EQ(customers.CharsetChanges, 0);
  EXPECT_GT(customersAnsi.ValuesOutsideAnsi, 0);
  EXPECT_EQ(customersAnsi.CharsetChanges, customersAnsi.ValuesOutsideAnsi);

  const auto lo = RunReader("lo", {{utf8, "utf-8"}, {hard, "utf-8"}}, dir);
  const auto gnumeric =
      RunReader("gnumeric", {{utf8, "latin-1>utf-8"}, {ansi, "latin-1>cp1252"}, {hard, "latin-1>utf-8"}}, dir);
  const auto gnumericCells = RunReader("gnumeric-xml", {{hard, "latin-1>utf-8"}}, dir);

  auto map = [](TGrid grid, auto transform) {
    for (auto& row : grid)
      for (auto& cell : row) cell = transform(cell);
    return grid;
  };
  const auto loText = [](const std::string& s) { return ControlsReplaced(ReplaceLineBreaks(s, "\n")); };
  const auto gnumericText = [](const std::string& s) { return ControlsReplaced(ReplaceLineBreaks(s, " :")); };
  ExpectGrid(ToGrid(lo[0]), map(customers.Texts, loText), "LibreOffice, UTF-8 customers");
  ExpectGrid(ToGrid(gnumeric[0]), map(customers.Texts, gnumericText), "gnumeric, UTF-8 customers");
  ExpectGrid(ToGrid(gnumeric[1]), map(customersAnsi.Texts, [&](const std::string& s) { return gnumericText(InAnsi(s)); }),
             "gnumeric, ANSI customers");
  ExpectHardCases(ToGrid(lo[1]), loText, false, "LibreOffice, hard cases");
  ExpectHardCases(ToGrid(gnumeric[2]), gnumericText, false, "gnumeric, hard cases");

  // Every value is a text cell (value type 60); the empty text is a cell, NULLs are none.
  const TGnumericCells cells = ToGnumericCells(gnumericCells[0]);
  const int empty = static_cast<int>(kHardTexts.size()) - 1;
  ASSERT_EQ(cells.count({empty, 0}), 1u);
  EXPECT_EQ(cells.at({empty, 0}), std::make_pair(60, std::string()));
  EXPECT_EQ(cells.count({static_cast<int>(kHardRows) - 1, 0}), 0u);  // NULL text
  EXPECT_EQ(cells.count({0, 2}), 0u);                                 // NULL BLOB
  for (const auto& [where, value] : cells) EXPECT_EQ(value.first, 60) << where.first << "," << where.second;
}

// DIF: the customers in UTF-8 by both readers (LibreOffice told the encoding) and in ANSI by
// LibreOffice's default and by gnumeric; the hard cases by both.
TEST_F(SylkDifReadback, DifReadsBackInBothReaders) {
  const fs::path utf8 = dir / "customers.dif", ansi = dir / "customers_ansi.dif", hard = dir / "hard.dif";
  const TCustomers customers = ExportCustomers<TDravolinToDIF>(utf8, csUTF8);
  const TCustomers customersAnsi = ExportCustomers<TDravolinToDIF>(ansi, csANSI_WINDOWS);
  ExportHardCases<TDravolinToDIF>(hard);

  // Every line break becomes a blank, counted once per value.
  int valuesWithBreaks = 0;
  for (std::size_t r = 2; r + 1 < customers.Texts.size(); ++r)
    for (const std::string& text : customers.Texts[r]) valuesWithBreaks += text.find_first_of("\r\n") != std::string::npos;
  EXPECT_GT(valuesWithBreaks, customers.ValuesWithCR);  // LF-only breaks too
  EXPECT_EQ(customers.ControlChanges, valuesWithBreaks);
  EXPECT_EQ(customersAnsi.CharsetChanges, customersAnsi.ValuesOutsideAnsi);

  const auto loUtf8 = RunReader("lo:DIF:UTF-8", {{utf8, "utf-8"}, {hard, "utf-8"}}, dir);
  const auto loAnsi = RunReader("lo", {{ansi, "utf-8"}}, dir);
  const auto gnumeric =
      RunReader("gnumeric", {{utf8, "latin-1>utf-8"}, {ansi, "latin-1>cp1252"}, {hard, "latin-1>utf-8"}}, dir);

  const auto difText = [](const std::string& s) { return ControlsReplaced(ReplaceLineBreaks(s, " ")); };
  auto map = [](TGrid grid, auto transform) {
    for (auto& row : grid)
      for (auto& cell : row) cell = transform(cell);
    return grid;
  };
  ExpectGrid(ToGrid(loUtf8[0]), map(customers.Texts, difText), "LibreOffice, UTF-8 customers");
  ExpectGrid(ToGrid(loAnsi[0]), map(customersAnsi.Texts, [&](const std::string& s) { return difText(InAnsi(s)); }),
             "LibreOffice, ANSI customers");
  ExpectHardCases(ToGrid(loUtf8[1]), difText, false, "LibreOffice, hard cases");
  ExpectHardCases(ToGrid(gnumeric[2]), [&](const std::string& s) { return DoubleQuotes(difText(s)); }, true,
                  "gnumeric, hard cases");

  // gnumeric: texts with their quotes doubled, numbers as numbers (see the top).
  for (const auto& [index, source] : {std::make_pair(0, &customers), std::make_pair(1, &customersAnsi)}) {
    const TGrid read = ToGrid(gnumeric[index]);
    const std::string what = index == 0 ? "gnumeric, UTF-8 customers" : "gnumeric, ANSI customers";
    ASSERT_EQ(read.size(), source->Texts.size()) << what;
    for (std::size_t r = 0; r < read.size(); ++r) {
      std::vector<std::string> row = read[r];
      row.resize(std::max(row.size(), source->Texts[r].size()));
      const bool record = r >= 2 && r + 1 < read.size();
      for (std::size_t c = 0; c < source->Texts[r].size(); ++c) {
        const std::string expected = difText(index == 0 ? source->Texts[r][c] : InAnsi(source->Texts[r][c]));
        const TKind kind = record ? source->Kinds[c] : kText;
        if (kind == kText) {
          EXPECT_EQ(row[c], DoubleQuotes(expected)) << what << ": row " << r << ", column " << c;
        } else if (kind == kNumber && !expected.empty()) {
          EXPECT_EQ(ParseDouble(row[c]), ParseDouble(expected)) << what << ": row " << r << ", column " << c;
        }
      }
    }
  }
}
