#include "platform/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace dvl {

// ---------------------------------------------------------------------------------------------
// Decimal digits of a value
// ---------------------------------------------------------------------------------------------

namespace {

// A value as decimal digits: 0.d1d2d3... x 10^exponent, without trailing zeros (count 0: zero).
struct TDecimal {
  int exponent = 0;
  int count = 0;
  bool negative = false;
  char digits[24];
};

enum TFloatKind { fkFinite, fkNaN, fkPosInf, fkNegInf };

// Rounds d to n significant digits, half away from zero on the digits, and strips trailing zeros.
void RoundDigits(TDecimal& d, int n) {
  if (n >= d.count) {
    while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
  } else if (n < 0) {
    d.count = 0;
  } else {
    const bool up = d.digits[n] >= '5';
    d.count = n;
    if (up) {
      int i = n - 1;
      while (i >= 0 && d.digits[i] == '9') --i;
      if (i < 0) {  // all nines (or no digit kept): carry into a new leading digit
        d.digits[0] = '1';
        d.count = 1;
        ++d.exponent;
      } else {
        ++d.digits[i];
        d.count = i + 1;
      }
    }
    while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
  }
  if (d.count == 0) {
    d.exponent = 0;
    d.negative = false;
  }
}

// Reads the output of std::to_chars(..., chars_format::scientific[, p]): "d[.ddd]e[+-]xx".
void ReadScientific(const char* p, const char* end, TDecimal& d) {
  // The exponent: at least two digits after "e+" or "e-", at most three.
  const char* e = end - 1;
  int exponent = 0, scale = 1;
  for (; *e >= '0' && *e <= '9'; --e, scale *= 10) exponent += (*e - '0') * scale;
  if (*e == '-') exponent = -exponent;
  const char* mantissaEnd = e - 1;  // at the 'e'
  d.digits[0] = p[0];
  int count = 1;
  if (mantissaEnd - p > 1) {  // "d.ddd"
    const int rest = static_cast<int>(mantissaEnd - p - 2);
    std::memcpy(d.digits + 1, p + 2, static_cast<std::size_t>(rest));
    count += rest;
  }
  d.count = count;
  d.exponent = exponent + 1;
}

// Finds, for the values that usually come from data (amounts, measures), the decimal m / 10^k of
// at most 15 significant digits that reads back as a (positive, normal, below 10^15), with the
// smallest k. Two such decimals lie at least 10^-15 of the value apart, more than the one ulp in
// which all decimals that read back as it lie, so there is at most one, and it is the shortest
// round-trip form (to_chars' digits). m comes out exactly: a * 10^k is within 10^15 * 2^-52 <
// 0.25 of the integer m, and m / 10^k with both operands exact is the correctly rounded reading
// of the decimal. With the smallest k, m has no trailing zero unless k is 0.
bool ShortDecimal(double a, std::uint64_t& m, int& k) {
  if (!(a < 1e15 && a >= std::numeric_limits<double>::min())) return false;
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  for (k = 0; k < 23; ++k) {
    const double scaled = a * kPow10[k];
    if (scaled >= 1e15) return false;
    // Signed conversions (exact: scaled < 2^50) are single instructions, unsigned ones are not.
    const auto n = static_cast<std::int64_t>(scaled + 0.5);
    if (static_cast<double>(n) / kPow10[k] == a) {
      m = static_cast<std::uint64_t>(n);
      return true;
    }
  }
  return false;
}

// The digits of a double rounded to `precision` significant digits and at most `decimals` places
// after the point: its 18-digit decimal form, rounded half away from zero.
TFloatKind DoubleToDecimal(double value, int precision, int decimals, TDecimal& d) {
  if (std::isnan(value)) return fkNaN;
  if (std::isinf(value)) return value < 0 ? fkNegInf : fkPosInf;
  d.negative = std::signbit(value);
  const double a = std::fabs(value);
  if (a == 0) {
    d.count = 0;
    d.exponent = 0;
    d.negative = false;
    return fkFinite;
  }
  std::uint64_t m;
  int k;
  if (ShortDecimal(a, m, k)) {
    const auto r = std::to_chars(d.digits, d.digits + sizeof d.digits, m);
    d.count = static_cast<int>(r.ptr - d.digits);
    d.exponent = d.count - k;
    const int n = std::min(precision, d.exponent + std::min(decimals, 400));
    if (d.count <= n) {  // no more digits than are kept (else round below)
      RoundDigits(d, d.count);  // strips an integer's trailing zeros
      return fkFinite;
    }
  }
  char buf[48];
  // Fast path for a normal double (53 significant bits; subnormals carry fewer, so their shortest
  // form can be far from the 18-digit one): the shortest round-trip digits S lie within half an
  // ulp of the value, which is below 10^15 / 2^53 < 0.1111 units of the 15th digit, and the
  // 18-digit form within 0.0005 units. So when at most 15 digits are kept and S stays more than
  // 0.1116 units away from a rounding midpoint, rounding S gives what rounding the 18-digit form
  // gives. That includes S having no more digits than are kept.
  std::to_chars_result r;
  if (a >= std::numeric_limits<double>::min()) {
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    ReadScientific(buf, r.ptr, d);
    const int n = std::min(precision, d.exponent + std::min(decimals, 400));
    if (n <= 15) {
      if (d.count <= n) {
        RoundDigits(d, d.count);
        return fkFinite;
      }
      // The dropped part as thousandths of the last kept unit, from its first three digits (too
      // low by less than one): safe below 0.3884 (tail <= 387) and from 0.6116 (tail >= 612).
      // Below the first digit (n < 0) the value is under a tenth of the unit and rounds to zero.
      int tail = 0;
      for (int i = n; i < n + 3; ++i) tail = tail * 10 + (i >= 0 && i < d.count ? d.digits[i] - '0' : 0);
      if (n < 0 || tail < 388 || tail >= 612) {
        RoundDigits(d, n);
        return fkFinite;
      }
    }
  }
  r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
  ReadScientific(buf, r.ptr, d);
  RoundDigits(d, std::min(precision, d.exponent + std::min(decimals, 400)));
  return fkFinite;
}

// The exact digits of a Currency, rounded the same way.
void CurrencyToDecimal(std::int64_t scaled, int precision, int decimals, TDecimal& d) {
  d.negative = scaled < 0;
  std::uint64_t u = d.negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  auto r = std::to_chars(d.digits, d.digits + sizeof d.digits, u);
  d.count = static_cast<int>(r.ptr - d.digits);
  if (u == 0) {
    d.count = 0;
    d.exponent = 0;
    d.negative = false;
    return;
  }
  d.exponent = d.count - 4;
  RoundDigits(d, std::min(precision, d.exponent + std::min(decimals, 400)));
}

// ---------------------------------------------------------------------------------------------
// Writing decimal digits in the standard float formats
// ---------------------------------------------------------------------------------------------

constexpr int MaxDoublePrecision = 18;
constexpr int CurrencyPrecision = 19;

char DigitAt(const TDecimal& d, int i) { return i >= 0 && i < d.count ? d.digits[i] : '0'; }

void AppendSpecial(std::string& out, TFloatKind kind) {
  out += kind == fkNaN ? "NAN" : kind == fkPosInf ? "INF" : "-INF";
}

// Appends a non-negative exponent with at least minDigits digits.
void AppendExponentDigits(std::string& out, int e, int minDigits) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, e);
  for (int n = static_cast<int>(r.ptr - buf); n < minDigits; ++n) out += '0';
  out.append(buf, r.ptr);
}

