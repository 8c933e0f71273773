// The SPSS system file writer's bytes: the compression commands of numbers and strings and
// their blocks, the segments of very long strings, valid and unique names, the header's case
// count and case size, values of dates, and the set-ups a system file cannot hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <functional>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2spss.h"
#include "writers/SpssEncoder.h"

using namespace dvl;

namespace {

std::string Bytes(double value) {
  std::string out(8, '\0');
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return static_cast<std::int32_t>(u);
}

// The case data after the dictionary terminator (999, 0).
std::string CaseData(const std::string& file) {
  const std::string terminator("\xE7\x03\0\0\0\0\0\0", 8);
  const std::size_t at = file.rfind(terminator);
  EXPECT_NE(at, std::string::npos);
  return file.substr(at + terminator.size());
}

// A number's unit into the case data.
void Number(TSpssCaseEncoder& encoder, double value) {
  std::string unit;
  SpssAppendNumber(unit, value);
  encoder.Units(unit.data(), 1);
}

TEST(SpssEncoder, NumbersTakeTheCommandOfTheirValue) {
  struct TCase {
    double Value;
    std::string Unit;
  };
  const double sysmis = SpssSysmis;
  const std::vector<TCase> cases = {
      {5, "\x69"},                                 // 105: value + 100, no data
      {-99, "\x01"},                               // the smallest
      {151, "\xFB"},                               // the largest
      {152, "\xFD" + Bytes(152)},                  // 253 and the double
      {-100, "\xFD" + Bytes(-100)},
      {0.5, "\xFD" + Bytes(0.5)},
      {5e-324, "\xFD" + Bytes(5e-324)},            // not 0, though 5e-324 + 100 is 100
      {-0.0, "\xFD" + Bytes(-0.0)},                // keeps its sign
      {sysmis, "\xFF"},                            // system-missing
  };
  for (const TCase& c : cases) {
    std::string unit;
    SpssAppendNumber(unit, c.Value);
    EXPECT_EQ(unit, c.Unit) << c.Value;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(SpssUnitNumber(unit.data())), std::bit_cast<std::uint64_t>(c.Value)) << c.Value;
  }
}

TEST(SpssEncoder, BlocksOfEightCommandsAndTheEndOfTheData) {
  // An integer column with 5, 200 and a missing value; the end command and padding after.
  TSpssCaseEncoder encoder(true);
  Number(encoder, 5);
  Number(encoder, 200);
  Number(encoder, SpssSysmis);
  encoder.Finish();
  EXPECT_EQ(encoder.Output(), std::string("\x69\xFD\xFF\xFC\0\0\0\0", 8) + Bytes(200));

  // Eight numbers fill a block; the ninth starts the next one.
  TSpssCaseEncoder eight(true);
  for (int i = 0; i < 8; ++i) Number(eight, i);
  EXPECT_EQ(eight.Output(), "\x64\x65\x66\x67\x68\x69\x6A\x6B");
  Number(eight, 1.5);
  EXPECT_EQ(eight.Output().size(), 8u);
  eight.Finish();
  EXPECT_EQ(eight.Output().substr(8), std::string("\xFD\xFC\0\0\0\0\0\0", 8) + Bytes(1.5));

  // A string of width 20 holding "abc": a data piece and two blank ones.
  TSpssCaseEncoder text(true);
  text.String("abc", 20);
  text.Finish();
  EXPECT_EQ(text.Output(), std::string("\xFD\xFE\xFE\xFC\0\0\0\0", 8) + "abc     ");

  // Plain: the doubles and the padded text as they are.
  TSpssCaseEncoder plain(false);
  Number(plain, 5);
  Number(plain, SpssSysmis);
  plain.String("abc", 20);
  plain.Finish();
  EXPECT_EQ(plain.Output(), Bytes(5) + Bytes(SpssSysmis) + "abc" + std::string(21, ' '));
}

TEST(SpssEncoder, VeryLongStringsAreSegmentsOf255Bytes) {
  struct TCase {
    int Width, Segments, LastWidth, Units;
  };
  for (const TCase& c : std::vector<TCase>{{1, 1, 1, 1}, {8, 1, 8, 1}, {9, 1, 9, 2}, {255, 1, 255, 32},
                                           {256, 2, 4, 33}, {300, 2, 48, 38}, {504, 2, 252, 64},
                                           {505, 3, 1, 65}, {32767, 131, 7, 4161}}) {
    EXPECT_EQ(SpssSegmentCount(c.Width), c.Segments) << c.Width;
    EXPECT_EQ(SpssSegmentWidth(c.Width, c.Segments - 1), c.LastWidth) << c.Width;
    if (c.Segments > 1) {
      EXPECT_EQ(SpssSegmentWidth(c.Width, 0), 255) << c.Width;
    }
    EXPECT_EQ(SpssCaseUnits(c.Width), c.Units) << c.Width;
  }
  // A value of 300 bytes: 255 of them fill the first segment (its last piece with a blank), the
  // other 45 the second one.
  std::string value(255, 'a');
  value += std::string(45, 'b');
  TSpssCaseEncoder plain(false);
  plain.String(value, 300);
  EXPECT_EQ(plain.Output(), std::string(255, 'a') + " " + std::string(45, 'b') + "   ");
}

