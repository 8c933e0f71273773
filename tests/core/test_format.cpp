// Field values to cell text and type, and the data formats' patterns.
#include <gtest/gtest.h>

#include <string>

#include "core/Exportds.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"

namespace dvl {
namespace {

// Checks how a field's value becomes cell text and a cell type, and how the data formats build
// their date and time patterns. The FieldText tests share a dataset with one field per type and a
// plain exporter: Row appends a record and makes it current, Mask switches display formatting, and
// Text converts a field of that record through a new column. The DataFormats tests work on
// TDVLDataFormats alone. The format settings are global, so whoever changes them saves them first
// and puts them back.
class TPlainExport : public TDravolinBaseComponent {};

// Every formatting test runs with the host's US settings, whatever the machine's locale.
class FieldText : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.FieldDefs().Add("Price", ftFloat);
    ds.FieldDefs().Add("Amount", ftCurrency);
    ds.FieldDefs().Add("Qty", ftInteger);
    ds.FieldDefs().Add("Paid", ftBoolean);
    ds.FieldDefs().Add("Day", ftDate);
    ds.CreateDataSet();
  }
  void TearDown() override { FormatSettings() = FSaved; }

  // Values come in the order of the field definitions: Name, Price, Amount, Qty, Paid, Day. Last()
  // makes the new record current, since F and Text read from the current one.
  void Row(std::initializer_list<Variant> values) {
    ds.AppendRecord(values);
    ds.Last();
  }
  TField* F(const char* name) { return &ds.FieldByName(name); }
  // Each call adds another column to the exporter, so a format given in one call cannot leak into
  // the next.
  std::string Text(const char* name, const char* format = nullptr) {
    TDVLColumn* column = c.Columns().Add();
    if (format != nullptr) column->SetFormat(format);
    return c.GetFieldStr(F(name), column);
  }
  void Mask(bool on) {
    // Works on a copy of the options and hands it back, which leaves the other options as they
    // were.
    TDVOptions o = c.Options();
    on ? o.Include(soFieldMask) : o.Exclude(soFieldMask);
    c.SetOptions(o);
  }

  TMemDataSet ds;
  TPlainExport c;

 private:
  TFormatSettings FSaved;
};

TEST_F(FieldText, RawValuesWithoutTheMask) {
  Row({"Ann", 3.14159, Currency::FromDouble(12.5), 7, true, Variant::FromDateTime(EncodeDate(2024, 3, 5))});
  Mask(false);
  EXPECT_EQ(Text("Name"), "Ann");
  EXPECT_EQ(Text("Price"), "3.14159");
  EXPECT_EQ(Text("Price", "%8.2f"), "3.14159");  // the column format needs the mask
  EXPECT_EQ(Text("Qty"), "7");
  EXPECT_EQ(Text("Paid"), "True");
  // Neither a field nor a column is needed: a null field gives empty text.
  EXPECT_EQ(c.GetFieldStr(nullptr, nullptr), "");
}

TEST_F(FieldText, DisplayFormattingWithTheMask) {
  Row({"Ann", 3.14159, Currency::FromDouble(12.5), 7, true, Variant::FromDateTime(EncodeDate(2024, 3, 5))});
  Mask(true);
  // Width 8 with two decimals: 3.14 has four characters, so four spaces come first.
  EXPECT_EQ(Text("Price", "%8.2f"), "    3.14");
  EXPECT_EQ(Text("Qty", "%.3d"), "007");
  EXPECT_EQ(Text("Name", "[%s]"), "[Ann]");
  // An integer field accepts a floating-point format: 7 becomes 7.0, padded to five characters.
  EXPECT_EQ(Text("Qty", "%5.1f"), "  7.0");
  EXPECT_EQ(Text("Amount"), "$12.50");  // the field's display text
  EXPECT_EQ(Text("Day"), "3/5/2024");
  c.DataFormats().BooleanTrue = "Yes";
  c.DataFormats().BooleanFalse = "No";
  EXPECT_EQ(Text("Paid"), "Yes");
  Row({"Bob", 1.0, Currency::FromDouble(0), 0, false, Null()});
  EXPECT_EQ(Text("Paid"), "No");
  // A missing value has nothing to format.
  EXPECT_EQ(Text("Day", "%s"), "");
  // A format that does not fit the field's type raises an exception instead of giving odd text.
  EXPECT_THROW(Text("Name", "%d"), Exception);
}

