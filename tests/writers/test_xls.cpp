// The BIFF record encoders and the plain-stream spreadsheet writer: RK only when exact, the
// string forms (code page bytes cut at a character, BIFF8's compressed and 16-bit forms), the
// shared string table's CONTINUE blocks, the record layouts that differ between versions, and
// the writer's cells, limits and tables.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Dvlmime.h"
#include "platform/Codepage.h"
#include "platform/Graphics.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2xls.h"
#include "writers/XlsEncoder.h"

using namespace dvl;

namespace {

// One BIFF record as the tests see it: the id from the header and the body without the four header
// bytes. Offsets into Body therefore start at the record's first data byte.
struct TRecord {
  int Id;
  std::string Body;
};

// Splits a stream by its record headers: two bytes of id, two of length, both low byte first. The
// bytes 01 02 06 00 give id 0x0201 and six bytes of body, so the next header is ten bytes on.
// Bodies are copies, so the result may outlive the bytes passed in, and callers pass temporaries.
std::vector<TRecord> Records(std::string_view bytes) {
  std::vector<TRecord> records;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const int id = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    const std::size_t length = static_cast<unsigned char>(bytes[at + 2]) | static_cast<unsigned char>(bytes[at + 3]) << 8;
    records.push_back({id, std::string(bytes.substr(at + 4, length))});
    at += 4 + length;
  }
  // Catches both kinds of damage: a length that is too large carries the position past the end,
  // since substr only shortens the body, and one to three stray bytes stop the loop short of it.
  EXPECT_EQ(at, bytes.size()) << "a record runs past the end";
  return records;
}

std::vector<TRecord> RecordsWithId(std::string_view bytes, int id) {
  std::vector<TRecord> out;
  for (TRecord& r : Records(bytes))
    if (r.Id == id) out.push_back(std::move(r));
  return out;
}

// The bit pattern lets a test tell -0.0 from 0.0, which compare equal as doubles. memcpy reads it
// without breaking the aliasing rules.
std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The casts come before the shift because char may be signed: a byte such as 0xE9 would otherwise
// turn negative and spoil the upper bits. There is no bounds check, so both bytes must lie inside
// the string.
unsigned U16At(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

// ----------------------------------------------------------------------------- RK

TEST(XlsEncoder, RKOnlyWhenItHoldsTheValueExactly) {
  const double dateTime = EncodeDateTime(2023, 1, 1, 2, 57, 46, 0);
  // An RK value keeps 30 bits, either as a signed integer or as the top of a double whose low 34
  // bits are zero. 536870911 is 2^29 - 1, the largest integer form; 536870912 no longer fits that
  // form but is a power of two, so the double form takes it. 19.99 and 0.1 must be refused, so an
  // encoder that used RK's divide-by-100 flag would fail here.
  struct TCase {
    double Value;
    bool RK;
  } cases[] = {
      {12, true},          {-5, true},         {536870911, true},  {-536870912, true},  // 30-bit integers
      {0.5, true},         {536870912, true},  {-2.5, true},       {-0.0, true},        // 34 zero bits
      {19.99, false},      {123456.789, false}, {dateTime, false}, {0.1, false},
      {1.0 / 3, false},    {9007199254740994.0, false}, {5e-324, false}, {DBL_MAX, false},
  };
  for (const TCase& c : cases) {
    std::uint32_t rk = 0;
    EXPECT_EQ(XLSEncodeRK(c.Value, rk), c.RK) << c.Value;
    // The encoded value is looked at only after a success, and compared by bits so that -0.0 must
    // come back with its sign.
    if (c.RK) {
      EXPECT_EQ(Bits(XLSDecodeRK(rk)), Bits(c.Value)) << c.Value;
    }
  }
  // The writer's choice: RK (id 0x027E) or NUMBER (0x0203) with the double's eight bytes.
  std::string out;
  AppendXLSNumberCell(out, exvExcel5, 1, 2, {}, 19.99);
  AppendXLSNumberCell(out, exvExcel5, 1, 3, {}, 12);
  const auto records = Records(out);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Id, xlrNumber);
  // Row, column and XF index take two bytes each, so the double starts at offset 6 and the body is
  // 14 bytes; an RK body has four bytes of value and is 10. The assertion has to stop the test
  // here, or the memcpy below could read past a shorter body.
  ASSERT_EQ(records[0].Body.size(), 14u);
  double back;
  std::memcpy(&back, records[0].Body.data() + 6, 8);
  EXPECT_EQ(back, 19.99);
  EXPECT_EQ(records[1].Id, xlrRK);
  EXPECT_EQ(records[1].Body.size(), 10u);
  // BIFF2 has no RK.
  out.clear();
  AppendXLSNumberCell(out, exvExcel2, 0, 0, {}, 12);
  EXPECT_EQ(Records(out)[0].Id, xlrNumber2);
}

// ----------------------------------------------------------------------------- strings

