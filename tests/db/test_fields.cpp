// Field behaviour: display texts and AsString by kind, widths and alignment, conversions,
// lookups by name.
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "platform/DB.h"
#include "platform/DateTime.h"
#include "platform/MemDataSet.h"

namespace dvl {
namespace {

// Checks how dataset fields turn stored values into text and other types, and how they refuse bad
// input. Most tests define a column in an in-memory dataset, create it, append a record and read
// the value back through its TField. One() does this on the fixture's own dataset, while the
// table-driven tests build a new dataset for each case. The inherited SetUp installs US format
// settings and TearDown restores the saved ones, so expected texts such as 3/5/2024 hold on every
// machine and a test may change a separator.
class FieldTest : public test::UsFormats {
 protected:
  // A one-record table with one field of the given kind holding value.
  TField& One(TFieldType type, const Variant& value, int size = 0) {
    // Call this once per test: a second call would add another "F" to the same dataset. Tests that
    // need more columns or records build their own.
    ds.FieldDefs().Add("F", type, size);
    ds.CreateDataSet();
    // Append comes first because a field can be written only while the dataset is inserting or
    // editing.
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
  // Not used for the ftBlob row: its bytes begin with a zero, which would end a C string at once.
  const char* asString;
};

// Each value is read by two routes. DisplayText applies the format or a placeholder, AsString
// ignores both: 1234567 with "#,##0" shows as 1,234,567 but reads as 1234567.
TEST_F(FieldTest, DisplayTextAndAsStringFollowTheKind) {
  const TDateTime day = EncodeDate(2024, 3, 5);
  // A TDateTime counts days, with the time as a fraction: 13:45:30 is 49530 / 86400, about 0.5733.
  // Adding it to the day gives the moment, and subtracting the day gives the time alone.
  const TDateTime moment = day + EncodeTime(13, 45, 30, 0);
  // FromScaled takes ten-thousandths, so 123400 is 12.34. A filled memo shows "(MEMO)" and a null
  // one "(Memo)", so the case of the letters matters here.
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
      // The setter depends on the field class. The two pointer casts give null on a mismatch and
      // fall through; the last is a reference cast, so a format on a row of any other kind throws
      // std::bad_cast. "Yes;No" gives the text for true first, so false shows as "No".
      if (auto* n = dynamic_cast<TNumericField*>(&f)) n->SetDisplayFormat(c.displayFormat);
      else if (auto* d = dynamic_cast<TDateTimeField*>(&f)) d->SetDisplayFormat(c.displayFormat);
      else dynamic_cast<TBooleanField&>(f).SetDisplayValues(c.displayFormat);
    }
    t.Append();
    f.SetAsVariant(c.value);
    t.Post();
    EXPECT_EQ(f.DisplayText(), c.displayText);
    // The explicit length 3 keeps the leading zero byte, which a plain C string conversion would
    // drop along with the rest.
    const std::string expected = c.type == ftBlob ? std::string("\x00\x01\xFF", 3) : std::string(c.asString);
    EXPECT_EQ(f.AsString(), expected);
  }
}

TEST_F(FieldTest, OnGetTextReplacesTheText) {
  TField& f = One(ftInteger, 7);
  // DisplayText calls the handler with displayText true, Text with false. AsString bypasses the
  // handler, so calling it from inside does not recurse.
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
  // Texts are as wide as their size, while the BCD row gets 13 from a precision of 12.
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
    // No record is added: width and alignment come from the field definition, not from data.
    t.Open();
    const TField& f = t.FieldByName("F");
    EXPECT_EQ(f.DisplayWidth(), c.width);
    EXPECT_EQ(f.Alignment(), c.alignment);
  }
  // A field also works without a dataset. Its default width is that of its display texts, 3 for
  // "Oui" and "Non", until a width is set explicitly.
  TBooleanField b(nullptr);
  b.SetDisplayValues("Oui;Non");
  EXPECT_EQ(b.DisplayWidth(), 3);
  b.SetDisplayWidth(8);
  EXPECT_EQ(b.DisplayWidth(), 8);
  // Both texts are required, so one without a semicolon is refused.
  EXPECT_THROW(b.SetDisplayValues("Oui"), EDatabaseError);
}

