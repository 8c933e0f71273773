/*
 * Turns variables and values into the bytes of an SPSS system file and reads compressed case data
 * back. SpssDictionary writes everything before the first case; the name functions give candidate
 * names that TSpssNameTable makes unique. Values are first laid out as units, a command byte with
 * 8 data bytes only after command 253, and TSpssCaseEncoder packs these units into blocks of eight
 * commands or expands them to plain data, collecting the result in FOut. The dictionary and the
 * case data share the same segment arithmetic, so a variable has as many records as its value has
 * units. On compressed output Finish must come last, because it closes the open block.
 */
#include "writers/SpssEncoder.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// Commands of the bytecode compression.
constexpr std::uint8_t kEndOfData = 252;
constexpr std::uint8_t kRawData = 253;
constexpr std::uint8_t kBlanks = 254;
constexpr std::uint8_t kSysmis = 255;
constexpr double kBias = 100.0;

// Very long strings: the bytes of a segment's value, and the width each segment adds.
constexpr int kSegmentBytes = 255;
constexpr int kSegmentWidth = 252;

// Goes through an unsigned value and shifts, so the bytes come out little-endian on any host and
// negative values are well defined: -1 gives FF FF FF FF.
void PutInt32(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                         static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
  out.append(bytes, 4);
}

// Writes exactly 8 bytes to out, lowest byte of the bit pattern first; SpssUnitNumber reassembles
// them in the opposite direction.
void PutDouble(char* out, double value) {
  const auto u = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void PutDouble(std::string& out, double value) {
  char bytes[8];
  PutDouble(bytes, value);
  out.append(bytes, 8);
}

// Text padded with blanks or cut to exactly Length bytes.
void PutText(std::string& out, std::string_view text, std::size_t length) {
  out.append(text.substr(0, length));
  if (text.size() < length) out.append(length - text.size(), ' ');
}

// For n >= 0: 0 stays 0, 252 and 255 both give 256.
int RoundUp8(int n) { return (n + 7) / 8 * 8; }

// An extension record (type 7) of 1-byte elements.
void PutTextRecord(std::string& out, int subtype, std::string_view text) {
  PutInt32(out, 7);
  PutInt32(out, subtype);
  PutInt32(out, 1);
  PutInt32(out, static_cast<std::int32_t>(text.size()));
  out.append(text);
}

// Writes one record of type 2. The type argument is 0 for a number, the width for a string segment
// and -1 for a continuation. The label flag decides whether a reader expects the label fields, so
// it must agree with the early return below.
void PutVariableRecord(std::string& out, int type, std::string_view name, const TSpssFormat& format,
                       std::string_view label) {
  PutInt32(out, 2);
  PutInt32(out, type);
  PutInt32(out, label.empty() ? 0 : 1);
  PutInt32(out, 0);  // no missing values
  PutInt32(out, format.Code());
  PutInt32(out, format.Code());
  PutText(out, name, SpssShortNameLength);
  if (label.empty()) return;
  // The length is the label's own, while the text is padded to a multiple of 4: a 5-byte label is
  // stored as length 5 and 8 bytes.
  PutInt32(out, static_cast<std::int32_t>(label.size()));
  PutText(out, label, static_cast<std::size_t>((label.size() + 3) / 4 * 4));
}

// The records of a string of the given width after its first: one per further 8 bytes.
void PutContinuations(std::string& out, int width) {
  const TSpssFormat continuation{sftA, 29, 1};  // what the format has always put here
  // Width 8 needs no continuation, width 9 one and width 255 has 254 / 8 = 31. With the first
  // record that makes 32, the units a 255-byte value takes in a case.
  for (int i = 0; i < (width - 1) / 8; ++i) PutVariableRecord(out, -1, "", continuation, "");
}

// The letters of every script, as the C library of a UTF-8 locale classifies them (the
// classification does not depend on the process's locale).
bool IsLetter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  // Created on the first non-ASCII character and kept for the life of the process. If the locale
  // can't be made, no non-ASCII character counts as a letter, and SpssLongNameBase writes "_" for
  // each.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 != static_cast<locale_t>(nullptr) && iswalpha_l(static_cast<wint_t>(c), utf8) != 0;
}

