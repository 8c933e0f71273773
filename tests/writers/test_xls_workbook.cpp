// The binary workbook writer: which container and stream each version gets, the versions it
// refuses, the workbook stream's records, the 65 536-row limit of a BIFF8 sheet (a failed run
// leaves the old file), and shared strings whose CONTINUE records never split a surrogate pair.
// tests/readback/test_xls_workbook_readback.cpp has xlrd, gnumeric and olefile read the files.
#include "writers/Dvl2xlswb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Exportds.h"
#include "platform/Codepage.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "tests/common/TestFiles.h"

using namespace dvl;
namespace fs = std::filesystem;

namespace {

std::uint16_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

struct TRecord {
  std::uint16_t Id;
  std::string Body;
};

std::vector<TRecord> Records(std::string_view bytes) {
  std::vector<TRecord> out;
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    const std::uint16_t id = U16(bytes, at);
    const std::uint16_t length = U16(bytes, at + 2);
    if (id == 0 && length == 0) break;  // the zeros that fill the stream to 4096 bytes
    out.push_back({id, std::string(bytes.substr(at + 4, length))});
    at += 4 + length;
  }
  return out;
}

const std::string kCompoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The records of the workbook stream of a small compound file: the stream has sectors of its
// own after the FAT, the directory and the mini stream; it is found by its BOF.
std::vector<TRecord> WorkbookRecords(std::string_view bytes) {
  const std::size_t bof = bytes.find(std::string("\x09\x08", 2), 512);
  return bof == std::string_view::npos ? std::vector<TRecord>{} : Records(bytes.substr(bof));
}

class XlsWorkbook : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = fs::temp_directory_path() / ("dvl_xlswb_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ds.FieldDefs().Add("N", ftInteger);
    ds.CreateDataSet();
  }
  void TearDown() override {
    FormatSettings() = saved;
    fs::remove_all(dir);
  }
  void Configure(TDravolinToXLSWorkBook& w, const std::string& name) {
    w.SetOptions(w.Options() - TDVOptions{soShowMessage});
    w.SetAnimatedStatus(false);
    w.SetColumnSource(csDataSet);
    w.SetDataSet(&ds);
    w.SetFileName((dir / name).string());
    ds.First();
  }
  TMemDataSet ds;
  TFormatSettings saved;
  fs::path dir;
};

}  // namespace

TEST_F(XlsWorkbook, ContainerAndStreamByVersion) {
  ds.AppendRecord({Variant(7)});
  struct TCase {
    TDravolinXLSVersion Version;
    bool Save;              // SaveToWorkbook instead of Execute
    const char* Stream;     // the workbook stream; nullptr for the plain record stream
    std::uint16_t BofVersion;
  } cases[] = {
      {exvExcel8, false, "Workbook", 0x0600}, {exvExcel9, false, "Workbook", 0x0600},
      {exvExcel7, false, "Book", 0x0500},     {exvExcel5, true, "Book", 0x0500},
      {exvExcel8, true, "Workbook", 0x0600},  {exvExcel5, false, nullptr, 0x0500},
      {exvExcel4, false, nullptr, 0},         {exvExcel2, false, nullptr, 0},
  };
  for (const TCase& c : cases) {
    const std::string what = EnumName(c.Version) + (c.Save ? " SaveToWorkbook" : " Execute");
    TDravolinToXLSWorkBook w;
    w.SetVersion(c.Version);
    Configure(w, "out.xls");
    if (c.Save) w.SaveToWorkbook();
    else w.Execute();
    ASSERT_EQ(w.ExportResult(), erCompleted) << what;
    const std::string bytes = dvltest::ReadFile((dir / "out.xls").string());
    if (c.Stream == nullptr) {
      EXPECT_NE(bytes.substr(0, 8), kCompoundSignature) << what;
      continue;
    }
    ASSERT_EQ(bytes.substr(0, 8), kCompoundSignature) << what;
    const auto records = WorkbookRecords(bytes);
    ASSERT_GE(records.size(), 3u) << what;
    EXPECT_EQ(U16(records[0].Body, 0), c.BofVersion) << what;
    EXPECT_EQ(U16(records[0].Body, 2), 0x0005) << what;  // workbook globals
    EXPECT_EQ(records[1].Id, 0x005C) << what;            // WRITEACCESS
    EXPECT_EQ(records[1].Body.size(), 112u) << what;
    EXPECT_NE(bytes.find(Utf8ToUtf16LE(c.Stream) + std::string(2, '\0')), std::string::npos) << what;
    // DIMENSIONS: the one row and column the cell took (BIFF8 counts rows in 4 bytes).
    const auto dimensions = std::find_if(records.begin(), records.end(), [](const TRecord& r) { return r.Id == 0x0200; });
    ASSERT_NE(dimensions, records.end()) << what;
    const bool biff8 = c.BofVersion == 0x0600;
    EXPECT_EQ(dimensions->Body.size(), biff8 ? 14u : 10u) << what;
    EXPECT_EQ(U16(dimensions->Body, biff8 ? 4 : 2), 1u) << what;   // rows 0 .. 0
    EXPECT_EQ(U16(dimensions->Body, biff8 ? 10 : 6), 1u) << what;  // columns 0 .. 0
  }
}

