/*
 * Moves values between a dataset's cursor, its fields and whatever watches the dataset. A field
 * reads and writes a tagged value by index: while a record is being edited or inserted the value
 * lives in the dataset's buffer, otherwise it comes from the derived class's cursor, and Post
 * hands the buffer on for storing. Changes travel as events from the dataset to its data sources
 * and on to their links; a detail dataset listens on the same path and re-reads when its master
 * moves. Opening binds fields to definitions by name, so names and membership are fixed while a
 * dataset is open.
 */
#include "platform/DB.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Rtti.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// One shared null, returned by reference, so that a reader can hold a reference to a value even
// when there is no dataset, no binding or no current record.
const TFieldValue& NullValue() {
  static const TFieldValue v;
  return v;
}

// A fixed-point text taken apart: the sign, the integer digits without leading zeros (empty
// for zero) and the fraction digits.
struct TDecimalParts {
  bool Negative = false;
  // Both are views into the text given to SplitDecimal, so that text must outlive the parts.
  std::string_view Whole, Fraction;
};

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// "-12.50", "+.5", "7." and "0012": digits on at least one side of an optional '.'.
bool SplitDecimal(std::string_view s, TDecimalParts& parts) {
  std::size_t i = 0;
  // Negative is written only when a sign is present, so the parts must arrive freshly constructed.
  // Either sign is stepped over, but only '-' sets the flag.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) parts.Negative = s[i++] == '-';
  const std::size_t wholeStart = i;
  while (i < s.size() && IsDigitChar(s[i])) ++i;
  std::size_t wholeEnd = i;
  std::size_t fractionStart = i, fractionEnd = i;
  if (i < s.size() && s[i] == '.') {
    fractionStart = ++i;
    while (i < s.size() && IsDigitChar(s[i])) ++i;
    fractionEnd = i;
  }
  // Anything left over fails the whole text: "1e5" stops at the 'e' and "1.234,56" at the comma.
  // The second test refuses texts without a digit, such as "", "-" and ".".
  if (i != s.size() || (wholeEnd == wholeStart && fractionEnd == fractionStart)) return false;
  // Leading zeros are dropped, so "0012" gives the whole part "12" and "0.5" an empty one.
  // Trailing zeros of the fraction are kept.
  std::size_t first = wholeStart;
  while (first < wholeEnd && s[first] == '0') ++first;
  parts.Whole = s.substr(first, wholeEnd - first);
  parts.Fraction = s.substr(fractionStart, fractionEnd - fractionStart);
  return true;
}

// The value scaled by 10 000 and rounded half away from zero; false when Currency cannot hold
// it. exact tells whether no digit other than zero was rounded away.
bool DecimalToScaled(const TDecimalParts& parts, std::int64_t& scaled, bool& exact) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : parts.Whole) {
    // Tested before the multiplication, so nothing overflows. The limit works out at
    // 92233720368546, which makes 922337203685469 the largest whole part accepted; scaled by 10
    // 000 it still leaves room for the four decimals and the rounding step.
    if (value > (kMax / Currency::Scale - 9) / 10) return false;
    value = value * 10 + (c - '0');
  }
  value *= Currency::Scale;
  // The weight of the next decimal: 1000, 100, 10, then 1. "12.34567" starts at 120000, collects
  // 3456 from four digits, and the 7 rounds it up to 123457 with exact set to false.
  std::int64_t unit = Currency::Scale;
  exact = true;
  bool roundUp = false;
  for (std::size_t k = 0; k < parts.Fraction.size(); ++k) {
    const int digit = parts.Fraction[k] - '0';
    if (k < 4) {
      unit /= 10;
      value += digit * unit;
    } else {
      // The fifth decimal alone decides the rounding. The sign is applied only after it, which
      // makes halves go away from zero: "-0.00005" becomes -1 scaled, not 0.
      if (k == 4) roundUp = digit >= 5;
      if (digit != 0) exact = false;
    }
  }
  if (roundUp) ++value;
  scaled = parts.Negative ? -value : value;
  return true;
}

// A vkDecimal text as a double (the nearest one).
double DecimalToDouble(const std::string& s) {
  // SetDecimalText stores its text without a plus sign and with a '.', the form from_chars reads
  // whatever the locale. When from_chars fails it leaves d alone, so the result is then 0.
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

// A vkDecimal text with the run's decimal separator.
std::string DecimalWithSeparator(std::string s) {
  const char separator = FormatSettings().DecimalSeparator;
  if (separator != '.' && separator != '\0') {
    const std::size_t at = s.find('.');
    if (at != std::string::npos) s[at] = separator;
  }
  return s;
}

// A new integer kind has to be added here, in IntegerRange and in IntegerVarType together;
// GetAsVariant and SetAsVariant rely on the three agreeing.
bool IsIntegerType(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
    case ftLongWord: case ftShortint: case ftByte:
      return true;
    default:
      return false;
  }
}

bool IsDateType(TFieldType t) {
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp || t == ftOraTimeStamp;
}

// The range an integer kind can hold.
void IntegerRange(TFieldType t, std::int64_t& lo, std::int64_t& hi) {
  switch (t) {
    case ftSmallint: lo = -32768; hi = 32767; break;
    case ftWord: lo = 0; hi = 65535; break;
    case ftShortint: lo = -128; hi = 127; break;
    case ftByte: lo = 0; hi = 255; break;
    case ftLongWord: lo = 0; hi = 4294967295LL; break;
    case ftInteger: case ftAutoInc: lo = std::numeric_limits<std::int32_t>::min(); hi = std::numeric_limits<std::int32_t>::max(); break;
    // Large integers land here, but so does a kind that is no integer at all, which is why
    // GetAsVariant also asks IsIntegerType before using the range.
    default: lo = std::numeric_limits<std::int64_t>::min(); hi = std::numeric_limits<std::int64_t>::max(); break;
  }
}

// Picks the variant kind of the same width and sign as the field. The number must already be known
// to fit, which GetAsVariant checks against IntegerRange.
TVarType IntegerVarType(TFieldType t) {
  switch (t) {
    case ftSmallint: return varSmallint;
    case ftWord: return varWord;
    case ftShortint: return varShortInt;
    case ftByte: return varByte;
    case ftLongWord: return varLongWord;
    case ftInteger: case ftAutoInc: return varInteger;
    default: return varInt64;
  }
}

// A text in the current settings or with '.' as the decimal point (how databases and files
// write numbers).
bool ParseFloat(std::string_view s, double& v) {
  // The run's own settings come first, so a text that could be read both ways gets the meaning
  // they give it. The second try clears the thousand separator so that it cannot compete with the
  // '.'.
  if (TryStrToFloat(s, v)) return true;
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = '\0';
  return TryStrToFloat(s, v, fs);
}

// The same two tries in the same order as ParseFloat, but straight into a Currency; c counts only
// when the result is true.
bool ParseCurrency(std::string_view s, Currency& c) {
  if (TryStrToCurr(s, c)) return true;
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = '\0';
  return TryStrToCurr(s, c, fs);
}

// Ignores case and surrounding blanks. On a text it does not know, b stays as it was, so a caller
// must look at the result first.
bool ParseBoolean(std::string_view s, bool& b) {
  const std::string t = Trim(s);
  if (SameText(t, "true") || SameText(t, "t") || SameText(t, "yes") || SameText(t, "y") || t == "1") {
    b = true;
    return true;
  }
  if (SameText(t, "false") || SameText(t, "f") || SameText(t, "no") || SameText(t, "n") || t == "0") {
    b = false;
    return true;
  }
  return false;
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

std::string_view FieldTypeName(TFieldType t) {
  static const char* const names[] = {
      "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
      "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
      "FmtMemo", "ParadoxOle", "dBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString",
      "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant",
      "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd", "FixedWideChar", "WideMemo",
      "OraTimeStamp", "OraInterval", "LongWord", "ShortInt", "Byte", "Extended", "Connection",
      "Params", "Stream", "TimeStampOffset", "Object", "Single"};
  // The names are looked up by enum value. This catches a missing or surplus name, but not two in
  // the wrong order, so a new kind needs its name at the matching position.
  static_assert(std::size(names) == ftSingle + 1);
  return t <= ftSingle ? names[t] : "Unknown";
}

bool IsBlobFieldType(TFieldType t) {
  switch (t) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
      return true;
    default:
      return false;
  }
}

