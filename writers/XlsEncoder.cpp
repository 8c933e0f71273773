/*
 * Encodes workbook content as BIFF2 to BIFF8 records, appended to the caller's string, with the
 * layout of each record chosen by the BIFF level of the version. Cell functions share PutCellStart
 * for the position and format fields and then add their value. Text is either a counted byte
 * string, below BIFF8, or the counted UTF-16 form that XLSUnicodeString builds. Two tasks need a
 * second step: sheet positions are patched in after the sheets are written, and the shared strings
 * are measured by TXLSSSTBlocks before AppendXLSSST writes them.
 */
#include "writers/XlsEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace dvl {

namespace {

void Put8(std::string& Out, unsigned Value) { Out.push_back(static_cast<char>(Value & 0xFF)); }

void Put16(std::string& Out, unsigned Value) {
  Out.push_back(static_cast<char>(Value & 0xFF));
  Out.push_back(static_cast<char>((Value >> 8) & 0xFF));
}

void Put32(std::string& Out, std::uint32_t Value) {
  Put16(Out, Value & 0xFFFF);
  Put16(Out, Value >> 16);
}

// The low half goes first and each half low byte first, so the result is a little-endian double on
// any host.
void PutDouble(std::string& Out, double Value) {
  std::uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  Put32(Out, static_cast<std::uint32_t>(bits));
  Put32(Out, static_cast<std::uint32_t>(bits >> 32));
}

// Writes everything of a cell record up to its value; the caller must append exactly ValueLength
// bytes next. Id2 serves BIFF2 and Id the later levels.
void PutCellStart(std::string& Out, TDravolinXLSVersion Version, std::uint16_t Id2, std::uint16_t Id,
                  std::size_t ValueLength, int Row, int Col, const TXLSCellAttributes& A) {
  const bool biff2 = XLSBiffLevel(Version) == 2;
  // This may add a whole IXFE record, so it has to come before the header of the cell record.
  AppendXLSCellIXFE(Out, Version, A);
  // Row and column take 4 bytes. BIFF2 then has 3 attribute bytes, later levels a 2-byte XF index,
  // so a BIFF8 NUMBER has 4 + 2 + 8 = 14 bytes.
  AppendXLSRecordHeader(Out, biff2 ? Id2 : Id, 4 + (biff2 ? 3 : 2) + ValueLength);
  Put16(Out, static_cast<unsigned>(Row));
  Put16(Out, static_cast<unsigned>(Col));
  if (biff2) {
    Out.append(reinterpret_cast<const char*>(A.Biff2), 3);
  } else {
    Put16(Out, A.XFIndex);
  }
}

// The UTF-16 code units of a text, at most MaxUnits, never half a surrogate pair.
std::u16string Utf16Units(std::string_view Text, std::size_t MaxUnits, bool& Cut) {
  std::u16string units = Utf8ToUtf16(Text);
  Cut = false;
  if (units.size() > MaxUnits) {
    Cut = true;
    std::size_t n = MaxUnits;
    // A high surrogate in the last kept place would lose its partner, so it goes too: with
    // MaxUnits 31 and a pair at units 30 and 31 (from 0), 30 units remain.
    if (n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    units.resize(n);
  }
  return units;
}

}  // namespace

// The level drives the layout choices in this encoder. Versions that share a file format share a
// level, and a version not listed gives 0.
int XLSBiffLevel(TDravolinXLSVersion Version) {
  switch (Version) {
    case exvExcel2: return 2;
    case exvExcel3: return 3;
    case exvExcel4: return 4;
    case exvExcel5:
    case exvExcel7: return 5;
    case exvExcel8:
    case exvExcel9: return 8;
    default: return 0;
  }
}

std::size_t XLSMaxRecordBody(TDravolinXLSVersion Version) { return XLSIsBIFF8(Version) ? 8224 : 2080; }

int XLSMaxRows(TDravolinXLSVersion Version) { return XLSIsBIFF8(Version) ? 65536 : 16384; }

// ----------------------------------------------------------------------------- text

std::string XLSByteText(std::string_view Text, int CodePage, TXLSTextChanges& Changes, std::size_t MaxBytes) {
  Changes = {};
  int unmappable = 0;
  // The whole text is converted first, because its size in bytes is known only afterwards; most of
  // the work below is needed only when that size exceeds MaxBytes.
  std::string bytes = Utf8ToCodePage(Text, CodePage, &unmappable);
  if (bytes.size() > MaxBytes) {
    Changes.Cut = true;
    if (IsSingleByteCodePage(CodePage)) {
      // One byte per character: the first MaxBytes characters.
      const std::size_t end = Utf8Offset(Text, MaxBytes);
      // Counting starts again, so that a character that is cut off does not set Unmappable.
      unmappable = 0;
      bytes = Utf8ToCodePage(Text.substr(0, end), CodePage, &unmappable);
    } else {
      // Add whole characters while their bytes fit.
      std::string kept;
      unmappable = 0;
      std::size_t pos = 0;
      while (pos < Text.size()) {
        std::size_t next = pos;
        // Moves next past one character, so that the slice from pos to next is converted as a
        // unit.
        DecodeUtf8(Text, next);
        int missing = 0;
        const std::string one = Utf8ToCodePage(Text.substr(pos, next - pos), CodePage, &missing);
        // Stopping before the character that does not fit avoids half a double-byte character:
        // with 254 bytes kept and a limit of 255, a 2-byte character ends the loop and the result
        // has 254 bytes.
        if (kept.size() + one.size() > MaxBytes) break;
        kept += one;
        unmappable += missing;
        pos = next;
      }
      bytes = std::move(kept);
    }
  }
  Changes.Unmappable = unmappable > 0;
  return bytes;
}

// Layout: a count of UTF-16 units in one byte or two, an option byte, then the units. "Aé" with a
// 1-byte count gives 02 00 41 E9. An empty text gives a zero count and a zero option byte.
std::string XLSUnicodeString(std::string_view Text, int LengthBytes, bool* Cut) {
  bool cut = false;
  // The limit is the largest number the count field can hold, so the count always matches the
  // units written.
  const std::u16string units = Utf16Units(Text, LengthBytes == 1 ? 0xFF : 0xFFFF, cut);
  if (Cut != nullptr) *Cut = cut;
  // The option byte covers the whole string, so a single unit of 0x100 or more, such as the euro
  // sign U+20AC, makes every unit take two bytes.
  const bool compressed = std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x100; });
  std::string out;
  out.reserve(3 + units.size() * (compressed ? 1 : 2));
  if (LengthBytes == 1) {
    Put8(out, static_cast<unsigned>(units.size()));
  } else {
    Put16(out, static_cast<unsigned>(units.size()));
  }
  Put8(out, compressed ? 0 : 1);
  for (char16_t u : units) {
    if (compressed) {
      Put8(out, u);
    } else {
      Put16(out, u);
    }
  }
  return out;
}

