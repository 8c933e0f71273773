// The ZIP writer and reader: archives written every way (seekable or not, stored, deflated,
// deflated on several threads) read back the same; the archive object's member list; and
// hostile or damaged archives refused with an error that names what is wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/StringList.h"
#include "writers/Dvlzipfile.h"

using namespace dvl;

namespace {

// A memory stream that cannot seek, as a pipe: only the current position can be asked.
class TPipeStream : public TMemoryStream {
 public:
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    if (offset == 0 && origin == soCurrent) return TMemoryStream::Seek(0, soCurrent);
    throw EStreamError("Cannot seek in a pipe");
  }
};

// Text that compresses like a sheet, and bytes that do not compress at all.
std::string SheetText(std::size_t size) {
  std::string s;
  for (int row = 1; s.size() < size; ++row)
    s += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
         std::to_string(row * 7919 % 100003) + "</v></c></row>";
  s.resize(size);
  return s;
}
std::string NoiseBytes(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

struct TMember {
  std::string Name;
  std::string Data;
  bool Streamed;
};

std::vector<TMember> Members() {
  std::string binary("\x00\xFF\r\n\xC3\x28 bytes", 12);
  return {
      {"empty.txt", "", false},
      {"empty-streamed.txt", "", true},
      {"[Content_Types].xml", "<Types/>", false},
      {"xl/worksheets/sheet1.xml", SheetText(3'000'000), true},      // many blocks
      {"xl/media/image1.bin", NoiseBytes(700'000), true},           // incompressible
      {"exact.bin", SheetText(256 * 1024 * 2), true},                // ends on a block boundary
      {"small-streamed.xml", SheetText(1000), true},                 // fits in one block
      {"big-whole.xml", SheetText(2'000'000), false},                // whole, large
      {"binary.bin", binary, false},
      {"docs/\xC3\xA9t\xC3\xA9.txt", "accented name", false},
  };
}

void WriteMembers(TZipWriter& w, const std::vector<TMember>& members) {
  for (const TMember& m : members) {
    if (m.Streamed) {
      TStream& s = w.BeginMember(m.Name);
      // uneven pieces, so blocks are cut inside writes
      for (std::size_t at = 0; at < m.Data.size(); at += 77'777)
        s.WriteBuffer(m.Data.data() + at, static_cast<std::int64_t>(std::min<std::size_t>(77'777, m.Data.size() - at)));
      w.EndMember();
    } else {
      w.AddMember(m.Name, m.Data);
    }
  }
  w.Finish();
}

std::uint16_t At16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

}  // namespace

struct TZipWay {
  const char* Name;
  bool Seekable;
  int Level;
  int Threads;
};

class ZipWays : public ::testing::TestWithParam<TZipWay> {};

// Every way of writing gives an archive whose members read back byte for byte, with the
// local headers patched or followed by data descriptors as the stream allows.
TEST_P(ZipWays, MembersReadBackByteForByte) {
  const TZipWay way = GetParam();
  TMemoryStream seekable;
  TPipeStream pipe;
  TStream& out = way.Seekable ? static_cast<TStream&>(seekable) : pipe;
  out.WriteString("PREFIX");  // the archive starts past the stream's start
  const auto members = Members();
  {
    TZipWriter w(out);
    EXPECT_EQ(w.Seekable(), way.Seekable);
    w.SetCompressionLevel(way.Level);
    w.SetThreadCount(way.Threads);
    WriteMembers(w, members);
    // Only members streamed past one block have had their header written before their sizes.
    for (const TLocalFile& e : w.Entries()) {
      const bool descriptor = (e.GeneralPurposeBitFlag & 0x0008) != 0;
      // (with several threads a large whole member is streamed too)
      const bool streamed = e.FileName == "xl/worksheets/sheet1.xml" || e.FileName == "exact.bin" ||
                            e.FileName == "xl/media/image1.bin" || (way.Threads > 1 && e.FileName == "big-whole.xml");
      EXPECT_EQ(descriptor, !way.Seekable && streamed) << e.FileName;
      EXPECT_EQ(e.CompressionMethod, way.Level == 0 ? zmStored : zmDeflated) << e.FileName;
      EXPECT_EQ(e.RelativeOffsetOfLocalHeader >= 6, true);
    }
  }
  TMemoryStream copy;
  copy.WriteString(way.Seekable ? std::string(seekable.View()) : std::string(pipe.View()));
  TZipArchive a;
  a.LoadFromStream(copy);
  ASSERT_EQ(a.Count(), static_cast<int>(members.size()));
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(a.Files(static_cast<int>(i)).FileName, members[i].Name);
    EXPECT_TRUE(a.GetUncompressed(static_cast<int>(i)) == members[i].Data) << members[i].Name;
  }
  EXPECT_EQ(a.Files(0).RelativeOffsetOfLocalHeader, 6u);
  // The UTF-8 flag marks the one name that is not ASCII.
  EXPECT_EQ(a.Files(9).GeneralPurposeBitFlag & 0x0800, 0x0800);
  EXPECT_EQ(a.Files(8).GeneralPurposeBitFlag & 0x0800, 0);
}

INSTANTIATE_TEST_SUITE_P(Zip, ZipWays,
                         ::testing::Values(TZipWay{"SeekableDeflated", true, 6, 1}, TZipWay{"PipeDeflated", false, 6, 1},
                                           TZipWay{"SeekableStored", true, 0, 1}, TZipWay{"PipeStored", false, 0, 1},
                                           TZipWay{"SeekableParallel", true, 6, 4}, TZipWay{"PipeParallel", false, 1, 3},
                                           TZipWay{"SeekableFastest", true, 1, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Parallel blocks are primed with the preceding 32 KiB: the member compresses about as well
// as in one stream, not as independent blocks would.
TEST(ZipWriter, ParallelBlocksKeepTheRatio) {
  // Repeats of one 40 KiB piece: each block's first bytes match only the previous block.
  const std::string piece = NoiseBytes(20 * 1024);
  std::string data;
  while (data.size() < 4'000'000) data += piece;
  auto compressed = [&](int threads) {
    TMemoryStream out;
    TZipWriter w(out);
    w.SetThreadCount(threads);
    TStream& s = w.BeginMember("m");
    s.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    w.EndMember();
    w.Finish();
    return w.Entries()[0].CompressedSize;
  };
  const auto one = compressed(1), four = compressed(4);
  EXPECT_LT(four, one + one / 10 + 1024) << "one thread " << one << ", four threads " << four;
}

TEST(ZipWriter, RefusesBadAndDuplicateNames) {
  TMemoryStream out;
  TZipWriter w(out);
  w.AddMember("xl/workbook.xml", "x");
  for (const char* bad : {"", "../up.xml", "a/../../up.xml", "/etc/passwd", "\\abs", "C:\\win.ini", "a\\..\\b"})
    EXPECT_THROW(w.AddMember(bad, "x"), EZipFileError) << bad;
  try {
    w.AddMember("XL/Workbook.xml", "y");
    FAIL() << "a second member of the same name";
  } catch (const EZipFileError& e) {
    EXPECT_NE(std::string(e.what()).find("is there already"), std::string::npos) << e.what();
  }
  w.BeginMember("open.xml");
  EXPECT_THROW(w.AddMember("other.xml", "x"), EZipFileError);
  w.EndMember();
  EXPECT_THROW(w.EndMember(), EZipFileError);
}

// More than 65 534 members need the ZIP64 end records; the reader finds them.
TEST(ZipWriter, ManyMembersGetZip64EndRecords) {
  TMemoryStream out;
  TZipWriter w(out);
  for (int i = 0; i < 70'000; ++i) w.AddMember("m/" + std::to_string(i), std::to_string(i));
  w.Finish();
  const std::string bytes(out.View());
  const std::size_t end = bytes.size() - 22;
  EXPECT_EQ(At16(bytes, end + 10), 0xFFFF);
  EXPECT_EQ(bytes.substr(end - 20, 4), std::string("PK\x06\x07"));
  TZipArchive a;
  a.LoadFromStream(out);
  ASSERT_EQ(a.Count(), 70'000);
  EXPECT_EQ(a.GetUncompressed(69'999), "69999");
}

// The archive object: members in the order first added, names without letter case, the empty
// member and the empty archive as the format has them.
TEST(ZipArchive, MemberList) {
  TZipArchive a;
  const int i = a.AddFile("word/document.xml");
  a.SetUncompressed(i, "first");
  a.AddFile("docProps/app.xml");
  EXPECT_EQ(a.AddFile("WORD/Document.XML"), i);  // the same member, emptied
  EXPECT_EQ(a.GetFileSize(i, true), 0u);
  EXPECT_EQ(a.Files(i).CompressedData, std::string("\x03\x00", 2));  // empty deflate stream
  EXPECT_EQ(a.Files(i).Crc32, 0u);
  a.SetUncompressed(i, "second");
  TStringStream text("from a stream");
  text.SetPosition(5);
  const int j = a.AddFile("folder/", ZipDirectoryAttribute);
  a.WriteUncompressedStreamToFile(1, text);
  EXPECT_EQ(text.Position(), 5);
  EXPECT_TRUE(a.IsDirectoryFile(j));
  EXPECT_FALSE(a.IsDirectoryFile(i));
  EXPECT_THROW(a.GetUncompressed(3), Exception);
  EXPECT_THROW(a.Files(-1), Exception);

  TMemoryStream out;
  out.WriteString("xyz");
  a.SaveToStream(out);
  TZipArchive b;
  b.LoadFromStream(out);
  TStringList names;
  b.GetFileNames(names);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names[0], "WORD/Document.XML");  // the name it was added with last
  EXPECT_EQ(names[1], "docProps/app.xml");
  EXPECT_EQ(b.DecompressFileName("Word/document.xml"), "second");
  EXPECT_EQ(b.DecompressFileName("docprops/APP.xml"), "a stream");
  EXPECT_EQ(b.DecompressFileName("missing.xml"), "");
  EXPECT_EQ(b.Files(0).RelativeOffsetOfLocalHeader, 3u);
  b.DeleteFile("FOLDER/");
  EXPECT_EQ(b.Count(), 2);
  b.ClearContent();
  EXPECT_EQ(b.Count(), 0);

  TMemoryStream empty;
  empty.WriteString("ab");
  TZipArchive().SaveToStream(empty);
  EXPECT_EQ(empty.Size(), 24);
  EXPECT_EQ(std::string(empty.View().substr(2, 4)), "PK\x05\x06");
  const std::string rec(empty.View().substr(2));
  EXPECT_EQ(rec.substr(8, 4), std::string(4, '\0'));              // both counts 0
  EXPECT_EQ(rec.substr(16, 4), std::string("\x02\x00\x00\x00", 4));  // the directory starts at 2
}

namespace {

// A small valid archive and the offsets of what the corruptions change.
struct TSample {
  std::string Bytes;
  std::size_t Local2 = 0;  // the second member's local header
  std::size_t Central2 = 0;
};

TSample Sample() {
  TMemoryStream out;
  TZipWriter w(out);
  w.AddMember("aa/first.xml", "<first/>");
  w.AddMember("aa/second.xml", SheetText(5000));
  w.Finish();
  TSample s;
  s.Bytes = std::string(out.View());
  s.Local2 = static_cast<std::size_t>(w.Entries()[1].RelativeOffsetOfLocalHeader);
  s.Central2 = s.Bytes.rfind("PK\x01\x02");
  return s;
}

void Put32At(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

}  // namespace

struct THostile {
  const char* Name;
  std::function<void(TSample&)> Damage;
  const char* Message;  // a part of the error's text
  std::uint64_t Limit = std::uint64_t{1} << 30;
};

class ZipHostile : public ::testing::TestWithParam<THostile> {};

TEST_P(ZipHostile, IsRefusedWithAClearError) {
  const THostile& h = GetParam();
  TSample s = Sample();
  h.Damage(s);
  TStringStream in(s.Bytes);
  TZipArchive a;
  a.SetMaxUncompressedSize(h.Limit);
  try {
    a.LoadFromStream(in);
    FAIL() << "the archive was accepted";
  } catch (const EZipFileError& e) {
    EXPECT_NE(std::string(e.what()).find(h.Message), std::string::npos) << e.what();
  }
  EXPECT_EQ(a.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Zip, ZipHostile,
    ::testing::Values(
        THostile{"ClimbingName", [](TSample& s) { ReplaceAll(s.Bytes, "aa/second", "../second"); }, "\"..\""},
        THostile{"AbsoluteName", [](TSample& s) { ReplaceAll(s.Bytes, "aa/second", "/a/second"); }, "absolute path"},
        THostile{"DriveName", [](TSample& s) { ReplaceAll(s.Bytes, "aa/second", "C:\\second"); }, "drive letter"},
        THostile{"WrongCrc",
                 [](TSample& s) {
                   s.Bytes[s.Local2 + 14] ^= 1;
                   s.Bytes[s.Central2 + 16] ^= 1;
                 },
                 "CRC Error in \"aa/second.xml\"."},
        THostile{"LocalDiffersFromDirectory", [](TSample& s) { s.Bytes[s.Local2 + 14] ^= 1; }, "differ from the directory"},
        THostile{"SizeTooSmall",
                 [](TSample& s) {
                   Put32At(s.Bytes, s.Local2 + 22, 4000);
                   Put32At(s.Bytes, s.Central2 + 24, 4000);
                 },
                 "inflates to more than its recorded 4000 bytes"},
        THostile{"SizeTooLarge",
                 [](TSample& s) {
                   Put32At(s.Bytes, s.Local2 + 22, 6000);
                   Put32At(s.Bytes, s.Central2 + 24, 6000);
                 },
                 "not its recorded 6000"},
        THostile{"ImpossibleRatio",
                 [](TSample& s) {
                   Put32At(s.Bytes, s.Local2 + 22, 0x7FFFFFFF);
                   Put32At(s.Bytes, s.Central2 + 24, 0x7FFFFFFF);
                 },
                 "do not fit together", ~std::uint64_t{0}},
        THostile{"OverTheCeiling", [](TSample&) {}, "more than the limit of 4096", 4096},
        THostile{"TruncatedAtTheEnd", [](TSample& s) { s.Bytes.resize(s.Bytes.size() - 5); }, "no end of central directory"},
        THostile{"TruncatedInTheMiddle", [](TSample& s) { s.Bytes.erase(s.Local2 + 60, 40); },
                 "central directory is not where"},
        THostile{"DamagedDeflateData",
                 [](TSample& s) {
                   for (std::size_t i = s.Local2 + 50; i < s.Local2 + 90; ++i) s.Bytes[i] = '\xFF';
                 },
                 "aa/second.xml"},
        THostile{"NotAnArchive", [](TSample& s) { s.Bytes = std::string(100, 'x'); }, "not a ZIP archive"},
        THostile{"PointsAtAnotherMember", [](TSample& s) { Put32At(s.Bytes, s.Central2 + 42, 0); }, "\"aa/first.xml\""}),
    [](const auto& info) { return std::string(info.param.Name); });

// A real bomb: a small member that inflates far past the ceiling is stopped by the limit.
TEST(ZipArchive, DeflateBombIsStopped) {
  TMemoryStream out;
  TZipWriter w(out);
  w.AddMember("bomb.xml", std::string(50'000'000, '\0'));
  w.Finish();
  EXPECT_LT(out.Size(), 100'000);
  TZipArchive a;
  a.SetMaxUncompressedSize(10'000'000);
  EXPECT_THROW(a.LoadFromStream(out), EZipFileError);
  a.SetMaxUncompressedSize(60'000'000);
  a.LoadFromStream(out);
  EXPECT_EQ(a.GetFileSize(0, true), 50'000'000u);
}
