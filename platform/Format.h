// Number formatting and parsing with the host framework's rules: Format, IntToStr, IntToHex,
// FloatToStr, FloatToStrF, FormatFloat, CurrToStr, FormatCurr and the StrTo... conversions.
//
// Floating-point values are formatted from their 18-significant-digit decimal representation
// (exact digits from std::to_chars), rounded half away from zero on those digits to the
// precision or the decimals asked for. So FloatToStr shows 15 significant digits, 0.125 with two
// decimals gives "0.13" and the double nearest 1.005 (1.00499999999999989...) with two decimals
// gives "1.00". A value that rounds to zero is written without a minus sign. No C-locale
// function is used; separators come from the TFormatSettings passed or the thread's current one.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace dvl {

// One argument of Format, as the host's "array of const" carries it. It refers to string data
// without copying; build it inside the call expression (Format("%s", {name})).
enum TVarRecType : std::uint8_t {
  vtInteger,   // 32-bit integer (int, short, ...)
  vtInt64,     // 64-bit integer (int64_t, unsigned, unsigned 64-bit as its bit pattern)
  vtExtended,  // floating point
  vtCurrency,  // Currency
  vtString,    // text (std::string, std::string_view, const char*)
  vtChar,      // one character
  vtBoolean,   // bool (no Format conversion accepts it, as in the host)
  vtPointer,   // untyped pointer (%p)
  vtVariant,   // a value converted by the specifier that takes it (TVarRecValue)
};

// A dynamically typed argument (a Variant): Format asks it for the kind its specifier needs, as
// the host converts Variant arguments (%d %u %x an integer, %e %f %g %n %m a float, %s a text).
// Each returns false when the value does not convert, which Format reports as an incompatible
// argument.
class TVarRecValue {
 public:
  virtual bool FormatAsInteger(std::int64_t& value) const = 0;
  virtual bool FormatAsFloat(double& value) const = 0;
  virtual bool FormatAsString(std::string& value) const = 0;

 protected:
  ~TVarRecValue() = default;
};

struct TVarRec {
  TVarRecType VType;
  union {
    std::int32_t VInteger;
    std::int64_t VInt64;
    double VExtended;
    std::int64_t VCurrency;  // Currency::scaled
    char VChar;
    bool VBoolean;
    const void* VPointer;
    const TVarRecValue* VVariant;
  };
  std::string_view VString;

  TVarRec(int v) : VType(vtInteger), VInteger(v) {}
  TVarRec(unsigned v) : VType(vtInt64), VInt64(v) {}
  TVarRec(long v) : VType(vtInt64), VInt64(v) {}
  TVarRec(unsigned long v) : VType(vtInt64), VInt64(static_cast<std::int64_t>(v)) {}
  TVarRec(long long v) : VType(vtInt64), VInt64(v) {}
  TVarRec(unsigned long long v) : VType(vtInt64), VInt64(static_cast<std::int64_t>(v)) {}
  TVarRec(double v) : VType(vtExtended), VExtended(v) {}
  TVarRec(float v) : VType(vtExtended), VExtended(v) {}
  TVarRec(long double v) : VType(vtExtended), VExtended(static_cast<double>(v)) {}
  TVarRec(Currency v) : VType(vtCurrency), VCurrency(v.scaled) {}
  TVarRec(char v) : VType(vtChar), VChar(v) {}
  TVarRec(bool v) : VType(vtBoolean), VBoolean(v) {}
  TVarRec(const char* v) : VType(vtString), VInt64(0), VString(v ? std::string_view(v) : std::string_view()) {}
  TVarRec(std::string_view v) : VType(vtString), VInt64(0), VString(v) {}
  TVarRec(const std::string& v) : VType(vtString), VInt64(0), VString(v) {}
  TVarRec(const void* v) : VType(vtPointer), VPointer(v) {}
  TVarRec(std::nullptr_t) : VType(vtPointer), VPointer(nullptr) {}
  TVarRec(const TVarRecValue& v) : VType(vtVariant), VVariant(&v) {}
};

