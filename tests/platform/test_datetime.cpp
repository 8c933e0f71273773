// TDateTime encoding, decoding, FormatDateTime patterns and date/time parsing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"

namespace dvl {
namespace {

// Tests pass these settings explicitly, so results do not depend on the thread's settings. A test
// that needs other values changes a copy.
const TFormatSettings us = DefaultUSFormatSettings();

// The fields are plain ints, so a case can also hold values that are no date, such as year 10000
// or day 0.
struct Ymd {
  int y, m, d;
};

TEST(DateTimeTest, SerialNumbersOfKnownDates) {
  // A serial is a count of days with 1899-12-30 as day 0. 1900-01-01 is therefore 2 (the 31st of
  // December is 1), and earlier dates are negative. The first and last rows of the calendar, years
  // 1 and 9999, fix the ends of the range.
  const struct {
    Ymd date;
    double serial;
  } cases[] = {{{1899, 12, 30}, 0},  {{1899, 12, 29}, -1}, {{1900, 1, 1}, 2},        {{2000, 1, 1}, 36526},
               {{2024, 2, 29}, 45351}, {{1, 1, 1}, -693593}, {{9999, 12, 31}, 2958465}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.serial, EncodeDate(c.date.y, c.date.m, c.date.d)) << c.date.y << "-" << c.date.m;
    std::uint16_t y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(c.date.y, y);
    EXPECT_EQ(c.date.m, m);
    EXPECT_EQ(c.date.d, d);
  }
  // Weekdays run from 1 for Sunday to 7 for Saturday, so the Tuesday 2024-03-05 gives 3.
  EXPECT_EQ(7, DayOfWeek(0));  // 1899-12-30 was a Saturday
  EXPECT_EQ(3, DayOfWeek(EncodeDate(2024, 3, 5)));
  EXPECT_EQ(2, DayOfWeek(EncodeDate(1, 1, 1)));  // a Monday
}

TEST(DateTimeTest, EveryDateRoundTrips) {
  // The starting weekday comes from DayOfWeek itself, so this loop proves only that each day
  // follows the one before. The absolute weekdays are pinned by the known dates in the test above.
  int expectedDow = DayOfWeek(MinDateTime);
  // Whole numbers of this size are exact in a double, so adding 1 millions of times does not
  // drift. The limit 2958465 is 9999-12-31.
  for (double serial = MinDateTime; serial <= 2958465; serial += 1) {
    std::uint16_t y, m, d;
    DecodeDate(serial, y, m, d);
    // ASSERT stops at the first wrong day; EXPECT could report one failure for each of some 3.6
    // million days.
    ASSERT_EQ(serial, EncodeDate(y, m, d)) << y << "-" << m << "-" << d;
    ASSERT_EQ(expectedDow, DayOfWeek(serial)) << serial;
    // Steps through 1 to 7 and wraps: 6 % 7 + 1 is 7, and 7 % 7 + 1 is 1.
    expectedDow = expectedDow % 7 + 1;
  }
}

TEST(DateTimeTest, InvalidEncodingsRaise) {
  // 1900 divides by 100 but not by 400, so it has no February 29. The other rows step just outside
  // the year, month and day ranges, or name the 31st of a month with 30 days.
  const Ymd bad[] = {{2023, 2, 29}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31}, {2024, 1, 0}};
  for (const Ymd& b : bad) {
    // The value 123 is a marker: a failed TryEncodeDate must leave its output as it was, so
    // callers can preset a default.
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(b.y, b.m, b.d, v));
    EXPECT_EQ(123, v);
  }
  try {
    EncodeDate(2023, 2, 29);
    // Reached only if EncodeDate returns normally, which would otherwise let the test pass without
    // checking the message.
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ("Invalid argument to date encode", e.Message());
  }
  // Upper limits are exclusive: 24 hours, 60 minutes and 1000 milliseconds are errors and do not
  // carry into the next unit.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(29, DaysInMonth(2024, 2));
  // 2100 follows the same century rule as 1900, while 2000 divides by 400 and is a leap year.
  EXPECT_EQ(28, DaysInMonth(2100, 2));
}