// The integer digits of d (at least "0") with optional thousand separators.
void AppendIntegerPart(std::string& out, const TDecimal& d, char thousandSep) {
  if (d.exponent <= 0) {
    out += '0';
    return;
  }
  for (int i = 0; i < d.exponent; ++i) {
    out += DigitAt(d, i);
    const int remaining = d.exponent - 1 - i;
    if (thousandSep != '\0' && remaining > 0 && remaining % 3 == 0) out += thousandSep;
  }
}

// d must be rounded to `digits` decimals.
void AppendFixedDigits(std::string& out, const TDecimal& d, int digits, char thousandSep, char decimalSep) {
  AppendIntegerPart(out, d, thousandSep);
  if (digits > 0) {
    out += decimalSep;
    for (int k = 0; k < digits; ++k) out += DigitAt(d, d.exponent + k);
  }
}

// General format: fixed notation unless the exponent is beyond the precision or below 1E-4.
// The exponent shows its sign only when negative.
void AppendGeneral(std::string& out, const TDecimal& d, int precision, int expDigits, char decimalSep) {
  if (d.count == 0) {
    out += '0';
    return;
  }
  if (d.negative) out += '-';
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.count > 1) {
      out += decimalSep;
      out.append(d.digits + 1, d.count - 1);
    }
    out += 'E';
    int e = d.exponent - 1;
    if (e < 0) {
      out += '-';
      e = -e;
    }
    AppendExponentDigits(out, e, expDigits);
    return;
  }
  if (d.exponent <= 0) {
    out += '0';
    out += decimalSep;
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out.append(d.digits, d.count);
    return;
  }
  // The integer digits in two runs (the digits held, then zeros) instead of one at a time.
  const int held = std::min(d.count, d.exponent);
  out.append(d.digits, static_cast<std::size_t>(held));
  out.append(static_cast<std::size_t>(d.exponent - held), '0');
  if (d.count > d.exponent) {
    out += decimalSep;
    out.append(d.digits + d.exponent, d.count - d.exponent);
  }
}

// Scientific format: precision digits, "E", a sign and at least expDigits exponent digits.
void AppendExponentFormat(std::string& out, const TDecimal& d, int precision, int expDigits, char decimalSep) {
  if (d.negative) out += '-';
  out += DigitAt(d, 0);
  if (precision > 1) {
    out += decimalSep;
    for (int i = 1; i < precision; ++i) out += DigitAt(d, i);
  }
  out += 'E';
  int e = d.count == 0 ? 0 : d.exponent - 1;
  out += e < 0 ? '-' : '+';
  AppendExponentDigits(out, e < 0 ? -e : e, expDigits);
}

