// DBF tables read back by dbfread and by python3-dbf in each memo layout (dBASE III and IV
// ".dbt", FoxPro ".fpt", ".smt"): field names and values equal the source, floats bit for bit,
// NULL numbers, dates and Booleans blank, memo texts and BLOB bytes whole; and the sample
// database's customers with every column.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Text.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2dbf.h"

using namespace dvl;
using dvltest::ReadFile;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Reads TABLE with READER (dbfread or dbf) in ENCODING and writes one line per record,
// "NAME=token ..." in field order: n (None), B1/B0, I + the integer, D + the eight bytes of
// the double (big-endian) in hex for numeric fields with decimals, T + an ISO date, S + hex of
// the UTF-8 text, X + hex of the bytes of the fields named in BINARY (comma-separated).
// MEMO names the memo file when the reader would not find it by its extension (.smt): dbfread
// is given it, python3-dbf reads a copy of the table whose memo file has the name it looks for.
constexpr const char* kReader = R"(import os, shutil, struct, sys
path, reader, encoding, binary, memo, out = sys.argv[1:7]
binary = set(filter(None, binary.split(',')))
lines = []
def token(name, ftype, decimals, v):
    if v is None: return 'n'
    if isinstance(v, bool): return 'B%d' % v
    if name in binary:
        if isinstance(v, str): v = v.encode(encoding, 'surrogateescape')
        return 'X' + (bytes(v).hex() or '-')
    if ftype == 'N' and decimals > 0: return 'D' + struct.pack('>d', float(v)).hex()
    if isinstance(v, int): return 'I%d' % v
    if hasattr(v, 'isoformat'): return 'T' + v.isoformat()
    if isinstance(v, bytes): v = v.decode(encoding, 'surrogateescape')
    if ftype == 'C': v = v.rstrip(' ')
    return 'S' + (v.encode('utf-8', 'surrogateescape').hex() or '-')
if reader == 'dbfread':
    import dbfread
    table = dbfread.DBF(path, encoding=encoding, char_decode_errors='surrogateescape',
                        ignore_missing_memofile=bool(memo))
    if memo: table.memofilename = memo
    fields = [(f.name, f.type, f.decimal_count) for f in table.fields]
    for record in table:
        lines.append(' '.join(n + '=' + token(n, t, d, record[n]) for n, t, d in fields))
else:
    import dbf
    if memo:
        base = os.path.join(os.path.dirname(path), 'copy_for_dbf')
        shutil.copy(path, base + '.dbf')
        shutil.copy(memo, base + '.dbt')
        path = base + '.dbf'
    # Its decoder is strict: bytes are read through code page 437, which maps every byte.
    table = dbf.Table(path, codepage=encoding)
    raw = dbf.Table(path, codepage='cp437')
    table.open()
    raw.open()
    fields = []
    for n in table.field_names:
        info = table.field_info(n)
        fields.append((n.upper(), chr(info[0]) if isinstance(info[0], int) else str(info[0]), info[2]))
    def value(record, rawrecord, n, t):
        if n in binary:
            v = rawrecord[n.lower()]
            return v.encode('cp437') if isinstance(v, str) else v
        v = record[n.lower()]
        if t == 'L' and v is not None and not isinstance(v, bool): v = None if v not in (True, False) else bool(v)
        return v
    for record, rawrecord in zip(table, raw):
        lines.append(' '.join(n + '=' + token(n, t, d, value(record, rawrecord, n, t)) for n, t, d in fields))
    table.close()
    raw.close()
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

std::string Hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? std::string("-") : out;
}

std::string DoubleToken(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::string d;
  for (int shift = 56; shift >= 0; shift -= 8) d += static_cast<char>((bits >> shift) & 0xFF);
  return "D" + Hex(d);
}

class DbfReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is not installed";
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_dbf_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    script = (dir / "read_dbf.py").string();
    std::ofstream(script) << kReader;
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }

  std::unique_ptr<TDravolinToDBF> Writer(TDataSet& ds, const std::string& name) {
    auto dbf = std::make_unique<TDravolinToDBF>();
    dbf->SetOptions(dbf->Options() - TDVOptions{soShowMessage});
    dbf->SetAnimatedStatus(false);
    dbf->SetColumnSource(csDataSet);
    dbf->SetDataSet(&ds);
    dbf->SetFileName((dir / name).string());
    return dbf;
  }

  std::vector<std::string> Read(const std::string& table, const std::string& reader, const std::string& binary,
                                const std::string& memo = "") {
    const std::string out = (dir / ("records_" + reader + ".txt")).string();
    EXPECT_EQ(RunProgram({kPython, script, table, reader, "cp1252", binary, memo, out}), 0) << reader;
    std::vector<std::string> lines;
    std::stringstream in(ReadFile(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TFormatSettings saved;
  std::filesystem::path dir;
  std::string script;
};

// Every memo layout: the float table bit for bit (negative zero included), the largest
// integers, NULL numbers, dates, Booleans and memos blank, texts with quotes, separators, line
// breaks and characters of code page 1252, and BLOB bytes (NUL, 0xFF, broken UTF-8, CR LF).
// python3-dbf cannot tell a NULL memo from an empty one, and has no dBASE IV tables.
TEST_F(DbfReadback, ValuesReadBackInEveryMemoLayout) {
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), -0.0};
  const std::string bytes("\0\xFF\xC3(\r\nA", 7);
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC\"5\", 'x'; a\tb\r\nZ\xC3\xBCrich";
  const std::int64_t integers[] = {INT64_MIN, INT64_MAX, 0, -1};
  TMemDataSet table;
  table.FieldDefs().Add("Amount", ftFloat);
  table.FieldDefs().Add("Big Number", ftLargeint);
  table.FieldDefs().Add("Text", ftString, 60);
  table.FieldDefs().Add("Notes", ftMemo);
  table.FieldDefs().Add("Picture", ftBlob);
  table.FieldDefs().Add("Day", ftDate);
  table.FieldDefs().Add("Paid", ftBoolean);
  table.CreateDataSet();
  // Expected tokens per reader; python3-dbf reads a NULL memo as an empty one.
  std::vector<std::string> byDbfread, byDbf;
  int row = 0;
  for (const double f : floats) {
    const int turn = row % 3;
    const Variant memo = turn == 0 ? Variant::Null() : turn == 1 ? Variant("") : Variant(text);
    const Variant blob =
        turn == 0 ? Variant::Null() : turn == 1 ? Variant(TBytes{}) : Variant(TBytes(bytes.begin(), bytes.end()));
    const Variant day = turn == 0 ? Variant::Null() : Variant(EncodeDate(1999 + row, 12, 31));
    const Variant paid = turn == 0 ? Variant::Null() : Variant(turn == 1);
    const Variant big = row < 4 ? Variant(integers[row]) : Variant::Null();
    table.AppendRecord({Variant(f), big, Variant(text), memo, blob, day, paid});
    const std::string common = "AMOUNT=" + DoubleToken(f) + " BIG_NUMBER=" +
                               (row < 4 ? "I" + std::to_string(integers[row]) : std::string("n")) + " TEXT=S" +
                               Hex(text);
    const std::string tail =
        " DAY=" + (turn == 0 ? std::string("n") : "T" + std::to_string(1999 + row) + "-12-31") +
        " PAID=" + (turn == 0 ? "n" : turn == 1 ? "B1" : "B0");
    const std::string notes = turn == 2 ? "S" + Hex(text) : "S-";
    const std::string picture = turn == 2 ? "X" + Hex(bytes) : "X-";
    byDbfread.push_back(common + " NOTES=" + (turn == 0 ? "n" : notes) + " PICTURE=" + (turn == 0 ? "n" : picture) +
                        tail);
    byDbf.push_back(common + " NOTES=" + notes + " PICTURE=" + picture + tail);
    ++row;
  }
  table.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant(""), Variant(TBytes{}), Variant::Null(),
                      Variant::Null()});
  byDbfread.push_back("AMOUNT=n BIG_NUMBER=n TEXT=S- NOTES=S- PICTURE=X- DAY=n PAID=n");
  byDbf.push_back(byDbfread.back());

  struct TCase {
    TDBFVersion Version;
    TDBFMemoType MemoType;
    const char* MemoExtension;
    bool ByDbf;  // python3-dbf reads the version
  };
  const TCase cases[] = {{dBase3, dmDBT, ".dbt", true},
                         {FoxPro, dmDBT, ".fpt", true},
                         {dBase3, dmSMT, ".smt", true},
                         {VFP3, dmFPT, ".fpt", true},
                         {dBase4, dmDBT, ".dbt", false}};
  for (const TCase& c : cases) {
    const std::string what = EnumName(c.Version) + " " + c.MemoExtension;
    const std::string name = "t" + std::to_string(c.Version) + "_" + std::to_string(c.MemoType);
    auto dbf = Writer(table, name + ".dbf");
    dbf->SetDBFVersion(c.Version);
    dbf->SetDBFMemoType(c.MemoType);
    table.First();
    dbf->Execute();
    ASSERT_EQ(dbf->ExportResult(), erCompleted) << what;
    EXPECT_EQ(dbf->Statistic().TotalChanges(), 0) << what << ": " << dbf->Statistic().ChangeSummary();
    const std::string memo = (dir / (name + c.MemoExtension)).string();
    ASSERT_TRUE(std::filesystem::exists(memo)) << what;
    const std::string memoArgument = c.MemoType == dmSMT ? memo : "";
    const std::string table = (dir / (name + ".dbf")).string();
    std::vector<std::string> got = Read(table, "dbfread", "PICTURE", memoArgument);
    if (c.Version == dBase4) {
      // dbfread takes the length in a dBASE IV memo block for the length of the data and reads
      // the block head's 8 bytes too: the zero bytes after the data.
      for (std::string& line : got)
        for (const char* field : {"NOTES=S", "PICTURE=X"})
          if (const auto at = line.find(field); at != std::string::npos) {
            const auto end = line.find(' ', at);
            const auto value = line.substr(at, end - at);
            if (value == std::string(field) + std::string(16, '0'))
              line.replace(at, value.size(), std::string(field) + "-");
            else if (value.size() > 16 && value.substr(value.size() - 16) == std::string(16, '0'))
              line.erase(at + value.size() - 16, 16);
          }
    }
    EXPECT_EQ(got, byDbfread) << what << " (dbfread)";
    if (c.ByDbf) {
      EXPECT_EQ(Read(table, "dbf", "PICTURE", memoArgument), byDbf) << what << " (python3-dbf)";
    }
  }
}