TEST_F(FieldText, BlankIfZeroEmptiesZeroNumbersAndDatesAndNulls) {
  Row({"0", 0.0, Currency::FromDouble(0), 0, false, Variant::FromDateTime(0)});
  c.SetBlankIfZero(true);
  // Blanking must not depend on the mask, so the same record is read both ways.
  for (bool mask : {false, true}) {
    Mask(mask);
    EXPECT_EQ(Text("Amount"), "") << mask;
    EXPECT_EQ(Text("Price"), "") << mask;
    EXPECT_EQ(Text("Qty"), "") << mask;
    EXPECT_EQ(Text("Day"), "") << mask;
    EXPECT_EQ(Text("Name"), "0") << mask;  // only Null empties a text
    // False is a value of its own here and does not count as zero.
    EXPECT_NE(Text("Paid"), "") << mask;
  }
  Row({Null(), 2.5, Currency::FromDouble(1), -3, Null(), Null()});
  Mask(false);
  EXPECT_EQ(Text("Name"), "");
  // Only an exact zero is blanked; 2.5 and the negative -3 keep their text.
  EXPECT_EQ(Text("Price"), "2.5");
  EXPECT_EQ(Text("Qty"), "-3");
  c.SetBlankIfZero(false);
  Row({"x", 0.0, Currency::FromDouble(0), 0, false, Null()});
  // The mask is still off, so the zero shows as a bare number without the currency sign.
  EXPECT_EQ(Text("Amount"), "0");
}

TEST_F(FieldText, CellTypes) {
  Row({"Ann", 0.0, Currency::FromDouble(0), 0, true, Variant::FromDateTime(EncodeDate(2024, 3, 5))});
  EXPECT_EQ(TDVLCustomBaseComponent::GetFieldType(nullptr, true), ctString);
  EXPECT_EQ(TDVLCustomBaseComponent::GetFieldType(F("Name"), true), ctString);
  EXPECT_EQ(TDVLCustomBaseComponent::GetFieldType(F("Qty"), false), ctInteger);
  // The second argument turns on blanking: the same zero is ctInteger without it and ctBlank with
  // it. Price behaves alike, while text, booleans and the non-zero date keep their types.
  EXPECT_EQ(TDVLCustomBaseComponent::GetFieldType(F("Qty"), true), ctBlank);
  EXPECT_EQ(TDVLCustomBaseComponent::GetFieldType(F("Amount"), false), ctCurrency);
  EXPECT_EQ(TDVLCustomBaseComponent::GetFieldType(F("Price"), true), ctBlank);
  EXPECT_EQ(TDVLCustomBaseComponent::GetFieldType(F("Paid"), true), ctBoolean);
  EXPECT_EQ(TDVLCustomBaseComponent::GetFieldType(F("Day"), true), ctDate);
}

TEST(DataFormats, DatePatternsFromOrderSeparatorAndFlags) {
  struct Case {
    TDVLDateOrder order;
    char separator;
    bool leadingZeros;
    bool fourDigits;
    const char* expected;
  };
  // Leading zeros double the day and month letters. The year is YYYY with four digits; otherwise
  // it follows the leading zeros too, as YY or Y. So doYMD with zeros but no four digits gives
  // YY-MM-DD, and a null separator joins the parts directly.
  const Case cases[] = {
      {doDMY, '.', true, true, "DD.MM.YYYY"},
      {doMDY, '/', false, false, "M/D/Y"},
      {doMDY, '/', false, true, "M/D/YYYY"},
      {doYMD, '-', true, false, "YY-MM-DD"},
      {doYMD, '-', true, true, "YYYY-MM-DD"},
      {doYDM, '-', false, false, "Y-D-M"},
      {doDYM, ' ', true, false, "DD YY MM"},
      {doMYD, '/', false, false, "M/Y/D"},
      {doDMY, '\0', true, true, "DDMMYYYY"},
  };
  for (const Case& k : cases) {
    TDVLDataFormats f;
    f.DateOrder = k.order;
    f.DateSeparator = k.separator;
    f.LeadingZerosInDate = k.leadingZeros;
    f.FourDigitYear = k.fourDigits;
    EXPECT_EQ(f.GetDateFormat(), k.expected) << k.expected;
  }
}

TEST(DataFormats, CustomFormatAndTimePatterns) {
  TDVLDataFormats f;
  f.DateOrder = doDMY;
  f.DateSeparator = '/';
  f.TimeSeparator = ':';
  EXPECT_EQ(f.GetTimeFormat(), "HH:NN:SS");
  // The date and time patterns are joined by a space. The single letters show that both year and
  // zero flags start out false.
  EXPECT_EQ(f.GetDateTimeFormat(), "D/M/Y HH:NN:SS");
  f.TimeSeparator = '\0';
  EXPECT_EQ(f.GetTimeFormat(), "HHNNSS");
  f.CustomDateTimeFormat = "yyyy-mm-dd hh:nn";
  // A custom format replaces the date pattern as well as the combined one, time part included, and
  // comes back in upper case.
  EXPECT_EQ(f.GetDateFormat(), "YYYY-MM-DD HH:NN");
  EXPECT_EQ(f.GetDateTimeFormat(), "YYYY-MM-DD HH:NN");
  // The null character means no separator and must give an empty string, not a string holding one
  // null character.
  EXPECT_EQ(TDVLDataFormats::GetDTSeparator('\0'), "");
  EXPECT_EQ(TDVLDataFormats::GetDTSeparator('.'), ".");
}

