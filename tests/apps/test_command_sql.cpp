// `dravolin export -f sql` as users run it: the script of a table loads with zero errors into
// a new SQLite database through "sqlite3 new.db < x.sql", and with --dialect postgresql and
// --dialect mysql into real PostgreSQL and MariaDB servers that the tests start; the loaded rows
// equal the source's, NULL against empty text, quotes, backslashes, line breaks, non-ASCII text,
// bytes, dates and times included. Then the option's errors, and the command's defaults giving
// way to an explicit option and to a loaded specification.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_runner.h"
#include "tests/common/RunWithFiles.h"
#include "tests/common/TempMariaDB.h"
#include "tests/common/TempPostgres.h"

using namespace dvl::test;

namespace {

// A table with the values a script must carry: a reserved word as a column name, texts with
// quotes, backslashes, CR LF, tabs and characters outside the BMP, empty texts and the text
// "NULL", NULLs of every kind, dates, times (one with milliseconds), Booleans, floats,
// currency and bytes that are no text.
constexpr const char* kThings = R"(
CREATE TABLE things (
  id INTEGER PRIMARY KEY, name VARCHAR(40), "order" VARCHAR(20), notes MEMO, made DATE, at TIME,
  seen DATETIME, ok BOOLEAN, size REAL, price MONEY, data BLOB);
INSERT INTO things VALUES (1, 'it''s "quoted"', 'a\b\\c', 'line one' || char(10) || 'line two' || char(13) ||
  char(10) || 'tab' || char(9) || 'end', '2024-03-05', '14:05:09', '2024-03-05 14:05:09', 1, 0.5, 12.5,
  X'00FF0D0A275C');
INSERT INTO things VALUES (2, '', '', '', '1999-12-31', '00:00:00', '1999-12-31 23:59:59.250', 0, -2.25, 0, X'');
INSERT INTO things VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO things VALUES (4, 'Zoë 😀 ünïcødé', 'O''Neill', 'NULL', '2000-02-29', '23:59:59',
  '2000-02-29 12:00:00', 1, 1024.125, 99999.99, X'89504E470D0A1A0A');
)";

// Each row as one line: N for NULL, - for an empty text or bytes, texts and bytes in hex,
// dates as yyyy-mm-dd, times and date-times with milliseconds, money with two decimals.
// One query per database, each giving the same line for the same row.
std::string SqliteRows() {
  const auto tok = [](const std::string& c) {
    return "CASE WHEN " + c + " IS NULL THEN 'N' WHEN length(CAST(" + c + " AS BLOB)) = 0 THEN '-' ELSE lower(hex(" + c +
           ")) END";
  };
  return "SELECT id || '|' || " + tok("name") + " || '|' || " + tok("\"order\"") + " || '|' || " + tok("notes") +
         " || '|' || ifnull(made, 'N') || '|' || ifnull(strftime('%H:%M:%f', at), 'N') || '|' || "
         "ifnull(strftime('%Y-%m-%d %H:%M:%f', seen), 'N') || '|' || ifnull(ok, 'N') || '|' || ifnull(size, 'N') || "
         "'|' || CASE WHEN price IS NULL THEN 'N' ELSE printf('%.2f', price) END || '|' || " +
         tok("data") + " FROM things ORDER BY id";
}
std::string PostgresRows() {
  const auto tok = [](const std::string& c, bool bytes) {
    return "CASE WHEN " + c + " IS NULL THEN 'N' WHEN length(" + c + ") = 0 THEN '-' ELSE encode(" +
           (bytes ? c : "convert_to(" + c + ", 'UTF8')") + ", 'hex') END";
  };
  return "SELECT concat_ws('|', id, " + tok("name", false) + ", " + tok("\"order\"", false) + ", " +
         tok("notes", false) +
         ", coalesce(to_char(made, 'YYYY-MM-DD'), 'N'), coalesce(to_char(DATE '2000-01-01' + at, 'HH24:MI:SS.MS'), 'N'), "
         "coalesce(to_char(seen, 'YYYY-MM-DD HH24:MI:SS.MS'), 'N'), coalesce(ok::integer::text, 'N'), "
         "coalesce(size::text, 'N'), coalesce(round(price, 2)::text, 'N'), " +
         tok("data", true) + ") FROM things ORDER BY id";
}
std::string MariaDBRows() {
  const auto tok = [](const std::string& c) {
    return "CASE WHEN " + c + " IS NULL THEN 'N' WHEN LENGTH(" + c + ") = 0 THEN '-' ELSE LOWER(HEX(" + c + ")) END";
  };
  return "SELECT CONCAT_WS('|', id, " + tok("name") + ", " + tok("`order`") + ", " + tok("notes") +
         ", IFNULL(DATE_FORMAT(made, '%Y-%m-%d'), 'N'), IFNULL(LEFT(TIME_FORMAT(at, '%H:%i:%s.%f'), 12), 'N'), "
         "IFNULL(LEFT(DATE_FORMAT(seen, '%Y-%m-%d %H:%i:%s.%f'), 23), 'N'), IFNULL(ok, 'N'), IFNULL(size, 'N'), "
         "IFNULL(ROUND(price, 2), 'N'), " +
         tok("data") + ") FROM things ORDER BY id";
}

