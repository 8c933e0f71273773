/*
 * Builds the text of an Excel 2003 XML spreadsheet piece by piece, as strings, without writing to
 * a stream. The pieces fit in one order: ExmlWorkbookHead, the styles between ExmlStylesStart and
 * ExmlStylesEnd, ExmlWorksheetStart, the rows with their cells, then ExmlWorkbookTail. The head
 * leaves the Workbook element open and the worksheet start leaves Worksheet and Table open; the
 * tail closes all three. Cell values are made in two steps: ExmlNumberText, ExmlDoubleText or
 * ExmlDateTimeText gives the text, and AppendExmlCell wraps it in markup. The only state kept
 * between calls is one constant set of format settings.
 */
#include "writers/ExmlEncoder.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/Dvlutils.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "writers/XmlEncoder.h"

namespace dvl {

// The result ends right after DocumentProperties, with Workbook still open. The one moment given
// serves as both the creation and the save time, and the author is escaped once for both of its
// elements.
std::string ExmlWorkbookHead(std::string_view Author, TDateTime Created) {
  const std::string author = XmlEscapeText(Author);
  const std::string now = GetXMLDateTime(Created);
  std::string out =
      "<?xml version=\"1.0\"?>\r\n"
      "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" \r\n"
      "xmlns:o=\"urn:schemas-microsoft-com:office:office\" \r\n"
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" \r\n"
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" \r\n"
      "xmlns:html=\"http://www.w3.org/TR/REC-html40\">\r\n"
      "  <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\r\n";
  out += "    <Author>" + author + "</Author>\r\n";
  out += "    <LastAuthor>" + author + "</LastAuthor>\r\n";
  out += "    <Created>" + now + "</Created>\r\n";
  out += "    <LastSaved>" + now + "</LastSaved>\r\n";
  out += "    <Version>12.00</Version>\r\n";
  out += "  </DocumentProperties>\r\n";
  return out;
}

// ---------------------------------------------------------------------------- styles

std::string ExmlColor(TColor Color) {
  // A resolved TColor keeps red in its lowest byte, the reverse of the order written: 0x00FF8000
  // has red 00, green 80 and blue FF, and gives "#0080FF".
  const TColor rgb = ColorToRGB(Color);
  const int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  return "#" + IntToHex(r, 2) + IntToHex(g, 2) + IntToHex(b, 2);
}

// Format codes often hold quotation marks, as ExmlBooleanFormat does; unescaped they would end the
// attribute early.
std::string ExmlNumberFormat(std::string_view Code) {
  return "<NumberFormat ss:Format=\"" + XmlEscapeAttribute(Code) + "\"/>";
}

// The ID written here is what AppendExmlCell refers to with the same "s" prefix. Cells treat 0 as
// "no style", so a style that cells use needs an ID of 1 or more.
void AppendExmlStyle(std::string& Out, const TExmlStyle& Style) {
  Out += "    <Style ss:ID=\"s";
  Out += IntToStr(Style.ID);
  Out += "\">";
  // Left and top are the defaults of TExmlStyle; a style with both gets no Alignment element, and
  // one with a single other value gets just that attribute.
  if (Style.Horizontal != taLeftJustify || Style.Vertical != vaTop) {
    Out += "<Alignment";
    if (Style.Horizontal == taRightJustify) Out += " ss:Horizontal=\"Right\"";
    else if (Style.Horizontal == taCenter) Out += " ss:Horizontal=\"Center\"";
    if (Style.Vertical == vaCenter) Out += " ss:Vertical=\"Center\"";
    else if (Style.Vertical == vaBottom) Out += " ss:Vertical=\"Bottom\"";
    else if (Style.Vertical == vaJustify) Out += " ss:Vertical=\"Justify\"";
    Out += "/>";
  }
  if (!Style.NumberFormat.empty()) Out += ExmlNumberFormat(Style.NumberFormat);
  if (Style.Font != nullptr) {
    const TFont& font = *Style.Font;
    Out += "<Font";
    if (font.Name() != "MS Sans Serif") Out += " ss:FontName=\"" + XmlEscapeAttribute(font.Name()) + "\"";
    // Always: a reader takes a font without a size for its own default size.
    Out += " ss:Size=\"" + IntToStr(font.Size()) + "\"";
    if (font.Style().Contains(fsBold)) Out += " ss:Bold=\"1\"";
    if (font.Style().Contains(fsItalic)) Out += " ss:Italic=\"1\"";
    if (font.Style().Contains(fsUnderline)) Out += " ss:Underline=\"Single\"";
    if (font.Style().Contains(fsStrikeOut)) Out += " ss:StrikeThrough=\"1\"";
    Out += " ss:Color=\"" + ExmlColor(font.Color()) + "\"/>";
  }
  // The colour is compared before system colours are resolved, so a system colour that happens to
  // resolve to white still gets a fill element.
  if (Style.Interior != clWhite)
    Out += "<Interior ss:Color=\"" + ExmlColor(Style.Interior) + "\" ss:Pattern=\"Solid\"/>";
  Out += "</Style>\r\n";
}

// ---------------------------------------------------------------------------- worksheet

std::string ExmlSheetName(std::string_view Name) {
  std::string out;
  std::size_t count = 0;
  // The limit of 31 counts code points, not bytes, so a multi-byte character is never cut in half.
  // Each forbidden character is replaced by exactly one '_', which leaves the count unchanged.
  for (char32_t c : CodePoints(Name)) {
    if (count == 31) break;
    switch (c) {
      case ':': case '\\': case '/': case '?': case '*': case '[': case ']': c = '_'; break;
      default: break;
    }
    AppendUtf8(out, c);
    ++count;
  }
  // The apostrophes are looked at after the cut, because the cut can bring one to the end: 30
  // letters followed by "'s" stop at the apostrophe, which then becomes '_'.
  if (!out.empty() && out.front() == '\'') out.front() = '_';
  if (!out.empty() && out.back() == '\'') out.back() = '_';
  return out.empty() ? std::string("Sheet1") : out;
}

std::string ExmlWorksheetStart(std::string_view SheetName) {
  return "  <Worksheet ss:Name=\"" + XmlEscapeAttribute(SheetName) + "\">\r\n    <Table>\r\n";
}

// The doubling keeps an '&' in the text from being read as the start of a code: the line "A & B"
// gives "&LA && B". A list with one empty line still gives "&L", so only a list without lines
// counts as absent.
std::string ExmlHeaderFooterCode(const TStrings& Lines) {
  if (Lines.Count() == 0) return {};
  std::string out = "&L";
  for (int i = 0; i < Lines.Count(); ++i) {
    if (i > 0) out += '\n';
    out += ReplaceTags(Lines[i], "&", "&&");
  }
  return out;
}

std::string ExmlWorkbookTail(const TStrings& PageHeader, const TStrings& PageFooter) {
  std::string out = "    </Table>\r\n";
  const std::string header = ExmlHeaderFooterCode(PageHeader);
  const std::string footer = ExmlHeaderFooterCode(PageFooter);
  if (!header.empty() || !footer.empty()) {
    out += "    <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">\r\n      <PageSetup>";
    // This is a second, separate escaping: the format's own codes are done, and now each '&' among
    // them has to survive as XML.
    if (!header.empty()) out += "<Header x:Data=\"" + XmlEscapeAttribute(header) + "\"/>";
    if (!footer.empty()) out += "<Footer x:Data=\"" + XmlEscapeAttribute(footer) + "\"/>";
    out += "</PageSetup>\r\n    </WorksheetOptions>\r\n";
  }
  out += "  </Worksheet>\r\n</Workbook>\r\n";
  return out;
}

// ---------------------------------------------------------------------------- cells

char32_t AppendExmlCell(std::string& Out, int Index, int MergeAcross, int StyleID, TExmlCellKind Kind,
                        std::string_view Value) {
  Out += "<Cell";
  if (Index > 0) {
    Out += " ss:Index=\"";
    Out += IntToStr(Index);
    Out += '"';
  }
  if (MergeAcross > 0) {
    Out += " ss:MergeAcross=\"";
    Out += IntToStr(MergeAcross);
    Out += '"';
  }
  if (StyleID > 0) {
    Out += " ss:StyleID=\"s";
    Out += IntToStr(StyleID);
    Out += '"';
  }
  char32_t replaced = 0;
  // The start tag is still open here, so each case has to close it. A blank cell closes itself and
  // returns at once, since it has no Data element to end.
  switch (Kind) {
    case eckBlank:
      Out += "/>";
      return 0;
    case eckNumber:
      Out += "><Data ss:Type=\"Number\">";
      // Number and date texts go in unescaped, so Value must come from the functions that make
      // them and never straight from user text.
      Out += Value;
      break;
    case eckDateTime:
      Out += "><Data ss:Type=\"DateTime\">";
      Out += Value;
      break;
    case eckString:
      Out += "><Data ss:Type=\"String\">";
      if (const auto c = AppendXmlEscaped(Out, Value, false)) replaced = *c;
      break;
  }
  Out += "</Data></Cell>";
  return replaced;
}

// ---------------------------------------------------------------------------- values

namespace {

// Built once, on the first call, and shared from then on. No thousand separator is set, so that a
// number's text has nothing in it but what a Number cell can hold.
const TFormatSettings& DotSettings() {
  static const TFormatSettings fs = [] {
    TFormatSettings s = DefaultUSFormatSettings();
    s.DecimalSeparator = '.';
    s.ThousandSeparator = '\0';
    return s;
  }();
  return fs;
}

// The significant digits of a decimal number (no leading or trailing zeros) and the power of
// ten of the first one: 0.0105 is "105" and -2; zero is "" and 0.
struct TDecimalDigits {
  bool Negative = false;
  std::string Digits;
  long Exponent = 0;
  bool operator==(const TDecimalDigits&) const = default;
};

// Digits from a plain text "[-]ddd[.ddd][e[+-]ddd]".
bool ReadDigits(std::string_view S, TDecimalDigits& Out) {
  std::size_t i = 0;
  Out = {};
  if (i < S.size() && (S[i] == '-' || S[i] == '+')) Out.Negative = S[i++] == '-';
  std::string digits;
  long pointAt = -1;
  bool any = false;
  for (; i < S.size(); ++i) {
    const char c = S[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
    } else if (c == '.' && pointAt < 0) {
      pointAt = static_cast<long>(digits.size());
    } else {
      break;
    }
  }
  if (!any) return false;
  long exponent = 0;
  if (i < S.size() && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    const char* first = S.data() + i;
    // from_chars accepts a minus sign but no plus sign, so the plus is stepped over.
    if (i < S.size() && S[i] == '+') ++first;
    const auto r = std::from_chars(first, S.data() + S.size(), exponent);
    if (r.ec != std::errc() || r.ptr != S.data() + S.size()) return false;
    i = S.size();
  }
  if (i != S.size()) return false;
  if (pointAt < 0) pointAt = static_cast<long>(digits.size());
  const std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    Out.Digits.clear();
    Out.Exponent = 0;
    return true;
  }
  const std::size_t last = digits.find_last_not_of('0');
  Out.Digits = digits.substr(lead, last - lead + 1);
  // For "0.0105" the digits are "00105", the point stands after 1 digit and 2 zeros lead, so the
  // result is 1 - 2 - 1 = -2.
  Out.Exponent = pointAt - static_cast<long>(lead) - 1 + exponent;
  return true;
}

// The number of Text in the plain form ReadDigits and from_chars read, or false.
bool PlainNumber(std::string_view Text, const TFormatSettings& Fs, std::string& Plain) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  if (Text.empty()) return false;
  char point = Fs.DecimalSeparator;
  char thousand = Fs.ThousandSeparator == point ? '\0' : Fs.ThousandSeparator;
  // A '.' is also taken as the decimal point when the text lacks the configured one, unless '.'
  // separates thousands. With a decimal comma and '.' for thousands, "1.500" is therefore 1500,
  // and "1.5" is refused for its short group.
  if (point == '\0' || Text.find(point) == std::string_view::npos) {
    if (thousand != '.') point = '.';
  }
  Plain.clear();
  std::size_t i = 0;
  if (Text[0] == '-' || Text[0] == '+') Plain += Text[i++];
  int groupDigits = -1;  // digits after the last thousand separator, -1 before the first
  bool inFraction = false;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c >= '0' && c <= '9') {
      Plain += c;
      if (groupDigits >= 0) ++groupDigits;
    } else if (c == point && !inFraction) {
      // Every group after a separator needs exactly three digits, while the first may have any
      // number. The count goes back to -1 at the decimal point, so digits of the fraction are not
      // taken for a group.
      if (groupDigits >= 0 && groupDigits != 3) return false;
      Plain += '.';
      inFraction = true;
      groupDigits = -1;
    } else if (thousand != '\0' && c == thousand && !inFraction) {
      if (Plain.empty() || Plain.back() < '0' || Plain.back() > '9') return false;
      if (groupDigits >= 0 && groupDigits != 3) return false;
      groupDigits = 0;
    } else if (c == 'e' || c == 'E') {
      // The exponent is copied unchecked; the from_chars call in ExmlNumberText must reach the end
      // of the text and so refuses "1e" or "1e5x".
      break;
    } else {
      return false;
    }
  }
  if (groupDigits >= 0 && groupDigits != 3) return false;
  Plain.append(Text.substr(i));
  return true;
}

}  // namespace

