// The DBF writer byte by byte: head and descriptors of each version, field names, the values of
// each field kind with their limits, the record count after skipped rows, a cancel or into a
// pipe, the memo layouts, the code page, and the set-ups it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2dbf.h"

using namespace dvl;
using dvltest::ReadFile;
namespace fs = std::filesystem;

namespace {

std::uint32_t LE32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
unsigned LE16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t BE32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// A stream that cannot go back, as a pipe.
class TForwardStream : public TMemoryStream {
 public:
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const std::int64_t here = TMemoryStream::Seek(0, soCurrent);
    const std::int64_t to = origin == soBeginning ? offset : origin == soCurrent ? here + offset : Size() + offset;
    if (to != here) throw EStreamError("Cannot seek in a pipe");
    return here;
  }
};

class Dbf : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = fs::temp_directory_path() / ("dvl_dbf_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    FormatSettings() = saved;
    fs::remove_all(dir);
  }

  void Prepare(TDravolinToDBF& dbf, TDataSet& ds, const std::string& name = "t.dbf") {
    dbf.SetOptions(dbf.Options() - TDVOptions{soShowMessage});
    dbf.SetAnimatedStatus(false);
    dbf.SetColumnSource(csDataSet);
    dbf.SetDataSet(&ds);
    dbf.SetFileName((dir / name).string());
    ds.First();
  }
  std::string Run(TDravolinToDBF& dbf, TDataSet& ds, const std::string& name = "t.dbf") {
    Prepare(dbf, ds, name);
    dbf.Execute();
    EXPECT_EQ(dbf.ExportResult(), erCompleted);
    return ReadFile((dir / name).string());
  }
  // The bytes of field `field` in record `record`.
  static std::string FieldBytes(const std::string& file, const TDravolinToDBF& dbf, int record, int field) {
    const std::size_t start = LE16(file, 8) + static_cast<std::size_t>(record) * LE16(file, 10);
    const TDBFField& f = dbf.Fields()[static_cast<std::size_t>(field)];
    return file.substr(start + f.Offset, static_cast<std::size_t>(f.Length));
  }

  TFormatSettings saved;
  fs::path dir;
};

// Three character columns of 10, 20 and 5: header 32 x 3 + 33 = 129, record 36, offsets 1,
// 11, 31; the head counts the records; no memo file without memo columns.
TEST_F(Dbf, HeadAndDescriptorsOfCharacterFields) {
  TMemDataSet ds;
  ds.FieldDefs().Add("A", ftString, 10);
  ds.FieldDefs().Add("B", ftString, 20);
  ds.FieldDefs().Add("C", ftString, 5);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("x"), Variant("y"), Variant("z")});
  ds.AppendRecord({Variant("1"), Variant::Null(), Variant("")});
  TDravolinToDBF dbf;
  const std::string file = Run(dbf, ds);
  ASSERT_EQ(file.size(), 129u + 2 * 36);
  EXPECT_EQ(static_cast<unsigned char>(file[0]), 0x03);
  EXPECT_EQ(LE32(file, 4), 2u);
  EXPECT_EQ(LE16(file, 8), 129u);
  EXPECT_EQ(LE16(file, 10), 36u);
  EXPECT_EQ(static_cast<unsigned char>(file[29]), 0x03);  // the language byte of code page 1252
  const unsigned offsets[] = {1, 11, 31}, lengths[] = {10, 20, 5};
  for (int i = 0; i < 3; ++i) {
    const std::size_t d = 32 + 32 * static_cast<std::size_t>(i);
    EXPECT_EQ(file.substr(d, 11), std::string(1, static_cast<char>('A' + i)) + std::string(10, '\0'));
    EXPECT_EQ(file[d + 11], 'C');
    EXPECT_EQ(LE32(file, d + 12), offsets[i]);
    EXPECT_EQ(static_cast<unsigned char>(file[d + 16]), lengths[i]);
  }
  EXPECT_EQ(file[128], '\x0D');
  EXPECT_EQ(file.substr(129, 36), " x         y                   z    ");
  EXPECT_EQ(file.substr(165, 36), " 1" + std::string(34, ' '));
  EXPECT_FALSE(fs::exists(dir / "t.dbt"));
  EXPECT_FALSE(dbf.MemoIsExists());
}

