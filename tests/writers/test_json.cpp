// The JSON writer: the three layouts byte for byte, the value rules that keep the document
// valid JSON, detail levels nested in each layout, and the component's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/Dvldatalevel.h"
#include "core/Dvlformats.h"
#include "platform/MemDataSet.h"
#include "platform/Rtti.h"
#include "platform/Streams.h"
#include "writers/Dvl2json.h"

using namespace dvl;

namespace {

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
    for (const auto& [a, b] : rows)
      ds.AppendRecord({Variant(std::int64_t{a}), strings ? Variant(b) : Variant(std::int64_t{std::stoi(b)})});
  }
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
    orders.SetMasterFields("p=a");
    orders.SetMasterSource(&link);
    TDVLDataLevel* level = json.DetailSources().Add();
    level->SetColumnSource(csDataSet);
    level->SetDataSet(&orders);
    level->SetCaption("orders");
    return level;
  }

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

TEST_F(JsonWriter, RJSONLayoutWritesNamesOnceThenValues) {
  Pairs({{1, "2"}, {3, "4"}, {5, "6"}}, false);
  json.SetJSONForm(ejfRJSON);
  EXPECT_EQ(Run(), "[\r\n { \"a\": 1, \"b\": 2 },\r\n [2,\r\n 3, 4,\r\n   5, 6\r\n ]\r\n]\r\n");
}

TEST_F(JsonWriter, SpaceFormattedLayout) {
  Pairs({{1, "x"}, {2, "y"}}, true);
  json.SetJSONForm(ejfSpaceFormatted);
  EXPECT_EQ(Run(),
            "[\r\n   {\r\n      \"a\": 1\r\n,      \"b\": \"x\"\r\n   },\r\n"
            "   {\r\n      \"a\": 2\r\n,      \"b\": \"y\"\r\n   }\r\n]\r\n");
}

TEST_F(JsonWriter, EmptyExportAndSkippedLastRecordsLeaveNoTrailingComma) {
  Pairs({}, true);
  EXPECT_EQ(Run(), "[\r\n]\r\n");
  ds.AppendRecord({Variant(std::int64_t{1}), Variant("x")});
  ds.AppendRecord({Variant(std::int64_t{2}), Variant("y")});
  json.OnBeforeRecord = [&](TObject*, bool& accept) { accept = ds.FieldByName("a").AsInteger() == 1; };
  EXPECT_EQ(Run(), "[\r\n { \"a\": 1, \"b\": \"x\" }\r\n]\r\n");
}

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
  ds.AppendRecord({Variant(std::int64_t{7}), Variant(2.5), Variant(true), Variant("q\"\\\x01/"),
                   Variant::FromDateTime(25570.25), Variant::FromDateTime(0.0)});
  ds.AppendRecord({Variant::Null(), Variant(std::numeric_limits<double>::quiet_NaN()), Variant(false),
                   Variant::Null(), Variant::Null(), Variant::Null()});
  json.DataFormats().BooleanTrue = "Yes";
  std::string out = Run();
  EXPECT_EQ(out,
            "[\r\n { \"i\": 7, \"f\": 2.5, \"ok\": true, \"s\": \"q\\\"\\\\\\u0001/\", "
            "\"when\": \"1970-01-02T06:00:00Z\", \"at\": \"1899-12-30T00:00:00Z\" },\r\n"
            " { \"f\": \"" + ds.Fields()[1]->AsString() + "\", \"ok\": false }\r\n]\r\n");

  // Empty values written on purpose are null; dates since 1970 in milliseconds.
  json.SetOptions(json.Options() + TDVOptions{soExportBlankValues});
  json.SetDateFormat(eidfUnix1970);
  out = Run();
  EXPECT_NE(out.find("\"when\": \"\\/Date(108000000)\\/\", \"at\": \"\\/Date(-2209161600000)\\/\""), std::string::npos) << out;
  EXPECT_NE(out.find(" { \"i\": null, \"f\": \""), std::string::npos) << out;
  EXPECT_NE(out.find("\"s\": null, \"when\": null, \"at\": null }"), std::string::npos) << out;
}

TEST_F(JsonWriter, DisplayFormattedNumbersAndBooleansWithFieldMask) {
  ds.FieldDefs().Add("n", ftFloat);
  ds.FieldDefs().Add("ok", ftBoolean);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(1234.5), Variant(true)});
  TDVLColumn* n = json.Columns().Add();
  n->SetFieldName("n");
  n->SetFormat("%.2n");
  json.Columns().Add()->SetFieldName("ok");
  json.DataFormats().ThousandSeparator = ',';
  json.DataFormats().BooleanTrue = "Ja";
  json.SetOptions(json.Options() + TDVOptions{soFieldMask});
  EXPECT_EQ(Run(), "[\r\n { \"n\": \"1,234.50\", \"ok\": true }\r\n]\r\n");
}

TEST_F(JsonWriter, UnquotedNamesAndValuesWithQuoteTermZero) {
  Pairs({{1, "x"}}, true);
  json.SetQuoteTerm('\0');
  EXPECT_EQ(Run(), "[\r\n { a: 1, b: x }\r\n]\r\n");
}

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
  EXPECT_NE(spaced.find(",      \"b\": \"x\"\r\n,      \"orders\": [\r\n     {\r\n        \"p\": 1\r\n"
                        ",        \"item\": \"apple\"\r\n     },\r\n"),
            std::string::npos)
      << spaced;
  EXPECT_NE(spaced.find("        \"item\": \"pear\"\r\n     }\r\n      ]\r\n   },\r\n"), std::string::npos) << spaced;
}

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