TEST(XlsEncoder, ByteTextKeepsTheCodePageAndCutsAtACharacter) {
  // Text is UTF-8, Bytes is what must come out in the code page. The limit is 255 bytes, not
  // characters: in code page 932, 127 characters take 254 bytes and the 255th would be half of the
  // next one, so it is dropped.
  struct TCase {
    std::string Text;
    int CodePage;
    std::string Bytes;
    bool Cut, Unmappable;
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC", 1252, "caf\xE9 \x80", false, false},
      {"\xD0\x96", 1252, "?", false, true},                       // Ж is not in 1252
      {"\xD0\x96", 1251, "\xC6", false, false},                   // but in 1251
      {std::string(300, 'a'), 1252, std::string(255, 'a'), true, false},
      // Two bytes per character in code page 932: 127 whole characters, not 255 bytes.
      {[] { std::string s; for (int i = 0; i < 200; ++i) s += "\xE3\x81\x82"; return s; }(), 932,
       Utf8ToCodePage([] { std::string s; for (int i = 0; i < 127; ++i) s += "\xE3\x81\x82"; return s; }(), 932),
       true, false},
  };
  for (const TCase& c : cases) {
    // A new object for each case, so that a flag set by one text can't show up in the next.
    TXLSTextChanges changes;
    EXPECT_EQ(XLSByteText(c.Text, c.CodePage, changes), c.Bytes) << c.Text.substr(0, 20);
    EXPECT_EQ(changes.Cut, c.Cut) << c.Text.substr(0, 20);
    EXPECT_EQ(changes.Unmappable, c.Unmappable) << c.Text.substr(0, 20);
  }
}

TEST(XlsEncoder, Biff8StringsAreCompressedOnlyWhenEveryUnitIsBelow256) {
  // The encoded form is a count of UTF-16 units in one or two bytes, an option byte whose lowest
  // bit means 16-bit units, then the units. Expected strings are built with an explicit length
  // because they contain zero bytes, and literals are split before a letter such as "ab" because a
  // hex escape would swallow it as more digits.
  struct TCase {
    std::string Text;
    int LengthBytes;
    std::string Encoded;
  } cases[] = {
      {"ab", 2, std::string("\x02\x00\x00" "ab", 5)},
      {"\xC3\xA9", 1, std::string("\x01\x00\xE9", 3)},                 // é: Latin-1, one byte
      {"\xE2\x82\xAC", 1, std::string("\x01\x01\xAC\x20", 4)},         // €: U+20AC, 16-bit form
      {"a\xF0\x9F\x98\x80", 2, std::string("\x03\x00\x01" "a\x00\x3D\xD8\x00\xDE", 9)},  // a 😀: 3 units
      {"", 2, std::string("\x00\x00\x00", 3)},
  };
  for (const TCase& c : cases) EXPECT_EQ(XLSUnicodeString(c.Text, c.LengthBytes), c.Encoded) << c.Text;

  // A one-byte count holds 255 units; a surrogate pair is never halved.
  bool cut = false;
  // 254 letters and a surrogate pair make 256 units. Cutting at 255 would leave half of the pair,
  // so the whole pair goes and the count is 254, or 0xFE.
  std::string text = std::string(254, 'a') + "\xF0\x9F\x98\x80";
  std::string s = XLSUnicodeString(text, 1, &cut);
  EXPECT_TRUE(cut);
  EXPECT_EQ(s, std::string("\xFE\x00", 2) + std::string(254, 'a'));  // and no longer needs the 16-bit form
}

// ----------------------------------------------------------------------------- SST

// Reads an SST and its CONTINUE records back into the strings (UTF-16 units), checking that
// every record's length is its block size and that a piece never splits a unit.
std::vector<std::u16string> ReadSST(const std::string& bytes, std::size_t block, std::vector<int>& sizes) {
  const auto records = Records(bytes);
  std::vector<std::u16string> strings;
  if (records.empty()) return strings;
  EXPECT_EQ(records[0].Id, xlrSST);
  for (const TRecord& r : records) {
    EXPECT_LE(r.Body.size(), block);
    sizes.push_back(static_cast<int>(r.Body.size()));
  }
  // The SST body starts with two four-byte counts, all references and then distinct strings, so
  // the first string is at offset 8. Only the low half of the second count is read, which is
  // enough for fewer than 65536 strings. The pair rec and at is the read position and carries over
  // from one string to the next.
  std::size_t rec = 0, at = 8;
  const unsigned count = U16At(records[0].Body, 4);
  for (unsigned i = 0; i < count; ++i) {
    // A string that starts exactly at a record boundary has its usual head at offset 0 of the
    // CONTINUE record. No extra option byte comes first, unlike when a string is broken off in the
    // middle.
    if (at >= records[rec].Body.size()) {
      ++rec;
      at = 0;
      EXPECT_EQ(records[rec].Id, xlrContinue);
    }
    const std::string* body = &records[rec].Body;
    // The two-byte count and the option byte must stay together in one record.
    EXPECT_LE(at + 3, body->size()) << "string head split";
    std::size_t units = U16At(*body, at);
    bool wide = (*body)[at + 2] & 1;
    at += 3;
    std::u16string s;
    while (units > 0) {
      // The text ran out of its record, so the CONTINUE record opens with a new option byte and
      // the units go on at offset 1. The width is read again because the rest may be stored in the
      // other form.
      if (at >= body->size()) {
        ++rec;
        EXPECT_EQ(records[rec].Id, xlrContinue);
        body = &records[rec].Body;
        wide = (*body)[0] & 1;  // the option byte of the rest
        at = 1;
      }
      const std::size_t unit = wide ? 2 : 1;
      EXPECT_LE(at + unit, body->size()) << "a unit split over two records";
      s += static_cast<char16_t>(wide ? U16At(*body, at) : static_cast<unsigned char>((*body)[at]));
      at += unit;
      --units;
    }
    strings.push_back(s);
  }
  // All records must have been used up: a CONTINUE record left over after the last string is an
  // error too.
  EXPECT_EQ(rec + 1, records.size());
  return strings;
}

