// SPSS system files read back by pspp (pspp-convert to CSV without a word on stderr; DISPLAY
// DICTIONARY and DISPLAY DOCUMENTS without warnings) and by ReadStat (readstat to CSV, checked
// by what it wrote since it exits 0 on errors, and extract_metadata for names and labels), in
// both compressions: the sample database's tables with their names, labels, display formats and
// every value; the float table bit for bit through pspp (ReadStat's CSV keeps 14 decimals);
// NULL numbers as system-missing; BLOB bytes from their base64 text; names made valid and
// unique, very long strings, code pages and documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2spss.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Runs both readers on a file and writes what they read, one line per item, texts in hex:
// PH/PR pspp-convert's header and rows, PD name label print-format of DISPLAY DICTIONARY,
// PC a document line, RS a line of readstat's summary (key value), RH/RR readstat's CSV header
// and rows, RM name label type of extract_metadata. Any reader that complains fails it.
constexpr const char* kReader = R"PY(import csv, json, os, subprocess, sys, tempfile
sav, out = sys.argv[1:3]
work = tempfile.mkdtemp()
lines = []
def hx(s):
    return s.encode('utf-8').hex() or '-'
def run(argv):
    r = subprocess.run(argv, capture_output=True)
    return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')

# pspp-convert: the cases as CSV, and not a word on stderr.
data = os.path.join(work, 'pspp.csv')
rc, so, se = run(['pspp-convert', sav, data])
if rc != 0 or se.strip() or so.strip():
    raise SystemExit('pspp-convert: %d %s %s' % (rc, so, se))
with open(data, encoding='utf-8', errors='strict', newline='') as f:
    rows = list(csv.reader(f))
lines.append('PH ' + ' '.join(hx(x) for x in rows[0]))
for r in rows[1:]:
    lines.append('PR ' + ' '.join(hx(x) for x in r))

# pspp: the dictionary and the documents, without warnings.
syntax = os.path.join(work, 'dict.sps')
listing = os.path.join(work, 'dict.csv')
with open(syntax, 'w', encoding='utf-8') as f:
    f.write("GET FILE='%s'.\nDISPLAY DICTIONARY.\nDISPLAY DOCUMENTS.\n" % sav.replace("'", "''"))
rc, so, se = run(['pspp', '-O', 'format=csv', '-o', listing, syntax])
with open(listing, encoding='utf-8', errors='strict', newline='') as f:
    text = f.read()
if rc != 0 or se.strip() or 'warning' in text.lower() or 'error' in text.lower():
    raise SystemExit('pspp: %d %s %s' % (rc, se, text))
table = None
for r in csv.reader(text.splitlines()):
    if len(r) == 1 and r[0].startswith('Table: '):
        table = r[0][7:]
        header = None
        continue
    if not r:
        continue
    if table == 'Variables':
        if header is None:
            header = r
            continue
        v = dict(zip(header, r))
        lines.append('PD %s %s %s' % (hx(v['Name']), hx(v.get('Label', '')), hx(v['Print Format'])))
    elif table == 'Documents':
        lines.append('PC ' + hx(r[0]))

# readstat: its summary, the cases as CSV (it exits 0 on errors: what it wrote is checked),
# and the variables' names and labels.
rc, so, se = run(['readstat', sav])
if rc != 0:
    raise SystemExit('readstat: %s %s' % (so, se))
for line in so.splitlines():
    if ':' in line:
        k, v = line.split(':', 1)
        lines.append('RS %s %s' % (hx(k.strip()), hx(v.strip())))
data = os.path.join(work, 'readstat.csv')
rc, so, se = run(['readstat', sav, data])
if rc != 0 or 'error' in (so + se).lower() or not os.path.exists(data):
    raise SystemExit('readstat: %s %s' % (so, se))
with open(data, encoding='utf-8', errors='strict', newline='') as f:
    rows = list(csv.reader(f))
lines.append('RH ' + ' '.join(hx(x) for x in rows[0]))
for r in rows[1:]:
    lines.append('RR ' + ' '.join(hx(x) for x in r))
meta = os.path.join(work, 'meta.json')
rc, so, se = run(['extract_metadata', sav, meta])
with open(meta, encoding='utf-8') as f:
    doc = json.load(f)
