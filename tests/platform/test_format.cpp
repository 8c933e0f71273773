// Format, the integer and float conversions, currency, parsing and the format settings.
//
// Expected texts follow the host framework's documented rules: Format's specifiers, FloatToStr's
// 15 significant digits with the exponent form beyond 1E15 and below 1E-4, the 18-digit decimal
// form that fixed formats round (half away from zero) and the host's error messages.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "tests/common/Readers.h"

namespace dvl {
namespace {

// Both texts are built before ExpectAll is entered, so a call that throws ends the whole test and
// not just its row.
struct TextCase {
  std::string expected;
  std::string actual;
};

void ExpectAll(std::initializer_list<TextCase> cases) {
  // Rows count from 0, so "row 3" in a failure is the fourth entry of the list.
  int row = 0;
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.expected, c.actual) << "row " << row;
    ++row;
  }
}

class FormatTest : public ::testing::Test {
 protected:
  // The thread's settings are changed by some tests; other tests in this program see them restored.
  void SetUp() override {
    // A copy, because FormatSettings() returns the thread's own record, which the next line
    // overwrites.
    FSaved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
  }
  void TearDown() override { FormatSettings() = FSaved; }
  // Most tests pass this record explicitly; the thread's settings matter only for calls without
  // one.
  TFormatSettings us = DefaultUSFormatSettings();

 private:
  TFormatSettings FSaved;
};

TFormatSettings German() {
  TFormatSettings fs = DefaultUSFormatSettings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.CurrencyString = "€";
  // 3 puts the symbol after the amount with a blank, and 8 does the same for negative amounts with
  // a leading minus: "1,00 €" and "-1,00 €".
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  return fs;
}

TEST_F(FormatTest, IntegerSpecifiers) {
  // The type of the argument sets its width. A plain -1 is an int and prints as 4294967295 with
  // %u, while this 64-bit value prints as 18446744073709551615.
  const std::int64_t minus1 = -1;
  // Precision is applied before width: "%3.2d" turns 5 into "05" and then pads it to " 05".
  ExpectAll({
      {"42", Format("%d", {42}, us)},
      {"  -42", Format("%5d", {-42}, us)},
      {"-42  |", Format("%-5d|", {-42}, us)},
      {"-00012", Format("%.5d", {-12}, us)},  // precision pads zeros after the sign
      {" 05", Format("%3.2d", {5}, us)},
      {"-9223372036854775808", Format("%d", {std::numeric_limits<std::int64_t>::min()}, us)},
      {"4294967295", Format("%u", {-1}, us)},
      {"18446744073709551615", Format("%u", {minus1}, us)},
      {"FF", Format("%x", {255}, us)},
      {"00FF", Format("%.4X", {255}, us)},
      {"FFFFFFFF", Format("%x", {-1}, us)},
      {"FFFFFFFFFFFFFFFF", Format("%x", {minus1}, us)},
      {"0000000000000000", Format("%p", {nullptr}, us)},
  });
}

TEST_F(FormatTest, StringSpecifiers) {
  const std::string owned = "owned";
  // "äö" takes four bytes in UTF-8 but counts as two characters, so width 5 adds three blanks. A
  // null pointer prints as empty text.
  ExpectAll({
      {"abc", Format("%.3s", {"abcdef"}, us)},
      {"ab    |", Format("%-6s|", {std::string_view("ab")}, us)},
      {"owned!", Format("%s!", {owned}, us)},
      {"x", Format("%s", {'x'}, us)},
      {"   äö", Format("%5s", {"äö"}, us)},  // width and precision count code points
      {"ä", Format("%.1s", {"äö"}, us)},
      {"", Format("%s", {static_cast<const char*>(nullptr)}, us)},
      {"100%", Format("%d%%", {100}, us)},
  });
}

