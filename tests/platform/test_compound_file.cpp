// The compound-file writer: the directory's name order and red-black tree, the names it
// refuses, the sector tables at the mini-stream and DIFAT cut-offs, and the property sets.
// tests/readback/test_compound_file_readback.cpp has olefile read the same kinds of files.
#include "platform/CompoundFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "platform/PropertySet.h"

using namespace dvl;

namespace {

// Reads a little-endian value from its highest byte down. The cast to an unsigned byte keeps
// values from 0x80 up from being sign-extended into the higher bits.
std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Marks the end of a sector chain in the FAT and the mini FAT.
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
// Means "no entry" in a directory link and "free" in the FAT.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Just enough of a reader to look at the structures the writer lays out.
struct TParsed {
  std::string Bytes;
  // Each element gives the sector that follows the one at its own index. Fat links 512-byte
  // sectors, MiniFat the 64-byte units inside the mini stream.
  std::vector<std::uint32_t> Fat, MiniFat;
  std::uint32_t FatSectors = 0, DifatSectors = 0;
  struct TDirEntry {
    std::u16string Name;
    std::uint8_t Type = 0, Color = 0;
    std::uint32_t Left = 0, Right = 0, Child = 0, Start = 0, Size = 0;
  };
  std::vector<TDirEntry> Dir;

  // The header fills the first 512 bytes, so sector 0 starts at offset 512 and sector 3 at 2048.
  std::string Sector(std::uint32_t s) const { return Bytes.substr(512 + 512 * std::size_t{s}, 512); }
  // Follows the links from first to the end mark and joins what unit returns for each. The same
  // walk serves sectors and mini sectors. A link beyond the table throws through at() instead of
  // reading past it.
  std::string Chain(const std::vector<std::uint32_t>& table, std::uint32_t first,
                    const std::function<std::string(std::uint32_t)>& unit) const {
    std::string out;
    for (std::uint32_t s = first; s != kEnd; s = table.at(s)) out += unit(s);
    return out;
  }

  // The order of the steps matters: the header gives the places of the FAT sectors, the FAT is
  // needed to follow the directory's chain, and the mini FAT is itself a chain in the FAT.
  explicit TParsed(std::string bytes) : Bytes(std::move(bytes)) {
    FatSectors = U32(Bytes, 44);
    DifatSectors = U32(Bytes, 72);
    std::vector<std::uint32_t> fatIds;
    // The header has room for the first 109 FAT sector numbers, from offset 76 on.
    for (int i = 0; i < 109 && fatIds.size() < FatSectors; ++i) fatIds.push_back(U32(Bytes, 76 + 4 * i));
    // Further numbers stand in DIFAT sectors, 127 in each, and the last four bytes at offset 508
    // lead to the next DIFAT sector.
    for (std::uint32_t d = U32(Bytes, 68), k = 0; k < DifatSectors; ++k) {
      const std::string s = Sector(d);
      for (int j = 0; j < 127 && fatIds.size() < FatSectors; ++j) fatIds.push_back(U32(s, 4 * j));
      d = U32(s, 508);
    }
    for (const std::uint32_t f : fatIds) {
      const std::string s = Sector(f);
      for (int j = 0; j < 128; ++j) Fat.push_back(U32(s, 4 * j));
    }
    const std::string dir = Chain(Fat, U32(Bytes, 48), [&](std::uint32_t s) { return Sector(s); });
    for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
      TDirEntry e;
      // The stored length counts bytes and includes the closing zero unit. "Root Entry" has 10
      // units and a length of 22, and 22 / 2 - 1 gives 10 again. A length of 0 leaves the name
      // empty.
      const std::uint16_t nameBytes = U16(dir, at + 64);
      for (std::size_t i = 0; nameBytes >= 2 && i < nameBytes / 2u - 1; ++i)
        e.Name += static_cast<char16_t>(U16(dir, at + 2 * i));
      e.Type = static_cast<std::uint8_t>(dir[at + 66]);
      e.Color = static_cast<std::uint8_t>(dir[at + 67]);
      e.Left = U32(dir, at + 68);
      e.Right = U32(dir, at + 72);
      e.Child = U32(dir, at + 76);
      e.Start = U32(dir, at + 116);
      e.Size = U32(dir, at + 120);
      Dir.push_back(e);
    }
    // Without small streams there is no mini FAT, and its start field leads to no sector that
    // could be read.
    if (U32(Bytes, 64) > 0) {
      const std::string mf = Chain(Fat, U32(Bytes, 60), [&](std::uint32_t s) { return Sector(s); });
      for (std::size_t at = 0; at < mf.size(); at += 4) MiniFat.push_back(U32(mf, at));
    }
  }

