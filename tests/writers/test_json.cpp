// The JSON writer: the three layouts byte for byte, the value rules that keep the document
// valid JSON, detail levels nested in each layout, and the component's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/Dvldatalevel.h"
#include "core/Dvlformats.h"
#include "core/Dvlmime.h"
#include "platform/DateTime.h"
#include "platform/MemDataSet.h"
#include "platform/Rtti.h"
#include "platform/Streams.h"
#include "writers/Dvl2json.h"

using namespace dvl;

namespace {

// Fixture that exports ds through json into memory, so a test can compare the bytes Run returns.
// Settings and rows stay between runs, so a later run in the same test builds on the earlier ones.
class JsonWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    json.SetOptions(json.Options() - TDVOptions{soShowMessage});
    json.SetAnimatedStatus(false);
    json.SetCharacterSet(csANSI_WINDOWS);  // no byte-order mark: the bytes read as they are
    json.SetColumnSource(csDataSet);
    json.SetDataSet(&ds);
  }
  // Two integer columns a and b, or an integer a and a string b.
  void Pairs(std::initializer_list<std::pair<int, std::string>> rows, bool strings) {
    ds.FieldDefs().Add("a", ftInteger);
    if (strings) ds.FieldDefs().Add("b", ftString, 20);
    else ds.FieldDefs().Add("b", ftInteger);
    ds.CreateDataSet();
    // b arrives as text in both modes. Without strings it goes through std::stoi, so it must start
    // with a number: "2" becomes the integer 2, while "x" would throw.
    for (const auto& [a, b] : rows)
      ds.AppendRecord({Variant(std::int64_t{a}), strings ? Variant(b) : Variant(std::int64_t{std::stoi(b)})});
  }
  // Each call uses a new stream, so the result is one whole document. It is copied into a string
  // before the stream goes out of scope.
  std::string Run() {
    TMemoryStream out;
    json.SaveToStream(&out);
    return std::string(out.View());
  }
  // Orders of people 1 and 3 (person 2 has none) as a detail level of a, b.
  TDVLDataLevel* AddOrders() {
    orders.FieldDefs().Add("p", ftInteger);
    orders.FieldDefs().Add("item", ftString, 10);
    orders.CreateDataSet();
    orders.AppendRecord({Variant(std::int64_t{1}), Variant("apple")});
    orders.AppendRecord({Variant(std::int64_t{1}), Variant("pear")});
    orders.AppendRecord({Variant(std::int64_t{3}), Variant("fig")});
    link.SetDataSet(&ds);
    // Read as detail field = master field: p of orders follows a of ds. While ds stands on a = 1
    // the detail yields apple and pear, on 2 nothing, on 3 fig.
    orders.SetMasterFields("p=a");
    orders.SetMasterSource(&link);
    TDVLDataLevel* level = json.DetailSources().Add();
    level->SetColumnSource(csDataSet);
    level->SetDataSet(&orders);
    level->SetCaption("orders");
    return level;
  }

  // Members are destroyed in reverse order, so json goes first, then link and the two datasets.
  // Keep json last: it is given pointers to ds and orders.
  TMemDataSet ds;
  TMemDataSet orders;
  TDataSource link;
  TDravolinToJSON json;
};

}  // namespace

TEST_F(JsonWriter, StandardLayout) {
  Pairs({{1, "x"}, {2, "y"}}, true);
  EXPECT_EQ(Run(), "[\r\n { \"a\": 1, \"b\": \"x\" },\r\n { \"a\": 2, \"b\": \"y\" }\r\n]\r\n");
}

// Only the first record carries names. The rest share one array that opens with the column count:
// 2, then 3, 4 and 5, 6, which a reader cuts into rows of two.
TEST_F(JsonWriter, RJSONLayoutWritesNamesOnceThenValues) {
  Pairs({{1, "2"}, {3, "4"}, {5, "6"}}, false);
  json.SetJSONForm(ejfRJSON);
  EXPECT_EQ(Run(), "[\r\n { \"a\": 1, \"b\": 2 },\r\n [2,\r\n 3, 4,\r\n   5, 6\r\n ]\r\n]\r\n");
}

// Between members the comma opens the next line, while between records it follows the closing
// brace.
TEST_F(JsonWriter, SpaceFormattedLayout) {
  Pairs({{1, "x"}, {2, "y"}}, true);
  json.SetJSONForm(ejfSpaceFormatted);
  EXPECT_EQ(Run(),
            "[\r\n   {\r\n      \"a\": 1\r\n,      \"b\": \"x\"\r\n   },\r\n"
            "   {\r\n      \"a\": 2\r\n,      \"b\": \"y\"\r\n   }\r\n]\r\n");
}