// Puts the currency string and the sign around an amount as CurrencyFormat / NegCurrFormat say.
void AppendCurrency(std::string& out, std::string_view amount, bool negative, const TFormatSettings& fs) {
  const std::string_view cs = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: out.append(amount).append(cs); break;
      case 2: out.append(cs).append(" ").append(amount); break;
      case 3: out.append(amount).append(" ").append(cs); break;
      default: out.append(cs).append(amount); break;
    }
    return;
  }
  // Each pattern: 'c' currency string, 'a' amount, any other character as it stands.
  static constexpr const char* patterns[16] = {"(ca)", "-ca",   "c-a",  "ca-",  "(ac)",  "-ac",   "a-c",  "ac-",
                                               "-a c", "-c a",  "a c-", "c a-", "c -a",  "a- c",  "(c a)", "(a c)"};
  const int index = fs.NegCurrFormat >= 0 && fs.NegCurrFormat < 16 ? fs.NegCurrFormat : 0;
  for (const char* p = patterns[index]; *p; ++p) {
    if (*p == 'c')
      out.append(cs);
    else if (*p == 'a')
      out.append(amount);
    else
      out += *p;
  }
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Fixed, number and currency formats; falls back to general when the integer part needs more
// digits than the precision.
template <class ToDecimal>
void AppendFixedFamily(std::string& out, ToDecimal toDecimal, TFloatFormat format, int precision, int digits,
                       const TFormatSettings& fs) {
  TDecimal d;
  toDecimal(precision, digits, d);
  if (d.exponent > precision) {
    toDecimal(precision, 9999, d);
    AppendGeneral(out, d, precision, 0, fs.DecimalSeparator);
    return;
  }
  const char thousands = format == ffFixed ? '\0' : fs.ThousandSeparator;
  if (format != ffCurrency) {
    if (d.negative) out += '-';
    AppendFixedDigits(out, d, digits, thousands, fs.DecimalSeparator);
    return;
  }
  std::string amount;
  AppendFixedDigits(amount, d, digits, thousands, fs.DecimalSeparator);
  AppendCurrency(out, amount, d.negative, fs);
}

void AppendFloatF(std::string& out, double value, TFloatFormat format, int precision, int digits,
                  const TFormatSettings& fs) {
  precision = Clamp(precision, 1, MaxDoublePrecision);
  TDecimal d;
  if (format == ffGeneral || format == ffExponent) {
    TFloatKind kind = DoubleToDecimal(value, precision, 9999, d);
    if (kind != fkFinite) return AppendSpecial(out, kind);
    if (format == ffGeneral)
      AppendGeneral(out, d, precision, Clamp(digits, 0, 4), fs.DecimalSeparator);
    else
      AppendExponentFormat(out, d, precision, Clamp(digits, 0, 4), fs.DecimalSeparator);
    return;
  }
  if (!std::isfinite(value)) return AppendSpecial(out, DoubleToDecimal(value, precision, 0, d));
  AppendFixedFamily(
      out, [value](int p, int dec, TDecimal& r) { DoubleToDecimal(value, p, dec, r); }, format, precision,
      Clamp(digits, 0, 18), fs);
}

