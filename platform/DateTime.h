// Dates and times in the host framework's TDateTime convention, their formatting and parsing.
//
// A TDateTime counts days since 1899-12-30; the fraction is the time of day. Before that day the
// value is negative and its fraction is still the time: -1.25 is 1899-12-29 06:00. Decoding
// rounds to the millisecond first, so a value a fraction of a millisecond before midnight decodes
// as the next day at 00:00:00.000. Years run from 1 to 9999.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace dvl {

inline constexpr double HoursPerDay = 24;
inline constexpr double MinsPerDay = 24 * 60;
inline constexpr double SecsPerDay = 24 * 60 * 60;
inline constexpr std::int64_t MSecsPerDay = 24 * 60 * 60 * 1000;
// 0001-01-01 and 9999-12-31 23:59:59.999.
inline constexpr TDateTime MinDateTime = -693593.0;
inline constexpr TDateTime MaxDateTime = 2958465.99999999;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// Raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
// Date + time, keeping the time positive for dates before 1899-12-30.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value);
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

void DecodeDate(TDateTime value, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day);
void DecodeTime(TDateTime value, std::uint16_t& hour, std::uint16_t& min, std::uint16_t& sec, std::uint16_t& msec);
void DecodeDateTime(TDateTime value, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                    std::uint16_t& hour, std::uint16_t& min, std::uint16_t& sec, std::uint16_t& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// The whole-day part and the time part (the time always positive).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Local clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();
// The clock for timestamps written into files: SOURCE_DATE_EPOCH (seconds since 1970-01-01 UTC,
// taken as that UTC time) when the variable holds a valid number, otherwise Now().
TDateTime DocumentNow();
// The same clock as seconds since 1970-01-01 UTC, for formats that store UTC times:
// SOURCE_DATE_EPOCH as it stands, otherwise the system clock.
std::int64_t DocumentUnixTime();
// Seconds since 1970-01-01 as a TDateTime, and back (no time-zone conversion).
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime value);

// FormatDateTime patterns (letters in any case):
//   c       ShortDateFormat, then " " and LongTimeFormat unless the time is 00:00:00
//   d dd    day; ddd dddd short / long day name; ddddd ShortDateFormat; dddddd LongDateFormat
//   e ee    year (no era calendar here); g gg era name (empty)
//   m mm    month; mmm mmmm short / long month name; m or mm right after an h: minutes
//   y yy    two-digit year; yyy yyyy four-digit year
//   h hh    hour (12-hour clock when am/pm, a/p or ampm follows before the next h)
//   n nn    minute; s ss second; z zzz milliseconds
//   t tt    ShortTimeFormat / LongTimeFormat
//   am/pm a/p  "am"/"pm" or "a"/"p" in the case written; ampm  TimeAMString / TimePMString
//   aaa aaaa  short / long day name
//   /  :    DateSeparator / TimeSeparator (nothing when '\0'); '...' "..." literal text
// Any other character is copied. An empty pattern means "c".
std::string FormatDateTime(std::string_view fmt, TDateTime value);
std::string FormatDateTime(std::string_view fmt, TDateTime value, const TFormatSettings& fs);

// A FormatDateTime pattern read once, for formatting many values: the letters, literal text,
// separators and nested patterns (c, ddddd, t...) of fs are resolved when compiling; month and
// day names and the am/pm strings are read from fs when formatting, so fs must outlive it.
// Formatting gives exactly what FormatDateTime gives with the same settings.
class TDateTimeFormat {
 public:
  TDateTimeFormat() = default;  // formats nothing until compiled
  TDateTimeFormat(std::string_view fmt, const TFormatSettings& fs);
  void Compile(std::string_view fmt, const TFormatSettings& fs);
  // Appends the formatted value to out; EConvertError outside years 1 to 9999.
  void AppendTo(std::string& out, TDateTime value) const;
  std::string Format(TDateTime value) const;
  // The value by this pattern, then between, then by time, or by timeWithMsecs when the value
  // has milliseconds: a date and a time of one value, decoded once.
  std::string FormatWithTime(TDateTime value, std::string_view between, const TDateTimeFormat& time,
                             const TDateTimeFormat& timeWithMsecs) const;

  // The settings that compiling read (TSettingRead bits): a cache of compiled patterns compares
  // only these to tell whether changed settings make a compiled form stale.
  enum TSettingRead : std::uint8_t {
    srShortDateFormat = 1, srLongDateFormat = 2, srShortTimeFormat = 4, srLongTimeFormat = 8,
    srDateSeparator = 16, srTimeSeparator = 32,
  };
  std::uint8_t SettingsRead() const { return FSettingsRead; }

 private:
  class TCompiler;
  enum TOpKind : std::uint8_t {
    opLiteral, opYear2, opYear4, opYearE, opMonth, opShortMonthName, opLongMonthName, opDay,
    opShortDayName, opLongDayName, opHour, opMinute, opSecond, opMsec, opAmPm, opAmPmStrings,
    opSkipWithoutTime,
  };
  struct TOp {
    TOpKind Kind;
    std::uint8_t Digits;  // numbers: the minimum digit count
    bool Flag;            // opHour: an am/pm marker follows (12-hour clock)
    // The literal text written after the op: offset in FText and bytes (opLiteral has only
    // that). opAmPm: offset of its two texts and bytes of each; opSkipWithoutTime: Arg is the
    // op to go on at.
    std::uint32_t Arg;
    std::uint32_t Length;
  };
  // Writes the formatted value, decoded into whole days and milliseconds of the day, into a
  // text buffer of DateTime.cpp.
  template <class Text>
  void Write(Text& text, std::int64_t days, std::int64_t msecsOfDay) const;

