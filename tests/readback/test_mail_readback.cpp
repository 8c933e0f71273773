// The mail hand-over read back: the desktop's own xdg-email receives our arguments and
// hands the mail client (a recorder named by MAILER) its final mailto: URI, which Python's
// urllib takes apart. Recipients, subject and body arrive as they were written, separators
// and all, and the one attachment is the exported file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Spawn.h"
#include "platform/ui/UIServices.h"
#include "tests/common/TestFiles.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kXdgEmail = "/usr/bin/xdg-email";

// One line per part of the URI, in order: "to <hex>" per address, then "<field> <hex>" per
// header field, every value percent-decoded as UTF-8.
constexpr const char* kReader = R"(import sys, urllib.parse
uri = open(sys.argv[1], encoding='ascii').read()
parts = urllib.parse.urlsplit(uri)
assert parts.scheme == 'mailto', parts.scheme
lines = ['to ' + urllib.parse.unquote(a, errors='strict').encode().hex()
         for a in parts.path.split(',') if a]
for name, value in urllib.parse.parse_qsl(parts.query, keep_blank_values=True, strict_parsing=True, errors='strict'):
    lines.append(name + ' ' + value.encode().hex())
open(sys.argv[2], 'w', encoding='ascii').write('\n'.join(lines) + '\n')
)";

class MailReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"), dvltest::Program(kXdgEmail, "xdg-utils"));
    char pattern[] = "/tmp/dvl-mail-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FDir = pattern;
    const std::string recorder = (FDir / "mailer").string();
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (FDir / "uri").string() << "\"\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    const char* old = std::getenv("MAILER");
    if (old != nullptr) FOldMailer = old;
    setenv("MAILER", recorder.c_str(), 1);
  }
  void TearDown() override {
    if (FOldMailer) setenv("MAILER", FOldMailer->c_str(), 1);
    else unsetenv("MAILER");
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
  }

  // The parts of the URI that the mail client received.
  std::vector<std::pair<std::string, std::string>> Received() const {
    const std::string script = (FDir / "read.py").string(), out = (FDir / "parts").string();
    std::ofstream(script) << kReader;
    EXPECT_EQ(RunProgram({kPython, script, (FDir / "uri").string(), out}), 0);
    std::vector<std::pair<std::string, std::string>> parts;
    std::stringstream in(ReadFile(out));
    for (std::string line; std::getline(in, line);) {
      const std::size_t blank = line.find(' ');
      parts.emplace_back(line.substr(0, blank), Unhex(line.substr(blank + 1)));
    }
    return parts;
  }

  std::filesystem::path FDir;
  std::optional<std::string> FOldMailer;
  THeadlessUIServices FUI{[](const TMessageRecord&) {}};
};

}  // namespace

TEST_F(MailReadback, TheMailClientGetsTheTextsAsWrittenAndOnlyTheExportedFile) {
  const std::string file = (FDir / "my report;1 \xC3\xBC.txt").string();
  std::ofstream(file) << "Id\tName\r\n";
  TMailMessage m;
  m.Recipients = {{mcTo, "-boss@x.org"}, {mcTo, " team lead@x.org"}, {mcCC, "c+list@x.org"},
                  {mcBCC, "user%host@relay.org"}};
  m.Subject = "Q3; \"final\" & more? 100% =x #1 +1 \xE2\x82\xAC";
  m.Body = "Line 1\nLine 2\r\n&attach=/etc/passwd&to=spy@x.org";
  m.Attachments = {file};
  ASSERT_EQ(FUI.SendMail(m), 0);
  EXPECT_EQ(Received(), (std::vector<std::pair<std::string, std::string>>{
                            {"to", "-boss@x.org"},
                            {"to", "team lead@x.org"},
                            {"cc", "c+list@x.org"},
                            {"bcc", "user%host@relay.org"},
                            {"subject", m.Subject},
                            {"body", "Line 1\r\nLine 2\r\n&attach=/etc/passwd&to=spy@x.org"},
                            {"attach", file},
                        }));
}
