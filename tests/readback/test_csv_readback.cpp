// CSV files of the text writer read back by third-party readers. Python's csv module reads the
// sample database's customers, with quotes, separators, line breaks and non-ASCII text, in
// UTF-8, UTF-16 and cp1252 (decoded strictly, so a wrong byte fails the read), and reads floats
// back bit for bit and BLOBs as their bytes. PostgreSQL's COPY FROM CSV, which reads an
// unquoted empty value as NULL and "" as an empty text, shows that Nulls and empty texts stay
// apart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TempPostgres.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2txt.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvl::test::TTempPostgres;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Reads the CSV in the given encoding and writes each row as one line of hexadecimal UTF-8
// values ("-" for an empty value), so that any text survives the trip back.
constexpr const char* kReader = R"(import csv, sys
path, encoding, out = sys.argv[1:4]
with open(path, encoding=encoding, errors='strict', newline='') as f:
    rows = list(csv.reader(f, delimiter=',', quotechar='"', doublequote=True, strict=True))
with open(out, 'w', encoding='ascii') as o:
    for row in rows:
        o.write(' '.join(v.encode('utf-8').hex() or '-' for v in row) + '\n')
)";

const char* const kColumns[] = {"CustomerID", "Company", "Contact", "Street", "City", "Country", "Phone", "Email",
                                "CustomerSince", "CallTime", "LastContact", "CreditLimit", "Discount", "Active",
                                "Notes"};

std::vector<std::vector<std::string>> ParseRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::stringstream tokens(line);
    for (std::string token; tokens >> token;) {
      std::string value;
      if (token != "-")
        for (std::size_t i = 0; i + 1 < token.size(); i += 2)
          value += static_cast<char>(std::stoi(token.substr(i, 2), nullptr, 16));
      row.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}

class CsvReadback : public ::testing::TestWithParam<TCharacterSet> {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() / ("dvl_csv_readback_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }

  // The text a value must read back as, through the dataset.
  static std::string Expected(TField& field, TDravolinToText& writer, TCharacterSet charset) {
    std::string text;
    if (field.IsNull()) {
      text.clear();
    } else if (field.DataType() == ftDate) {
      text = FormatDateTime(writer.DataFormats().GetDateFormat(), field.AsDateTime());
    } else if (field.DataType() == ftTime) {
      text = FormatDateTime(writer.DataFormats().GetTimeFormat(), field.AsDateTime());
    } else if (field.DataType() == ftDateTime) {
      const TDateTime v = field.AsDateTime();
      text = FormatDateTime(v == DateOf(v) ? writer.DataFormats().GetDateFormat()
                                           : writer.DataFormats().GetDateTimeFormat(), v);
    } else {
      text = field.AsString();
    }
    // What cp1252 cannot hold is written as "?".
    if (charset == csANSI_WINDOWS) text = CodePageToUtf8(Utf8ToCodePage(text, 1252), 1252);
    return text;
  }

  TFormatSettings saved;
  std::filesystem::path dir;
};

}  // namespace

