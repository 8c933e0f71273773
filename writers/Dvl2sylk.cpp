/*
 * Turns the export pipeline's events into SYLK records: file start, dimensions, widths, cells and
 * file end each run the base step first, then build a record. WriteString is where finished UTF-8
 * lines become output bytes, so records reach the file in call order. Cell text comes from
 * GetFieldStr and may still be repaired in WriteData before it is encoded.
 */
#include "writers/Dvl2sylk.h"

#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "writers/SylkEncoder.h"

namespace dvl {

TDravolinToSYLK::TDravolinToSYLK(TComponent* AOwner) : TDravolinToCellFile(AOwner) { SetTableType(teSYLK); }

std::string TDravolinToSYLK::Extension() { return ".SLK"; }

// Does nothing, because WriteString converts the whole line; converting here too would encode cell
// text twice.
void TDravolinToSYLK::ConvertForCharacterSet(std::string&) const {}

std::string TDravolinToSYLK::GetFieldStr(TField* Field, TDVLColumn* Column) {
  // Bytes are no text: raw they would break the lines and the file's encoding.
  if (Field != nullptr && !Field->IsNull() && !Options().Contains(soFieldMask) && IsBinaryField(Field))
    return Encode64(Field->AsString());
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

void TDravolinToSYLK::WriteString(std::string_view S) {
  if (OutputStream == nullptr) return;
  FLine.assign(S);
  FLine += "\r\n";
  int unmappable = 0;
  WriteRawBytes(TextInByteCharacterSet(FLine, CharacterSet(), &unmappable));
  // Counted once per line: a cell with three unmappable characters is one change.
  if (unmappable > 0) Statistic().ReportChange(chNotInCharacterSet);
}

void TDravolinToSYLK::WriteFileBegin() {
  TDravolinToCellFile::WriteFileBegin();
  WriteString(SylkIDRecord(KeyGenerator()));
}

void TDravolinToSYLK::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellFile::WriteDimensions(intRowCount, intColCount);
  WriteString(SylkBoundsRecord(intRowCount + 1, intColCount + 1));
}

void TDravolinToSYLK::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellFile::WriteColWidth(intCurColumn, intColWidth);
  WriteString(SylkColumnWidthRecord(intCurColumn + 1, intColWidth));
}

void TDravolinToSYLK::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // Runs first because AString and al are passed by reference; the record must use their final
  // values.
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  std::string record;
  AppendSylkCellRecord(record, ARow + 1, ACol + 1);
  // A Null field that still has display text is not missing: that text is written.
  const bool missing = AString.empty() && (CellType == ctBlank || (Field != nullptr && Field->IsNull()));
  if (!missing) {
    const bool repair = Field != nullptr && Field->Data().Kind == TFieldValue::vkBytes && !IsValidUtf8(AString);
    // Base64 text is valid UTF-8, so it passes unrepaired.
    if (repair) {
      AString = RepairUtf8(AString);
      Statistic().ReportChange(chRepairedUTF8);
    }
    const int changed = AppendSylkCellValue(record, AString);
    // A negative result means no change; 13 is reported as "U+000D".
    if (changed >= 0) Statistic().ReportChange(chControlCharacter, "U+" + IntToHex(changed, 4));
  }
  WriteString(record);
  WriteString(SylkFormatRecord(al));
}

void TDravolinToSYLK::WriteFileEnd() {
  TDravolinToCellFile::WriteFileEnd();
  // Comes after the base step, so that nothing it writes can follow the end record.
  WriteString(kSylkEndRecord);
}

DVL_PUBLISHED(TDravolinToSYLK) {}


}  // namespace dvl