for v in doc['variables']:
    lines.append('RM %s %s %s' % (hx(v['name']), hx(v.get('label', '')), hx(v['type'])))
with open(out, 'w', encoding='ascii') as f:
    f.write('\n'.join(lines) + '\n')
)PY";

struct TVariable {
  std::string Name, Label, Format;
};

struct TRead {
  std::vector<std::string> PsppHeader, ReadStatHeader;
  std::vector<std::vector<std::string>> PsppRows, ReadStatRows;
  std::vector<TVariable> Dictionary, Metadata;  // Metadata.Format: NUMERIC or STRING
  std::vector<std::string> Documents;
  std::map<std::string, std::string> Summary;
};

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line.substr(3));
  for (std::string t; in >> t;) out.push_back(Unhex(t));
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The text both readers give a string value: the blanks that pad it are gone.
std::string Unpadded(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// pspp's CSV writes a CR LF inside a value as LF.
std::string PsppLineBreaks(std::string s) {
  for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

std::string Two(int n) { return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

// pspp's text of dates and times: mm/dd/yyyy, hh:mm:ss.
std::string PsppDate(TDateTime value) {
  std::uint16_t y, m, d;
  DecodeDate(value, y, m, d);
  return Two(m) + "/" + Two(d) + "/" + std::to_string(y);
}
std::string PsppTime(TDateTime value) {
  std::uint16_t h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  return Two(h) + ":" + Two(n) + ":" + Two(s);
}

// Seconds since 1582-10-14, as the file holds a date-time.
double SpssSeconds(TDateTime value) {
  const double days = std::trunc(value);
  return (days + 115859) * 86400.0 + std::round(std::abs(value - days) * 86400000.0) / 1000.0;
}

bool SameDouble(const std::string& text, double expected) {
  if (text.empty()) return false;
  const double got = std::strtod(text.c_str(), nullptr);
  return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected);
}

class SpssReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {kPython, "/usr/bin/pspp", "/usr/bin/pspp-convert", "/usr/bin/readstat"})
      if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_spss_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "read_sav.py") << kReader;
    spss.SetOptions(spss.Options() - TDVOptions{soShowMessage});
    spss.SetAnimatedStatus(false);
    spss.SetCharacterSet(csUTF8);
    spss.SetColumnSource(csDataSet);
    spss.SetFileName((dir / "out.sav").string());
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }

  TRead ExportAndRead(TDataSet& ds) {
    ds.First();
    spss.SetDataSet(&ds);
    spss.Execute();
    EXPECT_EQ(spss.ExportResult(), erCompleted);
    return Read(spss.FileName());
  }

  TRead Read(const std::string& file) {
    const std::string out = (dir / "read.txt").string();
    std::filesystem::remove(out);
    EXPECT_EQ(RunProgram({kPython, (dir / "read_sav.py").string(), file, out}), 0) << "the readers refused " << file;
    TRead read;
    std::stringstream in(ReadFile(out));
    for (std::string line; std::getline(in, line);) {
      if (line.size() < 2) continue;
      const std::string kind = line.substr(0, 2);
      std::vector<std::string> t = Tokens(line);
      if (kind == "PH") read.PsppHeader = t;
      else if (kind == "PR") read.PsppRows.push_back(t);
      else if (kind == "RH") read.ReadStatHeader = t;
      else if (kind == "RR") read.ReadStatRows.push_back(t);
      else if (kind == "PD") read.Dictionary.push_back({t.at(0), t.at(1), t.at(2)});
      else if (kind == "RM") read.Metadata.push_back({t.at(0), t.at(1), t.at(2)});
      else if (kind == "PC") read.Documents.push_back(t.empty() ? std::string() : t[0]);
      else if (kind == "RS") read.Summary[t.at(0)] = t.size() > 1 ? t[1] : "";
    }
    return read;
  }

  // Every value of the dataset as both readers give it back.
  static void ExpectValues(TDataSet& ds, const TRead& read, const std::string& what) {
    ASSERT_EQ(read.PsppRows.size(), static_cast<std::size_t>(ds.RecordCount())) << what;
    ASSERT_EQ(read.ReadStatRows.size(), read.PsppRows.size()) << what;
    std::size_t row = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++row) {
      const std::vector<std::string>& p = read.PsppRows[row];
      const std::vector<std::string>& r = read.ReadStatRows[row];
      ASSERT_EQ(p.size(), static_cast<std::size_t>(ds.Fields().Count())) << what;
      ASSERT_EQ(r.size(), p.size()) << what;
      for (int i = 0; i < ds.Fields().Count(); ++i) {
        TField& field = *ds.Fields()[i];
        const std::string where = what + " row " + std::to_string(row + 1) + " " + field.FieldName();
        const TFieldType type = field.DataType();
        if (type == ftString || type == ftWideString || type == ftMemo || type == ftWideMemo) {
          EXPECT_EQ(p[i], PsppLineBreaks(Unpadded(field.AsString()))) << where;
          EXPECT_EQ(r[i], Unpadded(field.AsString())) << where;
        } else if (type == ftBlob || type == ftGraphic) {
          EXPECT_EQ(Decode64(p[i]), field.AsString()) << where;
          EXPECT_EQ(Decode64(r[i]), field.AsString()) << where;
        } else if (field.IsNull()) {
          EXPECT_EQ(Unpadded(p[i]), "") << where;  // system-missing
          EXPECT_EQ(r[i], "") << where;
        } else if (type == ftDate || type == ftTime || type == ftDateTime) {
          const TDateTime value = field.AsDateTime();
          const std::string text = type == ftDate   ? PsppDate(value)
                                   : type == ftTime ? PsppTime(value)
                                                    : PsppDate(value) + " " + PsppTime(value);
          EXPECT_EQ(p[i], text) << where;
          const double seconds = type == ftTime ? SpssSeconds(value - std::trunc(value)) - 115859 * 86400.0 : SpssSeconds(value);
          EXPECT_TRUE(SameDouble(r[i], seconds)) << where << ": " << r[i];
        } else if (type == ftBoolean) {
          EXPECT_EQ(p[i], field.AsBoolean() ? "1" : "0") << where;
          EXPECT_TRUE(SameDouble(r[i], field.AsBoolean() ? 1 : 0)) << where;
        } else {
          EXPECT_TRUE(SameDouble(p[i], field.AsFloat())) << where << ": " << p[i];
          EXPECT_TRUE(SameDouble(r[i], field.AsFloat())) << where << ": " << r[i];
        }
      }
    }
  }

  TFormatSettings saved;
  std::filesystem::path dir;
  TDravolinToSPSS spss;
};

}  // namespace

