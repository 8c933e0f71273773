/*
 * Produces the text that goes into an XLSX package: escaped strings, cell and sheet names, number
 * and date values, the style sheet, and the drawing and relationship parts. Functions return
 * strings or append to the caller's buffer, and the fixed tables they share are built once and not
 * changed afterwards. Both style sheet paths go through XlsxBuildStyleLists. XlsxStylesPart wraps
 * its lists in a new part, while XlsxAppendStyles splices them into an existing one, using counts
 * that XlsxReadStyleBase must first have taken from that same text. The drawing part and its
 * relationships agree only when given the same picture list and first image number.
 */
#include "writers/XlsxEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Dvlutils.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace dvl {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_x" + four hexadecimal digits + "_" at S[i].
bool IsEscapeForm(std::string_view S, std::size_t i) {
  // The length test comes first and guards the six look-aheads; the form is exactly 7 bytes, as in
  // _x000D_. Both cases of the x and of the digits match.
  return i + 7 <= S.size() && S[i] == '_' && (S[i + 1] == 'x' || S[i + 1] == 'X') && IsHexDigit(S[i + 2]) &&
         IsHexDigit(S[i + 3]) && IsHexDigit(S[i + 4]) && IsHexDigit(S[i + 5]) && S[i + 6] == '_';
}

// Writes exactly four upper-case digits, so 0x1F gives _x001F_; bits above the low 16 would be
// lost.
void AppendEscapeForm(std::string& Out, unsigned Code) {
  Out += "_x";
  Out += kHex[(Code >> 12) & 15];
  Out += kHex[(Code >> 8) & 15];
  Out += kHex[(Code >> 4) & 15];
  Out += kHex[Code & 15];
  Out += '_';
}

// Fixed separators keep numbers in the file independent of the user's regional settings: XML needs
// the point whatever the locale shows. Built on first use and shared from then on.
const TFormatSettings& PointSettings() {
  static const TFormatSettings settings = [] {
    TFormatSettings fs = DefaultUSFormatSettings();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    return fs;
  }();
  return settings;
}

// UTF-16 code units of the character that starts with lead byte c.
int Utf16Units(unsigned char c) { return c >= 0xF0 ? 2 : 1; }

}  // namespace

// ============================================================================= escaping

void XlsxAppendEscaped(std::string& Out, std::string_view S, bool Attribute) {
  // Unchanged bytes are copied in whole stretches, not one at a time: clean marks where the
  // pending stretch starts, and a replacement first flushes what lies before it.
  std::size_t clean = 0;  // start of the stretch not yet copied
  const std::size_t n = S.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    const char* replacement = nullptr;
    bool escapeForm = false;
    unsigned code = 0;
    std::size_t length = 1;
    switch (c) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      // In text a quote is harmless and stays as it is; in an attribute it would end the value.
      // Tab and line feed get references in attributes too, because an XML parser turns the
      // literal characters there into spaces.
      case '"': if (Attribute) replacement = "&quot;"; break;
      // Needed in text as well as in attributes: a parser's line-end handling would turn a literal
      // carriage return into a line feed.
      case '\r': replacement = "&#13;"; break;
      case '\t': if (Attribute) replacement = "&#9;"; break;
      case '\n': if (Attribute) replacement = "&#10;"; break;
      case '_':
        // Text that happens to look like an escape would be decoded by the reader, so its first
        // underscore is escaped. Only that one byte is consumed: _x0041_ becomes _x005F_x0041_,
        // which reads back as the original seven characters.
        if (IsEscapeForm(S, i)) replacement = "_x005F_";
        break;
      case 0xEF:
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (i + 2 < n && static_cast<unsigned char>(S[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(S[i + 2]) == 0xBE || static_cast<unsigned char>(S[i + 2]) == 0xBF)) {
          escapeForm = true;
          code = static_cast<unsigned char>(S[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF;
          // The character takes three bytes, and the two after the lead byte must be skipped with
          // it.
          length = 3;
        }
        break;
      default:
        // XML 1.0 forbids these control characters even as numeric references, hence the
        // spreadsheet's own _xHHHH_ form. Tab, line feed and carriage return have cases above and
        // do not get here.
        if (c < 0x20) {
          escapeForm = true;
          code = c;
        }
        break;
    }
    if (replacement == nullptr && !escapeForm) continue;
    Out.append(S.data() + clean, i - clean);
    if (escapeForm)
      AppendEscapeForm(Out, code);
    else
      Out += replacement;
    // The loop's own increment supplies the last step, so a one-byte match adds nothing here.
    i += length - 1;
    clean = i + 1;
  }
  // Copies the tail after the last replacement, or the whole of S in one go when nothing was
  // replaced.
  Out.append(S.data() + clean, n - clean);
}

std::string XlsxEscape(std::string_view S, bool Attribute) {
  std::string out;
  out.reserve(S.size() + 8);
  XlsxAppendEscaped(out, S, Attribute);
  return out;
}

// Reverses the _xHHHH_ form alone; entities such as the ampersand's are left as they stand. A
// decoded underscore is not looked at again, so _x005F_x0041_ yields _x0041_ and not A.
std::string XlsxUnescapeForm(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (IsEscapeForm(S, i)) {
      // The conversion cannot throw, because IsEscapeForm has already checked the four digits.
      const unsigned code = static_cast<unsigned>(std::stoul(std::string(S.substr(i + 2, 4)), nullptr, 16));
      AppendUtf8(out, static_cast<char32_t>(code));
      // Six here and one from the loop pass over the seven characters of the form.
      i += 6;
    } else {
      out += S[i];
    }
  }
  return out;
}