// Names are upper-cased valid names of at most 10 characters, made unique by a counter that
// never makes them longer; the long names keep up to 31.
TEST_F(Dbf, FieldNamesAreUniqueValidAndShort) {
  struct TCase {
    std::vector<std::string> Captions;
    std::vector<std::string> Short;
    std::vector<std::string> Long;
  };
  const TCase cases[] = {
      {{"Customer Name", "Customer Name", "Customer Name"},
       {"CUSTOMER_N", "CUSTOMER_1", "CUSTOMER_2"},
       {"CUSTOMER_NAME", "CUSTOMER_NAME1", "CUSTOMER_NAME2"}},
      {{"Stra\xC3\x9F" "e", "1st", "", "a-b.c"}, {"STRA_E", "F1ST", "FIELD", "A_B_C"}, {"STRA_E", "F1ST", "FIELD", "A_B_C"}},
      {{"ABCDEFGH99", "abcdefgh99"}, {"ABCDEFGH99", "ABCDEFG100"}, {"ABCDEFGH99", "ABCDEFGH100"}},
      {{"Total", "TOTAL", "Total1"}, {"TOTAL", "TOTAL1", "TOTAL2"}, {"TOTAL", "TOTAL1", "TOTAL2"}},
      {{"A very long caption of the column that goes on", "A very long caption of the column"},
       {"A_VERY_LON", "A_VERY_LO1"},
       {"A_VERY_LONG_CAPTION_OF_THE_COLU", "A_VERY_LONG_CAPTION_OF_THE_COL1"}},
  };
  for (const TCase& c : cases) {
    TMemDataSet ds;
    for (std::size_t i = 0; i < c.Captions.size(); ++i) ds.FieldDefs().Add("f" + std::to_string(i), ftString, 5);
    ds.CreateDataSet();
    TDravolinToDBF dbf;
    Prepare(dbf, ds);
    dbf.BuildDefaultColumns();
    for (std::size_t i = 0; i < c.Captions.size(); ++i) dbf.Columns()[static_cast<int>(i)].Title().SetCaption(c.Captions[i]);
    dbf.SetDBFVersion(dBase7);
    dbf.Execute();
    ASSERT_EQ(dbf.ExportResult(), erCompleted);
    std::vector<std::string> shortNames, longNames;
    for (const TDBFField& f : dbf.Fields()) {
      shortNames.push_back(f.Name);
      longNames.push_back(f.LongName);
      EXPECT_LE(f.Name.size(), 10u);
    }
    EXPECT_EQ(shortNames, c.Short) << c.Captions[0];
    EXPECT_EQ(longNames, c.Long) << c.Captions[0];
    // dBASE 7: the language block and 48-byte descriptors with the long names.
    const std::string file = ReadFile((dir / "t.dbf").string());
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 0x04);
    EXPECT_EQ(file.substr(32, 8), "DBWINUS0");
    EXPECT_EQ(LE16(file, 8), 48 * c.Captions.size() + 69);
    EXPECT_EQ(file.substr(68, c.Long[0].size()), c.Long[0]);
  }
}