TEST_F(FormatTest, FloatSpecifiers) {
  // Rounding looks at the 18-digit decimal form of the double: 0.05 is slightly above the half and
  // gives 0.1, whereas 1.005 is slightly below and gives 1.00. For %e the precision counts all
  // digits, so "%.3e" shows one before the point and two after. Currency values are held in
  // ten-thousandths, so 12350 is exactly 1.2350 and rounds to 1.24.
  ExpectAll({
      {"3.14", Format("%f", {3.14159}, us)},
      {"    3.14", Format("%8.2f", {3.14159}, us)},
      {"3", Format("%.0f", {2.5}, us)},  // exact halves round away from zero
      {"-3", Format("%.0f", {-2.5}, us)},
      {"0.00", Format("%.2f", {-0.001}, us)},  // no "-0.00"
      {"0.1", Format("%.1f", {0.05}, us)},     // 0.05000000000000000277
      {"1.00", Format("%.2f", {1.005}, us)},   // 1.00499999999999989
      {"1.00000000000000E+003", Format("%e", {1000.0}, us)},
      {"-1.23E-003", Format("%.3e", {-0.00123456}, us)},
      {"0.1", Format("%g", {0.1}, us)},
      {"0.333333333333333", Format("%g", {1.0 / 3}, us)},
      {"1,234,567.89", Format("%n", {1234567.891}, us)},
      {"1,234,568", Format("%.0n", {1234567.891}, us)},
      {"$1,234.50", Format("%m", {1234.5}, us)},
      {"($1,234.50)", Format("%m", {-1234.5}, us)},
      {"$1.2", Format("%.1m", {1.234}, us)},
      {"$1.24", Format("%m", {Currency::FromScaled(12350)}, us)},
      {"1.2350", Format("%.4f", {Currency::FromScaled(12350)}, us)},
      {"1.234,50 €", Format("%m", {1234.5}, German())},
      {"-1.234,50 €", Format("%m", {-1234.5}, German())},
      {"1.234,57", Format("%n", {1234.567}, German())},
  });
}

TEST_F(FormatTest, NegativeCurrencyFormats) {
  // The position in the list is the NegCurrFormat value, so the order of these texts must not
  // change.
  const char* expected[16] = {"($1.00)", "-$1.00",  "$-1.00",  "$1.00-",  "(1.00$)",  "-1.00$",   "1.00-$",  "1.00$-",
                              "-1.00 $", "-$ 1.00", "1.00 $-", "$ 1.00-", "$ -1.00", "1.00- $", "($ 1.00)", "(1.00 $)"};
  TFormatSettings fs = us;
  for (int i = 0; i < 16; ++i) {
    fs.NegCurrFormat = i;
    EXPECT_EQ(expected[i], Format("%m", {-1.0}, fs)) << "NegCurrFormat " << i;
  }
  // CurrencyFormat covers positive amounts and has its own numbering, from 0 to 3.
  const char* positive[4] = {"$1.00", "1.00$", "$ 1.00", "1.00 $"};
  for (int i = 0; i < 4; ++i) {
    fs.CurrencyFormat = i;
    EXPECT_EQ(positive[i], Format("%m", {1.0}, fs)) << "CurrencyFormat " << i;
  }
}

TEST_F(FormatTest, IndexWidthAndStar) {
  // An index moves the position for the specifiers after it: "%1:s %0:s %s" prints b, a and then
  // continues with argument 1, b again. Each star takes an argument of its own ahead of the value,
  // so "%*.*f" uses 6 as width, 1 as precision and then formats 2.25.
  ExpectAll({
      {"10 20 10 20", Format("%d %d %0:d %1:d", {10, 20}, us)},
      {"b a b", Format("%1:s %0:s %s", {"a", "b"}, us)},
      {"   42", Format("%*d", {5, 42}, us)},
      {"7   |", Format("%-*d|", {4, 7}, us)},
      {"2.3", Format("%.*f", {1, 2.25}, us)},
      {"   2.3", Format("%*.*f", {6, 1, 2.25}, us)},
      {"7", Format("%*d", {-3, 7}, us)},  // a negative width does not pad
      {"  x", Format("%*s", {3, "x"}, us)},
      {"3.14 in  8 chars", Format("%4.2f in %2d chars", {3.14159, 8}, us)},
  });
  // The thread's settings are used without an explicit record.
  FormatSettings().DecimalSeparator = ',';
  // Without a settings argument the call reads the thread's record, which now has a comma.
  // TearDown puts the old one back.
  EXPECT_EQ("3,14", Format("%.2f", {3.14159}));
}