TEST(SpssEncoder, NamesAreValidUniqueAndNoReservedWords) {
  struct TCase {
    std::string Field, Short, Long;
  };
  const std::vector<TCase> cases = {
      {"Code", "CODE", "Code"},
      {"code", "CODE1", "code1"},
      {"CODE1", "CODE2", "CODE2"},  // its own short name: the second Code took CODE1
      {"Customer Since", "CUSTOMER", "Customer_Since"},
      {"Customer Name", "CUSTOME1", "Customer_Name"},
      {"BY", "BY1", "BY1"},
      {"with", "WITH1", "with1"},
      {"1st", "V1ST", "V1st"},
      {"", "V", "V"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "GR__E", "Gr\xC3\xB6\xC3\x9F" "e"},
      {"\xD0\x98\xD0\xBC\xD1\x8F", "V___", "\xD0\x98\xD0\xBC\xD1\x8F"},  // Имя
      {"a.b.", "A_B_", "a.b_"},
      {"price \xE2\x82\xAC", "PRICE__", "price__"},  // € is no letter
  };
  TSpssNameTable names;
  std::vector<std::string> shorts;
  for (const TCase& c : cases) shorts.push_back(names.Unique(SpssShortNameBase(c.Field), 8, CP_UTF8));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(shorts[i], cases[i].Short) << cases[i].Field;
    EXPECT_EQ(names.Unique(SpssLongNameBase(cases[i].Field, CP_UTF8), 64, CP_UTF8, shorts[i]), cases[i].Long)
        << cases[i].Field;
  }
  // Letters the code page lacks are no letters of a long name there; names are cut to their
  // byte limits at character boundaries.
  EXPECT_EQ(SpssLongNameBase("\xD0\x98\xD0\xBC\xD1\x8F", 1252), "V___");
  EXPECT_EQ(SpssLongNameBase("Gr\xC3\xB6\xC3\x9F" "e", 1252), "Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_EQ(SpssLongNameBase(std::string(63, 'a') + "\xC3\xA9", CP_UTF8), std::string(63, 'a'));
  EXPECT_EQ(SpssShortNameBase("abcdefghij"), "ABCDEFGH");
  TSpssNameTable full;
  full.Take("ABCDEFGH");
  EXPECT_EQ(full.Unique("ABCDEFGH", 8, CP_UTF8), "ABCDEFG1");
}

class SpssWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    table.FieldDefs().Add("n", ftInteger);
    table.FieldDefs().Add("d", ftDate);
    table.CreateDataSet();
    spss.SetOptions(spss.Options() - TDVOptions{soShowMessage});
    spss.SetAnimatedStatus(false);
    spss.SetCharacterSet(csUTF8);
    spss.SetColumnSource(csDataSet);
    spss.SetDataSet(&table);
  }
  void TearDown() override { FormatSettings() = saved; }

  std::string Run() {
    table.First();
    TMemoryStream out;
    spss.SaveToStream(&out);
    return std::string(out.View());
  }

  TFormatSettings saved;
  TMemDataSet table;
  TDravolinToSPSS spss;
};

TEST_F(SpssWriter, HeaderCountsTheCasesAndTheirUnits) {
  table.AppendRecord({Variant(std::int64_t{5}), Variant(EncodeDate(2000, 1, 1))});
  table.AppendRecord({Variant(std::int64_t{200}), Variant::Null()});
  table.AppendRecord({Variant::Null(), Variant(EncodeDate(2000, 1, 1))});
  spss.SetAddTitle(true);  // the captions are labels, no case
  spss.SetOptions(spss.Options() + TDVOptions{soBlankRowAfterCaptions});
  for (const bool compressed : {true, false}) {
    spss.SetCompressed(compressed);
    const std::string file = Run();
    ASSERT_GE(file.size(), 176u);
    EXPECT_EQ(file.substr(0, 4), "$FL2");
    EXPECT_EQ(file.substr(4, 29), "@(#) SPSS DATA FILE Dravolin ");
    EXPECT_EQ(Int32At(file, 64), 2);                 // layout code
    EXPECT_EQ(Int32At(file, 68), 2);                 // units per case
    EXPECT_EQ(Int32At(file, 72), compressed ? 1 : 0);
    EXPECT_EQ(Int32At(file, 80), 3);                 // cases
    EXPECT_EQ(file.substr(84, 8), Bytes(100));       // compression bias
    // 1 January 2000 is 152385 days after 14 October 1582.
    const std::string date = Bytes(13166064000.0);
    const std::string data = CaseData(file);
    if (compressed) {
      EXPECT_EQ(data, std::string("\x69\xFD\xFD\xFF\xFF\xFD\xFC\0", 8) + date + Bytes(200) + date);
    } else {
      EXPECT_EQ(data, Bytes(5) + date + Bytes(200) + Bytes(SpssSysmis) + Bytes(SpssSysmis) + date);
    }
  }
  // No records: a header without cases.
  table.EmptyDataSet();
  EXPECT_EQ(Int32At(Run(), 80), 0);
}