TEST_F(XlsWorkbook, VersionsWithoutAWorkbookAreRefusedBeforeAnythingIsWritten) {
  ds.AppendRecord({Variant(7)});
  const std::string target = (dir / "old.xls").string();
  struct TCase {
    TDravolinXLSVersion Version;
    bool Save;
  } cases[] = {{exvExcel4, true}, {exvExcel2, true}, {exvExcel12, false}, {exvExcel12Bin, true}};
  for (const TCase& c : cases) {
    std::ofstream(target, std::ios::binary) << "old";
    TDravolinToXLSWorkBook w;
    w.SetVersion(c.Version);
    Configure(w, "old.xls");
    if (c.Save) {
      EXPECT_THROW(w.SaveToWorkbook(), EDVLExcelException) << EnumName(c.Version);
    } else {
      EXPECT_THROW(w.Execute(), EDVLExcelException) << EnumName(c.Version);
    }
    EXPECT_EQ(dvltest::ReadFile(target), "old") << EnumName(c.Version);
  }
  TDravolinToXLSWorkBook w;
  w.SetVersion(exvExcel4);
  try {
    w.SaveToWorkbook();
    ADD_FAILURE() << "no exception";
  } catch (const EDVLExcelException& e) {
    EXPECT_EQ(e.Message(), "Version number for MS Excel workbook must be greater than 5");
  }
}

TEST_F(XlsWorkbook, ASheetHolds65536Rows) {
  for (int i = 0; i < 65536; ++i) ds.AppendRecord({Variant(i)});
  {
    TDravolinToXLSWorkBook w;
    Configure(w, "full.xls");
    w.Execute();
    EXPECT_EQ(w.ExportResult(), erCompleted);
    EXPECT_EQ(w.Statistic().TotalCount, 65536);
  }
  // One row more fails the run with the limit in the message and keeps the old file.
  ds.AppendRecord({Variant(65536)});
  std::ofstream(dir / "over.xls", std::ios::binary) << "old";
  TDravolinToXLSWorkBook w;
  Configure(w, "over.xls");
  try {
    w.Execute();
    ADD_FAILURE() << "no exception";
  } catch (const EDVLMaxRowCountException& e) {
    EXPECT_EQ(e.Message(), "MS Excel spreadsheet can not contain more than 65536 rows");
  }
  EXPECT_EQ(w.ExportResult(), erFailed);
  EXPECT_EQ(dvltest::ReadFile((dir / "over.xls").string()), "old");
}

TEST_F(XlsWorkbook, SplitFilesAreWholeWorkbooks) {
  for (int i = 0; i < 5; ++i) ds.AppendRecord({Variant(i)});
  TDravolinToXLSWorkBook w;
  Configure(w, "out.xls");
  w.SetRowsPerFile(2);
  w.Execute();
  ASSERT_EQ(w.ExportResult(), erCompleted);
  const std::pair<const char*, int> files[] = {{"out.xls", 2}, {"out001.xls", 2}, {"out002.xls", 1}};
  for (const auto& [name, rows] : files) {
    const std::string bytes = dvltest::ReadFile((dir / name).string());
    ASSERT_EQ(bytes.substr(0, 8), kCompoundSignature) << name;
    int cells = 0, bofs = 0, fonts = 0;
    for (const TRecord& r : WorkbookRecords(bytes)) {
      cells += r.Id == 0x027E || r.Id == 0x0203;  // RK or NUMBER
      bofs += r.Id == 0x0809;
      fonts += r.Id == 0x0031;
    }
    EXPECT_EQ(cells, rows) << name;
    EXPECT_EQ(bofs, 2) << name;  // the globals and the sheet
    EXPECT_EQ(fonts, 1) << name;
  }
}

TEST_F(XlsWorkbook, SheetNamesFromKeyGenerator) {
  const struct {
    const char* Key;
    const char* Name;
  } cases[] = {{"Dravolin 5.0 (b75)", "Dravolin 5.0 (b75)"},
               {"", "Sheet1"},
               {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},
               {"\xd0\x9b\xd0\xb8\xd1\x81\xd1\x82 1234567890123456789012345678901234", "\xd0\x9b\xd0\xb8\xd1\x81\xd1\x82 12345678901234567890123456"}};
  for (const auto& c : cases) {
    TDravolinToXLSWorkBook w;
    w.SetKeyGenerator(c.Key);
    EXPECT_EQ(w.SheetName(), c.Name) << c.Key;
  }
}

// A 16-bit entry whose surrogate pairs fall on every offset of a record's end: each record
// ends after a whole character, so each record's part of the string decodes on its own.
TEST(XlsSharedStrings, ContinueRecordsNeverSplitASurrogatePair) {
  std::string text = "\xd0\x96";  // Ж makes the entry 16-bit
  for (int i = 0; i < 40; ++i) text += "\xf0\x9f\x98\x80";
  for (std::size_t block = 24; block <= 40; ++block) {
    const std::string entry = XLSUnicodeString(text, 2);
    std::string out;
    AppendXLSSST(out, 1, {entry}, block);
    std::u16string joined;
    const auto records = Records(out);
    for (std::size_t i = 0; i < records.size(); ++i) {
      // SST: two counts, the character count and the option byte; CONTINUE: the option byte.
      const std::string units = records[i].Body.substr(i == 0 ? 11 : 1);
      ASSERT_EQ(units.size() % 2, 0u) << block;
      const std::u16string part = Utf8ToUtf16(Utf16LEToUtf8(units));
      EXPECT_EQ(Utf8ToUtf16LE(Utf16LEToUtf8(units)), units) << "block " << block << " record " << i << " splits a pair";
      joined += part;
    }
    EXPECT_EQ(joined, Utf8ToUtf16(text)) << block;
  }
}