TEST(DateTimeTest, TimesAndNegativeDates) {
  // Before 1899-12-30 the fraction is still the time of day.
  EXPECT_EQ(-1.25, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
  // These variables are reused by each decode below, so every call has to write all of its
  // outputs.
  std::uint16_t y, mo, d, h, mi, s, ms;
  // -1.25 means day -1 plus a quarter of a day forward, that is 1899-12-29 06:00. Plain arithmetic
  // on the number line (-1 + 0.25) would give -0.75, which is a different moment.
  DecodeDateTime(-1.25, y, mo, d, h, mi, s, ms);
  EXPECT_EQ((std::array<int, 7>{1899, 12, 29, 6, 0, 0, 0}), (std::array<int, 7>{y, mo, d, h, mi, s, ms}));
  // The same rule at the low end: day -693593 is 0001-01-01 and the fraction .75 is 18:00.
  DecodeDateTime(-693593.75, y, mo, d, h, mi, s, ms);
  EXPECT_EQ((std::array<int, 7>{1, 1, 1, 18, 0, 0, 0}), (std::array<int, 7>{y, mo, d, h, mi, s, ms}));

  // The last millisecond of a day must survive the round trip and not be rounded up to midnight.
  DecodeTime(EncodeTime(23, 59, 59, 999), h, mi, s, ms);
  EXPECT_EQ((std::array<int, 4>{23, 59, 59, 999}), (std::array<int, 4>{h, mi, s, ms}));
  // Decoding rounds to the millisecond: just before midnight is the next day.
  const TDateTime almostMidnight = EncodeDate(2024, 3, 5) + 0.9999999999;
  // The value is 1e-10 of a day, about 9 microseconds, short of midnight. Rounded to milliseconds
  // the time is a full day, so the carry has to reach the date as well.
  DecodeDateTime(almostMidnight, y, mo, d, h, mi, s, ms);
  EXPECT_EQ((std::array<int, 7>{2024, 3, 6, 0, 0, 0, 0}), (std::array<int, 7>{y, mo, d, h, mi, s, ms}));
  // DateOf has to carry in the same way as DecodeDateTime, or the two would name different days
  // for one value.
  EXPECT_EQ(EncodeDate(2024, 3, 6), DateOf(almostMidnight));
  // The time part is positive even for a negative value.
  EXPECT_DOUBLE_EQ(0.25, TimeOf(-1.25));
  EXPECT_THROW(DecodeDate(1e20, y, mo, d), EConvertError);
  // NaN makes every ordered comparison false, so it needs its own check: a test for "too low or
  // too high" does not catch it.
  EXPECT_THROW(DecodeDate(std::nan(""), y, mo, d), EConvertError);
}

TEST(DateTimeTest, UnixSecondsAndDocumentClock) {
  // 1970-01-01 is 25569 days after 1899-12-30.
  EXPECT_EQ(25569, UnixToDateTime(0));
  EXPECT_EQ(EncodeDateTime(2023, 11, 14, 22, 13, 20, 0), UnixToDateTime(1700000000));
  // One hour before the epoch falls on the previous day at 23:00, so negative seconds must borrow
  // from the date.
  EXPECT_EQ(EncodeDateTime(1969, 12, 31, 23, 0, 0, 0), UnixToDateTime(-3600));
  EXPECT_EQ(1700000000, DateTimeToUnix(UnixToDateTime(1700000000)));
  // The fraction counts forward from the day: (-1 + 0.25 - 25569) * 86400 = -2209226400. Using
  // -1.25 directly in the sum would be half a day off.
  EXPECT_EQ(-2209226400, DateTimeToUnix(-1.25));  // 1899-12-29 06:00 UTC

  const char* old = std::getenv("SOURCE_DATE_EPOCH");
  // The text is copied before setenv runs, because setenv may invalidate the pointer getenv
  // returned. After this, old serves only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  // With the variable set, both document functions return its value in place of the clock.
  EXPECT_EQ(UnixToDateTime(1700000000), DocumentNow());
  EXPECT_EQ(1700000000, DocumentUnixTime());
  setenv("SOURCE_DATE_EPOCH", "17e8", 1);  // not a number: the clock
  // The clock moves on between the two calls, so the comparison allows a minute; the next check
  // allows the same in seconds.
  EXPECT_NEAR(Now(), DocumentNow(), 1.0 / MinsPerDay);
  EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(DocumentUnixTime()), 60.0);
  // An unset variable must become unset again, not empty, since the two states differ for whoever
  // reads it.
  if (old)
    setenv("SOURCE_DATE_EPOCH", saved.c_str(), 1);
  else
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(FormatDateTimeTest, Patterns) {
  // Month, day, hour, minute and second are all different, so a swapped field shows. The
  // single-digit ones also show whether a pattern pads with zeros.
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  // "c" is the short date followed by the long time, and an empty pattern gives the same text.
  // Repeated letters choose the form: d is 5, dd is 05, ddd is Tue, dddd is Tuesday, ddddd the
  // short date and dddddd the long date.
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
      {"d/m/yy", "5/3/24"},
      {"dd.mm.yyyy", "05.03.2024"},
      {"YYYY-MM-DD", "2024-03-05"},  // letters in any case
      {"ddd dddd", "Tue Tuesday"},
      {"mmm mmmm", "Mar March"},
      {"h:mm", "14:07"},  // m right after h is minutes
      {"mm/dd hh:mm", "03/05 14:07"},
      {"hh:mm:mm", "14:07:03"},  // only the first m after h
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"s z", "9 45"},
      {"h:mm am/pm", "2:07 pm"},
      {"h:mm AM/PM", "2:07 PM"},
      {"h:mm a/p", "2:07 p"},
      {"hh ampm", "02 PM"},
      {"h 'o''clock' am/pm", "2 oclock pm"},  // quotes end at the next quote
      {"c", "3/5/2024 2:07:09 PM"},
      {"", "3/5/2024 2:07:09 PM"},
      {"ddddd", "3/5/2024"},
      {"dddddd", "Tuesday, March 5, 2024"},
      {"t", "2:07 PM"},
      {"tt", "2:07:09 PM"},
      {"'yyyy' yyyy", "yyyy 2024"},
      {"\"h\"h", "h14"},
      {"y yyy", "24 2024"},
      {"e gg", "2024 "},
      {"aaa aaaa", "Tue Tuesday"},
      {"[yyyy]", "[2024]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, FormatDateTime(c.pattern, dt, us)) << c.pattern;
}

TEST(FormatDateTimeTest, TwelveHourClockAndSeparators) {
  // On the 12-hour clock both hour 0 and hour 12 show as 12, and only the marker tells them apart;
  // 23 becomes 11 pm.
  const struct {
    int hour, min;
    const char* expected;
  } clock[] = {{0, 30, "12:30 am"}, {11, 59, "11:59 am"}, {12, 0, "12:00 pm"}, {23, 5, "11:05 pm"}};
  for (const auto& c : clock)
    EXPECT_EQ(c.expected, FormatDateTime("h:nn am/pm", EncodeTime(c.hour, c.min, 0, 0), us)) << c.hour;

  // In a pattern "/" and ":" stand for the settings' separators, and "ampm" for their marker
  // texts, so "yyyy/mm/dd" prints dashes here. The "am/pm" form used above prints its own letters.
  TFormatSettings fs = us;
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  fs.TimeAMString = "vorm.";
  fs.TimePMString = "nachm.";
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 9, 7, 0, 0);
  EXPECT_EQ("2024-03-05 09.07 vorm.", FormatDateTime("yyyy/mm/dd hh:nn ampm", dt, fs));
  // A zero separator writes nothing at all; a NUL character must not end up in the text.
  fs.DateSeparator = '\0';
  EXPECT_EQ("20240305", FormatDateTime("yyyy/mm/dd", dt, fs));
  fs.ShortDateFormat = "ddddd";  // a pattern naming itself does not recurse for ever
  EXPECT_EQ("", FormatDateTime("ddddd", dt, fs));
}

