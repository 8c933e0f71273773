// `dravolin export --pg` against a real PostgreSQL server that the suite starts: a table's
// export equals the rows psql reads from the server, and detail levels run on the same
// connection with the master's values as parameters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command_runner.h"
#include "platform/db/PgDataSet.h"
#include "tests/common/TempPostgres.h"
#include "tests/common/Readers.h"

using namespace dvl::test;

namespace {

class CommandPg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TTempPostgres::ServerInstalled()) return;
    server = new TTempPostgres(std::filesystem::temp_directory_path() / ("dvl_cmd_pg_" + std::to_string(::getpid())));
    dvl::TPgConnection setup;
    setup.SetConnectionString(server->ConnInfo());
    setup.ExecSQL(
        "CREATE TABLE people (id integer PRIMARY KEY, name text, score integer);"
        "INSERT INTO people VALUES (1, 'Ann', 5), (2, 'Zo\u00eb \u0141ukasz', NULL), (3, '', 7), (4, 'Dee', -2);"
        "CREATE TABLE books (person_id integer, title text);"
        "INSERT INTO books VALUES (1, 'Alpha'), (1, 'Beta'), (3, 'Gamma'), (4, 'Delta'), (4, 'Epsilon');");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(std::string(TTempPostgres::kPgBin) + "/initdb", "postgresql"));
  }
  // The lines psql prints for a query: unaligned, tab-separated, NULL as nothing.
  std::vector<std::string> ServerRows(const std::string& sql) {
    EXPECT_EQ(server->Psql({"-A", "-t", "-F", "\t", "-c", sql}, dir / "psql.out"), 0);
    return Lines(ReadBytes(dir / "psql.out"));
  }

  TScratchDir dir;
  static TTempPostgres* server;
};
TTempPostgres* CommandPg::server = nullptr;

TEST_F(CommandPg, ATableExportHoldsTheServersRows) {
  const TCommandResult r =
      RunCommand({"export", "--pg", server->ConnInfo(), "--table", "people", "--charset", "utf8", "-o", "people.txt"},
                 dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> expected = ServerRows("TABLE people");
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(Lines(ReadUtf8(dir / "people.txt")), expected);
}

TEST_F(CommandPg, DetailLevelsRunOnTheSameServer) {
  const TCommandResult r = RunCommand({"export", "--pg", server->ConnInfo(), "--sql", "SELECT id FROM people ORDER BY id",
                                       "--detail", "SELECT title FROM books WHERE person_id = :id ORDER BY title",
                                       "--charset", "utf8", "-o", "md.txt"},
                                      dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Master lines stand at the left; a detail block starts with its title line, indented.
  std::map<std::string, std::vector<std::string>> got, expected;
  std::string person;
  for (const std::string& line : Lines(ReadUtf8(dir / "md.txt"))) {
    if (line.empty() || line == "  title") continue;
    if (line[0] != ' ') person = line;
    else got[person].push_back(line.substr(2));
  }
  for (const std::string& row : ServerRows("SELECT person_id, title FROM books ORDER BY person_id, title")) {
    const auto tab = row.find('\t');
    expected[row.substr(0, tab)].push_back(row.substr(tab + 1));
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
