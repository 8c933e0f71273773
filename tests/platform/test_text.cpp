/*
 * Checks the UTF-8 primitives first and then the string functions built for UTF-8 text, mostly as
 * tables of input and expected output. Non-ASCII text is mainly written as byte escapes, so the
 * expectations are exact byte sequences. Two ways of counting meet here: Copy, LeftStr and
 * RightStr count code points, while Pos and PosEx return byte indices. Case handling is split as
 * well, with some functions folding ASCII letters only and others folding Unicode letters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"

namespace dvl {
namespace {

// U+FFFD in UTF-8, which repair puts in place of each broken part and Utf8Encode returns for
// values that cannot be encoded.
const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8, RepairValidityAndLengthAgree) {
  struct Case {
    std::string in;
    std::string repaired;
    std::size_t length;
  };
  // A sequence that starts correctly but is cut off counts as one broken part, so E2 82 becomes
  // one U+FFFD. Where the second byte can never follow the first, as in C0 AF, ED A0 80 or F4 90
  // 80 80, each byte is replaced separately, giving 2, 3 and 4.
  const Case cases[] = {
      {"abc", "abc", 3},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3},  // é € 😀
      {"a\xFF" "b", "a" + FFFD + "b", 3},
      {"\xC3", FFFD, 1},                                  // cut-off two-byte sequence
      {"\xE2\x82", FFFD, 1},                              // cut-off three-byte: one subpart
      {"\xE2\x82" "x", FFFD + "x", 2},
      {"\xC0\xAF", FFFD + FFFD, 2},                       // overlong "/"
      {"\xED\xA0\x80", FFFD + FFFD + FFFD, 3},            // encoded surrogate
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD, 4}, // above U+10FFFF
      {"\xE2\x82\xAC" "x\x80", "\xE2\x82\xAC" "x" + FFFD, 3},
      {FFFD, FFFD, 1},                                    // a real U+FFFD is valid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RepairUtf8(c.in), c.repaired);
    // Text is valid exactly when repair changes nothing. The length is the same before and after
    // repair because a broken part already counts as one character.
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.repaired);
    EXPECT_EQ(Utf8Length(c.in), c.length);
    EXPECT_EQ(Utf8Length(c.repaired), c.length);
  }
}

TEST(Utf8, AppendEncodesAllRangesAndRejectsSurrogates) {
  std::string s;
  // One character for each encoded length, from one to four bytes.
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) AppendUtf8(s, c);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // D800 is a surrogate and 110000 is one past the last code point; neither has a UTF-8 form.
  EXPECT_EQ(Utf8Encode(0xD800), FFFD);
  EXPECT_EQ(Utf8Encode(0x110000), FFFD);
}

TEST(Utf8, CodePointIterationGivesValuesAndOffsets) {
  const std::string s = "a\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::vector<char32_t> values;
  std::vector<std::size_t> offsets;
  CodePoints cps(s);
  // An explicit iterator is needed because Offset() belongs to it and a range-based loop would
  // hide it. The offsets are byte positions: "a" takes one byte and € three, so the emoji starts
  // at 4.
  for (auto it = cps.begin(); it != cps.end(); ++it) {
    values.push_back(*it);
    offsets.push_back(it.Offset());
  }
  EXPECT_EQ(values, (std::vector<char32_t>{U'a', U'\u20AC', U'\U0001F600'}));
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 4}));
  EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(s)), s);
}

TEST(Text, CopyCountsCodePoints) {
  const std::string s = "h\xC3\xA9llo\xF0\x9F\x98\x80";  // "héllo😀"
  struct Case {
    std::int64_t index, count;
    std::string expected;
  };
  // The text is six code points in ten bytes, and index 6 is the whole four-byte emoji. An index
  // below 1 is raised to 1 without shortening the count, so {0, 2} equals {1, 2}. A count beyond
  // the end is cut, and an index past the end gives an empty string.
  const Case cases[] = {
      {2, 3, "\xC3\xA9ll"},  {1, 2, "h\xC3\xA9"},       {0, 2, "h\xC3\xA9"},  // index < 1 is 1
      {6, 1, "\xF0\x9F\x98\x80"}, {6, 10, "\xF0\x9F\x98\x80"}, {7, 1, ""},
      {2, 0, ""},            {2, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Copy(s, c.index, c.count), c.expected);
  }
  EXPECT_EQ(Copy(s, 5), "o\xF0\x9F\x98\x80");
  EXPECT_EQ(LeftStr(s, 2), "h\xC3\xA9");
  EXPECT_EQ(RightStr(s, 2), "o\xF0\x9F\x98\x80");
  EXPECT_EQ(RightStr(s, 99), s);
  EXPECT_EQ(StringOfChar('-', 3), "---");
  EXPECT_EQ(StringOfChar(U'\u20AC', 2), "\xE2\x82\xAC\xE2\x82\xAC");
  EXPECT_EQ(StringOfChar('x', 0), "");
  EXPECT_EQ(DupeString("ab", 3), "ababab");
  EXPECT_EQ(DupeString("ab", -1), "");
}

TEST(Text, AsciiCaseLeavesOtherLettersAlone) {
  EXPECT_EQ(UpperCase("stra\xC3\x9F" "e \xC3\xA9"), "STRA\xC3\x9F" "E \xC3\xA9");
  EXPECT_EQ(LowerCase("ABC \xC3\x89"), "abc \xC3\x89");
}

TEST(Text, UnicodeCaseUsesSimpleMappings) {
  struct Case {
    std::string in, upper, lower;
  };
  // Simple mappings turn one character into one character, so ß cannot grow to SS. Case changes do
  // not always reverse: ς becomes Σ in upper case, but Σ becomes σ in lower case.
  const Case cases[] = {
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                  // été
      {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},                     // ß stays ß
      {"\xD0\x96\xD0\xB6", "\xD0\x96\xD0\x96", "\xD0\xB6\xD0\xB6"},                     // Жж
      {"\xCE\xA3\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83\xCF\x82"},  // Σσς
      {"a\xFF" "b", "A\xFF" "B", "a\xFF" "b"},                                            // broken bytes kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(AnsiUpperCase(c.in), c.upper);
    EXPECT_EQ(AnsiLowerCase(c.in), c.lower);
  }
}

TEST(Text, ComparisonRules) {
  // Ordinal and case-sensitive.
  EXPECT_GT(CompareStr("a", "B"), 0);
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  EXPECT_EQ(CompareStr("x", "x"), 0);
  // UTF-16 order: a character outside the BMP (surrogate pair) sorts below U+FFFD.
  EXPECT_GT(CompareStr("\xEF\xBF\xBD", "\xF0\x9F\x98\x80"), 0);
  // In UTF-16 units é is E9 and the emoji begins with D83D. That first unit is also why the emoji
  // sorts below FFFD although its code point is higher.
  EXPECT_LT(CompareStr("\xC3\xA9", "\xF0\x9F\x98\x80"), 0);

  // CompareText folds ASCII letters to upper case: "_" (5F) sorts above "B" (42).
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("a_", "AB"), 0);
  EXPECT_EQ(CompareText("Hello", "hELLO"), 0);
  EXPECT_TRUE(SameText("Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"));
  EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));  // é / É differ outside ASCII
  EXPECT_TRUE(AnsiSameText("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));
  EXPECT_TRUE(AnsiSameText("\xCF\x82", "\xCE\xA3"));  // final sigma
  // é and É compare equal, so "a" against "B" decides. Without folding, "a" (61) would sort above
  // "B" (42).
  EXPECT_LT(AnsiCompareText("\xC3\xA9" "a", "\xC3\x89" "B"), 0);

  EXPECT_TRUE(StartsText("\xC3\x89" "C", "\xC3\xA9" "cole"));
  // A prefix or suffix longer than the text never matches, even when the text is the beginning or
  // end of it.
  EXPECT_FALSE(StartsText("\xC3\xA9" "colex", "\xC3\xA9" "cole"));
  EXPECT_TRUE(EndsText(".CSV", "data.csv"));
  EXPECT_TRUE(EndsText("\xD0\x96", "x\xD0\xB6"));
  EXPECT_FALSE(EndsText("long.csv", "csv"));
  // The text comes first here and the part searched for second, the reverse of StartsText and
  // EndsText.
  EXPECT_TRUE(ContainsText("Gro\xC3\x9F" "ES Haus", "\xC3\x9F" "es"));
  EXPECT_TRUE(StartsStr("ab", "abc"));
  EXPECT_FALSE(StartsStr("AB", "abc"));
}

TEST(Text, TrimRemovesControlCharactersAndBlanksOnly) {
  EXPECT_EQ(Trim("\t\r\n x y \x01"), "x y");
  EXPECT_EQ(TrimLeft("  x  "), "x  ");
  EXPECT_EQ(TrimRight("  x  "), "  x");
  EXPECT_EQ(Trim("\xC2\xA0x "), "\xC2\xA0x");  // no-break space is not trimmed
  EXPECT_EQ(Trim(" \t "), "");
}

TEST(Text, PosReturnsOneBasedByteIndices) {
  EXPECT_EQ(Pos("b", "abcb"), 2);
  EXPECT_EQ(Pos("z", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  // € occupies bytes 2 to 4, so "b" is at 5 although it is the third character. Such a result must
  // not be handed to Copy as an index, because Copy counts characters.
  EXPECT_EQ(Pos("b", "a\xE2\x82\xAC" "b"), 5);
  // The start is one-based and the result still counts from the beginning of the text. A start of
  // 0 or one past the end finds nothing.
  EXPECT_EQ(PosEx("b", "abcb", 3), 4);
  EXPECT_EQ(PosEx("b", "abcb", 0), 0);
  EXPECT_EQ(PosEx("b", "abcb", 5), 0);
}

TEST(Text, StringReplaceFlags) {
  struct Case {
    std::string s, from, to;
    TReplaceFlags flags;
    std::string expected;
  };
  // Without rfReplaceAll only the first match changes, and rfIgnoreCase decides which one is
  // first: "x" alone skips the "X". In the Kelvin sign case the second match is at byte 3 of the
  // folded text but at byte 5 of the original.
  const Case cases[] = {
      {"aXbxcx", "x", "-", {}, "aXb-cx"},
      {"aXbxcx", "x", "-", rfReplaceAll, "aXb-c-"},
      {"aXbxcx", "x", "-", rfIgnoreCase, "a-bxcx"},
      {"aXbxcx", "x", "-", rfReplaceAll | rfIgnoreCase, "a-b-c-"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},        // matches do not overlap
      {"abc", "", "x", rfReplaceAll, "abc"},         // empty pattern
      {"a.b", ".", "..", rfReplaceAll, "a..b"},      // the replacement is not searched again
      {"\xC3\x89" "cole \xC3\xA9" "cole", "\xC3\xA9" "COLE", "x", rfReplaceAll | rfIgnoreCase, "x x"},
      // The Kelvin sign (3 bytes) folds to "k" (1 byte): offsets must map back correctly.
      {"\xE2\x84\xAAm=\xE2\x84\xAA", "k", "K", rfReplaceAll | rfIgnoreCase, "Km=K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s + " / " + c.from);
    EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected);
  }
}

TEST(Text, Quoting) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
  struct Case {
    std::string in, out;
  };
  // Text without an opening or a closing quote comes back unchanged. Anything after the closing
  // quote is dropped, as in 'a'b, but an empty quoted part followed by text is returned as it was.
  const Case cases[] = {
      {"'abc'", "abc"}, {"'ab''c'", "ab'c"}, {"abc", "abc"},  {"'abc", "'abc"},
      {"'a'b", "a"},    {"''", ""},          {"''x", "''x"},  {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(AnsiDequotedStr(c.in, '\''), c.out);
  }
  EXPECT_EQ(AnsiDequotedStr(AnsiQuotedStr("x\"y\"", '"'), '"'), "x\"y\"");
}

TEST(Text, SplitStringKeepsEmptyParts) {
  using V = std::vector<std::string>;
  // The second argument is a set of separator characters, not one separator string, so ",;" splits
  // at either.
  EXPECT_EQ(SplitString("a,,b", ","), (V{"a", "", "b"}));
  EXPECT_EQ(SplitString("a;b,c", ",;"), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitString("a,", ","), (V{"a", ""}));
  EXPECT_EQ(SplitString("abc", ","), (V{"abc"}));
  EXPECT_EQ(SplitString("", ","), V{});
  // The two-byte separator counts as one character. Splitting at each of its bytes would add
  // further empty parts.
  EXPECT_EQ(SplitString("\xC3\xA9\xC2\xB7" "b\xC2\xB7", "\xC2\xB7"), (V{"\xC3\xA9", "b", ""}));
}

}  // namespace
}  // namespace dvl