// A pattern compiled once formats each value afresh: the 12-hour clock, the date parts and the
// skipped time of "c" do not carry over from one value to the next, and the settings' names
// are read when formatting.
TEST(FormatDateTimeTest, CompiledPatternFormatsManyValues) {
  // This value has no time part, which makes "c" print the date alone.
  const TDateTime midnight = EncodeDate(2024, 3, 5);
  const TDateTime evening = EncodeDateTime(2024, 3, 6, 21, 7, 9, 45);
  // The order of the rows matters: rows with the same pattern follow each other and switch between
  // evening and midnight, so state left over from one value would spoil the next.
  const struct {
    const char* pattern;
    TDateTime value;
    const char* expected;
  } cases[] = {
      {"c'|'", evening, "3/6/2024 9:07:09 PM|"},
      {"c'|'", midnight, "3/5/2024|"},  // the literal after the skipped time stays
      {"c'|'", evening, "3/6/2024 9:07:09 PM|"},
      {"hh:nn a/p hh", evening, "09:07 p 09"},
      {"hh:nn a/p hh", midnight, "12:00 a 12"},
      {"hh:nn", evening, "21:07"},
      {"dddd d mmmm yy zzz", evening, "Wednesday 6 March 24 045"},
      {"dddd d mmmm yy zzz", midnight, "Tuesday 5 March 24 000"},
  };
  TDateTimeFormat compiled;
  std::string last;
  for (const auto& c : cases) {
    // Compiles only when the pattern changes, so neighbouring rows share one compiled object. The
    // last is empty at first, which makes the first row compile.
    if (last != c.pattern) compiled.Compile(c.pattern, us);
    last = c.pattern;
    EXPECT_EQ(c.expected, compiled.Format(c.value)) << c.pattern;
    EXPECT_EQ(c.expected, FormatDateTime(c.pattern, c.value, us)) << c.pattern;
  }
  std::string appended = "x";
  // The object still holds the pattern of the last row. AppendTo adds to the string and keeps the
  // "x" already there.
  compiled.AppendTo(appended, midnight);
  EXPECT_EQ("xTuesday 5 March 24 000", appended);
  // 3e6 lies beyond 2958465, the last day of year 9999.
  EXPECT_THROW(compiled.Format(3e6), EConvertError);

  TFormatSettings fs = us;
  // The names are changed after this line and still show up in the output, so the object refers to
  // fs and fs must outlive it.
  const TDateTimeFormat names("mmm ampm", fs);
  fs.ShortMonthNames[2] = "Mrz";
  fs.TimePMString = "nachm.";
  EXPECT_EQ("Mrz nachm.", names.Format(evening));
}

