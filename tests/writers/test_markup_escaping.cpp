// The appending escapers that the HTML, XML and JSON writers use per cell.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/Dvlutils.h"
#include "core/Exportds.h"
#include "writers/HtmlEncoder.h"
#include "writers/JsonEncoder.h"
#include "writers/XmlEncoder.h"

using namespace dvl;

namespace {

// Every string of one and two bytes, and longer mixtures of clean stretches and specials.
std::vector<std::string> EscapingInputs() {
  // Gives 256 one-byte strings, 65536 two-byte ones and 7 longer ones. The pairs reach every
  // decision that depends on the next byte, such as C2 followed by A9.
  std::vector<std::string> inputs;
  for (int a = 0; a < 256; ++a) {
    inputs.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  for (const char* s : {"plain text", "a <b> & \"c\" 'd' 100%", "\xC2\xA9 2024 \xC2\xB1 1\xC2\xB0 \xC2\xB6",
                        "tail \xC2", "line\r\nnext\tcol\x01\x1F", "\xEF\xBF\xBEx\xEF\xBF\xBF\xEF\xBF",
                        "M\xC3\xBCnchen \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE5\x8C\x97\xE4\xBA\xAC"})
    inputs.emplace_back(s);
  return inputs;
}

}  // namespace

// The markup escaping written the plain way, one byte at a time: the reference for the
// bulk-copying implementation.
std::string ReferenceMarkupEscape(std::string_view s, bool named) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that bytes from 80 hex up do not turn negative and pass for control characters
    // below.
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "&quot;"; continue;
      case '%': out += "&#37;"; continue;
      case '&': out += "&amp;"; continue;
      case '\'': out += "&apos;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      // Handled before the test for control characters, which would otherwise write these three as
      // %09, %0A and %0D.
      case '\t': case '\n': case '\r': out += static_cast<char>(c); continue;
      default: break;
    }
    // Other control characters become a percent sign and two hex digits, 1F giving %1F. A literal
    // percent sign is written as &#37;, so the two cannot be confused.
    if (c < 0x20) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto d = static_cast<unsigned char>(s[i + 1]);
      const char* entity = nullptr;
      // The degree sign is replaced in either mode, the other three only when named is set.
      if (d == 0xB0) entity = "&#176;";
      else if (named && d == 0xA9) entity = "&copy;";
      else if (named && d == 0xB1) entity = "&plusmn;";
      else if (named && d == 0xB6) entity = "&para;";
      if (entity != nullptr) {
        out += entity;
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

TEST(MarkupEscaping, AppendingMatchesThePlainRuleAfterWhatIsThere) {
  for (const std::string& input : EscapingInputs()) {
    for (const bool named : {true, false}) {
      // The text already in out shows that the escaper appends and leaves earlier content alone.
      std::string out = "kept";
      AppendHTMLSystemChars(out, input, named);
      EXPECT_EQ(out, "kept" + ReferenceMarkupEscape(input, named))
          << "named " << named << ", input bytes " << input.size();
    }
  }
  EXPECT_EQ(ReplaceHTMLSystemChars("\xC2\xA9<", teHTML), "&copy;&lt;");
  EXPECT_EQ(ReplaceHTMLSystemChars("\xC2\xA9<", teSQL), "\xC2\xA9&lt;");
}

// Text and attributes differ only in white space here. An XML parser turns a bare CR into LF, so
// CR is written as a reference in both; in an attribute it also turns tab and LF into spaces, so
// these become &#9; and &#10; there.
TEST(MarkupEscaping, XmlTextAndAttributes) {
  struct TCase {
    std::string In, Text, Attribute;
  };
  const TCase cases[] = {
      {"a<b>&\"c\"'d'%", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;&#37;",
       "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;&#37;"},
      // HTML's named signs become numeric references; the degree sign is numeric anyway.
      {"\xC2\xA9\xC2\xB1\xC2\xB6\xC2\xB0", "&#169;&#177;&#182;&#176;", "&#169;&#177;&#182;&#176;"},
      {"\xC2\xBF \xC2", "\xC2\xBF \xC2", "\xC2\xBF \xC2"},
      {"a\r\nb\tc", "a&#13;\nb\tc", "a&#13;&#10;b&#9;c"},
      {std::string("x\x01y\0z", 5), "x%01y%00z", "x%01y%00z"},
      // The non-characters U+FFFE and U+FFFF; a cut sequence at the end stays as it is.
      {"\xEF\xBF\xBE-\xEF\xBF\xBF-\xEF\xBF", "\xEF\xBF\xBD-\xEF\xBF\xBD-\xEF\xBF", "\xEF\xBF\xBD-\xEF\xBF\xBD-\xEF\xBF"},
      {"\xEF\xBB\xBF\xE5\x8C\x97", "\xEF\xBB\xBF\xE5\x8C\x97", "\xEF\xBB\xBF\xE5\x8C\x97"},
      {"", "", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(XmlEscapeText(c.In), c.Text);
    EXPECT_EQ(XmlEscapeAttribute(c.In), c.Attribute);
    std::string out = "<";
    AppendXmlEscaped(out, c.In, true);
    EXPECT_EQ(out, "<" + c.Attribute);
  }
}

// The double quote is escaped even when the single quote is the delimiter; an apostrophe is
// escaped with the single quote as delimiter and left alone without one. The slash is escaped only
// on request. Control characters take the four-digit form with lower-case digits, so LF ends in
// 000a.
TEST(MarkupEscaping, JsonQuoteAndSolidusSettings) {
  struct TCase {
    std::string In;
    char Quote;
    bool Solidus;
    std::string Out;
  };
  const TCase cases[] = {
      {"a\"b\\c/d", '"', false, "a\\\"b\\\\c/d"},
      {"a\"b\\c/d", '"', true, "a\\\"b\\\\c\\/d"},
      {"it's \"x\"", '\'', false, "it\\'s \\\"x\\\""},
      {"it's", '\0', false, "it's"},
      {std::string("\x01\n\x1F\0", 4), '"', false, "\\u0001\\u000a\\u001f\\u0000"},
      {"M\xC3\xBCnchen /Date(0)/", '"', true, "M\xC3\xBCnchen \\/Date(0)\\/"},
  };
  for (const TCase& c : cases) {
    std::string out = "[";
    AppendJsonEscaped(out, c.In, c.Quote, c.Solidus);
    EXPECT_EQ(out, "[" + c.Out) << c.In;
  }
}

// Clean text is skipped a word at a time: a character to escape is found at every place of a
// longer text, next to bytes of multi-byte characters and DEL, which need no escaping.
TEST(MarkupEscaping, EscapesAreFoundAtEveryPosition) {
  // These are 23 bytes, longer than two eight-byte words. The literal is split after 7F because
  // the hex escape would go on to swallow c, d, e and f.
  const std::string filler = "ab\xC3\xA9\x7F" "cdefghijklmnopq\xE4\xB8\xAD";
  struct TSpecial {
    std::string In, Escaped;
  };
  const auto check = [&](const std::vector<TSpecial>& specials, const auto& escape) {
    for (const TSpecial& s : specials) {
      // The position also falls inside the multi-byte characters; their separated bytes must still
      // pass unchanged.
      for (std::size_t at = 0; at <= filler.size(); ++at) {
        const std::string in = filler.substr(0, at) + s.In + filler.substr(at);
        EXPECT_EQ(escape(in), filler.substr(0, at) + s.Escaped + filler.substr(at)) << "at " << at;
      }
    }
    EXPECT_EQ(escape(filler + filler), filler + filler);
  };
  check({{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\u000a"}, {"\x1F", "\\u001f"}, {std::string(1, '\0'), "\\u0000"},
         {"/", "\\/"}, {"'", "\\'"}},
        [](const std::string& in) {
          std::string out;
          AppendJsonEscaped(out, in, '\'', true);
          return out;
        });
  // Tab and C2 A0 are near misses that must pass unchanged: tab is a control character but exempt,
  // and A0 follows the same lead byte as the replaced signs.
  check({{"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"\"", "&quot;"}, {"'", "&apos;"}, {"%", "&#37;"},
         {"\x01", "%01"}, {"\t", "\t"}, {"\xC2\xA9", "&copy;"}, {"\xC2\xB0", "&#176;"}, {"\xC2\xA0", "\xC2\xA0"}},
        [](const std::string& in) {
          std::string out;
          AppendHTMLSystemChars(out, in, true);
          return out;
        });
}
