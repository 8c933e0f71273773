/*
 * Writes dates, times and date-times as text from patterns compiled once and held in the object.
 * Date, Time and DateTime first call Prepare, which compares six settings with the copies kept
 * from the last compilation and compiles again only when one differs or FValid is false. The text
 * then comes from the pattern that fits the value.
 */
#include "core/Dvldates.h"

#include <cmath>
#include <cstdint>

#include "platform/FormatSettings.h"

namespace dvl {

namespace {

bool HasMilliseconds(TDateTime Value) {
  std::uint16_t h, n, s, ms;
  DecodeTime(Value, h, n, s, ms);
  return ms != 0;
}

}  // namespace

void TDVLDateTexts::Prepare(const TDVLDataFormats& f) {
  // FormatSettings() is not part of this comparison, so a change there shows only after Reset or a
  // change in one of the six settings.
  if (FValid && FDateOrder == f.DateOrder && FDateSeparator == f.DateSeparator &&
      FTimeSeparator == f.TimeSeparator && FFourDigitYear == f.FourDigitYear &&
      FLeadingZerosInDate == f.LeadingZerosInDate && FCustomDateTimeFormat == f.CustomDateTimeFormat)
    return;
  FDateOrder = f.DateOrder;
  FDateSeparator = f.DateSeparator;
  FTimeSeparator = f.TimeSeparator;
  FFourDigitYear = f.FourDigitYear;
  FLeadingZerosInDate = f.LeadingZerosInDate;
  FCustomDateTimeFormat = f.CustomDateTimeFormat;
  const TFormatSettings& fs = FormatSettings();
  FDate.Compile(f.GetDateFormat(), fs);
  FTime.Compile(f.GetTimeFormat(), fs);
  FTimeWithMilliseconds.Compile(f.GetTimeFormat() + "'.'zzz", fs);
  // With an empty custom format FCustom stays uncompiled or stale; DateTime tests the same string
  // before using it.
  if (!FCustomDateTimeFormat.empty()) FCustom.Compile(f.GetDateTimeFormat(), fs);
  FValid = true;
}

void TDVLDateTexts::AppendTime(std::string& Out, TDateTime Value) const {
  (HasMilliseconds(Value) ? FTimeWithMilliseconds : FTime).AppendTo(Out, Value);
}

std::string TDVLDateTexts::Date(const TDVLDataFormats& Formats, TDateTime Value) {
  Prepare(Formats);
  return FDate.Format(Value);
}

std::string TDVLDateTexts::Time(const TDVLDataFormats& Formats, TDateTime Value) {
  Prepare(Formats);
  std::string out;
  AppendTime(out, Value);
  return out;
}

std::string TDVLDateTexts::DateTime(const TDVLDataFormats& Formats, TDateTime Value, bool DateAloneAtMidnight,
                                    char Between) {
  Prepare(Formats);
  // The whole part is the day, the fraction the time: 45000.25 leaves 0.25, 45000.0 leaves 0.
  const bool hasTime = Value - std::trunc(Value) != 0;
  if (!FCustomDateTimeFormat.empty()) return (hasTime || !DateAloneAtMidnight ? FCustom : FDate).Format(Value);
  if (!hasTime && DateAloneAtMidnight) return FDate.Format(Value);
  return FDate.FormatWithTime(Value, std::string_view(&Between, 1), FTime, FTimeWithMilliseconds);
}

}  // namespace dvl
