#include "platform/DateTime.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace dvl {

namespace {

// Day 0 of TDateTime (1899-12-30) counted from 1970-01-01.
constexpr std::int64_t UnixDateDelta = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm; DatePartsOf
// below goes back).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A TDateTime as whole days (signed, toward zero) and milliseconds of the day, rounded to the
// millisecond as the host does (to nearest, ties to even, on the extended-precision product).
struct TTimeStamp {
  std::int64_t days;
  std::int64_t msecs;
};

// The rounding of the extended-precision product, for the values the fast path below leaves.
std::int64_t RoundedMsecsExtended(TDateTime value) {
  const long double total = static_cast<long double>(value) * static_cast<long double>(MSecsPerDay);
  std::int64_t t = static_cast<std::int64_t>(total);  // toward zero
  const long double frac = total - static_cast<long double>(t);  // exact in extended precision
  if (frac > 0.5L || (frac == 0.5L && (t & 1)))
    ++t;
  else if (frac < -0.5L || (frac == -0.5L && (t & 1)))
    --t;
  return t;
}

TTimeStamp ToTimeStamp(TDateTime value) {
  if (!(value > MinDateTime - 1 && value < 2958466.0))  // years 1 to 9999
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid date and time");
  // The milliseconds in double arithmetic, which gives the extended-precision result whenever the
  // fraction is not near one half. |value| * MSecsPerDay < 2^48, so the double product p is
  // within 2^-6 of the exact product and the extended one within 2^-17 of it: both lie within
  // 1/32 of p. t = trunc(p) and p - t are exact, so a fraction more than 1/32 away from +-0.5
  // rounds the same for both. Values made of whole milliseconds lie far from it; the rest take
  // the extended-precision path (the x87 code it needs costs more than the rest of a decode).
  const double p = value * static_cast<double>(MSecsPerDay);
  std::int64_t t = static_cast<std::int64_t>(p);  // toward zero
  const double frac = p - static_cast<double>(t);
  constexpr double kMargin = 1.0 / 32;
  if (frac >= 0.5 - kMargin || frac <= -0.5 + kMargin) {
    if (frac > 0.5 + kMargin)
      ++t;
    else if (frac < -0.5 - kMargin)
      --t;
    else
      t = RoundedMsecsExtended(value);
  }
  // Whole days toward zero and the milliseconds of the day (unsigned divisions are cheaper).
  const std::uint64_t a = t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
  const auto days = static_cast<std::int64_t>(a / MSecsPerDay);
  return {t < 0 ? -days : days, static_cast<std::int64_t>(a % MSecsPerDay)};
}

struct TDateParts {
  int year, month, day;
};

// The date of a day count of years 1 to 9999 (as ToTimeStamp gives it), by C. Neri and
// L. Schneider's calendar arithmetic: days counted from 0000-03-01 (positive here, and small
// enough for 32 bits) split into centuries, years and days of a year that starts in March
// through multiplications and shifts instead of the chain of divisions of the general form.
TDateParts DatePartsOf(std::int64_t days) {
  const auto n = static_cast<std::uint32_t>(days - UnixDateDelta + 719468);
  const std::uint32_t n1 = 4 * n + 3;
  const std::uint32_t century = n1 / 146097;
  const std::uint32_t n2 = n1 % 146097 | 3;  // 4 * (day of the century) + 3
  const std::uint64_t p2 = std::uint64_t{2939745} * n2;
  const auto yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
  const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2939745 / 4;
  const std::uint32_t n3 = 2141 * dayOfYear + 197913;
  const bool janOrFeb = dayOfYear >= 306;  // past the year's end in March-based counting
  TDateParts p;
  p.year = static_cast<int>(100 * century + yearOfCentury + janOrFeb);
  p.month = static_cast<int>((n3 >> 16) - (janOrFeb ? 12 : 0));
  p.day = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoding and decoding
// ---------------------------------------------------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  value = static_cast<TDateTime>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                 UnixDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
  return v;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  value = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime v;
  if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError("Invalid argument to time encode");
  return v;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  const double t = std::fabs(time - std::trunc(time));
  return date < 0 ? date - t : date + t;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  value = ComposeDateTime(d, t);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

void DecodeDate(TDateTime value, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day) {
  const TDateParts p = DatePartsOf(ToTimeStamp(value).days);
  year = static_cast<std::uint16_t>(p.year);
  month = static_cast<std::uint16_t>(p.month);
  day = static_cast<std::uint16_t>(p.day);
}

void DecodeTime(TDateTime value, std::uint16_t& hour, std::uint16_t& min, std::uint16_t& sec, std::uint16_t& msec) {
  std::int64_t ms = ToTimeStamp(value).msecs;
  hour = static_cast<std::uint16_t>(ms / 3600000);
  min = static_cast<std::uint16_t>(ms / 60000 % 60);
  sec = static_cast<std::uint16_t>(ms / 1000 % 60);
  msec = static_cast<std::uint16_t>(ms % 1000);
}

void DecodeDateTime(TDateTime value, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                    std::uint16_t& hour, std::uint16_t& min, std::uint16_t& sec, std::uint16_t& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
  // Day 0 was a Saturday.
  const std::int64_t days = ToTimeStamp(value).days;
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime value) { return static_cast<TDateTime>(ToTimeStamp(value).days); }

TDateTime TimeOf(TDateTime value) {
  return static_cast<double>(ToTimeStamp(value).msecs) / static_cast<double>(MSecsPerDay);
}

// ---------------------------------------------------------------------------------------------
// Clocks
// ---------------------------------------------------------------------------------------------

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::time_t secs = ts.tv_sec;
  std::tm local{};
  localtime_r(&secs, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime n = Now();
  return n - std::trunc(n);
}

TDateTime UnixToDateTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400, rem = seconds % 86400;
  if (rem < 0) rem += 86400, --days;
  return ComposeDateTime(static_cast<TDateTime>(days + UnixDateDelta), static_cast<double>(rem) / SecsPerDay);
}

std::int64_t DateTimeToUnix(TDateTime value) {
  const TTimeStamp ts = ToTimeStamp(value);
  // A negative value's time counts forward from the start of its day.
  return (ts.days - UnixDateDelta) * 86400 + ts.msecs / 1000;
}

namespace {

// SOURCE_DATE_EPOCH when it holds a number of seconds inside the TDateTime range.
std::optional<std::int64_t> SourceDateEpoch() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    const std::string_view s(epoch);
    std::int64_t seconds = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), seconds);
    // Only values inside the TDateTime range count; anything else falls back to the clock.
    if (r.ec == std::errc() && r.ptr == s.data() + s.size() && seconds > -62135596800 && seconds < 253402300800)
      return seconds;
  }
  return std::nullopt;
}

}  // namespace

