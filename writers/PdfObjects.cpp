/*
 * Writes the low-level parts of a PDF: encoded data, numbers, strings, numbered objects, fonts and
 * images. TPDFFile hands out object numbers first and records each object's offset when it is
 * begun; Finish turns those offsets into the cross-reference table and must come last. TPDFFonts
 * gathers fonts while text is being laid out, and TPDFFont::Encode notes the glyphs used, so
 * WriteFonts belongs after the last text and before Finish. Font objects are numbered when first
 * needed, which lets pages refer to them before they are written.
 */
#include "writers/PdfObjects.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace dvl {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the lowest digits * 4 bits, highest digit first, with leading zeros: 0x0A with 2 digits
// gives "0A". Higher bits are dropped silently, so the caller must choose enough digits.
void AppendHex(std::string& out, unsigned value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

void AppendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// Produces a zlib stream, the format that FlateDecode reads. cmFastest stores the data without
// compressing it, and cmNormal uses zlib's fastest real level.
std::string Deflate(std::string_view bytes, TPDFCompressionMethod method) {
  const int level = method == cmFastest ? Z_NO_COMPRESSION : method == cmNormal ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION;
  // compressBound gives the worst-case size, so the buffer cannot be too small; compress2 then
  // sets size to the length really used, and the string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), level) != Z_OK)
    throw EWriteError("The PDF data could not be compressed");
  out.resize(size);
  return out;
}

// Turns four bytes, read as one big-endian number, into five base-85 digits starting at '!'. "Man
// " is 0x4D616E20 and becomes "9jqo^".
std::string ASCII85(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 5 / 4 + 8);
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) group = (group << 8) | static_cast<unsigned char>(bytes[i + k]);
    // The short form 'z' is valid for a full group of zeros only; the tail below therefore never
    // uses it.
    if (group == 0) {
      out += 'z';
      continue;
    }
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + group % 85);
      group /= 85;
    }
    out.append(digits, 5);
  }
  // One to three remaining bytes are padded with zeros and written as one digit more than there
  // are bytes, which tells the reader how many to keep. The single byte "A" becomes "5l".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k)
      group = (group << 8) | (k < rest ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + group % 85);
      group /= 85;
    }
    out.append(digits, rest + 1);
  }
  out += "~>";
  return out;
}

// The WinAnsiEncoding codes 128-159 that are not Latin-1.
constexpr char32_t kWinAnsiHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

struct TCodePageCharset {
  int CodePage;
  TFontCharset Charset;
};
// Used to turn the system's ANSI code page into a character set. A page that is not listed, such
// as 1252, ends up as ANSI_CHARSET in PDFFontCharset.
constexpr TCodePageCharset kCharsets[] = {{874, 222},  {932, 128},  {936, 134},  {950, 136},  {1250, 238},
                                          {1251, 204}, {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178},
                                          {1257, 186}, {1258, 163}};

}  // namespace

// ---- texts -----------------------------------------------------------------------------

const char* PDFFilterName(TPDFFilterDecode Filter) {
  switch (Filter) {
    case fdASCIIHex: return "ASCIIHexDecode";
    case fdASCII85: return "ASCII85Decode";
    case fdLZW: return "LZWDecode";
    case fdDCT: return "DCTDecode";
    case fdFlate: break;
  }
  return "FlateDecode";
}

// There is no encoder here for LZW or DCT, so both become Flate. Code that names a filter in a
// dictionary has to pass it through this function first, or the name would not match the data from
// PDFEncodeData.
TPDFFilterDecode PDFWrittenFilter(TPDFFilterDecode Filter) {
  return Filter == fdLZW || Filter == fdDCT ? fdFlate : Filter;
}

// Method matters for Flate alone. The hexadecimal form ends with '>', its end-of-data mark.
std::string PDFEncodeData(std::string_view Bytes, TPDFFilterDecode Filter, TPDFCompressionMethod Method) {
  switch (PDFWrittenFilter(Filter)) {
    case fdASCIIHex: {
      std::string out;
      out.reserve(Bytes.size() * 2 + 1);
      for (const char c : Bytes) AppendHex(out, static_cast<unsigned char>(c), 2);
      out += '>';
      return out;
    }
    case fdASCII85: return ASCII85(Bytes);
    default: return Deflate(Bytes, Method);
  }
}