// Reads database and ISO texts without regard to the format settings, so stored values mean the
// same under any locale. The field type decides what is kept: a time field gets the fraction of a
// day, a date field the whole day, others both.
bool TryISOTextToDateTime(std::string_view s, TFieldType type, TDateTime& value) {
  if (type == ftTime) {
    // "hh:mm", "hh:mm:ss", "hh:mm:ss.fff"; a full date-time keeps only its time.
    TDateTime full;
    // Longer than a bare date, so it may be a full date-time. "12:30:15.250" has 12 characters and
    // is tried here as well; if the ISO reader refuses it, the time reader below takes over.
    if (s.size() > 10 && TryISO8601ToDateTime(s, full)) {
      value = full - std::floor(full);
      return true;
    }
    int h = 0, m = 0, sec = 0, ms = 0;
    std::size_t i = 0;
    // Reads exactly the given number of digits and moves i past them. The length is checked first,
    // so a text that ends early fails instead of being read beyond its end.
    auto number = [&](int digits, int& out) {
      if (i + static_cast<std::size_t>(digits) > s.size()) return false;
      out = 0;
      for (int k = 0; k < digits; ++k, ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
      }
      return true;
    };
    // The order of the tests matters: i is compared with the size before s[i++] reads the colon.
    // The seconds may be missing, in which case sec and ms stay 0.
    if (!number(2, h) || i >= s.size() || s[i++] != ':' || !number(2, m)) return false;
    if (i < s.size()) {
      if (s[i++] != ':' || !number(2, sec)) return false;
      if (i < s.size()) {
        if (s[i++] != '.') return false;
        // The fraction is weighted 100, 10, 1 and then 0, so ".25" gives 250 ms and ".1239" gives
        // 123. Digits after the third are still checked, but add nothing.
        int scale = 100;
        for (; i < s.size(); ++i) {
          if (s[i] < '0' || s[i] > '9') return false;
          ms += (s[i] - '0') * scale;
          scale /= 10;
        }
      }
    }
    return TryEncodeTime(h, m, sec, ms, value);
  }
  // The two layouts databases write ("yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss") directly, the
  // rest of ISO 8601 through the general reader. Each character's digit value is taken once
  // (a non-digit gives one above 9) and the fields are built from them without a loop.
  const char* const c = s.data();
  // A character below '0' wraps round to a huge unsigned number, so the single comparison with 9
  // rejects characters on both sides of the digits. There is no bounds check here; the size test
  // below has to come first.
  const auto digit = [c](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(c[at]) - '0'); };
  // The length is tested before the separators, because c[4] to c[16] exist only in texts of these
  // sizes.
  if ((s.size() == 10 || (s.size() == 19 && (c[10] == ' ' || c[10] == 'T') && c[13] == ':' && c[16] == ':')) &&
      c[4] == '-' && c[7] == '-') {
    const unsigned y0 = digit(0), y1 = digit(1), y2 = digit(2), y3 = digit(3);
    const unsigned mo0 = digit(5), mo1 = digit(6), d0 = digit(8), d1 = digit(9);
    if (y0 <= 9 && y1 <= 9 && y2 <= 9 && y3 <= 9 && mo0 <= 9 && mo1 <= 9 && d0 <= 9 && d1 <= 9) {
      TDateTime day, time = 0;
      // With digits in all places but no such day, as in "2023-02-30", the answer is final. A text
      // with a non-digit in the date goes on to the general reader instead.
      if (!TryEncodeDate(static_cast<int>(y0 * 1000 + y1 * 100 + y2 * 10 + y3), static_cast<int>(mo0 * 10 + mo1),
                         static_cast<int>(d0 * 10 + d1), day))
        return false;
      // A date field needs only the day, so its time digits are not looked at.
      if (s.size() == 19 && type != ftDate) {
        const unsigned h0 = digit(11), h1 = digit(12), mi0 = digit(14), mi1 = digit(15);
        const unsigned s0 = digit(17), s1 = digit(18);
        if (h0 > 9 || h1 > 9 || mi0 > 9 || mi1 > 9 || s0 > 9 || s1 > 9 ||
            !TryEncodeTime(static_cast<int>(h0 * 10 + h1), static_cast<int>(mi0 * 10 + mi1),
                           static_cast<int>(s0 * 10 + s1), 0, time))
          return false;
      }
      // Before day zero the time part counts as a magnitude: 06:00 on day -1 is -1.25, not -0.75.
      // Hence the time is subtracted from a negative day.
      value = day + (day < 0 ? -time : time);
      return true;
    }
  }
  if (!TryISO8601ToDateTime(s, value)) return false;
  if (type == ftDate) value = std::floor(value);
  return true;
}

// ---------------------------------------------------------------------------------------
// TField

TField::TField(TComponent* owner, TFieldType dataType) : TComponent(owner), FDataType(dataType) {}

// Takes the field out of its dataset's list, so that no dangling pointer stays there.
// TFields::Clear resets FDataSet before deleting, and this step is then skipped.
TField::~TField() {
  if (FDataSet != nullptr) FDataSet->FFields.Remove(this);
}

// Both datasets must be closed, because opening fixes the value indexes the fields are bound to.
// FDataSet is not assigned here: Remove clears it and Add sets it.
void TField::SetDataSet(TDataSet* ds) {
  if (ds == FDataSet) return;
  if ((FDataSet != nullptr && FDataSet->Active()) || (ds != nullptr && ds->Active()))
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  if (FDataSet != nullptr) FDataSet->FFields.Remove(this);
  if (ds != nullptr) ds->FFields.Add(this);
}

// Opening binds a field to its definition by name, so a rename on an open dataset would leave the
// field reading the column of its old name.
void TField::SetFieldName(const std::string& name) {
  if (FDataSet != nullptr && FDataSet->Active())
    throw EDatabaseError("Cannot perform this operation on an open dataset");
  FFieldName = name;
}

// A label equal to the current field name is stored as empty rather than as a copy of the name.
void TField::SetDisplayLabel(const std::string& s) { FDisplayLabel = s == FFieldName ? std::string() : s; }

int TField::Index() const { return FDataSet != nullptr ? FDataSet->FFields.IndexOf(this) : -1; }

// SetData does not ask this. It tests the read-only flag and the state itself, and the dataset's
// own permission was checked when editing or inserting began.
bool TField::CanModify() const {
  return !FReadOnly && FDataSet != nullptr && FDataSet->CanModify();
}

const TFieldValue& TField::LookUpData() const {
  if (FDataSet == nullptr || FValueIndex < 0) return NullValue();
  // A pointer is kept, not a copy, together with the stamp of the dataset at that moment. Moves
  // and data events raise the stamp, which marks the pointer as out of date.
  FCachedValue = &FDataSet->FieldData(FValueIndex);
  FCachedStamp = FDataSet->FRecordStamp;
  return *FCachedValue;
}

// Throws every time, so the conversions that end on it have no return value behind it.
void TField::RaiseConvert(std::string_view what) const {
  throw EConvertError(std::string(what) + " for field '" + FFieldName + "'");
}

// Null and an empty text both come back as an empty string; ask IsNull to tell them apart. Text
// and bytes take the default branch and are returned as stored.
std::string TField::GetAsString() const {
  const TFieldValue& v = Data();
  switch (v.Kind) {
    case TFieldValue::vkNull: return {};
    case TFieldValue::vkBoolean: return v.I ? "True" : "False";
    case TFieldValue::vkInteger: return IntToStr(v.I);
    case TFieldValue::vkFloat: return FloatToStr(v.F);
    case TFieldValue::vkCurrency: return CurrToStr(Currency::FromScaled(v.I));
    case TFieldValue::vkDateTime: return DateTimeToStr(v.F);
    case TFieldValue::vkDecimal: return DecimalWithSeparator(v.S);
    default: return v.S;
  }
}

std::int64_t TField::GetAsLargeInt() const {
  const TFieldValue& v = Data();
  switch (v.Kind) {
    case TFieldValue::vkNull: return 0;
    case TFieldValue::vkBoolean: case TFieldValue::vkInteger: return v.I;
    // Halves go to the even neighbour here too under the default rounding mode: 2.5 gives 2 and
    // 3.5 gives 4.
    case TFieldValue::vkCurrency: return static_cast<std::int64_t>(std::nearbyint(Currency::FromScaled(v.I).ToDouble()));
    case TFieldValue::vkFloat: case TFieldValue::vkDateTime: case TFieldValue::vkDecimal: {
      const double f = v.Kind == TFieldValue::vkDecimal ? DecimalToDouble(v.S) : v.F;
      const double r = std::nearbyint(f);  // the host rounds half to even
      // The limits lie just inside the 64-bit range, since casting a double beyond it is
      // undefined. Written as a negated test so that a NaN, which fails both comparisons, is
      // refused too.
      if (!(r >= -9.2e18 && r <= 9.2e18)) RaiseConvert(Quoted(FloatToStr(f)) + " is not a valid integer value");
      return static_cast<std::int64_t>(r);
    }
    default: {
      std::int64_t i;
      // A text has to be an integer as it stands: "2.5" raises an error, although the float value
      // 2.5 is rounded.
      if (TryStrToInt64(Trim(v.S), i)) return i;
      RaiseConvert(Quoted(v.S) + " is not a valid integer value");
    }
  }
}