TEST_F(FieldTest, DisplayLabelDefaultsToTheName) {
  TField& f = One(ftString, "x", 5);
  EXPECT_EQ(f.DisplayLabel(), "F");
  f.SetDisplayLabel("Customer name");
  EXPECT_EQ(f.DisplayLabel(), "Customer name");
  // An empty label is not kept as a blank: it brings back the field name.
  f.SetDisplayLabel("");
  EXPECT_EQ(f.DisplayLabel(), "F");
}

TEST_F(FieldTest, TypedAccessorsConvertBetweenKinds) {
  // Blanks around the digits stay in the text but do not disturb the conversion to a number.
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
  // Reading rounds half to even as well: 2.5 gives 2, where rounding half up would give 3.
  EXPECT_EQ(t.FieldByName("Amount").AsInteger(), 2);
  EXPECT_FALSE(t.FieldByName("Flag").AsBoolean());
  EXPECT_EQ(t.FieldByName("When").AsDateTime(), EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 30, 0));
  EXPECT_EQ(t.FieldByName("Small").AsInteger(), 2);
  // The variant takes the field's type, not that of the value written: a float went in, a small
  // integer comes out.
  EXPECT_EQ(t.FieldByName("Small").AsVariant().VarType(), varSmallint);
  EXPECT_EQ(t.FieldByName("When").AsVariant().VarType(), varDate);
}

// A fixed-point number with more digits than Currency holds keeps them all: AsString and the
// display text give every digit with the run's separator, AsFloat and AsCurrency convert. One
// that Currency holds exactly is held as Currency.
TEST_F(FieldTest, FmtBcdKeepsEveryDigit) {
  const struct {
    const char* text;
    // Up to four significant decimals fit Currency, so 12.3400000 is held as vkCurrency and loses
    // its extra zeros. 7.123450 needs a fifth decimal, so it stays vkDecimal and keeps its final
    // zero.
    TFieldValue::TKind kind;
    const char* asString;
    double asFloat;
    // In ten-thousandths: 7.12345 is 71234.5 and rounds to 71235, -0.00005 is -0.5 and rounds to
    // -1. Zero means that AsCurrency is not checked for the row.
    std::int64_t currencyScaled;  // AsCurrency, rounded half away from zero at four decimals
  } cases[] = {
      {"12345678901234567890.123456789", TFieldValue::vkDecimal, "12345678901234567890.123456789",
       12345678901234567890.123456789, 0},
      {"-0.000000000000000000001", TFieldValue::vkDecimal, "-0.000000000000000000001", -1e-21, 0},
      {"+007.123450", TFieldValue::vkDecimal, "7.123450", 7.12345, 71235},
      {"-.00005", TFieldValue::vkDecimal, "-0.00005", -0.00005, -1},
      {"12.3400000", TFieldValue::vkCurrency, "12.34", 12.34, 123400},
      {"-922337203685.4775", TFieldValue::vkCurrency, "-922337203685.4775", -922337203685.4775,
       -9223372036854775},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TFieldValue v;
    // The parser is tested directly first, because the kind chosen explains the texts that the
    // field gives below.
    ASSERT_TRUE(v.SetDecimalText(c.text));
    EXPECT_EQ(v.Kind, c.kind);
    TMemDataSet t;
    t.FieldDefs().Add("N", ftFMTBcd);
    t.CreateDataSet();
    t.AppendRecord({Variant(c.text)});
    TField& f = t.FieldByName("N");
    EXPECT_EQ(f.AsString(), c.asString);
    EXPECT_EQ(f.DisplayText(), c.asString);
    EXPECT_EQ(f.AsFloat(), c.asFloat);
    if (c.currencyScaled != 0) {
      EXPECT_EQ(f.AsCurrency().scaled, c.currencyScaled);
    }
  }
  // Only plain decimal notation is accepted: no exponent, blank, hex or special value. A refused
  // text returns false and the value stays null.
  for (const char* other : {"", "-", ".", "1e5", "NaN", "Infinity", "1.2.3", "1 000", "0x10"}) {
    TFieldValue v;
    EXPECT_FALSE(v.SetDecimalText(other)) << other;
    EXPECT_TRUE(v.IsNull()) << other;
  }

  TMemDataSet t;
  t.FieldDefs().Add("N", ftFMTBcd);
  t.CreateDataSet();
  t.AppendRecord({Variant("12345678901234567890.123456789")});
  TField& f = t.FieldByName("N");
  // Too large for Currency: a clear error, not a wrong number.
  EXPECT_THROW(f.AsCurrency(), EConvertError);
  // The run's separator, both ways; a display format shapes the number as it says.
  FormatSettings().DecimalSeparator = ',';
  // The separator is applied when the text is made, so the stored record needs no change.
  EXPECT_EQ(f.AsString(), "12345678901234567890,123456789");
  t.Edit();
  f.SetAsString("-1,000000001");
  t.Post();
  // Nine decimals are more than Currency's four, so the edited value is again held as a decimal.
  EXPECT_EQ(f.Data().Kind, TFieldValue::vkDecimal);
  EXPECT_EQ(f.AsString(), "-1,000000001");
  FormatSettings().DecimalSeparator = '.';
  dynamic_cast<TBCDField&>(f).SetDisplayFormat("0.00");
  EXPECT_EQ(f.DisplayText(), "-1.00");
  EXPECT_EQ(f.AsString(), "-1.000000001");
  // ftBCD holds Currency, as ever: four decimals.
  TField& b = One(ftBCD, "1.23456");
  EXPECT_EQ(b.AsString(), "1.2346");
}

