// Field behaviour: display texts and AsString by kind, widths and alignment, conversions,
// lookups by name.
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "platform/DB.h"
#include "platform/DateTime.h"
#include "platform/MemDataSet.h"

namespace dvl {
namespace {

class FieldTest : public test::UsFormats {
 protected:
  // A one-record table with one field of the given kind holding value.
  TField& One(TFieldType type, const Variant& value, int size = 0) {
    ds.FieldDefs().Add("F", type, size);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("F").SetAsVariant(value);
    ds.Post();
    return ds.FieldByName("F");
  }
  TMemDataSet ds;
};

struct DisplayCase {
  const char* name;
  TFieldType type;
  Variant value;
  const char* displayFormat;  // DisplayFormat / DisplayValues when not null
  const char* displayText;
  const char* asString;
};

TEST_F(FieldTest, DisplayTextAndAsStringFollowTheKind) {
  const TDateTime day = EncodeDate(2024, 3, 5);
  const TDateTime moment = day + EncodeTime(13, 45, 30, 0);
  const DisplayCase cases[] = {
      {"integer", ftInteger, 42, nullptr, "42", "42"},
      {"integer with format", ftInteger, 1234567, "#,##0", "1,234,567", "1234567"},
      {"large integer", ftLargeint, std::int64_t{9000000000}, nullptr, "9000000000", "9000000000"},
      {"float: 15 digits", ftFloat, 3.14159265358979, nullptr, "3.14159265358979", "3.14159265358979"},
      {"float with format", ftFloat, 3.14159, "0.00", "3.14", "3.14159"},
      {"currency", ftCurrency, 1234.5, nullptr, "$1,234.50", "1234.5"},
      {"bcd", ftBCD, Currency::FromScaled(123400), nullptr, "12.34", "12.34"},
      {"boolean", ftBoolean, true, nullptr, "True", "True"},
      {"boolean display values", ftBoolean, false, "Yes;No", "No", "No"},
      {"date", ftDate, Variant::FromDateTime(day), nullptr, "3/5/2024", "3/5/2024"},
      {"date with format", ftDate, Variant::FromDateTime(day), "yyyy-mm-dd", "2024-03-05", "3/5/2024"},
      {"time", ftTime, Variant::FromDateTime(moment - day), nullptr, "1:45:30 PM", "1:45:30 PM"},
      {"date-time", ftDateTime, Variant::FromDateTime(moment), nullptr, "3/5/2024 1:45:30 PM", "3/5/2024 1:45:30 PM"},
      {"date-time at midnight", ftDateTime, Variant::FromDateTime(day), nullptr, "3/5/2024", "3/5/2024"},
      {"string", ftString, "Grüße, \"Ж\"", nullptr, "Grüße, \"Ж\"", "Grüße, \"Ж\""},
      {"memo", ftMemo, "line 1\r\nline 2", nullptr, "(MEMO)", "line 1\r\nline 2"},
      {"blob", ftBlob, TBytes{0x00, 0x01, 0xFF}, nullptr, "(BLOB)", "(three raw bytes)"},
      {"graphic", ftGraphic, TBytes{'B', 'M'}, nullptr, "(GRAPHIC)", "BM"},
      {"null integer", ftInteger, Null(), nullptr, "", ""},
      {"null date", ftDate, Null(), nullptr, "", ""},
      {"null memo", ftMemo, Null(), nullptr, "(Memo)", ""},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet t;
    t.FieldDefs().Add("F", c.type, c.type == ftString ? 20 : 0);
    t.CreateDataSet();
    TField& f = t.FieldByName("F");
    if (c.displayFormat != nullptr) {
      if (auto* n = dynamic_cast<TNumericField*>(&f)) n->SetDisplayFormat(c.displayFormat);
      else if (auto* d = dynamic_cast<TDateTimeField*>(&f)) d->SetDisplayFormat(c.displayFormat);
      else dynamic_cast<TBooleanField&>(f).SetDisplayValues(c.displayFormat);
    }
    t.Append();
    f.SetAsVariant(c.value);
    t.Post();
    EXPECT_EQ(f.DisplayText(), c.displayText);
    const std::string expected = c.type == ftBlob ? std::string("\x00\x01\xFF", 3) : std::string(c.asString);
    EXPECT_EQ(f.AsString(), expected);
  }
}

TEST_F(FieldTest, OnGetTextReplacesTheText) {
  TField& f = One(ftInteger, 7);
  f.OnGetText = [](TField& sender, std::string& text, bool displayText) {
    text = (displayText ? "shown " : "edited ") + sender.AsString();
  };
  EXPECT_EQ(f.DisplayText(), "shown 7");
  EXPECT_EQ(f.Text(), "edited 7");
  EXPECT_EQ(f.AsString(), "7");
}

TEST_F(FieldTest, DefaultWidthsAndAlignmentByKind) {
  struct Case {
    TFieldType type;
    int size, precision, width;
    TAlignment alignment;
  };
  const Case cases[] = {
      {ftString, 30, 0, 30, taLeftJustify},  {ftWideString, 12, 0, 12, taLeftJustify},
      {ftInteger, 0, 0, 10, taRightJustify}, {ftSmallint, 0, 0, 10, taRightJustify},
      {ftLargeint, 0, 0, 15, taRightJustify}, {ftFloat, 0, 0, 10, taRightJustify},
      {ftCurrency, 0, 0, 10, taRightJustify}, {ftBCD, 2, 12, 13, taRightJustify},
      {ftBoolean, 0, 0, 5, taLeftJustify},   {ftDateTime, 0, 0, 10, taLeftJustify},
      {ftMemo, 0, 0, 10, taLeftJustify},     {ftGuid, 38, 0, 38, taLeftJustify},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.type));
    TMemDataSet t;
    t.FieldDefs().Add("F", c.type, c.size).SetPrecision(c.precision);
    t.Open();
    const TField& f = t.FieldByName("F");
    EXPECT_EQ(f.DisplayWidth(), c.width);
    EXPECT_EQ(f.Alignment(), c.alignment);
  }
  TBooleanField b(nullptr);
  b.SetDisplayValues("Oui;Non");
  EXPECT_EQ(b.DisplayWidth(), 3);
  b.SetDisplayWidth(8);
  EXPECT_EQ(b.DisplayWidth(), 8);
  EXPECT_THROW(b.SetDisplayValues("Oui"), EDatabaseError);
}