// Raises an error instead of cutting off high bits: 3000000000 fits an ftLongWord field but not an
// int, and has to be read through GetAsLargeInt.
int TField::AsInteger() const {
  const std::int64_t v = GetAsLargeInt();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    RaiseConvert(IntToStr(v) + " is not a valid integer value");
  return static_cast<int>(v);
}

double TField::GetAsFloat() const {
  const TFieldValue& v = Data();
  switch (v.Kind) {
    case TFieldValue::vkNull: return 0;
    case TFieldValue::vkBoolean: case TFieldValue::vkInteger: return static_cast<double>(v.I);
    case TFieldValue::vkCurrency: return Currency::FromScaled(v.I).ToDouble();
    case TFieldValue::vkFloat: case TFieldValue::vkDateTime: return v.F;
    case TFieldValue::vkDecimal: return DecimalToDouble(v.S);
    default: {
      double d;
      if (ParseFloat(Trim(v.S), d)) return d;
      RaiseConvert(Quoted(v.S) + " is not a valid floating point value");
    }
  }
}

Currency TField::GetAsCurrency() const {
  const TFieldValue& v = Data();
  switch (v.Kind) {
    case TFieldValue::vkNull: return {};
    case TFieldValue::vkCurrency: return Currency::FromScaled(v.I);
    case TFieldValue::vkText: {
      Currency c;
      if (ParseCurrency(Trim(v.S), c)) return c;
      RaiseConvert(Quoted(v.S) + " is not a valid currency value");
    }
    case TFieldValue::vkBytes: RaiseConvert("A binary value is not a valid currency value");
    case TFieldValue::vkDecimal: {
      // Rounded to four decimals from the digits themselves, not through a double.
      TDecimalParts parts;
      std::int64_t scaled;
      bool exact;
      // A vkDecimal may hold more than Currency can, so this can fail on size. If it fits, it is
      // rounded: "12.34567" gives 12.3457.
      if (SplitDecimal(v.S, parts) && DecimalToScaled(parts, scaled, exact)) return Currency::FromScaled(scaled);
      RaiseConvert(Quoted(v.S) + " is not a valid currency value");
    }
    // Boolean, integer, float and date-time values come here and go through a double; the other
    // kinds are dealt with above.
    default: return Currency::FromDouble(GetAsFloat());
  }
}

bool TField::GetAsBoolean() const {
  const TFieldValue& v = Data();
  switch (v.Kind) {
    case TFieldValue::vkNull: return false;
    // For a currency this tests the scaled number, so 0.0001 is stored as 1 and counts as true.
    case TFieldValue::vkBoolean: case TFieldValue::vkInteger: case TFieldValue::vkCurrency: return v.I != 0;
    case TFieldValue::vkFloat: case TFieldValue::vkDateTime: return v.F != 0;
    case TFieldValue::vkDecimal: return DecimalToDouble(v.S) != 0;
    default: {
      bool b;
      if (ParseBoolean(v.S, b)) return b;
      RaiseConvert(Quoted(v.S) + " is not a valid boolean value");
    }
  }
}

TDateTime TField::GetAsDateTime() const {
  const TFieldValue& v = Data();
  switch (v.Kind) {
    case TFieldValue::vkNull: return 0;
    case TFieldValue::vkFloat: case TFieldValue::vkDateTime: return v.F;
    // A plain number is taken as a count of days, with the time in the fraction where there is
    // one.
    case TFieldValue::vkInteger: return static_cast<double>(v.I);
    case TFieldValue::vkDecimal: return DecimalToDouble(v.S);
    case TFieldValue::vkText: {
      TDateTime d;
      const std::string t = Trim(v.S);
      // The ISO form is tried first, so a text from a database does not depend on the local date
      // order. Only a text it refuses is read by the format settings.
      if (TryISOTextToDateTime(t, FDataType, d) || TryStrToDateTime(t, d)) return d;
      RaiseConvert(Quoted(v.S) + " is not a valid date and time");
    }
    default: RaiseConvert("The value is not a valid date and time");
  }
}

// Text and bytes are returned as stored; other kinds give the bytes of their text form, so a null
// gives an empty array.
TBytes TField::AsBytes() const {
  const TFieldValue& v = Data();
  if (v.Kind == TFieldValue::vkText || v.Kind == TFieldValue::vkBytes) return TBytes(v.S.begin(), v.S.end());
  const std::string s = GetAsString();
  return TBytes(s.begin(), s.end());
}

Variant TField::GetAsVariant() const {
  const TFieldValue& v = Data();
  switch (v.Kind) {
    case TFieldValue::vkNull: return Null();
    case TFieldValue::vkBoolean: return Variant(v.I != 0);
    case TFieldValue::vkInteger: {
      std::int64_t lo, hi;
      IntegerRange(FDataType, lo, hi);
      // A number outside the field's declared range is passed on as a 64-bit variant instead of
      // being cut down: 40000 found in an ftSmallint field stays 40000.
      if (IsIntegerType(FDataType) && v.I >= lo && v.I <= hi) return Variant::FromInteger(v.I, IntegerVarType(FDataType));
      return Variant(v.I);
    }
    case TFieldValue::vkFloat: return Variant(v.F);
    case TFieldValue::vkCurrency: return Variant(Currency::FromScaled(v.I));
    case TFieldValue::vkDateTime: return Variant::FromDateTime(v.F);
    case TFieldValue::vkBytes: return Variant(TBytes(v.S.begin(), v.S.end()));
    // A variant has no kind for more digits than Currency holds: the nearest double.
    case TFieldValue::vkDecimal: return Variant(DecimalToDouble(v.S));
    default: return Variant(v.S);
  }
}

std::string TField::GetText(bool /*displayText*/) const { return GetAsString(); }

std::string TField::TextOf(bool displayText) const {
  // A handler replaces the field's own formatting completely. It starts with an empty text, so a
  // handler that leaves it alone shows nothing.
  if (!OnGetText) return GetText(displayText);
  std::string text;
  OnGetText(const_cast<TField&>(*this), text, displayText);
  return text;
}

void TFieldValue::SetSourceText(std::string_view s) {
  Kind = vkText;
  // Records that S no longer matches the source's bytes. Only the repaired text is kept in this
  // value.
  Repaired = !IsValidUtf8(s);
  if (Repaired) S = RepairUtf8(s);
  else S.assign(s);
}

// Chooses the smallest form that loses nothing: "12.50" becomes a Currency scaled to 125000, while
// "12.34567" stays as text. When the text is no decimal number the result is false and the value
// is unchanged.
bool TFieldValue::SetDecimalText(std::string_view s) {
  TDecimalParts parts;
  if (!SplitDecimal(s, parts)) return false;
  std::int64_t scaled;
  bool exact;
  // Exactness looks at digits, not at length, so "1.50000" still becomes a Currency.
  if (DecimalToScaled(parts, scaled, exact) && exact) {
    SetCurrency(Currency::FromScaled(scaled));
    return true;
  }
  Kind = vkDecimal;
  Repaired = false;
  // The text is rebuilt in one form, without a plus sign or leading zeros and with a digit before
  // the point: "+.123450" is stored as "0.123450". The parts are still views of the argument, so s
  // must not be a view of this value's own S, which is emptied here.
  S.clear();
  if (parts.Negative) S += '-';
  if (parts.Whole.empty()) S += '0';
  S.append(parts.Whole);
  if (!parts.Fraction.empty()) {
    S += '.';
    S.append(parts.Fraction);
  }
  return true;
}

// The table is built on the first call, and later calls are a single array read. Kinds that are
// not listed give false, while ftUnknown and ftVariant are deliberately in the list.
bool TField::HoldsTextOrBytes(TFieldType type) {
  static const auto table = [] {
    std::array<bool, 256> t{};
    for (TFieldType k : {ftString, ftWideString, ftFixedChar, ftFixedWideChar, ftMemo, ftWideMemo, ftFmtMemo,
                         ftGuid, ftUnknown, ftVariant, ftBytes, ftVarBytes, ftBlob, ftGraphic, ftTypedBinary,
                         ftOraBlob, ftOraClob, ftParadoxOle, ftDBaseOle})
      t[k] = true;
    return t;
  }();
  return table[type];
}

// The setters from here on have one shape: wrap the argument in a value of the matching kind and
// pass it to SetData, where the right to change the record is checked. Field classes convert and
// check ranges first, then come back here.
void TField::SetAsStringImpl(std::string_view s) {
  TFieldValue v;
  v.SetSourceText(s);
  SetData(v);
}

