// `dravolin export -f sylk` and `-f dif` on the bundled sample database: the whole customers
// table in UTF-8 (the formats' form of the command's Unicode default), with the line breaks
// that the formats cannot hold reported as changed values.
#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"

using namespace dvl::test;

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(CommandSylkDif, SampleDatabaseToSylkAndDif) {
  TScratchDir dir;
  const struct {
    const char* Format;
    const char* File;
    std::string Start, End, Cafe;  // Café "Le Rêve" is customer 3
    const char* PerRecord;
  } cases[] = {
      {"sylk", "c.slk", "ID;PDravolin 5.0 (b75);N;E\r\nB;Y101;X18\r\n", "\r\nE\r\n",
       "C;Y3;X2;K\"Caf\xC3\xA9 \"Le R\xC3\xAAve\"\"\r\n", "C;Y"},
      {"dif", "c.dif", "TABLE\r\n0,1\r\n\"Dravolin 5.0 (b75)\"\r\nVECTORS\r\n0,18\r\n", "\r\n-1,0\r\nEOD\r\n",
       "1,0\r\n\"Caf\xC3\xA9 \"\"Le R\xC3\xAAve\"\"\"\r\n", "BOT\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    const TCommandResult r = RunCommand({"export", "-f", c.Format, "-o", c.File}, dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find("Exported 100 records to " + dir / c.File), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("with control characters the format cannot hold replaced"), std::string::npos) << r.Err;
    const std::string bytes = ReadBytes(dir / c.File);
    EXPECT_EQ(bytes.substr(0, c.Start.size()), c.Start);
    ASSERT_GE(bytes.size(), c.End.size());
    EXPECT_EQ(bytes.substr(bytes.size() - c.End.size()), c.End);
    EXPECT_NE(bytes.find(c.Cafe), std::string::npos);
    // 16 cells per record in SYLK, one tuple per record in DIF.
    EXPECT_EQ(Count(bytes, c.PerRecord), std::string(c.Format) == "sylk" ? 1600u : 100u);
  }
}

}  // namespace
