// The byte-level parts of PDF documents: numbered objects with their cross-reference table,
// number, colour and string texts, the data filters, the font objects (the fourteen standard
// fonts with their published widths, and TrueType fonts embedded whole as Type0 fonts with a
// ToUnicode map) and image objects.
//
// Fonts. A cell font in a character set with a code page of its own (Cyrillic, Greek, Central
// European ...; the default character set takes the ANSI code page's) is written as its family's
// TrueType font in that code page: WinAnsiEncoding with the code page's glyph differences, the
// widths of the font file, a ToUnicode map, the file embedded when its rights allow. Any other
// cell font maps onto a standard font by its family ("Arial" and "MS Sans Serif" ->
// Helvetica, "Courier..." -> Courier, "Times..." -> Times, "Symbol", "ZapfDingbats" or
// "Wingdings" -> their own; anything else Times-Roman) with its bold and italic style. A
// standard font shows the characters of WinAnsiEncoding (Symbol and ZapfDingbats their
// built-in codes). A character it cannot show is drawn through the cell font's own family,
// found by fontconfig and embedded whole as a TrueType file (Type0 font, Identity-H encoding,
// ToUnicode map), so it shows and extracts as itself; one that font lacks is drawn through the
// fallback family DejaVu Sans the same way, and one no font has becomes "?".
// Text is measured with the font that draws it: standard fonts by their tables, embedded fonts
// by FreeType.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/Rtti.h"

namespace dvl {

enum TPDFFilterDecode : std::uint8_t { fdASCIIHex, fdASCII85, fdLZW, fdDCT, fdFlate };
DVL_ENUM_INFO(TPDFFilterDecode, fdASCIIHex, fdASCII85, fdLZW, fdDCT, fdFlate)

enum TPDFCompressionMethod : std::uint8_t { cmFastest, cmNormal, cmMaxCompress };
DVL_ENUM_INFO(TPDFCompressionMethod, cmFastest, cmNormal, cmMaxCompress)

// "ASCIIHexDecode", "ASCII85Decode", "LZWDecode", "DCTDecode", "FlateDecode".
const char* PDFFilterName(TPDFFilterDecode Filter);
// The filter data asked for with Filter is written with: LZW and DCT have no encoder here and
// are deflated instead (the dictionary then names FlateDecode, so readers decode what is there).
TPDFFilterDecode PDFWrittenFilter(TPDFFilterDecode Filter);
// Bytes encoded with PDFWrittenFilter(Filter): ASCIIHex as upper-case digit pairs ending in ">",
// ASCII85 ending in "~>", Flate as one zlib stream at the level of Method (cmFastest stored
// blocks, cmNormal the fastest level, cmMaxCompress zlib's default).
std::string PDFEncodeData(std::string_view Bytes, TPDFFilterDecode Filter, TPDFCompressionMethod Method);

// A coordinate as "#0.#####" with a "." whatever the regional settings.
void AppendPDFNumber(std::string& Out, double Value);
std::string PDFNumber(double Value);
// "r g b rg" (fill) or "r g b RG" (stroke), each part with three decimals.
std::string PDFColor(TColor Color, bool Stroke);
// A literal string: "(" + bytes with "\", "(", ")" and CR escaped + ")".
void AppendPDFLiteral(std::string& Out, std::string_view Bytes);
// A text string of the document information: a literal string when the text is printable
// ASCII, else UTF-16BE with a byte-order mark as a hexadecimal string.
std::string PDFTextString(std::string_view Utf8);
// "yyyymmddhhnnss".
std::string DateToPDFString(TDateTime Date);

// ---- the file ------------------------------------------------------------------------

// Numbered objects written one after the other through Sink, with the cross-reference table
// and trailer at the end. Output is collected and handed to Sink in large pieces.
class TPDFFile {
 public:
  using TSink = std::function<void(std::string_view)>;
  explicit TPDFFile(TSink Sink);

  // The next free object number (1, 2, 3 ... in the order they are asked for).
  int NewObject();
  // "n 0 obj", its offset recorded; EndObject writes "endobj".
  void BeginObject(int Number);
  void EndObject();
  // Text and a line break (CR LF).
  void Line(std::string_view Text);
  void Raw(std::string_view Bytes);
  // An object holding one stream: "<< " + Entries + " /Length n >>", the data, its end.
  void StreamObject(int Number, std::string_view Entries, std::string_view Data);
  // The cross-reference table (one subsection from 0, 20-byte entries) and the trailer.
  // Raises EWriteError when an object number that was handed out was never written.
  void Finish(int Root, int Info);
  // Hands what is collected to the sink.
  void Flush();