TEST_F(FieldTest, DisplayLabelDefaultsToTheName) {
  TField& f = One(ftString, "x", 5);
  EXPECT_EQ(f.DisplayLabel(), "F");
  f.SetDisplayLabel("Customer name");
  EXPECT_EQ(f.DisplayLabel(), "Customer name");
  f.SetDisplayLabel("");
  EXPECT_EQ(f.DisplayLabel(), "F");
}

TEST_F(FieldTest, TypedAccessorsConvertBetweenKinds) {
  TField& s = One(ftString, "  123 ", 10);
  EXPECT_EQ(s.AsInteger(), 123);
  EXPECT_DOUBLE_EQ(s.AsFloat(), 123.0);

  TMemDataSet t;
  t.FieldDefs().Add("Amount", ftFloat);
  t.FieldDefs().Add("Flag", ftBoolean);
  t.FieldDefs().Add("When", ftDateTime);
  t.FieldDefs().Add("Small", ftSmallint);
  t.CreateDataSet();
  t.Append();
  t.FieldByName("Amount").SetAsString("2.5");
  t.FieldByName("Flag").SetAsString("f");  // a leading part of "False"
  t.FieldByName("When").SetAsString("2024-03-05 13:45:30");
  t.FieldByName("Small").SetAsFloat(2.5);  // rounds half to even
  t.Post();
  EXPECT_EQ(t.FieldByName("Amount").AsInteger(), 2);
  EXPECT_FALSE(t.FieldByName("Flag").AsBoolean());
  EXPECT_EQ(t.FieldByName("When").AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 30, 0));
  EXPECT_EQ(t.FieldByName("Small").AsInteger(), 2);
  EXPECT_EQ(t.FieldByName("Small").AsVariant().VarType(), varSmallint);
  EXPECT_EQ(t.FieldByName("When").AsVariant().VarType(), varDate);
}

TEST_F(FieldTest, BadValuesRaiseErrorsNamingTheField) {
  TMemDataSet t;
  t.FieldDefs().Add("Qty", ftSmallint);
  t.FieldDefs().Add("Name", ftString, 10);
  t.FieldDefs().Add("Day", ftDate);
  t.CreateDataSet();
  t.Append();
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_THROW(t.FieldByName("Qty").SetAsString("12x"), EConvertError);
  EXPECT_NE(message([&] { t.FieldByName("Qty").SetAsString("12x"); }).find("'Qty'"), std::string::npos);
  EXPECT_THROW(t.FieldByName("Qty").SetAsInteger(70000), EDatabaseError);
  EXPECT_NE(message([&] { t.FieldByName("Qty").SetAsInteger(70000); }).find("-32768 to 32767"), std::string::npos);
  EXPECT_THROW(t.FieldByName("Day").SetAsString("the 5th"), EConvertError);
  t.FieldByName("Name").SetAsString("abc");
  EXPECT_THROW(t.FieldByName("Name").AsInteger(), EConvertError);
  EXPECT_NE(message([&] { t.FieldByName("Name").AsFloat(); }).find("'Name'"), std::string::npos);
  t.Post();
  // Writing outside dsEdit/dsInsert.
  EXPECT_THROW(t.FieldByName("Name").SetAsString("x"), EDatabaseError);
}

TEST_F(FieldTest, InvalidUtf8IsRepairedWhenStored) {
  TField& f = One(ftString, std::string("ab\xC3\x28", 4), 10);
  EXPECT_EQ(f.AsString(), "ab\xEF\xBF\xBD(");
}

TEST_F(FieldTest, FindFieldIgnoresCaseAndFieldByNameNamesTheMissingField) {
  TMemDataSet t;
  t.FieldDefs().Add("Name", ftString, 10);
  t.FieldDefs().Add("Größe", ftInteger);
  t.Open();
  EXPECT_EQ(t.FindField("NAME"), &t.FieldByName("name"));
  EXPECT_EQ(t.FindField("GRÖSSE"), nullptr);  // ß has no one-letter capital
  EXPECT_NE(t.FindField("GRÖßE"), nullptr);
  EXPECT_EQ(t.FindField("Nam"), nullptr);
  EXPECT_EQ(t.FindField(""), nullptr);
  try {
    t.FieldByName("Missing");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Missing' not found");
  }
}

TEST_F(FieldTest, FieldTypeNamesAndBlobKinds) {
  EXPECT_EQ(FieldTypeName(ftWideMemo), "WideMemo");
  EXPECT_EQ(static_cast<int>(ftExtended), 45);  // the host's ordinals are stored
  EXPECT_TRUE(IsBlobFieldType(ftGraphic));
  EXPECT_FALSE(IsBlobFieldType(ftBytes));
  TField& g = One(ftGraphic, TBytes{1, 2, 3});
  ASSERT_TRUE(g.IsBlob());
  EXPECT_EQ(dynamic_cast<TBlobField&>(g).BlobType(), ftGraphic);
  EXPECT_EQ(g.AsBytes(), (TBytes{1, 2, 3}));
  EXPECT_EQ(g.AsVariant().VarType(), varArray | varByte);
}

}  // namespace
}  // namespace dvl