// Each table of the sample database, plain and compressed: the variables are named and
// labelled after the fields, strings are as wide as their longest value, numbers, dates and
// times have their display formats, and every value (NULLs, quotes, line breaks, non-ASCII
// text, pictures) reads back as the source holds it.
TEST_F(SpssReadback, SampleDatabaseTablesReadBackInBothCompressions) {
  for (const char* table : {"customers", "orders", "products"}) {
    TSQLiteDataSet ds;
    ds.SetDatabaseName(SampleDatabasePath());
    ds.SetTableName(table);
    ds.Open();
    for (const bool compressed : {true, false}) {
      const std::string what = std::string(table) + (compressed ? " compressed" : " plain");
      spss.SetCompressed(compressed);
      const TRead read = ExportAndRead(ds);
      ASSERT_EQ(read.Dictionary.size(), static_cast<std::size_t>(ds.Fields().Count())) << what;
      ASSERT_EQ(read.Metadata.size(), read.Dictionary.size()) << what;
      // ReadStat names the compression of a compressed file only.
      EXPECT_EQ(read.Summary.count("Compression") ? read.Summary.at("Compression") : "none", compressed ? "rows" : "none")
          << what;
      EXPECT_EQ(read.Summary.at("Text encoding"), "UTF-8") << what;
      EXPECT_EQ(read.Summary.at("Rows"), std::to_string(ds.RecordCount())) << what;
      for (int i = 0; i < ds.Fields().Count(); ++i) {
        TField& field = *ds.Fields()[i];
        const std::string where = what + " " + field.FieldName();
        EXPECT_EQ(read.PsppHeader.at(i), field.FieldName()) << where;
        EXPECT_EQ(read.ReadStatHeader.at(i), field.FieldName()) << where;
        EXPECT_EQ(read.Dictionary[i].Name, field.FieldName()) << where;
        EXPECT_EQ(read.Dictionary[i].Label, field.DisplayLabel()) << where;
        EXPECT_EQ(read.Metadata[i].Name, field.FieldName()) << where;
        EXPECT_EQ(read.Metadata[i].Label, field.DisplayLabel()) << where;
        std::string format;
        switch (field.DataType()) {
          case ftDate: format = "DATE11"; break;
          case ftTime: format = "TIME8.0"; break;
          case ftDateTime: format = "DATETIME20.0"; break;
          case ftBoolean: format = "F1.0"; break;
          default: break;
        }
        const bool text = field.DataType() == ftString || field.DataType() == ftMemo || field.DataType() == ftGraphic;
        if (text) {
          std::size_t widest = 1;
          for (ds.First(); !ds.Eof(); ds.Next()) {
            const std::string value = field.DataType() == ftGraphic ? Encode64(field.AsString()) : field.AsString();
            widest = std::max(widest, value.size());
          }
          format = "A" + std::to_string(widest);
        }
        if (!format.empty()) {
          EXPECT_EQ(read.Dictionary[i].Format, format) << where;
        }
        EXPECT_EQ(read.Metadata[i].Format, text ? "STRING" : "NUMERIC") << where;
      }
      ExpectValues(ds, read, what);
    }
  }
}