// Numbers keep every digit in fields wide enough for their kind; NULL is blank (never 0); a
// value that does not fit its field is the overflow marker and counted, never another number.
TEST_F(Dbf, NumbersAreExactOrMarkedAsNotFitting) {
  TMemDataSet ds;
  ds.FieldDefs().Add("s", ftSmallint);
  ds.FieldDefs().Add("i", ftInteger);
  ds.FieldDefs().Add("l", ftLargeint);
  ds.FieldDefs().Add("f", ftFloat);
  ds.FieldDefs().Add("c", ftBCD);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::int64_t{-32768}), Variant(std::int64_t{-2147483647 - 1}), Variant(INT64_MIN),
                   Variant(-2.2250738585072014e-308), Variant(Currency::FromScaled(-12345678901234))});
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant(3.14159), Variant::Null()});
  ds.AppendRecord({Variant(std::int64_t{0}), Variant(std::int64_t{7}), Variant(std::int64_t{0}),
                   Variant(std::numeric_limits<double>::quiet_NaN()), Variant(Currency::FromScaled(5))});
  TDravolinToDBF dbf;
  const std::string file = Run(dbf, ds);
  const int lengths[] = {6, 11, 20, 24, 21};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(dbf.Fields()[static_cast<std::size_t>(i)].Type, 'N');
    EXPECT_EQ(dbf.Fields()[static_cast<std::size_t>(i)].Length, lengths[i]) << i;
  }
  EXPECT_EQ(FieldBytes(file, dbf, 0, 0), "-32768");
  EXPECT_EQ(FieldBytes(file, dbf, 0, 1), "-2147483648");
  EXPECT_EQ(FieldBytes(file, dbf, 0, 2), "-9223372036854775808");
  EXPECT_EQ(FieldBytes(file, dbf, 0, 3), "-2.2250738585072014E-308");
  EXPECT_EQ(FieldBytes(file, dbf, 0, 4), "     -1234567890.1234");
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(FieldBytes(file, dbf, 1, i), std::string(static_cast<std::size_t>(lengths[i]), ' '));
  EXPECT_EQ(FieldBytes(file, dbf, 1, 3), std::string(17, ' ') + "3.14159");  // every digit, whatever the decimals
  EXPECT_EQ(FieldBytes(file, dbf, 2, 0), "     0");
  EXPECT_EQ(FieldBytes(file, dbf, 2, 3), std::string(24, '*'));  // NaN: no number a field holds
  EXPECT_EQ(FieldBytes(file, dbf, 2, 4), std::string(15, ' ') + "0.0005");
  EXPECT_EQ(dbf.Statistic().Changes[chCutToLimit], 1);
  EXPECT_EQ(dbf.Statistic().TotalChanges(), 1);

  // A constant column keeps its width: a longer number is marked, a text is no number.
  for (const auto& [text, bytes, changes] : {std::tuple{"12345", std::string("12345"), 0},
                                             std::tuple{"123456", std::string("*****"), 1},
                                             std::tuple{"12,5", std::string(" 12.5"), 0},
                                             std::tuple{"abc", std::string("*****"), 1}}) {
    TDravolinToDBF constant;
    constant.DataFormats().DecimalSeparator = ',';  // the run's regional separator
    Prepare(constant, ds);
    TDVLColumn* column = constant.Columns().Add();
    column->SetColumnKind(ckConstant);
    column->SetFieldName(text);
    column->SetDataType(ctDouble);
    column->SetWidth(5);
    column->Title().SetCaption("k");
    constant.Execute();
    const std::string out = ReadFile((dir / "t.dbf").string());
    EXPECT_EQ(FieldBytes(out, constant, 0, 0), bytes) << text;
    EXPECT_EQ(constant.Statistic().Changes[chCutToLimit], changes * 3) << text;
  }
}

