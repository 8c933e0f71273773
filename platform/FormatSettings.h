// Regional format settings: separators, currency, date and time patterns, month and day names.
//
// The current settings belong to the calling thread: a run that changes them (its own separators,
// its currency string) affects only its own thread. They are loaded from the POSIX locale of the
// environment (LC_ALL, LC_NUMERIC, LC_MONETARY, LC_TIME, LANG) on first use; a "C"/"POSIX" locale,
// or one that is not installed, gives the US defaults of DefaultUSFormatSettings().
#pragma once

#include <string>
#include <string_view>

namespace dvl {

struct TFormatSettings {
  // Currency: CurrencyFormat 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"; NegCurrFormat 0..15 as the
  // host numbers them (0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-",
  // 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)").
  std::string CurrencyString = "$";
  int CurrencyFormat = 0;
  int NegCurrFormat = 0;
  int CurrencyDecimals = 2;
  // Separator characters; '\0' means "no separator" where the routines allow it.
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  // Date and time patterns in FormatDateTime letters ("/" and ":" stand for the separators).
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  // Index 0 is January / Sunday.
  std::string ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
  std::string ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // Two-digit years are placed within this many years before the current year (0: the current
  // century).
  int TwoDigitYearCenturyWindow = 50;
};

// The host's US defaults (what a "C" locale gives).
TFormatSettings DefaultUSFormatSettings();

// The calling thread's current settings, loaded from the locale on first use. Callers may change
// the fields; the change stays in this thread.
TFormatSettings& FormatSettings();

// Reloads this thread's settings from the environment's locale (after the environment changed).
void ResetFormatSettingsFromLocale();

// The settings a POSIX locale name gives ("de_DE.UTF-8"; "", "C" or "POSIX" give the US defaults;
// an unknown locale also gives the US defaults). Each category is read from the same locale.
TFormatSettings FormatSettingsFromLocale(const char* localeName);

// Translates a POSIX strftime pattern ("%d.%m.%Y", "%I:%M:%S %p") into FormatDateTime letters
// ("dd/MM/yyyy", "hh:nn:ss AMPM"). The first separator character found between conversions
// becomes "/" (dates) or ":" (times) so that the pattern follows the separator settings;
// literal ASCII letters are quoted.
std::string PosixDatePatternToFormat(std::string_view posixPattern, char dateSeparator, char timeSeparator,
                                     std::string_view ampmExpansion = "%I:%M:%S %p");

}  // namespace dvl