void AppendPDFNumber(std::string& Out, double Value) {
  // Five decimals at most, without trailing zeros: the value in hundred-thousandths.
  const double scaled = std::round(Value * 100000.0);
  // Has to come before the cast, since converting a NaN, an infinity or a value beyond 64 bits to
  // an integer is undefined. Such values are written as 0.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9e18) {
    Out += '0';
    return;
  }
  auto units = static_cast<std::int64_t>(scaled);
  // The sign is taken from the rounded value, so a tiny negative number gives "0" and not "-0".
  // For -0.125 the units are 12500 after the sign: whole part 0, fraction ".12500", trimmed to
  // "-0.125".
  if (units < 0) {
    Out += '-';
    units = -units;
  }
  AppendInt(Out, units / 100000);
  int fraction = static_cast<int>(units % 100000);
  // Past this return the fraction has a non-zero digit, which is what stops the trimming loop
  // below before it reaches the point.
  if (fraction == 0) return;
  char digits[6] = {'.', 0, 0, 0, 0, 0};
  int length = 6;
  for (int i = 5; i >= 1; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
  while (digits[length - 1] == '0') --length;
  Out.append(digits, static_cast<std::size_t>(length));
}

std::string PDFNumber(double Value) {
  std::string out;
  AppendPDFNumber(out, Value);
  return out;
}

// Gives three parts from 0 to 1 with three decimals and the operator that sets the stroke (RG) or
// fill (rg) colour. A part of 128 is 502 thousandths and is written "0.502"; 255 gives "1.000".
std::string PDFColor(TColor Color, bool Stroke) {
  const TColor rgb = ColorToRGB(Color);
  std::string out;
  for (const std::uint8_t part : {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)}) {
    const int thousandths = static_cast<int>(std::lround(part * 1000.0 / 255.0));
    out += static_cast<char>('0' + thousandths / 1000);
    out += '.';
    out += static_cast<char>('0' + thousandths / 100 % 10);
    out += static_cast<char>('0' + thousandths / 10 % 10);
    out += static_cast<char>('0' + thousandths % 10);
    out += ' ';
  }
  out += Stroke ? "RG" : "rg";
  return out;
}

void AppendPDFLiteral(std::string& Out, std::string_view Bytes) {
  Out += '(';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    const char c = Bytes[i];
    // Parentheses and backslashes would upset the reader's search for the end of the string. A
    // bare carriage return would be read back as a line feed, so it is written as \r; other bytes
    // can stand as they are.
    if (c != '\\' && c != '(' && c != ')' && c != '\r') continue;
    Out.append(Bytes.substr(plain, i - plain));
    Out += '\\';
    Out += c == '\r' ? 'r' : c;
    plain = i + 1;
  }
  Out.append(Bytes.substr(plain));
  Out += ')';
}

// Printable ASCII becomes a literal string. Anything else, control characters included, is written
// as hexadecimal UTF-16 in big-endian order behind the byte order mark: "é" gives <FEFF00E9>.
std::string PDFTextString(std::string_view Utf8) {
  // A byte from 0x80 up fails this test whether char is signed (it is negative) or unsigned (it is
  // above 0x7F).
  const bool plain = std::all_of(Utf8.begin(), Utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  std::string out;
  if (plain) {
    AppendPDFLiteral(out, Utf8);
    return out;
  }
  out = "<FEFF";
  for (const char16_t unit : Utf8ToUtf16(Utf8)) AppendHex(out, unit, 4);
  out += '>';
  return out;
}

// Gives fourteen digits, each field padded with zeros to its width; milliseconds are dropped. 5
// March 2024, 07:08:09 becomes "20240305070809".
std::string DateToPDFString(TDateTime Date) {
  std::uint16_t y, m, d, h, n, s, ms;
  DecodeDateTime(Date, y, m, d, h, n, s, ms);
  char buffer[32];
  std::string out;
  for (const auto& [value, width] : {std::pair{y, 4}, {m, 2}, {d, 2}, {h, 2}, {n, 2}, {s, 2}}) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, width - (result.ptr - buffer))), '0');
    out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
  }
  return out;
}

// ---- the file --------------------------------------------------------------------------

TPDFFile::TPDFFile(TSink Sink) : FSink(std::move(Sink)) { FBuffer.reserve(1 << 17); }

// Reserves a number without writing anything, so that other objects can refer to it beforehand.
// Numbers start at 1 and belong to index number - 1 in FOffsets; the all-ones offset marks an
// object not yet begun, which Finish checks.
int TPDFFile::NewObject() {
  FOffsets.push_back(~std::uint64_t{0});
  return static_cast<int>(FOffsets.size());
}

void TPDFFile::Raw(std::string_view Bytes) {
  // FPosition counts buffered bytes as well as those already given to the sink, so it is the true
  // file offset at any moment. A new way of output has to advance it too, or the cross-reference
  // table goes wrong.
  FPosition += Bytes.size();
  // A large block bypasses the buffer, which must be emptied first to keep the bytes in order.
  if (Bytes.size() >= (1 << 15)) {
    // Page contents and font files go out as they are, without another copy.
    Flush();
    FSink(Bytes);
    return;
  }
  FBuffer.append(Bytes);
  if (FBuffer.size() >= (1 << 17)) Flush();
}

