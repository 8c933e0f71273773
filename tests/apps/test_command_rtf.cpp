// `dravolin export -f rtf` on the bundled sample database: the customers as one table, one
// row per customer, with their pictures and their non-ASCII text escaped, in a 7-bit file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "command_runner.h"

using namespace dvl::test;

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(CommandRtf, SampleDatabaseToRtf) {
  TScratchDir dir;
  const TCommandResult r = RunCommand({"export", "-f", "rtf", "-o", "c.rtf", "--option", "soColorsFonts=on"}, dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("Exported 100 records to " + dir / "c.rtf"), std::string::npos) << r.Err;
  const std::string bytes = ReadBytes(dir / "c.rtf");
  EXPECT_EQ(bytes.rfind("{\\rtf1\\ansi\\ansicpg1252\\uc1\r\n{\\fonttbl{\\f0\\fnil ", 0), 0u);
  EXPECT_EQ(bytes.substr(bytes.size() - 5), "\\par}");
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  // Customer 3 is Café "Le Rêve"; one is the Smile Shop with its emoji as a surrogate pair.
  EXPECT_NE(bytes.find(" Caf\\u233\\'e9 \"Le R\\u234\\'eave\"}\\cell"), std::string::npos);
  EXPECT_NE(bytes.find("Smile Shop \\u-10179\\'3f\\u-8704\\'3f}\\cell"), std::string::npos);
  EXPECT_EQ(Count(bytes, "\\row\r\n"), 100u);
  EXPECT_EQ(Count(bytes, "\\dibitmap"), 90u);  // the customers with a picture
}

}  // namespace