// The float table bit for bit (negative zero included) through pspp (whose CSV writes a CR LF
// inside a text as LF); ReadStat's CSV keeps
// fourteen decimals and takes the largest double for missing, so it is held to that. NULL
// numbers are system-missing; NULL and empty text are both blank strings (a system file has
// no NULL text); BLOB bytes (NUL, 0xFF, broken UTF-8, CR LF) come back from their base64.
TEST_F(SpssReadback, FloatsNullsAndBytesReadBackExactly) {
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), -0.0};
  const std::string bytes("\0\xFF\xC3(\r\nA", 7);
  TMemDataSet table;
  table.FieldDefs().Add("f", ftFloat);
  table.FieldDefs().Add("s", ftString, 20);
  table.FieldDefs().Add("b", ftBlob);
  table.FieldDefs().Add("i", ftLargeint);
  table.CreateDataSet();
  int row = 0;
  for (const double f : floats) {
    const int turn = row++ % 3;
    const Variant text = turn == 0 ? Variant::Null() : turn == 1 ? Variant("") : Variant("x\xC3\xA9\r\n\"");
    const Variant blob = turn == 0 ? Variant::Null() : Variant(TBytes(bytes.begin(), bytes.end()));
    table.AppendRecord({Variant(f), text, blob, Variant(std::int64_t{row} * 1000000007)});
  }
  table.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  for (const bool compressed : {true, false}) {
    spss.SetCompressed(compressed);
    const TRead read = ExportAndRead(table);
    EXPECT_EQ(spss.Statistic().TotalChanges(), 0);
    ASSERT_EQ(read.PsppRows.size(), std::size(floats) + 1);
    for (std::size_t i = 0; i < std::size(floats); ++i) {
      const std::vector<std::string>& p = read.PsppRows[i];
      const std::vector<std::string>& r = read.ReadStatRows[i];
      EXPECT_TRUE(SameDouble(p[0], floats[i])) << i << ": " << p[0];
      if (floats[i] == std::numeric_limits<double>::max()) {
        EXPECT_EQ(r[0], "") << "ReadStat reads the highest value as missing";
      } else {
        const double got = std::strtod(r[0].c_str(), nullptr);
        EXPECT_LE(std::abs(got - floats[i]), std::abs(floats[i]) * 1e-13 + 1e-14) << i << ": " << r[0];
      }
      const std::string text = i % 3 == 2 ? "x\xC3\xA9\r\n\"" : "";
      EXPECT_EQ(p[1], PsppLineBreaks(text)) << i;
      EXPECT_EQ(r[1], text) << i;
      EXPECT_EQ(Decode64(p[2]), i % 3 == 0 ? "" : bytes) << i;
      EXPECT_EQ(Decode64(r[2]), i % 3 == 0 ? "" : bytes) << i;
      EXPECT_TRUE(SameDouble(p[3], static_cast<double>((i + 1) * 1000000007))) << p[3];
    }
    EXPECT_EQ(Hex(Unpadded(read.PsppRows.back()[0])), "") << "NULL is system-missing";
    EXPECT_EQ(read.ReadStatRows.back()[0], "");
    EXPECT_EQ(read.ReadStatRows.back()[3], "");
  }
}