bool CodePageHolds(char32_t c, int codePage) {
  if (codePage == CP_UTF8) return true;
  int unmappable = 0;
  Utf8ToCodePage(Utf8Encode(c), codePage, &unmappable);
  return unmappable == 0;
}

// The longest start of a UTF-8 text that takes at most MaxBytes in the code page.
std::string CutToBytes(std::string_view text, int maxBytes, int codePage) {
  // Each candidate start is measured as a whole, one character longer each time, so a character is
  // kept entirely or not at all. "Größe" cut to 3 bytes is "Gr" in UTF-8, where "ö" takes two
  // bytes, but "Grö" in code page 1252.
  if (SpssEncodedLength(text, codePage) <= maxBytes) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    DecodeUtf8(text, pos);
    std::string longer = out;
    longer.append(text.substr(start, pos - start));
    if (SpssEncodedLength(longer, codePage) > maxBytes) break;
    out = std::move(longer);
  }
  return out;
}

// The single form in which names are stored and looked up; Take and IsTaken must both use it, or
// the binary search misses names.
std::string NameKey(std::string_view name) { return AnsiUpperCase(name); }

}  // namespace

// --------------------------------------------------------------------------- layout

int SpssSegmentCount(int Width) { return Width <= 255 ? 1 : (Width + kSegmentWidth - 1) / kSegmentWidth; }

// Width 600 has (600 + 251) / 252 = 3 segments, of 255, 255 and 600 - 2 * 252 = 96 bytes.
int SpssSegmentWidth(int Width, int Segment) {
  if (Width <= 255) return Width;
  return Segment < SpssSegmentCount(Width) - 1 ? kSegmentBytes : Width - Segment * kSegmentWidth;
}

int SpssCaseUnits(int Width) {
  if (Width == 0) return 1;
  int units = 0;
  // Rounding is done per segment, not on the whole width: 600 gives 32 + 32 + 12 = 76 units, where
  // 600 / 8 would be 75.
  for (int s = 0; s < SpssSegmentCount(Width); ++s) units += RoundUp8(SpssSegmentWidth(Width, s)) / 8;
  return units;
}

// --------------------------------------------------------------------------- dictionary

std::string SpssEncodingName(int CodePage) {
  switch (CodePage) {
    case CP_UTF8: return "UTF-8";
    case 874: case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
      return "windows-" + std::to_string(CodePage);
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861: case 862:
    case 863: case 865: case 866: case 869:
      return "IBM" + std::to_string(CodePage);
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10000: return "MACINTOSH";
    default:
      if (CodePage >= 28591 && CodePage <= 28606) return "ISO-8859-" + std::to_string(CodePage - 28590);
      return "CP" + std::to_string(CodePage);
  }
}