void TField::SetAsLargeIntImpl(std::int64_t i) {
  TFieldValue v;
  v.SetInteger(i);
  SetData(v);
}

void TField::SetAsFloatImpl(double d) {
  TFieldValue v;
  v.SetFloat(d);
  SetData(v);
}

void TField::SetAsCurrencyImpl(Currency c) {
  TFieldValue v;
  v.SetCurrency(c);
  SetData(v);
}

void TField::SetAsBooleanImpl(bool b) {
  TFieldValue v;
  v.SetBoolean(b);
  SetData(v);
}

void TField::SetAsDateTimeImpl(TDateTime d) {
  TFieldValue v;
  v.SetDateTime(d);
  SetData(v);
}

void TField::SetAsBytes(const TBytes& b) {
  TFieldValue v;
  v.SetBytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  SetData(v);
}

void TField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) return Clear();
  // A string goes to the field's text setter whatever the field type, so that the field class
  // applies its own parsing, and blank text can become null there.
  if (v.IsStr()) return SetAsString(v.StringRef());
  // Bytes are stored unchanged only in blob and byte fields; other fields get them as text.
  if (v.VarType() == (varArray | varByte)) {
    if (IsBlobFieldType(FDataType) || FDataType == ftBytes || FDataType == ftVarBytes) return SetAsBytes(v.AsBytes());
    return SetAsString(VarToStr(v));
  }
  if (IsIntegerType(FDataType)) return SetAsLargeInt(v.AsInt64());
  switch (FDataType) {
    case ftBoolean: return SetAsBoolean(v.AsBool());
    case ftFloat: case ftCurrency: case ftSingle: case ftExtended: return SetAsFloat(v.AsDouble());
    // A variant that is not a string passes through Currency even for ftFMTBcd, and so keeps four
    // decimals. A string has taken the text path above, where further digits survive.
    case ftBCD: case ftFMTBcd: return SetAsCurrency(v.AsCurrency());
    default:
      if (IsDateType(FDataType)) return SetAsDateTime(v.AsDateTime());
      return SetAsString(VarToStr(v));
  }
}

// Writing null is a write like the others: the dataset must be in edit or insert mode and the
// field must not be read-only.
void TField::Clear() { SetData(TFieldValue()); }

// The gate for field writes. All checks come before the buffer is touched, so a refused write
// changes nothing. A closed dataset is caught by the first check, since its fields have the value
// index -1.
void TField::SetData(const TFieldValue& v) {
  if (FDataSet == nullptr || FValueIndex < 0) throw EDatabaseError("Field '" + FFieldName + "' has no dataset");
  if (FReadOnly) throw EDatabaseError("Field '" + FFieldName + "' cannot be modified");
  if (FDataSet->FState != dsEdit && FDataSet->FState != dsInsert)
    FDataSet->DatabaseError("Dataset not in edit or insert mode");
  // The index is the position of the field's definition, not its place among the fields, which may
  // be fewer or in another order.
  FDataSet->FBuffer[static_cast<std::size_t>(FValueIndex)] = v;
  // Sent after the write, so that listeners already read the new value, and raises the stamp that
  // marks cached values as old.
  FDataSet->DataEvent(deFieldChange, this);
}

// ---------------------------------------------------------------------------------------
// Field classes

TStringField::TStringField(TComponent* owner, TFieldType t) : TField(owner, t) { FSize = 20; }

TGuidField::TGuidField(TComponent* owner) : TStringField(owner, ftGuid) { FSize = 38; }

TNumericField::TNumericField(TComponent* owner, TFieldType t) : TField(owner, t) { SetAlignment(taRightJustify); }

// An empty edit format falls back to the display format. The result may still be empty, and the
// caller then uses its own default layout.
const std::string& TNumericField::FormatFor(bool displayText) const {
  return displayText || FEditFormat.empty() ? FDisplayFormat : FEditFormat;
}

TIntegerField::TIntegerField(TComponent* owner, TFieldType t) : TNumericField(owner, t) {}

int TIntegerField::DefaultWidth() const { return FDataType == ftLargeint ? 15 : 10; }

std::string TIntegerField::GetAsString() const {
  const TFieldValue& v = Data();
  if (v.Kind == TFieldValue::vkNull) return {};
  if (v.Kind == TFieldValue::vkInteger) return IntToStr(v.I);
  // A text from the source is shown as it is, even when it is no integer, so merely displaying a
  // record does not raise an error.
  if (v.Kind == TFieldValue::vkText) return v.S;
  return IntToStr(GetAsLargeInt());
}

std::string TIntegerField::GetText(bool displayText) const {
  const TFieldValue& v = Data();
  const std::string& fmt = FormatFor(displayText);
  if (v.IsNull() || v.Kind == TFieldValue::vkText || fmt.empty()) return GetAsString();
  return FormatFloat(fmt, static_cast<double>(GetAsLargeInt()));
}

void TIntegerField::SetAsStringImpl(std::string_view s) {
  const std::string t = Trim(s);
  // Blank text means null, not zero.
  if (t.empty()) return Clear();
  std::int64_t i;
  if (!TryStrToInt64(t, i)) RaiseConvert(Quoted(s) + " is not a valid integer value");
  SetAsLargeIntImpl(i);
}

void TIntegerField::SetAsLargeIntImpl(std::int64_t v) {
  std::int64_t lo, hi;
  IntegerRange(FDataType, lo, hi);
  // Two zeros mean that no limits are set. Otherwise both replace the kind's range as a pair, so a
  // minimum of -10 with a maximum of 0 allows -10 to 0.
  if (FMinValue != 0 || FMaxValue != 0) {
    lo = FMinValue;
    hi = FMaxValue;
  }
  if (v < lo || v > hi)
    throw EDatabaseError(IntToStr(v) + " is not a valid value for field '" + FieldName() +
                         "'. The allowed range is " + IntToStr(lo) + " to " + IntToStr(hi));
  TField::SetAsLargeIntImpl(v);
}

void TIntegerField::SetAsFloatImpl(double v) {
  const double r = std::nearbyint(v);
  // Guards the cast below and refuses NaN as well. The field's own, usually narrower range is
  // checked next, in SetAsLargeIntImpl.
  if (!(r >= -9.2e18 && r <= 9.2e18)) RaiseConvert(Quoted(FloatToStr(v)) + " is not a valid integer value");
  SetAsLargeIntImpl(static_cast<std::int64_t>(r));
}

TFloatField::TFloatField(TComponent* owner, TFieldType t) : TNumericField(owner, t) {}

std::string TFloatField::GetAsString() const {
  const TFieldValue& v = Data();
  if (v.IsNull()) return {};
  if (v.Kind == TFieldValue::vkText) return v.S;
  return FloatToStr(GetAsFloat());
}

std::string TFloatField::GetText(bool displayText) const {
  const TFieldValue& v = Data();
  if (v.IsNull() || v.Kind == TFieldValue::vkText) return GetAsString();
  const double d = GetAsFloat();
  const std::string& fmt = FormatFor(displayText);
  // An explicit format wins over the currency flag, and the flag over the general layout. With the
  // flag set, the text for editing uses ffFixed, so that the currency symbol does not get in the
  // way of typing.
  if (!fmt.empty()) return FormatFloat(fmt, d);
  if (FCurrency)
    return FloatToStrF(d, displayText ? ffCurrency : ffFixed, FPrecision, FormatSettings().CurrencyDecimals);
  return FloatToStrF(d, ffGeneral, FPrecision, 0);
}

void TFloatField::SetAsStringImpl(std::string_view s) {
  const std::string t = Trim(s);
  if (t.empty()) return Clear();
  double d;
  if (!ParseFloat(t, d)) RaiseConvert(Quoted(s) + " is not a valid floating point value");
  SetAsFloatImpl(d);
}

void TFloatField::SetAsFloatImpl(double v) { TField::SetAsFloatImpl(v); }

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) { SetCurrency(true); }

TBCDField::TBCDField(TComponent* owner, TFieldType t) : TNumericField(owner, t) { FSize = 4; }

int TBCDField::DefaultWidth() const { return FPrecision > 0 ? FPrecision + 1 : 10; }

std::string TBCDField::GetAsString() const {
  const TFieldValue& v = Data();
  if (v.IsNull()) return {};
  if (v.Kind == TFieldValue::vkText) return v.S;
  // Shown from its own digits. Going through GetAsCurrency would round to four decimals or fail on
  // a number too large for it.
  if (v.Kind == TFieldValue::vkDecimal) return DecimalWithSeparator(v.S);
  return CurrToStr(GetAsCurrency());
}