// A dynamically typed argument, as a Variant would pass itself: a number that converts to every
// kind, or a text that converts to none but a string.
class FakeVariant : public TVarRecValue {
 public:
  // The number and the text exclude each other, and FIsNumber tells which one is in use.
  explicit FakeVariant(double v) : FNumber(v), FIsNumber(true) {}
  explicit FakeVariant(std::string t) : FText(std::move(t)) {}
  bool FormatAsInteger(std::int64_t& v) const override {
    // The output is written before the result is known, so it counts only when the function
    // returns true. For a text the number is still 0.
    v = static_cast<std::int64_t>(std::llround(FNumber));
    return FIsNumber;
  }
  bool FormatAsFloat(double& v) const override {
    v = FNumber;
    return FIsNumber;
  }
  bool FormatAsString(std::string& s) const override {
    // This call uses the thread's settings, which the fixture has set to the US ones; hence the
    // point in "3.14159".
    s = FIsNumber ? FloatToStr(FNumber) : FText;
    return true;
  }

 private:
  double FNumber = 0;
  std::string FText;
  bool FIsNumber = false;
};

TEST_F(FormatTest, VariantArgumentsConvertBySpecifier) {
  const FakeVariant number(3.14159), text("abc");
  // One argument is asked for a different kind by each specifier: text for %s, a rounded integer
  // for %d and a float for %f.
  EXPECT_EQ("3.14159|3|    3.14|abc", Format("%s|%d|%8.2f|%s", {number, number, number, text}, us));
  EXPECT_EQ("ab", Format("%.2s", {text}, us));
  EXPECT_THROW(Format("%d", {text}, us), EConvertError);
  // A number that converts to an integer is still not accepted as a pointer.
  EXPECT_THROW(Format("%p", {number}, us), EConvertError);
}

TEST_F(FormatTest, ErrorsNameTheFormat) {
  struct ErrorCase {
    std::string fmt;
    std::string message;
    // The call is wrapped so that it runs inside the try below; made directly, it would throw
    // while the table is being built.
    std::function<std::string()> call;
  };
  // Builds the message for a specifier that is malformed or does not fit its argument. Running out
  // of arguments has a different text, as the last two rows show: index 2 with two arguments is
  // one too far, since indexes start at 0.
  auto invalid = [](const std::string& f) { return "Format '" + f + "' invalid or incompatible with argument"; };
  const ErrorCase cases[] = {
      {"%d", invalid("%d"), [] { return Format("%d", {1.5}); }},
      {"%f", invalid("%f"), [] { return Format("%f", {1}); }},  // integers are not floats
      {"%s", invalid("%s"), [] { return Format("%s", {1}); }},
      {"%d", invalid("%d"), [] { return Format("%d", {"1"}); }},
      {"%d", invalid("%d"), [] { return Format("%d", {true}); }},
      {"%p", invalid("%p"), [] { return Format("%p", {1}); }},
      {"%k", invalid("%k"), [] { return Format("%k", {1}); }},
      {"abc %", invalid("abc %"), [] { return Format("abc %", {}); }},
      {"%*d", invalid("%*d"), [] { return Format("%*d", {"x", 1}); }},
      {"%5-d", invalid("%5-d"), [] { return Format("%5-d", {1}); }},
      {"%d %d", "No argument for format '%d %d'", [] { return Format("%d %d", {1}); }},
      {"%2:d", "No argument for format '%2:d'", [] { return Format("%2:d", {1, 2}); }},
  };
  for (const ErrorCase& c : cases) {
    try {
      c.call();
      // Reached only when the call returned normally, so a missing exception counts as a failure.
      ADD_FAILURE() << c.fmt << " did not raise";
    } catch (const EConvertError& e) {
      EXPECT_EQ(c.message, e.Message());
    }
  }
}

TEST_F(FormatTest, IntToStrAndHex) {
  // The second argument of IntToHex is a minimum: 255 with 4 is padded to 00FF, but 0x1234 with 2
  // keeps all four digits. A minimum of 0 still prints one digit for zero.
  ExpectAll({
      {"-9223372036854775808", IntToStr(std::numeric_limits<std::int64_t>::min())},
      {"18446744073709551615", UIntToStr(std::numeric_limits<std::uint64_t>::max())},
      {"00FF", IntToHex(255, 4)},
      {"1234", IntToHex(0x1234, 2)},
      {"FFFFFFFF", IntToHex(-1, 2)},  // an int shows 32 bits
      {"FFFFFFFFFFFFFFFF", IntToHex(std::int64_t{-1}, 2)},
      {"0", IntToHex(0, 0)},
  });
}