std::string SpssDictionary(const TSpssFileInfo& Info, const std::vector<TSpssVariable>& Variables) {
  static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::string out;
  int caseUnits = 0;
  // The header needs the size of a case before any variable record is written, hence a separate
  // pass. The sum must equal the number of variable records, continuations included.
  for (const TSpssVariable& v : Variables) caseUnits += SpssCaseUnits(v.Width);

  // File header.
  out += "$FL2";
  PutText(out, Info.Product, 60);
  PutInt32(out, 2);  // layout code
  PutInt32(out, caseUnits);
  PutInt32(out, Info.Compressed ? 1 : 0);
  PutInt32(out, 0);  // no weight variable
  PutInt32(out, Info.CaseCount);
  PutDouble(out, kBias);
  std::uint16_t year, month, day, hour, minute, second, msec;
  DecodeDateTime(Info.Created, year, month, day, hour, minute, second, msec);
  auto two = [](int n) { return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)}; };
  // Day, month and year take 9 characters and the time 8, with nothing between them, as in "05 MAR
  // 2414:30:00"; the fields are found by position. The modulo keeps the month index inside the
  // table.
  out += two(day) + " " + kMonths[(month + 11) % 12] + " " + two(year % 100);
  out += two(hour) + ":" + two(minute) + ":" + two(second);
  PutText(out, "", 64);  // file label
  // Three zero bytes bring the header to 176 bytes, a multiple of 8.
  out.append(3, '\0');

  // Variables: a record per segment, each followed by its continuations.
  for (const TSpssVariable& v : Variables) {
    if (v.Width == 0) {
      PutVariableRecord(out, 0, v.ShortName, v.Format, v.Label);
      continue;
    }
    for (int s = 0; s < SpssSegmentCount(v.Width); ++s) {
      const int width = SpssSegmentWidth(v.Width, s);
      // Only a string held in one segment keeps the variable's own format. A segment of a very
      // long string gets an A format of its own width, since the full width would not fit the
      // format's 8-bit width field.
      const TSpssFormat format = s == 0 && SpssSegmentCount(v.Width) == 1 ? v.Format : TSpssFormat{sftA, width, 0};
      // SegmentNames must hold a name for each segment after the first; the index is not checked.
      // Only the first segment carries the label.
      PutVariableRecord(out, width, s == 0 ? std::string_view(v.ShortName) : std::string_view(v.SegmentNames[s - 1]),
                        format, s == 0 ? std::string_view(v.Label) : std::string_view());
      PutContinuations(out, width);
    }
  }

  if (!Info.Documents.empty()) {
    PutInt32(out, 6);
    PutInt32(out, static_cast<std::int32_t>(Info.Documents.size()));
    for (const std::string& line : Info.Documents) PutText(out, line, SpssDocumentLineLength);
  }

  // Machine integers: release 7.5.0, machine code 720, IEEE doubles, compression code 1,
  // little-endian, the code page.
  PutInt32(out, 7);
  PutInt32(out, 3);
  PutInt32(out, 4);
  PutInt32(out, 8);
  for (const std::int32_t value : {7, 5, 0, 720, 1, 1, 2, Info.CodePage}) PutInt32(out, value);
  // Machine floating point: system-missing, highest and lowest value.
  PutInt32(out, 7);
  PutInt32(out, 4);
  PutInt32(out, 8);
  PutInt32(out, 3);
  PutDouble(out, SpssSysmis);
  PutDouble(out, DBL_MAX);
  // The next double above -DBL_MAX, so that the lowest valid value stays distinct from
  // system-missing.
  PutDouble(out, std::nextafter(-DBL_MAX, 0.0));

  // Long names: SHORT=Long, separated by tabs.
  std::string names;
  for (const TSpssVariable& v : Variables) {
    if (!names.empty()) names += '\t';
    // A variable without a long name is listed too, as SHORT=SHORT.
    names += v.ShortName + "=" + (v.LongName.empty() ? v.ShortName : v.LongName);
  }
  if (!names.empty()) PutTextRecord(out, 13, names);

  // Very long strings: SHORT=width in five digits, each followed by NUL and tab.
  std::string wide;
  for (const TSpssVariable& v : Variables) {
    // Numbers have width 0 and count as one segment, so this skips them along with ordinary
    // strings.
    if (SpssSegmentCount(v.Width) < 2) continue;
    std::string width = std::to_string(v.Width);
    // Width 600 becomes "00600". The width may have at most five digits, otherwise the count of
    // zeros would wrap around.
    wide += v.ShortName + "=" + std::string(5 - width.size(), '0') + width;
    // The explicit length is needed: as a plain C string the literal would end at its NUL and
    // append nothing.
    wide.append("\0\t", 2);
  }
  if (!wide.empty()) PutTextRecord(out, 14, wide);

  PutTextRecord(out, 20, SpssEncodingName(Info.CodePage));

  PutInt32(out, 999);
  PutInt32(out, 0);
  return out;
}

// --------------------------------------------------------------------------- names

bool IsSpssReservedWord(std::string_view Name) {
  static const char* const kWords[] = {"ALL", "AND", "BY", "EQ", "GE", "GT", "LE", "LT", "NE", "NOT", "OR", "TO", "WITH"};
  for (const char* word : kWords)
    if (SameText(Name, word)) return true;
  return false;
}

int SpssEncodedLength(std::string_view Utf8, int CodePage) {
  if (CodePage == CP_UTF8 || IsAscii(Utf8)) return static_cast<int>(Utf8.size());
  // One byte per character, so counting characters replaces a conversion: "Größe" is 5 bytes in
  // code page 1252 and 7 in UTF-8.
  if (IsSingleByteCodePage(CodePage)) return static_cast<int>(Utf8Length(Utf8));
  return static_cast<int>(Utf8ToCodePage(Utf8, CodePage).size());
}