std::string ExmlDoubleText(double Value) { return FloatToStrShortest(Value, DotSettings()); }

bool ExmlNumberText(std::string_view Text, const TFormatSettings& Fs, std::string& Number) {
  std::string plain;
  if (!PlainNumber(Text, Fs, plain)) return false;
  // The usual integers: up to 15 digits, which every double holds.
  const std::size_t sign = plain[0] == '-' || plain[0] == '+' ? 1 : 0;
  const std::size_t digits = plain.size() - sign;
  // Leading zeros and "-0" take the longer way below, which turns "007" into "7" and "-0" into
  // "-0.0".
  if (digits >= 1 && digits <= 15 && (plain[sign] != '0' || digits == 1) &&
      plain.find_first_not_of("0123456789", sign) == std::string::npos && !(sign && plain == "-0")) {
    Number.assign(plain, plain[0] == '+' ? 1 : 0);
    return true;
  }
  const char* first = plain.data() + (plain[0] == '+' ? 1 : 0);
  double value = 0;
  const auto r = std::from_chars(first, plain.data() + plain.size(), value);
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(value)) return false;
  // Number is overwritten before the digits are compared, so it means nothing to the caller when
  // the result is false.
  Number = ExmlDoubleText(value);
  if (Number == plain) return true;  // the text is the double's own
  TDecimalDigits wanted;
  if (!ReadDigits(plain, wanted)) return false;
  // The digits the double holds, as its shortest text has them.
  char shortest[40];
  // "9007199254740993" is read as the double 9007199254740992; the last digits differ, so the text
  // is refused and can stay a string. The longest shortest form of a double has 24 characters,
  // which fits the buffer.
  const auto s = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
  TDecimalDigits held;
  if (!ReadDigits(std::string_view(shortest, static_cast<std::size_t>(s.ptr - shortest)), held)) return false;
  // For a held zero the sign is made equal on both sides, leaving the digits to decide.
  if (held.Digits.empty()) held.Negative = wanted.Negative = std::signbit(value);
  return held == wanted;
}