TDateTime DocumentNow() {
  if (const auto seconds = SourceDateEpoch()) return UnixToDateTime(*seconds);
  return Now();
}

std::int64_t DocumentUnixTime() {
  if (const auto seconds = SourceDateEpoch()) return *seconds;
  return static_cast<std::int64_t>(std::time(nullptr));
}

// ---------------------------------------------------------------------------------------------
// FormatDateTime
// ---------------------------------------------------------------------------------------------

namespace {

bool StartsTextAt(std::string_view s, std::size_t at, std::string_view what) {
  if (s.size() - at < what.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i)
    if ((s[at + i] | 0x20) != (what[i] | 0x20)) return false;
  return true;
}

// Writes value with at least `digits` digits (zero padded) at p, and returns the end: at most
// 11 bytes for digits up to 4. Days, months, times and years (two digits per division) go
// without the general conversion.
char* PutLongNumber(char* p, int value, int digits);

inline char* PutNumber(char* p, int value, int digits) {
  if (value >= 0 && value < 100 && digits <= 2) {  // the common case: days, hours, minutes...
    if (value >= 10 || digits == 2) {
      std::memcpy(p, DigitPairs + 2 * value, 2);
      return p + 2;
    }
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  return PutLongNumber(p, value, digits);
}

char* PutLongNumber(char* p, int value, int digits) {
  if (value >= 0 && value < 10000 && digits <= 4) {  // years; 3 or 4 digits here
    const auto v = static_cast<unsigned>(value);
    if (v >= 1000 || digits == 4) {
      std::memcpy(p, DigitPairs + 2 * (v / 100), 2);
      p += 2;
    } else {
      *p++ = static_cast<char>('0' + v / 100);
    }
    std::memcpy(p, DigitPairs + 2 * (v % 100), 2);
    return p + 2;
  }
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  const int len = static_cast<int>(r.ptr - buf);
  for (int n = len; n < digits; ++n) *p++ = '0';
  std::memcpy(p, buf, static_cast<std::size_t>(len));
  return p + len;
}

// A formatted date assembled in a local array (spilling into a string only for long texts):
// the text is short and written in small pieces, which a growing string makes slow. The pieces
// of known size (numbers, the pattern's literal text) are written without checks: the buffer
// always keeps room for `fixedBytes`, all of them together (a pattern's FFixedBytes, at most
// the buffer's size); texts from the settings (names, am/pm strings) check for that room.
class TDateText {
 public:
  static constexpr std::size_t kSize = 64;
  explicit TDateText(std::size_t fixedBytes) : FFixedRoom(kSize - fixedBytes) {}
  TDateText& operator+=(char c) {
    FBuf[FLen++] = c;
    return *this;
  }
  void append(const char* p, std::size_t n) {
    std::memcpy(FBuf + FLen, p, n);
    FLen += n;
  }
  void Number(int value, int digits) { FLen += static_cast<std::size_t>(PutNumber(FBuf + FLen, value, digits) - (FBuf + FLen)); }
  void Variable(std::string_view s) {
    if (FLen > FFixedRoom || s.size() > FFixedRoom - FLen) {
      FLong.append(FBuf, FLen);
      FLen = 0;
      if (s.size() > FFixedRoom) {
        FLong.append(s);
        return;
      }
    }
    append(s.data(), s.size());
  }
  void AppendTo(std::string& out) const {
    if (!FLong.empty()) out.append(FLong);
    out.append(FBuf, FLen);
  }
  std::string Str() const {
    if (FLong.empty()) return std::string(FBuf, FLen);
    std::string s = FLong;
    s.append(FBuf, FLen);
    return s;
  }

 private:
  char FBuf[kSize];
  std::size_t FLen = 0;
  const std::size_t FFixedRoom;  // what variable texts may fill, keeping the fixed pieces' room
  std::string FLong;
};

// The same pieces straight into a string, for patterns whose literal text exceeds the buffer.
class TStringText {
 public:
  explicit TStringText(std::string& out) : FOut(out) {}
  TStringText& operator+=(char c) {
    FOut += c;
    return *this;
  }
  void append(const char* p, std::size_t n) { FOut.append(p, n); }
  void Number(int value, int digits) {
    char buf[12];
    FOut.append(buf, PutNumber(buf, value, digits));
  }
  void Variable(std::string_view s) { FOut.append(s); }

 private:
  std::string& FOut;
};

}  // namespace

// ---- compiling a pattern: the same reading of the letters as formatting, done once

class TDateTimeFormat::TCompiler {
 public:
  TCompiler(TDateTimeFormat& target, const TFormatSettings& fs) : T(target), FFs(fs) {}