class CommandSql : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "things.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, kThings, nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
    expected = SqliteLines(dir / "things.db");
    ASSERT_EQ(expected.size(), 4u);
  }
  // The rows of a SQLite database as SqliteRows gives them, read by the sqlite3 shell.
  std::vector<std::string> SqliteLines(const std::string& db) {
    EXPECT_EQ(RunWithFiles({"sqlite3", "-bail", db, SqliteRows()}, "", dir / "rows.txt"), 0) << ReadBytes(dir / "rows.txt");
    return Lines(ReadBytes(dir / "rows.txt"));
  }
  // A folder for a server beside the scratch folder, which only the test's user may enter.
  static std::filesystem::path ServerFolder(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("dvl_cmd_sql_" + name + "_" + std::to_string(::getpid()));
  }
  // Exports the fixture as a script; the extra arguments follow.
  std::string Script(std::vector<std::string> extra) {
    std::vector<std::string> args = {"export", "--db", "things.db", "--table", "things", "-f", "sql", "--charset", "utf8",
                                     "-o", "things.sql"};
    args.insert(args.end(), extra.begin(), extra.end());
    const TCommandResult r = RunCommand(args, dir.Path());
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err.find("warning"), std::string::npos) << r.Err;
    return ReadUtf8(dir / "things.sql");
  }

  TScratchDir dir;
  std::vector<std::string> expected;
};

TEST_F(CommandSql, TheDefaultScriptLoadsIntoANewSqliteDatabase) {
  const std::string script = Script({});
  // The command's default: a SQLite script that creates its table, in one transaction.
  EXPECT_EQ(script.rfind("CREATE TABLE things (", 0), 0u) << script.substr(0, 200);
  EXPECT_NE(script.find("\r\nBEGIN;\r\nINSERT INTO things"), std::string::npos);
  // sqlite3 new.db < things.sql, with nothing printed: no error.
  ASSERT_EQ(RunWithFiles({"sqlite3", "-bail", dir / "new.db"}, dir / "things.sql", dir / "load.out"), 0)
      << ReadBytes(dir / "load.out");
  EXPECT_EQ(ReadBytes(dir / "load.out"), "");
  EXPECT_EQ(SqliteLines(dir / "new.db"), expected);
}

TEST_F(CommandSql, ThePostgreSQLDialectLoadsIntoPostgreSQL) {
  if (!TTempPostgres::ServerInstalled())
    GTEST_SKIP() << "PostgreSQL server binaries are not installed in " << TTempPostgres::kPgBin;
  TTempPostgres pg(ServerFolder("pg"));
  const std::string script = Script({"--dialect", "postgresql"});
  EXPECT_EQ(script.rfind("SET client_encoding = 'UTF8';\r\n\r\nCREATE TABLE things (", 0), 0u) << script.substr(0, 200);
  // psql -v ON_ERROR_STOP=1 -f things.sql
  ASSERT_EQ(pg.Psql({"-f", dir / "things.sql"}, dir / "load.out"), 0) << ReadBytes(dir / "load.out");
  ASSERT_EQ(pg.Psql({"-A", "-t", "-c", PostgresRows()}, dir / "rows.txt"), 0) << ReadBytes(dir / "rows.txt");
  EXPECT_EQ(Lines(ReadBytes(dir / "rows.txt")), expected);
}