TEST_F(FieldTest, BadValuesRaiseErrorsNamingTheField) {
  TMemDataSet t;
  t.FieldDefs().Add("Qty", ftSmallint);
  t.FieldDefs().Add("Name", ftString, 10);
  t.FieldDefs().Add("Day", ftDate);
  t.CreateDataSet();
  t.Append();
  // Returns the error text, or "no error" when nothing is thrown, so that the search for the
  // expected words then fails.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_THROW(t.FieldByName("Qty").SetAsString("12x"), EConvertError);
  // The call is repeated because EXPECT_THROW does not hand over the message. The refused write
  // leaves the dataset inserting, so a second try is possible.
  EXPECT_NE(message([&] { t.FieldByName("Qty").SetAsString("12x"); }).find("'Qty'"), std::string::npos);
  // 70000 is a valid number but beyond the smallint limit of 32767, hence EDatabaseError and not
  // the EConvertError of unreadable text.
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
  // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it. Only 0xC3 becomes U+FFFD, and the
  // "(" survives.
  TField& f = One(ftString, std::string("ab\xC3\x28", 4), 10);
  EXPECT_EQ(f.AsString(), "ab\xEF\xBF\xBD(");
}

TEST_F(FieldTest, FindFieldIgnoresCaseAndFieldByNameNamesTheMissingField) {
  TMemDataSet t;
  t.FieldDefs().Add("Name", ftString, 10);
  t.FieldDefs().Add("Größe", ftInteger);
  t.Open();
  // Comparing addresses shows that both spellings reach the same field object.
  EXPECT_EQ(t.FindField("NAME"), &t.FieldByName("name"));
  EXPECT_EQ(t.FindField("GRÖSSE"), nullptr);  // ß has no one-letter capital
  // Case folding goes beyond ASCII: Ö matches ö. Names must match in full, so "Nam" below finds
  // nothing.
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
  // An assertion that stops the test, since the reference cast on the next line would throw for a
  // field of another class.
  ASSERT_TRUE(g.IsBlob());
  EXPECT_EQ(dynamic_cast<TBlobField&>(g).BlobType(), ftGraphic);
  EXPECT_EQ(g.AsBytes(), (TBytes{1, 2, 3}));
  EXPECT_EQ(g.AsVariant().VarType(), varArray | varByte);
}

}  // namespace
}  // namespace dvl