  // The size decides where the data lies. Below 4096 bytes the start counts 64-byte units inside
  // the mini stream, which is the root entry's own chain; from 4096 on it is an ordinary sector.
  std::string Stream(const TDirEntry& e) const {
    if (e.Size == 0) return {};
    std::string data;
    if (e.Size < 4096) {
      const std::string ministream = Chain(Fat, Dir[0].Start, [&](std::uint32_t s) { return Sector(s); });
      data = Chain(MiniFat, e.Start, [&](std::uint32_t s) { return ministream.substr(64 * std::size_t{s}, 64); });
    } else {
      data = Chain(Fat, e.Start, [&](std::uint32_t s) { return Sector(s); });
    }
    // Chains yield whole sectors, so the padding after the last byte is cut off.
    return data.substr(0, e.Size);
  }
  // Only entries of type 2, streams, are considered, which leaves out the root and unused entries.
  // The pointer refers into Dir and is valid only while this object lives.
  const TDirEntry* Find(const std::u16string& name) const {
    for (const TDirEntry& e : Dir)
      if (e.Type == 2 && e.Name == name) return &e;
    return nullptr;
  }
};

// Walks the root's tree: in-order names strictly ascending, the root black, no red entry with
// a red child, the same count of black entries on every path; returns the names in order.
std::vector<std::u16string> CheckTree(const TParsed& f) {
  std::vector<std::u16string> order;
  // Returns the number of black entries on a path down from this entry and collects the names in
  // order on the way. It is a std::function because the lambda has to call itself.
  std::function<int(std::uint32_t, bool)> walk = [&](std::uint32_t id, bool parentRed) -> int {
    if (id == kNone) return 0;
    const TParsed::TDirEntry& e = f.Dir.at(id);
    // Colour 0 is red and 1 is black.
    const bool red = e.Color == 0;
    EXPECT_FALSE(red && parentRed) << "red entry " << id << " under a red one";
    const int left = walk(e.Left, red);
    order.push_back(e.Name);
    const int right = walk(e.Right, red);
    EXPECT_EQ(left, right) << "black heights differ below entry " << id;
    // Both sides must agree, so the left count can stand for either. A missing child counts 0, so
    // a single black entry gives 1.
    return left + (red ? 0 : 1);
  };
  const std::uint32_t root = f.Dir.at(0).Child;
  if (root != kNone) {
    EXPECT_EQ(1, f.Dir.at(root).Color) << "the tree's root is red";
  }
  walk(root, false);
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(CompareCompoundNames(order[i - 1], order[i]), 0) << "tree out of order at " << i;
  return order;
}

// The bytes repeat every 256 positions, so the i >> 9 term adds 1 for each further 512-byte
// sector. Neighbouring sectors then differ, and swapped ones show up in the comparison. The seed
// keeps streams of one size apart.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

// Writes the streams in the given order, commits, and returns a copy of the finished file, since
// the memory stream ends with this function.
std::string Build(const std::vector<std::pair<std::string, std::string>>& streams) {
  TMemoryStream out;
  TCompoundFile cf(out);
  for (const auto& [name, data] : streams) cf.CreateStream(name).WriteString(data);
  cf.Commit();
  return std::string(out.View());
}

}  // namespace

TEST(CompoundFileTest, NamesOrderByLengthThenUpperCasedUnits) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Z", "AA", -1},              // shorter first, whatever the letters
      {"Book", "Workbook", -1},
      {"abc", "ABD", -1},           // case does not count...
      {"Workbook", "WORKBOOK", 0},  // ...so these are the same name
      {"\xd1\x8f", "\xd0\xaf", 0},  // я and Я
      {"a", "_", -1},               // 'A' (0x41) before '_' (0x5F): compared upper-cased
      {"\x05SummaryInformation", "\x05SummaryInformatioN", 0},
  };
  for (const Case& c : cases) {
    const int r = CompareCompoundNames(Utf8ToUtf16(c.a), Utf8ToUtf16(c.b));
    // Only the sign of the comparison counts, so the result is reduced to -1, 0 or 1. The swapped
    // comparison below must give the opposite sign, which a consistent order needs.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
    EXPECT_EQ(-c.sign, (CompareCompoundNames(Utf8ToUtf16(c.b), Utf8ToUtf16(c.a)) > 0) -
                           (CompareCompoundNames(Utf8ToUtf16(c.b), Utf8ToUtf16(c.a)) < 0));
  }
}