TEST_F(FormatTest, FloatToStrShowsFifteenDigits) {
  // Trailing zeros are dropped after rounding to 15 digits, so 0.1 + 0.2, which is a little above
  // 0.3, prints as 0.3. 999999999999999 has exactly 15 integer digits and stays plain, while 1e15
  // has 16. Negative zero loses its sign.
  ExpectAll({
      {"0", FloatToStr(0.0, us)},
      {"0", FloatToStr(-0.0, us)},
      {"-1.5", FloatToStr(-1.5, us)},
      {"0.1", FloatToStr(0.1, us)},
      {"0.3", FloatToStr(0.1 + 0.2, us)},
      {"0.333333333333333", FloatToStr(1.0 / 3, us)},
      {"0.666666666666667", FloatToStr(2.0 / 3, us)},
      {"999999999999999", FloatToStr(999999999999999.0, us)},
      {"1E15", FloatToStr(1e15, us)},
      {"1.23456789012346E17", FloatToStr(123456789012345678.0, us)},
      {"0.0001", FloatToStr(0.0001, us)},
      {"1E-5", FloatToStr(0.00001, us)},
      {"-1.5E-7", FloatToStr(-1.5e-7, us)},
      {"1E100", FloatToStr(1e100, us)},
      {"1.79769313486232E308", FloatToStr(DBL_MAX, us)},
      {"4.94065645841247E-324", FloatToStr(std::numeric_limits<double>::denorm_min(), us)},
      {"NAN", FloatToStr(std::nan(""), us)},
      {"INF", FloatToStr(HUGE_VAL, us)},
      {"-INF", FloatToStr(-HUGE_VAL, us)},
      {"1234,5", FloatToStr(1234.5, German())},
  });
}

// The digits of a double are its 18-digit decimal form rounded half away from zero. The
// reference here rounds that form by hand; FloatToStrF must agree for random values of every
// magnitude and for values next to a rounding midpoint of the 15th or 7th digit.
TEST_F(FormatTest, FloatDigitsAreThe18DigitFormRounded) {
  const auto reference = [](double x, int precision) {
    char buf[64];
    // 17 decimals after the leading digit make the 18 significant digits. The sign is left out
    // here and added at the end.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 17);
    const std::string text(buf, r.ptr);
    // Takes the digit before the point and the 17 after it, skipping the point at position 1.
    std::string digits = text.substr(0, 1) + text.substr(2, 17);
    // stoi accepts the sign that follows the "e", so both "+15" and "-07" are read correctly.
    int exponent = std::stoi(text.substr(text.find('e') + 1));
    // The first dropped digit alone decides: 5 or more is at least half, whatever follows. It must
    // be read before the string is cut.
    const bool up = digits[static_cast<std::size_t>(precision)] >= '5';
    digits.resize(static_cast<std::size_t>(precision));
    if (up) {
      // Adds one to the last kept digit. Each 9 on the way becomes 0 and passes the carry to the
      // left.
      int i = precision - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
      // Every digit was a 9. With 7 digits, 9.9999996 becomes 0000000; putting 1 in front and
      // dropping the last zero gives 1000000, and the exponent goes up by one.
      if (i < 0) {
        digits.insert(0, "1");
        digits.pop_back();
        ++exponent;
      } else {
        ++digits[static_cast<std::size_t>(i)];
      }
    }
    std::string e = std::to_string(std::abs(exponent));
    // Pads the exponent to three digits, as in E+005, to match the 3 passed to FloatToStrF below.
    e.insert(0, e.size() < 3 ? 3 - e.size() : 0, '0');
    std::string out = x < 0 ? "-" : "";
    out += digits.substr(0, 1);
    if (precision > 1) out += "." + digits.substr(1);
    return out + "E" + (exponent < 0 ? "-" : "+") + e;
  };
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(20240305);
  std::vector<double> values;
  for (int i = 0; i < 60000; ++i) {
    const double mantissa = std::uniform_real_distribution<double>(1.0, 10.0)(random);
    // With exponents from -300 to 300 and a mantissa below 10, the products stay clear of overflow
    // and of denormal numbers.
    const int exponent = std::uniform_int_distribution<int>(-300, 300)(random);
    values.push_back((i % 2 ? -mantissa : mantissa) * std::pow(10.0, exponent));
  }
  // Just beside the midpoints d.dddddddddddddd5 and d.dddddd5 (a few units of the last place away).
  for (int i = 0; i < 4000; ++i) {
    const long long digits = std::uniform_int_distribution<long long>(100000000000000LL, 999999999999999LL)(random);
    // The first text is a 15-digit number followed by 5, the second its first seven digits
    // followed by 5. 123456789012345 gives "1234567890123455" and "12345675", the midpoints for
    // the two precisions tested.
    for (const std::string& mid : {std::to_string(digits) + "5", std::to_string(digits / 100000000) + "5"}) {
      // Few of these decimals are exact in binary, so the nearest double may lie on either side of
      // the midpoint.
      const double m = std::strtod(("0." + mid + "e" + std::to_string(i % 40 - 20)).c_str(), nullptr);
      double below = m, above = m;
      for (int k = 0; k < 3; ++k) {
        // Each step moves to the neighbouring double, so the loop covers three values on both
        // sides of m.
        below = std::nextafter(below, 0.0);
        above = std::nextafter(above, HUGE_VAL);
        values.insert(values.end(), {below, m, above});
      }
    }
  }
  // Short decimals (amounts, measures) and their neighbours: the digits of the short form and of
  // the 17-digit form must round alike.
  for (int i = 0; i < 20000; ++i) {
    // The shift shortens the numbers step by step: the upper limit is below 2^50, so a shift by 47
    // leaves at most 7. It can also leave 0, which tests zero and its smallest neighbour.
    const long long digits = std::uniform_int_distribution<long long>(1, 999999999999999LL)(random) >> (i % 48);
    const double m = std::strtod((std::to_string(digits) + "e" + std::to_string(i % 46 - 30)).c_str(), nullptr);
    values.insert(values.end(), {m, -m, std::nextafter(m, 0.0), std::nextafter(m, HUGE_VAL)});
  }
  // Fixed cases: sums with binary rounding errors, values at the edge of 15 digits and the
  // smallest positive double.
  for (const double x : {0.1 + 0.2, 1.25 * 3 + 0.3, 999999999999999.0, 1e15 - 0.5, 123456789012345.6, 5e-324})
    values.push_back(x);
  int failures = 0;
  for (const double x : values)
    for (const int precision : {15, 7}) {
      const std::string expected = reference(x, precision);
      // ffExponent takes the number of significant digits and then the minimum number of exponent
      // digits, which is the layout reference builds.
      const std::string actual = FloatToStrF(x, ffExponent, precision, 3, us);
      // Every mismatch is counted, but only the first five are printed, with x in hexadecimal so
      // that its exact bits can be seen.
      if (actual != expected && ++failures <= 5)
        ADD_FAILURE() << std::hexfloat << x << ": " << actual << " instead of " << expected;
    }
  EXPECT_EQ(failures, 0);
}