TEST(XlsEncoder, SharedStringsContinueBetweenCharactersInBlocksOfTheAnnouncedSize) {
  // The texts hit different boundaries: 9000 one-byte units overflow even the largest block, the
  // empty string is only a head, and the wide text has 5000 + 600 units, or 11200 bytes. Among the
  // 3000 short strings those with an index divisible by 7 get a 16-bit character, so the two forms
  // keep alternating.
  std::vector<std::string> texts = {std::string(9000, 'x'), "short", ""};
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "\xD0\x96";                   // Ж: 16-bit units
  for (int i = 0; i < 300; ++i) wide += "\xF0\x9F\x98\x80";            // 😀: surrogate pairs
  texts.push_back(wide);
  for (int i = 0; i < 3000; ++i) texts.push_back("s" + std::to_string(i) + (i % 7 ? "" : "\xD0\x96"));
  // The smallest block forces a boundary almost everywhere. Its first record has room for the 8
  // bytes of counts, a 3-byte head and 50 letters, and a continued one for the option byte and 60
  // bytes of text.
  for (std::size_t block : {std::size_t{8224}, std::size_t{2080}, std::size_t{61}}) {
    std::vector<std::string> entries;
    // The block counter gets the same encoded strings in the same order as AppendXLSSST. Its sizes
    // must match the records really written, one by one, so a change to the splitting rule has to
    // be made in both.
    TXLSSSTBlocks blocks(block);
    for (const std::string& t : texts) {
      entries.push_back(XLSUnicodeString(t, 2));
      blocks.Add(entries.back());
    }
    std::string out;
    AppendXLSSST(out, 12345, entries, block);
    std::vector<int> sizes;
    const auto strings = ReadSST(out, block, sizes);
    EXPECT_EQ(sizes, blocks.Sizes()) << block;
    ASSERT_EQ(strings.size(), texts.size()) << block;
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(strings[i], Utf8ToUtf16(texts[i])) << block << " " << i;
    // The total of references is passed in by the caller and is not derived from the 3004 entries.
    EXPECT_EQ(U16At(Records(out)[0].Body, 0), 12345u);
  }
}

// ----------------------------------------------------------------------------- record layouts