void TSpssNameTable::Take(std::string_view Name) {
  std::string key = NameKey(Name);
  // Inserting at the lower bound keeps FKeys sorted, which IsTaken's binary search relies on. A
  // name taken twice is stored twice, without effect on lookups.
  FKeys.insert(std::lower_bound(FKeys.begin(), FKeys.end(), key), std::move(key));
}

bool TSpssNameTable::IsTaken(std::string_view Name) const {
  return std::binary_search(FKeys.begin(), FKeys.end(), NameKey(Name));
}

std::string TSpssNameTable::Unique(std::string_view Name, int MaxBytes, int CodePage, std::string_view Own) {
  std::string name(Name);
  // Own excuses a name only from being taken; a reserved word is still changed, as "ALL" to
  // "ALL1". Each pass counts up from the name of the pass before.
  while ((IsTaken(name) && !(!Own.empty() && AnsiSameText(name, Own))) || IsSpssReservedWord(name)) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    // The counter: the trailing digits (at most 9 of them, so that it fits an integer).
    const std::string tail = name.substr(std::max(digits, name.size() > 9 ? name.size() - 9 : 0));
    const std::string stem = name.substr(0, name.size() - tail.size());
    // Leading zeros of the counter are lost: "A007" gives "A8". When the counter grows, the stem
    // gives way: "ABCDEFG9" at 8 bytes leaves room for 6 and becomes "ABCDEF10".
    const std::string counter = std::to_string((tail.empty() ? 0 : std::stoll(tail)) + 1);
    // At least the first character of the stem stays, so that the name starts as it did.
    const int room = std::max(MaxBytes - static_cast<int>(counter.size()), 1);
    name = CutToBytes(stem, room, CodePage) + counter;
  }
  // A name equal to Own is not entered here, so Own has to be taken separately if later names are
  // to avoid it.
  if (Own.empty() || !AnsiSameText(name, Own)) Take(name);
  return name;
}

std::string SpssShortNameBase(std::string_view Name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < Name.size()) {
    const char32_t c = DecodeUtf8(Name, pos);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out += static_cast<char>(c);
    else if (c >= 'a' && c <= 'z') out += static_cast<char>(c - 'a' + 'A');
    else out += '_';
  }
  // The "V" goes in before the cut and uses up one of the 8 bytes: "12345678" becomes "V1234567".
  if (out.empty() || out[0] < 'A' || out[0] > 'Z') out.insert(0, "V");
  return out.substr(0, SpssShortNameLength);
}

std::string SpssLongNameBase(std::string_view Name, int CodePage) {
  std::string out;
  bool first = true;
  std::size_t pos = 0;
  while (pos < Name.size()) {
    const char32_t c = DecodeUtf8(Name, pos);
    const bool letter = IsLetter(c) && CodePageHolds(c, CodePage);
    // The "V" is put in front of the character, which is then handled as usual: "#1" gives "V#1"
    // and " a" gives "V_a".
    if (first && !letter) out += 'V';
    first = false;
    if (letter || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '@' || c == '#' || c == '$')
      AppendUtf8(out, c);
    else
      out += '_';
  }
  if (out.empty()) out = "V";
  out = CutToBytes(out, SpssLongNameLength, CodePage);
  // Must follow the cut, which can leave a "." at the end that was inside the name before. The
  // text is never empty here, as it starts with a letter that fits the limit.
  if (out.back() == '.') out.back() = '_';
  return out;
}

// --------------------------------------------------------------------------- cases

void SpssAppendNumber(std::string& Out, double Value) {
  // Tested before the integer range, so that system-missing takes one byte instead of a raw unit
  // of nine.
  if (Value == SpssSysmis) {
    Out += static_cast<char>(kSysmis);
    return;
  }
  // Integers -99 to 151 are the command itself; negative zero is not (it would come back
  // as 0).
  if (Value >= 1 - kBias && Value <= 251 - kBias && Value == std::trunc(Value) && !(Value == 0 && std::signbit(Value))) {
    // 5 is stored as the single byte 105, -99 as 1 and 151 as 251. Fractions, larger values and
    // NaN fail the test above and are written raw.
    Out += static_cast<char>(static_cast<std::uint8_t>(Value + kBias));
    return;
  }
  char unit[9];
  unit[0] = static_cast<char>(kRawData);
  PutDouble(unit + 1, Value);
  Out.append(unit, 9);
}

