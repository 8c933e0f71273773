/*
 * Turns UTF-8 text into pieces of an XML document: escaped content, names, comment text and
 * encoding names. Escaping is one table-driven pass that copies untouched stretches whole, and the
 * text and attribute entry points differ only in the table it uses. Names are judged code point by
 * code point against a range table, both when cleaning and when checking. The character set filter
 * is a later stage: it takes strings that are already escaped or cleaned, replaces what the output
 * code page lacks, and still returns UTF-8. It remembers its lookups, so its methods change the
 * object.
 */
#include "writers/XmlEncoder.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/Dvlutils.h"
#include "core/Exportds.h"
#include "platform/Codepage.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// The markup escaping with the XML mending in one pass: the signs that HTML names become
// numeric references, the non-characters U+FFFE and U+FFFF (EF BF BE, EF BF BF) become U+FFFD,
// CR (and in attributes Tab and LF) become character references.
using TSpecialTable = std::array<bool, 256>;

// Marks the bytes at which the escaping loop has to stop. 0xC2 and 0xEF are only candidates: they
// are UTF-8 lead bytes, and the bytes after them decide whether something is replaced.
constexpr TSpecialTable XmlSpecials(bool attribute) {
  TSpecialTable table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = attribute || (c != '\t' && c != '\n');
  for (const unsigned char c : {'"', '%', '&', '\'', '<', '>'}) table[c] = true;
  table[0xC2] = true;
  table[0xEF] = true;
  return table;
}

constexpr TSpecialTable kTextSpecials = XmlSpecials(false);
constexpr TSpecialTable kAttributeSpecials = XmlSpecials(true);

}  // namespace

// Bytes from run up to i are pending and go out in one append just before a replacement, or at the
// end. S is read as bytes, which works for UTF-8 because the bytes of a multi-byte character are
// never below 0x80.
std::optional<char32_t> AppendXmlEscaped(std::string& Out, std::string_view S, bool Attribute) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  const TSpecialTable& special = Attribute ? kAttributeSpecials : kTextSpecials;
  const std::size_t n = S.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::optional<char32_t> replaced;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(S[i]);
    if (!special[c]) continue;
    std::string_view entity;
    std::size_t used = 1;
    switch (c) {
      case '"': entity = "&quot;"; break;
      case '%': entity = "&#37;"; break;
      case '&': entity = "&amp;"; break;
      case '\'': entity = "&apos;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '\r': entity = "&#13;"; break;
      case '\n': entity = "&#10;"; break;
      case '\t': entity = "&#9;"; break;
      // The second UTF-8 byte of U+0080 to U+00BF equals the code point, so C2 B0 is U+00B0,
      // decimal 176. With another second byte, or none, entity stays empty and the text is kept.
      case 0xC2: {
        if (i + 1 >= n) break;
        const auto d = static_cast<unsigned char>(S[i + 1]);
        if (d == 0xB0) entity = "&#176;";
        else if (d == 0xA9) entity = "&#169;";
        else if (d == 0xB1) entity = "&#177;";
        else if (d == 0xB6) entity = "&#182;";
        used = 2;
        break;
      }
      case 0xEF:
        if (i + 2 < n && S[i + 1] == '\xBF' && (S[i + 2] == '\xBE' || S[i + 2] == '\xBF')) {
          entity = "\xEF\xBF\xBD";
          used = 3;
          if (!replaced) replaced = S[i + 2] == '\xBE' ? 0xFFFE : 0xFFFF;
        }
        break;
      // Only control characters other than Tab, LF and CR get here, as the other marked bytes have
      // their own case. Byte 0x1F becomes "%1F": the high four bits pick the first digit, the low
      // four the second.
      default: {
        if (!replaced) replaced = c;
        const char code[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
        Out.append(S.data() + run, i - run);
        Out.append(code, 3);
        run = i + 1;
        continue;
      }
    }
    // run is left alone, so the byte goes out with the next stretch copied.
    if (entity.empty()) continue;  // a lead byte that starts no sign stays
    Out.append(S.data() + run, i - run);
    Out.append(entity);
    // The loop's own ++i steps over the last byte. For EF BF BE at index 5, i becomes 7 and run 8.
    i += used - 1;
    run = i + 1;
  }
  Out.append(S.data() + run, n - run);
  return replaced;
}