TEST(CompoundFileTest, RefusesNamesTheFormatCannotHold) {
  TMemoryStream out;
  TCompoundFile cf(out);
  cf.CreateStream("Workbook");
  // In turn: an empty name, one unit over the limit, the four forbidden characters, and a name
  // that differs from an existing one only in case.
  const std::string bad[] = {"", std::string(32, 'x'), "a/b", "a\\b", "a:b", "a!b", "workBOOK"};
  for (const std::string& name : bad) EXPECT_THROW(cf.CreateStream(name), ECompoundFileError) << name;
  cf.CreateStream(std::string(31, 'x'));  // 31 units is the limit
  cf.CreateStream("\xf0\x9f\x98\x80");    // one character, two units
  // Refused names must leave the writer usable, so this commit has to succeed. It also closes the
  // file to further streams and to a second commit.
  cf.Commit();
  EXPECT_THROW(cf.CreateStream("late"), ECompoundFileError);
  EXPECT_THROW(cf.Commit(), ECompoundFileError);
}

TEST(CompoundFileTest, DirectoryTreeIsAValidRedBlackTreeForAnyCount) {
  for (const int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 40, 63, 64, 100}) {
    std::vector<std::pair<std::string, std::string>> streams;
    // Names of mixed lengths and cases, created out of order.
    for (int i = 0; i < count; ++i) {
      // Multiplying by 37 shuffles the numbers without repeating one, because no count here is a
      // multiple of 37. For a count of 5 the order is 0, 2, 4, 1, 3. The number at the end of each
      // name keeps the names distinct.
      const int k = (i * 37) % count;
      streams.emplace_back(std::string(1 + k % 5, static_cast<char>(k % 2 ? 'a' + k % 26 : 'A' + k % 26)) +
                               std::to_string(k),
                           Pattern(static_cast<std::size_t>(k), static_cast<unsigned>(k)));
    }
    const TParsed f(Build(streams));
    SCOPED_TRACE(count);
    // Type 5 marks the root, which has to be the first directory entry.
    ASSERT_EQ(5, f.Dir.at(0).Type);
    EXPECT_EQ(u"Root Entry", f.Dir[0].Name);
    // The walk must reach exactly as many entries as there are streams, so none is left unlinked.
    EXPECT_EQ(static_cast<std::size_t>(count), CheckTree(f).size());
    for (const auto& [name, data] : streams) {
      const auto* e = f.Find(Utf8ToUtf16(name));
      ASSERT_NE(nullptr, e) << name;
      EXPECT_EQ(data, f.Stream(*e)) << name;
    }
  }
}

TEST(CompoundFileTest, StreamsAroundTheMiniStreamCutOff) {
  // Below 4096 bytes a stream lives in 64-byte mini sectors, from 4096 on in sectors.
  const std::size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 10000};
  std::vector<std::pair<std::string, std::string>> streams;
  // The size is part of the name and the index is the seed, so mixed-up streams would not compare
  // equal.
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    streams.emplace_back("s" + std::to_string(sizes[i]), Pattern(sizes[i], static_cast<unsigned>(i)));
  const std::string bytes = Build(streams);
  const TParsed f(bytes);
  EXPECT_EQ(0u, bytes.size() % 512);
  EXPECT_EQ(0u, f.DifatSectors);
  for (const auto& [name, data] : streams) {
    const auto* e = f.Find(Utf8ToUtf16(name));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(data.size(), e->Size);
    EXPECT_EQ(data, f.Stream(*e)) << name;
    if (data.empty()) {
      EXPECT_EQ(kEnd, e->Start) << "an empty stream has no sectors";
    }
  }
  // The mini stream holds exactly the mini sectors of the small streams: 1+1+1+2+8+8+64 = 85.
  EXPECT_EQ(85u * 64u, f.Dir[0].Size);
}