  void Append(std::string_view fmt, int level) {
    if (fmt.empty()) fmt = "C";
    char lastToken = ' ';
    std::size_t i = 0;
    while (i < fmt.size()) {
      const char starter = fmt[i++];
      char token = starter >= 'a' && starter <= 'z' ? static_cast<char>(starter - 32) : starter;
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      auto count = [&] {  // the run of the same character that starts here
        int n = 1;
        while (i < fmt.size() && fmt[i] == starter) ++n, ++i;
        return n;
      };
      switch (token) {
        case 'Y':
          Emit(count() <= 2 ? opYear2 : opYear4);
          break;
        case 'G':  // era name: none in the Gregorian calendar
          count();
          break;
        case 'E':
          Emit(opYearE, count() == 1 ? 1 : 2);
          break;
        case 'M': {
          const int n = count();
          if (n <= 2) Emit(opMonth, n);
          else Emit(n == 3 ? opShortMonthName : opLongMonthName);
          break;
        }
        case 'D': {
          const int n = count();
          if (n <= 2) Emit(opDay, n);
          else if (n == 3) Emit(opShortDayName);
          else if (n == 4) Emit(opLongDayName);
          else if (n == 5) Nested(FFs.ShortDateFormat, srShortDateFormat, level);
          else Nested(FFs.LongDateFormat, srLongDateFormat, level);
          break;
        }
        case 'H': {
          const int n = count();
          Emit(opHour, n > 2 ? 2 : n, AmPmFollows(fmt, i));
          break;
        }
        case 'N': {
          const int n = count();
          Emit(opMinute, n > 2 ? 2 : n);
          break;
        }
        case 'S': {
          const int n = count();
          Emit(opSecond, n > 2 ? 2 : n);
          break;
        }
        case 'Z': {
          const int n = count();
          Emit(opMsec, n > 3 ? 3 : n);
          break;
        }
        case 'T':
          if (count() == 1) Nested(FFs.ShortTimeFormat, srShortTimeFormat, level);
          else Nested(FFs.LongTimeFormat, srLongTimeFormat, level);
          break;
        case 'A':
          i = AmPm(fmt, i - 1);
          break;
        case 'C': {
          count();
          Nested(FFs.ShortDateFormat, srShortDateFormat, level);
          // The time part only when the value has whole seconds: a jump over it otherwise.
          const std::size_t skip = T.FOps.size();
          Emit(opSkipWithoutTime);
          Literal(" ");
          Nested(FFs.LongTimeFormat, srLongTimeFormat, level);
          T.FOps[skip].Arg = static_cast<std::uint32_t>(T.FOps.size());
          FMergeFrom = T.FOps.size();
          break;
        }
        case '/':
          T.FSettingsRead |= srDateSeparator;
          if (FFs.DateSeparator != '\0') Literal(std::string_view(&FFs.DateSeparator, 1));
          break;
        case ':':
          T.FSettingsRead |= srTimeSeparator;
          if (FFs.TimeSeparator != '\0') Literal(std::string_view(&FFs.TimeSeparator, 1));
          break;
        case '\'':
        case '"': {
          const std::size_t close = fmt.find(starter, i);
          const std::size_t end = close == std::string_view::npos ? fmt.size() : close;
          Literal(fmt.substr(i, end - i));
          i = end == fmt.size() ? end : end + 1;
          break;
        }
        default:
          Literal(std::string_view(&starter, 1));
          break;
      }
    }
  }