// A separator may be written only once a further record is really accepted. Here the second record
// is refused after the first was written, and a comma placed too early would be left hanging.
TEST_F(JsonWriter, EmptyExportAndSkippedLastRecordsLeaveNoTrailingComma) {
  Pairs({}, true);
  EXPECT_EQ(Run(), "[\r\n]\r\n");
  ds.AppendRecord({Variant(std::int64_t{1}), Variant("x")});
  ds.AppendRecord({Variant(std::int64_t{2}), Variant("y")});
  json.OnBeforeRecord = [&](TObject*, bool& accept) { accept = ds.FieldByName("a").AsInteger() == 1; };
  EXPECT_EQ(Run(), "[\r\n { \"a\": 1, \"b\": \"x\" }\r\n]\r\n");
}

// The footer is LINE2 although it is the only footer line: here the number matches the place among
// all objects, header 0, record 1, footer 2.
TEST_F(JsonWriter, HeaderAndFooterLinesAreObjects) {
  Pairs({{1, "x"}}, true);
  json.Header().Add("top \"1\"");
  json.Footer().Add("end");
  EXPECT_EQ(Run(), "[\r\n { \"LINE0\": \"top \\\"1\\\"\" },\r\n { \"a\": 1, \"b\": \"x\" },\r\n"
                   " { \"LINE2\": \"end\" }\r\n]\r\n");
}

TEST_F(JsonWriter, ValuesStayValidJson) {
  ds.FieldDefs().Add("i", ftInteger);
  ds.FieldDefs().Add("f", ftFloat);
  ds.FieldDefs().Add("ok", ftBoolean);
  ds.FieldDefs().Add("s", ftString, 30);
  ds.FieldDefs().Add("when", ftDateTime);
  ds.FieldDefs().Add("at", ftTime);
  ds.CreateDataSet();
  // Date values count days from 1899-12-30, so 25569 is 1970-01-01 and 25570.25 is 06:00 on the
  // next day. The default format writes 0.0 in full, even for the ftTime column.
  ds.AppendRecord({Variant(std::int64_t{7}), Variant(2.5), Variant(true), Variant("q\"\\\x01/"),
                   Variant::FromDateTime(25570.25), Variant::FromDateTime(0.0)});
  ds.AppendRecord({Variant::Null(), Variant(std::numeric_limits<double>::quiet_NaN()), Variant(false),
                   Variant::Null(), Variant::Null(), Variant::Null()});
  json.DataFormats().BooleanTrue = "Yes";
  std::string out = Run();
  EXPECT_EQ(out,
            "[\r\n { \"i\": 7, \"f\": 2.5, \"ok\": true, \"s\": \"q\\\"\\\\\\u0001/\", "
            "\"when\": \"1970-01-02T06:00:00Z\", \"at\": \"1899-12-30T00:00:00Z\" },\r\n"
            " { \"i\": null, \"f\": \"NaN\", \"ok\": false, \"s\": null, \"when\": null, \"at\": null }\r\n]\r\n");
  EXPECT_EQ(json.Statistic().Changes[chWrittenAsText], 1);  // NaN is no JSON number

  // Dates since 1970 in milliseconds.
  json.SetDateFormat(eidfUnix1970);
  out = Run();
  // Milliseconds from 1970: 1.25 days times 86400000 is 108000000, and 25569 days before it is
  // -2209161600000. The slashes are escaped here, though the plain slash in s above was not.
  EXPECT_NE(out.find("\"when\": \"\\/Date(108000000)\\/\", \"at\": \"\\/Date(-2209161600000)\\/\""), std::string::npos) << out;
}