std::string TBCDField::GetText(bool displayText) const {
  const TFieldValue& v = Data();
  if (v.IsNull() || v.Kind == TFieldValue::vkText) return GetAsString();
  const std::string& fmt = FormatFor(displayText);
  if (v.Kind == TFieldValue::vkDecimal) {
    // A display format shows the digits it asks for; without one every digit is shown.
    if (!fmt.empty()) return FormatFloat(fmt, DecimalToDouble(v.S));
    return GetAsString();
  }
  const Currency c = GetAsCurrency();
  if (!fmt.empty()) return FormatCurr(fmt, c);
  if (FCurrency) return CurrToStrF(c, displayText ? ffCurrency : ffFixed, FormatSettings().CurrencyDecimals);
  return CurrToStrF(c, ffGeneral, 0);
}

void TBCDField::SetAsStringImpl(std::string_view s) {
  const std::string t = Trim(s);
  if (t.empty()) return Clear();
  // Only ftFMTBcd keeps more than four decimals. An ftBCD field goes straight to the Currency
  // reader below.
  if (FDataType == ftFMTBcd) {
    // Any number of digits, with the run's decimal separator or a point.
    std::string plain = t;
    const char separator = FormatSettings().DecimalSeparator;
    // The separator is turned into a point only when the text has none. With a comma as separator
    // "1234,56789" becomes "1234.56789" and is stored digit for digit; "1.234,56" is left alone,
    // SetDecimalText refuses it, and ParseCurrency gets its turn.
    if (separator != '.' && separator != '\0' && plain.find('.') == std::string::npos) {
      const std::size_t at = plain.find(separator);
      if (at != std::string::npos) plain[at] = '.';
    }
    TFieldValue v;
    if (v.SetDecimalText(plain)) return SetData(v);
  }
  Currency c;
  if (!ParseCurrency(t, c)) RaiseConvert(Quoted(s) + " is not a valid BCD value");
  SetAsCurrencyImpl(c);
}

void TBCDField::SetAsLargeIntImpl(std::int64_t v) {
  // Compared by division, before the multiplication by 10 000 could overflow: whole numbers up to
  // 922337203685477 pass, and the same below zero.
  if (v > std::numeric_limits<std::int64_t>::max() / Currency::Scale || v < std::numeric_limits<std::int64_t>::min() / Currency::Scale)
    RaiseConvert(IntToStr(v) + " is not a valid BCD value");
  SetAsCurrencyImpl(Currency::FromScaled(v * Currency::Scale));
}

void TBCDField::SetAsFloatImpl(double v) {
  // Scaled by 10 000 this limit is 9.2e18, still within 64 bits. The negated form also refuses
  // NaN.
  if (!(std::fabs(v) < 9.2e14)) RaiseConvert(Quoted(FloatToStr(v)) + " is not a valid BCD value");
  SetAsCurrencyImpl(Currency::FromDouble(v));
}

void TBCDField::SetAsCurrencyImpl(Currency v) { TField::SetAsCurrencyImpl(v); }

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}

std::string TBooleanField::DisplayValues() const { return FTrueText + ";" + FFalseText; }

// Splits at the first semicolon, so "Yes;No" gives "Yes" and "No", and a later semicolon belongs
// to the second text. Both sides must be non-empty; otherwise an error is raised and the old texts
// stay.
void TBooleanField::SetDisplayValues(const std::string& s) {
  const auto semi = s.find(';');
  if (semi == std::string::npos || semi == 0 || semi + 1 == s.size())
    throw EDatabaseError("Invalid DisplayValues " + Quoted(s) + " for field '" + FieldName() +
                         "': expected \"TrueText;FalseText\"");
  FTrueText = s.substr(0, semi);
  FFalseText = s.substr(semi + 1);
}

int TBooleanField::DefaultWidth() const {
  return static_cast<int>(std::max(Utf8Length(FTrueText), Utf8Length(FFalseText)));
}

std::string TBooleanField::GetAsString() const {
  const TFieldValue& v = Data();
  if (v.IsNull()) return {};
  if (v.Kind == TFieldValue::vkText) {
    bool b;
    // A source's own spelling such as "t" or "1" is shown with the display texts; a text that is
    // no boolean is shown unchanged.
    if (!ParseBoolean(v.S, b)) return v.S;
    return b ? FTrueText : FFalseText;
  }
  return GetAsBoolean() ? FTrueText : FFalseText;
}

void TBooleanField::SetAsStringImpl(std::string_view s) {
  const std::string t = Trim(s);
  // Has to come before the comparison below, since an empty text is a leading part of any text and
  // would count as true.
  if (t.empty()) return Clear();
  // As the host: the text may be any leading part of either display text.
  auto starts = [&](const std::string& full) { return t.size() <= full.size() && AnsiSameText(full.substr(0, t.size()), t); };
  // The true text is tried first and wins when both begin alike. With "Yes" and "No", "y" gives
  // true and "n" false; "1" or "true" match neither and are left to ParseBoolean.
  if (starts(FTrueText)) return SetAsBooleanImpl(true);
  if (starts(FFalseText)) return SetAsBooleanImpl(false);
  bool b;
  if (ParseBoolean(t, b)) return SetAsBooleanImpl(b);
  RaiseConvert(Quoted(s) + " is not a valid boolean value");
}

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType t) : TField(owner, t) {}

std::string TDateTimeField::GetText(bool displayText) const {
  const TFieldValue& v = Data();
  if (v.IsNull()) return {};
  if (v.Kind == TFieldValue::vkText) {
    TDateTime d;
    // A text that is not in ISO form is shown as it came instead of raising an error while a
    // record is displayed.
    if (!TryISOTextToDateTime(Trim(v.S), FDataType, d)) return v.S;
  }
  // For a text this reads it a second time and succeeds, because the same reader has just accepted
  // it.
  const TDateTime d = GetAsDateTime();
  // The display format is left out of the text for editing, which follows the format settings that
  // SetAsStringImpl also uses for reading.
  if (displayText && !FDisplayFormat.empty()) return FormatDateTime(FDisplayFormat, d);
  switch (FDataType) {
    case ftDate: return FormatDateTime(FormatSettings().ShortDateFormat, d);
    case ftTime: return FormatDateTime(FormatSettings().LongTimeFormat, d);
    default: return FormatDateTime("c", d);
  }
}

Variant TDateTimeField::GetAsVariant() const {
  const TFieldValue& v = Data();
  if (v.IsNull()) return Null();
  if (v.Kind == TFieldValue::vkText) {
    TDateTime d;
    // A text that cannot be read as a date is handed over as a string variant, so its content is
    // not lost.
    if (!TryISOTextToDateTime(Trim(v.S), FDataType, d)) return Variant(v.S);
  }
  return Variant::FromDateTime(GetAsDateTime());
}

void TDateTimeField::SetAsStringImpl(std::string_view s) {
  const std::string t = Trim(s);
  if (t.empty()) return Clear();
  TDateTime d;
  bool ok = TryISOTextToDateTime(t, FDataType, d);
  // Only a text that is not ISO is read by the local settings, with the reader that fits the kind
  // of field.
  if (!ok) {
    switch (FDataType) {
      case ftDate: ok = TryStrToDate(t, d); break;
      case ftTime: ok = TryStrToTime(t, d); break;
      default: ok = TryStrToDateTime(t, d); break;
    }
  }
  if (!ok) RaiseConvert(Quoted(s) + " is not a valid date and time");
  SetAsDateTimeImpl(d);
}

// For example, 45000.75 becomes 45000 in a date field and 0.75 in a time field; other kinds keep
// it whole.
void TDateTimeField::SetAsDateTimeImpl(TDateTime v) {
  // A date field keeps the day, a time field the time of day.
  if (FDataType == ftDate) v = std::floor(v);
  else if (FDataType == ftTime) v = v - std::floor(v);
  TField::SetAsDateTimeImpl(v);
}

TBinaryField::TBinaryField(TComponent* owner, TFieldType t) : TField(owner, t) { FSize = 16; }

// Shows the kind in place of the bytes, for instance "(BYTES)". A null shows as empty text, unlike
// in a blob field, which names its kind even then.
std::string TBinaryField::GetText(bool displayText) const {
  if (!displayText || IsNull()) return GetAsString();
  return "(" + AnsiUpperCase(FieldTypeName(FDataType)) + ")";
}

// Stored as bytes, without trimming and without the UTF-8 repair of SetSourceText. An empty text
// is therefore not turned into null by this method.
void TBinaryField::SetAsStringImpl(std::string_view s) {
  TFieldValue v;
  v.SetBytes(s);
  SetData(v);
}

TBlobField::TBlobField(TComponent* owner, TFieldType t) : TField(owner, t) {}

std::string TBlobField::GetText(bool displayText) const {
  if (!displayText) return GetAsString();
  // The kind's name in parentheses, in capitals when the field holds a value ("(MEMO)"),
  // as it is written ("(Memo)") for an empty one.
  const std::string text = "(" + std::string(FieldTypeName(FDataType)) + ")";
  return IsNull() ? text : AnsiUpperCase(text);
}