 private:
  TDateTimeFormat& T;
  const TFormatSettings& FFs;
  std::size_t FMergeFrom = 0;  // literals never merge into an op before a jump target

  void Emit(TOpKind kind, int digits = 0, bool flag = false) {
    T.FOps.push_back({kind, static_cast<std::uint8_t>(digits), flag, 0, 0});
  }
  // Literal text becomes the text that follows the op before it, adjacent texts one copy: a
  // separator costs no op of its own. An am/pm marker and a jump keep their Arg and Length.
  void Literal(std::string_view text) {
    if (text.empty()) return;
    const auto at = static_cast<std::uint32_t>(T.FText.size());
    const auto size = static_cast<std::uint32_t>(text.size());
    TOp* const last = T.FOps.size() > FMergeFrom ? &T.FOps.back() : nullptr;
    if (last && last->Kind != opAmPm && last->Kind != opSkipWithoutTime &&
        (last->Length == 0 || last->Arg + last->Length == at)) {
      if (last->Length == 0) last->Arg = at;
      last->Length += size;
    } else {
      T.FOps.push_back({opLiteral, 0, false, at, size});
    }
    T.FText.append(text);
  }
  // An am/pm marker's two texts, kept side by side: the am text, then the pm text.
  void Marker(std::string_view am, std::string_view pm) {
    T.FOps.push_back({opAmPm, 0, false, static_cast<std::uint32_t>(T.FText.size()),
                      static_cast<std::uint32_t>(am.size())});
    T.FText.append(am);
    T.FText.append(pm);
  }

  // Nested patterns (c, ddddd, t...) go two levels deep at most, so a pattern that names itself
  // cannot recurse for ever.
  void Nested(std::string_view fmt, TSettingRead setting, int level) {
    T.FSettingsRead |= setting;
    if (level < 2) Append(fmt, level + 1);
  }

