// CSV files of the text writer read back by Python's csv module: the sample database's
// customers, with quotes, separators, line breaks and non-ASCII text, in UTF-8, UTF-16 and
// cp1252. The file is decoded strictly, so a wrong byte fails the read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2txt.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvltest::ReadFile;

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
