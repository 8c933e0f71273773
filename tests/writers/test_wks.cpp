// The Lotus (.WK1) and Quattro Pro (.WQ1) worksheet writers: the record stream, each cell kind
// as its record, the label texts (code page, control characters, the length limit), NULL and
// empty text, the worksheet's size, and both dialects' differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Dvlmime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "writers/Dvl2wks.h"
#include "writers/Dvl2wq.h"

using namespace dvl;

namespace {

// One record of the stream. The length word is not kept, since Body.size() already tells it, and
// the defaulted comparison lets a test compare opcode and body in one EXPECT_EQ.
struct TRecord {
  int Opcode;
  std::string Body;
  bool operator==(const TRecord&) const = default;
};

// Walks the stream record by record: two bytes opcode, two bytes length, both low byte first, then
// the body. The bytes 01 00 00 00 give opcode 1 with an empty body.
std::vector<TRecord> Records(std::string_view bytes) {
  std::vector<TRecord> records;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    // The casts to unsigned char matter where char is signed: a byte such as 0xFF would otherwise
    // become -1 and fill the upper bits of the result.
    const int opcode = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    const std::size_t length = static_cast<unsigned char>(bytes[at + 2]) | static_cast<unsigned char>(bytes[at + 3]) << 8;
    records.push_back({opcode, std::string(bytes.substr(at + 4, length))});
    at += 4 + length;
  }
  // A length larger than the rest leaves at beyond the end, as substr clips the body silently; one
  // to three stray bytes leave it short of the end. Both fail here, and the records read so far
  // are still returned.
  EXPECT_EQ(at, bytes.size()) << "a record runs past the end";
  return records;
}

// Low byte first, and negative values come out in two's complement: -1 is FF FF, -32767 is 01 80.
// The braces build the string from two characters, so zero bytes are kept.
std::string U16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// Copies the bits rather than the value, so a comparison of bodies also tells -0.0 from 0.0.
std::string Double(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);  // the test machines are little-endian, as the format is
  return s;
}

// The body of a cell record: format, column, row, value.
std::string Cell(int format, int col, int row, const std::string& value) {
  // Column comes before row here, while WriteData takes the row first. Cell(0xF1, 1, 2, v) begins
  // F1 01 00 02 00.
  return std::string(1, static_cast<char>(format)) + U16(col) + U16(row) + value;
}

enum TKind { kWK1, kWQ1 };

// The Quattro writer derives from the Lotus one, so both kinds are handed out as the base class
// and the tests drive them through the same calls.
std::unique_ptr<TDravolinToWKS> Writer(TKind kind) {
  std::unique_ptr<TDravolinToWKS> w;
  if (kind == kWK1) w = std::make_unique<TDravolinToWKS>();
  else w = std::make_unique<TDravolinToQuattro>();
  w->SetOptions(w->Options() - TDVOptions{soShowMessage});
  w->SetAnimatedStatus(false);
  return w;
}

// The records one cell writes, the writer's output going to a memory stream.
std::vector<TRecord> CellRecords(TDravolinToWKS& w, TCellType type, const std::string& text,
                                 TAlignment align = taLeftJustify, int row = 2, int col = 1) {
  // WriteData is called without a run around it, so the stream is set by hand and the result holds
  // no BOF, RANGE or EOF. The default row 2 and column 1 differ, so swapped coordinates would
  // show.
  TMemoryStream out;
  w.OutputStream = &out;
  std::string s = text;
  TDVLVerticalAlignment valign = vaTop;
  TColor color = clWhite;
  w.WriteData(nullptr, type, row, col, s, align, valign, nullptr, color);
  w.OutputStream = nullptr;
  return Records(out.View());
}

// Each TEST_P of this fixture runs once per kind; where the dialects differ, the expected bytes
// are chosen with Quattro().
class WksWriter : public ::testing::TestWithParam<TKind> {
 protected:
  // The format settings are replaced by the US ones so that the results do not depend on the
  // machine. They must be saved before that, or TearDown would have nothing of the old state to
  // restore.
  void SetUp() override {
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    w = Writer(GetParam());
    w->SetColumnSource(csDataSet);
    w->SetDataSet(&ds);
  }
  void TearDown() override { FormatSettings() = saved; }
  bool Quattro() const { return GetParam() == kWQ1; }