// Character fields hold at most 254 bytes: a longer text is cut at a character boundary (also
// in a code page of two-byte characters) and counted; characters the code page lacks are "?";
// dates, times, dates with times and Booleans have their own texts.
TEST_F(Dbf, TextsDatesAndBooleans) {
  TMemDataSet ds;
  ds.FieldDefs().Add("s", ftString, 300);
  ds.FieldDefs().Add("d", ftDate);
  ds.FieldDefs().Add("t", ftTime);
  ds.FieldDefs().Add("dt", ftDateTime);
  ds.FieldDefs().Add("b", ftBoolean);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::string(300, 'x')), Variant(EncodeDate(987, 6, 5)), Variant(EncodeTime(7, 8, 9, 10)),
                   Variant(EncodeDateTime(2024, 2, 29, 23, 59, 58, 0)), Variant(true)});
  ds.AppendRecord({Variant("Москва caf\xC3\xA9"), Variant::Null(), Variant::Null(), Variant::Null(), Variant(false)});
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  TDravolinToDBF dbf;
  const std::string file = Run(dbf, ds);
  const std::string types = "CDCCL";
  const int lengths[] = {254, 8, 12, 23, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(dbf.Fields()[static_cast<std::size_t>(i)].Type, types[static_cast<std::size_t>(i)]);
    EXPECT_EQ(dbf.Fields()[static_cast<std::size_t>(i)].Length, lengths[i]);
  }
  EXPECT_EQ(FieldBytes(file, dbf, 0, 0), std::string(254, 'x'));
  EXPECT_EQ(FieldBytes(file, dbf, 0, 1), "09870605");
  EXPECT_EQ(FieldBytes(file, dbf, 0, 2), "07:08:09.010");
  EXPECT_EQ(FieldBytes(file, dbf, 0, 3), "2024-02-29 23:59:58    ");
  EXPECT_EQ(FieldBytes(file, dbf, 0, 4), "T");
  EXPECT_EQ(FieldBytes(file, dbf, 1, 0).substr(0, 12), "?????? caf\xE9 ");
  EXPECT_EQ(FieldBytes(file, dbf, 1, 1), std::string(8, ' '));
  EXPECT_EQ(FieldBytes(file, dbf, 1, 4), "F");
  EXPECT_EQ(FieldBytes(file, dbf, 2, 4), " ");
  EXPECT_EQ(dbf.Statistic().Changes[chCutToLimit], 1);
  EXPECT_EQ(dbf.Statistic().Changes[chNotInCharacterSet], 1);

  // Shift-JIS: a two-byte character is never split at the end of the field.
  TMemDataSet wide;
  wide.FieldDefs().Add("s", ftString, 3);
  wide.CreateDataSet();
  wide.AppendRecord({Variant("a\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")});  // a + three kanji: 7 bytes
  TDravolinToDBF japanese;
  japanese.SetLanguageID(0x7B);
  const std::string out = Run(japanese, wide);
  EXPECT_EQ(static_cast<unsigned char>(out[29]), 0x7B);
  EXPECT_EQ(japanese.Fields()[0].Length, 6);
  EXPECT_EQ(FieldBytes(out, japanese, 0, 0), "a" + Utf8ToCodePage("\xE6\x97\xA5\xE6\x9C\xAC", 932) + " ");
  EXPECT_EQ(japanese.Statistic().Changes[chCutToLimit], 1);
}

