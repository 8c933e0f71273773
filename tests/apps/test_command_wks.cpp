// `dravolin export -f wks` and `-f quattro` on the bundled sample database: the worksheet is
// written under the format's extension, libwps reads all of its records, and the values the
// format could not hold are reported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

TEST(CommandWorksheets, SampleCustomersAsWK1AndWQ1) {
  const struct {
    const char* format;
    const char* file;
    std::string bof;
  } cases[] = {{"wks", "customers.wk1", std::string("\0\0\2\0\4\4", 6)},
               {"quattro", "customers.wq1", std::string("\0\0\2\0\x20\x51", 6)}};
  for (const auto& c : cases) {
    TScratchDir dir;
    const TCommandResult r = RunCommand({"export", "-f", c.format, "--title"}, dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("Exported 100 records to " + dir / c.file), std::string::npos) << r.Err;
    // Line breaks, letters outside the code page and the pictures' long base64 are changed.
    EXPECT_NE(r.Err.find("values were changed"), std::string::npos) << r.Err;
    const std::string bytes = ReadBytes(dir / c.file);
    ASSERT_GE(bytes.size(), 6u) << c.format;
    EXPECT_EQ(bytes.substr(0, 6), c.bof) << c.format;
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\1\0\0\0", 4)) << c.format;  // EOF

    if (::access("/usr/bin/wks2csv", X_OK) != 0) continue;
    const std::string csv = dir / "out.csv";
    ASSERT_EQ(std::system(("/usr/bin/wks2csv -o " + csv + " " + dir / c.file).c_str()), 0) << c.format;
    const std::vector<std::string> lines = Lines(ReadBytes(csv));
    ASSERT_GE(lines.size(), 3u) << c.format;
    EXPECT_EQ(lines[1].substr(0, 23), "\"CustomerID\",\"Company\",") << c.format;  // after libwps's column line
    EXPECT_EQ(lines[2].substr(0, 31), "\"1\",\"Riverside Hardware & Co.\",") << c.format;
    std::size_t rows = 0;
    for (const std::string& line : lines) rows += !line.empty();
    EXPECT_EQ(rows, 102u) << c.format;  // column line, title row, 100 customers
  }
}
