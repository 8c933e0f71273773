#include "platform/DateTime.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace dvl {

namespace {

// Day 0 of TDateTime (1899-12-30) counted from 1970-01-01.
constexpr std::int64_t UnixDateDelta = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// A TDateTime as whole days (signed, toward zero) and milliseconds of the day, rounded to the
// millisecond as the host does (to nearest, ties to even, on the extended-precision product).
struct TTimeStamp {
  std::int64_t days;
  std::int64_t msecs;
};

TTimeStamp ToTimeStamp(TDateTime value) {
  if (!(value > MinDateTime - 1 && value < 2958466.0))  // years 1 to 9999
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid date and time");
  // Ties to even by hand: the library rounding call costs more than the rest of a decode.
  const long double total = static_cast<long double>(value) * static_cast<long double>(MSecsPerDay);
  std::int64_t t = static_cast<std::int64_t>(total);  // toward zero
  const long double frac = total - static_cast<long double>(t);  // exact in extended precision
  if (frac > 0.5L || (frac == 0.5L && (t & 1)))
    ++t;
  else if (frac < -0.5L || (frac == -0.5L && (t & 1)))
    --t;
  const std::int64_t a = t < 0 ? -t : t;
  TTimeStamp ts{a / MSecsPerDay, a % MSecsPerDay};
  if (t < 0) ts.days = -ts.days;
  return ts;
}

struct TDateParts {
  int year, month, day;
};

TDateParts DatePartsOf(std::int64_t days) {
  TDateParts p;
  CivilFromDays(days - UnixDateDelta, p.year, p.month, p.day);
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

TDateTime DocumentNow() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    const std::string_view s(epoch);
    std::int64_t seconds = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), seconds);
    // Only values inside the TDateTime range count; anything else falls back to the clock.
    if (r.ec == std::errc() && r.ptr == s.data() + s.size() && seconds > -62135596800 && seconds < 253402300800)
      return UnixToDateTime(seconds);
  }
  return Now();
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

// A formatted date assembled in a local array (spilling into a string only for long patterns):
// the text is short and written character by character, which a growing string makes slow.
class TDateText {
 public:
  TDateText& operator+=(char c) {
    if (FLen == sizeof FBuf) Spill();
    FBuf[FLen++] = c;
    return *this;
  }
  TDateText& operator+=(std::string_view s) {
    append(s);
    return *this;
  }
  void append(std::string_view s) {
    if (s.size() > sizeof FBuf - FLen) {
      Spill();
      FLong.append(s);
      return;
    }
    std::memcpy(FBuf + FLen, s.data(), s.size());
    FLen += s.size();
  }
  void append(const char* p, std::size_t n) { append(std::string_view(p, n)); }
  void append(std::size_t n, char c) {
    for (std::size_t k = 0; k < n; ++k) *this += c;
  }
  void AppendTo(std::string& out) const {
    out.append(FLong);
    out.append(FBuf, FLen);
  }

 private:
  void Spill() {
    FLong.append(FBuf, FLen);
    FLen = 0;
  }
  char FBuf[64];
  std::size_t FLen = 0;
  std::string FLong;
};