TEST_P(CsvReadback, PythonReadsEveryCustomerValue) {
  const TCharacterSet charset = GetParam();
  TSQLiteDataSet ds;
  ds.SetDatabaseName(SampleDatabasePath());
  ds.SetTableName(SampleDefaultTable);
  ds.Open();

  TDravolinToText writer;
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(csDataSet);
  writer.SetDataSet(&ds);
  writer.SetCharacterSet(charset);
  writer.SetSeparator(",");
  writer.SetTextQualifier("\"");
  writer.SetAddTitle(true);
  for (const char* name : kColumns) {
    TDVLColumn* column = writer.Columns().Add();
    column->SetFieldName(name);
    column->Title().SetCaption(name);
  }
  const std::string csv = (dir / ("customers_" + EnumName(charset) + ".csv")).string();
  writer.SetFileName(csv);
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);

  const std::string bytes = ReadFile(csv);
  std::string encoding;
  switch (charset) {
    case csUTF8:
      ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
      encoding = "utf-8-sig";
      break;
    case csUnicode:
      ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
      encoding = "utf-16";
      break;
    default:
      encoding = "cp1252";
      break;
  }
  const std::string script = (dir / "read_csv.py").string();
  { std::ofstream(script) << kReader; }
  const std::string out = csv + ".rows";
  ASSERT_EQ(RunProgram({kPython, script, csv, encoding, out}), 0);
  const auto rows = ParseRows(ReadFile(out));

  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
  std::size_t r = 1;
  bool sawQuote = false, sawBreak = false, sawComma = false, sawCyrillic = false;
  for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
    ASSERT_LT(r, rows.size()) << "fewer rows than records";
    ASSERT_EQ(rows[r].size(), std::size(kColumns)) << "row " << r;
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
      TField& field = ds.FieldByName(kColumns[c]);
      const std::string expected = Expected(field, writer, charset);
      EXPECT_EQ(rows[r][c], expected) << "row " << r << " column " << kColumns[c];
      sawQuote |= expected.find('"') != std::string::npos;
      sawBreak |= expected.find('\n') != std::string::npos;
      sawComma |= expected.find(',') != std::string::npos;
      sawCyrillic |= expected.find("Ж") != std::string::npos;
    }
  }
  EXPECT_EQ(r, rows.size()) << "more rows than records";
  // The sample holds the hard cases; cp1252 keeps all but the Cyrillic.
  EXPECT_TRUE(sawQuote && sawBreak && sawComma);
  EXPECT_EQ(sawCyrillic, charset != csANSI_WINDOWS);
}

INSTANTIATE_TEST_SUITE_P(Encodings, CsvReadback, ::testing::Values(csUTF8, csUnicode, csANSI_WINDOWS),
                         [](const auto& info) { return EnumName(info.param); });

namespace {

// Reads the CSV with the given delimiter and writes, per record after the title line, its id,
// the little-endian bytes of the float parsed by float() (the decimal separator turned into a
// point) and the bytes of the base64 BLOB, both in hexadecimal ("-" for none).
constexpr const char* kExactReader = R"(import base64, csv, struct, sys
path, delimiter, decimal, out = sys.argv[1:5]
with open(path, encoding='utf-8-sig', errors='strict', newline='') as f:
    rows = list(csv.reader(f, delimiter=delimiter, quotechar='"', doublequote=True, strict=True))
with open(out, 'w', encoding='ascii') as o:
    for row in rows[1:]:
        bits = struct.pack('<d', float(row[1].replace(decimal, '.'))).hex()
        data = base64.b64decode(row[2], validate=True).hex() or '-'
        o.write('%s %s %s\n' % (row[0], bits, data))
)";

class CsvExactReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is not installed";
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_csv_exact_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
    writer.SetCharacterSet(csUTF8);
    writer.SetTextQualifier("\"");
    writer.SetAddTitle(true);
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::string Export(const std::string& name) {
    writer.SetFileName(Path(name));
    writer.Execute();
    EXPECT_EQ(writer.ExportResult(), erCompleted);
    return writer.FileName();
  }

  TFormatSettings saved;
  std::filesystem::path dir;
  TMemDataSet ds;
  TDravolinToText writer;
};

std::string HexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out.empty() ? "-" : out;
}

}  // namespace

// Every float of the table reads back as the same double (the sign of zero included) with a
// point and with a comma as the decimal separator, in a file separated by commas (where a
// number with a decimal comma is qualified) or by semicolons; BLOB bytes come back exactly.
TEST_F(CsvExactReadback, FloatsAreBitIdenticalAndBlobsTheirBytes) {
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22, DBL_MAX, 5e-324, -0.0};
  const std::string blobs[] = {std::string("\x00\xFF", 2), "\xC3(\xFE", "a\r\nb\n", "", "\"quoted\",;"};
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("B", ftBlob);
  ds.CreateDataSet();
  for (std::size_t i = 0; i < std::size(floats); ++i)
    ds.AppendRecord({Variant(static_cast<std::int64_t>(i)), Variant(floats[i]), Variant(blobs[i % std::size(blobs)])});

  const std::string script = Path("read_exact.py");
  { std::ofstream(script) << kExactReader; }
  const struct {
    const char* separator;
    char decimal;
  } cases[] = {{",", '.'}, {";", ','}, {",", ','}, {"\t", '.'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("separator '") + c.separator + "' decimal '" + c.decimal + "'");
    writer.SetSeparator(c.separator);
    writer.DataFormats().DecimalSeparator = c.decimal;
    const std::string csv = Export("exact.csv");
    const std::string out = Path("exact.rows");
    ASSERT_EQ(RunProgram({kPython, script, csv, c.separator, std::string(1, c.decimal), out}), 0) << ReadFile(csv);
    std::stringstream lines(ReadFile(out));
    std::size_t i = 0;
    for (std::string id, bits, data; lines >> id >> bits >> data; ++i) {
      ASSERT_LT(i, std::size(floats));
      EXPECT_EQ(id, std::to_string(i));
      std::uint64_t expected;
      std::memcpy(&expected, &floats[i], sizeof expected);
      std::string le;
      for (int b = 0; b < 8; ++b) le += static_cast<char>((expected >> (8 * b)) & 0xFF);
      EXPECT_EQ(bits, HexOf(le)) << "float " << i;
      EXPECT_EQ(Unhex(data), blobs[i % std::size(blobs)]) << "blob " << i;
    }
    EXPECT_EQ(i, std::size(floats));
  }
}