std::string ExmlDateTimeText(TDateTime Value) {
  std::uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  char buffer[32];
  char* p = buffer;
  // Fills a field of fixed width from its last digit backwards, which gives the leading zeros: 7
  // in two digits is "07". The longest result, with milliseconds, has 23 characters and fits the
  // buffer.
  const auto put = [&p](unsigned v, int digits) {
    for (int k = digits - 1; k >= 0; --k) {
      p[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += digits;
  };
  put(y, 4);
  *p++ = '-';
  put(mo, 2);
  *p++ = '-';
  put(d, 2);
  *p++ = 'T';
  put(h, 2);
  *p++ = ':';
  put(mi, 2);
  *p++ = ':';
  put(s, 2);
  if (ms != 0) {
    *p++ = '.';
    put(ms, 3);
  }
  return std::string(buffer, static_cast<std::size_t>(p - buffer));
}

// ExmlDateTimeText checks no range, so this test belongs before it. Values below 2, among them
// pure times of day such as 0.5, are refused, as are NaN and the infinities.
bool ExmlHoldsDateTime(TDateTime Value) {
  // 1900-01-01 is day 2; the last millisecond of 9999-12-31 still decodes inside the year.
  return std::isfinite(Value) && Value >= 2.0 && Value < 2958466.0 - 0.5 / static_cast<double>(MSecsPerDay);
}

}  // namespace dvl
