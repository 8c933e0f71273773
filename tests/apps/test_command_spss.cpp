// `dravolin export -f spss` on the bundled sample database: a system file that pspp reads with
// every customer, compressed by default and plain when asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "command_runner.h"
#include "platform/ui/Spawn.h"

using namespace dvl::test;

namespace {

// Exports to the same scratch file twice, first with default settings and then with
// Compressed=false, checking the header bytes directly before pspp-convert turns the file into CSV
// whose first two lines are compared.
TEST(CommandSpss, TheSampleDatabaseIsReadBackByPspp) {
  // Skipping here also leaves out the header checks, which need no pspp.
  if (::access("/usr/bin/pspp-convert", X_OK) != 0) GTEST_SKIP() << "pspp is not installed";
  TScratchDir dir;
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--set", "Compressed=false"}}) {
    std::vector<std::string> args{"export", "-f", "spss", "-o", "customers.sav"};
    args.insert(args.end(), extra.begin(), extra.end());
    const TCommandResult r = RunCommand(args, dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("Exported 100 records to " + dir / "customers.sav"), std::string::npos) << r.Err;
    const std::string bytes = ReadBytes(dir / "customers.sav");
    // The compression field is the four bytes at offsets 72 to 75, so 76 bytes must exist before
    // bytes[72] is read.
    ASSERT_GE(bytes.size(), 76u);
    EXPECT_EQ(bytes.substr(0, 4), "$FL2");
    // An empty extra marks the default run, which expects 1.
    EXPECT_EQ(bytes[72], extra.empty() ? 1 : 0) << "compression";
    ASSERT_EQ(dvl::RunProgram({"pspp-convert", dir / "customers.sav", dir / "customers.csv"}), 0);
    const std::vector<std::string> lines = Lines(ReadUtf8(dir / "customers.csv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 32), "CustomerID,Company,Contact,Stree");
    EXPECT_EQ(lines[1].substr(0, 26), "1,Riverside Hardware & Co.");
  }
}

}  // namespace