TEST(DataFormats, RegionalSettingsGiveTheDateOrder) {
  struct Case {
    const char* shortDate;
    char separator;
    TDVLDateOrder order;
    bool fourDigits;
    bool leadingZeros;
  };
  // The order follows the positions of day, month and year in the short date, so yy/dd/MM gives
  // doYDM. A pattern that lacks some of them, such as dddd or an empty one, falls back to doMDY.
  const Case cases[] = {
      {"dd.MM.yyyy", '.', doDMY, true, true}, {"M/d/yy", '/', doMDY, false, false},
      {"yyyy-MM-dd", '-', doYMD, true, true}, {"yy/dd/MM", '/', doYDM, false, true},
      {"d/yyyy/M", '/', doDYM, true, false},  {"MM/yy/dd", '/', doMYD, false, true},
      {"dddd", '/', doMDY, false, true},      {"", '/', doMDY, false, false},
  };
  // There is no fixture here to restore the global settings. The checks in the loop are non-fatal,
  // so a mismatch still reaches the restoring line at the end; an ASSERT would skip it.
  const TFormatSettings saved = FormatSettings();
  for (const Case& k : cases) {
    TFormatSettings& fs = FormatSettings();
    fs = DefaultUSFormatSettings();
    fs.ShortDateFormat = k.shortDate;
    fs.DateSeparator = k.separator;
    // These differ from the US defaults assigned above, so the checks below show that the values
    // really come from the global settings.
    fs.TimeSeparator = '.';
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    fs.CurrencyString = "EUR";
    TDVLDataFormats f;
    // Filled in beforehand so that loading can be seen to clear it; a custom format left in place
    // would override the loaded date order.
    f.CustomDateTimeFormat = "x";
    f.LoadRegionalSettings();
    EXPECT_EQ(f.DateOrder, k.order) << k.shortDate;
    EXPECT_EQ(f.FourDigitYear, k.fourDigits) << k.shortDate;
    EXPECT_EQ(f.LeadingZerosInDate, k.leadingZeros) << k.shortDate;
    EXPECT_EQ(f.DateSeparator, k.separator);
    EXPECT_EQ(f.TimeSeparator, '.');
    EXPECT_EQ(f.DecimalSeparator, ',');
    EXPECT_EQ(f.ThousandSeparator, '.');
    EXPECT_EQ(f.CurrencyString, "EUR");
    EXPECT_EQ(f.CustomDateTimeFormat, "");
  }
  FormatSettings() = saved;
}

TEST(DataFormats, AssignCopiesEveryField) {
  // The four separators differ from one another, as do the four strings, so a copy that mixed up
  // two of them would be noticed. A field added to the class needs a line on both sides of Assign.
  TDVLDataFormats a, b;
  a.DateOrder = doYDM;
  a.DateSeparator = '-';
  a.TimeSeparator = '.';
  a.FourDigitYear = true;
  a.LeadingZerosInDate = true;
  a.ThousandSeparator = ' ';
  a.DecimalSeparator = ',';
  a.CurrencyString = "kr";
  a.CustomDateTimeFormat = "c";
  a.BooleanTrue = "ja";
  a.BooleanFalse = "nej";
  a.UseRegionalSettings = true;
  b.Assign(a);
  EXPECT_EQ(b.DateOrder, doYDM);
  EXPECT_EQ(b.DateSeparator, '-');
  EXPECT_EQ(b.TimeSeparator, '.');
  EXPECT_TRUE(b.FourDigitYear);
  EXPECT_TRUE(b.LeadingZerosInDate);
  EXPECT_EQ(b.ThousandSeparator, ' ');
  EXPECT_EQ(b.DecimalSeparator, ',');
  EXPECT_EQ(b.CurrencyString, "kr");
  EXPECT_EQ(b.CustomDateTimeFormat, "c");
  EXPECT_EQ(b.BooleanTrue, "ja");
  EXPECT_EQ(b.BooleanFalse, "nej");
  EXPECT_TRUE(b.UseRegionalSettings);
}

}  // namespace
}  // namespace dvl
