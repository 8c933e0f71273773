// dBASE-family tables byte by byte: the version bytes, the file head with its field
// descriptors, field names, the language-driver byte, the texts of values, and the memo files
// in their three layouts.
//
// All integers are little-endian, except the block fields of the ".fpt" layout, which are
// big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Rtti.h"
#include "platform/Streams.h"

namespace dvl {

// The table versions, with the byte written at offset 0 of the table file (arrDBFVersion).
enum TDBFVersion : std::uint8_t {
  dBase3, dBase3Memo, dBase3Plus, dBase3PlusMemo, FoxPro, FoxProMemo, dBase4, dBase4Memo, VFP3,
  dBase5, dBase7, dBase7Memo, FoxBASE1, FoxBASE2, VFP3AutoIncrement, HyperSix, VFP3Binary,
  dBase4SQL, dBase4SQLSys, FoxPro2
};
DVL_ENUM_INFO(TDBFVersion, dBase3, dBase3Memo, dBase3Plus, dBase3PlusMemo, FoxPro, FoxProMemo, dBase4,
              dBase4Memo, VFP3, dBase5, dBase7, dBase7Memo, FoxBASE1, FoxBASE2, VFP3AutoIncrement, HyperSix,
              VFP3Binary, dBase4SQL, dBase4SQLSys, FoxPro2)
extern const std::uint8_t arrDBFVersion[FoxPro2 + 1];

// Which memo file a table with memo fields gets: ".dbt", ".fpt" or ".smt".
enum TDBFMemoType : std::uint8_t { dmDBT, dmFPT, dmSMT };
DVL_ENUM_INFO(TDBFMemoType, dmDBT, dmFPT, dmSMT)

// The version that says "with memo file" for a version that has such a twin
// (dBase3 -> dBase3Memo, dBase3Plus -> dBase3PlusMemo, FoxPro -> FoxProMemo,
// dBase4 -> dBase4Memo, dBase7 -> dBase7Memo); any other version stays.
TDBFVersion DBFMemoVersion(TDBFVersion Version);
// dBase5, dBase7 and dBase7Memo: a 36-byte block after the head and 48-byte field
// descriptors with names of up to 31 characters.
bool DBFHasLongDescriptors(TDBFVersion Version);
// VFP3, VFP3AutoIncrement, VFP3Binary: 263 bytes after the descriptors, and memo fields that
// hold their block number as a 4-byte integer.
bool DBFIsVisualFoxPro(TDBFVersion Version);

// How memos are laid out in their file.
//   mlDBase3  the data, two bytes 1A 1A, whole blocks (dBase3, dBase3Memo); a memo ends at
//             its first 1A, so it cannot hold that byte
//   mlDBase4  FF FF 08 00 and the data length + 8 (4 bytes), the data, whole blocks
//             (every other version in the ".dbt" and ".smt" files)
//   mlFPT     the memo type 1 and the data length (4 bytes each, big-endian), the data,
//             whole blocks (FoxPro, FoxProMemo, or the memo type dmFPT)
enum TDBFMemoLayout : std::uint8_t { mlDBase3, mlDBase4, mlFPT };
TDBFMemoLayout DBFMemoLayout(TDBFVersion Version, TDBFMemoType MemoType);
// ".fpt" for the FPT layout, ".smt" for dmSMT, else ".dbt".
std::string DBFMemoExtension(TDBFVersion Version, TDBFMemoType MemoType);

// The widest field, the longest character field, names.
inline constexpr int DBFMaxFieldLength = 255;
inline constexpr int DBFMaxCharLength = 254;
inline constexpr std::size_t DBFShortNameLength = 10;
inline constexpr std::size_t DBFLongNameLength = 31;
inline constexpr int DBFMemoBlockSize = 512;

// One field descriptor.
struct TDBFField {
  std::string Name;      // at most 10 characters
  std::string LongName;  // at most 31 characters (48-byte descriptors)
  char Type = 'C';       // C, N, L, D, M
  int Length = 10;
  int Decimals = 0;
  int Offset = 1;        // within the record; 1 is the first byte after the deletion flag
};

// A name as a field can carry it: ASCII letters upper-cased, digits and "_" kept, every other
// character (spaces included) "_", a leading "F" when it does not begin with a letter
// ("FIELD" for an empty name), cut to MaxLength.
std::string DBFValidName(std::string_view Name, std::size_t MaxLength);
// Name, or, when Taken holds it already (ASCII case ignored), the name with a counter: its
// trailing digits (0 without) plus one replace the end of the name so that it keeps at most
// MaxLength characters, as often as needed ("CUSTOMER_N" -> "CUSTOMER_1" -> "CUSTOMER_2").
// The counter never eats the first character, which stays a letter.
std::string DBFUniqueName(std::string Name, std::size_t MaxLength, const std::vector<std::string>& Taken);

// The bytes before the first record: head, descriptors, terminator (and the blocks of the
// versions that have them). HeaderSize = descriptor size x fields + 33 (+ 36 for long
// descriptors, + 263 for Visual FoxPro); both sizes must fit their 2 bytes.
int DBFHeaderSize(TDBFVersion Version, int FieldCount);
std::string DBFTableHeader(TDBFVersion Version, TDateTime Today, std::uint32_t RecordCount, int RecordSize,
                           std::uint8_t LanguageID, const std::vector<TDBFField>& Fields);
// Where the record count sits in the head.
inline constexpr int DBFRecordCountOffset = 4;
std::string DBFRecordCountBytes(std::uint32_t RecordCount);

// The code page that a language-driver byte names; 0 for an unknown byte.
int DBFCodePageOfLanguageID(std::uint8_t LanguageID);
// The usual language-driver byte of a code page; 0 when none names it.
std::uint8_t DBFLanguageIDOfCodePage(int CodePage);

// A number as a numeric field holds it: an optional "-", digits with at most one ".", and
// an optional exponent ("12", "-0.5", "1E-7", "1.7976931348623157E308").
bool DBFIsNumberText(std::string_view Text);
// The eight digits of a date field (yyyymmdd).
std::string DBFDateText(TDateTime Value);
// The text of a time (hh:nn:ss, with .zzz when it has milliseconds) and of a date and time
// (yyyy-mm-dd hh:nn:ss[.zzz]) in character fields.
std::string DBFTimeText(TDateTime Value);
std::string DBFDateTimeText(TDateTime Value);
inline constexpr int DBFTimeLength = 12;
inline constexpr int DBFDateTimeLength = 23;

// A memo file being written: its head and the memos appended one after the other.
class TDBFMemoFile {
 public:
  TDBFMemoFile(TDBFMemoLayout Layout, std::uint8_t VersionByte);

  TDBFMemoLayout Layout() const { return FLayout; }
  // The block the next memo starts in.
  std::uint32_t NextBlock() const { return FNextBlock; }
  // The 512 bytes at the start of the file with the current next free block.
  std::string Head() const;
  // Writes one memo at Stream's position (the end of the file) in whole blocks and returns
  // the block it starts in. A mlDBase3 memo must not hold the byte 1A.
  std::uint32_t Append(TStream& Stream, std::string_view Data);

 private:
  TDBFMemoLayout FLayout;
  std::uint8_t FVersionByte;
  std::uint32_t FNextBlock = 1;
};

}  // namespace dvl
