// `dravolin export -f xlsx` (and its alias excel2007) on the bundled sample database: a
// workbook that openpyxl reads without a warning, with the customers' numbers as numbers and
// dates as dates; --set reaches the writer's own properties.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

TEST(CommandXlsx, SampleCustomersAsAWorkbook) {
  for (const char* format : {"xlsx", "excel2007"}) {
    TScratchDir dir;
    const TCommandResult r =
        RunCommand({"export", "-f", format, "--title", "--set", "KeyGenerator=Customers", "--set",
                    "SSTOptimizationMode=somUniqueValues", "--set", "FreezeFixed=true"},
                   dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("Exported 100 records to " + dir / "customers.xlsx"), std::string::npos) << r.Err;
    const std::string bytes = ReadBytes(dir / "customers.xlsx");
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");

    if (::access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
      continue;
    const std::string out = dir / "cells.txt";
    const std::string script =
        "import datetime, sys, warnings\n"
        "warnings.simplefilter('error')\n"
        "import openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1])['Customers']\n"
        "rows = list(ws.iter_rows(values_only=True))\n"
        "with open(sys.argv[2], 'w') as o:\n"
        "    o.write('%d %s %s %s %s\\n' % (len(rows), rows[0][0], type(rows[1][0]).__name__,\n"
        "            type(rows[1][8]).__name__, ws.freeze_panes))\n";
    const std::string py = dir / "read.py";
    WriteBytes(py, script);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + py + " " + dir / "customers.xlsx" + " " + out).c_str()), 0);
    EXPECT_EQ(ReadBytes(out), "101 CustomerID int datetime A2\n") << format;
  }
}

// Onto standard output: the whole workbook, which unzip tests.
TEST(CommandXlsx, OntoStandardOutput) {
  TScratchDir dir;
  const TCommandResult r = RunCommand({"export", "-f", "xlsx", "-o", "-"}, dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_GE(r.Out.size(), 4u);
  EXPECT_EQ(r.Out.substr(0, 4), "PK\x03\x04");
  WriteBytes(dir / "piped.xlsx", r.Out);
  if (::access("/usr/bin/unzip", X_OK) != 0) return;
  EXPECT_EQ(std::system(("/usr/bin/unzip -tqq " + dir / "piped.xlsx" + " >/dev/null").c_str()), 0);
}