void AppendCurrF(std::string& out, std::int64_t scaled, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& fs) {
  TDecimal d;
  if (format == ffGeneral || format == ffExponent) {
    CurrencyToDecimal(scaled, precision, 9999, d);
    if (format == ffGeneral)
      AppendGeneral(out, d, precision, Clamp(digits, 0, 4), fs.DecimalSeparator);
    else
      AppendExponentFormat(out, d, precision, Clamp(digits, 0, 4), fs.DecimalSeparator);
    return;
  }
  AppendFixedFamily(
      out, [scaled](int p, int dec, TDecimal& r) { CurrencyToDecimal(scaled, p, dec, r); }, format, precision,
      Clamp(digits, 0, 18), fs);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Integers, floats, currency to text
// ---------------------------------------------------------------------------------------------

std::string IntToStr(std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string UIntToStr(std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

namespace {

void AppendHex(std::string& out, std::uint64_t bits, int minDigits) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = "0123456789ABCDEF"[bits & 15];
    bits >>= 4;
  } while (bits != 0);
  for (int i = n; i < minDigits; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

}  // namespace

std::string IntToHex64(std::uint64_t bits, int digits) {
  std::string s;
  AppendHex(s, bits, digits);
  return s;
}

const char DigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

namespace {

// Writes m / 10^k in fixed notation back to front, ending at p: the last k digits of m (zeros
// where m has fewer) after the separator, then the integer part ("0" when m < 10^k). Returns the
// start. U is 32 bits when m fits, whose divisions are cheaper.
template <class U>
char* WriteScaledBackward(char* p, U m, int k, char decimalSep) {
  if (k > 0) {
    for (; k >= 2; k -= 2, m /= 100) std::memcpy(p -= 2, DigitPairs + 2 * (m % 100), 2);
    if (k == 1) {
      *--p = static_cast<char>('0' + m % 10);
      m /= 10;
    }
    *--p = decimalSep;
  }
  for (; m >= 100; m /= 100) std::memcpy(p -= 2, DigitPairs + 2 * (m % 100), 2);
  if (m >= 10)
    std::memcpy(p -= 2, DigitPairs + 2 * m, 2);
  else
    *--p = static_cast<char>('0' + m);
  return p;
}

}  // namespace

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }
namespace {

// The usual case of FloatToStr and FloatToStrShortest alike: a short decimal from 0.0001 up
// (general format writes it fixed, all its digits kept; ShortDecimal finds the shortest
// round-trip digits), written from the integer m of m / 10^k backward from end; nullptr when
// the value is not such a decimal.
char* ShortDecimalTextBackward(double value, const TFormatSettings& fs, char* end) {
  const double a = std::fabs(value);
  std::uint64_t m;
  int k;
  if (!(a >= 1e-4 && ShortDecimal(a, m, k))) return nullptr;
  char* p = m <= 0xFFFFFFFFu ? WriteScaledBackward(end, static_cast<std::uint32_t>(m), k, fs.DecimalSeparator)
                             : WriteScaledBackward(end, m, k, fs.DecimalSeparator);
  if (std::signbit(value)) *--p = '-';
  return p;
}

}  // namespace

std::string FloatToStr(double value, const TFormatSettings& fs) {
  char buf[40];
  if (const char* p = ShortDecimalTextBackward(value, fs, buf + sizeof buf)) return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
  std::string s;
  AppendFloatF(s, value, ffGeneral, 15, 0, fs);
  return s;
}

std::string FloatToStrShortest(double value) { return FloatToStrShortest(value, FormatSettings()); }
std::string FloatToStrShortest(double value, const TFormatSettings& fs) {
  char shortText[40];
  if (const char* p = ShortDecimalTextBackward(value, fs, shortText + sizeof shortText))
    return std::string(p, static_cast<std::size_t>(shortText + sizeof shortText - p));
  std::string s;
  if (!std::isfinite(value)) {
    TDecimal unused;
    AppendSpecial(s, DoubleToDecimal(value, 15, 0, unused));
    return s;
  }
  if (value == 0) {
    if (!std::signbit(value)) return "0";
    s = "-0";
    s += fs.DecimalSeparator;
    s += '0';
    return s;
  }
  // The shortest round-trip digits, "d.ddde-XX", from the standard library.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  TDecimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.count++] = *p;
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e);
  d.exponent = e + 1;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  AppendGeneral(s, d, std::max(15, d.count), 0, fs.DecimalSeparator);
  return s;
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  std::string s;
  AppendFloatF(s, value, format, precision, digits, fs);
  return s;
}

std::string CurrToStr(Currency value) { return CurrToStr(value, FormatSettings()); }
std::string CurrToStr(Currency value, const TFormatSettings& fs) {
  std::string s;
  AppendCurrF(s, value.scaled, ffGeneral, CurrencyPrecision, 0, fs);
  return s;
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs) {
  std::string s;
  AppendCurrF(s, value.scaled, format, CurrencyPrecision, digits, fs);
  return s;
}

Currency Currency::FromDouble(double d) {
  // Extended precision keeps the product exact enough to round the last decimal correctly.
  const long double x = static_cast<long double>(d) * 10000.0L;
  if (!std::isfinite(x) || std::fabs(x) >= 9223372036854775807.0L)
    throw EConvertError("Floating point value " + FloatToStr(d) + " is out of the Currency range");
  return FromScaled(static_cast<std::int64_t>(std::roundl(x)));
}

// ---------------------------------------------------------------------------------------------
// FormatFloat / FormatCurr
// ---------------------------------------------------------------------------------------------

namespace {

// What a section of a FormatFloat pattern asks for.
struct TPatternSection {
  std::string_view text;
  int intPlaces = 0;       // '0'/'#' before the decimal point
  int fracPlaces = 0;      // '0'/'#' after it
  int minInt = 0;          // integer digits always shown (from the leftmost '0')
  int minFrac = 0;         // decimals always shown (up to the rightmost '0')
  bool thousands = false;
  bool scientific = false;
};

void ScanSection(TPatternSection& s) {
  bool afterPoint = false;
  int firstZero = -1;  // index among integer placeholders
  bool exponentSeen = false;
  const std::string_view t = s.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    switch (c) {
      case '\'':
      case '"': {
        const std::size_t close = t.find(c, i + 1);
        i = close == std::string_view::npos ? t.size() : close;
        break;
      }
      case '0':
      case '#':
        if (afterPoint) {
          ++s.fracPlaces;
          if (c == '0') s.minFrac = s.fracPlaces;
        } else {
          if (c == '0' && firstZero < 0) firstZero = s.intPlaces;
          ++s.intPlaces;
        }
        break;
      case '.':
        afterPoint = true;
        break;
      case ',':
        s.thousands = true;
        break;
      case 'E':
      case 'e':
        if (!exponentSeen && i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) {
          exponentSeen = true;
          s.scientific = true;
          i += 2;
          while (i < t.size() && t[i] == '0') ++i;
          --i;
        }
        break;
      default:
        break;
    }
  }
  s.minInt = firstZero < 0 ? 0 : s.intPlaces - firstZero;
}

// Writes the value held in d (already rounded for the section) through the section's text.
void ApplySection(std::string& out, const TPatternSection& s, const TDecimal& d, bool minus,
                  const TFormatSettings& fs) {
  // Integer digits, most significant first, padded to the always-shown count.
  char intBuf[32];
  int intLen = 0;
  int exponentValue = 0;
  if (s.scientific) {
    if (d.count > 0) {
      for (int i = 0; i < s.intPlaces; ++i) intBuf[intLen++] = DigitAt(d, i);
      exponentValue = d.exponent - s.intPlaces;
    }
  } else {
    for (int i = 0; i < d.exponent; ++i) intBuf[intLen++] = DigitAt(d, i);
  }
  const int pad = std::max(0, s.minInt - intLen);
  if (pad > 0) {
    std::memmove(intBuf + pad, intBuf, intLen);
    std::memset(intBuf, '0', pad);
    intLen += pad;
  }
  // Decimals, without the trailing zeros that '#' does not ask for.
  const int fracStart = s.scientific ? s.intPlaces : d.exponent;
  int fracLen = s.fracPlaces;
  if (d.count == 0 && !s.scientific) fracLen = s.minFrac;
  while (fracLen > s.minFrac && DigitAt(d, fracStart + fracLen - 1) == '0') --fracLen;

  if (minus) out += '-';
  const char thousandSep = s.thousands && !s.scientific ? fs.ThousandSeparator : '\0';
  auto putIntDigit = [&](int index) {  // index into intBuf
    out += intBuf[index];
    const int power = intLen - 1 - index;
    if (thousandSep != '\0' && power > 0 && power % 3 == 0) out += thousandSep;
  };
  bool afterPoint = false;
  bool exponentDone = false;
  int intPlace = 0;   // integer placeholders passed
  int fracPlace = 0;  // decimal placeholders passed
  int intNext = 0;    // next digit of intBuf to write
  const std::string_view t = s.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    switch (c) {
      case '\'':
      case '"': {
        const std::size_t close = t.find(c, i + 1);
        const std::size_t end = close == std::string_view::npos ? t.size() : close;
        out.append(t.substr(i + 1, end - i - 1));
        i = end;
        break;
      }
      case '0':
      case '#':
        if (!afterPoint) {
          // The placeholder stands for the digit at power (intPlaces - 1 - intPlace); the first
          // one also takes every digit above the placeholders.
          const int power = s.intPlaces - 1 - intPlace;
          ++intPlace;
          while (intNext < intLen && intLen - 1 - intNext >= power) putIntDigit(intNext++);
        } else {
          if (fracPlace < fracLen) out += DigitAt(d, fracStart + fracPlace);
          ++fracPlace;
        }
        break;
      case '.':
        if (!afterPoint) {
          afterPoint = true;
          while (intNext < intLen) putIntDigit(intNext++);  // a pattern without integer places
          if (fracLen > 0) out += fs.DecimalSeparator;
        }
        break;
      case ',':
        break;
      case 'E':
      case 'e':
        if (!exponentDone && s.scientific && i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) {
          exponentDone = true;
          out += c;
          if (exponentValue < 0)
            out += '-';
          else if (t[i + 1] == '+')
            out += '+';
          i += 2;
          int zeros = 0;
          while (i < t.size() && t[i] == '0') ++zeros, ++i;
          --i;
          AppendExponentDigits(out, exponentValue < 0 ? -exponentValue : exponentValue, std::min(zeros, 4));
        } else {
          out += c;
        }
        break;
      default:
        out += c;
        break;
    }
  }
}