TEST(CompoundFileTest, MoreThan109FatSectorsNeedDifatSectors) {
  // 109 FAT sectors map 13 952 sectors (about 6.8 MiB); a stream of 8 MiB needs more, and so
  // DIFAT sectors. It also lives in a temporary file past 1 MiB, rewritten in the middle.
  const std::string big = Pattern(8u << 20, 3);
  TMemoryStream out;
  TCompoundFile cf(out);
  TStream& s = cf.CreateStream("Big");
  // Writes in pieces of 100000 bytes; substr shortens the last one to the 88608 bytes that remain.
  for (std::size_t at = 0; at < big.size(); at += 100000) s.WriteString(std::string_view(big).substr(at, 100000));
  // Goes back into data already written. The overwrite must change these bytes only and leave the
  // length of the stream as it was.
  s.SetPosition(5000000);
  const std::string patch = "patched in the middle";
  s.WriteString(patch);
  cf.CreateStream("small").WriteString("tiny");
  cf.Commit();
  std::string expected = big;
  expected.replace(5000000, patch.size(), patch);

  const TParsed f(std::string(out.View()));
  EXPECT_GT(f.FatSectors, 109u);
  // Rounds up to whole DIFAT sectors of 127 numbers each. With 130 FAT sectors, 21 do not fit the
  // header, and (21 + 126) / 127 gives 1.
  EXPECT_EQ((f.FatSectors - 109 + 126) / 127, f.DifatSectors);
  ASSERT_NE(nullptr, f.Find(u"Big"));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
  EXPECT_TRUE(f.Stream(*f.Find(u"Big")) == expected);
  EXPECT_EQ("tiny", f.Stream(*f.Find(u"small")));
  // Every sector of the file is mapped, each FAT and DIFAT sector marked as such.
  const std::size_t sectors = out.Size() / 512 - 1;
  // The FAT is made of whole sectors of 128 entries, so it may be longer than the file has
  // sectors, but not shorter.
  ASSERT_GE(f.Fat.size(), sectors);
  std::size_t fatMarks = 0, difatMarks = 0;
  for (std::size_t i = 0; i < sectors; ++i) {
    // A comparison adds 1 when it holds. FFFFFFFD marks a sector that holds part of the FAT, and
    // FFFFFFFC in the next line one that belongs to the DIFAT.
    fatMarks += f.Fat[i] == 0xFFFFFFFD;
    difatMarks += f.Fat[i] == 0xFFFFFFFC;
    EXPECT_NE(kNone, f.Fat[i]) << "sector " << i << " is not mapped";
  }
  EXPECT_EQ(f.FatSectors, fatMarks);
  EXPECT_EQ(f.DifatSectors, difatMarks);
}

TEST(PropertySetTest, SummaryInformationLayout) {
  TDocumentProperties p;
  p.Title = "Umsätze";
  p.Author = "anna";
  p.Application = "Writer";
  // Time 0 is a real date, 1970-01-01, and must be written like any other; the check of property
  // 12 below relies on it.
  p.Created = 0;
  p.Saved = 1700000000;
  const std::string b = SummaryInformationBytes(p);
  EXPECT_EQ(0xFFFE, U16(b, 0));
  EXPECT_EQ(1u, U32(b, 24));
  EXPECT_EQ(0, std::memcmp(b.data() + 28, FMTID_SummaryInformation.data(), 16));
  // The section's offset follows the 16-byte format identifier that starts at 28.
  const std::uint32_t section = U32(b, 44);
  EXPECT_EQ(b.size() - section, U32(b, section)) << "the section size covers the section";
  // Maps each property number to its absolute position. The table stores pairs of number and
  // offset, 8 bytes each, with offsets counted from the start of the section.
  std::map<std::uint32_t, std::uint32_t> offsets;
  for (std::uint32_t i = 0, n = U32(b, section + 4); i < n; ++i)
    offsets[U32(b, section + 8 + 8 * i)] = section + U32(b, section + 12 + 8 * i);
  for (const auto& [id, at] : offsets) EXPECT_EQ(0u, (at - section) % 4) << "property " << id << " is not aligned";
  // Property 1 is the code page, a 16-bit integer (type 2), and 65001 stands for UTF-8.
  EXPECT_EQ(2u, U16(b, offsets.at(1)));
  EXPECT_EQ(65001, U16(b, offsets.at(1) + 4));
  EXPECT_EQ(30u, U32(b, offsets.at(2)));
  // The stored length counts UTF-8 bytes plus the closing zero. The title has 7 letters but 8
  // bytes, so the length is 9.
  EXPECT_EQ(std::string("Umsätze").size() + 1, U32(b, offsets.at(2) + 4));
  EXPECT_EQ("Umsätze", b.substr(offsets.at(2) + 8, std::string("Umsätze").size()));
  // File times count 100 ns from 1601: 1970-01-01 is 11 644 473 600 seconds later.
  EXPECT_EQ(64u, U32(b, offsets.at(12)));
  // The 64-bit time is stored as two 32-bit halves, the low one first.
  const std::uint64_t created = U32(b, offsets.at(12) + 4) | std::uint64_t{U32(b, offsets.at(12) + 8)} << 32;
  EXPECT_EQ(116444736000000000u, created);
  const std::uint64_t saved = U32(b, offsets.at(13) + 4) | std::uint64_t{U32(b, offsets.at(13) + 8)} << 32;
  EXPECT_EQ(UnixToFileTime(1700000000), saved);
  // 1700000000 seconds times 10000000 units per second gives the second number, added to the
  // offset of 1970.
  EXPECT_EQ(116444736000000000u + 17000000000000000u, saved);

  p.Title.clear();  // no title, no title property
  const std::string untitled = SummaryInformationBytes(p);
  // The property count stands 4 bytes into the section and must drop by exactly one, so an empty
  // title leaves no empty property behind.
  EXPECT_EQ(U32(b, section + 4) - 1, U32(untitled, section + 4));
}