int SpssStringUnits(int Length) {
  const int full = Length / kSegmentBytes;
  // 300 bytes are one full segment of 32 units and 45 bytes in 6 units, 38 in all.
  return full * (RoundUp8(kSegmentBytes) / 8) + (Length % kSegmentBytes + 7) / 8;
}

int SpssAppendStringUnits(std::string& Out, std::string_view Bytes) {
  static constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
  const int units = SpssStringUnits(static_cast<int>(Bytes.size()));
  const std::size_t start = Out.size();
  // Makes room for the worst case, every unit raw at 9 bytes; the final resize cuts off what blank
  // units saved.
  Out.resize(start + static_cast<std::size_t>(units) * 9);
  char* p = Out.data() + start;
  for (std::size_t first = 0; first < Bytes.size(); first += kSegmentBytes) {
    const std::string_view segment = Bytes.substr(first, kSegmentBytes);
    for (std::size_t offset = 0; offset < segment.size(); offset += 8) {
      // Starting from blanks pads a short last piece: "ABC" becomes command 253, "ABC" and five
      // blanks. A full 255-byte segment ends in a 7-byte piece and one blank, so the next segment
      // starts on a new unit.
      std::uint64_t piece = kEightBlanks;
      std::memcpy(&piece, segment.data() + offset, std::min<std::size_t>(8, segment.size() - offset));
      if (piece == kEightBlanks) {
        *p++ = static_cast<char>(kBlanks);
      } else {
        *p = static_cast<char>(kRawData);
        std::memcpy(p + 1, &piece, 8);
        p += 9;
      }
    }
  }
  Out.resize(static_cast<std::size_t>(p - Out.data()));
  return units;
}

double SpssUnitNumber(const char* Unit) {
  const auto code = static_cast<std::uint8_t>(Unit[0]);
  if (code == kRawData) {
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<std::uint8_t>(Unit[1 + i]);
    return std::bit_cast<double>(u);
  }
  // Blank units and the padding command have no number and read as system-missing too.
  if (code == kSysmis || code == kBlanks || code == 0) return SpssSysmis;
  return code - kBias;
}

TSpssCaseEncoder::TSpssCaseEncoder(bool Compressed) : FCompressed(Compressed) {
  std::memset(FBlock, 0, sizeof FBlock);
}

void TSpssCaseEncoder::FlushBlock() {
  // Only the data units in use are written, so a block is 8 to 72 bytes long and its length
  // follows from its count of 253 commands.
  FOut.append(FBlock, static_cast<std::size_t>(8 + 8 * FDataUnits));
  FCommands = 0;
  FDataUnits = 0;
}

const char* TSpssCaseEncoder::Units(const char* Units, int Count) {
  for (int i = 0; i < Count; ++i) {
    const auto code = static_cast<std::uint8_t>(*Units);
    if (FCompressed) {
      if (code == kRawData) {
        // The data goes in before the command, which may complete and write the block.
        std::memcpy(FBlock + 8 + 8 * FDataUnits++, Units + 1, 8);
        Units += 8;
      }
      // Commands other than 253 pass into the block unchanged, as the unit layout uses the file's
      // own codes.
      Command(code);
    } else if (code == kRawData) {
      FOut.append(Units + 1, 8);
      Units += 8;
    } else if (code == kBlanks) {
      FOut.append("        ", 8);
    } else {
      char bytes[8];
      // In plain data a one-byte number unit has to be expanded to its full double.
      PutDouble(bytes, SpssUnitNumber(Units));
      FOut.append(bytes, 8);
    }
    ++Units;
  }
  return Units;
}

void TSpssCaseEncoder::Blanks(int Count) {
  for (int i = 0; i < Count; ++i) {
    if (FCompressed) Command(kBlanks);
    else FOut.append("        ", 8);
  }
}

void TSpssCaseEncoder::NumberUnit(double Value) {
  FScratch.clear();
  SpssAppendNumber(FScratch, Value);
  Units(FScratch.data(), 1);
}

int TSpssCaseEncoder::StringUnits(std::string_view Bytes) {
  FScratch.clear();
  const int units = SpssAppendStringUnits(FScratch, Bytes);
  Units(FScratch.data(), units);
  return units;
}