void TPDFFile::Line(std::string_view Text) {
  FBuffer.append(Text);
  FBuffer += "\r\n";
  FPosition += Text.size() + 2;
  if (FBuffer.size() >= (1 << 17)) Flush();
}

void TPDFFile::BeginObject(int Number) {
  // The offset has to point at the object number itself, so it is taken before the header line
  // goes out. at() throws for a number that NewObject did not give.
  FOffsets.at(static_cast<std::size_t>(Number - 1)) = FPosition;
  std::string header;
  AppendInt(header, Number);
  header += " 0 obj";
  Line(header);
}

void TPDFFile::EndObject() { Line("endobj"); }

// Entries are the dictionary entries without the enclosing brackets and without /Length, which is
// added here. Data must already be encoded to match the /Filter named in Entries, because its size
// is written as the stream length.
void TPDFFile::StreamObject(int Number, std::string_view Entries, std::string_view Data) {
  BeginObject(Number);
  std::string dictionary = "<< ";
  dictionary.append(Entries);
  dictionary += " /Length ";
  AppendInt(dictionary, static_cast<std::int64_t>(Data.size()));
  dictionary += " >>";
  Line(dictionary);
  Line("stream");
  // The line break after the data belongs to "endstream", not to the data.
  Raw(Data);
  Line("");
  Line("endstream");
  EndObject();
}

void TPDFFile::Flush() {
  if (FBuffer.empty()) return;
  FSink(FBuffer);
  FBuffer.clear();
}

// Writes the cross-reference table, the trailer and the end mark, then empties the buffer. Root
// and Info are object numbers, and no object may be begun afterwards, as its offset would be
// missing from the table.
void TPDFFile::Finish(int Root, int Info) {
  // Taken before the table is written, because startxref must give the place where the table
  // begins.
  const std::uint64_t start = FPosition;
  std::string table = "xref\r\n0 ";
  // The count is one higher than the number of objects, since the table opens with the free entry
  // for object 0.
  AppendInt(table, static_cast<std::int64_t>(FOffsets.size()) + 1);
  table += "\r\n0000000000 65535 f\r\n";
  char digits[24];
  for (std::size_t i = 0; i < FOffsets.size(); ++i) {
    if (FOffsets[i] == ~std::uint64_t{0})
      throw EWriteError("PDF object " + std::to_string(i + 1) + " was numbered but never written");
    // Each entry must be exactly 20 bytes, as readers find an entry by multiplication: ten digits,
    // " 00000 n" and the two-byte line end. Offset 15 gives "0000000015 00000 n".
    const auto result = std::to_chars(digits, digits + sizeof digits, FOffsets[i]);
    table.append(static_cast<std::size_t>(10 - (result.ptr - digits)), '0');
    table.append(digits, static_cast<std::size_t>(result.ptr - digits));
    table += " 00000 n\r\n";
    if (table.size() > (1 << 16)) {
      Raw(table);
      table.clear();
    }
  }
  table += "trailer\r\n<< /Root ";
  AppendInt(table, Root);
  table += " 0 R /Info ";
  AppendInt(table, Info);
  table += " 0 R /Size ";
  AppendInt(table, static_cast<std::int64_t>(FOffsets.size()) + 1);
  table += " >>\r\nstartxref\r\n";
  AppendInt(table, static_cast<std::int64_t>(start));
  table += "\r\n%%EOF\r\n";
  Raw(table);
  Flush();
}

// ---- fonts -----------------------------------------------------------------------------

const TPDFStandardFontMetrics* PDFStandardFontMetrics(std::string_view BaseFont) {
  // Iterates by reference so that the result points into the table itself; IsWinAnsi compares that
  // address with table entries. The name must match exactly, including case.
  for (const TPDFStandardFontMetrics& metrics : PDFStandardFonts)
    if (BaseFont == metrics.Name) return &metrics;
  return nullptr;
}

// Resolves DEFAULT_CHARSET through the ANSI code page; an explicit character set is returned
// unchanged.
TFontCharset PDFFontCharset(TFontCharset Charset, int AnsiCodePage) {
  if (Charset != DEFAULT_CHARSET) return Charset;
  for (const TCodePageCharset& entry : kCharsets)
    if (entry.CodePage == AnsiCodePage) return entry.Charset;
  return ANSI_CHARSET;
}

// A result of 0 means that the character set gets no code page font, and FontFromTable then goes
// straight to the standard fonts.
int PDFCharsetCodePage(TFontCharset Charset) {
  switch (Charset) {
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case RUSSIAN_CHARSET: return 1251;
    case EASTEUROPE_CHARSET: return 1250;
    default: return 0;
  }
}

