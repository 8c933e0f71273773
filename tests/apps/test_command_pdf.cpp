// `dravolin export -f pdf` on the bundled sample database: a PDF document under the format's
// extension that qpdf accepts, with the customers' texts, a master/detail run and a landscape
// page, and a note about the fonts that stood in for missing families.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

// Exports the sample customers to PDF three times and checks each result from the outside in. The
// command's messages and the first and last bytes of the file come first and need no other
// program. After that qpdf judges the structure, pdftotext supplies the words and pdfinfo the page
// size, each through a file in the scratch folder.
TEST(CommandPdf, SampleCustomersAsPdf) {
  // The page size is matched by its second number, the height: 792 points for an upright page, 612
  // for a landscape one.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* pageSize;
    const char* text;
  } cases[] = {
      {"plain", {"export", "-f", "pdf", "--title"}, " x 792 pts", "Riverside Hardware & Co."},
      {"detail",
       {"export", "-f", "pdf", "--title", "--detail",
        "SELECT OrderID, ShipVia, Total FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID"},
       " x 792 pts",
       "Speedy Express"},
      {"landscape", {"export", "-f", "pdf", "--set", "PageSetup.Orientation=emLandscape"}, " x 612 pts", "Lyon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchDir dir;
    const TCommandResult r = RunCommand(c.args, dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    // No -o is given, so the name customers.pdf is the command's own choice. The detail case also
    // reports 100 records, so detail rows are not counted.
    EXPECT_NE(r.Err.find("Exported 100 records to " + dir / "customers.pdf"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("dravolin: note: font Arial -> Liberation Sans"), std::string::npos) << r.Err;
    const std::string bytes = ReadBytes(dir / "customers.pdf");
    EXPECT_EQ(bytes.substr(0, 8), "%PDF-1.2");
    EXPECT_EQ(bytes.substr(bytes.size() - 7), "%%EOF\r\n");

    // GTEST_SKIP leaves the whole test, so a missing tool also ends the cases still to come.
    for (const char* tool : {"/usr/bin/qpdf", "/usr/bin/pdftotext", "/usr/bin/pdfinfo"})
      if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    const std::string pdf = dir / "customers.pdf";
    // Both output streams go to check.txt, so that the search for warnings below sees what qpdf
    // writes to stderr.
    ASSERT_EQ(std::system(("/usr/bin/qpdf --check " + pdf + " > " + (dir / "check.txt") + " 2>&1").c_str()), 0)
        << ReadBytes(dir / "check.txt");
    EXPECT_EQ(ReadBytes(dir / "check.txt").find("WARNING"), std::string::npos) << ReadBytes(dir / "check.txt");
    ASSERT_EQ(std::system(("/usr/bin/pdftotext -layout " + pdf + " " + (dir / "text.txt")).c_str()), 0);
    EXPECT_NE(ReadBytes(dir / "text.txt").find(c.text), std::string::npos);
    ASSERT_EQ(std::system(("/usr/bin/pdfinfo " + pdf + " > " + (dir / "info.txt")).c_str()), 0);
    EXPECT_NE(ReadBytes(dir / "info.txt").find(c.pageSize), std::string::npos) << ReadBytes(dir / "info.txt");
  }
}