// Splits a pattern into up to three sections at ';' outside quotes.
int SplitSections(std::string_view fmt, std::string_view (&sections)[3]) {
  int n = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < fmt.size() && n < 2; ++i) {
    const char c = fmt[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = fmt.find(c, i + 1);
      i = close == std::string_view::npos ? fmt.size() : close;
    } else if (c == ';') {
      sections[n++] = fmt.substr(start, i - start);
      start = i + 1;
    }
  }
  if (start <= fmt.size()) {
    std::string_view rest = fmt.substr(std::min(start, fmt.size()));
    if (n == 2) {  // a fourth section is ignored
      for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '\'' || c == '"') {
          const std::size_t close = rest.find(c, i + 1);
          i = close == std::string_view::npos ? rest.size() : close;
        } else if (c == ';') {
          rest = rest.substr(0, i);
          break;
        }
      }
    }
    sections[n++] = rest;
  }
  return n;
}

// ToDecimal(precision, decimals, TDecimal&) gives the rounded digits; general() the fallback text.
template <class ToDecimal, class General>
void FormatPattern(std::string& out, std::string_view fmt, int sign, int maxPrecision, ToDecimal toDecimal,
                   General general, const TFormatSettings& fs) {
  std::string_view sections[3];
  const int n = fmt.empty() ? 0 : SplitSections(fmt, sections);
  if (n == 0 || sections[0].empty()) return general();
  const bool hasNegative = n >= 2 && !sections[1].empty();
  const bool hasZero = n >= 3 && !sections[2].empty();

  int index = sign < 0 && hasNegative ? 1 : sign == 0 && hasZero ? 2 : 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    TPatternSection s;
    s.text = sections[index];
    ScanSection(s);
    TDecimal d;
    if (s.scientific) {
      toDecimal(Clamp(s.intPlaces + s.fracPlaces, 1, maxPrecision), 9999, d);
    } else {
      toDecimal(maxPrecision, s.fracPlaces, d);
      if (d.exponent > maxPrecision) return general();
    }
    if (d.count == 0 && sign != 0 && attempt == 0) {
      // Rounded to zero: written as zero, by the zero section when there is one.
      const int zeroIndex = hasZero ? 2 : 0;
      if (zeroIndex != index) {
        index = zeroIndex;
        continue;
      }
    }
    ApplySection(out, s, d, index == 0 && d.negative, fs);
    return;
  }
}

}  // namespace