template <class Out>
void AppendNumber(Out& out, int value, int digits) {
  if (value >= 0 && value < 100 && digits <= 2) {  // the common case: days, hours, minutes...
    if (value >= 10 || digits == 2) out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return;
  }
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  const std::size_t len = static_cast<std::size_t>(r.ptr - buf);
  if (len < static_cast<std::size_t>(digits)) out.append(digits - len, '0');
  out.append(buf, len);
}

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
          else Nested(n == 5 ? FFs.ShortDateFormat : FFs.LongDateFormat, level);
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
          Nested(count() == 1 ? FFs.ShortTimeFormat : FFs.LongTimeFormat, level);
          break;
        case 'A':
          i = AmPm(fmt, i - 1);
          break;
        case 'C': {
          count();
          Nested(FFs.ShortDateFormat, level);
          // The time part only when the value has whole seconds: a jump over it otherwise.
          const std::size_t skip = T.FOps.size();
          Emit(opSkipWithoutTime);
          Literal(" ");
          Nested(FFs.LongTimeFormat, level);
          T.FOps[skip].Arg = static_cast<std::uint32_t>(T.FOps.size());
          FMergeFrom = T.FOps.size();
          break;
        }
        case '/':
          if (FFs.DateSeparator != '\0') Literal(std::string_view(&FFs.DateSeparator, 1));
          break;
        case ':':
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
  // Adjacent literal text becomes one copy.
  void Literal(std::string_view text) {
    if (text.empty()) return;
    if (T.FOps.size() > FMergeFrom && T.FOps.back().Kind == opLiteral &&
        T.FOps.back().Arg + T.FOps.back().Length == T.FText.size()) {
      T.FOps.back().Length += static_cast<std::uint32_t>(text.size());
    } else {
      T.FOps.push_back({opLiteral, 0, false, static_cast<std::uint32_t>(T.FText.size()),
                        static_cast<std::uint32_t>(text.size())});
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
  void Nested(std::string_view fmt, int level) {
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
  TCompiler(*this, fs).Append(fmt, 0);
}

void TDateTimeFormat::AppendTo(std::string& out, TDateTime value) const {
  const TTimeStamp stamp = ToTimeStamp(value);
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
  const int hour = static_cast<int>(stamp.msecs / 3600000);
  bool use12Hour = false;
  TDateText text;
  for (std::size_t k = 0; k < FOps.size(); ++k) {
    const TOp& op = FOps[k];
    switch (op.Kind) {
      case opLiteral:
        // Separators are one byte: stored directly instead of a copy call.
        if (op.Length == 1) text += FText[op.Arg];
        else text.append(FText.data() + op.Arg, op.Length);
        break;
      case opYear2: AppendNumber(text, parts().year % 100, 2); break;
      case opYear4: AppendNumber(text, parts().year, 4); break;
      case opYearE: AppendNumber(text, parts().year, op.Digits); break;
      case opMonth: AppendNumber(text, parts().month, op.Digits); break;
      case opShortMonthName: text += fs.ShortMonthNames[parts().month - 1]; break;
      case opLongMonthName: text += fs.LongMonthNames[parts().month - 1]; break;
      case opDay: AppendNumber(text, parts().day, op.Digits); break;
      case opShortDayName: text += fs.ShortDayNames[dayIndex()]; break;
      case opLongDayName: text += fs.LongDayNames[dayIndex()]; break;
      case opHour: {
        if (op.Flag) use12Hour = true;
        int h = hour;
        if (use12Hour) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
        AppendNumber(text, h, op.Digits);
        break;
      }
      case opMinute: AppendNumber(text, static_cast<int>(stamp.msecs / 60000 % 60), op.Digits); break;
      case opSecond: AppendNumber(text, static_cast<int>(stamp.msecs / 1000 % 60), op.Digits); break;
      case opMsec: AppendNumber(text, static_cast<int>(stamp.msecs % 1000), op.Digits); break;
      case opAmPm:
        text.append(FText.data() + op.Arg + (hour >= 12 ? op.Length : 0), op.Length);
        use12Hour = true;
        break;
      case opAmPmStrings:
        text += hour >= 12 ? fs.TimePMString : fs.TimeAMString;
        use12Hour = true;
        break;
      case opSkipWithoutTime:
        if (stamp.msecs / 1000 == 0) k = op.Arg - 1;
        break;
    }
  }
  text.AppendTo(out);
}

std::string TDateTimeFormat::Format(TDateTime value) const {
  std::string out;
  AppendTo(out, value);
  return out;
}

std::string FormatDateTime(std::string_view fmt, TDateTime value) {
  return FormatDateTime(fmt, value, FormatSettings());
}

namespace {

// A compiled pattern with what its compiling read: the pattern and the settings it expands
// ("c", "ddddd", "t", "/", ":"). Names and am/pm texts are read when formatting.
struct TCompiledPattern {
  const TFormatSettings* Settings = nullptr;
  std::string Pattern, ShortDate, LongDate, ShortTime, LongTime;
  char DateSeparator = 0, TimeSeparator = 0;
  TDateTimeFormat Format;

  bool Matches(std::string_view fmt, const TFormatSettings& fs) const {
    return Settings == &fs && Pattern == fmt && DateSeparator == fs.DateSeparator &&
           TimeSeparator == fs.TimeSeparator && ShortDate == fs.ShortDateFormat &&
           LongDate == fs.LongDateFormat && ShortTime == fs.ShortTimeFormat && LongTime == fs.LongTimeFormat;
  }
  void Compile(std::string_view fmt, const TFormatSettings& fs) {
    Settings = nullptr;  // matches nothing until compiled
    Format.Compile(fmt, fs);
    Pattern = fmt;
    DateSeparator = fs.DateSeparator;
    TimeSeparator = fs.TimeSeparator;
    ShortDate = fs.ShortDateFormat;
    LongDate = fs.LongDateFormat;
    ShortTime = fs.ShortTimeFormat;
    LongTime = fs.LongTimeFormat;
    Settings = &fs;
  }
};

}  // namespace

std::string FormatDateTime(std::string_view fmt, TDateTime value, const TFormatSettings& fs) {
  // Each thread keeps the last few patterns compiled: fields and writers format every value of
  // a column with the same one or two.
  constexpr std::size_t kKept = 4;
  thread_local TCompiledPattern kept[kKept];
  thread_local std::size_t next = 0;
  for (const TCompiledPattern& p : kept)
    if (p.Matches(fmt, fs)) return p.Format.Format(value);
  TCompiledPattern& p = kept[next];
  next = (next + 1) % kKept;
  p.Compile(fmt, fs);
  return p.Format.Format(value);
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
  std::string s;
  s.reserve(23);
  AppendNumber(s, p.year, 4);
  s += '-';
  AppendNumber(s, p.month, 2);
  s += '-';
  AppendNumber(s, p.day, 2);
  s += 'T';
  AppendNumber(s, static_cast<int>(ts.msecs / 3600000), 2);
  s += ':';
  AppendNumber(s, static_cast<int>(ts.msecs / 60000 % 60), 2);
  s += ':';
  AppendNumber(s, static_cast<int>(ts.msecs / 1000 % 60), 2);
  if (withMilliseconds) {
    s += '.';
    AppendNumber(s, static_cast<int>(ts.msecs % 1000), 3);
  }
  return s;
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
