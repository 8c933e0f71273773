// Padding, character-set conversions, markup escaping, hexadecimal text, Base64 and the
// small shared routines the writers call per cell.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "core/Exportds.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/Graphics.h"
#include "platform/MemDataSet.h"
#include "platform/Rtti.h"
#include "platform/StringList.h"
#include "platform/Streams.h"

namespace dvl {
namespace {

// Pins down the results of the small text, encoding and field routines that the writers share.
// Most tests run a table of inputs with expected outputs and put the input into the failure
// message, so a new case is usually one more row. Bytes outside ASCII are written as escapes,
// which makes the expected encoding visible. Tests that change the shared format settings or
// create files undo that themselves, because there is no fixture to do it.
TEST(Padding, WidthsCountCharactersAndLongTextIsNotCut) {
  struct Case {
    std::string (*pad)(std::string_view, int);
    std::string text;
    int width;
    std::string expected;
  };
  // Centring need not give the exact width: "abc" in 10 gets (10 - 3) div 2 = 3 blanks on each
  // side, 9 characters in all, while a text already 10 long still gets its one blank on each side
  // and grows to 12.
  const Case cases[] = {
      {PadLSpace, "ab", 5, "   ab"},
      {PadLSpace, "\xC3\xA9t\xC3\xA9", 5, "  \xC3\xA9t\xC3\xA9"},  // "été": three characters
      {PadLSpace, "abcdef", 3, "abcdef"},
      {PadRSpace, "ab", 5, "ab   "},
      {PadRSpace, "abcdef", 3, "abcdef"},
      // Centring: N = (Width - length) div 2 blanks, but at least one, on each side.
      {PadCSpace, "abc", 10, "   abc   "},
      {PadCSpace, "abcdefghij", 10, " abcdefghij "},
      {PadCSpace, "ab", 7, "  ab  "},
      {PadCSpace, "abcdefghijkl", 4, " abcdefghijkl "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pad(c.text, c.width), c.expected) << c.text << " / " << c.width;
}

TEST(Padding, AddZerosInFrontOrBehind) {
  EXPECT_EQ(AddZeros("42", 5, true), "00042");
  EXPECT_EQ(AddZeros("42", 5, false), "42000");
  // As with the blanks, text longer than the width is returned whole.
  EXPECT_EQ(AddZeros("123456", 3, true), "123456");
}

TEST(CharacterSets, EbcdicMapsThroughItsTable) {
  EXPECT_EQ(EBCDICCode("A1 "), std::string("\xC1\xF1\x40"));
  // The five characters that differ from code page 037.
  EXPECT_EQ(EBCDICCode("[]^`|"), std::string("\xAD\xBD\x5F\x7D\x6A"));
  // Everything above $7E, here "é" (cp1252 $E9) and DEL, becomes $4B.
  EXPECT_EQ(EBCDICCode("\xC3\xA9\x7F"), std::string("\x4B\x4B"));
  // These control codes keep their values, while the blank above moves to $40.
  EXPECT_EQ(EBCDICCode(std::string("\x01\x1F", 2)), std::string("\x01\x1F", 2));
}

TEST(CharacterSets, EbcdicInverseTableRestoresPrintableAscii) {
  for (int c = 0x20; c < 0x7F; ++c) {
    // Two characters with one code cannot both be restored; the check after the loop shows that
    // the apostrophe wins.
    if (c == '`') continue;  // shares $7D with the apostrophe
    EXPECT_EQ(EBCDIC2ASCII[ASCII2EBCDIC[c]], c) << c;
  }
  EXPECT_EQ(EBCDIC2ASCII[0x7D], '\'');
  // $4B is the code of the full stop and also the replacement for everything above $7E, so a
  // replaced character reads back as a full stop.
  EXPECT_EQ(EBCDIC2ASCII[0x4B], '.');
  EXPECT_EQ(EBCDIC2ASCII[0xFF], '?');
}

TEST(CharacterSets, OemConversionGivesCodePageBytes) {
  // "é" and "├" in code page 437.
  EXPECT_EQ(UECode(true, "\xC3\xA9\xE2\x94\x9C"), std::string("\x82\xC3"));
  // With the flag off the result is empty, not the unconverted text, so a caller cannot use it to
  // pass text through.
  EXPECT_EQ(UECode(false, "abc"), "");
}

TEST(CharacterSets, Utf8EncodingIsValidOutsideTheBmp) {
  // U+1F600 as a surrogate pair is one four-byte sequence.
  EXPECT_EQ(DVLUtf8Encode(std::u16string(u"a\U0001F600")), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(DVLUtf8Encode(std::u16string(u"\u00E9\u20AC")), "\xC3\xA9\xE2\x82\xAC");
  // A lone surrogate half cannot be encoded.
  const char16_t lone[] = {u'x', 0xD800, u'y'};
  // The half becomes U+FFFD, the bytes EF BF BD, and the letters around it are kept. The length is
  // given because the array has no terminating zero.
  EXPECT_EQ(DVLUtf8Encode(std::u16string_view(lone, 3)), "x\xEF\xBF\xBDy");
  EXPECT_EQ(DVLUtf8Encode(std::u16string_view()), "");
  // UTF-8 text stays as it is; a broken byte is repaired.
  EXPECT_EQ(DVLUtf8Encode(std::string_view("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
  EXPECT_EQ(DVLUtf8Encode(std::string_view("a\xFFz")), "a\xEF\xBF\xBDz");
}

TEST(CharacterSets, ByteOrderMarks) {
  const std::pair<TCharacterSet, std::string> cases[] = {
      {csUTF8, "\xEF\xBB\xBF"}, {csUnicode, "\xFF\xFE"}, {csANSI_WINDOWS, ""}, {csASCII_MSDOS, ""}, {csEBCDIC, ""}};
  for (const auto& [cs, bom] : cases) {
    TStringStream stream;
    WriteBOMToStream(&stream, cs);
    EXPECT_EQ(stream.DataString(), bom) << cs;
  }
  WriteBOMToStream(nullptr, csUTF8);  // nothing to write to
}

TEST(Markup, SystemCharactersBecomeEntities) {
  EXPECT_EQ(ReplaceHTMLSystemChars("a<b & \xC2\xA9", teXML), "a&lt;b &amp; &copy;");
  EXPECT_EQ(ReplaceHTMLSystemChars("a<b & \xC2\xA9", teSQL), "a&lt;b &amp; \xC2\xA9");
  EXPECT_EQ(ReplaceHTMLSystemChars("\"%'>", teHTML), "&quot;&#37;&apos;&gt;");
  EXPECT_EQ(ReplaceHTMLSystemChars("\xC2\xB1\xC2\xB6\xC2\xB0", teHTML), "&plusmn;&para;&#176;");
  // Here only the degree sign is replaced, by its number; the named entities used for HTML do not
  // appear.
  EXPECT_EQ(ReplaceHTMLSystemChars("\xC2\xB1\xC2\xB6\xC2\xB0", teExcel2007), "\xC2\xB1\xC2\xB6&#176;");
  // Control characters turn into a percent sign and two hexadecimal digits, so $1F gives %1F. Tab,
  // line feed and carriage return stay as they are.
  EXPECT_EQ(ReplaceHTMLSystemChars(std::string("\x01\t\n\r\x1F\x0B", 6), teXML), "%01\t\n\r%1F%0B");
  // Other characters of the C2 lead byte pass unchanged.
  EXPECT_EQ(ReplaceHTMLSystemChars("\xC2\xA3", teHTML), "\xC2\xA3");
}

TEST(HexText, EncodesAndDecodesBothWays) {
  EXPECT_EQ(Translate("\t", true), "09");
  EXPECT_EQ(Translate("\r\n", true), "0D0A");
  EXPECT_EQ(Translate("09", false), "\t");
  EXPECT_EQ(Translate("0d0A", false), "\r\n");
  EXPECT_EQ(Translate("3B3", false), ";");  // an odd last digit is ignored
  // Text beyond ASCII survives a round trip; Latin-1 codes of older files still read.
  EXPECT_EQ(Translate(Translate("\xE2\x82\xAC|", true), false), "\xE2\x82\xAC|");
  EXPECT_EQ(Translate("E9", false), "\xC3\xA9");
}

TEST(HexText, NonHexadecimalTextIsAConversionError) {
  EXPECT_THROW(Translate("0G", false), EConvertError);
  try {
    // The first pair, 41, is valid, so the error must come from the second one, and its message
    // has to quote exactly that pair.
    Translate("41;;", false);
    // Reached only if nothing was thrown; without it a missing error would pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("';;'"), std::string::npos) << e.what();
  }
}

TEST(Base64, KnownVectorsAndRoundTrip) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(Encode64(plain), coded);
    EXPECT_EQ(Decode64(coded), plain);
  }
  std::string all;
  // Runs through every byte value, including NUL, to show that binary data survives. The 256 bytes
  // give 344 characters of Base64, long enough for line breaks to show if the encoder added any.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Decode64(Encode64(all)), all);
  EXPECT_EQ(Encode64(all).find_first_of("\r\n"), std::string::npos);
  // The encoder writes no line breaks, but the decoder skips those it finds.
  EXPECT_EQ(Decode64("Zm9v\r\nYmFy"), "foobar");
}

TEST(Base64, MalformedTextIsRefused) {
  // In order: a character outside the alphabet, a lone character that holds too few bits for a
  // byte, incomplete padding, data after the padding, and padding in front.
  for (const char* bad : {"Zm9v!", "Z", "Zg=", "Zg==Zg==", "=Zg="}) EXPECT_THROW(Decode64(bad), EConvertError) << bad;
}

TEST(SharedRoutines, XmlDateTimeIgnoresTheRunsSeparators) {
  // Zero counts as no date and gives an empty text, not the first day of the calendar.
  EXPECT_EQ(GetXMLDateTime(0), "");
  TFormatSettings& fs = FormatSettings();
  const TFormatSettings saved = fs;
  // fs refers to the shared settings, so these dots would show up in the result if the routine
  // used them. The saved copy is put back at the end for the tests that follow.
  fs.DateSeparator = '.';
  fs.TimeSeparator = '.';
  const TDateTime value = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0);
  EXPECT_EQ(GetXMLDateTime(value), "2024-02-29T13:05:09Z");
  // Day zero is 30 December 1899, so this is the value 1, the first whole day that gives a text.
  EXPECT_EQ(GetXMLDateTime(EncodeDate(1899, 12, 31)), "1899-12-31T00:00:00Z");
  fs = saved;
}

TEST(SharedRoutines, ReplaceTags) {
  EXPECT_EQ(ReplaceTags("<%T%> and <%T%>", "<%T%>", "x"), "x and x");
  // Matches do not overlap: four letters hold two of them, not three.
  EXPECT_EQ(ReplaceTags("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(ReplaceTags("same", "m", "m"), "same");
  EXPECT_EQ(ReplaceTags("Case", "c", "X"), "Case");
  // The inserted text is not searched again; otherwise "oo" would keep matching "o" without end.
  EXPECT_EQ(ReplaceTags("grow", "o", "oo"), "groow");
}

TEST(SharedRoutines, TextsThatBeginLikeAFormula) {
  for (const char* text : {"=A1", "+1", "-", "@x", "\tx", "\rx"}) EXPECT_TRUE(StartsLikeFormula(text)) << text;
  // Only the first character counts, so a leading blank or apostrophe, or a sign further in, makes
  // the answer false. A line feed does not count, although tab and carriage return do.
  for (const char* text : {"", "a=1", " =1", "'=1", "\nx", "1-2"}) EXPECT_FALSE(StartsLikeFormula(text)) << text;
}

TEST(SharedRoutines, LoggedUserNameIsKnown) { EXPECT_FALSE(GetLoggedUserName().empty()); }

TEST(FieldKinds, NumericAndStringFields) {
  TMemDataSet ds;
  const TFieldType numeric[] = {ftSmallint, ftInteger, ftWord, ftFloat, ftCurrency, ftBCD, ftAutoInc, ftLargeint};
  // Blob and graphic fields count as text as well. Since the types in the next list are neither
  // text nor numeric, code must not conclude one kind from the absence of the other.
  const TFieldType text[] = {ftString, ftMemo, ftFmtMemo, ftFixedChar, ftWideString, ftWideMemo, ftBlob, ftGraphic};
  const TFieldType neither[] = {ftBoolean, ftDate, ftDateTime, ftBytes};
  auto field = [&ds](TFieldType t) { return CreateFieldOfType(&ds, t); };
  for (TFieldType t : numeric) {
    EXPECT_TRUE(IsNumericField(field(t))) << t;
    EXPECT_FALSE(IsStringField(field(t))) << t;
  }
  for (TFieldType t : text) {
    EXPECT_TRUE(IsStringField(field(t))) << t;
    EXPECT_FALSE(IsNumericField(field(t))) << t;
  }
  for (TFieldType t : neither) {
    EXPECT_FALSE(IsNumericField(field(t))) << t;
    EXPECT_FALSE(IsStringField(field(t))) << t;
  }
  EXPECT_FALSE(IsNumericField(nullptr));
  EXPECT_FALSE(IsStringField(nullptr));
}

// A dataset that publishes the two properties a table name is read from.
class TQueryLikeDataSet : public TMemDataSet {
  DVL_PUBLISHED_CLASS(TQueryLikeDataSet, TMemDataSet)

 public:
  std::string TableName;
  TStringList SQL;
  TStringList& SQLList() { return SQL; }
};

DVL_PUBLISHED(TQueryLikeDataSet) {
  // TblName has to find these properties by their published names, so the strings matter here, not
  // the C++ members.
  p.Str("TableName", &TQueryLikeDataSet::TableName);
  p.Strings("SQL", &TQueryLikeDataSet::SQLList);
}

TEST(SharedRoutines, TableNameFromTheDatasetsProperties) {
  EXPECT_EQ(TblName(nullptr), "");
  TMemDataSet plain;
  EXPECT_EQ(TblName(&plain), "");

  TQueryLikeDataSet ds;
  ds.TableName = "orders.db";
  ds.SQL.SetText("SELECT * FROM customers");
  // The table name takes precedence over the query, and its extension is dropped.
  EXPECT_EQ(TblName(&ds), "orders");

  ds.TableName.clear();
  // With the table name cleared, the word after FROM is used, in either letter case, up to the
  // first character that does not belong to a plain name: "Items;" gives Items and "main.parts"
  // gives main. A quoted name or a query without FROM gives an empty text.
  const std::pair<const char*, const char*> queries[] = {
      {"SELECT * FROM customers WHERE id = 1", "customers"},
      {"select a from Items;", "Items"},
      {"SELECT x FROM main.parts", "main"},
      {"SELECT x FROM \"quoted\"", ""},
      {"SELECT 1", ""},
  };
  for (const auto& [sql, table] : queries) {
    ds.SQL.SetText(sql);
    EXPECT_EQ(TblName(&ds), table) << sql;
  }
}

TEST(SharedRoutines, PictureFileNames) {
  // The picture goes into the folder of the document, as "img" and its index; without a picture
  // the extension is .bmp.
  EXPECT_EQ(GetFileNameByGraphic("/data/out/report.htm", 3, nullptr), "/data/out/img3.bmp");

  TPicture bitmap;
  TBitmap small(2, 2);
  bitmap.LoadFromBytes(small.SaveToBmp());
  EXPECT_EQ(GetFileNameByGraphic("/data/out/report.htm", 0, &bitmap), "/data/out/img0.bmp");

  // A placeable metafile header: the key, then zeros.
  TBytes wmf(40, 0);
  wmf[0] = 0xD7; wmf[1] = 0xCD; wmf[2] = 0xC6; wmf[3] = 0x9A;
  TPicture metafile;
  metafile.LoadFromBytes(wmf);
  // The extension follows the type recognised from the loaded bytes, and a relative folder stays
  // relative.
  EXPECT_EQ(GetFileNameByGraphic("rel/x.htm", 7, &metafile), "rel/img7.wmf");
}

TEST(SharedRoutines, TemporaryPictureFilesAreCreatedUnderTheirFinalName) {
  // Without a document name the file goes into the temporary folder. Both calls pass the same
  // index, so the difference must come from the routine itself.
  const std::string a = GetFileNameByGraphic("", 1, nullptr);
  const std::string b = GetFileNameByGraphic("", 1, nullptr);
  EXPECT_NE(a, b);
  for (const std::string& name : {a, b}) {
    EXPECT_TRUE(FileExists(name)) << name;  // taken by creating it
    EXPECT_EQ(ExtractFilePath(name), GetTempDir());
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(ExtractFileName(name).rfind("DVL", 0), 0u) << name;
    EXPECT_EQ(ExtractFileExt(name), ".bmp");
    // The routine leaves a real file behind for its caller, so the test removes both.
    DeleteFile(name);
  }
}

}  // namespace
}  // namespace dvl