TEST(FormatDateTimeTest, TextsLongerThanTheWorkBufferStayWhole) {
  const TDateTime evening = EncodeDateTime(2024, 3, 6, 21, 7, 9, 45);
  // The lengths let one name, or several pieces together, exceed a small buffer: the second
  // pattern yields 58 + 14 + 70 = 142 characters.
  const std::string longName(70, 'M'), nearlyFull(58, 'N'), literal(80, 'x');
  TFormatSettings fs = us;
  fs.LongMonthNames[2] = longName;
  fs.ShortMonthNames[2] = nearlyFull;
  // Day names start at Sunday with index 0, so index 3 is Wednesday, the weekday of 2024-03-06.
  // Month index 2 is March.
  fs.LongDayNames[3] = nearlyFull;
  const struct {
    std::string pattern, expected;
  } cases[] = {
      {"yyyy mmmm dd", "2024 " + longName + " 06"},
      {"mmm hh:nn:ss.zzz mmmm", nearlyFull + " 21:07:09.045 " + longName},
      {"dd mmm dddd yyyy", "06 " + nearlyFull + " " + nearlyFull + " 2024"},
      {"'" + literal + "' yyyy-mm-dd '" + literal + "'", literal + " 2024-03-06 " + literal},
      {"'" + literal + "' mmm", literal + " " + nearlyFull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FormatDateTime(c.pattern, evening, fs)) << c.pattern;
    std::string appended = ">";
    // Appending must also keep the text in front when the output is long.
    TDateTimeFormat(c.pattern, fs).AppendTo(appended, evening);
    EXPECT_EQ(">" + c.expected, appended) << c.pattern;
  }
}

TEST(FormatDateTimeTest, PatternsKeptCompiledFollowChangedSettings) {
  const TDateTime evening = EncodeDateTime(2024, 3, 6, 21, 7, 9, 45);
  TFormatSettings fs = us;
  EXPECT_EQ("3/6/2024", FormatDateTime("ddddd", evening, fs));
  EXPECT_EQ("3/6/2024 9:07:09 PM", FormatDateTime("c", evening, fs));
  // The same settings object, changed in place: the next calls see the change.
  fs.DateSeparator = '.';
  // The pattern and the settings object are the same as before; only the content differs, so a
  // kept result must be matched by content.
  EXPECT_EQ("3.6.2024", FormatDateTime("ddddd", evening, fs));
  // "c" reads ShortDateFormat and LongTimeFormat, so changing either one must change its text.
  fs.ShortDateFormat = "yyyy/mm/dd";
  fs.LongTimeFormat = "hh:nn";
  EXPECT_EQ("2024.03.06 21:07", FormatDateTime("c", evening, fs));
  fs.TimeSeparator = 'h';
  EXPECT_EQ("21h07", FormatDateTime("hh:nn", evening, fs));
  // A setting of the same length changed in place, and one the pattern does not read.
  fs.ShortDateFormat = "dd/mm/yyyy";
  // "yyyy/mm/dd" and "dd/mm/yyyy" both have ten characters, so comparing lengths or addresses
  // would miss this change.
  EXPECT_EQ("06.03.2024 21h07", FormatDateTime("c", evening, fs));
  fs.LongDateFormat = "yyyy";
  EXPECT_EQ("06.03.2024 21h07", FormatDateTime("c", evening, fs));
  // More patterns than are kept, alternating, and another settings object.
  for (int round = 0; round < 3; ++round)
    for (const char* p : {"yy", "mm", "dd", "hh", "nn", "ss"})
      EXPECT_EQ(FormatDateTime(p, evening, us), TDateTimeFormat(p, us).Format(evening)) << p;
  // "ddddd" was last used with fs, whose short date differs; the answer here must come from us.
  EXPECT_EQ("3/6/2024", FormatDateTime("ddddd", evening, us));
}