  // A complete run over ds, so unlike CellRecords it also returns the records around the cells.
  std::vector<TRecord> Run() {
    TMemoryStream out;
    w->SaveToStream(&out);
    return Records(out.View());
  }
  // The records of the cells (after BOF, RANGE, the settings and the widths, before EOF).
  std::vector<TRecord> CellsOf(const std::vector<TRecord>& records) {
    // Cells are recognised by opcode alone, as the closed range from wkrBlank to wkrLabel; their
    // order in the stream is kept.
    std::vector<TRecord> cells;
    for (const TRecord& r : records)
      if (r.Opcode >= wkrBlank && r.Opcode <= wkrLabel) cells.push_back(r);
    return cells;
  }
  // The text stands between an alignment prefix and a zero byte. Quattro puts a length byte after
  // the prefix that counts the text only: "x" has length 1, although prefix and zero byte are
  // stored too. Its format byte is 0, that of WK1 0xF1.
  std::string Label(int col, int row, char prefix, const std::string& bytes) {
    const std::string count = Quattro() ? std::string(1, static_cast<char>(bytes.size())) : "";
    return Cell(Quattro() ? 0 : 0xF1, col, row, prefix + count + bytes + '\0');
  }

  TFormatSettings saved;
  // Declared before w, so it is destroyed after the writer that holds a pointer to it.
  TMemDataSet ds;
  std::unique_ptr<TDravolinToWKS> w;
};

}  // namespace

TEST_P(WksWriter, FileIsBofRangeSettingsWidthsCellsEof) {
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.FieldDefs().Add("N", ftInteger);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("ab"), Variant(std::int64_t{7})});
  const std::vector<TRecord> r = Run();
  std::vector<int> opcodes;
  for (const TRecord& rec : r) opcodes.push_back(rec.Opcode);
  // One width record per column, two here, and none in a WK1 file.
  const std::vector<int> widths = Quattro() ? std::vector<int>{wkrColW1, wkrColW1} : std::vector<int>{};
  std::vector<int> expected{wkrBOF, wkrRange, wkrCalcMode, wkrCalcOrder};
  expected.insert(expected.end(), widths.begin(), widths.end());
  expected.insert(expected.end(), {wkrLabel, wkrInteger, wkrEOF});
  EXPECT_EQ(opcodes, expected);
  EXPECT_EQ(r.front().Body, U16(Quattro() ? 0x5120 : 0x0404));
  EXPECT_EQ(r[2].Body, "\xFF");  // automatic recalculation
  EXPECT_EQ(r[3].Body, std::string(1, '\0'));
  EXPECT_TRUE(r.back().Body.empty());
  // The cells are indexed from the end because the width records shift their positions; the
  // settings above stand before the widths and have the same index in both dialects.
  EXPECT_EQ(r[r.size() - 3].Body, Label(0, 0, '\'', "ab"));
  EXPECT_EQ(r[r.size() - 2].Body, Cell(Quattro() ? 0 : 0x82, 1, 0, U16(7)));
}

TEST_P(WksWriter, RangeSpansTheAnnouncedRowsAndColumns) {
  // For the same sheet the WK1 range ends at the index of the last row and the Quattro range one
  // higher: 10 rows give 9 and 10. Columns end at index 255 at most, so 300 columns give 255.
  const struct {
    int rows, cols;
    int wk1[2], wq1[2];  // last column, last row
  } cases[] = {
      {10, 3, {2, 9}, {2, 10}},
      {1, 1, {0, 0}, {0, 1}},
      {0, 3, {-1, -1}, {2, 0}},  // no rows: the WK1 empty range
      {5, 300, {255, 4}, {255, 5}},
  };
  for (const auto& c : cases) {
    TMemoryStream out;
    w->OutputStream = &out;
    w->WriteDimensions(c.rows, c.cols);
    w->OutputStream = nullptr;
    const std::vector<TRecord> r = Records(out.View());
    ASSERT_EQ(r.size(), 3u);
    const int* last = Quattro() ? c.wq1 : c.wk1;
    // The range starts at column 0, row 0 and names the last column before the last row. The -1 of
    // the empty WK1 range is stored as FF FF.
    EXPECT_EQ(r[0], (TRecord{wkrRange, U16(0) + U16(0) + U16(last[0]) + U16(last[1])})) << c.rows << " x " << c.cols;
  }
}