TEST(XlsEncoder, RecordLayoutsOfEachVersion) {
  // The lengths follow from the cell head. BIFF2 has row, column and three attribute bytes, 7 in
  // all; later versions have row, column and XF index, 6 in all. A number adds 8 bytes. A label
  // adds its count, one byte in BIFF2 and two later, BIFF8's option byte, and here the two letters
  // of "ab".
  struct TCase {
    TDravolinXLSVersion Version;
    int BlankId, BlankLength, NumberId, NumberLength, LabelId, LabelLength, BofId, XFId, XFLength;
  } cases[] = {
      {exvExcel2, 0x0001, 7, 0x0003, 15, 0x0004, 8 + 2, 0x0009, 0x0043, 4},
      {exvExcel3, 0x0201, 6, 0x0203, 14, 0x0204, 8 + 2, 0x0209, 0x0243, 12},
      {exvExcel4, 0x0201, 6, 0x0203, 14, 0x0204, 8 + 2, 0x0409, 0x0443, 12},
      {exvExcel5, 0x0201, 6, 0x0203, 14, 0x0204, 8 + 2, 0x0809, 0x00E0, 16},
      {exvExcel8, 0x0201, 6, 0x0203, 14, 0x0204, 9 + 2, 0x0809, 0x00E0, 20},  // count, option byte
  };
  for (const TCase& c : cases) {
    std::string out;
    AppendXLSBlank(out, c.Version, 1, 2, {});
    AppendXLSNumber(out, c.Version, 1, 2, {}, 1.5);
    AppendXLSLabel(out, c.Version, 1, 2, {}, "ab");
    AppendXLSBOF(out, c.Version);
    AppendXLSXF(out, c.Version, {});
    const auto r = Records(out);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].Id, c.BlankId) << c.Version;
    EXPECT_EQ(r[0].Body.size(), static_cast<std::size_t>(c.BlankLength)) << c.Version;
    EXPECT_EQ(r[1].Id, c.NumberId) << c.Version;
    EXPECT_EQ(r[1].Body.size(), static_cast<std::size_t>(c.NumberLength)) << c.Version;
    EXPECT_EQ(r[2].Id, c.LabelId) << c.Version;
    EXPECT_EQ(r[2].Body.size(), static_cast<std::size_t>(c.LabelLength)) << c.Version;
    // Only the id is checked for BOF, and versions 5 and 8 share it.
    EXPECT_EQ(r[3].Id, c.BofId) << c.Version;
    EXPECT_EQ(r[4].Id, c.XFId) << c.Version;
    EXPECT_EQ(r[4].Body.size(), static_cast<std::size_t>(c.XFLength)) << c.Version;
  }
  // A BIFF2 cell past XF 62 names its XF in an IXFE record first.
  std::string out;
  // The first attribute byte has six bits for the XF, so 70 is replaced by 63 (0x3F) and the real
  // index goes into the IXFE record. The second byte packs format 14 with font 1 shifted left by
  // six: 0x0E + 0x40 = 0x4E. The last byte, 3, is the right alignment.
  AppendXLSBlank(out, exvExcel2, 0, 0, XLSBiff2Attributes(70, 14, 1, xlhRight));
  const auto r = Records(out);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Id, xlrIXFE);
  EXPECT_EQ(U16At(r[0].Body, 0), 70u);
  EXPECT_EQ(r[1].Body.substr(4), std::string("\x3F\x4E\x03", 3));
}

// ----------------------------------------------------------------------------- the writer

class XlsWriter : public ::testing::Test {
 protected:
  // Format settings and code page are global to the process. They are saved first, and the format
  // settings replaced by the US ones, so that expected texts don't depend on the machine's locale.
  void SetUp() override {
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    savedCodePage = AnsiCodePage();
    ds.FieldDefs().Add("N", ftInteger);
    ds.FieldDefs().Add("S", ftString, 300);
    ds.CreateDataSet();
  }
  // Runs after a failed assertion as well, so a test that changed the code page can't affect the
  // ones after it.
  void TearDown() override {
    FormatSettings() = saved;
    SetAnsiCodePage(savedCodePage);
  }
  // Each call exports the whole dataset with a new writer, so no tables or counters carry over.
  // Rewinding with First matters because tests call this several times on the same ds. The
  // statistic is copied into the fixture because the writer is gone when the function returns.
  std::string Run(TDravolinXLSVersion version, TDVOptions extra = {}) {
    TDravolinToXLS w;
    Configure(w, version, extra);
    TMemoryStream out;
    ds.First();
    w.SaveToStream(&out);
    statistic.Assign(w.Statistic());
    return std::string(out.View());
  }
  void Configure(TDravolinToXLS& w, TDravolinXLSVersion version, TDVOptions extra) {
    w.SetVersion(version);
    // Starts from the writer's default options and takes out soShowMessage before adding the
    // extras, so a case lists only what it changes.
    w.SetOptions((w.Options() - TDVOptions{soShowMessage}) + extra);
    w.SetAnimatedStatus(false);
    w.SetColumnSource(csDataSet);
    w.SetDataSet(&ds);
  }
  // The test framework builds a new fixture for every test, so each one starts with no records and
  // adds its own.
  TMemDataSet ds;
  TDVLStatistic statistic;
  TFormatSettings saved;
  int savedCodePage = 1252;
};

