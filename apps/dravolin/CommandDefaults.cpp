#include "apps/dravolin/CommandDefaults.h"

#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/Rtti.h"

namespace dvl::cmd {

void ApplyCommandDefaults(TDravolinBaseComponent& writer, const TDVLFormatPreset* preset) {
  writer.SetCharacterSet(csUTF8);
  writer.SetAddUTF8BOM(false);
  // yyyy-mm-dd, hh:nn:ss, yyyy-mm-dd hh:nn:ss; the formats with a combined form of their
  // own (XML, JSON) write theirs with "T".
  TDVLDataFormats& formats = writer.DataFormats();
  formats.DateOrder = doYMD;
  formats.DateSeparator = '-';
  formats.TimeSeparator = ':';
  formats.FourDigitYear = true;
  formats.LeadingZerosInDate = true;
  formats.CustomDateTimeFormat.clear();
  if (writer.TableType() == teJSON) SetPropText(writer, "DateFormat", "eidfDataFormats");
  if (preset != nullptr) ApplyFormatPreset(*preset, writer);
  writer.SetKeepFileName(true);
}

}  // namespace dvl::cmd