// Maps a font name to a PDF base font by looking for known parts of the name, ignoring case. The
// tests run in order and a later hit replaces an earlier one. Arial in bold italic gives
// "Helvetica-BoldOblique"; a name without a known part gives "Times-Roman" in any style. The
// east-Asian results are not standard font names, which FontFromTable handles.
std::string PDFFontFamily(std::string_view Name, TFontStyles Style, TFontCharset Charset) {
  switch (Charset) {
    case SHIFTJIS_CHARSET: return "JapanFont";
    case HANGEUL_CHARSET: return "KoreanFont";
    case GB2312_CHARSET: return "ChineseSimplifiedFont";
    case CHINESEBIG5_CHARSET: return "ChineseTraditionalFont";
    default: break;
  }
  const bool bold = Style.Contains(fsBold), italic = Style.Contains(fsItalic);
  const std::string name = UpperCase(Name);
  const auto has = [&name](const char* part) { return name.find(part) != std::string::npos; };
  std::string result = "Times-Roman";
  const auto sans = [&](const char* family) {
    result = family;
    if (bold) result += italic ? "-BoldOblique" : "-Bold";
    else if (italic) result += "-Oblique";
  };
  if (has("ARIAL") || has("MS SANS SERIF")) sans("Helvetica");
  if (has("COURIER")) sans("Courier");
  if (has("TIMES")) result = bold ? (italic ? "Times-BoldItalic" : "Times-Bold") : italic ? "Times-Italic" : "Times-Roman";
  if (has("SYMBOL")) result = "Symbol";
  else if (has("ZAPFDINGBATS") || has("WINGDINGS")) result = "ZapfDingbats";
  return result;
}

// Returns 0 when the character has no code. U+2019 is entry 18 of the table and gives 0x92.
std::uint8_t WinAnsiCode(char32_t Ch) {
  if ((Ch >= 0x20 && Ch < 0x7F) || (Ch >= 0xA0 && Ch <= 0xFF)) return static_cast<std::uint8_t>(Ch);
  // These limits are the smallest and largest values in the table. The check also keeps Ch = 0
  // from matching the table's empty slots.
  if (Ch < 0x152 || Ch > 0x2122) return 0;
  for (int i = 0; i < 32; ++i)
    if (kWinAnsiHigh[i] == Ch) return static_cast<std::uint8_t>(0x80 + i);
  return 0;
}

// Appends a suffix to BaseFont, so "Helvetica" with the Greek character set gives
// "Helvetica-Greek". Character sets without a name of their own get their number. AddCodePageFont
// stores the result back in BaseFont, after which another call would add the suffix twice.
std::string TPDFFont::GetFontName() const {
  switch (CharSet) {
    case ANSI_CHARSET: return BaseFont;
    case SYMBOL_CHARSET: return BaseFont + "-Symbol";
    case MAC_CHARSET: return BaseFont + "-MAC";
    case GREEK_CHARSET: return BaseFont + "-Greek";
    case TURKISH_CHARSET: return BaseFont + "-Turkish";
    case BALTIC_CHARSET: return BaseFont + "-Baltic";
    case RUSSIAN_CHARSET: return BaseFont + "-Russian";
    case EASTEUROPE_CHARSET: return BaseFont + "-EastEurope";
    case OEM_CHARSET: return BaseFont + "-OEM";
    default: return BaseFont + "-" + std::to_string(CharSet);
  }
}

bool TPDFFont::IsWinAnsi() const {
  // Depends on the order of PDFStandardFonts: entries 12 and 13 have to remain the two symbol
  // fonts.
  return Standard != nullptr && Standard != &PDFStandardFonts[12] && Standard != &PDFStandardFonts[13];
}

// Finds the code to write for a character and its width, in one of three ways: a standard font
// uses a one-byte code and its width table, a code page font looks the character up in CharCodes,
// and an embedded font uses the glyph number itself. On false, Code and Width are untouched and
// the caller can try another font.
bool TPDFFont::Encode(char32_t Ch, unsigned& Code, int& Width) {
  if (Standard != nullptr) {
    // Symbol and ZapfDingbats draw their own characters at the codes of Latin-1 text.
    const unsigned code = !IsWinAnsi() ? (Ch <= 0xFF ? static_cast<unsigned>(Ch) : 0u) : WinAnsiCode(Ch);
    if (code == 0 || Standard->Widths[code] == 0) return false;
    Code = code;
    Width = Standard->Widths[code];
    return true;
  }
  if (!Face) return false;
  if (CodePage != 0) {
    // Needs CharCodes sorted, as AddCodePageFont leaves it. The search pair has code 0, so it
    // lands on the lowest code of the character.
    const auto it = std::lower_bound(CharCodes.begin(), CharCodes.end(), std::pair<char32_t, std::uint8_t>{Ch, 0});
    if (it == CharCodes.end() || it->first != Ch) return false;
    const unsigned glyph = Face->GlyphIndex(Ch);
    if (glyph == 0) return false;
    Code = it->second;
    Width = Face->GlyphWidth(glyph);
    return true;
  }
  const unsigned glyph = Face->GlyphIndex(Ch);
  // Glyph 0 is the font's missing-character glyph, and numbers above 0xFFFF do not fit the
  // two-byte codes of Identity-H.
  if (glyph == 0 || glyph > 0xFFFF) return false;
  Code = glyph;
  Width = Face->GlyphWidth(glyph);
  // WriteEmbeddedFont takes its widths and the Unicode map from this record, so a glyph drawn
  // without passing here would lack both.
  UsedGlyphs.emplace(glyph, Ch);
  return true;
}

