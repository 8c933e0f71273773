#include "platform/CompoundFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// Special sector numbers of the FAT and the directory.
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;

constexpr std::uint32_t kIdsPerSector = CFBSectorSize / 4;       // FAT and mini FAT entries
constexpr std::uint32_t kIdsPerDifat = kIdsPerSector - 1;        // the last one chains
constexpr std::uint32_t kHeaderDifat = 109;
constexpr std::uint32_t kEntrySize = 128;
constexpr std::uint32_t kEntriesPerSector = CFBSectorSize / kEntrySize;
constexpr std::int64_t kMaxStreamSize = 0x7FFFFFFF;
// A stream's bytes stay in memory up to this size.
constexpr std::int64_t kMemoryLimit = 1 << 20;

enum : std::uint8_t { kTypeStream = 2, kTypeRoot = 5 };
constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t SectorsFor(std::uint64_t bytes, std::uint32_t unit) {
  return static_cast<std::uint32_t>((bytes + unit - 1) / unit);
}

// A run of consecutive sectors chained in order: FAT entry s holds s + 1, the last one the
// end of the chain; FAT and DIFAT sectors are marked instead.
struct TChain {
  std::uint32_t First = 0;
  std::uint32_t Count = 0;
  std::uint32_t Mark = 0;  // 0: a chain; else kFatSect or kDifSect for every sector
};

// Writes the 32-bit entries of a sector table (FAT or mini FAT) for the chains, which lie in
// ascending order without gaps from entry 0, padded with free entries to whole sectors.
void WriteTable(TStream& dest, const std::vector<TChain>& chains, std::uint32_t tableSectors) {
  std::array<std::uint8_t, CFBSectorSize> sector{};
  std::uint32_t filled = 0;
  std::uint32_t written = 0;
  auto put = [&](std::uint32_t value) {
    Put32(sector.data() + 4 * filled, value);
    if (++filled == kIdsPerSector) {
      dest.WriteBuffer(sector.data(), CFBSectorSize);
      filled = 0;
      ++written;
    }
  };
  for (const TChain& c : chains)
    for (std::uint32_t i = 0; i < c.Count; ++i)
      put(c.Mark != 0 ? c.Mark : (i + 1 < c.Count ? c.First + i + 1 : kEndOfChain));
  while (written < tableSectors) put(kFreeSect);
}

// Zero bytes that complete a sector of `size` bytes of content.
void PadTo(TStream& dest, std::uint64_t size, std::uint32_t unit) {
  static constexpr std::array<std::uint8_t, CFBSectorSize> zeros{};
  const std::uint64_t rest = size % unit;
  if (rest != 0) dest.WriteBuffer(zeros.data(), static_cast<std::int64_t>(unit - rest));
}

// The directory's red-black tree over sorted entries: each subtree is rooted at its middle
// entry, so the null links all lie on two adjacent depths; entries on the deepest level are
// red, all others black, which gives every path the same number of black entries and no red
// entry a red child.
struct TTreeNode {
  std::uint32_t Left = kNoStream;
  std::uint32_t Right = kNoStream;
  std::uint8_t Color = kBlack;
};

int TreeDepth(std::size_t count) {
  int depth = 0;
  while ((std::size_t{1} << depth) - 1 < count) ++depth;
  return depth;  // levels of a tree of `count` entries rooted at middles
}

std::uint32_t BuildTree(const std::vector<std::uint32_t>& sorted, std::size_t lo, std::size_t hi, int depth,
                        int deepest, std::vector<TTreeNode>& nodes) {
  if (lo >= hi) return kNoStream;
  const std::size_t mid = lo + (hi - lo) / 2;
  const std::uint32_t id = sorted[mid];
  nodes[id].Left = BuildTree(sorted, lo, mid, depth + 1, deepest, nodes);
  nodes[id].Right = BuildTree(sorted, mid + 1, hi, depth + 1, deepest, nodes);
  nodes[id].Color = (depth == deepest && depth > 0) ? kRed : kBlack;
  return id;
}

std::u16string CheckedName(const std::string& name) {
  const std::u16string units = Utf8ToUtf16(name);
  if (units.empty() || units.size() > CFBMaxNameUnits)
    throw ECompoundFileError("The stream name \"" + name + "\" must have 1 to 31 characters");
  for (const char16_t u : units)
    if (u == u'/' || u == u'\\' || u == u':' || u == u'!' || u == 0)
      throw ECompoundFileError("The stream name \"" + name + "\" contains a character that is not allowed");
  return units;
}

}  // namespace