// ----------------------------------------------------------------------------- numbers

bool XLSEncodeRK(double Value, std::uint32_t& RK) {
  // The integer form: a 30-bit signed integer (negative zero is no integer).
  if (std::isfinite(Value) && Value == std::floor(Value) && Value >= -536870912.0 && Value <= 536870911.0 &&
      !(Value == 0 && std::signbit(Value))) {
    // The range check leaves two spare bits at the top, so the shift loses nothing. It is done
    // unsigned to be well defined for negative numbers. 5 becomes (5 << 2) | 2 = 0x16.
    const auto n = static_cast<std::int32_t>(Value);
    RK = (static_cast<std::uint32_t>(n) << 2) | 0x2;
    return true;
  }
  // The double form: the upper 30 bits, when the 34 bits below them are zero.
  std::uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  // The 34 bits are the whole low word and the two lowest bits of the high word, which an RK uses
  // as flags. 0.5 is 0x3FE0000000000000 and becomes RK 0x3FE00000; 0.1 has low bits set and fails,
  // leaving RK untouched. The divide-by-100 flag, bit 0, is not used here, so 1.1 fails as well.
  if ((bits & 0x3FFFFFFFFull) != 0) return false;
  RK = static_cast<std::uint32_t>(bits >> 32);
  return true;
}