  // Whether an am/pm marker follows before the next hour (outside quotes): a 12-hour clock.
  static bool AmPmFollows(std::string_view fmt, std::size_t i) {
    bool quoted = false;
    for (; i < fmt.size(); ++i) {
      const char c = fmt[i];
      if (c == '\'' || c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == 'a' || c == 'A')) {
        return StartsTextAt(fmt, i, "AM/PM") || StartsTextAt(fmt, i, "A/P") || StartsTextAt(fmt, i, "AMPM");
      } else if (!quoted && (c == 'h' || c == 'H')) {
        return false;
      }
    }
    return false;
  }

  // The markers that start with "a" at fmt[at]; returns the index after what was consumed.
  std::size_t AmPm(std::string_view fmt, std::size_t at) {
    if (StartsTextAt(fmt, at, "AM/PM")) {
      Marker(fmt.substr(at, 2), fmt.substr(at + 3, 2));  // as written: "am" / "PM"
      return at + 5;
    }
    if (StartsTextAt(fmt, at, "A/P")) {
      Marker(fmt.substr(at, 1), fmt.substr(at + 2, 1));
      return at + 3;
    }
    if (StartsTextAt(fmt, at, "AMPM")) {
      Emit(opAmPmStrings);
      return at + 4;
    }
    if (StartsTextAt(fmt, at, "AAAA")) {
      Emit(opLongDayName);
      return at + 4;
    }
    if (StartsTextAt(fmt, at, "AAA")) {
      Emit(opShortDayName);
      return at + 3;
    }
    Literal(fmt.substr(at, 1));
    return at + 1;
  }
};

TDateTimeFormat::TDateTimeFormat(std::string_view fmt, const TFormatSettings& fs) { Compile(fmt, fs); }

void TDateTimeFormat::Compile(std::string_view fmt, const TFormatSettings& fs) {
  FOps.clear();
  FText.clear();
  FFs = &fs;
  FSettingsRead = 0;
  TCompiler(*this, fs).Append(fmt, 0);
  // The most bytes the pieces of known size can take: numbers have at most 4 digits here
  // (years up to 9999, at most 4 digits asked for), literal text and am/pm markers their length.
  FFixedBytes = 0;
  for (const TOp& op : FOps) {
    const bool number = op.Kind != opLiteral && op.Kind != opAmPm && op.Kind != opSkipWithoutTime &&
                        op.Kind != opShortMonthName && op.Kind != opLongMonthName && op.Kind != opShortDayName &&
                        op.Kind != opLongDayName && op.Kind != opAmPmStrings;
    FFixedBytes += (number ? 4 : 0) + (op.Kind == opSkipWithoutTime ? 0 : op.Length);
  }
}

void TDateTimeFormat::AppendTo(std::string& out, TDateTime value) const {
  const TTimeStamp stamp = ToTimeStamp(value);
  if (FFixedBytes > TDateText::kSize) {
    TStringText text(out);
    return Write(text, stamp.days, stamp.msecs);
  }
  TDateText text(FFixedBytes);
  Write(text, stamp.days, stamp.msecs);
  text.AppendTo(out);
}

std::string TDateTimeFormat::Format(TDateTime value) const {
  if (FFixedBytes > TDateText::kSize) {
    std::string out;
    AppendTo(out, value);
    return out;
  }
  const TTimeStamp stamp = ToTimeStamp(value);
  TDateText text(FFixedBytes);
  Write(text, stamp.days, stamp.msecs);
  return text.Str();
}

std::string TDateTimeFormat::FormatWithTime(TDateTime value, std::string_view between, const TDateTimeFormat& time,
                                            const TDateTimeFormat& timeWithMsecs) const {
  const TTimeStamp stamp = ToTimeStamp(value);
  const TDateTimeFormat& second = stamp.msecs % 1000 != 0 ? timeWithMsecs : time;
  const std::size_t fixed = std::size_t{FFixedBytes} + between.size() + second.FFixedBytes;
  if (fixed > TDateText::kSize) {
    std::string out;
    TStringText text(out);
    Write(text, stamp.days, stamp.msecs);
    text.append(between.data(), between.size());
    second.Write(text, stamp.days, stamp.msecs);
    return out;
  }
  // Both patterns in one buffer, which keeps the room of both patterns' fixed pieces.
  TDateText text(fixed);
  Write(text, stamp.days, stamp.msecs);
  text.append(between.data(), between.size());
  second.Write(text, stamp.days, stamp.msecs);
  return text.Str();
}