// Yields a byte array even when the value arrived as text; a memo yields a string instead.
Variant TBlobField::GetAsVariant() const {
  const TFieldValue& v = Data();
  if (v.IsNull()) return Null();
  return Variant(TBytes(v.S.begin(), v.S.end()));
}

void TBlobField::SetAsStringImpl(std::string_view s) {
  TFieldValue v;
  v.SetBytes(s);
  SetData(v);
}

Variant TMemoField::GetAsVariant() const {
  const TFieldValue& v = Data();
  if (v.IsNull()) return Null();
  return Variant(v.S);
}

// Names TField's version on purpose: a memo is stored as text, with invalid UTF-8 repaired, and
// not as raw bytes the way TBlobField does it.
void TMemoField::SetAsStringImpl(std::string_view s) { TField::SetAsStringImpl(s); }

// The new field belongs to no dataset yet. TFields::Add attaches it, and from then on
// TFields::Clear will delete it.
TField* CreateFieldOfType(TComponent* owner, TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: return new TStringField(owner, t);
    case ftWideString: case ftFixedWideChar: return new TWideStringField(owner, t);
    case ftGuid: return new TGuidField(owner);
    case ftSmallint: return new TSmallintField(owner);
    case ftWord: return new TWordField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftLargeint: return new TLargeintField(owner);
    case ftInteger: case ftShortint: case ftByte: case ftLongWord: return new TIntegerField(owner, t);
    case ftFloat: case ftSingle: case ftExtended: return new TFloatField(owner, t);
    case ftCurrency: return new TCurrencyField(owner);
    case ftBCD: case ftFMTBcd: return new TBCDField(owner, t);
    case ftBoolean: return new TBooleanField(owner);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: return new TDateTimeField(owner, t);
    case ftBytes: return new TBytesField(owner);
    case ftVarBytes: return new TVarBytesField(owner);
    case ftMemo: case ftFmtMemo: case ftOraClob: return new TMemoField(owner, t);
    case ftWideMemo: return new TWideMemoField(owner);
    case ftGraphic: return new TGraphicField(owner);
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return new TBlobField(owner, t);
    // Kinds without a class of their own, ftVariant or ftUnknown for example, get the plain field
    // with its general conversions.
    default: return new TField(owner, t);
  }
}

// ---------------------------------------------------------------------------------------
// TFields

TField* TFields::Fields(int i) const {
  if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + IntToStr(i) + ")");
  return FList[static_cast<std::size_t>(i)];
}

// Ignores case and returns the first match, or null when there is none; FieldByName raises an
// error instead.
TField* TFields::FindField(std::string_view name) const {
  for (TField* f : FList)
    if (AnsiSameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
  if (TField* f = FindField(name)) return *f;
  const std::string msg = "Field '" + std::string(name) + "' not found";
  // DatabaseError throws and puts the dataset's name in front of the message. The line below is
  // reached only by a list without a dataset.
  if (FDataSet != nullptr) FDataSet->DatabaseError(msg);
  throw EDatabaseError(msg);
}

int TFields::IndexOf(const TField* f) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == f) return static_cast<int>(i);
  return -1;
}

// Moves the field here from another dataset if need be. Adding a field that is already listed
// keeps its place and makes no second entry.
void TFields::Add(TField* f) {
  if (f->FDataSet != nullptr && f->FDataSet != FDataSet) f->FDataSet->FFields.Remove(f);
  if (IndexOf(f) < 0) FList.push_back(f);
  f->FDataSet = FDataSet;
  f->FCachedStamp = 0;  // a value kept from another dataset is not this one's
}

// Detaches the field without deleting it. With the index at -1 reads give null and writes raise an
// error, until the field is added again and the dataset opened.
void TFields::Remove(TField* f) {
  const int i = IndexOf(f);
  if (i >= 0) FList.erase(FList.begin() + i);
  f->FDataSet = nullptr;
  f->FValueIndex = -1;
  f->FFieldNo = 0;
}

void TFields::Clear() {
  while (!FList.empty()) {
    TField* f = FList.back();
    FList.pop_back();
    // Cut off before the deletion, so that the field's destructor does not go looking for itself
    // in this list. Clear deletes the fields, so pointers to them must not be used afterwards.
    f->FDataSet = nullptr;
    delete f;
  }
}

// ---------------------------------------------------------------------------------------
// TFieldDefs

TField* TFieldDef::CreateField(TComponent* owner) const {
  TField* f = CreateFieldOfType(owner, FDataType);
  f->SetFieldName(FName);
  // A string field takes the size even when it is 0, replacing the 20 its constructor set. Other
  // classes keep their own default unless a size is given.
  if (FSize > 0 || dynamic_cast<TStringField*>(f) != nullptr) f->SetSize(FSize);
  f->SetRequired(FRequired);
  // A float field keeps its default precision when none is defined, whereas a BCD field takes the
  // 0, which its DefaultWidth treats as unknown.
  if (auto* ff = dynamic_cast<TFloatField*>(f); ff != nullptr && FPrecision > 0) ff->SetPrecision(FPrecision);
  if (auto* bf = dynamic_cast<TBCDField*>(f)) bf->SetPrecision(FPrecision);
  return f;
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType t, int size, bool required) {
  // Names must differ by more than case, because fields find their definitions by name.
  if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate field name '" + name + "'");
  FItems.push_back(std::make_unique<TFieldDef>(name, t, size, required));
  // Counted after the insertion, so numbers start at 1. The returned reference survives later
  // additions, since each definition has its own allocation.
  FItems.back()->FFieldNo = Count();
  return *FItems.back();
}

TFieldDef& TFieldDefs::Items(int i) const {
  if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + IntToStr(i) + ")");
  return *FItems[static_cast<std::size_t>(i)];
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameText(FItems[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

// Does not return null: an unknown name raises an error, unlike in TFields::FindField.
TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  if (i < 0) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return FItems[static_cast<std::size_t>(i)].get();
}

void TFieldDefs::Update() {
  // Skipped while the dataset is open, because the bound fields and the edit buffer are indexed by
  // the position of the definitions.
  if (FDataSet != nullptr && !FDataSet->Active()) FDataSet->InternalInitFieldDefs();
}

void TFieldDefs::Assign(const TFieldDefs& other) {
  // Without this test Clear would empty the very list that is to be copied.
  if (&other == this) return;
  Clear();
  for (const auto& d : other.FItems) {
    TFieldDef& n = Add(d->Name(), d->DataType(), d->Size(), d->Required());
    n.SetPrecision(d->Precision());
  }
}

// ---------------------------------------------------------------------------------------
// TDataLink, TDataSource

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* ds) {
  if (ds == FDataSource) return;
  // Listed with the new source before leaving the old one, so that a failed allocation
  // leaves the link where it was.
  if (ds != nullptr) ds->FLinks.push_back(this);
  if (FDataSource != nullptr) std::erase(FDataSource->FLinks, this);
  FDataSource = ds;
  ActiveChanged();
}

TDataSet* TDataLink::DataSet() const { return FDataSource != nullptr ? FDataSource->DataSet() : nullptr; }

bool TDataLink::Active() const {
  TDataSet* ds = DataSet();
  return ds != nullptr && ds->Active() && FDataSource->Enabled();
}

TDataSource::TDataSource(TComponent* owner) : TComponent(owner), FDataSet(this) {}

TDataSource::~TDataSource() {
  try {
    SetDataSet(nullptr);
  } catch (...) {
    // A detail that cannot re-read without its master stays as it is.
  }
  // The links are not owned, only cut loose. The list is read afresh each round because a link may
  // change it when told, and each link loses its source before the call, so that it sees itself
  // without a dataset.
  while (!FLinks.empty()) {
    TDataLink* l = FLinks.back();
    FLinks.pop_back();
    l->FDataSource = nullptr;
    try {
      l->ActiveChanged();
    } catch (...) {
      // A detail that fails to re-read keeps what it shows; the link is cut all the same.
    }
  }
}

void TDataSource::SetDataSet(TDataSet* ds) {
  if (ds == FDataSet.Get()) return;
  // A dataset that has this source as its master would otherwise be its own master.
  // SetMasterSource makes the same test from the other side.
  if (ds != nullptr && ds->FMasterSource.Is(this))
    throw EDatabaseError("Circular datalinks are not allowed");
  // Listed with the new dataset and watching it before leaving the old one: a failed
  // allocation leaves the source where it was.
  if (ds != nullptr) ds->FSources.push_back(this);
  TDataSet* old = FDataSet.Get();
  try {
    FDataSet = ds;
  } catch (...) {
    if (ds != nullptr) ds->FSources.pop_back();
    throw;
  }
  if (old != nullptr) std::erase(old->FSources, this);
  DataEvent(deLayoutChange, nullptr, false);
}