 private:
  TSink FSink;
  std::string FBuffer;
  std::uint64_t FPosition = 0;
  std::vector<std::uint64_t> FOffsets;  // by object number - 1; ~0 until written
};

// ---- fonts ---------------------------------------------------------------------------

struct TPDFStandardFontMetrics {
  const char* Name;
  short Ascent, Descent, CapHeight;
  short Widths[256];  // by code, thousandths of the size; 0 for codes the encoding lacks
};
inline constexpr int PDFStandardFontCount = 14;
extern const TPDFStandardFontMetrics PDFStandardFonts[PDFStandardFontCount];
// nullptr for a name that is not one of the fourteen.
const TPDFStandardFontMetrics* PDFStandardFontMetrics(std::string_view BaseFont);

// The character set a cell font is written for: DEFAULT_CHARSET becomes the one of the ANSI
// code page (1251 -> 204 ...; 1252 and unknown code pages -> 0).
TFontCharset PDFFontCharset(TFontCharset Charset, int AnsiCodePage);
// The PDF name of a cell font: "JapanFont", "KoreanFont", "ChineseSimplifiedFont" or
// "ChineseTraditionalFont" for those character sets, else a standard font name.
std::string PDFFontFamily(std::string_view Name, TFontStyles Style, TFontCharset Charset);
// The WinAnsiEncoding code of a character; 0 when it has none.
std::uint8_t WinAnsiCode(char32_t Ch);

// A code of a font's encoding and the name of its glyph.
struct TPDFGlyph {
  std::uint8_t CharID;
  const char* Name;
};
// The /Differences from WinAnsiEncoding of the code page of a character set: Greek (161),
// Turkish (162), Hebrew (177), Arabic (178), Baltic (186), Cyrillic (204) and Central European
// (238); empty for the others.
std::span<const TPDFGlyph> PDFGlyphDifferences(TFontCharset Charset);
// The Windows code page of those character sets (1253, 1254, 1255, 1256, 1257, 1251, 1250); 0
// for the others.
int PDFCharsetCodePage(TFontCharset Charset);

class TPDFFont {
 public:
  int RefIndex = 0;       // object number of the font object
  std::string BaseFont;   // the standard font name, or the embedded file's PostScript name
  std::string Name;       // the cell font's family
  TFontCharset CharSet = ANSI_CHARSET;
  TFontStyles Style;
  bool IsEmbeddable = false;
  int Flags = 32;         // font-descriptor flags of an embedded font
  const TPDFStandardFontMetrics* Standard = nullptr;  // a standard font
  // A TrueType font in the code page of its character set (WinAnsiEncoding with the code
  // page's differences), its codes' characters and the codes by character.
  int CodePage = 0;
  std::vector<char32_t> CodeChars;
  std::vector<std::pair<char32_t, std::uint8_t>> CharCodes;
  std::unique_ptr<TFontFace> Face;  // an embedded font: a code-page font or a Type0 font
  // Of a standard font: the indexes of the embedded fonts of its family and of the fallback
  // family; -1 none, -2 not looked for.
  int Embedded = -2;
  int Fallback = -2;

  // The name with the suffix of the character set ("-Russian", "-Greek" ...).
  std::string GetFontName() const;
  // A standard font in WinAnsiEncoding (not Symbol or ZapfDingbats).
  bool IsWinAnsi() const;
  // The code and width of a character; false when the font cannot show it.
  bool Encode(char32_t Ch, unsigned& Code, int& Width);
  // Bytes of a code in a string operand: one for a standard font, two for an embedded one.
  int CodeBytes() const { return Standard != nullptr || CodePage != 0 ? 1 : 2; }

  std::map<unsigned, char32_t> UsedGlyphs;  // of an embedded font: glyph -> character
};

class TPDFFonts {
 public:
  // The index of the standard font for a cell font, adding it when new.
  int FontFromTable(TPDFFile& File, const TFont& Font);
  // The index of the embedded font for the cell font of standard font Index: the family and
  // style of that cell font, a metric-compatible one when it is missing; -1 when no TrueType
  // file that may be embedded is found.
  int EmbeddedFont(TPDFFile& File, int Index);
  // The same with the fallback family (DejaVu Sans, which covers most alphabets), for the
  // characters the cell font's family lacks.
  int FallbackFont(TPDFFile& File, int Index);
  TPDFFont* GetFont(int Index) { return Index >= 0 && Index < Count() ? FFonts[Index].get() : nullptr; }
  int Count() const { return static_cast<int>(FFonts.size()); }
  // Every font's objects; called once, after the last page.
  void WriteFonts(TPDFFile& File, TPDFFilterDecode FontDecode, TPDFCompressionMethod Method);
  void Clear();
  // "Arial -> Liberation Sans" for each family that was found under another name.
  const std::vector<std::string>& Substitutions() const { return FSubstitutions; }

 private:
  struct TCacheEntry {
    const std::string* Name;
    std::uint8_t Style;
    TFontCharset Charset;
    int Index;
  };
  int AddEmbeddedFont(TPDFFile& File, const TPDFFont& Standard, const std::string& Family, bool Report);
  // The font of a cell font in a character set with a code page of its own; -1 when no TrueType
  // file of its family is found.
  int AddCodePageFont(TPDFFile& File, const TFont& Font, const std::string& Base, TFontCharset Charset);
  void WriteEmbeddedFont(TPDFFile& File, TPDFFont& Font, TPDFFilterDecode FontDecode, TPDFCompressionMethod Method);
  void WriteCodePageFont(TPDFFile& File, TPDFFont& Font, int Index, TPDFFilterDecode FontDecode,
                         TPDFCompressionMethod Method);
  std::vector<std::unique_ptr<TPDFFont>> FFonts;
  std::vector<TCacheEntry> FCache;
  std::vector<std::string> FSubstitutions;
};

// ---- images --------------------------------------------------------------------------

// An image object of a 24-bit bitmap (DeviceRGB, 8 bits per component, rows top-down),
// its data encoded with ImageDecode (ASCIIHex as lines of 78 digits).
void WritePDFImage(TPDFFile& File, int Number, int Index, const TBitmap& Bitmap, TPDFFilterDecode ImageDecode,
                   TPDFCompressionMethod Method);

}  // namespace dvl