// Without xml:space="preserve" a reader may drop blanks at the ends of a text. Blanks inside do
// not matter here, and the empty test also keeps front and back valid.
bool XlsxNeedsPreserve(std::string_view S) {
  if (S.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return blank(S.front()) || blank(S.back());
}

// Cuts S in place and returns true when something was removed. The limit counts UTF-16 code units
// while S holds UTF-8, so the loop steps from lead byte to lead byte; S must be valid UTF-8 for
// the steps to land on characters.
bool XlsxCutToCellLimit(std::string& S) {
  if (S.size() <= static_cast<std::size_t>(kXlsxMaxCellChars)) return false;  // bytes >= units
  int units = 0;
  for (std::size_t i = 0; i < S.size();) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    const int add = Utf16Units(c);
    // A character outside the BMP counts two units and is dropped whole: with one unit left it
    // does not fit, and the text ends one unit short of the limit.
    if (units + add > kXlsxMaxCellChars) {
      S.resize(i);
      return true;
    }
    units += add;
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return false;
}

void XlsxAppendSharedString(std::string& Out, std::string_view S) {
  Out += XlsxNeedsPreserve(S) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
  XlsxAppendEscaped(Out, S);
  Out += "</t></si>";
}

// ============================================================================= names

std::string XlsxColumnName(int Col) {
  std::string name;
  // Column letters have no zero digit, so 1 is taken off before each division. Column 26 gives 25,
  // Z, and stops; column 27 gives 0, A, then goes on with 1 for a second A: AA. Columns count from
  // 1, and 0 or less gives an empty name.
  for (int n = Col; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

// Same letters as XlsxColumnName, but built backwards in small buffers and appended, which avoids
// a temporary string for each cell. Row 12, column 28 yields B, then A, then 2, then 1, and is
// appended as AB12.
void XlsxAppendCellName(std::string& Out, int Row, int Col) {
  char letters[8];
  int k = 0;
  for (int n = Col; n > 0 && k < 8; n = (n - 1) / 26) letters[k++] = static_cast<char>('A' + (n - 1) % 26);
  while (k > 0) Out += letters[--k];
  char digits[12];
  int d = 0;
  // The d == 0 test makes the loop run at least once, so row 0 still gives a digit.
  for (unsigned r = static_cast<unsigned>(Row); d == 0 || r > 0; r /= 10) digits[d++] = static_cast<char>('0' + r % 10);
  while (d > 0) Out += digits[--d];
}

std::string XlsxCellName(int Row, int Col) {
  std::string out;
  XlsxAppendCellName(out, Row, Col);
  return out;
}

namespace {

// Cut to Units UTF-16 code units at a character boundary.
std::string CutToUnits(std::string_view S, int Units) {
  int units = 0;
  std::size_t i = 0;
  while (i < S.size()) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    const int add = Utf16Units(c);
    // Stops before a character that would pass the limit, so no surrogate pair or UTF-8 sequence
    // is split. Units of zero or less gives an empty string.
    if (units + add > Units) break;
    units += add;
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return std::string(S.substr(0, i));
}

// The comparison ignores case, since a workbook may not hold two sheets whose names differ in case
// alone.
bool NameTaken(std::string_view Name, const std::vector<std::string>& Taken) {
  return std::any_of(Taken.begin(), Taken.end(), [&](const std::string& t) { return AnsiSameText(t, Name); });
}

}  // namespace

// The order of steps matters: repair the UTF-8, replace forbidden characters, strip apostrophes
// from the ends, cut to the length limit, and test for duplicates last, on the name as it will be
// written. Taken is only read, so the caller must add the result before asking for the next name.
std::string XlsxSheetName(std::string_view Wanted, const std::vector<std::string>& Taken, int NextNumber) {
  std::string name;
  const std::string valid = IsValidUtf8(Wanted) ? std::string(Wanted) : RepairUtf8(Wanted);
  // Going byte by byte is sound in UTF-8: the characters tested are ASCII, and bytes of longer
  // sequences are all 0x80 or above.
  for (char c : valid) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool bad = u < 0x20 || c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\';
    name += bad ? '_' : c;
  }
  // U+FFFE and U+FFFF cannot stand in the workbook part.
  name = ReplaceTags(name, "\xEF\xBF\xBE", "_");
  name = ReplaceTags(name, "\xEF\xBF\xBF", "_");
  std::size_t first = name.find_first_not_of('\'');
  // A name that is empty or consists of apostrophes alone ends up empty and gets a numbered name
  // below.
  if (first == std::string::npos) {
    name.clear();
  } else {
    name.erase(0, first);
    name.erase(name.find_last_not_of('\'') + 1);
  }
  name = CutToUnits(name, kXlsxMaxSheetNameChars);
  // A cut may leave an apostrophe at the end.
  while (!name.empty() && name.back() == '\'') name.pop_back();

  // Excel reserves the name History for itself, in any case, so it is treated like an empty name.
  if (name.empty() || AnsiSameText(name, "History")) {
    // Numbers already in use are passed over; as Taken is finite, a free one is found.
    for (int n = std::max(NextNumber, 1);; ++n) {
      std::string candidate = "Sheet" + IntToStr(n);
      if (!NameTaken(candidate, Taken)) return candidate;
    }
  }
  if (!NameTaken(name, Taken)) return name;
  for (int n = 2;; ++n) {
    const std::string suffix = " (" + IntToStr(n) + ")";
    // The suffix must fit within the limit, so the base is shortened by its length, and again on
    // each round because the suffix grows from 4 to 5 characters at n = 10. It is plain ASCII, so
    // its bytes equal its UTF-16 units.
    std::string candidate = CutToUnits(name, kXlsxMaxSheetNameChars - static_cast<int>(suffix.size()));
    while (!candidate.empty() && candidate.back() == '\'') candidate.pop_back();
    candidate += suffix;
    if (!NameTaken(candidate, Taken)) return candidate;
  }
}

// ============================================================================= values

bool XlsxNumberText(double Value, std::string& Text) {
  // A cell has no number form for NaN or infinity. On false, Text is left untouched and the caller
  // must write something else.
  if (!std::isfinite(Value)) return false;
  Text = FloatToStrShortest(Value, PointSettings());
  return true;
}

std::string XlsxCurrencyText(Currency Value) { return CurrToStr(Value, PointSettings()); }

// Converts a day count from 1899-12-30 to the 1900 date system. Returns false, with Serial
// untouched, for values that system cannot show.
bool XlsxDateSerial(TDateTime Value, bool TimeOnly, double& Serial) {
  if (!std::isfinite(Value)) return false;
  // A pure time is the same day fraction in both systems, 0.5 being noon. A value of 1 or more
  // falls through to the date rules even when TimeOnly is set.
  if (TimeOnly && Value >= 0 && Value < 1) {
    Serial = Value;
    return true;
  }
  if (Value < 2) return false;  // before 1900-01-01
  // Excel counts a 29 February 1900 that never existed, as serial 60. Dates before it are
  // therefore one lower: 1900-01-01 goes from 2 to 1 and 1900-02-28 from 60 to 59, while
  // 1900-03-01 is 61 in both.
  Serial = Value < 61 ? Value - 1 : Value;
  return true;
}

// ============================================================================= style sheet

std::string XlsxColor(TColor Color) {
  const std::uint32_t rgb = static_cast<std::uint32_t>(ColorToRGB(Color));
  std::string out = "FF";
  // TColor holds red in its lowest byte and the file wants alpha, red, green, blue, so the bytes
  // are taken from the low end up: 0x0000FF, red, gives FFFF0000.
  for (int shift : {0, 8, 16}) {
    const unsigned b = (rgb >> shift) & 0xFF;
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// At 96 pixels per inch, 914400 EMU per inch make 9525 per pixel. The cast comes before the
// product, which would overflow 32 bits above about 225,000 pixels.
std::int64_t XlsxPixelsToEMU(int Pixels) { return static_cast<std::int64_t>(Pixels) * 9525; }

std::string XlsxCurrencyFormatCode(std::string_view CurrencyString, int CurrencyFormat) {
  std::string text(CurrencyString);
  // The bracket form makes the currency text a literal, so its letters are not read as format
  // codes; the backslash and space before it put out a blank. A lone dollar sign needs no such
  // form, and an empty string stays empty.
  if (!text.empty() && text != "$") text = "\\ [$" + text + "]";
  // The numbers follow Delphi's CurrencyFormat: 0 before the number, 1 after it, 2 and 3 the same
  // with a space between. The value 1 is handled by the default branch, as is every other value.
  switch (CurrencyFormat) {
    case 0: return text + "#,##0.00";
    case 2: return text + " #,##0.00";
    case 3: return "#,##0.00 " + text;
    default: return "#,##0.00" + text;
  }
}

// Used when XlsxStylesPart is given no formats. Position is meaning here: the formats are written
// in list order and cells refer to them by index, so entries must not be reordered.
const std::vector<TXlsxCellFormat>& XlsxDefaultCellFormats() {
  static const std::vector<TXlsxCellFormat> formats = [] {
    std::vector<TXlsxCellFormat> f(8);
    // Doubles keep the General format, which shows the digits a cell holds.
    const int ids[8] = {0, 14, 44, 164, 0, 22, 20, 1};
    for (int i = 0; i < 8; ++i) f[static_cast<std::size_t>(i)].NumFormat = ids[i];
    f[0].WrapText = true;
    return f;
  }();
  return formats;
}

namespace {

void AppendFont(std::string& Out, const TFont& Font) {
  Out += "    <font>";
  const TFontStyles style = Font.Style();
  if (style.Contains(fsBold)) Out += "<b/>";
  if (style.Contains(fsItalic)) Out += "<i/>";
  if (style.Contains(fsUnderline)) Out += "<u/>";
  if (style.Contains(fsStrikeOut)) Out += "<strike/>";
  // A size of zero or below is written as 1, which keeps the value positive.
  Out += "<sz val=\"" + IntToStr(std::max(Font.Size(), 1)) + "\"/>";
  Out += "<color rgb=\"" + XlsxColor(Font.Color()) + "\"/>";
  Out += "<name val=\"";
  XlsxAppendEscaped(Out, Font.Name().empty() ? std::string_view("Calibri") : std::string_view(Font.Name()), true);
  Out += "\"/>";
  const int charset = static_cast<int>(Font.Charset());
  if (charset != 1) Out += "<charset val=\"" + IntToStr(charset) + "\"/>";  // 1: the default set, left out
  Out += "</font>";
}

const char* HorizontalName(TAlignment a) {
  switch (a) {
    case taRightJustify: return "right";
    case taCenter: return "center";
    default: return "left";
  }
}

const char* VerticalName(TDVLVerticalAlignment v) {
  switch (v) {
    case vaCenter: return "center";
    case vaBottom: return "bottom";
    case vaJustify: return "justify";
    default: return "top";
  }
}

// Writes the same currency code twice, under built-in number 44 and under CustomId, so formats
// using either number show the caller's currency.
std::string NumFmtsText(std::string_view CurrencyCode, int CustomId) {
  std::string code = XlsxEscape(CurrencyCode, true);
  return "<numFmt numFmtId=\"44\" formatCode=\"" + code + "\"/><numFmt numFmtId=\"" + IntToStr(CustomId) +
         "\" formatCode=\"" + code + "\"/>";
}

}  // namespace

// FontBase and FillBase say how many fonts and fills already stand before the new ones, which
// turns list positions into file indexes. Font pointers must not be null, and a FontIndex must be
// below the size of Fonts. Fonts and formats keep their order, so their indexes can be predicted
// by the caller.
TXlsxStyleLists XlsxBuildStyleLists(const std::vector<const TFont*>& Fonts, const std::vector<TXlsxCellFormat>& Formats,
                                    std::string_view CurrencyCode, int FontBase, int FillBase) {
  TXlsxStyleLists lists;
  for (const TFont* font : Fonts) AppendFont(lists.Fonts, *font);
  lists.FontCount = static_cast<int>(Fonts.size());
  for (const TXlsxCellFormat& f : Formats) {
    int fillId = 0;
    const TColor rgb = ColorToRGB(f.Color);
    // White counts as no fill and keeps fill 0. Every other colour adds a fill of its own, equal
    // colours included; with FillBase 2 the first such format gets fill 2 and the next fill 3.
    if ((rgb & 0xFFFFFF) != 0xFFFFFF) {
      lists.Fills += "    <fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + XlsxColor(f.Color) +
                     "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
      fillId = FillBase + lists.FillCount++;
    }
    const int fontId = f.FontIndex < 0 ? 0 : FontBase + f.FontIndex;  // no font of its own: the sheet's default
    std::string attributes = " applyNumberFormat=\"1\"";
    if (f.FontIndex >= 1) attributes += " applyFont=\"1\"";
    if (fillId > 0) attributes += " applyFill=\"1\"";
    std::string alignment;
    if (f.Alignment != taLeftJustify || f.VerticalAlignment != vaTop || f.WrapText) {
      attributes += " applyAlignment=\"1\"";
      alignment = "<alignment";
      if (f.Alignment != taLeftJustify) alignment += std::string(" horizontal=\"") + HorizontalName(f.Alignment) + "\"";
      // Once an alignment element is written, top has to be spelled out too, because a missing
      // vertical attribute means bottom.
      if (f.VerticalAlignment != vaTop) alignment += std::string(" vertical=\"") + VerticalName(f.VerticalAlignment) + "\"";
      else alignment += " vertical=\"top\"";
      if (f.WrapText) alignment += " wrapText=\"1\"";
      alignment += "/>";
    }
    lists.CellFormats += "    <xf numFmtId=\"" + IntToStr(f.NumFormat) + "\" fontId=\"" + IntToStr(fontId) +
                         "\" fillId=\"" + IntToStr(fillId) + "\" borderId=\"0\" xfId=\"0\"" + attributes;
    lists.CellFormats += alignment.empty() ? "/>" : ">" + alignment + "</xf>";
  }
  lists.CellFormatCount = static_cast<int>(Formats.size());
  // Used by XlsxStylesPart; XlsxAppendStyles ignores it and writes a single format under a number
  // that is free in the existing part.
  lists.NumFmts = NumFmtsText(CurrencyCode, 164);
  return lists;
}

std::string XlsxStylesPart(const std::vector<const TFont*>& Fonts, const std::vector<TXlsxCellFormat>& Formats,
                           std::string_view CurrencyCode) {
  const std::vector<TXlsxCellFormat>& formats = Formats.empty() ? XlsxDefaultCellFormats() : Formats;
  // Fonts start at 0, fills at 2: the first two fills, none and gray125, are reserved by the
  // format and written as fixed text below.
  TXlsxStyleLists lists = XlsxBuildStyleLists(Fonts, formats, CurrencyCode, 0, 2);
  // The default cell style and formats without a font of their own name font 0, so the list may
  // not be empty.
  if (Fonts.empty()) {
    lists.Fonts = "    <font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>";
    lists.FontCount = 1;
  }
  // The schema fixes the order of the lists inside the style sheet, and each count must match the
  // entries that follow it; fills count the two fixed ones as well.
  std::string part(kXlsxDeclaration);
  part += "\r\n<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  part += "<numFmts count=\"2\">" + lists.NumFmts + "</numFmts>";
  part += "  <fonts count=\"" + IntToStr(lists.FontCount) + "\">" + lists.Fonts + "  </fonts>";
  part += "  <fills count=\"" + IntToStr(2 + lists.FillCount) +
          "\">    <fill><patternFill patternType=\"none\"/></fill>    <fill><patternFill patternType=\"gray125\"/></fill>" +
          lists.Fills + "  </fills>";
  part += "  <borders count=\"1\">    <border><left/><right/><top/><bottom/><diagonal/></border>  </borders>";
  part += "  <cellStyleXfs count=\"1\">    <xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>  </cellStyleXfs>";
  part += "  <cellXfs count=\"" + IntToStr(lists.CellFormatCount) + "\">" + lists.CellFormats + "  </cellXfs>";
  part += "  <cellStyles count=\"1\">    <cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>  </cellStyles>";
  part += "  <dxfs count=\"0\"/>  <tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
  return part;
}

namespace {

// The element <Name ...> ... </Name> of Xml: the offsets of its start tag, of the end of the
// start tag and of its end tag; false when it is missing or self-closing.
struct TElement {
  std::size_t Start = 0, ContentStart = 0, End = 0;
};

// A plain text search for the first match, not a parser: an element with a namespace prefix is not
// found. E is set only on success, and its offsets hold until the text before them changes.
bool FindElement(std::string_view Xml, std::string_view Name, TElement& E) {
  const std::string open = "<" + std::string(Name);
  std::size_t p = 0;
  while ((p = Xml.find(open, p)) != std::string_view::npos) {
    const std::size_t after = p + open.size();
    if (after < Xml.size() && (Xml[after] == ' ' || Xml[after] == '>' || Xml[after] == '\t' || Xml[after] == '\r' ||
                               Xml[after] == '\n'))
      break;
    // The match was a longer name that merely begins with Name, so the search goes on behind it.
    p = after;
  }
  if (p == std::string_view::npos) return false;
  const std::size_t gt = Xml.find('>', p);
  if (gt == std::string_view::npos || Xml[gt - 1] == '/') return false;
  const std::size_t end = Xml.find("</" + std::string(Name) + ">", gt);
  if (end == std::string_view::npos) return false;
  E.Start = p;
  E.ContentStart = gt + 1;
  E.End = end;
  return true;
}

// Child elements <Child ...> of Content (not <ChildX...>).
int CountChildren(std::string_view Content, std::string_view Child) {
  const std::string open = "<" + std::string(Child);
  int count = 0;
  for (std::size_t p = 0; (p = Content.find(open, p)) != std::string_view::npos; p += open.size()) {
    const std::size_t after = p + open.size();
    if (after < Content.size() && (Content[after] == ' ' || Content[after] == '>' || Content[after] == '/'))
      ++count;
  }
  return count;
}

// The start tag of E with its count attribute set to Count.
std::string WithCount(std::string_view Xml, const TElement& E, std::string_view Name, int Count) {
  std::string tag(Xml.substr(E.Start, E.ContentStart - E.Start));
  // The leading space makes sure a whole attribute name is matched, not the end of a longer one.
  // The pattern has 8 characters, so the search for the closing quote starts at the first digit.
  const std::size_t c = tag.find(" count=\"");
  if (c != std::string::npos) {
    const std::size_t q = tag.find('"', c + 8);
    tag.replace(c, q + 1 - c, " count=\"" + IntToStr(Count) + "\"");
  } else {
    tag.insert(1 + Name.size(), " count=\"" + IntToStr(Count) + "\"");
  }
  return tag;
}

}  // namespace

// The counts double as the indexes that the first appended font, fill and cell format will get. A
// list that is not found leaves its member at its initial value, which the caller must check
// before appending.
TXlsxStyleBase XlsxReadStyleBase(std::string_view StylesXml) {
  TXlsxStyleBase base;
  TElement e;
  if (FindElement(StylesXml, "fonts", e))
    base.Fonts = CountChildren(StylesXml.substr(e.ContentStart, e.End - e.ContentStart), "font");
  if (FindElement(StylesXml, "fills", e))
    base.Fills = CountChildren(StylesXml.substr(e.ContentStart, e.End - e.ContentStart), "fill");
  if (FindElement(StylesXml, "cellXfs", e))
    base.CellFormats = CountChildren(StylesXml.substr(e.ContentStart, e.End - e.ContentStart), "xf");
  if (FindElement(StylesXml, "numFmts", e)) {
    const std::string_view content = StylesXml.substr(e.ContentStart, e.End - e.ContentStart);
    for (std::size_t p = 0; (p = content.find("numFmtId=\"", p)) != std::string_view::npos;) {
      p += 10;
      int id = 0;
      // The bound on id ends the loop after at most six significant digits, so a damaged number
      // cannot overflow.
      while (p < content.size() && content[p] >= '0' && content[p] <= '9' && id < 100000)
        id = id * 10 + (content[p++] - '0');
      base.MaxNumFmtId = std::max(base.MaxNumFmtId, id);
    }
  }
  return base;
}

std::string XlsxAppendStyles(std::string_view Existing, const TXlsxStyleBase& Base, const std::vector<const TFont*>& Fonts,
                             std::vector<TXlsxCellFormat> Formats, std::string_view CurrencyCode) {
  // One above the highest number declared in the part, so it cannot clash: 170 gives 171. Formats
  // asking for 44 or 164 are moved to it, as the existing part may already use those numbers for
  // something else. Formats is taken by value because of this change.
  const int currencyId = Base.MaxNumFmtId + 1;
  for (TXlsxCellFormat& f : Formats)
    if (f.NumFormat == 44 || f.NumFormat == 164) f.NumFormat = currencyId;
  const TXlsxStyleLists lists = XlsxBuildStyleLists(Fonts, Formats, CurrencyCode, Base.Fonts, Base.Fills);
  std::string out(Existing);
  // From the last list to the first, so that the offsets found before stay valid.
  struct TInsert {
    std::string_view Name;
    int Count;
    const std::string* Items;
  };
  const TInsert inserts[] = {{"cellXfs", Base.CellFormats + lists.CellFormatCount, &lists.CellFormats},
                             {"fills", Base.Fills + lists.FillCount, &lists.Fills},
                             {"fonts", Base.Fonts + lists.FontCount, &lists.Fonts}};
  for (const TInsert& insert : inserts) {
    TElement e;
    if (!FindElement(out, insert.Name, e)) continue;  // checked by XlsxReadStyleBase's caller
    // Entries go in before the end tag first, which leaves the start tag's offsets valid. Updating
    // the count first could lengthen the tag, say from 9 to 10, and make E.End wrong.
    out.insert(e.End, *insert.Items);
    const std::string tag = WithCount(out, e, insert.Name, insert.Count);
    out.replace(e.Start, e.ContentStart - e.Start, tag);
  }
  const std::string numFmt =
      "<numFmt numFmtId=\"" + IntToStr(currencyId) + "\" formatCode=\"" + XlsxEscape(CurrencyCode, true) + "\"/>";
  TElement e;
  if (FindElement(out, "numFmts", e)) {
    // Counted afresh, since the base holds the highest format number and not how many there are.
    const int count = CountChildren(std::string_view(out).substr(e.ContentStart, e.End - e.ContentStart), "numFmt");
    out.insert(e.End, numFmt);
    const std::string tag = WithCount(out, e, "numFmts", count + 1);
    out.replace(e.Start, e.ContentStart - e.Start, tag);
  } else {
    // The number formats come first in a style sheet.
    const std::size_t sheet = out.find("<styleSheet");
    const std::size_t gt = sheet == std::string::npos ? std::string::npos : out.find('>', sheet);
    // Without a list of number formats, a new one becomes the first child, directly behind the
    // root's start tag.
    if (gt != std::string::npos) out.insert(gt + 1, "<numFmts count=\"1\">" + numFmt + "</numFmts>");
  }
  return out;
}

// ============================================================================= pictures

std::string XlsxDrawingPart(const std::vector<TXlsxPictureAnchor>& Pictures, int FirstImageNumber) {
  std::string out(kXlsxDeclaration);
  out += "\r\n<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">\r\n";
  int n = 0;
  for (const TXlsxPictureAnchor& p : Pictures) {
    ++n;
    // Ties the picture to XlsxDrawingRelsPart: with FirstImageNumber 4 the second picture is
    // image5 and uses rId2 in both parts.
    const std::string image = "image" + IntToStr(FirstImageNumber + n - 1);
    // Written as given: the anchor counts rows and columns from 0, unlike XlsxAppendCellName,
    // which counts from 1. A one-cell anchor fixes the top left corner, and the size comes from
    // the extent, so resizing cells does not stretch the picture.
    out += "<xdr:oneCellAnchor><xdr:from><xdr:col>" + IntToStr(p.Col) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
           IntToStr(p.Row) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>";
    out += "<xdr:ext cx=\"" + IntToStr(XlsxPixelsToEMU(p.Width)) + "\" cy=\"" + IntToStr(XlsxPixelsToEMU(p.Height)) + "\"/>";
    // Shape ids start at 2 and rise by one, so they stay unique within the drawing. Extension is
    // written unescaped and must bring its own dot.
    out += "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + IntToStr(n + 1) + "\" name=\"" + image + "\" descr=\"" + image +
           p.Extension + "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>";
    out += "<xdr:blipFill><a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:embed=\"rId" +
           IntToStr(n) + "\" cstate=\"print\"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>";
    out += "<xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + IntToStr(XlsxPixelsToEMU(p.Width)) + "\" cy=\"" +
           IntToStr(XlsxPixelsToEMU(p.Height)) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr>";
    out += "</xdr:pic><xdr:clientData/></xdr:oneCellAnchor>\r\n";
  }
  out += "</xdr:wsDr>";
  return out;
}

std::string XlsxDrawingRelsPart(const std::vector<TXlsxPictureAnchor>& Pictures, int FirstImageNumber) {
  std::string out(kXlsxDeclaration);
  out += "\r\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\r\n";
  int n = 0;
  for (const TXlsxPictureAnchor& p : Pictures) {
    ++n;
    // Relationship ids restart at rId1 for each drawing, while image numbers continue from
    // FirstImageNumber across the package's media folder.
    out += "<Relationship Id=\"rId" + IntToStr(n) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"../media/image" +
           IntToStr(FirstImageNumber + n - 1) + p.Extension + "\"/>\r\n";
  }
  out += "</Relationships>";
  return out;
}

// The sheet must refer to its drawing as rId1, the single relationship here. DrawingName is
// inserted unescaped, and the part has to be stored under that name in the folder given in the
// target.
std::string XlsxSheetRelsPart(std::string_view DrawingName) {
  std::string out(kXlsxDeclaration);
  out += "\r\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
         "Target=\"../drawing/";
  out += DrawingName;
  out += "\"/></Relationships>";
  return out;
}

}  // namespace dvl