TEST_P(WksWriter, ColumnWidthsOnlyInQuattroFiles) {
  const struct {
    // The width byte expected in a Quattro file: 300 is held to 255, the most a byte can store. A
    // width of 0 and column 256, one past the last index, write no record.
    int col, width, written;  // -1: no record
  } cases[] = {{0, 10, 12}, {1, 9, 9}, {2, 0, -1}, {3, 300, 255}, {256, 8, -1}};
  for (const auto& c : cases) {
    TMemoryStream out;
    w->OutputStream = &out;
    w->WriteColWidth(c.col, c.width);
    w->OutputStream = nullptr;
    const std::vector<TRecord> r = Records(out.View());
    if (!Quattro() || c.written < 0) {
      EXPECT_TRUE(r.empty()) << c.col;
    } else {
      ASSERT_EQ(r.size(), 1u) << c.col;
      EXPECT_EQ(r[0], (TRecord{wkrColW1, U16(c.col) + static_cast<char>(c.written)})) << c.col;
    }
  }
}

TEST_P(WksWriter, EachCellKindIsItsRecord) {
  // The format byte in front of the column: WK1 has a different one for integers, numbers and
  // blanks, Quattro uses 0 throughout.
  const int integer = Quattro() ? 0 : 0x82, number = Quattro() ? 0 : 0xF1, blank = Quattro() ? 0 : 0x22;
  // Whole numbers from -32767 to 32767 fit the integer record; -32768 already becomes a number. A
  // double holds 9007199254740992 exactly but not the next integer, so that one is kept as text
  // instead of being rounded. The large currency value is text for the same reason: doubles of
  // that size are 0.125 apart and would lose .5807.
  const struct {
    TCellType type;
    const char* text;
    int opcode;          // -1: no record
    std::string value;   // the bytes after format, column and row; for labels the text
    // Set where a numeric cell had to fall back to a label. Dates, booleans and memos are labels
    // in the normal way and count as no change.
    bool asText;         // counted as written as text
  } cases[] = {
      {ctInteger, "7", wkrInteger, U16(7), false},
      {ctInteger, "32767", wkrInteger, U16(32767), false},
      {ctInteger, "-32767", wkrInteger, U16(-32767), false},
      {ctInteger, "-32768", wkrNumber, Double(-32768), false},
      {ctInteger, "40000", wkrNumber, Double(40000), false},
      {ctInteger, "9007199254740992", wkrNumber, Double(9007199254740992.0), false},
      {ctInteger, "9223372036854775807", wkrLabel, "9223372036854775807", true},
      {ctInteger, "9007199254740993", wkrLabel, "9007199254740993", true},
      {ctInteger, "2.5", wkrNumber, Double(2.5), false},
      {ctInteger, "", -1, "", false},
      {ctDouble, "0.1", wkrNumber, Double(0.1), false},
      {ctDouble, "-0.0", wkrNumber, Double(-0.0), false},
      {ctDouble, "1.7976931348623157E308", wkrNumber, Double(1.7976931348623157e308), false},
      {ctDouble, "5E-324", wkrNumber, Double(5e-324), false},
      {ctDouble, "NAN", wkrLabel, "NAN", true},
      {ctDouble, "INF", wkrLabel, "INF", true},
      {ctDouble, "abc", wkrLabel, "abc", true},
      {ctDouble, "", -1, "", false},
      {ctCurrency, "12.5", wkrNumber, Double(12.5), false},
      {ctCurrency, "922337203685477.5807", wkrLabel, "922337203685477.5807", true},
      {ctBlank, "", wkrBlank, "", false},
      {ctString, "", wkrLabel, "", false},
      {ctDate, "5/12/2023", wkrLabel, "5/12/2023", false},
      {ctBoolean, "True", wkrLabel, "True", false},
      {ctMEMO, "memo", wkrLabel, "memo", false},
  };
  for (const auto& c : cases) {
    // One writer serves all cases, so without this the counts of earlier cases would add up and
    // the checks for 0 or 1 would fail.
    w->Statistic().ClearChanges();
    const std::vector<TRecord> r = CellRecords(*w, c.type, c.text, taRightJustify);
    if (c.opcode < 0) {
      EXPECT_TRUE(r.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(r.size(), 1u) << c.text;
    EXPECT_EQ(r[0].Opcode, c.opcode) << c.text;
    const int format = c.opcode == wkrInteger ? integer : c.opcode == wkrBlank ? blank : number;
    // The double quote is the prefix of the right alignment passed above, and 1, 2 are the default
    // column and row of CellRecords.
    const std::string body = c.opcode == wkrLabel ? Label(1, 2, '"', c.value) : Cell(format, 1, 2, c.value);
    EXPECT_EQ(r[0].Body, body) << c.text;
    EXPECT_EQ(w->Statistic().Changes[chWrittenAsText], c.asText ? 1 : 0) << c.text;
    // Together with the line above this shows that no other kind of change was counted.
    EXPECT_EQ(w->Statistic().TotalChanges(), c.asText ? 1 : 0) << c.text;
  }
}

TEST_P(WksWriter, LabelPrefixFollowsTheAlignment) {
  // A right-aligned "x": format, column, row, the double quote, x and a zero byte: 8 bytes
  // (and the length byte in Quattro files).
  const std::vector<TRecord> right = CellRecords(*w, ctString, "x", taRightJustify, 0, 0);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].Body.size(), Quattro() ? 9u : 8u);
  EXPECT_EQ(right[0].Body, Label(0, 0, '"', "x"));
  // The same cell with only the alignment changed: apostrophe for left, caret for centred.
  EXPECT_EQ(CellRecords(*w, ctString, "x", taLeftJustify, 0, 0)[0].Body, Label(0, 0, '\'', "x"));
  EXPECT_EQ(CellRecords(*w, ctString, "x", taCenter, 0, 0)[0].Body, Label(0, 0, '^', "x"));
}