TEST_F(FormatTest, FloatToStrFFormats) {
  // The precision limits the significant digits. With 3 of them, 12345.6 has too many integer
  // digits even for ffFixed and changes to 1.23E4. A value that rounds to zero loses its minus,
  // and 999.9999 carries into a new digit to give 1000.
  ExpectAll({
      {"1234.57", FloatToStrF(1234.5678, ffFixed, 15, 2, us)},
      {"1,234.57", FloatToStrF(1234.5678, ffNumber, 15, 2, us)},
      {"$1,234.57", FloatToStrF(1234.5678, ffCurrency, 15, 2, us)},
      {"1.2346E+03", FloatToStrF(1234.5678, ffExponent, 5, 2, us)},
      {"1234.6", FloatToStrF(1234.5678, ffGeneral, 5, 0, us)},
      {"1.23E3", FloatToStrF(1234.5678, ffGeneral, 3, 0, us)},
      {"1.23E4", FloatToStrF(12345.6, ffFixed, 3, 2, us)},  // more integer digits than precision
      {"0.00", FloatToStrF(-0.004, ffFixed, 15, 2, us)},
      {"0.01", FloatToStrF(0.005, ffFixed, 15, 2, us)},  // 0.005000000000000000104
      {"2.67", FloatToStrF(2.675, ffFixed, 15, 2, us)},  // 2.67499999999999982
      {"0.13", FloatToStrF(0.125, ffFixed, 15, 2, us)},
      {"-0.13", FloatToStrF(-0.125, ffFixed, 15, 2, us)},
      {"1000", FloatToStrF(999.9999, ffFixed, 15, 0, us)},
      {"0.000", FloatToStrF(0.0, ffFixed, 15, 3, us)},
      {"INF", FloatToStrF(HUGE_VAL, ffFixed, 15, 2, us)},
  });
}