int CompareCompoundNames(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  auto upper = [](char16_t u) -> char32_t {
    if (u >= 0xD800 && u <= 0xDFFF) return u;
    const char32_t c = UnicodeToUpper(u);
    return c > 0xFFFF ? u : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char32_t x = upper(a[i]);
    const char32_t y = upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------- a stream of the file

class TCompoundFile::TEntryStream : public TStream {
 public:
  TEntryStream() : FStore(std::make_unique<TMemoryStream>()) {}

  std::int64_t Read(void* buffer, std::int64_t count) override { return FStore->Read(buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (count > 0) Reserve(FStore->Position() + count);
    return FStore->Write(buffer, count);
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FStore->Seek(offset, origin); }
  std::int64_t Size() override { return FStore->Size(); }
  void SetSize(std::int64_t newSize) override {
    Reserve(newSize);
    FStore->SetSize(newSize);
  }

 private:
  // Moves the bytes to a temporary file before the stream outgrows its memory.
  void Reserve(std::int64_t size) {
    if (FSpilled || size <= kMemoryLimit) return;
    auto file = std::make_unique<TTemporaryFileStream>();
    const std::int64_t pos = FStore->Position();
    file->CopyFrom(*FStore, 0);
    file->SetPosition(pos);
    FStore = std::move(file);
    FSpilled = true;
  }

  std::unique_ptr<TStream> FStore;
  bool FSpilled = false;
};

// ---------------------------------------------------------------- the file

TCompoundFile::TCompoundFile(TStream& Dest) : FDest(Dest) {}

TCompoundFile::~TCompoundFile() = default;

TStream& TCompoundFile::CreateStream(const std::string& Name) {
  if (FCommitted) throw ECompoundFileError("The compound file has been written already");
  std::u16string units = CheckedName(Name);
  for (const TEntry& e : FEntries)
    if (CompareCompoundNames(e.Name, units) == 0)
      throw ECompoundFileError("The compound file holds a stream named \"" + Name + "\" already");
  FEntries.push_back({std::move(units), std::make_unique<TEntryStream>()});
  return *FEntries.back().Data;
}

void TCompoundFile::Commit() {
  if (FCommitted) throw ECompoundFileError("The compound file has been written already");
  const std::size_t n = FEntries.size();

  // Where each stream goes: streams below the cut-off into mini sectors, the others into
  // sectors of their own.
  std::vector<std::uint64_t> sizes(n);
  std::vector<bool> mini(n);
  std::uint64_t miniSectors = 0;
  std::uint64_t bigSectors = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t size = FEntries[i].Data->Size();
    if (size > kMaxStreamSize)
      throw ECompoundFileError("A stream of " + std::to_string(size) + " bytes is too large for a compound file");
    sizes[i] = static_cast<std::uint64_t>(size);
    mini[i] = sizes[i] < CFBMiniStreamCutoff;
    if (mini[i]) miniSectors += SectorsFor(sizes[i], CFBMiniSectorSize);
    else bigSectors += SectorsFor(sizes[i], CFBSectorSize);
  }
  const std::uint64_t miniStreamSize = miniSectors * CFBMiniSectorSize;
  const std::uint32_t dirSectors = SectorsFor(n + 1, kEntriesPerSector);
  const std::uint32_t miniFatSectors = SectorsFor(miniSectors, kIdsPerSector);
  const std::uint32_t miniStreamSectors = SectorsFor(miniStreamSize, CFBSectorSize);
  const std::uint64_t dataSectors = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;

  // The FAT covers every sector, its own and the DIFAT's included.
  std::uint64_t fatSectors = 0;
  std::uint64_t difatSectors = 0;
  for (;;) {
    const std::uint64_t fat = (dataSectors + fatSectors + difatSectors + kIdsPerSector - 1) / kIdsPerSector;
    const std::uint64_t difat = fat > kHeaderDifat ? (fat - kHeaderDifat + kIdsPerDifat - 1) / kIdsPerDifat : 0;
    if (fat == fatSectors && difat == difatSectors) break;
    fatSectors = fat;
    difatSectors = difat;
  }
  const std::uint64_t totalSectors = dataSectors + fatSectors + difatSectors;
  if (totalSectors > kMaxRegSect) throw ECompoundFileError("The streams are too large for a compound file");

  // Sectors in file order: FAT, DIFAT, directory, mini FAT, mini stream, the large streams.
  std::vector<TChain> chains;
  std::uint32_t next = 0;
  auto place = [&](std::uint64_t count, std::uint32_t mark = 0) {
    TChain c{next, static_cast<std::uint32_t>(count), mark};
    next += c.Count;
    chains.push_back(c);
    return c;
  };
  place(fatSectors, kFatSect);
  const TChain difat = place(difatSectors, kDifSect);
  const TChain dir = place(dirSectors);
  const TChain miniFat = place(miniFatSectors);
  const TChain miniStream = place(miniStreamSectors);
  std::vector<std::uint32_t> start(n, kEndOfChain);
  std::vector<std::uint32_t> miniChainCounts;
  std::uint32_t nextMini = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (sizes[i] == 0) continue;
    if (mini[i]) {
      start[i] = nextMini;
      miniChainCounts.push_back(SectorsFor(sizes[i], CFBMiniSectorSize));
      nextMini += miniChainCounts.back();
    } else {
      start[i] = place(SectorsFor(sizes[i], CFBSectorSize)).First;
    }
  }

  // Header.
  std::array<std::uint8_t, CFBSectorSize> header{};
  static constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(header.data(), kSignature, sizeof kSignature);
  Put16(&header[24], 0x003E);  // minor version
  Put16(&header[26], 0x0003);  // major version: 512-byte sectors
  Put16(&header[28], 0xFFFE);  // byte order mark
  Put16(&header[30], 9);       // sector size 2^9
  Put16(&header[32], 6);       // mini sector size 2^6
  Put32(&header[44], static_cast<std::uint32_t>(fatSectors));
  Put32(&header[48], dir.First);
  Put32(&header[56], CFBMiniStreamCutoff);
  Put32(&header[60], miniFatSectors ? miniFat.First : kEndOfChain);
  Put32(&header[64], miniFatSectors);
  Put32(&header[68], difatSectors ? difat.First : kEndOfChain);
  Put32(&header[72], static_cast<std::uint32_t>(difatSectors));
  for (std::uint32_t i = 0; i < kHeaderDifat; ++i)
    Put32(&header[76 + 4 * i], i < fatSectors ? i : kFreeSect);
  FDest.WriteBuffer(header.data(), CFBSectorSize);

  // FAT, then DIFAT: the FAT sectors after the first 109, 127 to a sector, each sector
  // naming the next.
  WriteTable(FDest, chains, static_cast<std::uint32_t>(fatSectors));
  for (std::uint64_t k = 0; k < difatSectors; ++k) {
    std::array<std::uint8_t, CFBSectorSize> sector{};
    for (std::uint32_t j = 0; j < kIdsPerDifat; ++j) {
      const std::uint64_t fat = kHeaderDifat + k * kIdsPerDifat + j;
      Put32(&sector[4 * j], fat < fatSectors ? static_cast<std::uint32_t>(fat) : kFreeSect);
    }
    Put32(&sector[4 * kIdsPerDifat],
          k + 1 < difatSectors ? difat.First + static_cast<std::uint32_t>(k + 1) : kEndOfChain);
    FDest.WriteBuffer(sector.data(), CFBSectorSize);
  }

  // Directory: the root, then one entry per stream in creation order.
  std::vector<std::uint32_t> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = static_cast<std::uint32_t>(i + 1);
  std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    return CompareCompoundNames(FEntries[a - 1].Name, FEntries[b - 1].Name) < 0;
  });
  std::vector<TTreeNode> nodes(n + 1);
  const std::uint32_t treeRoot = BuildTree(sorted, 0, n, 0, TreeDepth(n) - 1, nodes);
  for (std::uint32_t id = 0; id < dirSectors * kEntriesPerSector; ++id) {
    std::array<std::uint8_t, kEntrySize> e{};
    if (id > n) {
      Put32(&e[68], kNoStream);
      Put32(&e[72], kNoStream);
      Put32(&e[76], kNoStream);
    } else {
      const std::u16string name = id == 0 ? u"Root Entry" : FEntries[id - 1].Name;
      for (std::size_t i = 0; i < name.size(); ++i) Put16(&e[2 * i], name[i]);
      Put16(&e[64], static_cast<std::uint16_t>(2 * (name.size() + 1)));
      e[66] = id == 0 ? kTypeRoot : kTypeStream;
      e[67] = id == 0 ? kBlack : nodes[id].Color;
      Put32(&e[68], id == 0 ? kNoStream : nodes[id].Left);
      Put32(&e[72], id == 0 ? kNoStream : nodes[id].Right);
      Put32(&e[76], id == 0 ? treeRoot : kNoStream);
      if (id == 0) {
        Put32(&e[116], miniSectors ? miniStream.First : kEndOfChain);
        Put32(&e[120], static_cast<std::uint32_t>(miniStreamSize));
      } else {
        Put32(&e[116], start[id - 1]);
        Put32(&e[120], static_cast<std::uint32_t>(sizes[id - 1]));
      }
    }
    FDest.WriteBuffer(e.data(), kEntrySize);
  }

  // Mini FAT and mini stream.
  std::vector<TChain> miniChains;
  for (std::uint32_t first = 0; const std::uint32_t count : miniChainCounts) {
    miniChains.push_back({first, count, 0});
    first += count;
  }
  if (miniFatSectors) WriteTable(FDest, miniChains, miniFatSectors);
  for (std::size_t i = 0; i < n; ++i) {
    if (!mini[i] || sizes[i] == 0) continue;
    FDest.CopyFrom(*FEntries[i].Data, 0);
    PadTo(FDest, sizes[i], CFBMiniSectorSize);
  }
  PadTo(FDest, miniStreamSize, CFBSectorSize);

  // The large streams.
  for (std::size_t i = 0; i < n; ++i) {
    if (mini[i]) continue;
    FDest.CopyFrom(*FEntries[i].Data, 0);
    PadTo(FDest, sizes[i], CFBSectorSize);
  }
  FCommitted = true;
  FEntries.clear();
}

}  // namespace dvl