// Returns the index of the font entry for Font, adding one if needed. It tries the cache, then a
// code page font if the character set has a code page, then a standard font. When no code page
// font can be made, index stays -1 and the standard font takes over.
int TPDFFonts::FontFromTable(TPDFFile& File, const TFont& Font) {
  const std::uint8_t style = static_cast<std::uint8_t>(Font.Style().ToBits() & 3);
  // Compares the address of the name, not its text, so a hit needs no string comparison; this
  // relies on an address meaning the same name while its entry lives. An equal name at another
  // address misses here but is found by the slower searches below.
  for (const TCacheEntry& entry : FCache)
    if (entry.Name == &Font.Name() && entry.Style == style && entry.Charset == Font.Charset()) return entry.Index;

  const TFontCharset charset = PDFFontCharset(Font.Charset(), AnsiCodePage());
  std::string base = PDFFontFamily(Font.Name(), Font.Style(), charset);
  // Every name that is not a standard font (the east-Asian names) is drawn as Times-Roman, with
  // what Times cannot show through the embedded family.
  const TPDFStandardFontMetrics* metrics = PDFStandardFontMetrics(base);
  if (metrics == nullptr) {
    base = "Times-Roman";
    metrics = PDFStandardFontMetrics(base);
  }
  int index = -1;
  if (PDFCharsetCodePage(charset) != 0) {
    for (int i = 0; i < Count() && index < 0; ++i)
      if (FFonts[i]->CodePage != 0 && FFonts[i]->CharSet == charset && SameText(FFonts[i]->Name, Font.Name()) &&
          FFonts[i]->Style == TFontStyles::FromBits(style))
        index = i;
    if (index < 0) index = AddCodePageFont(File, Font, base, charset);
  }
  for (int i = 0; i < Count() && index < 0; ++i)
    if (FFonts[i]->Standard != nullptr && FFonts[i]->BaseFont == base && SameText(FFonts[i]->Name, Font.Name()) &&
        FFonts[i]->Style == TFontStyles::FromBits(style))
      index = i;
  if (index < 0) {
    auto font = std::make_unique<TPDFFont>();
    // Only the number is taken now; WriteFonts writes the object itself.
    font->RefIndex = File.NewObject();
    font->BaseFont = base;
    font->Name = Font.Name();
    font->CharSet = charset;
    font->Style = TFontStyles::FromBits(style);
    font->Standard = metrics;
    FFonts.push_back(std::move(font));
    index = Count() - 1;
  }
  // At 32 entries the oldest one goes. A lost entry costs just a new search, as the font stays in
  // FFonts.
  if (FCache.size() >= 32) FCache.erase(FCache.begin());
  FCache.push_back({&Font.Name(), style, Font.Charset(), index});
  return index;
}

int TPDFFonts::EmbeddedFont(TPDFFile& File, int Index) {
  TPDFFont* standard = GetFont(Index);
  if (standard == nullptr) return -1;
  // -2 means not tried yet, while -1 records a failed attempt, so the font search runs once per
  // entry. The pointer stays valid when FFonts grows, because the vector holds the fonts through
  // unique_ptr.
  if (standard->Embedded == -2) standard->Embedded = AddEmbeddedFont(File, *standard, standard->Name, true);
  return standard->Embedded;
}

int TPDFFonts::FallbackFont(TPDFFile& File, int Index) {
  TPDFFont* standard = GetFont(Index);
  if (standard == nullptr) return -1;
  // Works like EmbeddedFont but with a fixed family, and passes false so that this choice is not
  // listed among the substitutions.
  if (standard->Fallback == -2) standard->Fallback = AddEmbeddedFont(File, *standard, "DejaVu Sans", false);
  return standard->Fallback;
}

