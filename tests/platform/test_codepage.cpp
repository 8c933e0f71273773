/*
 * Checks conversion between UTF-8, UTF-16 in both byte orders and the single- and double-byte code
 * pages. Expected values are written as raw bytes, so the result does not depend on the encoding
 * of the source file. Broken or undefined input must turn into a replacement character, while a
 * code page number that is not supported must raise an exception. The process-wide ANSI and OEM
 * code pages are shared state, and the test that changes them puts the defaults back.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Exceptions.h"

namespace dvl {
namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf16, RoundTripIncludingSurrogatePairs) {
  const std::string text = "A\xE2\x82\xAC\xF0\x9F\x98\x80";  // A € 😀
  const std::string bytes = Utf8ToUtf16LE(text);
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  // U+20AC becomes AC 20, and U+1F600 splits into the halves D83D and DE00, stored as 3D D8 00 DE.
  EXPECT_EQ(bytes, std::string("\x41\x00\xAC\x20\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(Utf16LEToUtf8(bytes), text);
  EXPECT_EQ(Utf8ToUtf16(text), u"A\u20AC\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"A\u20AC\U0001F600"), text);
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf16LEToUtf8(std::string("\x00\xD8\x41\x00", 4)), FFFD + "A");  // lone high half
  EXPECT_EQ(Utf16LEToUtf8(std::string("\x00\xDC", 2)), FFFD);                // lone low half
  EXPECT_EQ(Utf16LEToUtf8(std::string("\x41\x00\x42", 3)), "A" + FFFD);      // odd byte
  // The stray byte FF becomes U+FFFD, which is stored low byte first as FD FF.
  EXPECT_EQ(Utf8ToUtf16LE("a\xFF"), std::string("a\0\xFD\xFF", 4));
}

TEST(Utf16, BigEndianIsTheSwappedByteOrder) {
  const std::string text = "A\xE2\x82\xAC\xF0\x9F\x98\x80";  // A € 😀
  const std::string bytes = Utf8ToCodePage(text, CP_UTF16BE);
  EXPECT_EQ(bytes, std::string("\x00\x41\x20\xAC\xD8\x3D\xDE\x00", 8));
  EXPECT_EQ(CodePageToUtf8(bytes, CP_UTF16BE), text);
  EXPECT_EQ(Utf16BEToUtf8(std::string("\x00\x41\x42", 3)), "A" + FFFD);  // odd byte
}

// Case does not matter, and both hyphen and underscore are accepted as separators. Latin-1 names
// map to 1252, not to 28591. A name that is unknown, or whose number is missing, malformed or
// unsupported, gives 0.
TEST(CodePages, NamesOfEncodings) {
  const std::pair<const char*, int> cases[] = {
      {"utf-8", CP_UTF8},      {"UTF8", CP_UTF8},        {"utf-16", CP_UTF16LE}, {"utf_16le", CP_UTF16LE},
      {"UTF-16BE", CP_UTF16BE}, {"latin1", 1252},        {"ISO-8859-1", 1252},   {"iso-8859-2", 28592},
      {"latin9", 28605},       {"cp1252", 1252},         {"windows-1250", 1250}, {"IBM850", 850},
      {"437", 437},            {"koi8-r", 20866},        {"ascii", 20127},       {"cp932", 932},
      {"ebcdic-ish", 0},       {"cp99999", 0},           {"iso-8859-99", 0},     {"", 0},
      {"cp", 0},               {"windows-125x", 0}};
  for (const auto& [name, codePage] : cases) EXPECT_EQ(CodePageFromName(name), codePage) << name;
}

TEST(CodePages, EncodeAndDecodeCharacteristicCharacters) {
  struct Case {
    int codePage;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {1252, "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9D\xC3\xA9", "\x80\x93\x94\xE9"},  // € “ ” é
      {437, "\xE2\x94\x80\xE2\x94\x82\xE2\x94\x8C\xC3\xA9", "\xC4\xB3\xDA\x82"},   // ─ │ ┌ é
      {850, "\xC3\xA9\xC3\x98", "\x82\x9D"},                                      // é Ø
      {852, "\xC5\x81", "\x9D"},                                                  // Ł
      {866, "\xD0\x96\xD0\xB6", "\x86\xA6"},                                      // Жж
      {874, "\xE0\xB8\x81", "\xA1"},                                              // ก
      {1250, "\xC5\x81\xC5\xBE", "\xA3\x9E"},                                     // Łž
      {1251, "\xD0\x96\xD0\xB6", "\xC6\xE6"},
      {1253, "\xCE\xA9", "\xD9"},                                                 // Ω
      {28591, "\xC3\xA9", "\xE9"},
      {28605, "\xE2\x82\xAC", "\xA4"},
      {20866, "\xD0\x96", "\xF6"},                                                // KOI8-R
      {37, "A1 a", "\xC1\xF1\x40\x81"},                                           // EBCDIC
      {1140, "\xE2\x82\xAC", "\x9F"},
      {932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},                     // 日本
      {CP_UTF8, "\xC3\xA9", "\xC3\xA9"},
  };
  // Each sample is converted in both directions, and the trace adds the code page to a failure
  // message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), c.bytes);
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.codePage), c.utf8);
  }
}

// A byte the code page leaves undefined decodes to U+FFFD and so comes back as a question mark.
// Any other byte must come back unchanged.
TEST(CodePages, SingleByteTablesRoundTripEveryDefinedByte) {
  for (int cp : {437, 850, 1252, 1251, 28592, 500}) {
    SCOPED_TRACE(cp);
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = CodePageToUtf8(all, cp);
    // Every byte this code page defines comes back as itself.
    const std::string back = Utf8ToCodePage(utf8, cp);
    // The question mark is converted too, because its byte differs between code pages: 0x3F in the
    // ASCII-based ones, 0x6F in EBCDIC.
    const std::string question = Utf8ToCodePage("?", cp);
    // Stops the test if the lengths differ, since the loop below indexes back by the original byte
    // value.
    ASSERT_EQ(back.size(), 256u);
    for (int b = 0; b < 256; ++b)
      if (back[b] != static_cast<char>(b)) {
        EXPECT_EQ(back.substr(b, 1), question) << "byte " << b;
      }
  }
}

TEST(CodePages, UnmappableAndUndefinedCharacters) {
  // One "?" per character that the code page lacks, also for broken UTF-8 input.
  EXPECT_EQ(Utf8ToCodePage("a\xE2\x82\xAC\xD0\xB6\xF0\x9F\x98\x80", 28591), "a???");
  // The literal is split because the hex escape would otherwise take the b as another digit.
  EXPECT_EQ(Utf8ToCodePage("a\xFF" "b", 1252), "a?b");
  EXPECT_EQ(Utf8ToCodePage("x\xE2\x82\xAC\xF0\x9F\x98\x80y", 932), "x??y");
  // Bytes the code page leaves undefined decode to U+FFFD.
  EXPECT_EQ(CodePageToUtf8("\x81", 1252), FFFD);
  EXPECT_EQ(CodePageToUtf8("a\x81", 932), "a" + FFFD);  // a cut-off double-byte character
  EXPECT_EQ(Utf8ToCodePage("\xE2\x82\xAC", 37), "\x6F");  // EBCDIC's own question mark
}

TEST(CodePages, UnsupportedCodePagesRaise) {
  EXPECT_FALSE(IsCodePageSupported(12345));
  EXPECT_TRUE(IsCodePageSupported(1252));
  EXPECT_TRUE(IsSingleByteCodePage(437));
  EXPECT_FALSE(IsSingleByteCodePage(932));
  EXPECT_THROW(Utf8ToCodePage("x", 12345), EConvertError);
  // Code page 0, the result for an unknown encoding name, is refused here as well.
  EXPECT_THROW(CodePageToUtf8("x", 0), EConvertError);
  try {
    SetAnsiCodePage(12345);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Code page 12345 is not supported");
  }
}

// The first checks rely on the defaults 1252 and 437. Both settings apply to the whole process, so
// they are restored before the test ends, or later tests would convert with the wrong tables.
TEST(CodePages, ProcessCodePagesDriveTheShorthands) {
  EXPECT_EQ(AnsiCodePage(), 1252);
  EXPECT_EQ(OemCodePage(), 437);
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(Utf8ToOem("\xE2\x94\x80"), "\xC4");
  SetAnsiCodePage(1251);
  EXPECT_EQ(Utf8ToAnsi("\xD0\x96"), "\xC6");
  EXPECT_EQ(AnsiToUtf8("\xC6"), "\xD0\x96");
  SetAnsiCodePage(1252);
  SetOemCodePage(866);
  EXPECT_EQ(OemToUtf8("\x86"), "\xD0\x96");
  SetOemCodePage(437);
}

TEST(CodePages, ConcurrentFirstUseBuildsConsistentTables) {
  const int pages[] = {1250, 1253, 1254, 1255, 1256, 1257, 1258, 28593, 28594, 28595};
  // Forty threads share ten code pages, four threads to each. The vector has its full size before
  // the first thread starts and each thread writes only its own slot, so no lock is needed.
  std::vector<std::string> results(40);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      std::string all;
      for (int b = 0x80; b < 256; ++b) all.push_back(static_cast<char>(b));
      results[t] = CodePageToUtf8(all, pages[t % 10]);
    });
  for (auto& th : threads) th.join();
  // Slots with the same remainder used the same page: 13, 23 and 33 are compared with 3.
  for (std::size_t t = 10; t < results.size(); ++t) EXPECT_EQ(results[t], results[t % 10]);
  std::string all;
  for (int b = 0x80; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The concurrent results are also compared with a conversion made after all threads have ended.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(results[i], CodePageToUtf8(all, pages[i]));
}

}  // namespace
}  // namespace dvl