TEST(WksLabelText, CodePageControlCharactersAndLimit) {
  // One byte over the limit of 253, the shortest text that is cut.
  const std::string long254 = std::string(254, 'a');
  // Each é takes two bytes in UTF-8 but one in the code page. The 508 bytes therefore become 254
  // characters and lose one; a limit applied to the UTF-8 bytes would leave far fewer.
  const std::string e254 = [] { std::string s; for (int i = 0; i < 254; ++i) s += "é"; return s; }();
  // CR LF becomes one blank, any other control character in these texts one blank each, and a
  // character the code page lacks a question mark. These replacements count towards the limit: in
  // the last case "? " takes two places and leaves 251 for the letters, so all three flags are
  // set.
  const struct {
    std::string text;
    int codePage;
    std::string bytes;
    bool controls, cut, unmappable;
  } cases[] = {
      {"plain", 850, "plain", false, false, false},
      {"caf\xC3\xA9 \xC3\x98", 850, "caf\x82 \x9D", false, false, false},  // é Ø
      {"caf\xC3\xA9 \xC3\x98", 437, "caf\x82 ?", false, false, true},      // 437 has no Ø
      {"\xD0\x96uk", 850, "?uk", false, false, true},                       // Ж
      {"a\r\nb\nc\rd\te\x01" "f\x7F", 850, "a b c d e f ", true, false, false},
      {"\r\n\r\n", 437, "  ", true, false, false},
      {std::string(253, 'a'), 850, std::string(253, 'a'), false, false, false},
      {long254, 850, std::string(253, 'a'), false, true, false},
      {e254, 850, std::string(253, '\x82'), false, true, false},  // 253 characters, not bytes
      {"\xD0\x96\n" + long254, 437, "? " + std::string(251, 'a'), true, true, true},
  };
  for (const auto& c : cases) {
    // Fresh for each text, so that a flag set by one case cannot show up in the next.
    TWKSTextChanges changes;
    EXPECT_EQ(WKSLabelText(c.text, c.codePage, changes), c.bytes) << c.text;
    EXPECT_EQ(changes.Controls, c.controls) << c.text;
    EXPECT_EQ(changes.Cut, c.cut) << c.text;
    EXPECT_EQ(changes.Unmappable, c.unmappable) << c.text;
  }
}