TEST_F(JsonWriter, NullIsNullAndEmptyTextIsAnEmptyString) {
  const struct {
    TFieldType Type;
    Variant Value;
    const char* Json;  // the member's value; nullptr: the member is left out
  } cases[] = {
      {ftString, Variant::Null(), "null"},  {ftString, Variant(""), "\"\""},
      {ftMemo, Variant::Null(), "null"},    {ftMemo, Variant(""), "\"\""},
      {ftBlob, Variant::Null(), "null"},    {ftBlob, Variant(TBytes{}), "\"\""},
      {ftGraphic, Variant::Null(), "null"}, {ftInteger, Variant::Null(), "null"},
      {ftFloat, Variant::Null(), "null"},   {ftCurrency, Variant::Null(), "null"},
      {ftBoolean, Variant::Null(), "null"}, {ftDate, Variant::Null(), "null"},
      {ftDateTime, Variant::Null(), "null"}, {ftTime, Variant::Null(), "null"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(FieldTypeName(c.Type)) + (c.Value.IsNull() ? " NULL" : " empty");
    TMemDataSet one;
    one.FieldDefs().Add("v", c.Type, c.Type == ftString ? 10 : 0);
    one.CreateDataSet();
    one.AppendRecord({c.Value});
    // one lives for a single pass of the loop, so json has to be given another dataset before it
    // runs again, here and with ds after the loop.
    json.SetDataSet(&one);
    // With a single record both layouts give the same text, because RJSON also writes its first
    // record as an object.
    for (const TDVLJSONForm form : {ejfStandard, ejfRJSON}) {
      json.SetJSONForm(form);
      EXPECT_EQ(Run(), std::string("[\r\n { \"v\": ") + c.Json + " }\r\n]\r\n") << what;
    }
  }

  // A zero blanked by BlankIfZero is no value: left out, or null when blank values are written.
  json.SetJSONForm(ejfStandard);
  Pairs({{0, "x"}}, true);
  json.SetDataSet(&ds);
  json.SetBlankIfZero(true);
  EXPECT_EQ(Run(), "[\r\n { \"b\": \"x\" }\r\n]\r\n");
  json.SetOptions(json.Options() + TDVOptions{soExportBlankValues});
  EXPECT_EQ(Run(), "[\r\n { \"a\": null, \"b\": \"x\" }\r\n]\r\n");
  EXPECT_EQ(json.Statistic().TotalChanges(), 0);
}

TEST_F(JsonWriter, BLOBEncodingCoversMemosOnlyWhenSetExplicitly) {
  ds.FieldDefs().Add("memo", ftMemo);
  ds.FieldDefs().Add("blob", ftBlob);
  ds.FieldDefs().Add("pic", ftGraphic);
  ds.CreateDataSet();
  // The length is given because the first byte is NUL, at which a plain literal would end. FF and
  // the C3 that is followed by a parenthesis are both invalid in UTF-8.
  const std::string bytes("\0\xFF\xC3(\r\n", 6);
  const TBytes raw(bytes.begin(), bytes.end());
  ds.AppendRecord({Variant("l\xC3\xA4ngerer \"Text\"\r\n"), Variant(raw), Variant(raw)});
  json.SetCharacterSet(csUTF8);
  const std::string text = "\"l\xC3\xA4ngerer \\\"Text\\\"\\u000d\\u000a\"";
  const std::string base64 = "\"" + Encode64(bytes) + "\"";
  // What beNone makes of raw: NUL becomes an escape, the two invalid bytes become U+FFFD each, the
  // parenthesis stays, and CR and LF are escaped.
  const std::string repaired = "\"\\u0000\xEF\xBF\xBD\xEF\xBF\xBD(\\u000d\\u000a\"";
  const struct {
    const char* Setting;
    int Encoding;  // -1: never set
    std::string Memo, Blob;
    // Counted per value, not per character: blob and pic hold two bad bytes each, four
    // replacements in all, yet the count is 2.
    int Repaired;
  } cases[] = {
      {"default", -1, text, base64, 0},
      {"beEncode64 set", beEncode64, "\"" + Encode64("l\xC3\xA4ngerer \"Text\"\r\n") + "\"", base64, 0},
      {"beNone", beNone, text, repaired, 2},
  };
  for (const auto& c : cases) {
    // Set as --set does, and handed on by Assign as the monitor and the wizard do.
    TDravolinToJSON set;
    // Leaving the property untouched is a case of its own: the default encodes blob and pic but
    // keeps the memo as text, while setting beEncode64 explicitly encodes the memo too.
    if (c.Encoding >= 0) SetOrdProp(set, "BLOBEncoding", c.Encoding);
    json.Assign(set);
    // Assign takes over the settings of another component, so the fixture's are put back. SetUp
    // chooses csANSI_WINDOWS, hence csUTF8 has to be set again after it.
    SetUp();
    json.SetCharacterSet(csUTF8);
    EXPECT_EQ(Run(), "[\r\n { \"memo\": " + c.Memo + ", \"blob\": " + c.Blob + ", \"pic\": " + c.Blob + " }\r\n]\r\n")
        << c.Setting;
    EXPECT_EQ(json.Statistic().Changes[chRepairedUTF8], c.Repaired) << c.Setting;
    EXPECT_EQ(json.Statistic().TotalChanges(), c.Repaired) << c.Setting;
  }

  // Base64 carries the bytes themselves, not the bytes recoded as text for the OEM code page.
  json.SetBLOBEncoding(beEncode64);
  json.SetCharacterSet(csASCII_MSDOS);
  EXPECT_NE(Run().find("\"blob\": " + base64), std::string::npos);
  EXPECT_EQ(json.Statistic().TotalChanges(), 0);
}

TEST_F(JsonWriter, NumbersWithoutAJsonNumberAreCountedStrings) {
  ds.FieldDefs().Add("f", ftFloat);
  ds.CreateDataSet();
  constexpr double inf = std::numeric_limits<double>::infinity();
  ds.AppendRecord({Variant(std::numeric_limits<double>::quiet_NaN())});
  ds.AppendRecord({Variant(inf)});
  ds.AppendRecord({Variant(-inf)});
  // Negative zero has a JSON number, so it is written with its sign and not counted.
  ds.AppendRecord({Variant(-0.0)});
  EXPECT_EQ(Run(), "[\r\n { \"f\": \"NaN\" },\r\n { \"f\": \"Infinity\" },\r\n { \"f\": \"-Infinity\" },\r\n"
                   " { \"f\": -0.0 }\r\n]\r\n");
  const TDVLStatistic& s = json.Statistic();
  EXPECT_EQ(s.Changes[chWrittenAsText], 3);
  EXPECT_EQ(s.TotalChanges(), 3);
  ASSERT_EQ(s.FirstChanges.size(), 3u);
  EXPECT_EQ(s.FirstChanges[2].Detail, "-Infinity");
  EXPECT_EQ(s.FirstChanges[0].Row + 2, s.FirstChanges[2].Row);

  // A strict run fails at the first of them.
  json.SetStrictValues(true);
  EXPECT_THROW(Run(), EDVLChangedValueException);
}

TEST_F(JsonWriter, UnquotedNamesAndValuesWithQuoteTermZero) {
  Pairs({{1, "x"}}, true);
  json.SetQuoteTerm('\0');
  EXPECT_EQ(Run(), "[\r\n { a: 1, b: x }\r\n]\r\n");
}

// The block is the last member of its record. Person 2 has no orders, so there the member is left
// out altogether.
TEST_F(JsonWriter, DetailBlocksNestInTheirRecord) {
  Pairs({{1, "x"}, {2, "y"}, {3, "z"}}, true);
  AddOrders();
  EXPECT_EQ(Run(),
            "[\r\n"
            " { \"a\": 1, \"b\": \"x\", \"orders\": [\r\n"
            " { \"p\": 1, \"item\": \"apple\" },\r\n"
            " { \"p\": 1, \"item\": \"pear\" }\r\n"
            " ] },\r\n"
            " { \"a\": 2, \"b\": \"y\" },\r\n"
            " { \"a\": 3, \"b\": \"z\", \"orders\": [\r\n"
            " { \"p\": 3, \"item\": \"fig\" }\r\n"
            " ] }\r\n"
            "]\r\n");

  json.SetJSONForm(ejfSpaceFormatted);
  const std::string spaced = Run();
  // Nested records are indented by two more places than top-level ones: braces at 5 instead of 3,
  // members at 8 instead of 6.
  EXPECT_NE(spaced.find(",      \"b\": \"x\"\r\n,      \"orders\": [\r\n     {\r\n        \"p\": 1\r\n"
                        ",        \"item\": \"apple\"\r\n     },\r\n"),
            std::string::npos)
      << spaced;
  EXPECT_NE(spaced.find("        \"item\": \"pear\"\r\n     }\r\n      ]\r\n   },\r\n"), std::string::npos) << spaced;
}

// Rows after the first carry no names, so a value is known only by its place. Person 2 therefore
// gets null where the others have a block, keeping three values per row. Inside a block the layout
// starts afresh: apple is an object, pear sits in an array headed 2.
TEST_F(JsonWriter, RJSONDetailBlocksAreValuesWithNullForNone) {
  Pairs({{1, "x"}, {2, "y"}, {3, "z"}}, true);
  AddOrders();
  json.SetJSONForm(ejfRJSON);
  EXPECT_EQ(Run(),
            "[\r\n"
            " { \"a\": 1, \"b\": \"x\", \"orders\": [\r\n"
            " { \"p\": 1, \"item\": \"apple\" },\r\n"
            " [2,\r\n 1, \"pear\"\r\n ]\r\n"
            " ] },\r\n"
            " [3,\r\n 2, \"y\", null,\r\n"
            "   3, \"z\", [\r\n { \"p\": 3, \"item\": \"fig\" }\r\n ]\r\n"
            " ]\r\n]\r\n");
}

// RFC 8259: JSON text never begins with a byte-order mark, whatever AddUTF8BOM says.
TEST_F(JsonWriter, NoByteOrderMarkInAnyCharacterSet) {
  Pairs({{1, "x"}}, true);
  json.SetCharacterSet(csUTF8);
  json.SetAddUTF8BOM(true);
  EXPECT_EQ(Run().substr(0, 3), "[\r\n");
  json.SetCharacterSet(csUnicode);
  // UTF-16 with the low byte first; the explicit length keeps the zero bytes in the expected
  // string.
  EXPECT_EQ(Run().substr(0, 4), std::string("[\0\r\0", 4));
}

// eidfDataFormats: each kind by its own pattern (a time is a time, not a day of 1899), "T" in
// date-times with ISO 8601 data formats, milliseconds only where there are some.
TEST_F(JsonWriter, DatesByTheDataFormats) {
  ds.FieldDefs().Add("d", ftDate);
  ds.FieldDefs().Add("t", ftTime);
  ds.FieldDefs().Add("dt", ftDateTime);
  ds.CreateDataSet();
  ds.AppendRecord({Variant::FromDateTime(EncodeDate(2023, 5, 12)), Variant::FromDateTime(EncodeTime(14, 50, 0, 0)),
                   Variant::FromDateTime(EncodeDateTime(2024, 9, 14, 5, 38, 0, 0))});
  ds.AppendRecord({Variant::FromDateTime(EncodeDate(1999, 1, 2)), Variant::FromDateTime(EncodeTime(0, 0, 1, 250)),
                   Variant::FromDateTime(EncodeDate(2001, 12, 31))});
  json.SetDateFormat(eidfDataFormats);
  TDVLDataFormats& f = json.DataFormats();
  f.DateOrder = doYMD;
  f.DateSeparator = '-';
  f.TimeSeparator = ':';
  f.FourDigitYear = true;
  f.LeadingZerosInDate = true;
  f.CustomDateTimeFormat.clear();
  EXPECT_EQ(Run(),
            "[\r\n { \"d\": \"2023-05-12\", \"t\": \"14:50:00\", \"dt\": \"2024-09-14T05:38:00\" },\r\n"
            " { \"d\": \"1999-01-02\", \"t\": \"00:00:01.250\", \"dt\": \"2001-12-31T00:00:00\" }\r\n]\r\n");
  f.DateOrder = doDMY;
  f.DateSeparator = '.';
  // Day first with dots is no ISO 8601 date, so a space takes the place of the T.
  EXPECT_NE(Run().find("\"dt\": \"14.09.2024 05:38:00\""), std::string::npos);
}

TEST(JsonWriterComponent, DefaultsAssignAndRegistration) {
  TDravolinToJSON a;
  EXPECT_EQ(a.TableType(), teJSON);
  EXPECT_EQ(a.Extension(), ".JSON");
  EXPECT_EQ(a.DataFormats().DecimalSeparator, '.');
  EXPECT_FALSE(a.TitleIsSupported());
  EXPECT_FALSE(a.MergeIsSupported());
  for (const char* name : {"QuoteTerm", "JSONForm", "DateFormat", "BLOBEncoding", "RecordSeparator"}) {
    const TPropInfo* prop = GetPropInfo(a, name);
    ASSERT_NE(prop, nullptr) << name;
    EXPECT_TRUE(IsDefaultValue(a, *prop)) << name;
  }
  // Each value differs from the default, so a property that Assign missed would show in b.
  a.SetQuoteTerm('\'');
  a.SetJSONForm(ejfRJSON);
  a.SetDateFormat(eidfUnix1970);
  a.SetBLOBEncoding(beNone);
  TDravolinToJSON b;
  b.Assign(a);
  EXPECT_EQ(b.QuoteTerm(), '\'');
  EXPECT_EQ(b.JSONForm(), ejfRJSON);
  EXPECT_EQ(b.DateFormat(), eidfUnix1970);
  EXPECT_EQ(b.BLOBEncoding(), beNone);
  EXPECT_NE(dynamic_cast<TDravolinToJSON*>(CreateExporter(teJSON).get()), nullptr);
}