template <class Text>
void TDateTimeFormat::Write(Text& text, std::int64_t days, std::int64_t msecsOfDay) const {
  const TTimeStamp stamp{days, msecsOfDay};
  if (FOps.empty()) return;  // not compiled
  const TFormatSettings& fs = *FFs;
  TDateParts date{};
  bool haveDate = false;
  const auto parts = [&]() -> const TDateParts& {
    if (!haveDate) {
      date = DatePartsOf(stamp.days);
      haveDate = true;
    }
    return date;
  };
  const auto dayIndex = [&] { return static_cast<int>(((stamp.days + 6) % 7 + 7) % 7); };
  const auto msecs = static_cast<std::uint32_t>(stamp.msecs);  // of the day: 32-bit divisions
  const int hour = static_cast<int>(msecs / 3600000);
  bool use12Hour = false;
  const TOp* const first = FOps.data();
  const TOp* const end = first + FOps.size();
  for (const TOp* next = first; next < end; ++next) {
    const TOp& op = *next;
    switch (op.Kind) {
      case opLiteral: break;  // only its text
      case opYear2: text.Number(parts().year % 100, 2); break;
      case opYear4: text.Number(parts().year, 4); break;
      case opYearE: text.Number(parts().year, op.Digits); break;
      case opMonth: text.Number(parts().month, op.Digits); break;
      case opShortMonthName: text.Variable(fs.ShortMonthNames[parts().month - 1]); break;
      case opLongMonthName: text.Variable(fs.LongMonthNames[parts().month - 1]); break;
      case opDay: text.Number(parts().day, op.Digits); break;
      case opShortDayName: text.Variable(fs.ShortDayNames[dayIndex()]); break;
      case opLongDayName: text.Variable(fs.LongDayNames[dayIndex()]); break;
      case opHour: {
        if (op.Flag) use12Hour = true;
        int h = hour;
        if (use12Hour) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
        text.Number(h, op.Digits);
        break;
      }
      case opMinute: text.Number(static_cast<int>(msecs / 60000 % 60), op.Digits); break;
      case opSecond: text.Number(static_cast<int>(msecs / 1000 % 60), op.Digits); break;
      case opMsec: text.Number(static_cast<int>(msecs % 1000), op.Digits); break;
      case opAmPm:
        text.append(FText.data() + op.Arg + (hour >= 12 ? op.Length : 0), op.Length);
        use12Hour = true;
        continue;
      case opAmPmStrings:
        text.Variable(hour >= 12 ? fs.TimePMString : fs.TimeAMString);
        use12Hour = true;
        break;
      case opSkipWithoutTime:
        if (msecs < 1000) next = first + op.Arg - 1;
        continue;
    }
    // The literal text that follows; separators are one byte, stored without a copy call.
    if (op.Length == 1)
      text += FText[op.Arg];
    else if (op.Length != 0)
      text.append(FText.data() + op.Arg, op.Length);
  }
}

std::string FormatDateTime(std::string_view fmt, TDateTime value) {
  return FormatDateTime(fmt, value, FormatSettings());
}


void TKeptDateTimeFormat::Compile(std::string_view fmt, const TFormatSettings& fs) {
  FSettings = nullptr;  // matches nothing until compiled
  FFormat.Compile(fmt, fs);
  FPattern = fmt;
  FDateSeparator = fs.DateSeparator;
  FTimeSeparator = fs.TimeSeparator;
  FShortDate = fs.ShortDateFormat;
  FLongDate = fs.LongDateFormat;
  FShortTime = fs.ShortTimeFormat;
  FLongTime = fs.LongTimeFormat;
  FSettings = &fs;
}

std::string FormatDateTime(std::string_view fmt, TDateTime value, const TFormatSettings& fs) {
  // Each thread keeps the last few patterns compiled: fields and writers format every value of
  // a column with the same one or two.
  constexpr std::size_t kKept = 4;
  thread_local TKeptDateTimeFormat kept[kKept];
  thread_local std::size_t next = 0;
  for (const TKeptDateTimeFormat& p : kept)
    if (p.Matches(fmt, fs)) return p.Format().Format(value);
  TKeptDateTimeFormat& p = kept[next];
  next = (next + 1) % kKept;
  p.Compile(fmt, fs);
  return p.Format().Format(value);
}