TEST_P(WksWriter, ChangedLabelsAreCountedOncePerKind) {
  const std::string text = "Ж\n" + std::string(300, 'a');
  const std::vector<TRecord> r = CellRecords(*w, ctString, text);
  ASSERT_EQ(r.size(), 1u);
  // Two replaced characters and 251 letters make 253; the other 49 letters are dropped, yet the
  // cut counts once.
  EXPECT_EQ(r[0].Body, Label(1, 2, '\'', "? " + std::string(251, 'a')));
  const TDVLStatistic& s = w->Statistic();
  EXPECT_EQ(s.Changes[chControlCharacter], 1);
  EXPECT_EQ(s.Changes[chCutToLimit], 1);
  EXPECT_EQ(s.Changes[chNotInCharacterSet], 1);
  EXPECT_EQ(s.TotalChanges(), 3);
  // The detail holds the whole source text as it was before conversion and cutting.
  EXPECT_EQ(s.FirstChanges[1].Detail, text);  // the cut text
}

TEST_P(WksWriter, NullWritesNoCellAndEmptyTextAnEmptyLabel) {
  ds.FieldDefs().Add("S", ftString, 10);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("I", ftInteger);
  ds.FieldDefs().Add("D", ftDate);
  ds.CreateDataSet();
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  ds.AppendRecord({Variant(""), Variant(0.0), Variant(std::int64_t{0}), Variant::Null()});
  const std::vector<TRecord> cells = CellsOf(Run());
  ASSERT_EQ(cells.size(), 3u);
  // The record of Nulls wrote nothing but still took row 0, so the cells of the second record are
  // in row 1. Its Null date is missing too, which leaves three cells.
  EXPECT_EQ(cells[0].Body, Label(0, 1, '\'', ""));
  EXPECT_EQ(cells[1].Body, Cell(Quattro() ? 0 : 0xF1, 1, 1, Double(0)));
  EXPECT_EQ(cells[2].Body, Cell(Quattro() ? 0 : 0x82, 2, 1, U16(0)));
  EXPECT_EQ(w->Statistic().TotalChanges(), 0);
}

TEST_P(WksWriter, NumbersFollowTheRunsDecimalSeparator) {
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("C", ftCurrency);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(0.1), Variant(1234.5)});
  // The fractions make this matter: a value formatted with a comma but read back with a point
  // would not arrive as the same number.
  w->DataFormats().DecimalSeparator = ',';
  const std::vector<TRecord> cells = CellsOf(Run());
  ASSERT_EQ(cells.size(), 2u);
  const int format = Quattro() ? 0 : 0xF1;
  EXPECT_EQ(cells[0].Body, Cell(format, 0, 0, Double(0.1)));
  EXPECT_EQ(cells[1].Body, Cell(format, 1, 0, Double(1234.5)));
  EXPECT_EQ(w->Statistic().TotalChanges(), 0);
}

