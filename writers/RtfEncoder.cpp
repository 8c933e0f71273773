/*
 * Turns text, font and colour table entries, dates and pictures into pieces of RTF, returned as
 * strings or appended to the caller's buffer. An encoder builds a sorted table of its code page's
 * upper half once, on construction; Append then walks UTF-8 text, escapes the ASCII part itself
 * and passes the rest to AppendUnicode, which looks up fallback bytes in that table. Bitmaps
 * become a DIB in memory, which is written out as hexadecimal digits and, on request, also wrapped
 * in a Windows metafile. Metafiles are written as digits directly.
 */
#include "writers/RtfEncoder.h"

#include <algorithm>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace dvl {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// The fallback of a character the code page lacks: "?" as a hexadecimal escape. Some readers
// skip the whole word after "\u" instead of one character, which would swallow the text that
// follows a bare "?".
constexpr std::string_view kNoFallback = "\\'3f";

// Longest line of a table group before an entry goes to the next one.
constexpr std::size_t kTableLineLimit = 254;

// Low byte first, as DIB and metafile fields need: 0x0300 becomes 00 03. Bits above the sixteenth
// are dropped, which PutU32 relies on.
void PutU16(TBytes& Out, unsigned Value) {
  Out.push_back(static_cast<std::uint8_t>(Value & 0xFF));
  Out.push_back(static_cast<std::uint8_t>((Value >> 8) & 0xFF));
}

void PutU32(TBytes& Out, std::uint32_t Value) {
  PutU16(Out, Value & 0xFFFF);
  PutU16(Out, Value >> 16);
}

void AppendSignedUnit(std::string& Out, unsigned Unit) {
  Out += "\\u";
  Out += std::to_string(Unit > 32767 ? static_cast<int>(Unit) - 65536 : static_cast<int>(Unit));
}

}  // namespace

// ---------------------------------------------------------------------------- text

TRtfTextEncoder::TRtfTextEncoder(int CodePage) : FCodePage(CodePage) {
  // With a multi-byte code page the table stays empty, so non-ASCII characters all get
  // kNoFallback.
  if (!IsSingleByteCodePage(CodePage)) return;
  // The code page's own characters, read from its bytes: a character that a byte decodes to
  // is written as that byte.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string text = CodePageToUtf8(byte, CodePage);
    std::size_t pos = 0;
    const char32_t c = DecodeUtf8(text, pos);
    // Only a byte that decodes to exactly one character is kept; undefined bytes (U+FFFD) and
    // bytes that map into ASCII stay out.
    if (pos == text.size() && c != 0xFFFD && c >= 0x80) FUpperHalf.emplace_back(c, static_cast<std::uint8_t>(b));
  }
  // AppendUnicode searches by bisection and needs this order. If two bytes give the same
  // character, the lower byte comes first and is the one used.
  std::sort(FUpperHalf.begin(), FUpperHalf.end());
}