TEST_F(CommandSql, TheMySQLDialectLoadsIntoMariaDB) {
  if (!TTempMariaDB::ServerInstalled()) GTEST_SKIP() << "MariaDB server and client are not installed";
  TTempMariaDB db(ServerFolder("mariadb"));
  ASSERT_EQ(db.Client("", {"-e", "CREATE DATABASE shop"}, "", dir / "create.out"), 0) << ReadBytes(dir / "create.out");
  const std::string script = Script({"--dialect", "mysql"});
  EXPECT_EQ(script.rfind("SET NAMES utf8mb4;\r\n\r\nCREATE TABLE things (", 0), 0u) << script.substr(0, 200);
  // mariadb shop < things.sql
  ASSERT_EQ(db.Client("shop", {}, dir / "things.sql", dir / "load.out"), 0) << ReadBytes(dir / "load.out");
  ASSERT_EQ(db.Client("shop", {"--skip-column-names", "-e", MariaDBRows()}, "", dir / "rows.txt"), 0)
      << ReadBytes(dir / "rows.txt");
  EXPECT_EQ(Lines(ReadBytes(dir / "rows.txt")), expected);
}

// --dialect takes the documented names and only for SQL; the command's defaults give way to an
// explicit option and to a specification that says otherwise.
TEST_F(CommandSql, DialectOptionAndDefaults) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> words;
  } refused[] = {
      {{"-f", "json", "-o", "x.json", "--dialect", "mysql"}, {"--dialect mysql", "only the sql format"}},
      {{"-f", "sql", "-o", "x.sql", "--dialect", "db2"},
       {"--dialect db2", "unknown dialect", "sqlite, postgresql, mysql, sqlserver, oracle, generic"}},
  };
  for (const auto& r : refused) {
    std::vector<std::string> args = {"export", "--db", "things.db", "--table", "things"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const TCommandResult result = RunCommand(args, dir.Path());
    EXPECT_EQ(result.Status, 2) << result.Err;
    for (const std::string& w : r.words) EXPECT_NE(result.Err.find(w), std::string::npos) << w << ": " << result.Err;
  }
  const struct {
    std::vector<std::string> args;
    const char* starts;  // the script's first line
    const char* holds;
  } scripts[] = {
      {{"--set", "AddCreateTable=off"}, "BEGIN;", "INSERT INTO things\r\n  (id, name, \"order\""},
      {{"--dialect", "generic"}, "CREATE TABLE things (", "VALUES\r\n  (1, \"it's \"\"quoted\"\"\", "},
      {{"--dialect", "sqlserver"}, "CREATE TABLE things (", "BEGIN TRANSACTION;\r\nINSERT INTO things\r\n  (id, name, [order]"},
      {{"--dialect", "oracle", "--columns", "id,name"}, "CREATE TABLE things (", "  (1, 'it''s \"quoted\"');\r\nINSERT"},
  };
  for (const auto& s : scripts) {
    const std::string script = Script(s.args);
    EXPECT_EQ(script.rfind(s.starts, 0), 0u) << s.args.back() << "\n" << script.substr(0, 300);
    EXPECT_NE(script.find(s.holds), std::string::npos) << s.args.back() << "\n" << script.substr(0, 600);
  }
  // A saved set-up keeps its dialect, and loading it wins over the command's default.
  Script({"--dialect", "mysql", "--save-spec", "my.dvl"});
  const std::string saved = ReadBytes(dir / "my.dvl");
  EXPECT_NE(saved.find("\r\nSQLDialect=3\r\n"), std::string::npos);
  const TCommandResult again =
      RunCommand({"export", "--db", "things.db", "--table", "things", "--spec", "my.dvl", "-o", "again.sql"}, dir.Path());
  ASSERT_EQ(again.Status, 0) << again.Err;
  EXPECT_NE(ReadUtf8(dir / "again.sql").find("START TRANSACTION;\r\nINSERT INTO things\r\n  (id, name, `order`"),
            std::string::npos);
  // The help names the option and its values.
  const TCommandResult help = RunCommand({"export", "--help"}, dir.Path());
  EXPECT_NE(help.Out.find("--dialect sqlite|postgresql|mysql|sqlserver|oracle|generic"), std::string::npos) << help.Out;
}

}  // namespace