TEST_F(FormatTest, CurrencyText) {
  // The scaled integer is the amount times 10000, and trailing zeros are dropped: 15000 prints as
  // 1.5. The lowest 64-bit value has no positive counterpart, so the conversion cannot simply
  // negate it first.
  ExpectAll({
      {"1234.5678", CurrToStr(Currency::FromScaled(12345678), us)},
      {"1.5", CurrToStr(Currency::FromScaled(15000), us)},
      {"-0.0001", CurrToStr(Currency::FromScaled(-1), us)},
      {"0", CurrToStr(Currency::FromScaled(0), us)},
      {"922337203685477.5807", CurrToStr(Currency::FromScaled(std::numeric_limits<std::int64_t>::max()), us)},
      {"-922337203685477.5808", CurrToStr(Currency::FromScaled(std::numeric_limits<std::int64_t>::min()), us)},
      {"-$1,234.57", CurrToStrF(Currency::FromScaled(-12345678), ffCurrency, 2, [] {
         TFormatSettings fs = DefaultUSFormatSettings();
         // Style 1 puts the minus before the symbol: -1234.5678 becomes -$1,234.57 and not the
         // bracketed default.
         fs.NegCurrFormat = 1;
         return fs;
       }())},
      {"1234.6", CurrToStrF(Currency::FromScaled(12345678), ffFixed, 1, us)},
  });
}

TEST_F(FormatTest, CurrencyFromDoubleRoundsHalfAwayFromZero) {
  // 0.03125 is exact in binary and scales to 312.5, a true half that becomes 313. 123456789.12345
  // looks like a half too, but its double lies just below, so it rounds down to 1234567891234.
  const struct {
    double value;
    std::int64_t scaled;
  } cases[] = {{1.5, 15000}, {0.00005, 1}, {-0.00005, -1}, {0.03125, 313}, {-0.03125, -313}, {0.00004, 0},
               {123456789.12345, 1234567891234},  // the double is 123456789.1234499961...
               {0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.scaled, Currency::FromDouble(c.value).scaled) << c.value;
  // 1e20 times 10000 does not fit 64 bits, and NaN has no integer value; both raise an error
  // instead of giving an arbitrary amount.
  EXPECT_THROW(Currency::FromDouble(1e20), EConvertError);
  EXPECT_THROW(Currency::FromDouble(std::nan("")), EConvertError);
}

TEST_F(FormatTest, StrToIntForms) {
  // Hexadecimal text may fill all 32 bits, so "$FFFFFFFF" is -1, whereas the decimal 2147483648 is
  // out of range. Blanks are accepted in front but not behind.
  const struct {
    const char* text;
    int value;
  } good[] = {{"42", 42},          {" -42", -42},         {"+7", 7},
              {"$FF", 255},        {"0x1F", 31},          {"$FFFFFFFF", -1},
              {"-$10", -16},       {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
              {"007", 7}};
  for (const auto& c : good) EXPECT_EQ(c.value, StrToInt(c.text)) << c.text;
  for (const char* bad : {"", " ", "42 ", "4 2", "2147483648", "-2147483649", "1.5", "abc", "$", "$100000000",
                          "--1", "0x", "1e3"}) {
    // The marker 99 shows that a refused text leaves the output unchanged.
    int v = 99;
    EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
    EXPECT_EQ(99, v) << bad;
  }
  EXPECT_EQ(7, StrToIntDef("x", 7));
  try {
    StrToInt("abc");
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ("'abc' is not a valid integer value", e.Message());
  }
  EXPECT_EQ(std::numeric_limits<std::int64_t>::max(), StrToInt64("9223372036854775807"));
  EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), StrToInt64("-9223372036854775808"));
  // The hexadecimal rule applies at 64 bits as well: sixteen F digits are the bit pattern of -1.
  EXPECT_EQ(-1, StrToInt64("$FFFFFFFFFFFFFFFF"));
  // This is 2^32, which would turn into 0 if the value passed through 32 bits.
  EXPECT_EQ(4294967296, StrToInt64("4294967296"));
  std::int64_t v64;
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", v64));
  EXPECT_EQ(5, StrToInt64Def("", 5));
  EXPECT_THROW(StrToInt64("1x"), EConvertError);
}