void TRtfTextEncoder::AppendUnicode(std::string& Out, char32_t C) const {
  if (C > 0xFFFF) {
    const char32_t v = C - 0x10000;
    AppendSignedUnit(Out, 0xD800 + static_cast<unsigned>(v >> 10));
    Out += kNoFallback;
    AppendSignedUnit(Out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    Out += kNoFallback;
    return;
  }
  AppendSignedUnit(Out, static_cast<unsigned>(C));
  const auto found = std::lower_bound(FUpperHalf.begin(), FUpperHalf.end(), std::make_pair(C, std::uint8_t{0}));
  if (found != FUpperHalf.end() && found->first == C) {
    Out += "\\'";
    Out += kHexLower[found->second >> 4];
    Out += kHexLower[found->second & 0xF];
  } else {
    Out += kNoFallback;
  }
}

// Returns the first control character that was replaced by "?", or -1 when none was. A NUL gives
// 0, so callers must compare with -1 and not test for zero. Out is added to, not cleared.
int TRtfTextEncoder::Append(std::string& Out, std::string_view S) const {
  int changed = -1;
  std::size_t i = 0;
  while (i < S.size()) {
    const auto b = static_cast<unsigned char>(S[i]);
    if (b >= 0x80) {
      // DecodeUtf8 moves i past the whole sequence, hence no increment here.
      AppendUnicode(Out, DecodeUtf8(S, i));
      continue;
    }
    // Stepping first makes S[i] the following byte, which the CR case looks at.
    ++i;
    switch (b) {
      case '\\': Out += "\\\\"; break;
      case '{': Out += "\\{"; break;
      case '}': Out += "\\}"; break;
      case '\t': Out += "\\tab "; break;
      case '\r':
        // CR LF counts as one line break. The space after \line ends the control word; without it,
        // letters that follow would be read as part of it.
        if (i < S.size() && S[i] == '\n') ++i;
        Out += "\\line ";
        break;
      case '\n': Out += "\\line "; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          if (changed < 0) changed = b;
          Out += '?';
        } else {
          Out += static_cast<char>(b);
        }
        break;
    }
  }
  return changed;
}

// ---------------------------------------------------------------------------- control words

std::string RtfDateTime(TDateTime Value) {
  std::uint16_t year, month, day, hour, minute, second, msec;
  DecodeDateTime(Value, year, month, day, hour, minute, second, msec);
  std::string text = "yr" + std::to_string(year) + "\\mo" + std::to_string(month) + "\\dy" + std::to_string(day);
  // A value at exact midnight is written as a date alone. Seconds only decide whether the time
  // appears: 00:00:30 gives \hr0\min0. The text starts without a backslash, which the caller has
  // to supply.
  if (hour != 0 || minute != 0 || second != 0 || msec != 0)
    text += "\\hr" + std::to_string(hour) + "\\min" + std::to_string(minute);
  return text;
}

// No delimiter is added at the end, so what follows must start with a space, a backslash or a
// brace.
std::string RtfFontStyle(TFontStyles Style) {
  std::string text;
  if (Style.Contains(fsItalic)) text += "\\i";
  if (Style.Contains(fsBold)) text += "\\b";
  if (Style.Contains(fsUnderline)) text += "\\ul";
  return text;
}

// Start must open the group, since the closing brace is added here. Lines break only between
// entries, so an entry longer than the limit stays whole on its own line.
std::string RtfTableGroup(std::string_view Start, const std::vector<std::string>& Entries) {
  std::string out;
  std::string line(Start);
  for (const std::string& entry : Entries) {
    if (line.size() + entry.size() > kTableLineLimit && !line.empty()) {
      out += line;
      out += "\r\n";
      line.clear();
    }
    line += entry;
  }
  out += line;
  out += "}\r\n";
  return out;
}

std::string RtfFontEntry(int Index, std::string_view Name, const TRtfTextEncoder& Encoder) {
  std::string entry = "{\\f" + std::to_string(Index) + "\\fnil ";
  // The name is escaped like body text, so a brace or backslash in it cannot end the group early.
  Encoder.Append(entry, Name);
  entry += ";}";
  return entry;
}

std::string RtfColorEntry(TColor RGBColor) {
  return "\\red" + std::to_string(GetRValue(RGBColor)) + "\\green" + std::to_string(GetGValue(RGBColor)) + "\\blue" +
         std::to_string(GetBValue(RGBColor)) + ";";
}

// ---------------------------------------------------------------------------- pictures

void AppendRtfHex(std::string& Out, const std::uint8_t* Data, std::size_t Size, bool UpperCase, int BytesPerLine) {
  const char* digits = UpperCase ? kHexUpper : kHexLower;
  Out.reserve(Out.size() + Size * 2 + (BytesPerLine > 0 ? Size / static_cast<std::size_t>(BytesPerLine) * 2 : 0));
  for (std::size_t i = 0; i < Size; ++i) {
    Out += digits[Data[i] >> 4];
    Out += digits[Data[i] & 0xF];
    // A break also follows the last byte when Size is a multiple of BytesPerLine. Zero or a
    // negative value gives one unbroken line.
    if (BytesPerLine > 0 && (i + 1) % static_cast<std::size_t>(BytesPerLine) == 0) Out += "\r\n";
  }
}

