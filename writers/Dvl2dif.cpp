/*
 * Turns exported rows into Data Interchange Format text. Each item is built in FItem and handed to
 * WriteString, where the text changes from UTF-8 to the output character set; the earlier
 * conversion hook is therefore left empty. The result depends on call order: the TABLE item, the
 * dimensions closed by DATA, a BOT mark before each row's values, and EOD at the end.
 */
#include "writers/Dvl2dif.h"

#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "writers/DifEncoder.h"

namespace dvl {

TDravolinToDIF::TDravolinToDIF(TComponent* AOwner) : TDravolinToCellFile(AOwner) { SetTableType(teDIF); }

std::string TDravolinToDIF::Extension() { return ".DIF"; }

void TDravolinToDIF::ConvertForCharacterSet(std::string&) const {}

std::string TDravolinToDIF::GetFieldStr(TField* Field, TDVLColumn* Column) {
  // Bytes are no text: raw they would break the lines and the file's encoding.
  if (Field != nullptr && !Field->IsNull() && !Options().Contains(soFieldMask) && IsBinaryField(Field))
    return Encode64(Field->AsString());
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

void TDravolinToDIF::WriteString(std::string_view S) {
  if (OutputStream == nullptr) return;
  int unmappable = 0;
  // One call makes at most one report, however many characters were replaced, so a cell counts
  // once.
  WriteRawBytes(TextInByteCharacterSet(S, CharacterSet(), &unmappable));
  if (unmappable > 0) Statistic().ReportChange(chNotInCharacterSet);
}

void TDravolinToDIF::WriteFileBegin() {
  TDravolinToCellFile::WriteFileBegin();
  FItem.clear();
  AppendDifHeaderItem(FItem, "TABLE", 1, KeyGenerator());
  WriteString(FItem);
}

void TDravolinToDIF::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellFile::WriteDimensions(intRowCount, intColCount);
  FItem.clear();
  // Both counts go out one higher than they arrive: 4 columns and 9 rows give VECTORS 5 and TUPLES
  // 10.
  AppendDifHeaderItem(FItem, "VECTORS", intColCount + 1, "");
  AppendDifHeaderItem(FItem, "TUPLES", intRowCount + 1, "");
  AppendDifHeaderItem(FItem, "DATA", 0, "");
  WriteString(FItem);
}

void TDravolinToDIF::WriteRowStart() {
  TDravolinToCellFile::WriteRowStart();
  FItem.clear();
  AppendDifMark(FItem, "BOT");
  WriteString(FItem);
}

void TDravolinToDIF::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                               TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  if (Field != nullptr && Field->Data().Kind == TFieldValue::vkBytes && !IsValidUtf8(AString)) {
    AString = RepairUtf8(AString);
    Statistic().ReportChange(chRepairedUTF8);
  }
  FItem.clear();
  // A negative result means nothing has to be reported; otherwise it is a character code, so a
  // line feed (10) is reported as U+000A.
  const int changed = AppendDifStringValue(FItem, AString);
  if (changed >= 0) Statistic().ReportChange(chControlCharacter, "U+" + IntToHex(changed, 4));
  WriteString(FItem);
}

void TDravolinToDIF::WriteFileEnd() {
  TDravolinToCellFile::WriteFileEnd();
  FItem.clear();
  AppendDifMark(FItem, "EOD");
  WriteString(FItem);
}

DVL_PUBLISHED(TDravolinToDIF) {}


}  // namespace dvl
