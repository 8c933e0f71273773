/*
 * Builds the bytes of dBASE and FoxPro tables: the table head, field names, the text of dates and
 * times, and the memo file. The version decides the layout, and DBFTableHeader fills a buffer of
 * exactly the size DBFHeaderSize computes, so a layout change has to be made in both. The
 * functions outside TDBFMemoFile keep no state. The memo file keeps the number of the next free
 * block: Append writes an entry, returns its first block and moves the number on, and Head records
 * it, so the final head can be made only after the last Append.
 */
#include "writers/DbfEncoder.h"

#include <algorithm>
#include <cstring>

#include "platform/Format.h"
#include "platform/Text.h"

namespace dvl {

// Indexed by the value of TDBFVersion, so the bytes have to stay in the order of the enumeration.
// Some bytes occur twice, for example 0x03 at 0 and 6, so a byte alone does not identify the
// version.
const std::uint8_t arrDBFVersion[FoxPro2 + 1] = {
    0x03, 0x83, 0x2F, 0x8A, 0x05, 0xF5, 0x03, 0x8B, 0x30, 0x04,
    0x04, 0x8C, 0x02, 0xFB, 0x31, 0xE5, 0x42, 0x62, 0x82, 0xFA};

namespace {

// The Put helpers overwrite bytes in place and never lengthen the string, so Out must already
// reach past the last byte written. Bits above the width are dropped. Here 0x0141 is stored as 41
// 01.
void PutLE16(std::string& Out, std::size_t At, std::uint32_t Value) {
  Out[At] = static_cast<char>(Value & 0xFF);
  Out[At + 1] = static_cast<char>((Value >> 8) & 0xFF);
}

void PutLE32(std::string& Out, std::size_t At, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Out[At + i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

void PutBE16(std::string& Out, std::size_t At, std::uint32_t Value) {
  Out[At] = static_cast<char>((Value >> 8) & 0xFF);
  Out[At + 1] = static_cast<char>(Value & 0xFF);
}

// The highest byte goes first, as the FPT memo layout needs it: 1 is stored as 00 00 00 01.
void PutBE32(std::string& Out, std::size_t At, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Out[At + i] = static_cast<char>((Value >> (8 * (3 - i))) & 0xFF);
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Fills the digits from the right, which gives leading zeros: 7 with width 2 becomes "07". Digits
// beyond the width are dropped, and the width may be at most 8, the size of the buffer.
void AppendDigits(std::string& Out, unsigned Value, int Width) {
  char digits[8];
  for (int i = Width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  }
  Out.append(digits, static_cast<std::size_t>(Width));
}

// The code pages of the language-driver bytes; the first entry of a code page is the byte
// written for it.
struct TLanguageDriver {
  std::uint8_t ID;
  int CodePage;
};
// Both lookups walk from the front, so the order matters when a code page has several bytes. 437
// is written as 0x01 although 0x09 and others are read as 437 too; moving one of those ahead would
// change the files written.
constexpr TLanguageDriver kLanguageDrivers[] = {
    {0x03, 1252}, {0x01, 437},  {0x02, 850},  {0x04, 10000}, {0x64, 852},  {0x65, 866},  {0x7B, 932},
    {0x7A, 936},  {0x79, 949},  {0x78, 950},  {0x7C, 874},   {0xC8, 1250}, {0xC9, 1251}, {0xCB, 1253},
    {0xCA, 1254}, {0x7D, 1255}, {0x7E, 1256}, {0xCC, 1257},  {0x09, 437},  {0x0B, 437},  {0x0D, 437},
    {0x0F, 437},  {0x11, 437},  {0x15, 437},  {0x18, 437},   {0x19, 437},  {0x1B, 437},  {0x0A, 850},
    {0x0E, 850},  {0x10, 850},  {0x12, 850},  {0x14, 850},   {0x16, 850},  {0x1A, 850},  {0x1D, 850},
    {0x25, 850},  {0x37, 850},  {0x13, 932},  {0x1F, 852},   {0x22, 852},  {0x23, 852},  {0x40, 852},
    {0x87, 852},  {0x26, 866},  {0x4D, 936},  {0x4E, 949},   {0x4F, 950},  {0x50, 874},  {0x57, 1252},
    {0x58, 1252}, {0x59, 1252}};

}  // namespace

// ---------------------------------------------------------------------------- versions

TDBFVersion DBFMemoVersion(TDBFVersion Version) {
  // A version without a case here, including one that already has a memo, comes back unchanged, so
  // a second call does no harm.
  switch (Version) {
    case dBase3: return dBase3Memo;
    case dBase3Plus: return dBase3PlusMemo;
    case FoxPro: return FoxProMemo;
    case dBase4: return dBase4Memo;
    case dBase7: return dBase7Memo;
    default: return Version;
  }
}

bool DBFHasLongDescriptors(TDBFVersion Version) {
  // This answer selects the 48-byte field descriptors as well as the 36 extra bytes in front of
  // them.
  return Version == dBase5 || Version == dBase7 || Version == dBase7Memo;
}

bool DBFIsVisualFoxPro(TDBFVersion Version) {
  return Version == VFP3 || Version == VFP3AutoIncrement || Version == VFP3Binary;
}

TDBFMemoLayout DBFMemoLayout(TDBFVersion Version, TDBFMemoType MemoType) {
  // FPT is tested first: a FoxPro table gets it whatever the memo type says, and dmFPT selects it
  // even for dBase3.
  if (Version == FoxPro || Version == FoxProMemo || MemoType == dmFPT) return mlFPT;
  if (Version == dBase3 || Version == dBase3Memo) return mlDBase3;
  return mlDBase4;
}

std::string DBFMemoExtension(TDBFVersion Version, TDBFMemoType MemoType) {
  if (DBFMemoLayout(Version, MemoType) == mlFPT) return ".fpt";
  return MemoType == dmSMT ? ".smt" : ".dbt";
}

// ---------------------------------------------------------------------------- names

std::string DBFValidName(std::string_view Name, std::size_t MaxLength) {
  std::string out;
  std::size_t pos = 0;
  // Each decoded character yields one byte, so an accented letter of two bytes becomes a single
  // underscore. Reading stops one character past the limit, as the rest would be cut off anyway.
  while (pos < Name.size() && out.size() < MaxLength + 1) {
    const char32_t c = DecodeUtf8(Name, pos);
    // The range test has to come before the cast: U+0141 narrowed to a char would be 0x41 and pass
    // as the letter A.
    if (c < 0x80 && (IsAsciiLetter(static_cast<char>(c)) || IsAsciiDigit(static_cast<char>(c)) || c == '_'))
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    else
      out += '_';
  }
  if (out.empty()) out = "FIELD";
  else if (!IsAsciiLetter(out[0])) out.insert(0, 1, 'F');
  // The cut comes last because the inserted F may make the name one too long: with a limit of 10,
  // "1234567890" becomes "F1234567890" and then "F123456789".
  if (out.size() > MaxLength) out.resize(MaxLength);
  return out;
}

std::string DBFUniqueName(std::string Name, std::size_t MaxLength, const std::vector<std::string>& Taken) {
  const auto taken = [&](const std::string& candidate) {
    return std::any_of(Taken.begin(), Taken.end(), [&](const std::string& t) { return SameText(t, candidate); });
  };
  // A free name is returned as it is, without being cut, so the caller has to pass one that
  // already fits MaxLength.
  if (!taken(Name)) return Name;
  // The counter starts from the trailing digits (behind the first character, which is a letter).
  std::size_t digitsFrom = Name.size();
  while (digitsFrom > 1 && IsAsciiDigit(Name[digitsFrom - 1])) --digitsFrom;
  std::uint64_t counter = 0;
  // "ITEM9" goes on with "ITEM10". A run of more than nine digits is not read as a number;
  // counting then starts at 1, still with those digits removed from the stem.
  if (Name.size() - digitsFrom <= 9) {
    for (std::size_t i = digitsFrom; i < Name.size(); ++i) counter = counter * 10 + static_cast<unsigned>(Name[i] - '0');
  }
  const std::string stem = Name.substr(0, digitsFrom);
  for (;;) {
    std::string number = std::to_string(++counter);
    // At least one character of the stem has to remain, so a number as long as the whole name
    // starts the count again at 1. MaxLength must be at least 2, or no number would ever fit.
    if (number.size() >= MaxLength) {
      counter = 0;
      continue;
    }
    // The stem gives way to the number: with a limit of 10, a taken "DESCRIPTIO" becomes
    // "DESCRIPTI1".
    std::string candidate = stem.substr(0, std::min(stem.size(), MaxLength - number.size())) + number;
    if (!taken(candidate)) return candidate;
  }
}

// ---------------------------------------------------------------------------- head

int DBFHeaderSize(TDBFVersion Version, int FieldCount) {
  const bool longDescriptors = DBFHasLongDescriptors(Version);
  // The 33 are the 32 bytes of the fixed head and the end mark behind the descriptors. Three
  // fields give 129 bytes, 213 with long descriptors (144 + 33 + 36), and 392 for Visual FoxPro
  // (129 + 263).
  int size = (longDescriptors ? 48 : 32) * FieldCount + 33;
  if (longDescriptors) size += 36;
  if (DBFIsVisualFoxPro(Version)) size += 263;
  return size;
}

// These are the same four bytes that DBFTableHeader puts at offset 4.
std::string DBFRecordCountBytes(std::uint32_t RecordCount) {
  std::string bytes(4, '\0');
  PutLE32(bytes, 0, RecordCount);
  return bytes;
}

std::string DBFTableHeader(TDBFVersion Version, TDateTime Today, std::uint32_t RecordCount, int RecordSize,
                           std::uint8_t LanguageID, const std::vector<TDBFField>& Fields) {
  const int headerSize = DBFHeaderSize(Version, static_cast<int>(Fields.size()));
  // Starting from zeros pads the names and leaves every byte not set below at zero.
  std::string out(static_cast<std::size_t>(headerSize), '\0');
  std::uint16_t year = 0, month = 0, day = 0;
  DecodeDate(Today, year, month, day);
  out[0] = static_cast<char>(arrDBFVersion[Version]);
  // The byte counts years from 1900, so 2024 is 124; years outside 1900 to 2155 are held at the
  // nearest end.
  out[1] = static_cast<char>(std::clamp(year - 1900, 0, 255));
  out[2] = static_cast<char>(month);
  out[3] = static_cast<char>(day);
  PutLE32(out, 4, RecordCount);
  // Only 16 bits are stored, so the head must stay below 65 536 bytes: 2046 fields with plain
  // 32-byte descriptors.
  PutLE16(out, 8, static_cast<std::uint32_t>(headerSize));
  PutLE16(out, 10, static_cast<std::uint32_t>(RecordSize));
  out[29] = static_cast<char>(LanguageID);
  std::size_t at = 32;
  const bool longDescriptors = DBFHasLongDescriptors(Version);
  if (longDescriptors) {
    // The eight characters are copied without a terminator and the other 28 bytes stay zero, so
    // the descriptors start at offset 68.
    std::memcpy(out.data() + at, "DBWINUS0", 8);
    at += 36;
  }
  for (const TDBFField& f : Fields) {
    if (longDescriptors) {
      // A field without a long name is written under its short one.
      const std::string& name = f.LongName.empty() ? f.Name : f.LongName;
      std::memcpy(out.data() + at, name.data(), std::min(name.size(), DBFLongNameLength));
      out[at + 32] = f.Type;
      out[at + 33] = static_cast<char>(f.Length);
      out[at + 34] = static_cast<char>(f.Decimals);
      at += 48;
    } else {
      std::memcpy(out.data() + at, f.Name.data(), std::min(f.Name.size(), DBFShortNameLength));
      out[at + 11] = f.Type;
      // Only the short descriptor carries the field's offset within the record.
      PutLE32(out, at + 12, static_cast<std::uint32_t>(f.Offset));
      out[at + 16] = static_cast<char>(f.Length);
      out[at + 17] = static_cast<char>(f.Decimals);
      at += 32;
    }
  }
  // By now the loop has moved past the last descriptor, to the byte that DBFHeaderSize counts for
  // this mark.
  out[at] = '\x0D';  // the Visual FoxPro block after it stays zero
  return out;
}

// ---------------------------------------------------------------------------- language drivers

int DBFCodePageOfLanguageID(std::uint8_t LanguageID) {
  for (const TLanguageDriver& d : kLanguageDrivers)
    if (d.ID == LanguageID) return d.CodePage;
  // 0 means that the byte is not in the table; the reverse lookup returns 0 for an unknown code
  // page in the same way.
  return 0;
}

std::uint8_t DBFLanguageIDOfCodePage(int CodePage) {
  for (const TLanguageDriver& d : kLanguageDrivers)
    if (d.CodePage == CodePage) return d.ID;
  return 0;
}

// ---------------------------------------------------------------------------- values

bool DBFIsNumberText(std::string_view Text) {
  std::size_t i = 0;
  if (i < Text.size() && Text[i] == '-') ++i;
  bool digits = false, point = false;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    if (IsAsciiDigit(c)) digits = true;
    else if (c == '.' && !point) point = true;
    else break;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "-" and "." do not. A
  // leading plus or blank ends the scan before any digit and fails here too.
  if (!digits) return false;
  if (i == Text.size()) return true;
  // Whatever stopped the scan must be an exponent, which also refuses a second point as in
  // "1.2.3".
  if (Text[i] != 'E' && Text[i] != 'e') return false;
  ++i;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) ++i;
  // An exponent needs digits, so "1E" and "1E+" are refused.
  if (i == Text.size()) return false;
  for (; i < Text.size(); ++i)
    if (!IsAsciiDigit(Text[i])) return false;
  return true;
}

std::string DBFDateText(TDateTime Value) {
  std::uint16_t year = 0, month = 0, day = 0;
  DecodeDate(Value, year, month, day);
  std::string out;
  out.reserve(8);
  AppendDigits(out, year, 4);
  AppendDigits(out, month, 2);
  AppendDigits(out, day, 2);
  return out;
}

std::string DBFTimeText(TDateTime Value) {
  std::uint16_t hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(Value, hour, minute, second, msec);
  std::string out;
  out.reserve(12);
  AppendDigits(out, hour, 2);
  out += ':';
  AppendDigits(out, minute, 2);
  out += ':';
  AppendDigits(out, second, 2);
  // Milliseconds appear only when there are any, so the text has 8 characters or 12: "09:05:00" or
  // "09:05:00.250".
  if (msec != 0) {
    out += '.';
    AppendDigits(out, msec, 3);
  }
  return out;
}

std::string DBFDateTimeText(TDateTime Value) {
  std::uint16_t year = 0, month = 0, day = 0;
  DecodeDate(Value, year, month, day);
  std::string out;
  out.reserve(23);
  AppendDigits(out, year, 4);
  out += '-';
  AppendDigits(out, month, 2);
  out += '-';
  AppendDigits(out, day, 2);
  out += ' ';
  out += DBFTimeText(Value);
  return out;
}

// ---------------------------------------------------------------------------- memo file

TDBFMemoFile::TDBFMemoFile(TDBFMemoLayout Layout, std::uint8_t VersionByte)
    : FLayout(Layout), FVersionByte(VersionByte) {}

std::string TDBFMemoFile::Head() const {
  // The head takes up one whole block, because memo entries are addressed by block number.
  std::string head(DBFMemoBlockSize, '\0');
  if (FLayout == mlFPT) {
    PutBE32(head, 0, FNextBlock);
    PutBE16(head, 6, DBFMemoBlockSize);
  } else {
    PutLE32(head, 0, FNextBlock);
    head[16] = static_cast<char>(FVersionByte);
    PutLE16(head, 20, DBFMemoBlockSize);
  }
  return head;
}

// Writes at the stream's current position and does not seek, so the stream has to stand at the
// start of block FNextBlock. The returned number is where the entry begins.
std::uint32_t TDBFMemoFile::Append(TStream& Stream, std::string_view Data) {
  static const char kZeros[DBFMemoBlockSize] = {};
  const std::uint32_t first = FNextBlock;
  std::size_t total = Data.size();
  if (FLayout == mlDBase3) {
    Stream.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    // This layout stores no length; the two end marks alone show where the text stops.
    Stream.WriteBuffer("\x1A\x1A", 2);
    total += 2;
  } else {
    std::string blockHead(8, '\0');
    if (FLayout == mlFPT) {
      PutBE32(blockHead, 0, 1);
      // FPT records the length of the data alone, while the dBase4 layout below includes the 8
      // bytes of the block head: 100 bytes of data are recorded as 100 here and as 108 there.
      PutBE32(blockHead, 4, static_cast<std::uint32_t>(Data.size()));
    } else {
      blockHead[0] = '\xFF';
      blockHead[1] = '\xFF';
      blockHead[2] = '\x08';
      PutLE32(blockHead, 4, static_cast<std::uint32_t>(Data.size() + 8));
    }
    Stream.WriteBuffer(blockHead.data(), 8);
    Stream.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    total += 8;
  }
  // Rounds up to whole blocks, so an entry one byte longer than a block takes two. The padding
  // keeps the next entry on a block boundary and is always shorter than a block, so one write from
  // kZeros covers it.
  const std::size_t blocks = std::max<std::size_t>(1, (total + DBFMemoBlockSize - 1) / DBFMemoBlockSize);
  const std::size_t padding = blocks * DBFMemoBlockSize - total;
  if (padding > 0) Stream.WriteBuffer(kZeros, static_cast<std::int64_t>(padding));
  FNextBlock += static_cast<std::uint32_t>(blocks);
  return first;
}

}  // namespace dvl
