// `dravolin export -f docx` on the bundled sample database: into a file, with a detail query
// nested in the customers' table, and onto standard output (a pipe, so the package's members
// carry data descriptors); each document is read back by python-docx.
#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"

using namespace dvl::test;

namespace {

// Prints the number of tables of the body, the rows of the first, its third row's second cell
// and the number of tables nested in its cells.
constexpr const char* kSummary = R"(import sys, docx
d = docx.Document(sys.argv[1])
t = d.tables[0]
nested = sum(len(c.tables) for r in t.rows for c in r.cells[1:2])
open(sys.argv[2], 'w', encoding='utf-8').write('%d %d %s %d\n' % (len(d.tables), len(t.rows), t.rows[2].cells[1].text, nested))
)";

std::string Summary(const std::string& docx, const TScratchDir& dir) {
  EXPECT_EQ(dvl::RunProgram({"/usr/bin/python3", "-c", kSummary, docx, dir / "summary.txt"}), 0) << docx;
  return ReadBytes(dir / "summary.txt");
}

TEST(CommandDocx, SampleDatabaseToDocx) {
  DVL_REQUIRE_READERS(dvltest::PythonModule("docx", "python3-docx"));
  TScratchDir dir;
  const std::string cafe = "Caf\xC3\xA9 \"Le R\xC3\xAAve\"";  // customer 3

  TCommandResult r = RunCommand({"export", "-f", "docx", "-o", "c.docx"}, dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("Exported 100 records to " + dir / "c.docx"), std::string::npos) << r.Err;
  EXPECT_EQ(Summary(dir / "c.docx", dir), "1 100 " + cafe + " 0\n");

  // The alias, a detail level nested in the master's rows: each customer with orders gets a
  // row holding the orders' table and a spacer row.
  r = RunCommand({"export", "-f", "word2007", "-o", "d.docx", "--detail",
                  "SELECT OrderID, Total FROM orders WHERE CustomerID = :CustomerID"},
                 dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string detail = Summary(dir / "d.docx", dir);
  EXPECT_EQ(detail.substr(0, 2), "1 ");
  const int rows = std::stoi(detail.substr(2));
  const int nested = std::stoi(detail.substr(detail.rfind(' ') + 1));
  EXPECT_GT(nested, 50);
  EXPECT_EQ(rows, 100 + 2 * nested);

  // Standard output cannot seek: the same document comes out of the pipe.
  r = RunCommand({"export", "-f", "docx", "-o", "-"}, dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_EQ(r.Out.substr(0, 4), std::string("PK\x03\x04"));
  WriteBytes(dir / "piped.docx", r.Out);
  EXPECT_EQ(Summary(dir / "piped.docx", dir), "1 100 " + cafe + " 0\n");
}

}  // namespace