// The memo layouts: dBASE III (data, 1A 1A), dBASE IV (FF FF 08 00, length + 8), FoxPro
// (big-endian type and length), ".smt" beside the table; whole blocks of 512 bytes; the next
// free block in the head; a NULL memo has no block, an empty one a block of no data.
TEST_F(Dbf, MemoLayouts) {
  TMemDataSet ds;
  ds.FieldDefs().Add("n", ftMemo);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::string(600, 'm'))});
  ds.AppendRecord({Variant::Null()});
  ds.AppendRecord({Variant("")});
  ds.AppendRecord({Variant("a\x1A" "b")});
  struct TCase {
    TDBFVersion Version;
    TDBFMemoType MemoType;
    const char* Extension;
    unsigned char VersionByte;
    int Blocks600;  // blocks of the 600-byte memo
    int ControlCharacters;
  };
  const TCase cases[] = {{dBase3, dmDBT, ".dbt", 0x83, 2, 1},
                         {dBase4, dmDBT, ".dbt", 0x8B, 2, 0},
                         {FoxPro, dmDBT, ".fpt", 0xF5, 2, 0},
                         {dBase3, dmFPT, ".fpt", 0x83, 2, 0},
                         {dBase3Plus, dmSMT, ".smt", 0x8A, 2, 0},
                         {VFP3, dmFPT, ".fpt", 0x30, 2, 0}};
  for (const TCase& c : cases) {
    const std::string what = EnumName(c.Version) + c.Extension;
    fs::remove_all(dir);
    fs::create_directories(dir);
    TDravolinToDBF dbf;
    dbf.SetDBFVersion(c.Version);
    dbf.SetDBFMemoType(c.MemoType);
    const std::string file = Run(dbf, ds);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), c.VersionByte) << what;
    EXPECT_EQ(dbf.DBFVersion(), DBFMemoVersion(c.Version)) << what;
    ASSERT_TRUE(fs::exists(dir / ("t" + std::string(c.Extension)))) << what;
    EXPECT_EQ(dbf.MemoFileName(), (dir / ("t" + std::string(c.Extension))).string());
    const std::string memo = ReadFile(dbf.MemoFileName());
    const int blocks = 1 + c.Blocks600 + 1 + 1;  // head, 600 bytes, empty, "a?b"
    ASSERT_EQ(memo.size(), static_cast<std::size_t>(512 * blocks)) << what;
    const bool fpt = std::string(c.Extension) == ".fpt";
    EXPECT_EQ(fpt ? BE32(memo, 0) : LE32(memo, 0), static_cast<std::uint32_t>(blocks)) << what;
    if (fpt) {
      EXPECT_EQ(memo.substr(6, 2), std::string("\x02\x00", 2)) << what;
    } else {
      EXPECT_EQ(LE16(memo, 20), 512u) << what;
    }
    const std::string pointers[] = {"1", "", "3", "4"};
    for (int r = 0; r < 4; ++r) {
      const std::string field = FieldBytes(file, dbf, r, 0);
      if (c.Version == VFP3) {
        EXPECT_EQ(LE32(field, 0), pointers[r].empty() ? 0u : static_cast<std::uint32_t>(std::stoi(pointers[r]))) << what;
      } else {
        EXPECT_EQ(field, std::string(10 - pointers[r].size(), ' ') + pointers[r]) << what << " record " << r;
      }
    }
    const std::string last = memo.substr(512 * 4, 512);
    if (c.Version == dBase3 && !fpt) {
      EXPECT_EQ(memo.substr(512, 600), std::string(600, 'm'));
      EXPECT_EQ(memo.substr(1112, 2), "\x1A\x1A");
      EXPECT_EQ(memo.substr(512 * 3, 2), "\x1A\x1A");
      EXPECT_EQ(last.substr(0, 5), "a?b\x1A\x1A");  // 1A would end the memo
    } else if (fpt) {
      EXPECT_EQ(BE32(memo, 512), 1u) << what;
      EXPECT_EQ(BE32(memo, 516), 600u) << what;
      EXPECT_EQ(BE32(memo, 512 * 3 + 4), 0u) << what;
      EXPECT_EQ(last.substr(8, 3), "a\x1A" "b") << what;
    } else {
      EXPECT_EQ(memo.substr(512, 8), std::string("\xFF\xFF\x08\x00\x60\x02\x00\x00", 8)) << what;
      EXPECT_EQ(LE32(memo, 512 * 3 + 4), 8u) << what;
      EXPECT_EQ(last.substr(8, 3), "a\x1A" "b") << what;
    }
    EXPECT_EQ(dbf.Statistic().Changes[chControlCharacter], c.ControlCharacters) << what;
  }
}