void TDataSource::SetEnabled(bool e) {
  if (e == FEnabled) return;
  FEnabled = e;
  // The links are told either way, since TDataLink::Active depends on this flag. A copy is walked
  // because a link may leave the list when told.
  for (TDataLink* l : std::vector<TDataLink*>(FLinks)) l->ActiveChanged();
}

TDataSetState TDataSource::State() const {
  TDataSet* ds = FDataSet.Get();
  return ds != nullptr && FEnabled ? ds->State() : dsInactive;
}

void TDataSource::Notification(TComponent* c, TOperation op) {
  TComponent::Notification(c, op);
  // The dataset detaches its sources in its own destructor; this only covers a dataset
  // that goes without having done so.
  if (op == opRemove && FDataSet.Is(c)) FDataSet = nullptr;
}

// Passes an event first to the links and then to the source's own handlers. A disabled source
// passes on nothing.
void TDataSource::DataEvent(TDataEvent e, TField* field, bool controlsDisabled) {
  if (!FEnabled) return;
  const std::vector<TDataLink*> links(FLinks);  // a link may unlink itself while told
  for (TDataLink* l : links) {
    // An earlier link may have removed or destroyed this one. Only the pointer is compared here,
    // before it is followed.
    if (std::find(FLinks.begin(), FLinks.end(), l) == FLinks.end()) continue;
    // While controls are disabled, displays stay quiet but detail datasets still follow their
    // master.
    if (controlsDisabled && !l->IsDetailLink()) continue;
    switch (e) {
      case deLayoutChange: l->ActiveChanged(); break;
      case deDataSetScroll: l->DataSetScrolled(); break;
      case deDataSetChange: l->DataSetChanged(); break;
      case deFieldChange: case deRecordChange: l->RecordChanged(field); break;
      case deUpdateState: l->EditingChanged(); break;
      default: break;
    }
  }
  if (controlsDisabled) return;
  if (e == deUpdateState || e == deLayoutChange) {
    if (OnStateChange) OnStateChange(*this);
  }
  if (e == deDataSetScroll || e == deDataSetChange || e == deFieldChange || e == deRecordChange || e == deLayoutChange) {
    // The field is named only when a single field changed; a null tells the handler that the whole
    // record may be different.
    if (OnDataChange) OnDataChange(*this, e == deFieldChange ? field : nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// TDataSet

// The link through which a detail dataset hears its master move.
class TDataSet::TMasterLink : public TDataLink {
 public:
  explicit TMasterLink(TDataSet& detail) : FDetail(detail) {}

 protected:
  // Opening, re-reading and moving the master all make the detail re-read. Single field changes
  // are not handled here, so typing in the master has no effect on the detail until Post sends
  // deDataSetChange.
  void ActiveChanged() override { FDetail.MasterScrolled(); }
  void DataSetChanged() override { FDetail.MasterScrolled(); }
  void DataSetScrolled() override { FDetail.MasterScrolled(); }
  bool IsDetailLink() const override { return true; }

 private:
  TDataSet& FDetail;
};

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), FFields(this), FFieldDefs(this), FMasterSource(this) {}

TDataSet::~TDataSet() {
  // Sets csDestroying, which MasterScrolled tests, so that cutting the master link below does not
  // start a re-read on a half-destroyed object.
  Destroying();
  // Closing calls the derived class's cursor, which is gone by now: derived destructors
  // close first. What is left here is the base's own state.
  FState = dsInactive;
  // Each source takes itself out of the list before anything that can fail; the list
  // is read live, as a copy could fail to allocate here.
  while (!FSources.empty()) {
    TDataSource* src = FSources.back();
    try {
      src->SetDataSet(nullptr);
    } catch (...) {
    }
    // Normally the source has gone already. Removing it again makes sure that the loop ends even
    // when SetDataSet failed early.
    std::erase(FSources, src);
  }
  if (FMasterLink) FMasterLink->SetDataSource(nullptr);
  FFields.Clear();
}

// Throws every time, so callers use it as an exit. The component's name, if it has one, goes in
// front of the message.
void TDataSet::DatabaseError(const std::string& message) const {
  throw EDatabaseError(Name().empty() ? message : Name() + ": " + message);
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset");
}

// Tells the sources only about a real change. Open and Close set FState directly instead, and send
// one deLayoutChange when the rest is in place.
void TDataSet::SetState(TDataSetState s) {
  if (s == FState) return;
  FState = s;
  DataEvent(deUpdateState);
}

// Ties each field to the position of the definition with its name. With definitions A and B, a
// lone field "B" gets value index 1 and field number 2.
void TDataSet::BindFields() {
  for (TField* f : FFields) {
    const int i = FFieldDefs.IndexOf(f->FieldName());
    if (i < 0) DatabaseError("Field '" + f->FieldName() + "' not found");
    f->FValueIndex = i;
    f->FFieldNo = i + 1;
  }
}

void TDataSet::Open() {
  if (Active()) return;
  if (BeforeOpen) BeforeOpen(*this);
  // Fields present before opening were set up by the user of the dataset: they are bound but not
  // created, and they outlast Close.
  const bool hadFields = FFields.Count() > 0;
  try {
    InternalInitFieldDefs();
    if (!hadFields) {
      for (int i = 0; i < FFieldDefs.Count(); ++i) FFields.Add(FFieldDefs[i].CreateField(this));
      FDefaultFields = true;
    }
    BindFields();
    InternalOpen();
  } catch (...) {
    try {
      // Called even when InternalOpen failed halfway or was not reached, so a derived
      // InternalClose has to cope with a cursor that is not open.
      InternalClose();
    } catch (...) {
    }
    // Deletes only the fields made during this attempt; those that were there before are merely
    // unbound.
    if (!hadFields) FFields.Clear();
    for (TField* f : FFields) f->FValueIndex = -1;
    FDefaultFields = false;
    throw;
  }
  FState = dsBrowse;
  FBof = true;
  // On an empty dataset both flags are true, so a loop that runs until Eof does nothing.
  FEof = !InternalFirst();
  DataEvent(deLayoutChange);
  if (AfterOpen) AfterOpen(*this);
}

void TDataSet::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(*this);
  // Closing discards an unfinished edit. A caller who wants to keep it must call Post first.
  if (FState == dsEdit || FState == dsInsert) Cancel();
  InternalClose();
  FState = dsInactive;
  FBof = FEof = true;
  FBuffer.clear();
  // Fields made by Open are deleted here, so a pointer to one must not be kept across Close.
  if (FDefaultFields) {
    FFields.Clear();
    FDefaultFields = false;
  } else {
    for (TField* f : FFields) f->FValueIndex = -1;
  }
  DataEvent(deLayoutChange);
  if (AfterClose) AfterClose(*this);
}

// Where a value comes from depends on the state: the buffer during an edit or insert, null without
// a current record, and otherwise the derived class's cursor.
const TFieldValue& TDataSet::FieldData(int valueIndex) {
  if (FState == dsEdit || FState == dsInsert) return FBuffer[static_cast<std::size_t>(valueIndex)];
  if (FState == dsInactive || !InternalHasRecord()) return NullValue();
  return GetRecordValue(valueIndex);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Moving away stores a pending edit. If Post raises an error, the move does not take place and
  // the edit stays open.
  if (FState == dsEdit || FState == dsInsert) Post();
}

void TDataSet::AfterMove(bool moved) {
  ++FRecordStamp;  // a failed move may still leave the cursor off its record
  if (!moved) return;
  DataEvent(deDataSetScroll);
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::First() {
  CheckBrowseMode();
  FBof = true;
  FEof = !InternalFirst();
  AfterMove(true);
}

void TDataSet::Next() {
  CheckBrowseMode();
  // Eof becomes true only when a step fails. With three records, two calls after First reach the
  // last one with Eof still false; the third sets it, without a scroll event.
  if (FEof) return;
  const bool moved = InternalNext();
  if (moved) FBof = false;
  else FEof = true;
  AfterMove(moved);
}

void TDataSet::Prior() {
  CheckBrowseMode();
  if (FBof) return;
  const bool moved = InternalPrior();
  if (moved) FEof = false;
  else FBof = true;
  AfterMove(moved);
}

void TDataSet::Last() {
  CheckBrowseMode();
  const bool any = InternalLast();
  // Set at once, unlike in Next, which has to fail first. Bof is true only when there was no
  // record to go to.
  FEof = true;
  FBof = !any;
  AfterMove(true);
}

// Returns the signed number of records actually passed. From the second of three records MoveBy(5)
// reaches the third, fails on the next step and returns 1. Each step is a full Next or Prior with
// its events.
int TDataSet::MoveBy(int distance) {
  int moved = 0;
  for (; distance > 0 && !FEof; --distance) {
    Next();
    if (!FEof) ++moved;
  }
  for (; distance < 0 && !FBof; ++distance) {
    Prior();
    if (!FBof) --moved;
  }
  return moved;
}

// For cursors that only run forward: goes back to the start and steps up again. From record 5 it
// takes InternalFirst and three steps to reach 4, so the cost grows with the position.
bool TDataSet::InternalPrior() {
  const int n = InternalRecNo();
  if (n <= 1) return false;
  if (!InternalFirst()) return false;
  for (int i = 1; i < n - 1; ++i)
    if (!InternalNext()) return false;
  return true;
}

bool TDataSet::InternalLast() {
  // Goes on from the current record when there is one, and otherwise starts at the first; false
  // means there are no records.
  if (!InternalHasRecord() && !InternalFirst()) return false;
  while (InternalNext()) {
  }
  return true;
}

// A record being inserted counts, so the dataset is not empty then; a closed dataset is.
bool TDataSet::IsEmpty() const {
  return FState != dsInsert && (FState == dsInactive || !InternalHasRecord());
}

int TDataSet::RecordCount() {
  CheckActive();
  return InternalRecordCount();
}

int TDataSet::RecNo() {
  if (!Active() || FState == dsInsert) return -1;
  return InternalRecNo();
}

TBookmark TDataSet::GetBookmark() {
  if (!Active() || !InternalHasRecord() || FState == dsInsert) return {};
  return InternalGetBookmark();
}

void TDataSet::GotoBookmark(const TBookmark& b) {
  CheckBrowseMode();
  // An empty bookmark, as GetBookmark returns when there is no record, is ignored, though a
  // pending edit has been posted by then.
  if (b.empty()) return;
  if (!InternalGotoBookmark(b)) DatabaseError("Record not found");
  FBof = FEof = false;
  AfterMove(true);
}

bool TDataSet::BookmarkValid(const TBookmark& b) {
  return Active() && !b.empty() && InternalBookmarkValid(b);
}

void TDataSet::DisableControls() { ++FDisableCount; }

void TDataSet::EnableControls() {
  // Calls nest, and one Enable too many is ignored. When the last one comes, a single
  // deDataSetChange stands in for whatever was held back.
  if (FDisableCount == 0) return;
  if (--FDisableCount == 0 && FChangedWhileDisabled) {
    FChangedWhileDisabled = false;
    DataEvent(deDataSetChange);
  }
}

void TDataSet::DataEvent(TDataEvent e, TField* field) {
  // Raised before anyone is told, so that listeners do not read cached values from before the
  // change.
  ++FRecordStamp;
  const bool disabled = ControlsDisabled();
  if (disabled) FChangedWhileDisabled = true;
  // Walks a copy, since a handler may attach or detach sources. The disabled flag goes along
  // because detail links are still to be told.
  for (TDataSource* src : std::vector<TDataSource*>(FSources)) src->DataEvent(e, field, disabled);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

void TDataSet::StartInsert(bool appending) {
  CheckBrowseMode();
  CheckCanModify();
  // The buffer must be complete before the state changes, because from then on fields read and
  // write it.
  FBuffer.assign(static_cast<std::size_t>(ValueCount()), TFieldValue());
  InternalInitRecord(FBuffer);
  FAppending = appending;
  SetState(dsInsert);
  // Fired when the state is already dsInsert, so that the handler can assign default values to the
  // fields.
  if (OnNewRecord) OnNewRecord(*this);
}

// Both start the same way; the flag is just kept and handed to InternalPost, which can place the
// record accordingly.
void TDataSet::Append() { StartInsert(true); }
void TDataSet::Insert() { StartInsert(false); }

void TDataSet::Edit() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) return;
  CheckCanModify();
  if (!InternalHasRecord()) return StartInsert(false);  // as the host: editing nothing inserts
  // The record is copied while the state is still dsBrowse. Changes then stay in the copy, and
  // Cancel only has to drop it.
  FBuffer.resize(static_cast<std::size_t>(ValueCount()));
  for (int i = 0; i < ValueCount(); ++i) FBuffer[static_cast<std::size_t>(i)] = GetRecordValue(i);
  SetState(dsEdit);
}

void TDataSet::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert) DatabaseError("Dataset not in edit or insert mode");
  // Runs before the check for required fields, so a handler may still fill them in.
  if (BeforePost) BeforePost(*this);
  for (TField* f : FFields)
    if (f->Required() && f->FValueIndex >= 0 && FBuffer[static_cast<std::size_t>(f->FValueIndex)].IsNull())
      DatabaseError("Field '" + f->DisplayLabel() + "' must have a value");
  // Must come before the buffer and state are reset: if storing fails, the dataset stays in edit
  // or insert mode with the entered values intact.
  InternalPost(FBuffer, FState == dsInsert, FAppending);
  FBuffer.clear();
  FBof = FEof = false;
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  FBuffer.clear();
  SetState(dsBrowse);
  // Both flags are true when no record is left, as after cancelling an insert into an empty
  // dataset; otherwise both are false.
  FBof = FEof = !InternalHasRecord();
  DataEvent(deDataSetChange);
}