// Names: upper-cased short names made unique with a counter and kept clear of reserved words,
// long names keeping the field names (made valid names), labels the full captions. Texts of
// 256 to 32767 bytes are very long strings; a longer one is cut at a character boundary and
// counted. A text in a column of numbers (SQLite's dynamic typing) turns it into a string
// variable holding every value's text.
TEST_F(SpssReadback, NamesLongStringsAndTextInANumberColumn) {
  const std::string db = (dir / "names.db").string();
  const std::string sql =
      "CREATE TABLE t (Code INTEGER, \"a b\" TEXT, a_b TEXT, \"BY\" TEXT, \"Customer Since\" DATE,"
      " \"Customer Name\" TEXT, \"1st\" REAL, \"Gr\xC3\xB6\xC3\x9F" "e\" TEXT, Amount REAL);"
      "INSERT INTO t VALUES (1, 'a', 'b', 'c', '2000-01-01', 'Ada', 1.5, '" + std::string(300, 'x') + "', 1.25);"
      "INSERT INTO t VALUES (2, '" + std::string(40000, 'y') + "', NULL, NULL, NULL, NULL, NULL, '" +
      std::string(1000, 'z') + "\xC3\xA9', 'n/a');"
      "INSERT INTO t VALUES (NULL, '', '', 'd', '2024-02-29', '', -2, '', 0.5);";
  ASSERT_EQ(RunProgram({"/usr/bin/sqlite3", db, sql}), 0);
  TSQLiteDataSet ds;
  ds.SetDatabaseName(db);
  ds.SetTableName("t");
  ds.Open();
  for (const bool compressed : {true, false}) {
    spss.SetCompressed(compressed);
    const TRead read = ExportAndRead(ds);
    EXPECT_EQ(spss.Statistic().Changes[chWrittenAsText], 1);  // 'n/a'
    EXPECT_EQ(spss.Statistic().Changes[chCutToLimit], 1);     // the text of 40000 bytes
    const std::vector<std::string> names = {"Code", "a_b", "a_b1", "BY1", "Customer_Since", "Customer_Name",
                                            "V1st", "Gr\xC3\xB6\xC3\x9F" "e", "Amount"};
    EXPECT_EQ(read.PsppHeader, names);
    EXPECT_EQ(read.ReadStatHeader, names);
    ASSERT_EQ(read.Dictionary.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(read.Dictionary[i].Name, names[i]);
      EXPECT_EQ(read.Dictionary[i].Label, ds.Fields()[static_cast<int>(i)]->FieldName());
      EXPECT_EQ(read.Metadata[i].Name, names[i]);
      EXPECT_EQ(read.Metadata[i].Label, ds.Fields()[static_cast<int>(i)]->FieldName());
    }
    EXPECT_EQ(read.Dictionary[1].Format, "A32767");
    EXPECT_EQ(read.Dictionary[7].Format, "A1002");
    EXPECT_EQ(read.Metadata[8].Format, "STRING");
    ASSERT_EQ(read.PsppRows.size(), 3u);
    for (const auto* rows : {&read.PsppRows, &read.ReadStatRows}) {
      EXPECT_EQ((*rows)[0][7], std::string(300, 'x'));
      // ReadStat keeps 32766 bytes of a string as wide as the format allows.
      EXPECT_EQ((*rows)[1][1], std::string(rows == &read.PsppRows ? 32767 : 32766, 'y'));
      EXPECT_EQ((*rows)[1][7], std::string(1000, 'z') + "\xC3\xA9");
      EXPECT_EQ((*rows)[2][1], "");
      EXPECT_EQ((*rows)[0][8], "1.25");
      EXPECT_EQ((*rows)[1][8], "n/a");
      EXPECT_EQ((*rows)[2][8], "0.5");
    }
    EXPECT_EQ(read.PsppRows[0][4], "01/01/2000");
    EXPECT_EQ(read.PsppRows[2][4], "02/29/2024");
    EXPECT_TRUE(SameDouble(read.ReadStatRows[0][4], 13166064000.0)) << read.ReadStatRows[0][4];
    EXPECT_EQ(read.PsppRows[2][6], "-2");
  }
}