// Format(fmt, {args}): specifiers "%" [index ":"] ["-"] [width] ["." prec] type, where index,
// width and prec may be "*" (taken from the next argument, which must be an integer) and type is
// one of (any case):
//   d  integer in decimal; prec = minimum digits (zero padded after the sign)
//   u  integer as unsigned (32 bits for vtInteger, 64 for vtInt64)
//   x  integer in upper-case hexadecimal; prec = minimum digits
//   e  float "-d.ddd...E+ddd", prec = significant digits (default 15), exponent of 3+ digits
//   f  float fixed, prec = decimals (default 2)
//   g  float general, prec = significant digits (default 15)
//   n  like f with thousand separators
//   m  money: CurrencyString, CurrencyFormat / NegCurrFormat, prec overrides CurrencyDecimals
//   p  pointer as 16 upper-case hexadecimal digits
//   s  text (or a character); prec = maximum characters
// and "%%" gives "%". Width pads with blanks on the left, or on the right after "-"; a negative
// width from "*" means no padding. Widths and lengths count code points.
// Raises EConvertError "Format '<fmt>' invalid or incompatible with argument" for a bad specifier
// or an argument of the wrong kind (integers are not floats, as in the host), and
// "No argument for format '<fmt>'" when the arguments run out.
std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args);
std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args, const TFormatSettings& fs);
// The same with the arguments in a range (for callers that assemble them at run time).
std::string FormatArgs(std::string_view fmt, const TVarRec* args, std::size_t count, const TFormatSettings& fs);

// Integers.
std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint64_t value);
// Upper-case hexadecimal with at least `digits` digits; a negative value shows its two's
// complement in the width of its type (IntToHex(-1, 2) == "FFFFFFFF" for an int).
std::string IntToHex64(std::uint64_t bits, int digits);
template <std::integral T>
std::string IntToHex(T value, int digits) {
  if constexpr (sizeof(T) <= 4)
    return IntToHex64(static_cast<std::uint32_t>(value), digits);
  else
    return IntToHex64(static_cast<std::uint64_t>(value), digits);
}

// "00" to "99" back to back: number writers put two digits per division.
extern const char DigitPairs[201];

// Floating point.
enum TFloatFormat : std::uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ffGeneral, 15 significant digits, exponent without padding: "0.1", "1E15", "1E-5", "-2.5".
// NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);
// The shortest text that reads back as the same double, laid out as FloatToStr lays out its
// digits (fixed up to the number of digits held or 15, else "1.2345678901234568E17"): every
// digit kept, the largest and smallest doubles included; negative zero is "-0.0" so that readers
// that take "-0" for an integer keep its sign. NaN and infinities as FloatToStr.
std::string FloatToStrShortest(double value);
std::string FloatToStrShortest(double value, const TFormatSettings& fs);
// precision: significant digits (1..18); digits: for ffGeneral/ffExponent the minimum exponent
// digits (0..4), for ffFixed/ffNumber/ffCurrency the decimals (0..18). ffFixed and ffNumber fall
// back to ffGeneral when the value has more integer digits than precision.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);
// Pattern formatting: "#", "0", ".", ",", "E+00"/"E-"/"e+"/"e-", '...' and "..." literals, up
// to three sections "positive;negative;zero" (an empty negative or zero section uses the
// positive one; an empty positive section or pattern gives FloatToStr). A value that rounds to
// zero uses the zero section. With one section a negative value gets a leading "-".
std::string FormatFloat(std::string_view fmt, double value);
std::string FormatFloat(std::string_view fmt, double value, const TFormatSettings& fs);

// Currency (exact digits of the scaled integer).
std::string CurrToStr(Currency value);  // general format: "1234.5", "-0.0001"
std::string CurrToStr(Currency value, const TFormatSettings& fs);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs);
std::string FormatCurr(std::string_view fmt, Currency value);
std::string FormatCurr(std::string_view fmt, Currency value, const TFormatSettings& fs);

// Parsing. Integers: optional blanks before, "+"/"-", decimal digits or "$"/"0x" hexadecimal
// ("$FFFFFFFF" is -1 as a 32-bit integer); nothing may follow. Errors raise EConvertError
// "'<text>' is not a valid integer value"; out-of-range values are errors too.
int StrToInt(std::string_view s);
int StrToIntDef(std::string_view s, int defaultValue);
bool TryStrToInt(std::string_view s, int& value);
std::int64_t StrToInt64(std::string_view s);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t defaultValue);
bool TryStrToInt64(std::string_view s, std::int64_t& value);

// Floats: blanks around, "+"/"-", digits with the DecimalSeparator, optional exponent "E[+-]dd";
// also "NAN", "INF", "-INF". Errors raise EConvertError "'<text>' is not a valid floating point
// value" (also for overflow; underflow gives 0).
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& fs);
double StrToFloatDef(std::string_view s, double defaultValue);
double StrToFloatDef(std::string_view s, double defaultValue, const TFormatSettings& fs);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs);

// Currency: the same syntax, converted exactly and rounded half away from zero to 4 decimals.
Currency StrToCurr(std::string_view s);
Currency StrToCurr(std::string_view s, const TFormatSettings& fs);
bool TryStrToCurr(std::string_view s, Currency& value);
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs);

}  // namespace dvl