TEST(FormatDateTimeTest, DateTimeToStrOmitsMidnight) {
  EXPECT_EQ("3/5/2024", DateTimeToStr(EncodeDate(2024, 3, 5), us));
  // One second past midnight already brings the time back, and the hour shows as 12.
  EXPECT_EQ("3/5/2024 12:00:01 AM", DateTimeToStr(EncodeDate(2024, 3, 5) + EncodeTime(0, 0, 1, 0), us));
  EXPECT_EQ("12/29/1899 6:00:00 AM", DateTimeToStr(-1.25, us));
  EXPECT_EQ("3/5/2024", DateToStr(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0), us));
  EXPECT_EQ("10:00:00 AM", TimeToStr(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0), us));
  // Without the flag the 45 milliseconds are dropped; with it they are written as three digits.
  EXPECT_EQ("2024-03-05T14:07:09", DateTimeToISO8601(EncodeDateTime(2024, 3, 5, 14, 7, 9, 45)));
  EXPECT_EQ("2024-03-05T14:07:09.045", DateTimeToISO8601(EncodeDateTime(2024, 3, 5, 14, 7, 9, 45), true));
}

// The order of day, month and year comes from ShortDateFormat, but the character between them from
// DateSeparator. That is why dmy has slashes in its pattern and reads "05.03.2024".
TEST(StrToDateTimeTest, DatesFollowTheShortDateOrder) {
  TFormatSettings dmy = us;
  dmy.ShortDateFormat = "dd/mm/yyyy";
  dmy.DateSeparator = '.';
  TFormatSettings ymd = us;
  ymd.ShortDateFormat = "yyyy/MM/dd";
  ymd.DateSeparator = '-';
  const TDateTime march5 = EncodeDate(2024, 3, 5);
  EXPECT_EQ(march5, StrToDate("3/5/2024", us));
  EXPECT_EQ(march5, StrToDate(" 03 / 05 / 2024 ", us));
  EXPECT_EQ(march5, StrToDate("05.03.2024", dmy));
  EXPECT_EQ(march5, StrToDate("2024-03-05", ymd));
  EXPECT_EQ(EncodeDate(2003, 1, 2), StrToDate("1/2/03", us));

  std::uint16_t year, m, d;
  DecodeDate(Date(), year, m, d);
  EXPECT_EQ(EncodeDate(year, 3, 5), StrToDate("3/5", us));  // no year: the current one

  // The order is fixed by the settings: "13/1/2024" is refused, not read as January 13. A foreign
  // separator, a missing part or trailing text fails too, and the output keeps its value.
  for (const char* bad : {"", "2/30/2024", "3/5/2024x", "3-5-2024", "13/1/2024", "3/", "3/5/", "12345/1/1", "x"}) {
    TDateTime v = 7;
    EXPECT_FALSE(TryStrToDate(bad, v, us)) << bad;
    EXPECT_EQ(7, v) << bad;
  }
  try {
    StrToDate("x", us);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ("'x' is not a valid date", e.Message());
  }
}

TEST(StrToDateTimeTest, TwoDigitYearsUseTheWindow) {
  const struct {
    // The result is the first year with those two digits at or after current minus window. For
    // 2025 and 50 that start is 1975, so 75 gives 1975 and 74 gives 2074; for 2099 and 10 it is
    // 2089, so 5 gives 2105.
    int year, current, window, expected;
  } cases[] = {{30, 2025, 50, 2030}, {80, 2025, 50, 1980}, {75, 2025, 50, 1975}, {74, 2025, 50, 2074},
               {99, 2025, 0, 2099},  {5, 2099, 10, 2105}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, ExpandTwoDigitYear(c.year, c.current, c.window)) << c.year;
}