TEST_F(XlsWriter, CellsByKindBlanksAndMaskedValues) {
  // 70000 doesn't fit the unsigned 16-bit value of a BIFF2 INTEGER record and must become a
  // NUMBER, while 12 fits. The empty string and the nulls give no cell unless soExportBlankValues
  // is set, which raises the count from three cells to six. With soFieldMask the numbers are
  // written as text, so every cell is a label.
  ds.AppendRecord({Variant(70000), Variant("")});
  ds.AppendRecord({Variant(12), Variant::Null()});
  ds.AppendRecord({Variant::Null(), Variant("t")});
  struct TCase {
    TDravolinXLSVersion Version;
    TDVOptions Options;
    std::vector<int> Cells;  // the record ids of the cells, in order
  } cases[] = {
      {exvExcel2, {}, {xlrNumber2, xlrInteger2, xlrLabel2}},
      {exvExcel4, {}, {xlrRK, xlrRK, xlrLabel}},
      {exvExcel4, {soExportBlankValues}, {xlrRK, xlrBlank, xlrRK, xlrBlank, xlrBlank, xlrLabel}},
      {exvExcel2, {soExportBlankValues}, {xlrNumber2, xlrBlank2, xlrInteger2, xlrBlank2, xlrBlank2, xlrLabel2}},
      {exvExcel5, {soFieldMask}, {xlrLabel, xlrLabel, xlrLabel}},
  };
  for (const TCase& c : cases) {
    std::vector<int> cells;
    // Fonts, formats and other records are skipped; the order of the remaining ids is the order of
    // the cells, row by row.
    for (const TRecord& r : Records(Run(c.Version, c.Options)))
      if (r.Id == xlrNumber2 || r.Id == xlrInteger2 || r.Id == xlrLabel2 || r.Id == xlrBlank2 || r.Id == xlrRK ||
          r.Id == xlrNumber || r.Id == xlrLabel || r.Id == xlrBlank)
        cells.push_back(r.Id);
    EXPECT_EQ(cells, c.Cells) << c.Version << " case " << (&c - cases);
  }
}

TEST_F(XlsWriter, RowLimitsFailTheRunAndKeepTheOldFile) {
  // The dataset only grows during this test, and each step relies on the row count the one before
  // it left: 16384, 16385, 65536, then 65537.
  for (int i = 0; i < 16384; ++i) ds.AppendRecord({Variant(i), Variant("x")});
  EXPECT_NO_THROW(Run(exvExcel5));  // 16 384 rows fill the sheet
  ds.AppendRecord({Variant(1), Variant("x")});
  for (TDravolinXLSVersion v : {exvExcel2, exvExcel3, exvExcel4, exvExcel5}) {
    try {
      Run(v);
      // Reached only if the run didn't throw; without it a missing limit would pass unnoticed.
      ADD_FAILURE() << v << ": row 16 385 was written";
    } catch (const EDVLMaxRowCountException& e) {
      EXPECT_EQ(e.Message(), "MS Excel spreadsheet can not contain more than 16384 rows");
    }
  }
  // BIFF8 sheets have 65 536 rows.
  while (ds.RecordCount() < 65536) ds.AppendRecord({Variant(1), Variant("x")});
  EXPECT_NO_THROW(Run(exvExcel8));
  ds.AppendRecord({Variant(1), Variant("x")});
  EXPECT_THROW(Run(exvExcel8), EDVLMaxRowCountException);

  // Through Execute the old file stays.
  const std::string path = (std::filesystem::temp_directory_path() / ("dvl_xls_limit_" + std::to_string(::getpid()) + ".xls")).string();
  { std::ofstream(path) << "old"; }
  TDravolinToXLS w;
  Configure(w, exvExcel4, {});
  w.SetFileName(path);
  // The dataset now holds 65537 rows, so the export to version 4 has to fail. What is checked is
  // that the file under the final name still has its old content.
  ds.First();
  EXPECT_THROW(w.Execute(), EDVLMaxRowCountException);
  EXPECT_EQ(dvltest::ReadFile(path), "old");
  std::filesystem::remove(path);
}