int TPDFFonts::AddEmbeddedFont(TPDFFile& File, const TPDFFont& Standard, const std::string& Family, bool Report) {
  const bool bold = Standard.Style.Contains(fsBold), italic = Standard.Style.Contains(fsItalic);
  TFontMatch match;
  if (!FindSystemFont(Family, bold, italic, match)) return -1;
  // Two requests that resolve to the same font file and face share one entry, so the file is
  // embedded once. Code page fonts are passed over because their codes are single bytes, not glyph
  // numbers.
  for (int i = 0; i < Count(); ++i) {
    const TPDFFont& other = *FFonts[i];
    if (other.Face && other.CodePage == 0 && other.Face->Match().FileName == match.FileName &&
        other.Face->Match().FaceIndex == match.FaceIndex)
      return i;
  }
  std::unique_ptr<TFontFace> face;
  try {
    face = std::make_unique<TFontFace>(match);
  } catch (const EFOpenError&) {
    return -1;
  }
  if (!face->IsTrueType() || !face->IsEmbeddable()) return -1;
  if (Report && match.Substituted) FSubstitutions.push_back(match.RequestedFamily + " -> " + match.Family);
  auto font = std::make_unique<TPDFFont>();
  font->RefIndex = File.NewObject();
  font->BaseFont = face->PostScriptName();
  font->Name = match.Family;
  font->CharSet = Standard.CharSet;
  font->Style = Standard.Style;
  font->IsEmbeddable = true;
  // Descriptor flags of the PDF format: 32 nonsymbolic, 1 fixed pitch, 64 italic. A fixed pitch
  // italic font gets 97.
  font->Flags = 32 + (face->IsFixedPitch() ? 1 : 0) + (face->IsItalic() || italic ? 64 : 0);
  font->Face = std::move(face);
  FFonts.push_back(std::move(font));
  return Count() - 1;
}

// Adds a font with one-byte codes of the character set's code page. Unlike AddEmbeddedFont it
// accepts a font that may not be embedded; WriteCodePageFont then leaves out the font program.
// Returns -1 if no usable TrueType font is found.
int TPDFFonts::AddCodePageFont(TPDFFile& File, const TFont& Font, const std::string& Base, TFontCharset Charset) {
  TFontMatch match;
  if (!FindSystemFont(Font.Name(), Font.Style().Contains(fsBold), Font.Style().Contains(fsItalic), match)) return -1;
  std::unique_ptr<TFontFace> face;
  try {
    face = std::make_unique<TFontFace>(match);
  } catch (const EFOpenError&) {
    return -1;
  }
  if (!face->IsTrueType()) return -1;
  if (match.Substituted) FSubstitutions.push_back(match.RequestedFamily + " -> " + match.Family);
  auto font = std::make_unique<TPDFFont>();
  font->RefIndex = File.NewObject();
  font->Name = Font.Name();
  font->CharSet = Charset;
  // GetFontName builds on BaseFont and CharSet, so both must be set before the call.
  font->BaseFont = Base;
  font->BaseFont = font->GetFontName();
  font->Style = TFontStyles::FromBits(Font.Style().ToBits() & 3);
  font->IsEmbeddable = face->IsEmbeddable();
  font->Flags = 32 + (face->IsFixedPitch() ? 1 : 0) + (face->IsItalic() ? 64 : 0);
  font->CodePage = PDFCharsetCodePage(Charset);
  // CodeChars leads from code to character, with 0 for an unused code, and CharCodes leads back.
  // In code page 1253, code 0xC1 is paired with U+0391.
  font->CodeChars.assign(256, 0);
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F) continue;
    const std::string text = CodePageToUtf8(std::string(1, static_cast<char>(code)), font->CodePage);
    std::size_t pos = 0;
    const char32_t ch = DecodeUtf8(text, pos);
    // Keeps a code only if it decodes to exactly one printable character; undefined codes are left
    // out of both tables.
    if (ch == ReplacementChar || ch < 0x20 || pos != text.size()) continue;
    font->CodeChars[static_cast<std::size_t>(code)] = ch;
    font->CharCodes.emplace_back(ch, static_cast<std::uint8_t>(code));
  }
  std::sort(font->CharCodes.begin(), font->CharCodes.end());
  font->Face = std::move(face);
  FFonts.push_back(std::move(font));
  return Count() - 1;
}

void TPDFFonts::Clear() {
  // The cache holds indexes into FFonts, so the two have to be emptied together.
  FFonts.clear();
  FCache.clear();
  FSubstitutions.clear();
}

