// `dravolin export -f xls` on the bundled sample database, with the version as a property: each
// plain stream starts with its version's BOF, ends with EOF, and xlrd reads the customers; by
// default, and for Excel 7 and later, a workbook in a compound file, which also goes to a pipe
// (standard output), which cannot seek.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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

namespace {

const std::string kCompoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// Whether the compound file's directory names a stream (its UTF-16 name).
bool HasStream(const std::string& bytes, const std::string& name) {
  std::string utf16;
  for (const char c : name) {
    utf16 += c;
    utf16 += '\0';
  }
  return bytes.find(utf16 + std::string(2, '\0')) != std::string::npos;
}

}  // namespace

TEST(CommandXls, WorkbookByDefaultAndFromExcel7On) {
  const struct {
    std::vector<std::string> settings;
    std::string stream;  // the workbook stream's name
  } cases[] = {
      {{}, "Workbook"},
      {{"--set", "Version=exvExcel8"}, "Workbook"},
      {{"--set", "Version=exvExcel9"}, "Workbook"},
      {{"--set", "Version=exvExcel7"}, "Book"},
  };
  for (const auto& c : cases) {
    const std::string what = c.settings.empty() ? "default" : c.settings.back();
    TScratchDir dir;
    std::vector<std::string> args = {"export", "-f", "xls", "--title", "-o", "out.xls"};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    const TCommandResult r = RunCommand(args, dir.Path());
    ASSERT_EQ(r.Status, 0) << what << ": " << r.Err;
    EXPECT_NE(r.Err.find("Exported 100 records to " + dir / "out.xls"), std::string::npos) << r.Err;
    const std::string bytes = ReadBytes(dir / "out.xls");
    EXPECT_EQ(bytes.substr(0, 8), kCompoundSignature) << what;
    EXPECT_EQ(bytes.size() % 512, 0u) << what;
    EXPECT_TRUE(HasStream(bytes, c.stream)) << what;
    EXPECT_TRUE(HasStream(bytes, "\x05SummaryInformation")) << what;
    EXPECT_TRUE(HasStream(bytes, "\x05" "DocumentSummaryInformation")) << what;
  }
}

TEST(CommandXls, WorkbookToStandardOutput) {
  TScratchDir dir;
  const TCommandResult file = RunCommand({"export", "-f", "xls", "-o", "out.xls"}, dir.Path());
  ASSERT_EQ(file.Status, 0) << file.Err;
  const TCommandResult piped = RunCommand({"export", "-f", "xls", "-o", "-"}, dir.Path());
  ASSERT_EQ(piped.Status, 0) << piped.Err;
  EXPECT_EQ(piped.Out.substr(0, 8), kCompoundSignature);
  EXPECT_EQ(piped.Out.size(), ReadBytes(dir / "out.xls").size());
}

TEST(CommandXls, AVersionOfTheXmlWorkbooksIsRefused) {
  TScratchDir dir;
  const TCommandResult r = RunCommand({"export", "-f", "xls", "-o", "out.xls", "--set", "Version=exvExcel12"}, dir.Path());
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("exvExcel12"), std::string::npos) << r.Err;
}