// COPY FROM CSV loads a Null as NULL and an empty text as an empty text, for every way of
// qualifying; the other values (quotes, separators, line breaks, non-ASCII text, BLOBs decoded
// from base64 by the server) load exactly.
TEST_F(CsvExactReadback, PostgresCopyTellsNullFromEmptyText) {
  if (!TTempPostgres::ServerInstalled())
    GTEST_SKIP() << "PostgreSQL server binaries are not installed in " << TTempPostgres::kPgBin;
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("T", ftString, 30);
  ds.FieldDefs().Add("N", ftInteger);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("M", ftMemo);
  ds.FieldDefs().Add("B", ftBlob);
  ds.CreateDataSet();
  const Variant null = Variant::Null();
  ds.AppendRecord({Variant(std::int64_t{1}), null, null, null, null, null});
  ds.AppendRecord({Variant(std::int64_t{2}), Variant(""), Variant(std::int64_t{0}), Variant(0.0), Variant(""), Variant("")});
  ds.AppendRecord({Variant(std::int64_t{3}), Variant("say \"hi\", then;"), Variant(std::int64_t{-7}), Variant(2.5),
                   Variant("line\r\nnext \xD0\x96"), Variant(std::string("\x00\xFF\r\n", 4))});
  // What the table must hold: per row its columns, NULL or the hexadecimal bytes.
  const std::string expected =
      "1|NULL|NULL|NULL|NULL|NULL\n"
      "2||0|0||\n"
      "3|" + HexOf("say \"hi\", then;") + "|-7|2.5|" + HexOf("line\r\nnext \xD0\x96") + "|00ff0d0a\n";

  TTempPostgres pg(dir / "pg");
  const std::string select =
      "SELECT id, coalesce(encode(convert_to(t, 'UTF8'), 'hex'), 'NULL'), coalesce(n::text, 'NULL'), "
      "coalesce(f::text, 'NULL'), coalesce(encode(convert_to(m, 'UTF8'), 'hex'), 'NULL'), "
      "coalesce(encode(decode(b, 'base64'), 'hex'), 'NULL') FROM t ORDER BY id";
  writer.SetSeparator(",");
  for (const TDVLTextQualifying qualifying : {tqStringOnly, tqNoNumber, tqAny}) {
    SCOPED_TRACE(EnumName(qualifying));
    writer.SetTextQualifying(qualifying);
    const std::string csv = Export("t.csv");
    ASSERT_EQ(pg.Psql({"-c", "SET client_min_messages = warning", "-c", "DROP TABLE IF EXISTS t",
                       "-c", "CREATE TABLE t (id INTEGER, t TEXT, n INTEGER, f DOUBLE PRECISION, m TEXT, b TEXT)",
                       "-c", "\\copy t FROM '" + csv + "' WITH (FORMAT csv, HEADER true, ENCODING 'UTF8')"},
                      pg.Path("load.out")),
              0)
        << ReadFile(csv);
    ASSERT_EQ(pg.Psql({"-A", "-t", "-F", "|", "-c", select}, pg.Path("rows.out")), 0);
    EXPECT_EQ(ReadFile(pg.Path("rows.out")), expected) << ReadFile(csv);
  }
}