std::string FormatFloat(std::string_view fmt, double value) { return FormatFloat(fmt, value, FormatSettings()); }
std::string FormatFloat(std::string_view fmt, double value, const TFormatSettings& fs) {
  std::string out;
  auto general = [&] { AppendFloatF(out, value, ffGeneral, 15, 0, fs); };
  if (!std::isfinite(value)) {
    general();
    return out;
  }
  FormatPattern(
      out, fmt, value < 0 ? -1 : value > 0 ? 1 : 0, MaxDoublePrecision,
      [value](int p, int dec, TDecimal& d) { DoubleToDecimal(value, p, dec, d); }, general, fs);
  return out;
}

std::string FormatCurr(std::string_view fmt, Currency value) { return FormatCurr(fmt, value, FormatSettings()); }
std::string FormatCurr(std::string_view fmt, Currency value, const TFormatSettings& fs) {
  std::string out;
  auto general = [&] { AppendCurrF(out, value.scaled, ffGeneral, CurrencyPrecision, 0, fs); };
  const std::int64_t scaled = value.scaled;
  FormatPattern(
      out, fmt, scaled < 0 ? -1 : scaled > 0 ? 1 : 0, CurrencyPrecision,
      [scaled](int p, int dec, TDecimal& d) { CurrencyToDecimal(scaled, p, dec, d); }, general, fs);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Format
// ---------------------------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseInvalidFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void RaiseArgumentMissing(std::string_view fmt) {
  throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

class TFormatter {
 public:
  TFormatter(std::string_view fmt, const TVarRec* args, std::size_t count, const TFormatSettings& fs)
      : FFmt(fmt), FArgs(args), FCount(count), FFs(fs) {}

  std::string Run() {
    std::string out;
    if (FFmt.size() > 15) out.reserve(FFmt.size() + 16);  // short results stay in the string itself
    std::size_t i = 0;
    while (i < FFmt.size()) {
      const std::size_t pct = FFmt.find('%', i);
      if (pct == std::string_view::npos) {
        out.append(FFmt.substr(i));
        break;
      }
      out.append(FFmt.substr(i, pct - i));
      i = pct + 1;
      if (i < FFmt.size() && FFmt[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      i = Specifier(out, i);
    }
    return out;
  }

 private:
  std::string_view FFmt;
  const TVarRec* FArgs;
  std::size_t FCount;
  const TFormatSettings& FFs;
  std::size_t FNext = 0;  // index of the next argument

  const TVarRec& NextArg() {
    if (FNext >= FCount) RaiseArgumentMissing(FFmt);
    return FArgs[FNext++];
  }

  // A decimal number or "*" (the next argument, an integer); -1 when neither is there.
  int Number(std::size_t& i) {
    if (i < FFmt.size() && FFmt[i] == '*') {
      ++i;
      const TVarRec& a = NextArg();
      if (a.VType == vtInteger) return a.VInteger;
      if (a.VType == vtInt64 && a.VInt64 >= std::numeric_limits<int>::min() &&
          a.VInt64 <= std::numeric_limits<int>::max())
        return static_cast<int>(a.VInt64);
      RaiseInvalidFormat(FFmt);
    }
    if (i >= FFmt.size() || FFmt[i] < '0' || FFmt[i] > '9') return -1;
    int v = 0;
    while (i < FFmt.size() && FFmt[i] >= '0' && FFmt[i] <= '9') {
      if (v > 100000000) RaiseInvalidFormat(FFmt);
      v = v * 10 + (FFmt[i++] - '0');
    }
    return v;
  }

  std::size_t Specifier(std::string& out, std::size_t i) {
    int n = Number(i);
    if (i < FFmt.size() && FFmt[i] == ':') {
      FNext = n < 0 ? 0 : static_cast<std::size_t>(n);
      ++i;
      n = -1;
    }
    bool left = false;
    if (n < 0 && i < FFmt.size() && FFmt[i] == '-') {
      left = true;
      ++i;
    }
    if (n < 0) n = Number(i);
    const int width = n;
    int prec = -1;
    if (i < FFmt.size() && FFmt[i] == '.') {
      ++i;
      prec = Number(i);
      if (prec < 0) prec = 0;
    }
    if (i >= FFmt.size()) RaiseInvalidFormat(FFmt);
    const char type = static_cast<char>(FFmt[i] | 0x20);  // lower case for letters
    ++i;
    const std::size_t start = out.size();
    Convert(out, type, prec);
    if (width > 0) {
      const std::size_t len = Utf8Length(std::string_view(out).substr(start));
      if (len < static_cast<std::size_t>(width)) {
        if (left)
          out.append(width - len, ' ');
        else
          out.insert(start, width - len, ' ');
      }
    }
    return i;
  }

  // A Variant argument becomes the kind that `type` asks for; `text` holds a converted string.
  const TVarRec& Resolve(const TVarRec& a, char type, TVarRec& converted, std::string& text) {
    if (a.VType != vtVariant) return a;
    bool ok;
    if (type == 'd' || type == 'u' || type == 'x') {
      std::int64_t v;
      ok = a.VVariant->FormatAsInteger(v);
      converted = TVarRec(static_cast<long long>(v));
    } else if (type == 's') {
      ok = a.VVariant->FormatAsString(text);
      converted = TVarRec(std::string_view(text));
    } else {
      double v;
      ok = a.VVariant->FormatAsFloat(v);
      converted = TVarRec(v);
    }
    if (!ok) RaiseInvalidFormat(FFmt);
    return converted;
  }

  void Convert(std::string& out, char type, int prec) {
    if (FNext < FCount && FArgs[FNext].VType == vtVariant && type != 'p') {
      TVarRec converted(0);
      std::string text;
      const TVarRec& resolved = Resolve(FArgs[FNext], type, converted, text);
      TFormatter one(FFmt, &resolved, 1, FFs);
      one.Convert(out, type, prec);
      ++FNext;
      return;
    }
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (FNext >= FCount) RaiseArgumentMissing(FFmt);
        const TVarRec& a = FArgs[FNext];
        if (a.VType != vtInteger && a.VType != vtInt64) RaiseInvalidFormat(FFmt);
        ++FNext;
        const bool is64 = a.VType == vtInt64;
        const std::int64_t v = is64 ? a.VInt64 : a.VInteger;
        std::uint64_t magnitude;
        if (type == 'd') {
          if (v < 0) out += '-';
          magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        } else {
          magnitude = is64 ? static_cast<std::uint64_t>(v) : static_cast<std::uint32_t>(v);
        }
        if (type == 'x') return AppendHex(out, magnitude, prec);
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
        for (int k = static_cast<int>(r.ptr - buf); k < prec; ++k) out += '0';
        out.append(buf, r.ptr);
        return;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (FNext >= FCount) RaiseArgumentMissing(FFmt);
        const TVarRec& a = FArgs[FNext];
        if (a.VType != vtExtended && a.VType != vtCurrency) RaiseInvalidFormat(FFmt);
        ++FNext;
        TFloatFormat format;
        int precision, digits;
        switch (type) {
          case 'e': format = ffExponent, precision = prec < 0 ? 15 : prec, digits = 3; break;
          case 'g': format = ffGeneral, precision = prec < 0 ? 15 : prec, digits = 3; break;
          case 'f': format = ffFixed, precision = MaxDoublePrecision, digits = prec < 0 ? 2 : prec; break;
          case 'n': format = ffNumber, precision = MaxDoublePrecision, digits = prec < 0 ? 2 : prec; break;
          default:
            format = ffCurrency, precision = MaxDoublePrecision, digits = prec < 0 ? FFs.CurrencyDecimals : prec;
            break;
        }
        if (a.VType == vtExtended)
          AppendFloatF(out, a.VExtended, format, precision, digits, FFs);
        else
          AppendCurrF(out, a.VCurrency, format,
                      format == ffGeneral || format == ffExponent ? Clamp(precision, 1, CurrencyPrecision)
                                                                  : CurrencyPrecision,
                      digits, FFs);
        return;
      }
      case 's': {
        if (FNext >= FCount) RaiseArgumentMissing(FFmt);
        const TVarRec& a = FArgs[FNext];
        std::string_view text;
        if (a.VType == vtString)
          text = a.VString;
        else if (a.VType == vtChar)
          text = std::string_view(&a.VChar, 1);
        else
          RaiseInvalidFormat(FFmt);
        ++FNext;
        if (prec >= 0) text = text.substr(0, Utf8Offset(text, static_cast<std::size_t>(prec)));
        out.append(text);
        return;
      }
      case 'p': {
        if (FNext >= FCount) RaiseArgumentMissing(FFmt);
        const TVarRec& a = FArgs[FNext];
        if (a.VType != vtPointer) RaiseInvalidFormat(FFmt);
        ++FNext;
        AppendHex(out, reinterpret_cast<std::uintptr_t>(a.VPointer), 2 * sizeof(void*));
        return;
      }
      default:
        RaiseInvalidFormat(FFmt);
    }
  }
};

}  // namespace