std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }
std::string DateToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime(fs.ShortDateFormat, value, fs); }
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }
std::string TimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime(fs.LongTimeFormat, value, fs); }
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("c", value, fs); }

std::string DateTimeToISO8601(TDateTime value, bool withMilliseconds) {
  const TTimeStamp ts = ToTimeStamp(value);
  const TDateParts p = DatePartsOf(ts.days);
  char buf[24];
  char* q = PutNumber(buf, p.year, 4);
  *q++ = '-';
  q = PutNumber(q, p.month, 2);
  *q++ = '-';
  q = PutNumber(q, p.day, 2);
  *q++ = 'T';
  q = PutNumber(q, static_cast<int>(ts.msecs / 3600000), 2);
  *q++ = ':';
  q = PutNumber(q, static_cast<int>(ts.msecs / 60000 % 60), 2);
  *q++ = ':';
  q = PutNumber(q, static_cast<int>(ts.msecs / 1000 % 60), 2);
  if (withMilliseconds) {
    *q++ = '.';
    q = PutNumber(q, static_cast<int>(ts.msecs % 1000), 3);
  }
  return std::string(buf, q);
}

// ---------------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------------

int ExpandTwoDigitYear(int year, int currentYear, int window) {
  const int base = currentYear - window;
  year += base / 100 * 100;
  if (window > 0 && year < base) year += 100;
  return year;
}

namespace {

class TDateScanner {
 public:
  TDateScanner(std::string_view s, const TFormatSettings& fs) : FS(s), FFs(fs) {}

  bool AtEnd() {
    Blanks();
    return FPos >= FS.size();
  }
  std::size_t Position() const { return FPos; }
  void Reset(std::size_t pos) { FPos = pos; }

  bool Date(TDateTime& value) {
    int n1, n2, n3, l1, l2, l3;
    if (!Number(n1, l1) || !Char(FFs.DateSeparator) || !Number(n2, l2)) return false;
    const char order = DateOrder();
    int y, m, d;
    if (Char(FFs.DateSeparator)) {
      if (!Number(n3, l3)) return false;
      int yearLen;
      if (order == 'Y')
        y = n1, yearLen = l1, m = n2, d = n3;
      else if (order == 'D')
        y = n3, yearLen = l3, m = n2, d = n1;
      else
        y = n3, yearLen = l3, m = n1, d = n2;
      if (yearLen <= 2) y = ExpandTwoDigitYear(y, CurrentYear(), FFs.TwoDigitYearCenturyWindow);
    } else {
      y = CurrentYear();
      if (order == 'D')
        d = n1, m = n2;
      else
        m = n1, d = n2;
    }
    Char(FFs.DateSeparator);
    return TryEncodeDate(y, m, d, value);
  }

  bool Time(TDateTime& value) {
    int base = Marker();
    int hour, min = 0, sec = 0, msec = 0, len;
    if (!Number(hour, len)) return false;
    if (Char(FFs.TimeSeparator)) {
      if (!Number(min, len)) return false;
      if (Char(FFs.TimeSeparator)) {
        if (!Number(sec, len)) return false;
        if (FPos < FS.size() && FS[FPos] == FFs.DecimalSeparator) {
          ++FPos;
          if (!Fraction(msec)) return false;
        }
      }
    }
    if (base < 0) base = Marker();
    if (base >= 0) {
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += base;
    }
    return TryEncodeTime(hour, min, sec, msec, value);
  }

 private:
  std::string_view FS;
  const TFormatSettings& FFs;
  std::size_t FPos = 0;

  void Blanks() {
    while (FPos < FS.size() && (FS[FPos] == ' ' || FS[FPos] == '\t')) ++FPos;
  }