// Values no double of the file holds exactly keep their text, and their variable becomes a
// string variable holding the text of every value; each is counted.
TEST_F(SpssWriter, NumbersADoubleCannotHoldAreWrittenAsText) {
  TMemDataSet numbers;
  numbers.FieldDefs().Add("i", ftLargeint);
  numbers.FieldDefs().Add("f", ftFloat);
  numbers.CreateDataSet();
  numbers.AppendRecord({Variant(std::int64_t{1}), Variant(0.5)});
  numbers.AppendRecord({Variant(std::int64_t{9007199254740993}), Variant(std::numeric_limits<double>::quiet_NaN())});
  numbers.AppendRecord({Variant(std::int64_t{9007199254740994}), Variant(SpssSysmis)});
  spss.SetDataSet(&numbers);
  spss.SetCompressed(false);
  numbers.First();
  TMemoryStream out;
  spss.SaveToStream(&out);
  const std::string file(out.View());
  EXPECT_EQ(spss.Statistic().Changes[chWrittenAsText], 3);
  EXPECT_EQ(Int32At(file, 176 + 4), 24);  // the first variable: a string of 24 bytes
  auto text = [](const std::string& s) { return s + std::string(24 - s.size(), ' '); };
  EXPECT_EQ(CaseData(file), text("1") + text("0.5") + text("9007199254740993") + text("NAN") + text("9007199254740994") +
                                text("-1.7976931348623157E308"));
}

TEST_F(SpssWriter, SplitFilesCountTheirOwnCases) {
  for (int i = 1; i <= 5; ++i) table.AppendRecord({Variant(std::int64_t{i}), Variant::Null()});
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dvl_spss_split_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  spss.SetFileName((dir / "part.sav").string());
  spss.SetRowsPerFile(2);
  table.First();
  spss.Execute();
  ASSERT_EQ(spss.ExportResult(), erCompleted);
  EXPECT_EQ(Int32At(dvltest::ReadFile((dir / "part.sav").string()), 80), 2);
  EXPECT_EQ(Int32At(dvltest::ReadFile((dir / "part001.sav").string()), 80), 2);
  EXPECT_EQ(Int32At(dvltest::ReadFile((dir / "part002.sav").string()), 80), 1);
  std::filesystem::remove_all(dir);
}

TEST_F(SpssWriter, SetUpsASystemFileCannotHoldAreRefused) {
  table.AppendRecord({Variant(std::int64_t{1}), Variant::Null()});
  TMemDataSet detail;
  detail.FieldDefs().Add("x", ftInteger);
  detail.CreateDataSet();
  struct TCase {
    const char* What;
    std::function<void(TDravolinToSPSS&)> SetUp;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"EBCDIC", [](TDravolinToSPSS& w) { w.SetCharacterSet(csEBCDIC); }, "EBCDIC"},
      {"tabular", [](TDravolinToSPSS& w) { w.SetLayout(elTabularForm); }, "tabular layout"},
      {"reversed", [](TDravolinToSPSS& w) { w.SetLayout(elReversedColumnar); }, "reversed columnar layout"},
      {"tabular detail", [&](TDravolinToSPSS& w) {
         TDVLDataLevel* level = w.DetailSources().Add();
         level->SetColumnSource(csDataSet);
         level->SetDataSet(&detail);
         level->SetCaption("items");
         level->SetParentLayout(false);
         level->SetLayout(elTabularForm);
       }, "detail level \"items\""},
      {"no column", [](TDravolinToSPSS& w) {
         w.BuildDefaultColumns();
         for (int i = 0; i < w.Columns().Count(); ++i) w.Columns()[i].SetVisible(false);
       }, "needs at least one variable"},
  };
  for (const TCase& c : cases) {
    TDravolinToSPSS writer;
    writer.Assign(spss);
    writer.SetDataSet(&table);
    c.SetUp(writer);
    table.First();
    TMemoryStream out;
    try {
      writer.SaveToStream(&out);
      ADD_FAILURE() << c.What << " was written";
    } catch (const EDVLSPSSException& e) {
      EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
    }
    EXPECT_EQ(out.Size(), 0) << c.What;
  }
}

}  // namespace