// Bit 1 selects the integer form and bit 0 a division by 100, which is read here although
// XLSEncodeRK does not produce it. 0x1EF has both bits set: 0x1EF >> 2 = 123, so the value is
// 1.23.
double XLSDecodeRK(std::uint32_t RK) {
  double value;
  if (RK & 0x2) {
    // The shift is done on the signed type so that a negative integer keeps its sign.
    value = static_cast<double>(static_cast<std::int32_t>(RK) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(RK & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (RK & 0x1) ? value / 100 : value;
}

// ----------------------------------------------------------------------------- records

void AppendXLSRecordHeader(std::string& Out, std::uint16_t Id, std::size_t Length) {
  Put16(Out, Id);
  // The length field has 16 bits and is written as given. Splitting a body that exceeds the record
  // limit is up to the caller, as AppendXLSSST does with CONTINUE records.
  Put16(Out, static_cast<unsigned>(Length));
}

void AppendXLSValueRecord(std::string& Out, std::uint16_t Id, std::uint16_t Value) {
  AppendXLSRecordHeader(Out, Id, 2);
  Put16(Out, Value);
}

void AppendXLSBOF(std::string& Out, TDravolinXLSVersion Version, std::uint16_t SubstreamType) {
  // BIFF2, 3 and 4 are told apart by the record id, with a zero version word. BIFF5 and BIFF8
  // share the id xlrBOF and differ in the version word, 0x0500 or 0x0600, and in the length.
  switch (XLSBiffLevel(Version)) {
    case 2:
      AppendXLSRecordHeader(Out, xlrBOF2, 4);
      Put16(Out, 0x0000);
      Put16(Out, SubstreamType);
      break;
    case 3:
    case 4:
      AppendXLSRecordHeader(Out, XLSBiffLevel(Version) == 3 ? xlrBOF3 : xlrBOF4, 6);
      Put16(Out, 0x0000);
      Put16(Out, SubstreamType);
      Put16(Out, 0x0DBB);  // build
      break;
    case 5:
      AppendXLSRecordHeader(Out, xlrBOF, 8);
      Put16(Out, 0x0500);
      Put16(Out, SubstreamType);
      Put16(Out, 0x0DBB);
      Put16(Out, 0x07CC);  // build year
      break;
    default:
      AppendXLSRecordHeader(Out, xlrBOF, 16);
      Put16(Out, 0x0600);
      Put16(Out, SubstreamType);
      Put16(Out, 0x0DBB);
      Put16(Out, 0x07CC);
      Put32(Out, 0x00000000);  // file history
      Put32(Out, 0x00000006);  // lowest version that can read the file
      break;
  }
}

void AppendXLSEOF(std::string& Out) { AppendXLSRecordHeader(Out, xlrEOF, 0); }

void AppendXLSCodePage(std::string& Out, int CodePage) {
  AppendXLSValueRecord(Out, xlrCodePage, static_cast<std::uint16_t>(CodePage));
}

void AppendXLSCountry(std::string& Out, std::uint16_t UICountry, std::uint16_t SystemCountry) {
  AppendXLSRecordHeader(Out, xlrCountry, 4);
  Put16(Out, UICountry);
  Put16(Out, SystemCountry);
}

// Maps a Windows code page to the charset number Windows fonts use, such as 204 for Cyrillic
// (1251). Code pages not listed, 1252 among them, give 0, the ANSI charset.
std::uint8_t XLSFontCharset(int CodePage) {
  switch (CodePage) {
    case 874: return 222;
    case 932: return 128;
    case 936: return 134;
    case 949: return 129;
    case 950: return 136;
    case 1250: return 238;
    case 1251: return 204;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1258: return 163;
    default: return 0;
  }
}

void AppendXLSFont(std::string& Out, TDravolinXLSVersion Version, const TXLSFontData& Font) {
  const int level = XLSBiffLevel(Version);
  unsigned options = (Font.Bold ? 0x0001 : 0) | (Font.Italic ? 0x0002 : 0) | (Font.Underline ? 0x0004 : 0) |
                     (Font.StrikeOut ? 0x0008 : 0);
  // A twip is a twentieth of a point: a 10 point font has 200, and the clamp keeps heights from 1
  // point to about 409.
  const auto height = static_cast<unsigned>(std::clamp(Font.HeightTwips, 20, 8191));
  if (level == 2 || level == 3 || level == 4) {
    // Below BIFF8 the name is copied as bytes without conversion, so it must already be in the
    // file's code page. The cut at 255 keeps the 1-byte count true.
    const std::string_view name = std::string_view(Font.Name).substr(0, 255);
    AppendXLSRecordHeader(Out, level == 2 ? xlrFont2 : xlrFont3, (level == 2 ? 5 : 7) + name.size());
    Put16(Out, height);
    Put16(Out, options);
    if (level != 2) Put16(Out, Font.ColorIndex);
    Put8(Out, static_cast<unsigned>(name.size()));
    Out.append(name);
    // A BIFF2 font record has no colour field, so the colour follows in a record of its own,
    // directly after the font it belongs to. 0x7FFF, the automatic colour, needs none.
    if (level == 2 && Font.ColorIndex != 0x7FFF) AppendXLSValueRecord(Out, xlrFontColor, Font.ColorIndex);
    return;
  }
  // BIFF5 and BIFF8: the weight and underline style have fields of their own (readers take
  // the option bits too).
  std::string name;
  if (level == 8) {
    name = XLSUnicodeString(Font.Name, 1);
  } else {
    const std::string_view bytes = std::string_view(Font.Name).substr(0, 255);
    Put8(name, static_cast<unsigned>(bytes.size()));
    name.append(bytes);
  }
  // BIFF5 and BIFF8 use the same record id as BIFF2. The 14 is the sum of the fixed fields below;
  // the name was built beforehand because its size is part of the length.
  AppendXLSRecordHeader(Out, xlrFont2, 14 + name.size());
  Put16(Out, height);
  Put16(Out, options);
  Put16(Out, Font.ColorIndex);
  Put16(Out, Font.Bold ? 700 : 400);
  Put16(Out, 0);  // escapement
  Put8(Out, Font.Underline ? 1 : 0);
  Put8(Out, 0);   // family
  Put8(Out, Font.Charset);
  Put8(Out, 0);
  Out.append(name);
}

void AppendXLSFormat(std::string& Out, TDravolinXLSVersion Version, std::uint16_t Index, std::string_view Code) {
  const int level = XLSBiffLevel(Version);
  if (level == 8) {
    const std::string text = XLSUnicodeString(Code, 2);
    AppendXLSRecordHeader(Out, xlrFormat, 2 + text.size());
    Put16(Out, Index);
    Out.append(text);
    return;
  }
  const std::string_view code = Code.substr(0, 255);
  // BIFF2 and BIFF3 have no index field: a format's number there is its place among the FORMAT
  // records, so the caller must write them in index order.
  const bool indexed = level >= 4;
  // The 3 is the 2-byte index and the 1-byte count; without an index only the count remains.
  AppendXLSRecordHeader(Out, indexed ? xlrFormat : xlrFormat2, (indexed ? 3 : 1) + code.size());
  if (indexed) Put16(Out, Index);
  Put8(Out, static_cast<unsigned>(code.size()));
  Out.append(code);
}

// Fields a level cannot hold are dropped: BIFF2 loses wrapping and vertical alignment, BIFF3
// vertical alignment. A fill index of 0 means no fill at each level.
void AppendXLSXF(std::string& Out, TDravolinXLSVersion Version, const TXLSXFData& XF) {
  const unsigned hor = XF.HorAlign & 0x07;
  const unsigned wrap = XF.WrapText ? 0x08 : 0;
  const unsigned vert = XF.VertAlign & 0x07;
  const unsigned fill = XF.FillColorIndex;
  switch (XLSBiffLevel(Version)) {
    case 2:
      AppendXLSRecordHeader(Out, xlrXF2, 4);
      Put8(Out, XF.FontIndex);
      Put8(Out, 0);
      // The format has 6 bits here; the two bits above it are protection flags and stay clear.
      Put8(Out, XF.FormatIndex & 0x3F);
      Put8(Out, hor | (fill != 0 ? 0x80 : 0));  // BIFF2 has no fill colours: shaded
      break;
    case 3:
    case 4: {
      const bool biff3 = XLSBiffLevel(Version) == 3;
      // Fill colours are 5 bits wide: the 16 colours of the default palette.
      const bool filled = fill >= 8 && fill < 24;
      // A fill outside 8 to 23 is written as no fill, since its index might not fit the field.
      // Fill 10 gives 1 | 640 | 18432 = 0x4A81.
      const unsigned area = filled ? (1 | (fill << 6) | (9u << 11)) : 0;
      AppendXLSRecordHeader(Out, biff3 ? xlrXF3 : xlrXF4, 12);
      Put8(Out, XF.FontIndex);
      Put8(Out, XF.FormatIndex);
      // For a style this is 0xFFF5: the low four bits are flags and the upper twelve the parent,
      // with 0xFFF meaning none. BIFF4 writes the word whole. BIFF3 keeps only the low bits here
      // and puts the parent in the upper twelve bits of its alignment word.
      const unsigned type = XF.IsStyle ? 0x0005 | 0xFFF0 : 0x0001;  // locked; a style has no parent
      const unsigned used = XF.IsStyle ? 0 : 0xFC;                  // a cell XF sets every attribute group
      if (biff3) {
        Put8(Out, type & 0x0F);
        Put8(Out, used);
        Put16(Out, hor | wrap | (XF.IsStyle ? 0xFFF0 : 0));
      } else {
        Put16(Out, type);
        Put8(Out, hor | wrap | (vert << 4));
        Put8(Out, used);
      }
      Put16(Out, area);
      Put32(Out, 0);  // borders
      break;
    }
    case 5: {
      AppendXLSRecordHeader(Out, xlrXF, 16);
      Put16(Out, XF.FontIndex);
      Put16(Out, XF.FormatIndex);
      Put16(Out, XF.IsStyle ? 0xFFF5 : 0x0001);
      Put8(Out, hor | wrap | (vert << 4));
      Put8(Out, XF.IsStyle ? 0 : 0xFC);
      // Area: foreground (bits 0-6), background (7-13), pattern (16-21).
      const std::uint32_t area = fill != 0 ? (fill | (65u << 7) | (1u << 16)) : (64u | (65u << 7));
      // Fill 10 gives 10 | 8320 | 65536 = 0x1208A. Without a fill the pattern bits stay zero, and
      // 64 and 65 are the system's default colours.
      Put32(Out, area);
      Put32(Out, 0);  // borders
      break;
    }
    default: {
      AppendXLSRecordHeader(Out, xlrXF, 20);
      Put16(Out, XF.FontIndex);
      Put16(Out, XF.FormatIndex);
      Put16(Out, XF.IsStyle ? 0xFFF5 : 0x0001);
      Put8(Out, hor | wrap | (vert << 4));
      Put8(Out, 0);  // rotation
      Put8(Out, 0);  // indent
      Put8(Out, XF.IsStyle ? 0 : 0xFC);
      Put32(Out, 0);  // border lines
      // The pattern sits in bits 26-31 of this field, so solid, pattern 1, is 1 << 26. The colours
      // come in the next word: fill 10 gives 10 | (65 << 7) = 0x208A.
      Put32(Out, fill != 0 ? 0x04000000u : 0);  // fill pattern solid
      Put16(Out, fill != 0 ? (fill | (65u << 7)) : (64u | (65u << 7)));
      break;
    }
  }
}

void AppendXLSStyle(std::string& Out, std::string_view Body) {
  AppendXLSRecordHeader(Out, xlrStyle, Body.size());
  Out.append(Body);
}

// Returns the offset of the position field in Out, for PatchXLSPosition once the sheet's BOF
// position is known. The offset stays right as long as nothing is inserted or removed before it.
std::size_t AppendXLSBoundSheet(std::string& Out, TDravolinXLSVersion Version, std::uint32_t Position,
                                std::string_view Name) {
  std::string name;
  if (XLSIsBIFF8(Version)) {
    bool cut = false;
    const std::u16string units = Utf16Units(Name, 31, cut);
    // XLSUnicodeString would allow 255 units, so the cut to 31 comes first. No surrogate pair is
    // split by it, which lets the units go back to UTF-8 unharmed.
    name = XLSUnicodeString(Utf16ToUtf8(units), 1);
  } else {
    const std::string_view bytes = Name.substr(0, 31);
    Put8(name, static_cast<unsigned>(bytes.size()));
    name.append(bytes);
  }
  AppendXLSRecordHeader(Out, xlrBoundSheet, 6 + name.size());
  const std::size_t offset = Out.size();
  Put32(Out, Position);
  Put8(Out, 0);  // visible
  Put8(Out, 0);  // worksheet
  Out += name;
  return offset;
}

// Overwrites four bytes in place, low byte first, so other saved offsets stay valid. Offset must
// come from AppendXLSBoundSheet on the same string; the range is not checked.
void PatchXLSPosition(std::string& Out, std::size_t Offset, std::uint32_t Position) {
  for (int i = 0; i < 4; ++i) Out[Offset + static_cast<std::size_t>(i)] = static_cast<char>((Position >> (8 * i)) & 0xFF);
}

void AppendXLSHeaderFooter(std::string& Out, TDravolinXLSVersion Version, std::uint16_t Id, std::string_view Text) {
  if (XLSIsBIFF8(Version)) {
    const std::string text = XLSUnicodeString(Text, 2);
    AppendXLSRecordHeader(Out, Id, text.size());
    Out.append(text);
    return;
  }
  // The cut comes before the count is taken, so the two agree. An empty text still gives a record,
  // with a body of one zero byte.
  const std::string_view bytes = Text.substr(0, XLSMaxTextBytes);
  AppendXLSRecordHeader(Out, Id, 1 + bytes.size());
  Put8(Out, static_cast<unsigned>(bytes.size()));
  Out.append(bytes);
}

// The fields hold the first row and column, always 0 here, and the last ones plus one, which equal
// the counts: 10 rows by 3 columns is written as 0, 10, 0, 3.
void AppendXLSDimensions(std::string& Out, TDravolinXLSVersion Version, int RowCount, int ColCount) {
  const int level = XLSBiffLevel(Version);
  const auto rows = static_cast<std::uint32_t>(std::clamp(RowCount, 0, XLSMaxRows(Version)));
  const auto cols = static_cast<unsigned>(std::clamp(ColCount, 0, XLSMaxColumns));
  if (level == 2) {
    AppendXLSRecordHeader(Out, xlrDimensions2, 8);
    Put16(Out, 0);
    Put16(Out, rows);
    Put16(Out, 0);
    Put16(Out, cols);
  } else if (level == 8) {
    AppendXLSRecordHeader(Out, xlrDimensions, 14);
    Put32(Out, 0);
    // BIFF8 needs 32 bits for rows: a full sheet has 65536, which would become 0 in a 16-bit
    // field. The 16384 of the other levels fits.
    Put32(Out, rows);
    Put16(Out, 0);
    Put16(Out, cols);
    Put16(Out, 0);
  } else {
    AppendXLSRecordHeader(Out, xlrDimensions, 10);
    Put16(Out, 0);
    Put16(Out, rows);
    Put16(Out, 0);
    Put16(Out, cols);
    Put16(Out, 0);
  }
}

void AppendXLSColumnWidth(std::string& Out, TDravolinXLSVersion Version, int Col, int Width256, std::uint16_t XFIndex) {
  const auto width = static_cast<unsigned>(std::clamp(Width256, 0, 0xFFFF));
  if (XLSBiffLevel(Version) == 2) {
    AppendXLSRecordHeader(Out, xlrColWidth, 4);
    // Both records cover a range of columns; the same column as first and last makes it a range of
    // one. BIFF2 has one byte for each and no field for XFIndex.
    Put8(Out, static_cast<unsigned>(Col));
    Put8(Out, static_cast<unsigned>(Col));
    // The width is in 256ths of a character: 10 characters are 2560.
    Put16(Out, width);
    return;
  }
  AppendXLSRecordHeader(Out, xlrColInfo, 12);
  Put16(Out, static_cast<unsigned>(Col));
  Put16(Out, static_cast<unsigned>(Col));
  Put16(Out, width);
  Put16(Out, XFIndex);
  Put16(Out, 0);  // options
  Put16(Out, 0);
}

// Fills both forms of the attributes, so that PutCellStart can pick the one its level needs.
TXLSCellAttributes XLSBiff2Attributes(std::uint16_t XF, std::uint16_t NumFormat, int Font, std::uint8_t HorAlign) {
  TXLSCellAttributes a;
  a.XFIndex = XF;
  // The XF field has 6 bits, and 63 means that the real index is in an IXFE record before the
  // cell. XF 70 is stored as 63, with 70 in the IXFE.
  a.Biff2[0] = static_cast<std::uint8_t>(std::min<unsigned>(XF, 63));
  // Format in the low six bits, font in the top two: format 5 with font 2 gives 0x85.
  a.Biff2[1] = static_cast<std::uint8_t>((NumFormat & 0x3F) | ((Font & 0x03) << 6));
  a.Biff2[2] = static_cast<std::uint8_t>(HorAlign & 0x07);
  return a;
}

void AppendXLSCellIXFE(std::string& Out, TDravolinXLSVersion Version, const TXLSCellAttributes& A) {
  // An index of exactly 63 needs the record too, because 63 in the cell is the marker and not an
  // index.
  if (XLSBiffLevel(Version) == 2 && A.XFIndex >= 63) AppendXLSValueRecord(Out, xlrIXFE, A.XFIndex);
}

void AppendXLSBlank(std::string& Out, TDravolinXLSVersion Version, int Row, int Col, const TXLSCellAttributes& A) {
  PutCellStart(Out, Version, xlrBlank2, xlrBlank, 0, Row, Col, A);
}

void AppendXLSInteger(std::string& Out, int Row, int Col, const TXLSCellAttributes& A, std::uint16_t Value) {
  // This record exists only in BIFF2, so the version is fixed and both ids are the same. The value
  // is unsigned, 0 to 65535.
  PutCellStart(Out, exvExcel2, xlrInteger2, xlrInteger2, 2, Row, Col, A);
  Put16(Out, Value);
}

void AppendXLSNumber(std::string& Out, TDravolinXLSVersion Version, int Row, int Col, const TXLSCellAttributes& A,
                     double Value) {
  PutCellStart(Out, Version, xlrNumber2, xlrNumber, 8, Row, Col, A);
  PutDouble(Out, Value);
}

void AppendXLSRK(std::string& Out, int Row, int Col, const TXLSCellAttributes& A, std::uint32_t RK) {
  // The version passed only selects the layout with a 2-byte XF index, which is the same from
  // BIFF3 to BIFF8.
  PutCellStart(Out, exvExcel3, xlrRK, xlrRK, 4, Row, Col, A);
  Put32(Out, RK);
}

void AppendXLSNumberCell(std::string& Out, TDravolinXLSVersion Version, int Row, int Col,
                         const TXLSCellAttributes& A, double Value) {
  std::uint32_t rk = 0;
  // RK is taken only when it holds the value exactly, and saves 4 bytes a cell. 2.5 becomes RK
  // 0x40040000, while 0.1 goes out as a full NUMBER, as does every value in BIFF2.
  if (XLSBiffLevel(Version) >= 3 && XLSEncodeRK(Value, rk)) {
    AppendXLSRK(Out, Row, Col, A, rk);
  } else {
    AppendXLSNumber(Out, Version, Row, Col, A, Value);
  }
}

void AppendXLSLabel(std::string& Out, TDravolinXLSVersion Version, int Row, int Col, const TXLSCellAttributes& A,
                    std::string_view Text) {
  const int level = XLSBiffLevel(Version);
  if (level == 8) {
    // A 2-byte count of at most 255 characters.
    bool cut = false;
    const std::u16string units = Utf16Units(Text, 255, cut);
    const std::string text = XLSUnicodeString(Utf16ToUtf8(units), 2);
    PutCellStart(Out, Version, xlrLabel, xlrLabel, text.size(), Row, Col, A);
    Out.append(text);
    return;
  }
  // Below BIFF8 the text is copied as it is, so it must already be code page bytes, as XLSByteText
  // returns them.
  const std::string_view bytes = Text.substr(0, XLSMaxTextBytes);
  PutCellStart(Out, Version, xlrLabel2, xlrLabel, (level == 2 ? 1 : 2) + bytes.size(), Row, Col, A);
  if (level == 2) {
    Put8(Out, static_cast<unsigned>(bytes.size()));
  } else {
    Put16(Out, static_cast<unsigned>(bytes.size()));
  }
  Out.append(bytes);
}

void AppendXLSLabelSST(std::string& Out, int Row, int Col, const TXLSCellAttributes& A, std::uint32_t Index) {
  // Index is the zero-based place of the text in the Entries given to AppendXLSSST, so that order
  // must not change once cells are written.
  PutCellStart(Out, exvExcel8, xlrLabelSST, xlrLabelSST, 4, Row, Col, A);
  Put32(Out, Index);
}

void AppendXLSBoolean(std::string& Out, TDravolinXLSVersion Version, int Row, int Col, const TXLSCellAttributes& A,
                      bool Value) {
  PutCellStart(Out, Version, xlrBoolErr2, xlrBoolErr, 2, Row, Col, A);
  Put8(Out, Value ? 1 : 0);
  Put8(Out, 0);  // a Boolean, not an error
}

// ----------------------------------------------------------------------------- shared strings

namespace {

// Lays one entry out in the blocks, Pos being the bytes used in the open block. Break() is
// called when the open block is full (before Pos restarts), Option() at the start of a
// CONTINUE that goes on with the entry, Piece(offset, length) for each run of its bytes.
template <class B, class O, class P>
void SplitEntry(std::string_view Entry, std::size_t BlockSize, std::size_t& Pos, B&& Break, O&& Option, P&& Piece) {
  // An entry is an XLSUnicodeString with a 2-byte count, so byte 2 is the option byte. Its low bit
  // tells whether a character takes two bytes, and thus where the entry may be split.
  const std::size_t unit = Entry.size() > 2 && (static_cast<unsigned char>(Entry[2]) & 0x01) ? 2 : 1;
  const std::size_t head = std::min<std::size_t>(3, Entry.size());
  // The count, the option byte and the first character share a block.
  if (Pos + std::min(Entry.size(), head + unit) > BlockSize) {
    // The entry moves to a new block whole, with its own option byte, so Option is not called
    // here.
    Break();
    Pos = 0;
  }
  std::size_t done = 0;
  for (;;) {
    std::size_t take = Entry.size() - done;
    const std::size_t room = BlockSize - Pos;
    if (take > room) {
      const std::size_t skip = done == 0 ? head : 0;
      // Only whole characters are taken, and the 3 leading bytes are left out of the rounding.
      // With a block of 8224 bytes, Pos 8218 and a 13-byte entry of 2-byte characters, room is 6
      // and take is 3 + 3 / 2 * 2 = 5. The block closes at 8223 bytes, one short of full.
      take = skip + (room - skip) / unit * unit;
    }
    Piece(done, take);
    done += take;
    Pos += take;
    if (done >= Entry.size()) break;
    Break();
    Option();
    // Counts the option byte that Option put at the start of the block. In the example the
    // remaining 8 bytes bring Pos to 9.
    Pos = 1;
  }
}

}  // namespace

void TXLSSSTBlocks::Add(std::string_view Entry) {
  // A dry run of the layout: only the size of each block that closes is recorded, and no bytes are
  // kept.
  SplitEntry(Entry, FBlockSize, FPos, [this] { FClosed.push_back(static_cast<int>(FPos)); }, [] {},
             [](std::size_t, std::size_t) {});
}

std::vector<int> TXLSSSTBlocks::Sizes() const {
  std::vector<int> sizes = FClosed;
  // The open block is added to the copy, not to FClosed, so more entries can be added after this
  // call.
  if (FPos > 0) sizes.push_back(static_cast<int>(FPos));
  return sizes;
}

void TXLSSSTBlocks::Clear() {
  FClosed.clear();
  // The first block starts with the two 4-byte counts of the SST record.
  FPos = 8;
}

// Works in two passes, because each header needs the length of a block before its content is
// written. Both passes run SplitEntry over the same entries with the same block size, so the n-th
// break here matches the n-th size measured. Total is written as given, next to the number of
// entries.
void AppendXLSSST(std::string& Out, std::uint32_t Total, const std::vector<std::string>& Entries,
                  std::size_t BlockSize) {
  if (Entries.empty()) return;
  TXLSSSTBlocks blocks(BlockSize);
  for (const std::string& entry : Entries) blocks.Add(entry);
  const std::vector<int> sizes = blocks.Sizes();
  std::size_t next = 0;
  AppendXLSRecordHeader(Out, xlrSST, static_cast<std::size_t>(sizes[next++]));
  Put32(Out, Total);
  Put32(Out, static_cast<std::uint32_t>(Entries.size()));
  // Must equal the position at which the measuring pass began, or the breaks would no longer match
  // the sizes.
  std::size_t pos = 8;
  for (const std::string& entry : Entries) {
    // A break writes the next CONTINUE header. When it falls inside an entry, the width bit of
    // that entry is repeated after the header, so that a reader knows how to take the characters
    // that follow.
    SplitEntry(
        entry, BlockSize, pos, [&] { AppendXLSRecordHeader(Out, xlrContinue, static_cast<std::size_t>(sizes[next++])); },
        [&] { Put8(Out, static_cast<unsigned char>(entry[2]) & 0x01); },
        [&](std::size_t Offset, std::size_t Length) { Out.append(entry, Offset, Length); });
  }
}

// ----------------------------------------------------------------------------- drawing

void AppendMSOHeader(std::string& Out, std::uint16_t Fbt, std::uint16_t Version, std::uint16_t Instance,
                     std::uint32_t Size) {
  // The version takes the low four bits and must be below 16; the instance takes the twelve above.
  // Version 2 with instance 6 gives 0x0062.
  Put16(Out, static_cast<unsigned>(Version | (Instance << 4)));
  Put16(Out, Fbt);
  // Size leaves out this 8-byte header, but the size of a container includes the headers of the
  // records inside it.
  Put32(Out, Size);
}

}  // namespace dvl