// Code pages: the ANSI code page (1252) and the OEM one (437) are named in the encoding record
// and read back by both readers; a character the code page lacks is "?" and counted. Header
// and footer lines are the file's documents.
TEST_F(SpssReadback, CodePagesAndDocuments) {
  TMemDataSet table;
  table.FieldDefs().Add("Stra\xC3\x9F" "e", ftString, 30);
  table.FieldDefs().Add("n", ftInteger);
  table.CreateDataSet();
  table.AppendRecord({Variant("Gr\xC3\xBC\xC3\x9F" "e \xD0\x96"), Variant(std::int64_t{7})});
  spss.Header().Add("Report of the sample, line one");
  spss.Footer().Add("caf\xC3\xA9 " + std::string(100, '-'));
  // ReadStat spells the encodings its own way.
  for (const auto& [charset, encoding] : {std::pair{csANSI_WINDOWS, "WINDOWS-1252"}, std::pair{csASCII_MSDOS, "CP437"}}) {
    spss.SetCharacterSet(charset);
    const TRead read = ExportAndRead(table);
    EXPECT_EQ(spss.Statistic().Changes[chNotInCharacterSet], 1) << encoding;  // Ж
    EXPECT_EQ(read.Summary.at("Text encoding"), encoding);
    EXPECT_EQ(read.PsppHeader.at(0), "Stra\xC3\x9F" "e") << encoding;
    EXPECT_EQ(read.ReadStatHeader.at(0), "Stra\xC3\x9F" "e") << encoding;
    EXPECT_EQ(read.PsppRows.at(0).at(0), "Gr\xC3\xBC\xC3\x9F" "e ?") << encoding;
    EXPECT_EQ(read.ReadStatRows.at(0).at(0), "Gr\xC3\xBC\xC3\x9F" "e ?") << encoding;
    // pspp shows the document's lines (80 bytes each, the footer line in two) joined.
    EXPECT_EQ(read.Documents, (std::vector<std::string>{"Report of the sample, line one" "caf\xC3\xA9 " + std::string(100, '-')}))
        << encoding;
  }
}