TBytes BitmapToDib(const TBitmap& Bitmap) {
  const int width = Bitmap.Width();
  const int height = Bitmap.Height();
  // DIB rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to
  // 16.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  const std::size_t bits = stride * static_cast<std::size_t>(height);
  TBytes dib;
  dib.reserve(40 + bits);
  PutU32(dib, 40);                              // header size
  PutU32(dib, static_cast<std::uint32_t>(width));
  PutU32(dib, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
  PutU16(dib, 1);                               // planes
  PutU16(dib, 24);                              // bits per pixel
  PutU32(dib, 0);                               // no compression
  PutU32(dib, static_cast<std::uint32_t>(bits));
  PutU32(dib, 3780);                            // 96 dots per inch as pixels per metre
  PutU32(dib, 3780);
  PutU32(dib, 0);                               // no colour table
  PutU32(dib, 0);
  const std::size_t start = dib.size();
  // The zero fill also provides the padding bytes, which the row copy below leaves untouched.
  dib.resize(start + bits, 0);
  for (int y = 0; y < height; ++y) {
    // The bottom row comes first, to match the positive height in the header. Pixel bytes are
    // copied without reordering, so the scan lines must already hold blue, green, red.
    const std::uint8_t* row = Bitmap.ScanLine(height - 1 - y);
    std::memcpy(dib.data() + start + static_cast<std::size_t>(y) * stride, row, static_cast<std::size_t>(width) * 3);
  }
  return dib;
}

TBytes BitmapToWmf(const TBitmap& Bitmap) {
  const TBytes dib = BitmapToDib(Bitmap);
  const auto w = static_cast<unsigned>(Bitmap.Width() & 0x7FFF);
  const auto h = static_cast<unsigned>(Bitmap.Height() & 0x7FFF);
  // Records in 16-bit words: SETMAPMODE 4, SETWINDOWORG 5, SETWINDOWEXT 5, STRETCHDIB
  // 14 + the DIB, EOF 3.
  const std::uint32_t stretchWords = 14 + static_cast<std::uint32_t>((dib.size() + 1) / 2);
  // Must equal the words written below. A 2 x 2 bitmap has a 56-byte DIB, so stretchWords is 14 +
  // 28 = 42 and the total is 68 words, or 136 bytes.
  const std::uint32_t totalWords = 9 + 4 + 5 + 5 + stretchWords + 3;
  TBytes wmf;
  wmf.reserve(totalWords * 2);
  PutU16(wmf, 1);       // in memory
  PutU16(wmf, 9);       // header words
  PutU16(wmf, 0x0300);  // version
  PutU32(wmf, totalWords);
  PutU16(wmf, 0);       // objects
  // The header wants the size of the largest record, which is the one holding the DIB.
  PutU32(wmf, stretchWords);
  PutU16(wmf, 0);
  PutU32(wmf, 4), PutU16(wmf, 0x0103), PutU16(wmf, 8);  // MM_ANISOTROPIC
  PutU32(wmf, 5), PutU16(wmf, 0x020B), PutU16(wmf, 0), PutU16(wmf, 0);
  // Metafile records store their parameters in reverse, so height comes before width and, below, y
  // before x.
  PutU32(wmf, 5), PutU16(wmf, 0x020C), PutU16(wmf, h), PutU16(wmf, w);
  PutU32(wmf, stretchWords);
  PutU16(wmf, 0x0F43);
  PutU32(wmf, 0x00CC0020);  // SRCCOPY
  PutU16(wmf, 0);           // DIB_RGB_COLORS
  PutU16(wmf, h), PutU16(wmf, w), PutU16(wmf, 0), PutU16(wmf, 0);  // source
  PutU16(wmf, h), PutU16(wmf, w), PutU16(wmf, 0), PutU16(wmf, 0);  // destination
  wmf.insert(wmf.end(), dib.begin(), dib.end());
  // Record sizes count whole words; this matches the rounding up in stretchWords.
  if (dib.size() % 2 != 0) wmf.push_back(0);
  PutU32(wmf, 3), PutU16(wmf, 0);
  return wmf;
}

namespace {

// "\picw..\pich..\picwgoal..\pichgoal.." of a picture of W x H pixels at 96 dots per inch.
std::string PictureSize(int W, int H) {
  // The goal sizes are in twips: 1440 per inch at 96 pixels per inch makes 15 per pixel.
  return "\\picw" + std::to_string(W) + "\\pich" + std::to_string(H) + "\\picwgoal" + std::to_string(W * 15) +
         "\\pichgoal" + std::to_string(H * 15);
}

}  // namespace

std::string RtfBitmapPicture(const TBitmap& Bitmap, bool AlsoMetafile) {
  const TBytes dib = BitmapToDib(Bitmap);
  std::string group = "{\\pict" + PictureSize(Bitmap.Width(), Bitmap.Height()) + "\\dibitmap \r\n";
  AppendRtfHex(group, dib.data(), dib.size(), true, 64);
  group += " }";
  if (!AlsoMetafile) return group;
  const TBytes wmf = BitmapToWmf(Bitmap);
  // A metafile's extent is in hundredths of a millimetre.
  const int w = MulDiv(Bitmap.Width(), 2540, 96);
  const int h = MulDiv(Bitmap.Height(), 2540, 96);
  // Readers that know \shppict show the DIB and skip \nonshppict; older ones ignore the starred
  // group and take the metafile. Both carry the same goal size, so the picture comes out equally
  // large.
  std::string out = "{\\*\\shppict" + group + "}{\\nonshppict{\\pict\\wmetafile8\\picw" + std::to_string(w) +
                    "\\pich" + std::to_string(h) + "\\picwgoal" + std::to_string(Bitmap.Width() * 15) + "\\pichgoal" +
                    std::to_string(Bitmap.Height() * 15) + " \r\n";
  AppendRtfHex(out, wmf.data(), wmf.size(), false, 64);
  out += " }}";
  return out;
}

std::string RtfMetafilePicture(const TMetafile& Metafile) {
  const TBytes& bytes = Metafile.Bytes();
  std::size_t skip = 0;
  // A placeable metafile's 22-byte header is no part of the picture data in RTF.
  if (!Metafile.Enhanced() && bytes.size() >= 22 && bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 &&
      bytes[3] == 0x9A)
    skip = 22;
  const int w = Metafile.Width();
  const int h = Metafile.Height();
  // A metafile's extent is in hundredths of a millimetre. Without a known size (a Windows
  // metafile without its placeable header) the reader takes the picture's own extent.
  std::string group = Metafile.Enhanced() ? "{\\pict\\emfblip" : "{\\pict\\wmetafile8";
  // Width and height count as pixels at 96 dots per inch: 96 x 48 gives
  // \picw2540\pich1270\picwgoal1440\pichgoal720.
  if (w > 0 && h > 0)
    group += "\\picw" + std::to_string(MulDiv(w, 2540, 96)) + "\\pich" + std::to_string(MulDiv(h, 2540, 96)) +
             "\\picwgoal" + std::to_string(w * 15) + "\\pichgoal" + std::to_string(h * 15);
  group += " \r\n";
  // The subtraction cannot wrap, as skip is nonzero only when there are at least 22 bytes.
  AppendRtfHex(group, bytes.data() + skip, bytes.size() - skip, false, 64);
  group += " }";
  return group;
}

}  // namespace dvl
