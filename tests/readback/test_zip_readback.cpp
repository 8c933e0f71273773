// ZIP archives read back by Info-ZIP's unzip (unzip -t) and Python's zipfile (testzip, then
// every member's bytes compared with what was written): archives written to a file and to a
// stream that cannot seek, stored, deflated and deflated on several threads, with an empty
// member, binary bytes, a member of many blocks, and one archive of more than 65 535 members
// (ZIP64 end records). An archive with a wrong CRC fails unzip -t and our reader alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvlzipfile.h"

using namespace dvl;
namespace fs = std::filesystem;

namespace {

// Tests the archive with zipfile, then compares each member with line i of the expected file
// (the member's bytes in hexadecimal). Prints "TEST <first bad member or None>", then
// "OK i name" or "DIFF i name" per member, in the archive's order.
constexpr const char* kCheck = R"(import sys, zipfile
archive, expected, out = sys.argv[1:4]
wants = [bytes.fromhex(l) for l in open(expected).read().split('\n')]
lines = []
with zipfile.ZipFile(archive) as z:
    lines.append('TEST %s' % z.testzip())
    for i, info in enumerate(z.infolist()):
        lines.append(('OK %d %s' if z.read(info) == wants[i] else 'DIFF %d %s') % (i, info.filename))
open(out, 'w').write('\n'.join(lines) + '\n')
)";

// A file stream that says it cannot seek, as a pipe would: the archive gets data descriptors.
class TForwardFileStream : public TStream {
 public:
  explicit TForwardFileStream(TFileStream& file) : FFile(file) {}
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* b, std::int64_t n) override { return FFile.Write(b, n); }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    if (offset == 0 && origin == soCurrent) return FFile.Position();
    throw EStreamError("Cannot seek in a pipe");
  }
  void SetSize(std::int64_t) override { throw EStreamError("Cannot truncate a pipe"); }

 private:
  TFileStream& FFile;
};

std::string Noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

std::string Sheet(std::size_t n) {
  std::string s;
  for (int r = 1; s.size() < n; ++r) s += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r * 31) + "</v></c></row>\n";
  return s;
}

class ZipReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program("/usr/bin/python3", "python3"), dvltest::Program("unzip", "unzip"));
    dir = fs::temp_directory_path() / ("dvl_zip_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Runs both readers on the archive; the expected members are written beside it.
  void ExpectReadsBack(const fs::path& archive, const std::vector<std::string>& members) {
    const fs::path expected = dir / (archive.stem().string() + "_expected.txt");
    {
      std::ofstream hex(expected);
      static const char digits[] = "0123456789abcdef";
      for (const std::string& m : members) {
        std::string line;
        for (unsigned char c : m) (line += digits[c >> 4]) += digits[c & 15];
        hex << line << '\n';
      }
    }
    EXPECT_EQ(RunProgram({"unzip", "-t", "-qq", archive.string()}), 0) << "unzip -t " << archive;
    const fs::path out = dir / (archive.stem().string() + "_zipfile.txt");
    ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c", kCheck, archive.string(), expected.string(), out.string()}), 0)
        << archive;
    std::string want = "TEST None\n";
    for (std::size_t i = 0; i < members.size(); ++i) want += "OK " + std::to_string(i) + " " + names[i] + "\n";
    EXPECT_EQ(dvltest::ReadFile(out.string()), want) << archive;
  }

  fs::path dir;
  std::vector<std::string> names;
};

}  // namespace

TEST_F(ZipReadback, EveryWayOfWritingReadsBack) {
  const std::vector<std::string> data = {"", Sheet(2'500'000), Noise(600'000, 7), std::string("\x00\xFF\r\n\xC3", 5),
                                         Sheet(100), ""};
  names = {"empty.txt", "xl/worksheets/sheet1.xml", "xl/media/image1.png", "binary.bin", "docProps/app.xml",
           "streamed-empty.xml"};
  struct TWay {
    const char* File;
    bool Pipe;
    int Level;
    int Threads;
  };
  for (const TWay way : {TWay{"file-deflated.zip", false, 6, 1}, TWay{"pipe-deflated.zip", true, 6, 1},
                         TWay{"file-stored.zip", false, 0, 1}, TWay{"pipe-stored.zip", true, 0, 1},
                         TWay{"file-parallel.zip", false, 6, 4}, TWay{"pipe-parallel.zip", true, 3, 4}}) {
    SCOPED_TRACE(way.File);
    const fs::path path = dir / way.File;
    {
      TFileStream file(path.string(), fmCreate);
      TForwardFileStream pipe(file);
      TZipWriter w(way.Pipe ? static_cast<TStream&>(pipe) : file);
      ASSERT_EQ(w.Seekable(), !way.Pipe);
      w.SetCompressionLevel(way.Level);
      w.SetThreadCount(way.Threads);
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (i == 0 || i == 3 || i == 4) {
          w.AddMember(names[i], data[i]);
        } else {
          TStream& s = w.BeginMember(names[i]);
          s.WriteString(data[i]);
          w.EndMember();
        }
      }
      w.Finish();
      file.Close();
    }
    ExpectReadsBack(path, data);
  }
}

