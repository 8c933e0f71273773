// XML text mechanics shared by the XML-based writers: escaping of text and attribute values,
// names made from captions and field names, comment text, encoding names and the characters
// that an output code page can carry.
//
// Every routine returns text that keeps a document well-formed whatever it is given: the
// shared markup escaping (core/Dvlutils.h) is used, but the HTML-only named entities it
// writes for the copyright, plus-minus and pilcrow signs become numeric references, and the
// non-characters U+FFFE and U+FFFF become U+FFFD. The control characters that XML 1.0 cannot
// hold in any form (U+0000 to U+001F but Tab, LF and CR) become "%" and two hexadecimal
// digits ("%01"); a '%' of the text is written as "&#37;".
//
// Names (XmlCleanName), in this order:
//   1. blank, '"', '#', '%', "'", '(', ')' and '/' become '_' (the long-standing cleaning);
//   2. every other character that may not stand in an XML name becomes '_': anything but
//      ASCII letters and digits, '_', '-', '.', and the letters of the Latin, Greek, Cyrillic,
//      Hebrew, Arabic, CJK, kana and Hangul blocks that both XML 1.0 editions accept; ':' is
//      replaced too, so that no name claims a namespace prefix;
//   3. a name that does not start with a letter or '_' (a digit, '-', '.') gets '_' in front;
//   4. an empty name becomes "_".
// So "Unit price" gives "Unit_price", "2nd" "_2nd", "a&b" "a_b", "x:y" "x_y".
//
// Names that a user sets or a dialect needs are not cleaned when they are qualified names
// (XmlIsQualifiedName): "z:row" stays "z:row"; the writer checks that the document declares
// the prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dvl {

// Element content: the shared escaping, CR as "&#13;" (a parser would turn CR LF into LF).
std::string XmlEscapeText(std::string_view S);
// Attribute values: as XmlEscapeText, and Tab and LF as "&#9;" and "&#10;" (a parser would
// turn them into blanks).
std::string XmlEscapeAttribute(std::string_view S);
// Appends XmlEscapeAttribute(S) (Attribute) or XmlEscapeText(S) to Out in one pass. Returns
// the first character of S that XML cannot hold and that was replaced (a control character,
// U+FFFE, U+FFFF), nothing when every character was written as it is.
std::optional<char32_t> AppendXmlEscaped(std::string& Out, std::string_view S, bool Attribute);

// A valid XML name made from a caption, field name or label (rules above).
std::string XmlCleanName(std::string_view S);
// S is a name for a document with namespaces: a local name, or a prefix and a local name
// joined by one ':' ("ROW", "z:row"), each made of the name characters above and starting
// with a letter or '_'.
bool XmlIsQualifiedName(std::string_view S);
// The prefix of a qualified name, empty for none: "z" for "z:row".
std::string_view XmlNamePrefix(std::string_view QualifiedName);
// Makes the names unique in their order: a later duplicate gets "_2", "_3", ... appended
// (the first free suffix), so that no element has two attributes of the same name.
void XmlMakeUnique(std::vector<std::string>& Names);

// Text that may stand inside "<!-- ... -->": "--" is broken up as "- -", a trailing '-' gets
// a blank after it, and characters that XML does not allow become '?'.
std::string XmlCommentText(std::string_view S);

// The name of a Windows code page for an encoding declaration: "windows-1252", "IBM437",
// "ISO-8859-2", "KOI8-R", "Shift_JIS"; "UTF-8" for 65001 and "UTF-16" for 1200.
std::string XmlEncodingName(int CodePage);

// What an output encoding can carry, for writers that write XML in a single-byte (or
// legacy multi-byte) code page: text characters it lacks become numeric references, name
// characters it lacks become '_'. CodePage 0 stands for the Unicode encodings (everything is
// carried); AsciiOnly limits the output to ASCII (a document without an encoding
// declaration in a legacy code page).
class TXmlCharsetFilter {
 public:
  TXmlCharsetFilter() = default;
  TXmlCharsetFilter(int CodePage, bool AsciiOnly);

  bool CarriesEverything() const { return FCodePage == 0 && !FAsciiOnly; }
  bool CanEncode(char32_t C);
  // Escaped text with every character the encoding lacks as "&#N;".
  std::string Text(std::string_view Escaped);
  // A clean name with every character the encoding lacks as '_'.
  std::string Name(std::string_view CleanName);
  // Free text (comments) with every character the encoding lacks as '?'.
  std::string Plain(std::string_view S);

 private:
  int FCodePage = 0;
  bool FAsciiOnly = false;
  std::unordered_map<char32_t, bool> FKnown;  // code points already looked up
};

}  // namespace dvl
