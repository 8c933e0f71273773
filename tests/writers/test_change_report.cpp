// The change report of a run, for every registered writer: a SQLite column holding values of
// another type than it declares exports whole with those values as text, text that was not
// valid UTF-8 is repaired, characters outside the code page are replaced, each one counted;
// a strict run fails at the first change and leaves the old file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/Dvlformats.h"
#include "platform/db/SQLiteDataSet.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2txt.h"
#include "writers/Dvlzipfile.h"

using namespace dvl;
using dvltest::ReadFile;
namespace fs = std::filesystem;

namespace {

class ChangeReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("dvl_changes_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string db = (dir / "mixed.db").string();
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    const char* sql =
        "CREATE TABLE t (id INTEGER, d DATE, b BOOLEAN, n REAL, s TEXT);"
        "INSERT INTO t VALUES (1, '2023-05-12', 1, 1.5, 'ok');"
        "INSERT INTO t VALUES (2, 'not a date', 'maybe', 'abc', CAST(X'41FF42' AS TEXT));"
        "INSERT INTO t VALUES (3, '2024-01-02', 0, 2.5, 'plain');";
    ASSERT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
    table.SetDatabaseName(db);
    table.SetSQLText("SELECT id, d, b, n, s FROM t ORDER BY id");
    table.Open();
  }
  void TearDown() override {
    table.Close();
    fs::remove_all(dir);
  }

  std::unique_ptr<TDravolinBaseComponent> Writer(TTableTypeExport type, const fs::path& target) {
    auto writer = CreateExporter(type);
    writer->SetColumnSource(csDataSet);
    writer->SetDataSet(&table);
    writer->SetAnimatedStatus(false);
    writer->SetOptions(writer->Options() - TDVOptions{soShowMessage});
    writer->SetFileName(target.string());
    writer->SetTableName("t");
    writer->SetCharacterSet(csUTF8);
    return writer;
  }

  fs::path dir;
  TSQLiteDataSet table;
};

TEST_F(ChangeReport, OddValuesAreWrittenAsTextAndCountedInEveryFormat) {
  for (int t = 0; t < TableTypeCount; ++t) {
    const auto type = static_cast<TTableTypeExport>(t);
    if (FindExportFormat(type) == nullptr) continue;
    const std::string what = FormatCommandName(type);
    const fs::path target = dir / ("out." + what);
    auto writer = Writer(type, target);
    table.First();
    writer->Execute();
    ASSERT_EQ(writer->ExportResult(), erCompleted) << what;
    const TDVLStatistic& s = writer->Statistic();
    // A DBF table's fields have fixed kinds, so its date, logical and numeric fields cannot
    // take the odd values (they are counted all the same), and its text is in the ANSI code
    // page, which has no U+FFFD for the repaired text.
    const bool dbf = type == teDBase;
    EXPECT_EQ(s.Changes[chWrittenAsText], 3) << what;  // the date, the Boolean and the number of row 2
    EXPECT_EQ(s.Changes[chRepairedUTF8], 1) << what;
    // Worksheets and BIFF spreadsheets too write a code page of their own, whatever
    // CharacterSet says, without U+FFFD.
    const int notInCodePage = dbf || type == teWKS || type == teQuattro || type == teXLS ? 1 : 0;
    EXPECT_EQ(s.Changes[chNotInCharacterSet], notInCodePage) << what;
    EXPECT_EQ(s.TotalChanges(), 4 + notInCodePage) << what;
    ASSERT_FALSE(s.FirstChanges.empty()) << what;
    EXPECT_EQ(s.FirstChanges[0].Kind, chWrittenAsText) << what;
    EXPECT_EQ(s.FirstChanges[0].Detail, "not a date") << what;
    EXPECT_NE(s.ChangeSummary().find(std::to_string(4 + notInCodePage) + " values were changed"), std::string::npos)
        << s.ChangeSummary();
    std::string bytes = ReadFile(target.string());
    if (bytes.rfind("PK\x03\x04", 0) == 0) {  // a package: the text of its parts
      TZipArchive package;
      package.LoadFromFile(target.string());
      bytes.clear();
      for (int i = 0; i < package.Count(); ++i) bytes += package.GetUncompressed(i);
    }
    if (!dbf) {
      EXPECT_NE(bytes.find("maybe"), std::string::npos) << what;  // the whole table, odd values included
    }
    EXPECT_NE(bytes.find("plain"), std::string::npos) << what;

    // Strict: the first change fails the run and the old file stays.
    std::ofstream(target, std::ios::binary) << "old";
    writer->SetStrictValues(true);
    table.First();
    EXPECT_THROW(writer->Execute(), EDVLChangedValueException) << what;
    EXPECT_EQ(writer->ExportResult(), erFailed) << what;
    EXPECT_EQ(ReadFile(target.string()), "old") << what;
  }
}

TEST_F(ChangeReport, CharactersOutsideTheCodePageAreCounted) {
  TDravolinToText text;
  text.SetColumnSource(csDataSet);
  text.SetDataSet(&table);
  text.SetAnimatedStatus(false);
  text.SetOptions(text.Options() - TDVOptions{soShowMessage});
  text.SetFileName((dir / "ansi.txt").string());
  text.SetCharacterSet(csANSI_WINDOWS);
  text.Header().Add("caf\xC3\xA9 \xD0\x96");  // é is in code page 1252, Ж is not
  table.First();
  text.Execute();
  ASSERT_EQ(text.ExportResult(), erCompleted);
  // Ж of the header, and the U+FFFD that repaired row 2's text.
  EXPECT_EQ(text.Statistic().Changes[chNotInCharacterSet], 2);
  EXPECT_EQ(ReadFile((dir / "ansi.txt").string()).substr(0, 6), "caf\xE9 ?");
}

}  // namespace
