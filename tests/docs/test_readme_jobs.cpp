// The README's common jobs run as users type them: every line of the block after
// "<!-- readme-jobs -->" runs through bash (pipes and all) in one scratch folder, in order, with
// the built command first on PATH, and succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/command_runner.h"
#include "tests/common/TestFiles.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ReadmeJobs() {
  std::ifstream in(fs::path(DVL_SOURCE_DIR) / "README.md");
  std::vector<std::string> jobs;
  std::string line;
  bool marked = false, inBlock = false;
  while (std::getline(in, line)) {
    if (line == "<!-- readme-jobs -->") {
      marked = true;
      continue;
    }
    if (!marked) continue;
    if (line.rfind("```", 0) == 0) {
      if (inBlock) break;
      inBlock = true;
      continue;
    }
    if (inBlock && !line.empty()) jobs.push_back(line);
  }
  return jobs;
}

// Single quotes for bash, whatever the text holds.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(ReadmeJobs, EveryCommonJobRunsOnTheSampleDatabase) {
  const std::vector<std::string> jobs = ReadmeJobs();
  ASSERT_GE(jobs.size(), 10u) << "the README's common jobs were not found";
  dvl::test::TScratchDir dir;
  const std::string bin = fs::path(DVL_COMMAND_PATH).parent_path().string();
  for (const std::string& job : jobs) {
    SCOPED_TRACE(job);
    ASSERT_EQ(job.rfind("dravolin ", 0) == 0 || job.rfind("printf ", 0) == 0, true) << "not a command line";
    const std::string out = (fs::path(dir.Path()) / "job.out").string();
    const std::string command = "cd " + ShellQuoted(dir.Path()) + " && PATH=" + ShellQuoted(bin) +
                                ":\"$PATH\" bash -c " + ShellQuoted(job) + " > " + ShellQuoted(out) + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << dvltest::ReadFile(out);
  }
  // The jobs wrote what they say.
  for (const char* name : {"cities.csv", "products.txt", "orders.csv", "orders001.csv", "report.htm", "new.db",
                           "customers-pg.sql", "customers.ldif", "for-spreadsheets.csv", "latin1.csv", "zips.json",
                           "customers.dbf", "customers.slk", "customers.wk1", "customers.dvl", "customers-again.csv"})
    EXPECT_TRUE(fs::exists(fs::path(dir.Path()) / name)) << name;
  EXPECT_EQ(dvltest::ReadFile((fs::path(dir.Path()) / "customers.csv").string()),
            dvltest::ReadFile((fs::path(dir.Path()) / "customers-again.csv").string()));
}

}  // namespace