TEST_F(FormatTest, StrToFloatForms) {
  // Blanks on both sides are accepted here, unlike for integers. A value too small for a double
  // becomes 0, while one too large, such as 1e400, is refused.
  const struct {
    const char* text;
    double value;
  } good[] = {{" 1.5 ", 1.5}, {"-2.5e3", -2500}, {"1.", 1}, {".5", 0.5}, {"+1E+2", 100},
              {"0.1", 0.1},   {"1E-400", 0},     {"123456789012345678901234567890", 123456789012345678901234567890.0}};
  for (const auto& c : good) EXPECT_EQ(c.value, StrToFloat(c.text, us)) << c.text;
  // NaN is not equal to itself, so EXPECT_EQ could not confirm it.
  EXPECT_TRUE(std::isnan(StrToFloat("NAN", us)));
  EXPECT_EQ(-HUGE_VAL, StrToFloat("-INF", us));
  for (const char* bad : {"", "1e400", "1,5", "1,000", "abc", "1e", "e5", "1.2.3", "--1", ".", "1 2", "0x10"}) {
    double v = 99;
    EXPECT_FALSE(TryStrToFloat(bad, v, us)) << bad;
    EXPECT_EQ(99, v) << bad;
  }
  EXPECT_EQ(1.5, StrToFloat("1,5", German()));
  double ignored;
  // In the German settings the point is the thousand separator, and parsing takes none, just as
  // "1,000" fails with the US settings.
  EXPECT_FALSE(TryStrToFloat("1.5", ignored, German()));
  try {
    StrToFloat("x1", us);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ("'x1' is not a valid floating point value", e.Message());
  }
  EXPECT_EQ(2.5, StrToFloatDef("?", 2.5, us));
}