std::string FormatArgs(std::string_view fmt, const TVarRec* args, std::size_t count, const TFormatSettings& fs) {
  return TFormatter(fmt, args, count, fs).Run();
}

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return FormatArgs(fmt, args.begin(), args.size(), FormatSettings());
}

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args, const TFormatSettings& fs) {
  return FormatArgs(fmt, args.begin(), args.size(), fs);
}

// ---------------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Integers as the host reads them: blanks, sign, decimal or "$"/"0x" hexadecimal. Hexadecimal
// may use the full width of the type (its bit pattern), decimal must fit the signed range.
bool ParseInteger(std::string_view s, int bits, std::int64_t& value) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  std::uint64_t u = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), u, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  const std::uint64_t unsignedMax = bits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  const std::uint64_t signedMax = unsignedMax >> 1;
  if (base == 16) {
    if (u > unsignedMax) return false;
    std::int64_t v = bits == 64 ? static_cast<std::int64_t>(u) : static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
    value = negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v;
    if (bits == 32) value = static_cast<std::int32_t>(value);
    return true;
  }
  if (u > signedMax + (negative ? 1 : 0)) return false;
  value = negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
  return true;
}

[[noreturn]] void RaiseInvalidInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

[[noreturn]] void RaiseInvalidFloat(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

// The parts of a decimal number: sign, digits without the separator, the position of the point
// among them and the exponent. Rejects anything else.
struct TNumberText {
  bool negative = false;
  std::string digits;  // may be long: "0.000...1"
  int pointPos = 0;    // digits before the decimal point
  int exponent = 0;
  enum { Number, NaN, Inf } kind = Number;
};

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

bool ScanNumberText(std::string_view s, char decimalSep, TNumberText& n) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  s = s.substr(b, e - b);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
  const std::string_view rest = s.substr(i);
  if (SameAscii(rest, "INF")) {
    n.kind = TNumberText::Inf;
    return true;
  }
  if (SameAscii(rest, "NAN") && i == 0) {
    n.kind = TNumberText::NaN;
    return true;
  }
  bool anyDigit = false, point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      n.digits += c;
      if (!point) ++n.pointPos;
    } else if (c == decimalSep && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i >= s.size()) return false;
    int v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min(v * 10 + (s[i] - '0'), 100000);
    n.exponent = expNegative ? -v : v;
  }
  return i == s.size();
}

}  // namespace