TEST_F(XlsWriter, SplitFilesAreEachAWholeStreamWithTheirOwnTables) {
  for (int i = 0; i < 250; ++i) ds.AppendRecord({Variant(i), Variant("r" + std::to_string(i))});
  const auto dir = std::filesystem::temp_directory_path() / ("dvl_xls_split_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TDravolinToXLS w;
  Configure(w, exvExcel5, {});
  w.SetRowsPerFile(100);
  w.SetFileName((dir / "orders.xls").string());
  ds.First();
  w.Execute();
  ASSERT_EQ(w.ExportResult(), erCompleted);
  // 250 rows at 100 per file give 100, 100 and 50. The first file keeps the given name and the
  // later ones get a three-digit number before the extension.
  const std::pair<const char*, int> files[] = {{"orders.xls", 100}, {"orders001.xls", 100}, {"orders002.xls", 50}};
  for (const auto& [name, rows] : files) {
    const auto records = Records(dvltest::ReadFile((dir / name).string()));
    ASSERT_GE(records.size(), 2u) << name;
    EXPECT_EQ(records.front().Id, xlrBOF) << name;
    EXPECT_EQ(records.back().Id, xlrEOF) << name;
    // Every row has one non-empty string, so the labels count the rows of a file. Exactly one font
    // in each file shows that the tables are neither left out of the later files nor carried over
    // and repeated.
    int labels = 0, fonts = 0;
    for (const TRecord& r : records) {
      labels += r.Id == xlrLabel;
      fonts += r.Id == xlrFont2;
    }
    EXPECT_EQ(labels, rows) << name;
    EXPECT_EQ(fonts, 1) << name;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(XlsWriter, TheXmlWorkbookVersionsAreRefusedBeforeAnyFile) {
  const std::string path = (std::filesystem::temp_directory_path() / ("dvl_xls_v12_" + std::to_string(::getpid()) + ".xls")).string();
  // A file left by an earlier run would make the final check fail, so it is removed before the
  // writer starts.
  std::filesystem::remove(path);
  TDravolinToXLS w;
  Configure(w, exvExcel12, {});
  w.SetFileName(path);
  try {
    w.Execute();
    ADD_FAILURE() << "exvExcel12 was written";
  } catch (const EDVLExcelException& e) {
    EXPECT_NE(e.Message().find("not exvExcel12"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(XlsWriter, ColumnsPast256AreCountedNotWritten) {
  // Each record becomes a column with two cells, N and S. Columns 0 to 255 are written, which
  // gives 256 * 2 cells; the other 44 records add 44 * 2 to the chCutToLimit count instead of
  // failing the run.
  for (int i = 0; i < 300; ++i) ds.AppendRecord({Variant(i), Variant("x")});
  TDravolinToXLS w;
  Configure(w, exvExcel5, {});
  w.SetLayout(elReversedColumnar);  // one output column per record
  TMemoryStream out;
  ds.First();
  w.SaveToStream(&out);
  int cells = 0, maxCol = 0;
  for (const TRecord& r : Records(out.View()))
    if (r.Id == xlrRK || r.Id == xlrLabel) {
      ++cells;
      // The column index follows the two-byte row in the cell head.
      maxCol = std::max<int>(maxCol, static_cast<int>(U16At(r.Body, 2)));
    }
  EXPECT_EQ(maxCol, 255);
  EXPECT_EQ(cells, 256 * 2);
  EXPECT_EQ(w.Statistic().Changes[chCutToLimit], 44 * 2);
}

TEST_F(XlsWriter, TheCodePageRecordNamesTheCodePageOfTheText) {
  ds.AppendRecord({Variant(1), Variant("\xD0\x96 \xE2\x82\xAC")});  // Ж €
  // The same text under two code pages: 1252 has no Ж, so it becomes "?" and is counted once,
  // while 1251 has both characters, with the euro sign at 0x88 instead of 0x80.
  struct TCase {
    int CodePage;
    std::string Label;
    int Unmappable;
  } cases[] = {{1252, "? \x80", 1}, {1251, "\xC6 \x88", 0}};
  for (const TCase& c : cases) {
    // Must be set before Run, which creates and runs the writer. TearDown puts the old code page
    // back.
    SetAnsiCodePage(c.CodePage);
    const std::string bytes = Run(exvExcel4);
    const auto codePage = RecordsWithId(bytes, xlrCodePage);
    ASSERT_EQ(codePage.size(), 1u);
    EXPECT_EQ(U16At(codePage[0].Body, 0), static_cast<unsigned>(c.CodePage));
    const auto labels = RecordsWithId(bytes, xlrLabel);
    ASSERT_EQ(labels.size(), 1u);
    // In version 4 the text starts at offset 8, after the six-byte cell head and a two-byte count.
    EXPECT_EQ(labels[0].Body.substr(8), c.Label);
    EXPECT_EQ(statistic.Changes[chNotInCharacterSet], c.Unmappable);
  }
}

TEST_F(XlsWriter, TablesPageHeaderWidthsAndDates) {
  TDravolinToXLS w;
  Configure(w, exvExcel4, {});
  ds.AppendRecord({Variant(1), Variant("x")});
  w.PageHeader().Add("A");
  w.PageHeader().Add("B");
  TDVLColumn* c = w.Columns().Add();
  c->SetFieldName("N");
  c->SetWidth(10);
  w.Header().Add("head");  // a cell in column 1 of row 0
  TMemoryStream out;
  ds.First();
  w.SaveToStream(&out);
  const std::string bytes(out.View());
  const auto header = RecordsWithId(bytes, xlrHeader);
  ASSERT_EQ(header.size(), 1u);
  // One length byte, then each line with its CR LF: 3 + 3 = 6. The literal is split because
  // "\x06A" would be read as a single escape.
  EXPECT_EQ(header[0].Body, std::string("\x06" "A\r\nB\r\n"));
  // DIMENSIONS: the rows and columns the cells took, header lines included.
  const auto dimensions = RecordsWithId(bytes, xlrDimensions);
  ASSERT_EQ(dimensions.size(), 1u);
  // Five 16-bit values: first row, last row plus one, first column, last column plus one, and a
  // zero. The header line takes row 0 and the record row 1, so the end row is 2, and two columns
  // give an end column of 2.
  EXPECT_EQ(dimensions[0].Body, std::string("\0\0\x02\0\0\0\x02\0\0\0", 10));
  const auto widths = RecordsWithId(bytes, xlrColInfo);
  ASSERT_EQ(widths.size(), 1u);
  // The width is stored in 1/256 of a character, after the first and last column of the range.
  EXPECT_EQ(U16At(widths[0].Body, 4), 12u * 256);  // a width of 10 is written as 12
  // The tables precede the first cell: FONT, FORMAT and XF records, 16 built-in XFs first.
  const auto records = Records(bytes);
  // Zero can stand for "no cell found yet" because the stream opens with its BOF record, which is
  // never a cell.
  std::size_t firstCell = 0, lastTable = 0, xfs = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const int id = records[i].Id;
    if (id == xlrFont3 || id == xlrFormat || id == xlrXF4) lastTable = i;
    if (id == xlrXF4) ++xfs;
    if ((id == xlrRK || id == xlrNumber) && firstCell == 0) firstCell = i;
  }
  EXPECT_LT(lastTable, firstCell);
  EXPECT_EQ(xfs, 18u);  // the built-in ones, the header line's and the number's
  // The number-format table: dates in the run's date format, built-in codes otherwise.
  std::map<int, std::string> formats;
  // A FORMAT body here is a two-byte index, a length byte and the code, hence the text from offset
  // 3.
  for (const TRecord& r : RecordsWithId(bytes, xlrFormat))
    formats[static_cast<int>(U16At(r.Body, 0))] = r.Body.substr(3);
  EXPECT_EQ(formats[0], "General");
  EXPECT_EQ(formats[49], "@");
  // The settings are changed after the export, and FormatTable is asked directly: it must build
  // its codes from the current DataFormats without another run.
  w.DataFormats().DateOrder = doYMD;
  w.DataFormats().DateSeparator = '-';
  w.DataFormats().FourDigitYear = true;
  w.DataFormats().LeadingZerosInDate = true;
  w.DataFormats().TimeSeparator = ':';
  const auto table = w.FormatTable();
  // Gives an empty string for an index the table doesn't have, so a missing entry fails the
  // comparison.
  const auto code = [&table](int index) {
    for (const auto& [i, s] : table)
      if (i == index) return s;
    return std::string();
  };
  EXPECT_EQ(code(14), "yyyy-mm-dd");
  EXPECT_EQ(code(18), "hh:mm:ss");
  EXPECT_EQ(code(22), "yyyy-mm-dd hh:mm:ss");
}

TEST(XlsTables, FontsFormatsColoursAndSharedStrings) {
  TMemDataSet ds;
  ds.FieldDefs().Add("N", ftInteger);
  ds.CreateDataSet();
  TDravolinToXLS w;
  w.SetColumnSource(csDataSet);
  w.SetDataSet(&ds);
  // Prepares the writer's tables without an export, so that the lookup methods below can be called
  // one at a time.
  w.InternalBeforeProcess();
  TFont a, b, c;
  b.SetStyle(TFontStyles{fsBold});
  c.SetName("Courier New");
  // No font is reported as -1, which can't be confused with index 0 of the default font. The
  // repeated lookup of b must find its entry again and not add a third.
  EXPECT_EQ(w.GetFontFromTable(nullptr), -1);
  EXPECT_EQ(w.GetFontFromTable(&b), 1);  // after the default font
  EXPECT_EQ(w.GetFontFromTable(&c), 2);
  EXPECT_EQ(w.GetFontFromTable(&b), 1);
  // An XF is looked up by its whole combination. Only the font differs between the first two
  // calls, which is enough for a new entry, and the third call finds the first one again.
  EXPECT_EQ(w.GetXF(&b, clRed, 14, taRightJustify, vaTop, false), 0);
  EXPECT_EQ(w.GetXF(&c, clRed, 14, taRightJustify, vaTop, false), 1);
  EXPECT_EQ(w.GetXF(&b, clRed, 14, taRightJustify, vaTop, false), 0);
  EXPECT_EQ(TDravolinToCustomXLS::GetXLSIndexByColor(clRed), 10);
  EXPECT_EQ(TDravolinToCustomXLS::GetXLSIndexByColor(clYellow), 13);
  EXPECT_EQ(TDravolinToCustomXLS::GetXLSIndexByColor(static_cast<TColor>(0x123456)), 8);
  w.DataFormats().DecimalSeparator = ',';
  w.DataFormats().ThousandSeparator = '.';
  EXPECT_EQ(w.ApplyDataFormat("#,##0.00", true), "#.##0.00");  // the thousands pass also takes the new comma
  EXPECT_EQ(w.ApplyDataFormat("#,##0", false), "#.##0");

  // Shared strings by mode: all, exactly equal ones once, or runs among the last 20.
  struct TCase {
    TDVLSSTOptimizationMode Mode;
    std::vector<int> Indexes;
  } cases[] = {
      {somNone, {0, 1, 2, 3}},
      {somUniqueValues, {0, 1, 0, 2}},  // "abc" and "ABC" are different strings
      {somOptimal, {0, 1, 0, 2}},
  };
  for (const TCase& c2 : cases) {
    w.InternalAfterProcess();
    // Ending and starting the process again empties the string table, so each mode counts its
    // indexes from 0.
    w.InternalBeforeProcess();
    w.SetSSTOptimizationMode(c2.Mode);
    std::vector<int> got;
    for (const char* s : {"abc", "x", "abc", "ABC"}) got.push_back(w.AddSSTValue(s));
    EXPECT_EQ(got, c2.Indexes) << c2.Mode;
  }
  w.InternalAfterProcess();
}

}  // namespace

namespace {

// The base writer with its record output captured, as the workbook writer drives it.
class TCapturingXLS : public TDravolinToCustomXLS {
 public:
  std::string Bytes;
  // Collects the writer's record output in the order it is written, so the test can parse Bytes
  // like a finished stream.
  void WriteBuffer(const void* Buffer, std::int64_t Count) override {
    Bytes.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
  }
  // Moves the fonts gathered so far into Bytes at this point of the stream. Clearing the temporary
  // stream keeps a second call from writing them twice.
  void WriteFontStream() override {
    Bytes.append(TempFontStream().View());
    TempFontStream().Clear();
  }
};

// Walks Office drawing records from At to End: each fits in what holds it, and a container's
// children (version 0xF) fill it exactly. Collects the record types.
void WalkDrawing(const std::string& s, std::size_t At, std::size_t End, std::vector<unsigned>& Types) {
  // A header has eight bytes: version and instance, type, and a 32-bit length put together from
  // two halves. Children are walked with their container's end as the limit, so a child that is
  // too long fails even if it would still fit in the file. Types lists a container before its
  // children. An ASSERT leaves only the current level of the recursion.
  while (At < End) {
    ASSERT_LE(At + 8, End);
    const unsigned verInst = U16At(s, At), type = U16At(s, At + 2);
    const std::size_t length = U16At(s, At + 4) | static_cast<std::size_t>(U16At(s, At + 6)) << 16;
    ASSERT_LE(At + 8 + length, End) << std::hex << type;
    Types.push_back(type);
    if ((verInst & 0x0F) == 0x0F) WalkDrawing(s, At + 8, At + 8 + length, Types);
    At += 8 + length;
  }
  EXPECT_EQ(At, End);
}

}  // namespace

TEST(XlsPictures, BIFF8PictureCellsBecomeADrawingGroupWhoseLengthsAgree) {
  TBitmap bitmap(60, 50);  // 9 000 bytes of pixels: the group goes on in a CONTINUE record
  bitmap.SetPixel(0, 0, clRed);
  const TBytes bmp = bitmap.SaveToBmp();
  TMemDataSet ds;
  ds.FieldDefs().Add("P", ftGraphic);
  ds.FieldDefs().Add("S", ftString, 10);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::string(bmp.begin(), bmp.end())), Variant("a")});
  ds.AppendRecord({Variant("not a picture"), Variant("b")});
  TCapturingXLS w;
  w.SetVersion(exvExcel8);
  w.SetOptions(w.Options() - TDVOptions{soShowMessage});
  w.SetAnimatedStatus(false);
  w.SetColumnSource(csDataSet);
  w.SetDataSet(&ds);
  TMemoryStream out;
  w.SaveToStream(&out);
  std::string group;
  int pieces = 0;
  for (const TRecord& r : Records(w.Bytes)) {
    // CONTINUE records count only directly after the drawing group; the break at the first other
    // record keeps those that continue something else out. Joining the bodies gives back one block
    // whose inner lengths can be checked as a whole.
    if (r.Id == xlrMsoDrawingGroup || (pieces > 0 && r.Id == xlrContinue)) {
      EXPECT_LE(r.Body.size(), 8224u);
      group += r.Body;
      ++pieces;
    } else if (pieces > 0) {
      break;
    }
  }
  EXPECT_EQ(pieces, 2);
  std::vector<unsigned> types;
  WalkDrawing(group, 0, group.size(), types);
  // The order is that of the walk, containers first. The picture's own data isn't listed because
  // the walk goes only into records of version 0xF.
  EXPECT_EQ(types, (std::vector<unsigned>{0xF000, 0xF006, 0xF001, 0xF007, 0xF00B, 0xF11E}));
  // The bitmap's data without its 14-byte file header ends the picture record.
  const std::string data(bmp.begin() + 14, bmp.end());
  // The pixel data must end exactly 50 bytes before the end of the group, which leaves 26 and 24
  // bytes for the two records after the picture.
  EXPECT_EQ(group.find(data), group.size() - data.size() - 26 - 24);
  // The picture is no cell; the broken one is written as text (base64 of its bytes).
  std::vector<std::string> labels;
  // BIFF8 labels have an option byte after the count, so their text starts at offset 9, one later
  // than in version 4.
  for (const TRecord& r : Records(w.Bytes))
    if (r.Id == xlrLabel) labels.push_back(r.Body.substr(9));
  EXPECT_EQ(labels, (std::vector<std::string>{"a", Encode64("not a picture"), "b"}));
}