TEST_F(ZipReadback, ArchiveObjectAndZip64EndRecordsReadBack) {
  TZipArchive a;
  names = {"word/document.xml", "word/media/", "docProps/core.xml"};
  a.SetUncompressed(a.AddFile(names[0]), Sheet(50'000));
  a.AddFile(names[1], ZipDirectoryAttribute);
  TStringStream core("<core/>");
  a.WriteUncompressedStreamToFile(a.AddFile(names[2]), core);
  const fs::path small = dir / "object.zip";
  a.SaveToFile(small.string());
  ExpectReadsBack(small, {Sheet(50'000), "", "<core/>"});

  const fs::path many = dir / "many.zip";
  std::vector<std::string> data;
  names.clear();
  {
    TFileStream file(many.string(), fmCreate);
    TZipWriter w(file);
    for (int i = 0; i < 66'000; ++i) {
      names.push_back("m/" + std::to_string(i) + ".txt");
      data.push_back(std::to_string(i * 3));
      w.AddMember(names.back(), data.back());
    }
    w.Finish();
    file.Close();
  }
  ExpectReadsBack(many, data);
}

// A member of more than 4 GiB, streamed onto a file and onto a stream that cannot seek: its
// sizes go into ZIP64 fields (the patched local header, or a data descriptor of 64-bit sizes,
// and the central directory). unzip -t inflates it whole and checks its CRC, zipfile finds
// its size and the member after it, and so does our reader, which checks the CRC too.
TEST_F(ZipReadback, MemberPastFourGiBGetsZip64Sizes) {
  const std::uint64_t size = (std::uint64_t{4} << 30) + 12345;
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(i >> 12);
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    const fs::path path = dir / (pipe ? "big-pipe.zip" : "big-file.zip");
    {
      TFileStream file(path.string(), fmCreate);
      TForwardFileStream forward(file);
      TZipWriter w(pipe ? static_cast<TStream&>(forward) : file);
      w.SetCompressionLevel(1);
      w.SetThreadCount(8);
      w.AddMember("before.txt", "small");
      TStream& s = w.BeginMember("big.bin");
      for (std::uint64_t left = size; left > 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, block.size());
        s.WriteBuffer(block.data(), static_cast<std::int64_t>(n));
        left -= n;
      }
      w.EndMember();
      w.AddMember("after.txt", "also small");
      w.Finish();
      EXPECT_EQ(w.Entries()[1].UncompressedSize, size);
      file.Close();
    }
    EXPECT_EQ(RunProgram({"unzip", "-t", "-qq", path.string()}), 0);
    const fs::path out = dir / "big.txt";
    ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                          "import sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.argv[1])\n"
                          "open(sys.argv[2], 'w').write('%d %s' % (z.getinfo('big.bin').file_size, "
                          "z.read('after.txt').decode()))",
                          path.string(), out.string()}),
              0);
    EXPECT_EQ(dvltest::ReadFile(out.string()), std::to_string(size) + " also small");
    if (pipe) continue;  // our reader inflates the same bytes: once is enough
    TZipArchive a;
    a.SetMaxUncompressedSize(size);
    a.LoadFromFile(path.string());
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a.GetFileSize(1, true), size);
    EXPECT_EQ(a.GetUncompressed(2), "also small");
  }
}

// A flipped CRC: unzip reports the archive, and our reader names the member and the file.
TEST_F(ZipReadback, DamagedArchivesAreRefusedAsZipfileRefusesThem) {
  TMemoryStream out;
  {
    TZipWriter w(out);
    w.AddMember("aa/evil.txt", Sheet(3000));
    w.Finish();
  }
  std::string bytes(out.View());
  bytes[14] ^= 0x55;                          // the local CRC
  bytes[bytes.rfind("PK\x01\x02") + 16] ^= 0x55;  // the directory's CRC
  const fs::path crc = dir / "crc.zip";
  std::ofstream(crc, std::ios::binary) << bytes;
  EXPECT_NE(RunProgram({"unzip", "-t", "-qq", crc.string()}), 0);
  TZipArchive a;
  try {
    a.LoadFromFile(crc.string());
    FAIL() << "a wrong CRC was accepted";
  } catch (const EZipFileCRCError& e) {
    EXPECT_NE(std::string(e.what()).find("CRC Error in \"aa/evil.txt\"."), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(crc.string()), std::string::npos) << e.what();
  }
}