void TDataSet::Delete() {
  CheckActive();
  // A new record was never stored, so dropping the buffer is all there is to delete.
  if (FState == dsInsert) return Cancel();
  if (!InternalHasRecord()) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify();
  if (FState == dsEdit) Cancel();
  if (BeforeDelete) BeforeDelete(*this);
  InternalDelete();
  FBof = FEof = !InternalHasRecord();
  DataEvent(deDataSetChange);
  if (AfterDelete) AfterDelete(*this);
}

void TDataSet::AppendRecord(std::initializer_list<Variant> values) {
  Append();
  try {
    int i = 0;
    for (const Variant& v : values) {
      // Values go to the fields in list order. Too many raise an error, while missing ones leave
      // the rest of the new record as it was initialised.
      if (i >= FFields.Count()) DatabaseError("Too many values for the record (" + IntToStr(FFields.Count()) + " fields)");
      FFields[i++]->SetAsVariant(v);
    }
    Post();
  } catch (...) {
    // Does nothing if the record was already stored and a later handler raised the error, because
    // the state is then dsBrowse.
    Cancel();
    throw;
  }
}

// The defaults only raise an error for a read-only dataset and store nothing; a dataset that can
// be changed has to override this and InternalDelete.
void TDataSet::InternalPost(std::vector<TFieldValue>&, bool, bool) { CheckCanModify(); }
void TDataSet::InternalDelete() { CheckCanModify(); }
void TDataSet::InternalInitRecord(std::vector<TFieldValue>&) {}

void TDataSet::SetMasterSource(TDataSource* src) {
  if (src == FMasterSource.Get()) return;
  if (src != nullptr && src->DataSet() == this) DatabaseError("Circular datalinks are not allowed");
  if (!FMasterLink) FMasterLink = std::make_unique<TMasterLink>(*this);
  // Set before the link is moved, since moving it calls MasterScrolled at once and MasterChanged
  // should then find the new source.
  FMasterSource = src;
  FMasterLink->SetDataSource(src);
}

void TDataSet::MasterScrolled() {
  if (!Active() || ComponentState().Contains(csDestroying)) return;
  // A pending detail edit is stored before MasterChanged runs, while the detail still belongs to
  // the previous master record.
  if (FState == dsEdit || FState == dsInsert) Post();
  MasterChanged();
  Resync();
}

// Starts again at the first record and reports new data rather than a move, so AfterScroll is not
// fired.
void TDataSet::Resync() {
  FBof = true;
  FEof = !InternalFirst();
  DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------------------
// Published properties

DVL_PUBLISHED(TField) {
  // Values set by name pass through the same setters as in code, with their checks.
  // SetDisplayLabel compares the label with the field name of that moment, so the name should be
  // set first.
  p.Str("FieldName", &TField::FieldName, &TField::SetFieldName);
  p.Str("DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel);
  p.Int("DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth);
  p.Enum("Alignment", &TField::Alignment, &TField::SetAlignment);
  p.Bool("Visible", &TField::Visible, &TField::SetVisible, true);
  p.Bool("Required", &TField::Required, &TField::SetRequired, false);
  p.Bool("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly, false);
  p.Int("Size", &TField::Size, &TField::SetSize);
}

DVL_PUBLISHED(TDataSource) {
  p.Component("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
  p.Bool("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled, true);
}

DVL_PUBLISHED(TDataSet) {
  p.Bool("Active", &TDataSet::Active, &TDataSet::SetActive, false).NotStored();
  p.Component("MasterSource", &TDataSet::MasterSource, &TDataSet::SetMasterSource);
}

}  // namespace dvl
