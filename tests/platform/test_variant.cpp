/*
 * Checks variants from the outside: which type code a value is stored under, how it turns into
 * text, numbers, dates and bytes, how two values compare, and how arrays are indexed, copied and
 * resized. The tests run on a fixture that pins the thread's format settings and puts them back,
 * so a test may change the decimal separator without upsetting the next. Broad rules are held in
 * tables whose loops name the failing row through a trace. Failures go through one helper that
 * compares the whole message, so the wording and the type names in it are part of what is tested.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Variant.h"

namespace dvl {
namespace {

// Conversions read the thread's format settings: pin them to the US defaults.
class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as a copy, because the next line overwrites the settings in place.
    FSaved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
  }
  void TearDown() override { FormatSettings() = FSaved; }

 private:
  TFormatSettings FSaved;
};

// Passes only when f throws EVariantError with exactly this message. An exception of another type
// is not caught here and fails the test through the framework.
void ExpectVariantError(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST_F(VariantTest, TypeCodesFollowTheStoredKind) {
  struct Case {
    Variant v;
    TVarType type;
  };
  // The literal's C++ type picks the code, hence the explicit casts: 1 gives varInteger, 1u gives
  // varLongWord and 1.5f gives varSingle. Arrays combine the varArray flag with the code of their
  // elements.
  const Case cases[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {Variant(true), varBoolean},
      {Variant(std::int8_t{1}), varShortInt},
      {Variant(std::uint8_t{1}), varByte},
      {Variant(std::int16_t{1}), varSmallint},
      {Variant(std::uint16_t{1}), varWord},
      {Variant(1), varInteger},
      {Variant(1u), varLongWord},
      {Variant(std::int64_t{1}), varInt64},
      {Variant(1.5f), varSingle},
      {Variant(1.5), varDouble},
      {Variant(Currency::FromScaled(15000)), varCurrency},
      {Variant::FromDateTime(45000), varDate},
      {Variant("x"), varString},
      {Variant(TBytes{1, 2}), varArray | varByte},
      {VarArrayOf({1, "a"}), varArray | varVariant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.type));
    EXPECT_EQ(c.v.VarType(), c.type);
  }
  EXPECT_EQ(VarTypeAsText(varArray | varByte), "Array Byte");
  EXPECT_EQ(VarTypeAsText(varString), "String");
  // 300 is above 255, the largest Byte. The message names Int64 as the source type although the
  // literal is an int.
  ExpectVariantError([] { Variant::FromInteger(300, varByte); },
                     "Variant overflow: the value of type (Int64) does not fit into type (Byte)");
}

TEST_F(VariantTest, VarToStrTable) {
  struct Case {
    Variant v;
    std::string text;
  };
  // Int64 must not pass through a double: 9007199254740993 is 2^53 + 1, which a double would round
  // to ...992. A double shows at most 15 significant digits, as 1/3 does. For dates, a whole day
  // shows the date alone, a value below one day the time alone (0.75 of a day is 18 hours, so 6
  // PM), and day zero shows midnight.
  const Case cases[] = {
      {Variant(), ""},
      {Null(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(-42), "-42"},
      {Variant(std::int64_t{9007199254740993}), "9007199254740993"},
      {Variant(0.1), "0.1"},
      {Variant(1e15), "1E15"},
      {Variant(1.0 / 3), "0.333333333333333"},
      {Variant(0.1f), "0.1"},  // Single shows its own 7 digits, not the double's
      {Variant(Currency::FromScaled(125000)), "12.5"},
      {Variant::FromDateTime(EncodeDate(2024, 3, 5)), "3/5/2024"},
      {Variant::FromDateTime(0.75), "6:00:00 PM"},
      {Variant::FromDateTime(0), "12:00:00 AM"},
      {Variant::FromDateTime(EncodeDate(2024, 3, 5) + 0.75), "3/5/2024 6:00:00 PM"},
      {Variant("h\xC3\xA9"), "h\xC3\xA9"},
      {Variant(TBytes{0x41, 0x80}), "A\xE2\x82\xAC"},  // bytes read in the ANSI code page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VarToStr(c.v), c.text);
  }
  // The default replaces Null only; an empty variant still gives an empty text.
  EXPECT_EQ(VarToStrDef(Null(), "n/a"), "n/a");
  EXPECT_EQ(VarToStrDef(Variant(), "n/a"), "");

  // The separator is read at the time of the conversion, so changing it takes effect at once.
  // TearDown restores it.
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(VarToStr(Variant(2.5)), "2,5");
}

TEST_F(VariantTest, ConversionsFollowTheHostRules) {
  EXPECT_DOUBLE_EQ(Variant("12.5").AsDouble(), 12.5);
  EXPECT_EQ(Variant(" 42").AsInt64(), 42);
  // The text goes through a float on its way to the integer: 2.5 lies between 2 and 3 and goes to
  // the even 2, while 3.5 below goes to 4.
  EXPECT_EQ(Variant("2.5").AsInt64(), 2);  // floats round half to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  // Currency is scaled by 10000, so 25000 is 2.5 and rounds to 2; -35000 is -3.5 and rounds to the
  // even -4.
  EXPECT_EQ(Variant(Currency::FromScaled(25000)).AsInt64(), 2);
  EXPECT_EQ(Variant(Currency::FromScaled(-35000)).AsInt64(), -4);
  // True counts as -1 in numbers, not 1. The comparison table relies on the same value.
  EXPECT_EQ(Variant(true).AsInt64(), -1);
  EXPECT_TRUE(Variant("true").AsBool());
  EXPECT_FALSE(Variant("0").AsBool());
  EXPECT_TRUE(Variant(2.0).AsBool());
  EXPECT_EQ(Variant("12.34").AsCurrency(), Currency::FromScaled(123400));
  EXPECT_EQ(Variant(7).AsCurrency(), Currency::FromScaled(70000));
  EXPECT_DOUBLE_EQ(VarToDateTime(Variant("3/5/2024")), EncodeDate(2024, 3, 5));
  // An empty variant converts to the zero value of the target type. Null raises instead, as the
  // error test below shows.
  EXPECT_EQ(Variant().AsDouble(), 0);
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_FALSE(Variant().AsBool());
  // The euro sign takes three bytes in UTF-8 but becomes the single byte 0x80 in the ANSI code
  // page, the reverse of the byte case in the text table.
  EXPECT_EQ(Variant("A\xE2\x82\xAC").AsBytes(), (TBytes{0x41, 0x80}));

  const Variant s = VarAsType(Variant(65), varString);
  EXPECT_EQ(s.VarType(), varString);
  // StringRef does no conversion: it needs a stored text and raises on an integer, so it proves
  // that VarAsType changed the stored kind.
  EXPECT_EQ(s.StringRef(), "65");
  EXPECT_EQ(VarAsType(Variant("7"), varSmallint).VarType(), varSmallint);
  EXPECT_EQ(VarAsType(Variant(1.25), varCurrency).AsCurrency(), Currency::FromScaled(12500));

  FormatSettings().DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(Variant("1,5").AsDouble(), 1.5);
}

// Messages give the stored type first and the requested type second. The same text is reported
// against Int64 when read by AsInt64 but against Integer when converted by VarAsType, so the
// target name follows the call.
TEST_F(VariantTest, ConversionErrorsNameBothTypes) {
  ExpectVariantError([] { Variant("abc").AsDouble(); },
                     "Could not convert variant of type (String) into type (Double)");
  ExpectVariantError([] { Variant("abc").AsInt64(); },
                     "Could not convert variant of type (String) into type (Int64)");
  ExpectVariantError([] { Variant("maybe").AsBool(); },
                     "Could not convert variant of type (String) into type (Boolean)");
  ExpectVariantError([] { Variant("x").AsDateTime(); },
                     "Could not convert variant of type (String) into type (Date)");
  ExpectVariantError([] { Null().AsInt64(); },
                     "Could not convert variant of type (Null) into type (Int64)");
  ExpectVariantError([] { Null().AsString(); },
                     "Could not convert variant of type (Null) into type (String)");
  ExpectVariantError([] { Variant(1).StringRef(); },
                     "Could not convert variant of type (Integer) into type (String)");
  ExpectVariantError([] { VarToStr(VarArrayOf({1})); },
                     "Could not convert variant of type (Array Variant) into type (String)");
  ExpectVariantError([] { VarAsType(Variant("x"), varInteger); },
                     "Could not convert variant of type (String) into type (Integer)");
  // The value is a valid number but too large: 3e10 exceeds 2147483647. That is reported as an
  // overflow, not as a failed conversion; 70000 against the Smallint limit of 32767 is the same
  // case.
  ExpectVariantError([] { Variant(3e10).AsInteger(); },
                     "Variant overflow: the value of type (Double) does not fit into type (Integer)");
  ExpectVariantError([] { VarAsType(Variant(70000), varSmallint); },
                     "Variant overflow: the value of type (Integer) does not fit into type (Smallint)");
}

// Expected sign of the comparison a <=> b through the operators.
int OperatorOrder(const Variant& a, const Variant& b) {
  const bool lt = a < b, eq = a == b, gt = a > b;
  // Exactly one of less, equal and greater must hold, so the three bools add up to 1. The lines
  // below tie the other operators to these, so each table row checks all six.
  EXPECT_EQ(lt + eq + gt, 1);
  EXPECT_EQ(a <= b, lt || eq);
  EXPECT_EQ(a >= b, gt || eq);
  EXPECT_EQ(a != b, !eq);
  return gt - lt;
}

TEST_F(VariantTest, ComparisonTable) {
  struct Case {
    const char* name;
    Variant a, b;
    int order;
  };
  // Null sorts below everything, even an empty variant, and equals only Null. An empty variant
  // acts as the zero value of the other side's type: 0, an empty text or False. A text meeting a
  // number is compared as a number: "10" is above 9, though as text it would sort below "9". Two
  // texts compare by character code, so "a" (97) is above "B" (66).
  const Case cases[] = {
      {"null null", Null(), Null(), 0},
      {"null below zero", Null(), Variant(0), -1},
      {"null below empty", Null(), Variant(), -1},
      {"null below text", Variant("a"), Null(), 1},
      {"empty empty", Variant(), Variant(), 0},
      {"empty is zero", Variant(), Variant(0), 0},
      {"empty is empty text", Variant(), Variant(""), 0},
      {"empty below text", Variant(), Variant("a"), -1},
      {"empty above negative", Variant(), Variant(-1), 1},
      {"empty is false", Variant(false), Variant(), 0},
      {"int double", Variant(1), Variant(2.5), -1},
      {"int currency", Variant(std::int64_t{3}), Variant(Currency::FromScaled(30000)), 0},
      {"int64 exact", Variant(std::int64_t{9007199254740993}), Variant(std::int64_t{9007199254740992}), 1},
      {"text as number", Variant("10"), Variant(9), 1},
      {"number as text", Variant(9.5), Variant("10"), -1},
      {"text currency", Variant("2.5"), Variant(Currency::FromScaled(25000)), 0},
      {"text bool", Variant("True"), Variant(true), 0},
      {"bool is -1", Variant(true), Variant(-1), 0},
      {"date double", Variant::FromDateTime(45000.5), Variant(45000.5), 0},
      {"date text", Variant::FromDateTime(EncodeDate(2024, 3, 5)), Variant("3/6/2024"), -1},
      {"texts ordinal", Variant("abc"), Variant("abd"), -1},
      {"texts case-sensitive", Variant("a"), Variant("B"), 1},
      {"texts differ by case", Variant("abc"), Variant("ABC"), 1},
      {"texts equal", Variant("h\xC3\xA9"), Variant("h\xC3\xA9"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OperatorOrder(c.a, c.b), c.order);
  }
}

// Unlike the operators, these functions don't let an empty variant stand for zero: it equals 0 in
// the table above but not here. Null or empty matches only its own kind, and any other pairing
// gives vrNotEqual rather than an order.
TEST_F(VariantTest, CompareValueAndSameValueTreatNothingApart) {
  EXPECT_EQ(VarCompareValue(Null(), Variant(1)), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Variant(), Variant(0)), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Null(), Variant()), vrNotEqual);
  EXPECT_EQ(VarCompareValue(Null(), Null()), vrEqual);
  EXPECT_EQ(VarCompareValue(Variant(), Variant()), vrEqual);
  EXPECT_EQ(VarCompareValue(Variant(1), Variant(2)), vrLessThan);
  EXPECT_EQ(VarCompareValue(Variant("b"), Variant("a")), vrGreaterThan);
  EXPECT_FALSE(VarSameValue(Variant(), Variant(0)));
  EXPECT_TRUE(VarSameValue(Null(), Null()));
  // Values of different numeric types are still compared by value.
  EXPECT_TRUE(VarSameValue(Variant(1), Variant(1.0)));
}

TEST_F(VariantTest, IncomparableValuesRaise) {
  // The other operand decides what the text is converted to: Double for a number, even an integer,
  // and Boolean for a bool. Arrays have no comparison at all, not even with equal contents.
  ExpectVariantError([] { (void)(Variant("abc") == Variant(1)); },
                     "Could not convert variant of type (String) into type (Double)");
  ExpectVariantError([] { (void)(Variant("x") < Variant(true)); },
                     "Could not convert variant of type (String) into type (Boolean)");
  ExpectVariantError([] { (void)(VarArrayOf({1}) == VarArrayOf({1})); },
                     "Invalid variant operation");
}

TEST_F(VariantTest, ArraysInOneAndTwoDimensions) {
  // Bounds come in low, high pairs, one per dimension: rows 1 to 2 and columns 0 to 2, six
  // elements in all. Dimensions are counted from 1 in the bound functions.
  Variant grid = VarArrayCreate({1, 2, 0, 2}, varVariant);
  EXPECT_EQ(VarArrayDimCount(grid), 2);
  EXPECT_EQ(VarArrayLowBound(grid, 1), 1);
  EXPECT_EQ(VarArrayHighBound(grid, 1), 2);
  EXPECT_EQ(VarArrayLowBound(grid, 2), 0);
  EXPECT_EQ(VarArrayHighBound(grid, 2), 2);
  EXPECT_TRUE(grid.GetElement(2, 2).IsEmpty());
  // Each element gets a value that spells its own indexes, such as 21 at (2, 1), so a mix-up of
  // rows and columns shows.
  for (int i = 1; i <= 2; ++i)
    for (int j = 0; j <= 2; ++j) grid.SetElement(i, j, Variant(i * 10 + j));
  EXPECT_EQ(grid.GetElement(2, 1).AsInt64(), 21);
  EXPECT_EQ(VarArrayGet(grid, {1, 2}).AsInt64(), 12);

  // Copies are deep.
  Variant copy = grid;
  VarArrayPut(copy, Variant("changed"), {1, 0});
  EXPECT_EQ(grid.GetElement(1, 0).AsInt64(), 10);
  EXPECT_EQ(copy.GetElement(1, 0).AsString(), "changed");

  // Growing the last dimension keeps the elements.
  VarArrayRedim(grid, 3);
  EXPECT_EQ(VarArrayHighBound(grid, 2), 3);
  EXPECT_EQ(grid.GetElement(2, 2).AsInt64(), 22);
  // Elements added by the resize start out empty.
  EXPECT_TRUE(grid.GetElement(2, 3).IsEmpty());

  // Index 0 is below the first dimension's low bound of 1. The number of indexes must also match
  // the number of dimensions.
  ExpectVariantError([&] { grid.GetElement(0, 0); }, "Variant or safe array index out of bounds");
  ExpectVariantError([&] { grid.GetElement(1); },
                     "Variant array has 2 dimensions, indexed with 1");
  ExpectVariantError([] { Variant(1).GetElement(0); }, "Variant is not an array");

  const Variant list = VarArrayOf({Variant(1), Variant("two"), Null()});
  EXPECT_EQ(VarArrayLowBound(list, 1), 0);
  EXPECT_EQ(VarArrayHighBound(list, 1), 2);
  EXPECT_EQ(list.GetElement(1).AsString(), "two");
  EXPECT_TRUE(list.GetElement(2).IsNull());
}

TEST_F(VariantTest, TypedArraysConvertTheirElements) {
  Variant ints = VarArrayCreate({0, 1}, varInteger);
  EXPECT_EQ(ints.VarType(), varArray | varInteger);
  EXPECT_EQ(ints.GetElement(0).VarType(), varInteger);
  // The text is converted when it is stored, so the element reads back as an Integer.
  ints.SetElement(1, Variant("5"));
  EXPECT_EQ(ints.GetElement(1).VarType(), varInteger);
  EXPECT_EQ(ints.GetElement(1).AsInt64(), 5);

  Variant bytes = VarArrayCreate({0, 2}, varByte);
  bytes.SetElement(0, Variant(0x41));
  bytes.SetElement(2, Variant(0x42));
  // Element 1 was never set and reads as 0, as typed elements start at zero rather than empty.
  EXPECT_EQ(bytes.AsBytes(), (TBytes{0x41, 0, 0x42}));
  ExpectVariantError([&] { bytes.SetElement(1, Variant(300)); },
                     "Variant overflow: the value of type (Integer) does not fit into type (Byte)");

  Variant blob(TBytes{1, 2, 3});
  EXPECT_EQ(VarArrayHighBound(blob, 1), 2);
  EXPECT_EQ(blob.GetElement(1).AsInt64(), 2);
  // The argument is the new high bound, not a length: 0 leaves one element.
  VarArrayRedim(blob, 0);
  EXPECT_EQ(blob.AsBytes(), TBytes{1});
}

}  // namespace
}  // namespace dvl
