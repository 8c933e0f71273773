// Shared helpers of the dataset tests: fixed US format settings, temporary files, and a
// SQLite database built with plain SQL.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/Files.h"
#include "platform/FormatSettings.h"

namespace dvl::test {

// Display texts depend on the format settings: tests run with the US defaults.
class UsFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
  }
  void TearDown() override { FormatSettings() = FSaved; }

 private:
  TFormatSettings FSaved;
};

// A temporary file, deleted at the end of the test.
class TempFile {
 public:
  explicit TempFile(std::string_view ext) : FName(CreateUniqueTempFile("dvl_db_test_", ext)) {}
  ~TempFile() { DeleteFile(FName); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Name() const { return FName; }
  void Write(std::string_view bytes) const {
    FILE* f = std::fopen(FName.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

 private:
  std::string FName;
};

// A SQLite database file made from SQL statements.
class TempDatabase : public TempFile {
 public:
  explicit TempDatabase(const std::string& sql) : TempFile(".db") {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(Name().c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }
};

}  // namespace dvl::test
