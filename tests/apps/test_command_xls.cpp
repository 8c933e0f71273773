// `dravolin export -f xls` on the bundled sample database: an Excel 97 workbook in a compound
// file by default, the plain record stream of Excel 2 to 5 when Version names one, a BIFF5
// workbook for Excel 7; a workbook also goes to a pipe (standard output), which cannot seek.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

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

TEST(CommandXls, WorkbookUnlessAnEarlierVersionIsSet) {
  const struct {
    std::vector<std::string> settings;
    bool workbook;
    std::string start;  // the plain stream's BOF record header, or the workbook's stream name
  } cases[] = {
      {{}, true, "Workbook"},
      {{"--set", "Version=exvExcel8"}, true, "Workbook"},
      {{"--set", "Version=exvExcel7"}, true, "Book"},
      {{"--set", "Version=exvExcel5"}, false, std::string("\x09\x08\x08\x00", 4)},
      {{"--set", "Version=exvExcel4"}, false, std::string("\x09\x04\x06\x00", 4)},
      {{"--set", "Version=exvExcel2"}, false, std::string("\x09\x00\x04\x00", 4)},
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
    if (c.workbook) {
      EXPECT_EQ(bytes.substr(0, 8), kCompoundSignature) << what;
      EXPECT_EQ(bytes.size() % 512, 0u) << what;
      EXPECT_TRUE(HasStream(bytes, c.start)) << what;
      EXPECT_TRUE(HasStream(bytes, "\x05SummaryInformation")) << what;
      EXPECT_TRUE(HasStream(bytes, "\x05" "DocumentSummaryInformation")) << what;
    } else {
      EXPECT_EQ(bytes.substr(0, 4), c.start) << what;
    }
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