  std::vector<TOp> FOps;
  std::string FText;
  const TFormatSettings* FFs = nullptr;
  std::uint8_t FSettingsRead = 0;
  std::uint32_t FFixedBytes = 0;  // the most bytes the numbers and literal text can take
};

// A pattern kept compiled for the settings it was compiled with: For compiles it again only
// when the pattern or one of the settings that compiling read (the formats "c", "ddddd", "t"
// expand, the separators "/" and ":" stand for) changed. Names and am/pm texts are read when
// formatting, so changing them needs no compiling.
class TKeptDateTimeFormat {
 public:
  const TDateTimeFormat& For(std::string_view fmt, const TFormatSettings& fs) {
    if (!Matches(fmt, fs)) Compile(fmt, fs);
    return FFormat;
  }
  bool Matches(std::string_view fmt, const TFormatSettings& fs) const {
    if (FSettings != &fs || !SameBytes(FPattern, fmt)) return false;
    const std::uint8_t read = FFormat.SettingsRead();
    if (read == 0) return true;
    return !((read & TDateTimeFormat::srDateSeparator) && FDateSeparator != fs.DateSeparator) &&
           !((read & TDateTimeFormat::srTimeSeparator) && FTimeSeparator != fs.TimeSeparator) &&
           !((read & TDateTimeFormat::srShortDateFormat) && !SameBytes(FShortDate, fs.ShortDateFormat)) &&
           !((read & TDateTimeFormat::srLongDateFormat) && !SameBytes(FLongDate, fs.LongDateFormat)) &&
           !((read & TDateTimeFormat::srShortTimeFormat) && !SameBytes(FShortTime, fs.ShortTimeFormat)) &&
           !((read & TDateTimeFormat::srLongTimeFormat) && !SameBytes(FLongTime, fs.LongTimeFormat));
  }
  void Compile(std::string_view fmt, const TFormatSettings& fs);
  const TDateTimeFormat& Format() const { return FFormat; }

 private:
  // Equal texts, compared inline: patterns are a few bytes, which overlapping word loads cover
  // in fewer instructions than a library call takes to start.
  static bool SameBytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
      if (Load<std::uint64_t>(p) != Load<std::uint64_t>(q) ||
          Load<std::uint64_t>(p + n - 8) != Load<std::uint64_t>(q + n - 8))
        return false;
      return n <= 16 || std::memcmp(p + 8, q + 8, n - 16) == 0;
    }
    if (n >= 4)
      return Load<std::uint32_t>(p) == Load<std::uint32_t>(q) &&
             Load<std::uint32_t>(p + n - 4) == Load<std::uint32_t>(q + n - 4);
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != q[i]) return false;
    return true;
  }
  template <class T>
  static T Load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  const TFormatSettings* FSettings = nullptr;
  std::string FPattern, FShortDate, FLongDate, FShortTime, FLongTime;
  char FDateSeparator = 0, FTimeSeparator = 0;
  TDateTimeFormat FFormat;
};

std::string DateToStr(TDateTime value);  // ShortDateFormat
std::string DateToStr(TDateTime value, const TFormatSettings& fs);
std::string TimeToStr(TDateTime value);  // LongTimeFormat
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);
std::string DateTimeToStr(TDateTime value);  // "c": the date alone when the time is 0
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);

// Parsing with the order of ShortDateFormat (day, month, year as its letters come first) and the
// DateSeparator / TimeSeparator / DecimalSeparator of the settings. A date is two or three numbers
// ("3/4" takes the current year); a year of one or two digits is placed by
// TwoDigitYearCenturyWindow. A time is h[:n[:s[.fraction]]] with an optional AM/PM marker
// (TimeAMString / TimePMString or "AM"/"PM", any case). Blanks around are allowed.
// Errors raise EConvertError "'<text>' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs);
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);
// A date, optionally followed by a time; or a time alone.
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);

// Two-digit year placement: the year of the century nearest after currentYear - window
// (window 0: the current century).
int ExpandTwoDigitYear(int year, int currentYear, int window);

// ISO 8601: "YYYY-MM-DD", optionally followed by "T" or " " and "hh:mm", ":ss", ".fff" (any
// number of fraction digits), and a zone "Z", "+hh:mm", "+hhmm" or "+hh". The zone is checked and
// ignored: the value is the wall-clock time as written, which is how this library writes
// ISO dates (GetXMLDateTime writes local time with "Z").
bool TryISO8601ToDateTime(std::string_view s, TDateTime& value);
// "yyyy-mm-ddThh:nn:ss", with ".zzz" when withMilliseconds.
std::string DateTimeToISO8601(TDateTime value, bool withMilliseconds = false);

}  // namespace dvl
