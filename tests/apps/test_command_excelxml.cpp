// `dravolin export -f excelxml` on the bundled sample database: the workbook is written under
// the format's extension, and with colours and fonts (whose rows wait in a temporary file for
// the style list) to standard output; both are well-formed and hold every customer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "command_runner.h"

using namespace dvl::test;

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(CommandExcelXML, SampleCustomersToAFileAndToStandardOutput) {
  TScratchDir dir;
  const TCommandResult file = RunCommand({"export", "-f", "excelxml", "--title"}, dir.Path());
  ASSERT_EQ(file.Status, 0) << file.Err;
  EXPECT_NE(file.Err.find("Exported 100 records to " + dir / "customers.xml"), std::string::npos) << file.Err;
  const std::string plain = ReadBytes(dir / "customers.xml");

  const TCommandResult styled =
      RunCommand({"export", "-f", "excelxml", "--title", "--option", "ColorsFonts=on", "--style", "Brick", "-o", "-"},
                 dir.Path());
  ASSERT_EQ(styled.Status, 0) << styled.Err;
  { std::ofstream(dir / "styled.xml", std::ios::binary) << styled.Out; }

  for (const auto& [name, bytes] : {std::pair{"customers.xml", plain}, std::pair{"styled.xml", styled.Out}}) {
    EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\"?>\r\n")) << name;
    EXPECT_TRUE(bytes.ends_with("</Workbook>\r\n")) << name;
    EXPECT_EQ(Count(bytes, "<Row>"), 101u) << name;  // the title row and 100 customers
    EXPECT_NE(bytes.find("<Data ss:Type=\"String\">Riverside Hardware &amp; Co.</Data>"), std::string::npos) << name;
    if (::access("/usr/bin/xmllint", X_OK) == 0) {
      EXPECT_EQ(std::system(("/usr/bin/xmllint --noout " + dir / name).c_str()), 0) << name;
    }
  }
  // The brick rows' colours are styles of the list before the worksheet.
  EXPECT_NE(styled.Out.find("ss:Pattern=\"Solid\"/></Style>"), std::string::npos);
  EXPECT_LT(styled.Out.find("</Styles>"), styled.Out.find("<Worksheet"));
}
