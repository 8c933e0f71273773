// `dravolin export -f xls` on the bundled sample database, with the version as a property: each
// plain stream starts with its version's BOF, ends with EOF, and xlrd reads the customers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "command_runner.h"

using namespace dvl::test;

TEST(CommandXls, SampleCustomersInEveryPlainStreamVersion) {
  const struct {
    const char* version;
    std::string bof;
  } cases[] = {{"exvExcel2", std::string("\x09\0\x04\0", 4)},
               {"exvExcel3", std::string("\x09\x02\x06\0", 4)},
               {"exvExcel4", std::string("\x09\x04\x06\0", 4)},
               {"exvExcel5", std::string("\x09\x08\x08\0", 4)}};
  for (const auto& c : cases) {
    TScratchDir dir;
    const TCommandResult r =
        RunCommand({"export", "-f", "xls", "--set", std::string("Version=") + c.version, "--title", "-o", "out.xls"},
                   dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("Exported 100 records to " + dir / "out.xls"), std::string::npos) << r.Err;
    // Letters outside code page 1252 and the pictures' long base64 are changed.
    EXPECT_NE(r.Err.find("values were changed"), std::string::npos) << r.Err;
    const std::string bytes = ReadBytes(dir / "out.xls");
    ASSERT_GE(bytes.size(), 8u) << c.version;
    EXPECT_EQ(bytes.substr(0, 4), c.bof) << c.version;
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x0A\0\0\0", 4)) << c.version;

    if (::access("/usr/bin/python3", X_OK) != 0) continue;
    const std::string script =
        "import xlrd; s = xlrd.open_workbook('" + dir / "out.xls" +
        "').sheet_by_index(0); assert s.nrows == 101, s.nrows; "
        "assert s.cell_value(0, 0) == 'CustomerID'; assert s.cell_value(1, 1) == 'Riverside Hardware & Co.'";
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"" + script + "\"").c_str()), 0) << c.version;
  }
}