namespace {

void WriteDescriptor(TPDFFile& File, const TPDFFont& Font, int Number, int Program) {
  const TFontFace& face = *Font.Face;
  const int weight = face.WeightClass();
  // Estimates the stem width from the weight: 400 gives 38 + 50 = 88 and 700 gives 116 + 50 = 166.
  const int stemV = static_cast<int>(std::lround(static_cast<double>(weight) * weight / (65.0 * 65.0))) + 50;
  const int* box = face.BBox();
  File.BeginObject(Number);
  File.Line("<< /Type /FontDescriptor /FontName /" + Font.BaseFont + " /Flags " + std::to_string(Font.Flags) +
            " /FontBBox [" + std::to_string(box[0]) + " " + std::to_string(box[1]) + " " + std::to_string(box[2]) +
            " " + std::to_string(box[3]) + "] /ItalicAngle " + std::to_string(face.ItalicAngle()));
  File.Line("/Ascent " + std::to_string(face.Ascent()) + " /Descent " + std::to_string(face.Descent()) +
            " /CapHeight " + std::to_string(face.CapHeight()) + " /StemV " + std::to_string(stemV) +
            (Program != 0 ? " /FontFile2 " + std::to_string(Program) + " 0 R" : std::string()) + " >>");
  File.EndObject();
}

// The whole font file; one that cannot be read is embedded with no data.
void WriteFontFile(TPDFFile& File, const TFontFace& Face, int Number, TPDFFilterDecode FontDecode,
                   TPDFCompressionMethod Method) {
  const TBytes data = Face.FileData();
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // The same resolved filter serves for the name and the data. /Length1 is the size of the font
  // before encoding, whereas StreamObject adds the encoded size.
  const TPDFFilterDecode filter = PDFWrittenFilter(FontDecode);
  File.StreamObject(Number, std::string("/Filter /") + PDFFilterName(filter) + " /Length1 " + std::to_string(data.size()),
                    PDFEncodeData(bytes, filter, Method));
}

// The characters of codes (Digits hexadecimal digits each), for text extraction and search.
void WriteToUnicode(TPDFFile& File, int Number, const std::vector<std::pair<unsigned, char32_t>>& Entries, int Digits) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
  // The code range must have the same number of digits as the entries: two for code page fonts,
  // four for glyph numbers.
  cmap += Digits == 2 ? "<00> <FF>\n" : "<0000> <FFFF>\n";
  cmap += "endcodespacerange\n";
  // A CMap block may hold at most 100 entries, so 250 entries become blocks of 100, 100 and 50.
  for (std::size_t start = 0; start < Entries.size(); start += 100) {
    const std::size_t end = std::min(Entries.size(), start + 100);
    AppendInt(cmap, static_cast<std::int64_t>(end - start));
    cmap += " beginbfchar\n";
    for (std::size_t k = start; k < end; ++k) {
      cmap += '<';
      AppendHex(cmap, Entries[k].first, Digits);
      cmap += "> <";
      // Characters above U+FFFF come out as a surrogate pair of eight digits.
      for (const char16_t unit : Utf8ToUtf16(Utf8Encode(Entries[k].second))) AppendHex(cmap, unit, 4);
      cmap += ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  File.StreamObject(Number, "", cmap);
}

}  // namespace

void TPDFFonts::WriteFonts(TPDFFile& File, TPDFFilterDecode FontDecode, TPDFCompressionMethod Method) {
  for (int i = 0; i < Count(); ++i) {
    TPDFFont& font = *FFonts[i];
    // Tested first because a code page font has no Standard metrics either and would otherwise be
    // written as an embedded font.
    if (font.CodePage != 0) {
      WriteCodePageFont(File, font, i, FontDecode, Method);
      continue;
    }
    if (font.Standard == nullptr) {
      WriteEmbeddedFont(File, font, FontDecode, Method);
      continue;
    }
    File.BeginObject(font.RefIndex);
    File.Line("<< /Type /Font /Subtype /Type1 /Name /F" + std::to_string(i) + " /BaseFont /" + font.BaseFont +
              (font.IsWinAnsi() ? " /Encoding /WinAnsiEncoding" : "") + " >>");
    File.EndObject();
  }
}

// Writes a composite font whose two-byte codes are glyph numbers: Identity-H passes the code
// through, and the identity CIDToGIDMap takes it as the glyph. The related objects are numbered up
// front because the font refers to them before they are written.
void TPDFFonts::WriteEmbeddedFont(TPDFFile& File, TPDFFont& Font, TPDFFilterDecode FontDecode,
                                  TPDFCompressionMethod Method) {
  const TFontFace& face = *Font.Face;
  const int descendant = File.NewObject(), descriptor = File.NewObject(), program = File.NewObject(),
            toUnicode = File.NewObject();
  const std::string name = "/" + Font.BaseFont;

  File.BeginObject(Font.RefIndex);
  File.Line("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H /DescendantFonts [" +
            std::to_string(descendant) + " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>");
  File.EndObject();

  // Widths of the glyphs the document uses, in runs of consecutive glyphs.
  std::string widths = "/W [";
  // Opens a new run wherever the glyph numbers have a gap. Glyphs 36, 37 and 40 with widths 667,
  // 667 and 722 give "36 [667 667] 40 [722]".
  for (auto it = Font.UsedGlyphs.begin(); it != Font.UsedGlyphs.end();) {
    unsigned first = it->first, next = first;
    widths += ' ';
    AppendInt(widths, first);
    widths += " [";
    for (; it != Font.UsedGlyphs.end() && it->first == next; ++it, ++next) {
      AppendInt(widths, face.GlyphWidth(it->first));
      widths += ' ';
    }
    // Turns the space after the run's last width into the closing bracket.
    widths.back() = ']';
  }
  widths += " ]";
  File.BeginObject(descendant);
  File.Line("<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>");
  File.Line("/FontDescriptor " + std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 1000");
  File.Line(widths);
  File.Line(">>");
  File.EndObject();

  WriteDescriptor(File, Font, descriptor, program);
  WriteFontFile(File, face, program, FontDecode, Method);
  WriteToUnicode(File, toUnicode, std::vector<std::pair<unsigned, char32_t>>(Font.UsedGlyphs.begin(), Font.UsedGlyphs.end()),
                 4);
}

// Writes a simple TrueType font with one-byte codes, together with its encoding, descriptor,
// Unicode map and, if allowed, the font program.
void TPDFFonts::WriteCodePageFont(TPDFFile& File, TPDFFont& Font, int Index, TPDFFilterDecode FontDecode,
                                  TPDFCompressionMethod Method) {
  const TFontFace& face = *Font.Face;
  // Number 0 is never given out by NewObject, so it can stand for no font program here and in
  // WriteDescriptor.
  const int encoding = File.NewObject(), descriptor = File.NewObject(),
            program = Font.IsEmbeddable ? File.NewObject() : 0, toUnicode = File.NewObject();
  std::string widths = "/Widths [";
  std::vector<std::pair<unsigned, char32_t>> codes;
  // Has to yield one width for each code from /FirstChar 32 to /LastChar 255. A code without a
  // glyph gets width 0, which keeps later codes in place, and is left out of the Unicode map.
  for (int code = 32; code <= 255; ++code) {
    const char32_t ch = Font.CodeChars[static_cast<std::size_t>(code)];
    const unsigned glyph = ch != 0 ? face.GlyphIndex(ch) : 0;
    widths += ' ';
    AppendInt(widths, glyph != 0 ? face.GlyphWidth(glyph) : 0);
    if (glyph != 0) codes.emplace_back(static_cast<unsigned>(code), ch);
  }
  widths += " ]";
  File.BeginObject(Font.RefIndex);
  File.Line("<< /Type /Font /Subtype /TrueType /Name /F" + std::to_string(Index) + " /BaseFont /" + Font.BaseFont +
            " /Encoding " + std::to_string(encoding) + " 0 R /FirstChar 32 /LastChar 255");
  File.Line(widths);
  File.Line("/FontDescriptor " + std::to_string(descriptor) + " 0 R /ToUnicode " + std::to_string(toUnicode) +
            " 0 R >>");
  File.EndObject();

  File.BeginObject(encoding);
  File.Line("<< /Type /Encoding /BaseEncoding /WinAnsiEncoding");
  File.Line("/Differences [");
  for (const TPDFGlyph& glyph : PDFGlyphDifferences(Font.CharSet))
    File.Line(std::to_string(glyph.CharID) + " /" + glyph.Name);
  File.Line("] >>");
  File.EndObject();

  WriteDescriptor(File, Font, descriptor, program);
  if (program != 0) WriteFontFile(File, face, program, FontDecode, Method);
  WriteToUnicode(File, toUnicode, codes, 2);
}

// ---- images ----------------------------------------------------------------------------

void WritePDFImage(TPDFFile& File, int Number, int Index, const TBitmap& Bitmap, TPDFFilterDecode ImageDecode,
                   TPDFCompressionMethod Method) {
  const int width = Bitmap.Width(), height = Bitmap.Height();
  std::string pixels;
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = Bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // The bitmap rows hold blue, green, red, while DeviceRGB wants red first.
      pixels += static_cast<char>(row[x * 3 + 2]);
      pixels += static_cast<char>(row[x * 3 + 1]);
      pixels += static_cast<char>(row[x * 3]);
    }
  }
  const TPDFFilterDecode filter = PDFWrittenFilter(ImageDecode);
  std::string data;
  if (filter == fdASCIIHex) {
    // Six digits a pixel, in lines of 78 digits (13 pixels).
    data.reserve(pixels.size() * 2 + pixels.size() / 39 * 2 + 3);
    std::size_t inLine = 0;
    for (const char c : pixels) {
      AppendHex(data, static_cast<unsigned char>(c), 2);
      // 78 digits are 39 bytes. The hexadecimal filter ignores white space, so the line breaks do
      // not alter the picture.
      if ((inLine += 2) == 78) {
        data += "\r\n";
        inLine = 0;
      }
    }
    data += '>';
  } else {
    data = PDFEncodeData(pixels, filter, Method);
  }
  // Picture names count from 1: Index 0 is written as /Im1.
  File.StreamObject(Number,
                    "/Type /XObject /Subtype /Image /Name /Im" + std::to_string(Index + 1) + " /Width " +
                        std::to_string(width) + " /Height " + std::to_string(height) +
                        " /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /" + PDFFilterName(filter),
                    data);
}

}  // namespace dvl