// Saves the open block as well as the position, since later units may complete it and reuse
// FBlock. The mark holds an offset into FOut, so the output must not be emptied before TakeBack.
TSpssCaseEncoder::TMark TSpssCaseEncoder::Mark() const {
  TMark mark;
  mark.Out = FOut.size();
  mark.Commands = FCommands;
  mark.DataUnits = FDataUnits;
  std::memcpy(mark.Block, FBlock, sizeof FBlock);
  return mark;
}

std::string TSpssCaseEncoder::TakeBack(const TMark& Mark) {
  std::string units;
  // The units of commands From to To of a block whose data before From's are DataFrom units;
  // returns where the block's data end.
  auto take = [&units](const char* block, int from, int to, int dataFrom) {
    // Skips the data written before the mark: with 5 commands and 2 data units at the mark,
    // reading starts at command 5 and byte 8 + 16.
    const char* data = block + 8 + 8 * dataFrom;
    for (int c = from; c < to; ++c) {
      units += block[c];
      if (static_cast<std::uint8_t>(block[c]) == kRawData) {
        units.append(data, 8);
        data += 8;
      }
    }
    return data;
  };
  // The blocks completed since the mark (the first is the one open at the mark), then the
  // open block.
  int from = Mark.Commands;
  int dataFrom = Mark.DataUnits;
  const char* end = FOut.data() + FOut.size();
  // Blocks carry no length; the next one begins where take has consumed the last raw unit. From
  // the second block on, everything is newer than the mark, so both starts return to 0.
  for (const char* block = FOut.data() + Mark.Out; block < end; from = 0, dataFrom = 0)
    block = take(block, from, 8, dataFrom);
  // If FOut has not grown, no block was completed, and the open block still begins with units from
  // before the mark.
  const bool sameBlock = FOut.size() == Mark.Out;
  take(FBlock, sameBlock ? Mark.Commands : 0, FCommands, sameBlock ? Mark.DataUnits : 0);
  FOut.resize(Mark.Out);
  FCommands = Mark.Commands;
  FDataUnits = Mark.DataUnits;
  std::memcpy(FBlock, Mark.Block, sizeof FBlock);
  return units;
}

void TSpssCaseEncoder::String(std::string_view Bytes, int Width) {
  FScratch.clear();
  // Bytes beyond the width are dropped, so the blank count below can't become negative. An empty
  // value gives no units here and consists entirely of blank units.
  const int units = SpssAppendStringUnits(FScratch, Bytes.substr(0, static_cast<std::size_t>(Width)));
  Units(FScratch.data(), units);
  Blanks(SpssCaseUnits(Width) - units);
}

void TSpssCaseEncoder::Pad() {
  // With no open command the data already end at a block boundary, and an extra block of padding
  // would be pointless.
  if (!FCompressed || FCommands == 0) return;
  std::memset(FBlock + FCommands, 0, static_cast<std::size_t>(8 - FCommands));
  FCommands = 8;
  FlushBlock();
}

void TSpssCaseEncoder::Finish() {
  if (!FCompressed) return;
  // The end-of-data command; the rest of its block says nothing.
  const int used = FCommands;
  // Command flushes at the eighth command, so at most 7 are in use and one place is free. With
  // none in use, a block holding just the end command is written.
  FBlock[used] = static_cast<char>(kEndOfData);
  std::memset(FBlock + used + 1, 0, static_cast<std::size_t>(7 - used));
  FCommands = 8;
  FlushBlock();
}

const char* TSpssUnitReader::Next() {
  for (;;) {
    if (FIndex == 8) {
      // Copied because the source is asked again for raw data before all eight commands are used.
      // The raw units follow the commands in the same order, so one sequential source serves both.
      std::memcpy(FCommands, FSource(8), 8);
      FIndex = 0;
    }
    const char code = FCommands[FIndex++];
    // Padding is skipped even across blocks, but the end-of-data command 252 is returned like a
    // unit; the caller must watch for it and stop.
    if (code == 0) continue;
    FUnit[0] = code;
    if (static_cast<std::uint8_t>(code) == kRawData) std::memcpy(FUnit + 1, FSource(8), 8);
    // Points into the reader and is overwritten by the next call. The 8 bytes after the command
    // are meaningful only for command 253.
    return FUnit;
  }
}

}  // namespace dvl