bool TryStrToInt(std::string_view s, int& value) {
  std::int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(std::string_view s) {
  int v;
  if (!TryStrToInt(s, v)) RaiseInvalidInteger(s);
  return v;
}

int StrToIntDef(std::string_view s, int defaultValue) {
  int v;
  return TryStrToInt(s, v) ? v : defaultValue;
}

bool TryStrToInt64(std::string_view s, std::int64_t& value) { return ParseInteger(s, 64, value); }

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v;
  if (!ParseInteger(s, 64, v)) RaiseInvalidInteger(s);
  return v;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t defaultValue) {
  std::int64_t v;
  return ParseInteger(s, 64, v) ? v : defaultValue;
}

bool TryStrToFloat(std::string_view s, double& value) { return TryStrToFloat(s, value, FormatSettings()); }
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
  TNumberText n;
  if (!ScanNumberText(s, fs.DecimalSeparator, n)) return false;
  if (n.kind == TNumberText::NaN) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (n.kind == TNumberText::Inf) {
    value = n.negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  // Rebuild as "digitsE<exp>" for from_chars, which is exact and locale-free.
  std::string text = n.digits;
  text += 'e';
  text += IntToStr(static_cast<std::int64_t>(n.exponent) - (static_cast<std::int64_t>(n.digits.size()) - n.pointPos));
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow is an error; underflow gives zero.
    const bool allZero = n.digits.find_first_not_of('0') == std::string::npos;
    const int magnitude = n.pointPos + n.exponent;
    if (!allZero && magnitude > 0) return false;
    v = 0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = n.negative ? -v : v;
  return true;
}

double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings()); }
double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) RaiseInvalidFloat(s);
  return v;
}

double StrToFloatDef(std::string_view s, double defaultValue) { return StrToFloatDef(s, defaultValue, FormatSettings()); }
double StrToFloatDef(std::string_view s, double defaultValue, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(s, v, fs) ? v : defaultValue;
}

bool TryStrToCurr(std::string_view s, Currency& value) { return TryStrToCurr(s, value, FormatSettings()); }
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs) {
  TNumberText n;
  if (!ScanNumberText(s, fs.DecimalSeparator, n) || n.kind != TNumberText::Number) return false;
  // The digit that stands at 10^-k is digits[pointPos + exponent - 1 + k]; accumulate down to
  // 10^-4 and round on the next digit.
  const std::int64_t intDigits = static_cast<std::int64_t>(n.pointPos) + n.exponent;
  std::uint64_t acc = 0;
  constexpr std::uint64_t limit = 9223372036854775807ull;
  const std::int64_t last = intDigits + 4;  // digits that make up the scaled value
  for (std::int64_t k = 0; k < last; ++k) {
    const int digit = k < static_cast<std::int64_t>(n.digits.size()) ? n.digits[k] - '0' : 0;
    if (acc > (limit - digit) / 10) return false;
    acc = acc * 10 + digit;
  }
  if (last >= 0 && last < static_cast<std::int64_t>(n.digits.size()) && n.digits[last] >= '5') {
    if (acc == limit) return false;
    ++acc;
  }
  if (acc > limit) return false;
  value = Currency::FromScaled(n.negative ? -static_cast<std::int64_t>(acc) : static_cast<std::int64_t>(acc));
  return true;
}

Currency StrToCurr(std::string_view s) { return StrToCurr(s, FormatSettings()); }
Currency StrToCurr(std::string_view s, const TFormatSettings& fs) {
  Currency c;
  if (!TryStrToCurr(s, c, fs)) RaiseInvalidFloat(s);
  return c;
}

}  // namespace dvl