TEST_F(FormatTest, StrToCurrIsExact) {
  // The largest amount has 19 digits, more than a double can hold, so the text must be converted
  // without going through one. Digits past the fourth decimal are rounded: -1.23455 scales to
  // -12345.5 and becomes -12346.
  const struct {
    const char* text;
    std::int64_t scaled;
  } good[] = {{"1.23456", 12346},
              {"-1.23455", -12346},
              {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
              {"0.00005", 1},
              {"0.00004999", 0},
              {"1e3", 10000000},
              {" 12 ", 120000}};
  for (const auto& c : good) EXPECT_EQ(c.scaled, StrToCurr(c.text, us).scaled) << c.text;
  Currency c;
  // The first text is one ten-thousandth above the largest amount.
  for (const char* bad : {"922337203685477.5808", "1e20", "abc", "", "NAN"}) EXPECT_FALSE(TryStrToCurr(bad, c, us)) << bad;
  EXPECT_THROW(StrToCurr("x", us), EConvertError);
}

TEST(FormatSettingsTest, UsDefaultsAndCLocale) {
  const TFormatSettings fs = DefaultUSFormatSettings();
  EXPECT_EQ('.', fs.DecimalSeparator);
  EXPECT_EQ(',', fs.ThousandSeparator);
  EXPECT_EQ("M/d/yyyy", fs.ShortDateFormat);
  EXPECT_EQ("h:mm:ss AMPM", fs.LongTimeFormat);
  EXPECT_EQ("January", fs.LongMonthNames[0]);
  EXPECT_EQ("Sun", fs.ShortDayNames[0]);
  // The C locale and a name that no installed locale has must both give the US values without an
  // error.
  for (const char* name : {"C", "POSIX", "", "xx_NOWHERE.UTF-8"}) {
    const TFormatSettings loaded = FormatSettingsFromLocale(name);
    EXPECT_EQ(fs.ShortDateFormat, loaded.ShortDateFormat) << name;
    EXPECT_EQ(fs.CurrencyString, loaded.CurrencyString) << name;
    EXPECT_EQ(fs.DecimalSeparator, loaded.DecimalSeparator) << name;
  }
}

TEST(FormatSettingsTest, SettingsBelongToTheThread) {
  // This test does not use the fixture, so it saves and restores the thread's settings itself.
  const TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = '#';
  // Starts with the changed value, so the check below fails if the thread never wrote its own.
  char other = '#';
  // The join comes before other is read; without it the two threads would race on the variable.
  std::thread([&] { other = FormatSettings().DecimalSeparator; }).join();
  EXPECT_NE('#', other);
  EXPECT_EQ('#', FormatSettings().DecimalSeparator);
  ResetFormatSettingsFromLocale();
  // A reset gives this thread the same separator that a new thread starts with.
  EXPECT_EQ(other, FormatSettings().DecimalSeparator);
  FormatSettings() = saved;
}

TEST(FormatSettingsTest, PosixPatternsTranslate) {
  // A separator of 0 means that none is given. Where the pattern uses the given separator, the
  // result has "/" or ":" for it, which formatting turns back into the settings' character.
  // Letters that would be read as fields are quoted, like the "h" between hours and minutes.
  const struct {
    const char* posix;
    char dateSep, timeSep;
    const char* expected;
  } cases[] = {
      {"%d.%m.%Y", '.', 0, "dd/MM/yyyy"},
      {"%Y-%m-%d", '-', 0, "yyyy/MM/dd"},
      {"%m/%d/%y", '/', 0, "MM/dd/yy"},
      {"%-d/%-m/%Y", '/', 0, "d/M/yyyy"},
      {"%e %B %Y", 0, 0, "d MMMM yyyy"},
      {"%a %d %b", 0, 0, "ddd dd MMM"},
      {"%Y年%m月%d日", 0, 0, "yyyy年MM月dd日"},
      {"%I:%M:%S %p", 0, ':', "hh:nn:ss AMPM"},
      {"%r", 0, ':', "hh:nn:ss AMPM"},
      {"%T", 0, ':', "hh:nn:ss"},
      {"%H.%M", 0, '.', "hh:nn"},     // the locale's separator becomes ':'
      {"%H:%M", 0, '.', "hh\":\"nn"},  // a ':' that is not the separator is quoted
      {"%H h %M", 0, ':', "hh \"h\" nn"},
      {"%H/%M", 0, ':', "hh\"/\"nn"},  // a slash that is not the separator is quoted
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, PosixDatePatternToFormat(c.posix, c.dateSep, c.timeSep)) << c.posix;
}

// Compiles a German locale into the build tree (localedef from the locales package) and reads it.
TEST(FormatSettingsTest, GermanLocaleIsRead) {
  const std::filesystem::path dir = std::filesystem::path(DVL_BINARY_DIR) / "test-locales";
  std::filesystem::create_directories(dir);
  const std::string target = (dir / "de_DE.UTF-8").string();
  // A locale compiled by an earlier run is used again; the LC_TIME file shows that it is there.
  if (!std::filesystem::exists(target + "/LC_TIME")) {
    DVL_REQUIRE_READERS(dvltest::Program("localedef", "libc-bin"),
                        dvltest::DataFile("/usr/share/i18n/locales/de_DE", "locales"));
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    // Both the exit status and the file are checked before the locale is used.
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(target + "/LC_TIME"))
      FAIL() << "localedef could not compile the de_DE locale into " << target;
  }
  const char* old = std::getenv("LOCPATH");
  // Copied before setenv, which may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  // LOCPATH makes the C library look for locales in this folder, so the test does not need one
  // installed on the system.
  setenv("LOCPATH", dir.c_str(), 1);
  const TFormatSettings fs = FormatSettingsFromLocale("de_DE.UTF-8");
  // The settings are already copied into fs, so the variable can be put back before the checks.
  if (old)
    setenv("LOCPATH", saved.c_str(), 1);
  else
    unsetenv("LOCPATH");

  EXPECT_EQ(',', fs.DecimalSeparator);
  EXPECT_EQ('.', fs.ThousandSeparator);
  EXPECT_EQ(';', fs.ListSeparator);
  EXPECT_EQ('.', fs.DateSeparator);
  // The locale's points appear as "/" in the pattern; the real character is in DateSeparator.
  EXPECT_EQ("dd/MM/yyyy", fs.ShortDateFormat);
  EXPECT_EQ("hh:nn:ss", fs.LongTimeFormat);
  EXPECT_EQ("hh:nn", fs.ShortTimeFormat);
  EXPECT_EQ("€", fs.CurrencyString);
  EXPECT_EQ(3, fs.CurrencyFormat);  // "1,00 €"
  EXPECT_EQ("März", fs.LongMonthNames[2]);
  // Index 0 is Sunday, so index 1 is Monday.
  EXPECT_EQ("Montag", fs.LongDayNames[1]);
  // "ddddd" and "tt" expand to the short date and long time patterns read from the locale, which
  // tests patterns and separators together.
  EXPECT_EQ("05.03.2024 14:07:09", FormatDateTime("ddddd tt", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0), fs));
  EXPECT_EQ("-1.234,50 €", Format("%m", {-1234.5}, fs));
}

}  // namespace
}  // namespace dvl
