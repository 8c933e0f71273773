// FormatFloat and FormatCurr patterns.
//
// The host rounds a double's 18-digit decimal form half away from zero: 0.125 is an exact half
// and gives 0.13, while the double nearest 1.005 is 1.00499999999999989... and gives 1.00.
// Currency values are exact, so 1.005 as Currency gives 1.01.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/Format.h"
#include "platform/FormatSettings.h"

namespace dvl {
namespace {

struct FloatCase {
  const char* pattern;
  double value;
  const char* expected;
};

void ExpectPatterns(std::initializer_list<FloatCase> cases, const TFormatSettings& fs) {
  for (const FloatCase& c : cases)
    EXPECT_EQ(c.expected, FormatFloat(c.pattern, c.value, fs)) << "FormatFloat(\"" << c.pattern << "\", " << c.value << ")";
}

const TFormatSettings us = DefaultUSFormatSettings();

TEST(FormatFloatTest, RoundingHalvesAwayFromZero) {
  ExpectPatterns({{"0.00", 1.005, "1.00"},
                  {"0.00", 0.125, "0.13"},
                  {"0.00", -0.125, "-0.13"},
                  {"0", 0.5, "1"},
                  {"0", 1.5, "2"},
                  {"0", 2.5, "3"},
                  {"0", -2.5, "-3"},
                  {"0.0", 0.95, "0.9"},  // 0.94999999999999996
                  {"0.000", 9.9995, "9.999"},  // 9.99949999999999939
                  {"0.00", 99.995, "100.00"},  // 99.9950000000000045: the carry adds a digit
                  {"#,##0.00", 999.995, "1,000.00"},
                  {"#,##0.00", 1999.995, "1,999.99"}},
                 us);
}

TEST(FormatFloatTest, DigitPlaceholdersAndThousands) {
  ExpectPatterns({{"#,##0.00", 1234567.891, "1,234,567.89"},
                  {"#,##0", -1234567.5, "-1,234,568"},
                  {"#,##0.00", 0, "0.00"},
                  {"#,##0.00", 0.5, "0.50"},
                  {"#,###", 1000, "1,000"},
                  {"#,###", 12, "12"},
                  {"#.##", 0, ""},
                  {"#.##", 0.5, ".5"},
                  {"0.##", 1, "1"},  // no separator without decimals after it
                  {"0.##", 1.5, "1.5"},
                  {"0.0#", 1, "1.0"},
                  {"00000", 42, "00042"},
                  {"0", 12345, "12345"},  // extra digits go before the first placeholder
                  {"00.0", 123.45, "123.5"},
                  {".00", 12.5, "12.50"},
                  {"#,##0.00", 1e17, "100,000,000,000,000,000.00"},
                  {"0.00", 1e20, "1E20"}},  // more than 18 integer digits: general format
                 us);
  TFormatSettings german = us;
  german.DecimalSeparator = ',';
  german.ThousandSeparator = '.';
  ExpectPatterns({{"#,##0.00", 1234.5, "1.234,50"}, {"0.00", -0.5, "-0,50"}}, german);
  TFormatSettings noThousands = us;
  noThousands.ThousandSeparator = '\0';
  ExpectPatterns({{"#,##0", 1234567, "1234567"}}, noThousands);
}

TEST(FormatFloatTest, LiteralText) {
  ExpectPatterns({{"000-00-0000", 123456789, "123-45-6789"},
                  {"'$'#,##0.00", 1234.5, "$1,234.50"},
                  {"\"Total: \"0", 5, "Total: 5"},
                  {"0 'kg'", 5, "5 kg"},
                  {"0.00 \"#;0\"", 1, "1.00 #;0"},  // quotes protect placeholders and ';'
                  {"'$'0.00", -5, "-$5.00"},       // one section: the minus sign comes first
                  {"x", 7, "x"}},
                 us);
}

TEST(FormatFloatTest, Sections) {
  ExpectPatterns({{"0.00;(0.00)", -5, "(5.00)"},
                  {"0.00;(0.00)", 5, "5.00"},
                  {"0.00;(0.00)", 0, "0.00"},
                  {"0.00;(0.00);'zero'", 0, "zero"},
                  {"0.00;;'zero'", -5, "-5.00"},     // empty negative section: the positive one
                  {"0.00;(0.00);", 0, "0.00"},       // empty zero section: the positive one
                  {"0.00;(0.00);'zero'", -0.001, "zero"},  // rounds to zero: the zero section
                  {"0.00;(0.00)", -0.001, "0.00"},
                  {"0.00", -0.001, "0.00"},
                  {"0", -0.4, "0"},
                  {"0;-0;z;ignored", 0, "z"},
                  {"", 1.5, "1.5"},                  // empty pattern: FloatToStr
                  {";0", 2.5, "2.5"}},               // empty positive section: FloatToStr
                 us);
  EXPECT_EQ("NAN", FormatFloat("0.00", std::nan(""), us));
  EXPECT_EQ("-INF", FormatFloat("0.00", -HUGE_VAL, us));
}

TEST(FormatFloatTest, ScientificNotation) {
  ExpectPatterns({{"0.00E+00", 1234.5, "1.23E+03"},
                  {"0.00E+00", 0.00012345, "1.23E-04"},
                  {"0.00E+00", -1234.5, "-1.23E+03"},
                  {"0.00E-00", 1234.5, "1.23E03"},  // E- shows only a negative sign
                  {"0.00e-0", 0.00012345, "1.23e-4"},
                  {"0.###E+0", 1500, "1.5E+3"},
                  {"0.00E+00", 0, "0.00E+00"},
                  {"##0.0E+0", 12345, "123.5E+2"},
                  {"0.0E+0000", 1e100, "1.0E+0100"},
                  {"0.00E+00", 9.999, "1.00E+01"}},
                 us);
}

TEST(FormatCurrTest, ExactDigits) {
  const struct {
    const char* pattern;
    std::int64_t scaled;
    const char* expected;
  } cases[] = {{"0.00", 10050, "1.01"},
               {"#,##0.00;(#,##0.00)", -12345678, "(1,234.57)"},
               {"0", 5000, "1"},
               {"0", -5000, "-1"},
               {"0.0000", std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
               {"#,##0.00", std::numeric_limits<std::int64_t>::max(), "922,337,203,685,477.58"},
               {"0.00;;'none'", 0, "none"},
               {"0.00E+00", 12345678, "1.23E+03"},
               {"", 12345, "1.2345"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, FormatCurr(c.pattern, Currency::FromScaled(c.scaled), us)) << c.pattern << " " << c.scaled;
}

// The shortest text that reads back as the same double: every digit of the values that lose
// some at 15 significant digits, the extremes, negative zero, and a random sample round-trips.
TEST(FloatToStrShortestTest, EveryDoubleReadsBackItself) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {{0.1, "0.1"},
               {1.0 / 3, "0.3333333333333333"},
               {9007199254740994.0, "9007199254740994"},  // 2^53 + 2
               {123456789012345678.0, "1.2345678901234568E17"},
               {1e-7, "1E-7"},
               {9.999999999999999e22, "1E23"},  // the same double as 1e23
               {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
               {std::numeric_limits<double>::denorm_min(), "5E-324"},
               {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
               {-0.0, "-0.0"},
               {0.0, "0"},
               {-2.5, "-2.5"},
               {100, "100"},
               {1e15, "1E15"},
               {0.001, "0.001"},
               {std::numeric_limits<double>::infinity(), "INF"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToStrShortest(c.value, us), c.expected) << c.expected;

  TFormatSettings comma = us;
  comma.DecimalSeparator = ',';
  EXPECT_EQ(FloatToStrShortest(0.1, comma), "0,1");
  EXPECT_EQ(FloatToStrShortest(-0.0, comma), "-0,0");

  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    double value;
    std::memcpy(&value, &state, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = FloatToStrShortest(value, us);
    double back = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

}  // namespace
}  // namespace dvl