TEST(StrToDateTimeTest, Times) {
  const struct {
    const char* text;
    // Digits after the point are a decimal fraction of a second, so .5 is 500 ms, not 5. A lone
    // number is the hour, and the marker may stand before or after the time.
    int h, n, s, ms;
  } good[] = {{"14:07:09", 14, 7, 9, 0}, {"2:07 PM", 14, 7, 0, 0},  {"12:00 AM", 0, 0, 0, 0},
              {"12:30 pm", 12, 30, 0, 0}, {"10:00:00.5", 10, 0, 0, 500}, {"10:00:00.123", 10, 0, 0, 123},
              {"7", 7, 0, 0, 0},          {"PM 1:15", 13, 15, 0, 0},   {" 9:05 ", 9, 5, 0, 0}};
  for (const auto& c : good) EXPECT_DOUBLE_EQ(EncodeTime(c.h, c.n, c.s, c.ms), StrToTime(c.text, us)) << c.text;
  // With a marker the hour must be 1 to 12, so both "13:00 PM" and "0:30 AM" fail.
  for (const char* bad : {"13:00 PM", "0:30 AM", "25:00", "10:60", "10:", "10:00:00.", "x", "", "10:00 XM"}) {
    TDateTime v = 7;
    EXPECT_FALSE(TryStrToTime(bad, v, us)) << bad;
  }
  EXPECT_THROW(StrToTime("x", us), EConvertError);
}

TEST(StrToDateTimeTest, DateAndTimeTogether) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0), StrToDateTime("3/5/2024 2:07:09 PM", us));
  EXPECT_EQ(EncodeDate(2024, 3, 5), StrToDateTime("3/5/2024", us));
  EXPECT_DOUBLE_EQ(EncodeTime(14, 7, 0, 0), StrToDateTime("14:07", us));  // a time alone
  // Date and time must join by the rule for negative days: -1 and 0.25 make -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(-1.25, StrToDateTime("12/29/1899 6:00", us));
  // What DateTimeToStr writes reads back.
  const TDateTime dt = EncodeDateTime(1987, 11, 30, 23, 59, 58, 0);
  // The round trip works because dt has no milliseconds; DateTimeToStr does not write them with
  // these settings.
  EXPECT_DOUBLE_EQ(dt, StrToDateTime(DateTimeToStr(dt, us), us));
  try {
    StrToDateTime("3/5/2024 x", us);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    // The date part is valid, yet the message quotes the whole input, not just the piece that
    // failed.
    EXPECT_EQ("'3/5/2024 x' is not a valid date and time", e.Message());
  }
}

TEST(StrToDateTimeTest, Iso8601) {
  // The parser takes no settings: the layout is fixed, with T or a blank before the time. An
  // offset is accepted but does not shift the result.
  const struct {
    const char* text;
    TDateTime expected;
  } good[] = {
      {"2024-03-05", EncodeDate(2024, 3, 5)},
      {"2024-03-05T14:07:09", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
      {"2024-03-05 14:07", EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
      {"2024-03-05T14:07:09.045Z", EncodeDateTime(2024, 3, 5, 14, 7, 9, 45)},
      {"2024-03-05T14:07:09.5", EncodeDateTime(2024, 3, 5, 14, 7, 9, 500)},
      {"2024-03-05T14:07:09+02:00", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},  // zone ignored
      {"2024-03-05T14:07-0530", EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
      {"1899-12-29T06:00:00", -1.25},
  };
  for (const auto& c : good) {
    TDateTime v = 0;
    EXPECT_TRUE(TryISO8601ToDateTime(c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(c.expected, v) << c.text;
  }
  // Month and day need two digits, a time needs at least minutes, and 24:00 is not accepted. The
  // offset must be well formed although its value is ignored, so "+2" fails.
  for (const char* bad : {"2024-3-5", "2024-03-05T", "2024-03-05T14", "2024-02-30", "2024-03-05T24:00",
                          "2024-03-05X", "2024-03-05T14:07:09+2", "2024-03-05T14:07:09.", "20240305", ""}) {
    TDateTime v = 7;
    EXPECT_FALSE(TryISO8601ToDateTime(bad, v)) << bad;
    EXPECT_EQ(7, v) << bad;
  }
}

}  // namespace
}  // namespace dvl