  bool Number(int& value, int& length) {
    Blanks();
    std::size_t start = FPos;
    value = 0;
    while (FPos < FS.size() && FS[FPos] >= '0' && FS[FPos] <= '9' && FPos - start < 4)
      value = value * 10 + (FS[FPos++] - '0');
    length = static_cast<int>(FPos - start);
    return length > 0 && !(FPos < FS.size() && FS[FPos] >= '0' && FS[FPos] <= '9');
  }

  // Milliseconds from the digits of a fraction of a second (".5" is 500 ms).
  bool Fraction(int& msec) {
    const std::size_t start = FPos;
    msec = 0;
    int scale = 100;
    for (; FPos < FS.size() && FS[FPos] >= '0' && FS[FPos] <= '9'; ++FPos, scale /= 10)
      msec += (FS[FPos] - '0') * scale;
    return FPos > start;
  }

  bool Char(char c) {
    Blanks();
    if (c != '\0' && FPos < FS.size() && FS[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }

  bool Text(std::string_view what) {
    Blanks();
    if (what.empty() || !StartsTextAt(FS, FPos, what)) return false;
    FPos += what.size();
    return true;
  }

  // 0 for an AM marker, 12 for PM, -1 for none.
  int Marker() {
    if (Text(FFs.TimeAMString) || Text("AM")) return 0;
    if (Text(FFs.TimePMString) || Text("PM")) return 12;
    return -1;
  }

  // 'D', 'M' or 'Y': which part ShortDateFormat names first.
  char DateOrder() const {
    for (char c : FFs.ShortDateFormat) {
      const char u = static_cast<char>(c & ~0x20);
      if (u == 'D' || u == 'Y') return u;
      if (u == 'M') return 'M';
    }
    return 'M';
  }

  static int CurrentYear() {
    std::uint16_t y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
  }
};

}  // namespace

bool TryStrToDate(std::string_view s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  TDateScanner sc(s, fs);
  TDateTime v;
  if (!sc.Date(v) || !sc.AtEnd()) return false;
  value = v;
  return true;
}

TDateTime StrToDate(std::string_view s) { return StrToDate(s, FormatSettings()); }
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDate(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
  return v;
}

bool TryStrToTime(std::string_view s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  TDateScanner sc(s, fs);
  TDateTime v;
  if (!sc.Time(v) || !sc.AtEnd()) return false;
  value = v;
  return true;
}

TDateTime StrToTime(std::string_view s) { return StrToTime(s, FormatSettings()); }
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid time");
  return v;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value) { return TryStrToDateTime(s, value, FormatSettings()); }
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  TDateScanner sc(s, fs);
  TDateTime date, time = 0;
  if (sc.Date(date) && (sc.AtEnd() || (sc.Time(time) && sc.AtEnd()))) {
    value = ComposeDateTime(date, time);
    return true;
  }
  return TryStrToTime(s, value, fs);
}

TDateTime StrToDateTime(std::string_view s) { return StrToDateTime(s, FormatSettings()); }
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return v;
}

bool TryISO8601ToDateTime(std::string_view s, TDateTime& value) {
  std::size_t i = 0;
  auto digits = [&](int n, int& out) {
    if (s.size() - i < static_cast<std::size_t>(n)) return false;
    out = 0;
    for (int k = 0; k < n; ++k, ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  auto skip = [&](char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  };
  int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
  if (!digits(4, y) || !skip('-') || !digits(2, mo) || !skip('-') || !digits(2, d)) return false;
  if (i < s.size()) {
    if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return false;
    ++i;
    if (!digits(2, h) || !skip(':') || !digits(2, mi)) return false;
    if (skip(':')) {
      if (!digits(2, sec)) return false;
      if (skip('.') || skip(',')) {
        const std::size_t start = i;
        for (int scale = 100; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) ms += (s[i] - '0') * scale;
        if (i == start) return false;
      }
    }
    if (i < s.size()) {
      int zh, zm = 0;
      if (skip('Z') || skip('z')) {
      } else if (skip('+') || skip('-')) {
        if (!digits(2, zh) || zh > 23) return false;
        if (i < s.size()) {
          skip(':');
          if (!digits(2, zm) || zm > 59) return false;
        }
      } else {
        return false;
      }
      if (i != s.size()) return false;
    }
  }
  return TryEncodeDateTime(y, mo, d, h, mi, sec, ms, value);
}

}  // namespace dvl
