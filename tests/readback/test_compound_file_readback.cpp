// Compound files read back by olefile at its strictest (every defect, even an unsure one, is
// an error): streams on both sides of the 4096-byte mini-stream cut-off and past the 109 FAT
// sectors the header can list, names of every length and case, every stream's bytes equal;
// and the two property-set streams read by olefile's metadata parser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CompoundFile.h"
#include "platform/PropertySet.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"
#include "tests/common/TestFiles.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Opens FILE at olefile's strictest level and prints "D difat-sector-count", then per stream
// "S name-hex EQ|NE size" comparing its bytes with the file EXPECTED/name-hex (or "S name-hex
// MISSING"), then, when asked, "M key value-hex" for the metadata olefile reads.
constexpr const char* kReader = R"(import os, sys, olefile
path, expected, meta, out = sys.argv[1:5]
ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_UNSURE)
lines = ['D %d' % ole.num_difat_sectors]
for e in ole.parsing_issues: lines.append('I ' + str(e))
for parts in ole.listdir(streams=True, storages=False):
    name = '/'.join(parts)
    key = name.encode('utf-8').hex()
    data = ole.openstream(parts).read()
    want = os.path.join(expected, key)
    if not os.path.exists(want): lines.append('S %s MISSING' % key); continue
    ok = open(want, 'rb').read() == data
    lines.append('S %s %s %d' % (key, 'EQ' if ok else 'NE', len(data)))
if meta == 'yes':
    m = ole.get_metadata()
    for k in ('title', 'author', 'last_saved_by', 'creating_application'):
        v = getattr(m, k)
        lines.append('M %s %s' % (k, v.hex() if v else '-'))
    lines.append('M codepage %d' % (m.codepage & 0xFFFF))
    lines.append('M codepage_doc %d' % (m.codepage_doc & 0xFFFF))
    for k in ('create_time', 'last_saved_time'):
        lines.append('M %s %s' % (k, getattr(m, k).isoformat().encode().hex()))
    lines.append('M security %d' % m.security)
with open(out, 'w') as f: f.write('\n'.join(lines) + '\n')
)";

// The digits are lower case to match Python's hex(), since the results are compared with the
// reader's keys and used as file names. Bytes are taken as unsigned so that 0xC3 gives "c3" and
// not a negative index.
std::string Hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Without the i >> 9 term the bytes would repeat every 256, making all 512-byte blocks of a stream
// alike, and sectors read in the wrong order would go unnoticed. The seed shifts the pattern so
// that streams differ from each other.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

class CompoundFileReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::PythonModule("olefile", "python3-olefile"));
    // The process id and the test name keep parallel runs out of each other's directories.
    dir = std::filesystem::temp_directory_path() /
          ("dvl_cfb_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "expected");
    script = (dir / "read_cfb.py").string();
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(script) << kReader;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes the streams into a compound file, has olefile read it; the reader's lines.
  std::map<std::string, std::string> WriteAndRead(const std::vector<std::pair<std::string, std::string>>& streams,
                                                  bool metadata) {
    const std::string file = (dir / "test.cfb").string();
    {
      // The inner block ends the compound file and then the stream under it before the reader
      // opens the file. Commit must come before Close, as cf is built on out.
      TFileStream out(file, fmCreate);
      TCompoundFile cf(out);
      for (const auto& [name, data] : streams) {
        cf.CreateStream(name).WriteString(data);
        // The expected bytes go into a file named by the hexadecimal stream name, the same key the
        // reader builds, so control characters such as \x05 never reach a file name.
        std::ofstream(dir / "expected" / Hex(name), std::ios::binary) << data;
      }
      cf.Commit();
      out.Close();
    }
    const std::string lines = (dir / "lines.txt").string();
    // At this level olefile raises on a defect, which ends the script with a non-zero status and
    // fails here.
    EXPECT_EQ(0, RunProgram({kPython, script, file, (dir / "expected").string(), metadata ? "yes" : "no", lines}));
    std::map<std::string, std::string> result;
    std::stringstream in(ReadFile(lines));
    for (std::string line; std::getline(in, line);) {
      // "D count" and "I message" by their letter, "S name" and "M key" by both words.
      const auto blank = line[0] == 'D' || line[0] == 'I' ? 1 : line.find(' ', 2);
      // Issues get the map's current size in their key, so a second message doesn't overwrite the
      // first. Other lines split at the blank: "S 61 EQ 5" becomes key "S 61" with value "EQ 5",
      // and "D 1" becomes key "D" with value "1".
      if (line[0] == 'I') result["I" + std::to_string(result.size())] = line;
      else result[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return result;
  }

  std::filesystem::path dir;
  std::string script;
};

TEST_F(CompoundFileReadback, StreamsOfEverySizeAndName) {
  struct TCase {
    const char* What;
    std::vector<std::size_t> Sizes;
    bool Difat;
  };
  // The first row also straddles 64 bytes, the size of a mini sector. In the second, 8 MiB takes
  // 16384 sectors of 512 bytes; at 128 entries per FAT sector that is 128 FAT sectors, more than
  // the 109 in the header, so DIFAT sectors are needed.
  const TCase cases[] = {
      {"around the mini-stream cut-off", {0, 1, 63, 64, 4095, 4096, 4097, 20000}, false},
      {"past 109 FAT sectors", {8u << 20, 100, 4096}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::pair<std::string, std::string>> streams;
    // The last name has 31 characters, the longest the format allows. The others mix case, length
    // and non-ASCII letters, which matters because the directory is ordered by name.
    const char* names[] = {"Workbook", "\x05SummaryInformation", "a", "B", "Ab", "z\xc3\xa9\xe2\x82\xac",
                           "\xd0\x9b\xd0\xb8\xd1\x81\xd1\x82", "1234567890123456789012345678901"};
    // Runs to the longer of the two lists and cycles through the shorter. With three sizes and
    // eight names, streams 0, 3 and 6 are the 8 MiB ones. A name used again gets its index
    // appended to stay unique.
    for (std::size_t i = 0; i < c.Sizes.size() || i < std::size(names); ++i)
      streams.emplace_back(names[i % std::size(names)] + (i >= std::size(names) ? std::to_string(i) : ""),
                           Pattern(c.Sizes[i % c.Sizes.size()], static_cast<unsigned>(i)));
    const auto lines = WriteAndRead(streams, false);
    EXPECT_EQ(c.Difat, lines.at("D") != "0") << "DIFAT sectors: " << lines.at("D");
    for (const auto& [key, value] : lines) EXPECT_NE('I', key[0]) << value;
    // A stream the reader didn't list compares as an empty text, so it fails by name instead of
    // throwing from at().
    for (const auto& [name, data] : streams)
      EXPECT_EQ("EQ " + std::to_string(data.size()), lines.count("S " + Hex(name)) ? lines.at("S " + Hex(name)) : "")
          << name;
    // One line per stream plus the "D" line; a stream that was never written would raise the
    // count.
    EXPECT_EQ(streams.size() + 1, lines.size());
  }
}

TEST_F(CompoundFileReadback, PropertySetsReadByOlefile) {
  TDocumentProperties p;
  // Mixes two-, three- and four-byte UTF-8 sequences, the last being a character outside the
  // 16-bit range.
  p.Title = "Ums\xc3\xa4tze \xd0\x9b\xd0\xb8\xd1\x81\xd1\x82 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  p.Author = "J\xc3\xb6rg";
  p.Application = "Dravolin";
  p.Created = 1700000000;
  // 61 seconds later, so both the minute and the second differ from the creation time and swapped
  // fields would show.
  p.Saved = 1700000061;
  p.PartsHeading = "Worksheets";
  p.Parts = {"Sheet1", "Kunden"};
  const auto lines = WriteAndRead({{std::string(SummaryInformationStreamName), SummaryInformationBytes(p)},
                                   {std::string(DocSummaryInformationStreamName), DocSummaryInformationBytes(p)}},
                                  true);
  EXPECT_EQ(Hex(p.Title), lines.at("M title"));
  EXPECT_EQ(Hex(p.Author), lines.at("M author"));
  // Only the author is set above; the writer also stores it as the last person to save.
  EXPECT_EQ(Hex(p.Author), lines.at("M last_saved_by"));
  EXPECT_EQ(Hex(p.Application), lines.at("M creating_application"));
  // 65001 is the code page number of UTF-8. It doesn't fit a signed 16-bit property and can come
  // back as -535, which is why the reader masks it with 0xFFFF.
  EXPECT_EQ("65001", lines.at("M codepage"));
  EXPECT_EQ("65001", lines.at("M codepage_doc"));
  // 1700000000 seconds after 1970 in UTC. The reader sends the time as hexadecimal, hence Unhex.
  EXPECT_EQ("2023-11-14T22:13:20", Unhex(lines.at("M create_time")));
  EXPECT_EQ("2023-11-14T22:14:21", Unhex(lines.at("M last_saved_time")));
  EXPECT_EQ("0", lines.at("M security"));
  for (const auto& [key, value] : lines) EXPECT_NE('I', key[0]) << value;
}

}  // namespace