// The head counts the records written: skipped rows, a cancel, an empty source; into a stream
// that cannot go back, the rows that did not come are deleted blank records.
TEST_F(Dbf, RecordCountIsRightAfterSkipsCancelsAndNoRows) {
  TMemDataSet ds;
  ds.FieldDefs().Add("n", ftInteger);
  ds.CreateDataSet();
  for (int i = 1; i <= 5; ++i) ds.AppendRecord({Variant(std::int64_t{i})});
  for (const char* end : {"skip", "cancel"}) {
    TDravolinToDBF dbf;
    int seen = 0;
    if (std::string(end) == "skip") dbf.OnBeforeRecord = [&](TObject*, bool& accept) { accept = ++seen % 2 == 1; };
    else dbf.OnAfterRecord = [&](TObject*, bool& abort) { abort = ++seen == 2; };
    Prepare(dbf, ds);
    dbf.SetKeepPartialOutput(true);
    dbf.Execute();
    const std::string file = ReadFile((dir / (std::string(end) == "skip" ? "t.dbf" : "t.dbf.partial")).string());
    const std::uint32_t records = std::string(end) == "skip" ? 3 : 2;
    EXPECT_EQ(LE32(file, 4), records) << end;
    EXPECT_EQ(file.size(), LE16(file, 8) + records * LE16(file, 10)) << end;
  }
  {
    TMemDataSet empty;
    empty.FieldDefs().Add("n", ftInteger);
    empty.FieldDefs().Add("m", ftMemo);
    empty.CreateDataSet();
    TDravolinToDBF dbf;
    const std::string file = Run(dbf, empty);
    EXPECT_EQ(LE32(file, 4), 0u);
    EXPECT_EQ(LE16(file, 8), 32u * 2 + 33);
    EXPECT_EQ(file.size(), 32u * 2 + 33);
    EXPECT_EQ(ReadFile((dir / "t.dbt").string()).size(), 512u);
  }
  TForwardStream pipe;
  TDravolinToDBF dbf;
  int seen = 0;
  dbf.OnBeforeRecord = [&](TObject*, bool& accept) { accept = ++seen != 2; };
  Prepare(dbf, ds);
  dbf.SaveToStream(&pipe);
  const std::string file(pipe.View());
  EXPECT_EQ(LE32(file, 4), 5u);
  ASSERT_EQ(file.size(), LE16(file, 8) + 5u * LE16(file, 10));
  EXPECT_EQ(file.substr(file.size() - LE16(file, 10)), "*" + std::string(11, ' '));
}

// What a table cannot hold is refused before a file exists.
TEST_F(Dbf, RefusedSetUps) {
  TMemDataSet ds;
  ds.FieldDefs().Add("n", ftInteger);
  ds.FieldDefs().Add("m", ftMemo);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::int64_t{1}), Variant("memo")});
  const auto refused = [&](const std::function<void(TDravolinToDBF&)>& setUp, const std::string& words) {
    TDravolinToDBF dbf;
    Prepare(dbf, ds);
    setUp(dbf);
    try {
      dbf.Execute();
      ADD_FAILURE() << "not refused: " << words;
    } catch (const EDVLDBFException& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "t.dbf")) << words;
    EXPECT_FALSE(fs::exists(dir / "t.dbt")) << words;
  };
  refused([](TDravolinToDBF& d) { d.SetLayout(elReversedColumnar); }, "columnar layout");
  refused([](TDravolinToDBF& d) { d.SetLayout(elTabularForm); }, "columnar layout");
  refused(
      [&](TDravolinToDBF& d) {
        TDVLDataLevel* level = d.DetailSources().Add();
        level->SetColumnSource(csDataSet);
        level->SetDataSet(&ds);
      },
      "detail levels");
  refused([](TDravolinToDBF& d) { d.SetLanguageID(0x68); }, "language byte 68");
  refused([](TDravolinToDBF& d) { d.SetFileName(d.FileName().substr(0, d.FileName().size() - 4) + ".dbt"); },
          "its own memo file");
  EXPECT_THROW(TDravolinToDBF().SetLanguageID(256), EPropertyError);

  // Into a caller's stream the memos need MemoStream.
  TDravolinToDBF dbf;
  Prepare(dbf, ds);
  TMemoryStream table, memos;
  EXPECT_THROW(dbf.SaveToStream(&table), EDVLDBFException);
  ds.First();
  dbf.MemoStream = &memos;
  dbf.SaveToStream(&table);
  EXPECT_EQ(static_cast<unsigned char>(table.View()[0]), 0x83);
  EXPECT_EQ(memos.View().size(), 1024u);
  EXPECT_EQ(memos.View().substr(512, 6), "memo\x1A\x1A");
}

}  // namespace
