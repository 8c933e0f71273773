// Dates, times and date-times as text by a component's DataFormats, for the writers that
// write them as text.
//
// The FormatDateTime patterns of TDVLDataFormats (GetDateFormat, GetTimeFormat,
// GetDateTimeFormat) are compiled once and kept while the settings they are built from stay
// the same; Reset drops them, so that the next value follows the thread's format settings of
// then (a run installs its separators at the start). A time whose milliseconds are not zero
// is written with them (".zzz" after the seconds): a value is never cut to whole seconds in
// silence. Only a CustomDateTimeFormat, which decides the whole text, writes what it says.
#pragma once

#include <string>

#include "core/Exportds.h"
#include "platform/DateTime.h"

namespace dvl {

class TDVLDateTexts {
 public:
  // The patterns are compiled again before the next value.
  void Reset() { FValid = false; }

  std::string Date(const TDVLDataFormats& Formats, TDateTime Value);
  std::string Time(const TDVLDataFormats& Formats, TDateTime Value);
  // The date, Between and the time; with DateAloneAtMidnight a value without a time part is
  // its date alone. A CustomDateTimeFormat is the whole text.
  std::string DateTime(const TDVLDataFormats& Formats, TDateTime Value, bool DateAloneAtMidnight,
                       char Between = ' ');

 private:
  void Prepare(const TDVLDataFormats& Formats);
  void AppendTime(std::string& Out, TDateTime Value) const;

  bool FValid = false;
  TDVLDateOrder FDateOrder = doMDY;
  char FDateSeparator = 0, FTimeSeparator = 0;
  bool FFourDigitYear = false, FLeadingZerosInDate = false;
  std::string FCustomDateTimeFormat;
  TDateTimeFormat FDate, FTime, FTimeWithMilliseconds, FCustom;
};

}  // namespace dvl