// The case count in the header is the cases written: none for an empty source, the ones
// before the cancel for a cancelled run (kept as .partial), and both readers agree.
TEST_F(SpssReadback, CaseCountOfAnEmptyAndACancelledRun) {
  TMemDataSet table;
  table.FieldDefs().Add("n", ftInteger);
  table.CreateDataSet();
  TRead read = ExportAndRead(table);
  EXPECT_TRUE(read.PsppRows.empty());
  EXPECT_EQ(read.Summary.at("Rows"), "0");
  for (int i = 1; i <= 5; ++i) table.AppendRecord({Variant(std::int64_t{i})});
  int records = 0;
  spss.OnAfterRecord = [&](TObject*, bool& abort) { abort = ++records == 3; };
  spss.SetKeepPartialOutput(true);
  table.First();
  spss.SetDataSet(&table);
  spss.Execute();
  EXPECT_EQ(spss.ExportResult(), erCanceled);
  // ReadStat knows a file by its extension.
  std::filesystem::copy_file(spss.FileName() + ".partial", dir / "partial.sav");
  read = Read((dir / "partial.sav").string());
  EXPECT_EQ(read.PsppRows, (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(read.Summary.at("Rows"), "3");
}

// An export larger than the spool's share of memory goes through a temporary file, and cases
// laid out before a wider value came are laid out anew: the longest text first (the cases are
// copied as they are) and last (all the cases before it are laid out anew).
TEST_F(SpssReadback, LargeExportsReadBackWhereverTheWidestValueIs) {
  constexpr int kRows = 60000;
  const std::string wide(300, 'w');
  for (const bool wideFirst : {true, false}) {
    TMemDataSet table;
    table.FieldDefs().Add("n", ftInteger);
    table.FieldDefs().Add("s", ftString, 400);
    table.CreateDataSet();
    for (int i = 0; i < kRows; ++i) {
      const bool isWide = wideFirst ? i == 0 : i == kRows - 1;
      table.AppendRecord({Variant(std::int64_t{i}), Variant(isWide ? wide : "row " + std::to_string(i) + std::string(80, '.'))});
    }
    for (const bool compressed : {true, false}) {
      const std::string what = std::string(wideFirst ? "wide first" : "wide last") + (compressed ? " compressed" : " plain");
      spss.SetCompressed(compressed);
      const TRead read = ExportAndRead(table);
      ASSERT_EQ(read.PsppRows.size(), static_cast<std::size_t>(kRows)) << what;
      ASSERT_EQ(read.ReadStatRows.size(), static_cast<std::size_t>(kRows)) << what;
      EXPECT_EQ(read.Dictionary.at(1).Format, "A300") << what;
      for (const int i : {0, 1, kRows / 2, kRows - 2, kRows - 1}) {
        const bool isWide = wideFirst ? i == 0 : i == kRows - 1;
        const std::string text = isWide ? wide : "row " + std::to_string(i) + std::string(80, '.');
        EXPECT_EQ(read.PsppRows[i], (std::vector<std::string>{std::to_string(i), text})) << what << " row " << i;
        EXPECT_EQ(read.ReadStatRows[i].at(1), text) << what << " row " << i;
      }
    }
  }
}

// Master and detail: the variables are the customers' columns and then the orders' (their
// CustomerID made unique), each customer a case followed by the cases of its orders, each case
// with the other level's variables missing.
TEST_F(SpssReadback, DetailRecordsAreCasesAfterTheirMaster) {
  TSQLiteDataSet master;
  master.SetDatabaseName(SampleDatabasePath());
  master.SetSQLText("SELECT CustomerID, Company FROM customers WHERE CustomerID <= 5 ORDER BY CustomerID");
  master.Open();
  TDataSource link;
  link.SetDataSet(&master);
  TSQLiteDataSet orders;
  orders.SetDatabaseName(SampleDatabasePath());
  orders.SetSQLText("SELECT OrderID, CustomerID, Total FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID");
  orders.SetMasterSource(&link);
  orders.Open();
  TDVLDataLevel* level = spss.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  const TRead read = ExportAndRead(master);
  EXPECT_EQ(read.PsppHeader, (std::vector<std::string>{"CustomerID", "Company", "OrderID", "CustomerID1", "Total"}));
  EXPECT_EQ(read.ReadStatHeader, read.PsppHeader);
  std::vector<std::vector<std::string>> expected;
  TSQLiteDataSet check;
  check.SetDatabaseName(SampleDatabasePath());
  check.SetSQLText("SELECT OrderID, CustomerID, Total FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID");
  for (master.First(); !master.Eof(); master.Next()) {
    expected.push_back({master.Fields()[0]->AsString(), master.Fields()[1]->AsString(), " ", " ", " "});
    check.Close();
    check.SetParam("CustomerID", master.FieldByName("CustomerID").AsVariant());
    check.Open();
    for (check.First(); !check.Eof(); check.Next()) {
      std::string total = check.Fields()[2]->IsNull() ? " " : check.Fields()[2]->AsString();
      expected.push_back({" ", "", check.Fields()[0]->AsString(), check.Fields()[1]->AsString(), total});
    }
  }
  ASSERT_GT(expected.size(), 5u);
  ASSERT_EQ(read.PsppRows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (std::size_t c = 0; c < 5; ++c) {
      if (c == 4 && expected[i][c] != " ") {
        EXPECT_TRUE(SameDouble(read.PsppRows[i][c], std::strtod(expected[i][c].c_str(), nullptr))) << i;
      } else {
        EXPECT_EQ(read.PsppRows[i][c], expected[i][c]) << "case " << i << " variable " << c;
      }
    }
  }
}