// The sample database's customers, every column in the FoxPro layout (which keeps bytes as
// they are): names cut to 10 characters, texts in code page 1252 (the characters it lacks
// are "?", each value counted), times and dates with times as text, pictures whole.
TEST_F(DbfReadback, SampleCustomersReadBackWithTheirValues) {
  TSQLiteDataSet customers;
  customers.SetDatabaseName(SampleDatabasePath());
  customers.SetTableName(SampleDefaultTable);
  customers.Open();
  auto dbf = Writer(customers, "customers.dbf");
  dbf->SetDBFVersion(FoxPro);
  dbf->Execute();
  ASSERT_EQ(dbf->ExportResult(), erCompleted);

  // python3-dbf reads a NULL memo as an empty one.
  std::vector<std::string> expected, byDbf;
  int unmappable = 0;
  std::string binary;
  for (customers.First(); !customers.Eof(); customers.Next()) {
    std::string line, dbfLine;
    for (int i = 0; i < customers.Fields().Count(); ++i) {
      TField& field = *customers.Fields()[i];
      std::string name = UpperCase(field.FieldName()).substr(0, 10);
      std::string token;
      if (field.DataType() == ftGraphic && binary.find(name) == std::string::npos) binary += name + ",";
      if (field.IsNull()) {
        // A character field cannot hold NULL: it reads as an empty text.
        const bool character = field.DataType() == ftString || field.DataType() == ftTime ||
                               field.DataType() == ftDateTime;
        token = character ? "S-" : "n";
      } else {
        switch (field.DataType()) {
          case ftInteger: case ftLargeint: token = "I" + std::to_string(field.AsLargeInt()); break;
          case ftFloat: case ftCurrency: token = DoubleToken(field.AsFloat()); break;
          case ftBoolean: token = field.AsBoolean() ? "B1" : "B0"; break;
          case ftDate: token = "T" + FormatDateTime("yyyy-mm-dd", field.AsDateTime()); break;
          case ftTime: token = "S" + Hex(FormatDateTime("hh:nn:ss", field.AsDateTime())); break;
          case ftDateTime: token = "S" + Hex(FormatDateTime("yyyy-mm-dd hh:nn:ss", field.AsDateTime())); break;
          case ftGraphic: token = "X" + Hex(field.AsString()); break;
          default: {
            int lost = 0;
            const std::string ansi = Utf8ToCodePage(field.AsString(), 1252, &lost);
            if (lost > 0) ++unmappable;
            std::string value = CodePageToUtf8(ansi, 1252);
            if (field.DataType() == ftString) value.erase(value.find_last_not_of(' ') + 1);
            token = "S" + Hex(value);
          }
        }
      }
      line += (line.empty() ? "" : " ") + name + "=" + token;
      if (field.IsNull() && field.IsBlob()) token = field.DataType() == ftGraphic ? "X-" : "S-";
      dbfLine += (dbfLine.empty() ? "" : " ") + name + "=" + token;
    }
    expected.push_back(line);
    byDbf.push_back(dbfLine);
  }
  ASSERT_EQ(expected.size(), 100u);
  EXPECT_GT(unmappable, 0);
  EXPECT_EQ(dbf->Statistic().Changes[chNotInCharacterSet], unmappable);
  EXPECT_EQ(dbf->Statistic().TotalChanges(), unmappable);
  const std::string table = (dir / "customers.dbf").string();
  EXPECT_EQ(Read(table, "dbfread", binary), expected);
  EXPECT_EQ(Read(table, "dbf", binary), byDbf);
}

}  // namespace