namespace {

// Both ends are included, so a single letter has First equal to Last.
struct TRange {
  char32_t First, Last;
};

// Letters that both XML 1.0 editions accept in names (a conservative part of their tables).
constexpr TRange kNameLetters[] = {
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0xFF},     {0x100, 0x131},   {0x134, 0x13E},
    {0x141, 0x148},   {0x14A, 0x17E},   {0x386, 0x386},   {0x388, 0x38A},   {0x38C, 0x38C},
    {0x38E, 0x3A1},   {0x3A3, 0x3CE},   {0x401, 0x40C},   {0x40E, 0x44F},   {0x451, 0x45C},
    {0x45E, 0x481},   {0x490, 0x4C4},   {0x5D0, 0x5EA},   {0x621, 0x63A},   {0x641, 0x64A},
    {0x3041, 0x3094}, {0x30A1, 0x30FA}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
};

// The gaps in the table matter: U+00D7 and U+00F7, the multiplication and division signs, lie
// between letter ranges and are refused.
bool IsNameLetter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  if (c < 0x80) return false;
  return std::any_of(std::begin(kNameLetters), std::end(kNameLetters),
                     [c](const TRange& r) { return c >= r.First && c <= r.Last; });
}

bool IsNameChar(char32_t c) { return IsNameLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Characters XML 1.0 allows in a document at all.
bool IsXmlChar(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

std::string XmlEscapeText(std::string_view S) {
  std::string out;
  out.reserve(S.size() + S.size() / 8);
  AppendXmlEscaped(out, S, false);
  return out;
}

std::string XmlEscapeAttribute(std::string_view S) {
  std::string out;
  out.reserve(S.size() + S.size() / 8);
  AppendXmlEscaped(out, S, true);
  return out;
}

std::string XmlCleanName(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 1);
  for (char32_t c : CodePoints(S)) {
    switch (c) {
      case ' ': case '"': case '#': case '%': case '\'': case '(': case ')': case '/':
        out += '_';
        continue;
      default:
        break;
    }
    if (IsNameChar(c)) AppendUtf8(out, c);
    else out += '_';
  }
  // Has to come before the first character is decoded below.
  if (out.empty()) return "_";
  std::size_t pos = 0;
  // Decodes a whole character, not a byte, so a name starting with an accented letter gets no
  // extra '_'.
  if (!IsNameLetter(DecodeUtf8(out, pos))) out.insert(0, 1, '_');
  return out;
}

namespace {

// A name without ':' made of name characters that starts with a letter or '_'.
bool IsLocalName(std::string_view S) {
  if (S.empty()) return false;
  bool first = true;
  for (char32_t c : CodePoints(S)) {
    if (first ? !IsNameLetter(c) : !IsNameChar(c)) return false;
    first = false;
  }
  return true;
}

}  // namespace

// Splits at the first ':'. A second one falls into the local part and fails there, and so does an
// empty part, as in "z:" or ":row".
bool XmlIsQualifiedName(std::string_view S) {
  const std::size_t colon = S.find(':');
  if (colon == std::string_view::npos) return IsLocalName(S);
  return IsLocalName(S.substr(0, colon)) && IsLocalName(S.substr(colon + 1));
}

std::string_view XmlNamePrefix(std::string_view QualifiedName) {
  const std::size_t colon = QualifiedName.find(':');
  return colon == std::string_view::npos ? std::string_view() : QualifiedName.substr(0, colon);
}

// Names before i are final, renamed ones included, and the first of several equal names keeps its
// form. Comparison is exact, so letter case counts.
void XmlMakeUnique(std::vector<std::string>& Names) {
  for (std::size_t i = 1; i < Names.size(); ++i) {
    const auto taken = [&](const std::string& name) {
      for (std::size_t j = 0; j < i; ++j)
        if (Names[j] == name) return true;
      return false;
    };
    if (!taken(Names[i])) continue;
    for (int n = 2;; ++n) {
      std::string candidate = Names[i] + "_" + IntToStr(n);
      // Later names are checked as well, so that a suffix does not take a name that is still to
      // come: "a", "a", "a_2" gives "a", "a_3", "a_2".
      if (!taken(candidate) &&
          std::find(Names.begin() + static_cast<std::ptrdiff_t>(i) + 1, Names.end(), candidate) == Names.end()) {
        Names[i] = std::move(candidate);
        break;
      }
    }
  }
}

std::string XmlCommentText(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (char32_t c : CodePoints(S)) {
    if (!IsXmlChar(c)) {
      out += '?';
      continue;
    }
    // Looks at the output rather than the input, so a run of hyphens is split throughout: "---"
    // becomes "- - -" here.
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    AppendUtf8(out, c);
  }
  // Otherwise the hyphen would join the closing "-->" and form "--" inside the comment.
  if (!out.empty() && out.back() == '-') out += ' ';
  return out;
}

std::string XmlEncodingName(int CodePage) {
  if (CodePage == CP_UTF8) return "UTF-8";
  if (CodePage == CP_UTF16LE) return "UTF-16";
  // The part number is the offset from 28590, so 28592 gives "ISO-8859-2".
  if (CodePage >= 28591 && CodePage <= 28605) return "ISO-8859-" + IntToStr(CodePage - 28590);
  switch (CodePage) {
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10000: return "macintosh";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "Big5";
    default: break;
  }
  // Has to follow the switch, or 932, 936, 949 and 950 would be named as IBM pages.
  if (CodePage < 1000) return "IBM" + IntToStr(CodePage);
  return "windows-" + IntToStr(CodePage);
}

// ---------------------------------------------------------------------------- TXmlCharsetFilter

TXmlCharsetFilter::TXmlCharsetFilter(int CodePage, bool AsciiOnly) : FCodePage(CodePage), FAsciiOnly(AsciiOnly) {}

bool TXmlCharsetFilter::CanEncode(char32_t C) {
  // Besides saving a lookup, this keeps '?' itself from the conversion test below, where a result
  // of "?" means that the character is lacking.
  if (C < 0x80) return true;
  if (FAsciiOnly) return false;
  if (FCodePage == 0) return true;
  const auto known = FKnown.find(C);
  if (known != FKnown.end()) return known->second;
  // The conversion writes "?" for a character the code page lacks.
  const bool ok = Utf8ToCodePage(Utf8Encode(C), FCodePage) != "?";
  FKnown.emplace(C, ok);
  return ok;
}

// Runs after escaping, not before: the '&' of the references added here would itself be escaped. A
// lacking U+20AC becomes "&#8364;".
std::string TXmlCharsetFilter::Text(std::string_view Escaped) {
  if (CarriesEverything() || IsAscii(Escaped)) return std::string(Escaped);
  std::string out;
  out.reserve(Escaped.size() + 8);
  for (char32_t c : CodePoints(Escaped)) {
    if (CanEncode(c)) {
      AppendUtf8(out, c);
    } else {
      out += "&#";
      out += IntToStr(static_cast<std::int64_t>(c));
      out += ';';
    }
  }
  return out;
}

// XML allows no character references in names, hence '_'. Two names that differ only in lacking
// characters come out equal.
std::string TXmlCharsetFilter::Name(std::string_view CleanName) {
  if (CarriesEverything() || IsAscii(CleanName)) return std::string(CleanName);
  std::string out;
  for (char32_t c : CodePoints(CleanName)) {
    if (CanEncode(c)) AppendUtf8(out, c);
    else out += '_';
  }
  return out;
}

// A parser does not expand references inside comments, so a lacking character is given up for '?'.
std::string TXmlCharsetFilter::Plain(std::string_view S) {
  if (CarriesEverything() || IsAscii(S)) return std::string(S);
  std::string out;
  for (char32_t c : CodePoints(S)) {
    if (CanEncode(c)) AppendUtf8(out, c);
    else out += '?';
  }
  return out;
}

}  // namespace dvl