TEST_P(WksWriter, BinaryFieldsAreBase64Labels) {
  ds.FieldDefs().Add("B", ftBlob);
  ds.CreateDataSet();
  // The length is given because the data begins with a zero byte, at which a plain C string would
  // end.
  const std::string bytes("\x00\xFF\r\n\x80", 5);
  ds.AppendRecord({Variant(TBytes(bytes.begin(), bytes.end()))});
  const std::vector<TRecord> cells = CellsOf(Run());
  ASSERT_EQ(cells.size(), 1u);
  // The CR and LF among the bytes are encoded before label rules apply, so they do not become
  // blanks and nothing is counted as changed.
  EXPECT_EQ(cells[0].Body, Label(0, 0, '\'', Encode64(bytes)));
  EXPECT_EQ(w->Statistic().TotalChanges(), 0);
}

TEST_P(WksWriter, MaskedValuesAreLabelsButBlanksStayBlank) {
  w->SetOptions(w->Options() + TDVOptions{soFieldMask});
  // Without the mask option 40000 is written as a number record; with it the text is kept as a
  // label, and that is not counted as a change.
  EXPECT_EQ(CellRecords(*w, ctInteger, "40000")[0].Body, Label(1, 2, '\'', "40000"));
  EXPECT_EQ(CellRecords(*w, ctBlank, "")[0].Opcode, wkrBlank);
  EXPECT_EQ(w->Statistic().TotalChanges(), 0);
}

TEST_P(WksWriter, TheWorksheetHas8192RowsAnd256Columns) {
  // Row and column are zero-based, so 8191 and 255 are the last cell of the sheet.
  EXPECT_EQ(CellRecords(*w, ctString, "last", taLeftJustify, 8191, 255).size(), 1u);
  EXPECT_EQ(w->Statistic().TotalChanges(), 0);
  // A cell right of the last column is left out and counted.
  EXPECT_TRUE(CellRecords(*w, ctString, "right", taLeftJustify, 0, 256).empty());
  EXPECT_EQ(w->Statistic().Changes[chCutToLimit], 1);
  // A row below the last one fails the run.
  try {
    CellRecords(*w, ctString, "below", taLeftJustify, 8192, 0);
    FAIL() << "no exception";
  } catch (const EDVLMaxRowCountException& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string("A ") + (Quattro() ? ".WQ1" : ".WK1") + " worksheet can not contain more than 8192 rows");
  }
}

TEST_P(WksWriter, AnEmptySheetIsAFileReadersOpen) {
  ds.FieldDefs().Add("S", ftString, 10);
  ds.CreateDataSet();
  w->SetExportIfEmpty(true);
  const std::vector<TRecord> r = Run();
  ASSERT_EQ(r.size(), Quattro() ? 6u : 5u);
  // Without records the WK1 range is the empty one, FF FF twice, while Quattro still gets real
  // coordinates. The additional Quattro record fits its column widths, which WK1 does not write.
  EXPECT_EQ(r[1].Body, U16(0) + U16(0) + (Quattro() ? U16(1) + U16(0) : U16(-1) + U16(-1)));
  EXPECT_EQ(r.back().Opcode, wkrEOF);
}

TEST_P(WksWriter, ExtensionTableTypeAndCharacterSetIgnored) {
  EXPECT_EQ(w->Extension(), Quattro() ? ".WQ1" : ".WK1");
  EXPECT_EQ(w->TableType(), Quattro() ? teQuattro : teWKS);
  // Whatever the character set, labels are in the worksheet's code page.
  for (TCharacterSet set : {csUnicode, csANSI_WINDOWS, csASCII_MSDOS, csEBCDIC, csUTF8}) {
    w->SetCharacterSet(set);
    // é is 0x82 in code page 437 as well as in 850, so the check holds for either of them.
    EXPECT_EQ(CellRecords(*w, ctString, "é")[0].Body, Label(1, 2, '\'', "\x82")) << EnumName(set);
  }
}

// The lambda names the runs WK1 and WQ1 instead of numbering them, so a failure shows its dialect.
INSTANTIATE_TEST_SUITE_P(Kinds, WksWriter, ::testing::Values(kWK1, kWQ1),
                         [](const auto& info) { return info.param == kWK1 ? "WK1" : "WQ1"; });
