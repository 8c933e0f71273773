/*
 * Turns the cells the pipeline announces into worksheet records, one at a time: a Write method
 * appends to FRecord, and FlushRecord sends the bytes out and empties the buffer for the next
 * record. WriteData picks the record by the cell's kind. The two number helpers return false when
 * a number record would lose something, and WriteData then writes the same text as a label. The
 * dialect given to the constructor settles version, cell formats, range convention and code page.
 */
#include "writers/Dvl2wks.h"

#include <algorithm>
#include <cmath>

#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Format.h"

namespace dvl {

TDravolinToWKS::TDravolinToWKS(TComponent* AOwner) : TDravolinToWKS(AOwner, WK1Dialect) { SetTableType(teWKS); }

// FDialect is a reference member, so the dialect passed in must outlive the writer.
TDravolinToWKS::TDravolinToWKS(TComponent* AOwner, const TWKSDialect& Dialect)
    : TDravolinToCellFile(AOwner), FDialect(Dialect) {}

std::string TDravolinToWKS::Extension() { return ".WK1"; }

void TDravolinToWKS::ConvertForCharacterSet(std::string&) const {
  // Labels are written in the code page of the worksheet's version, whatever CharacterSet says.
}

std::string TDravolinToWKS::GetFieldStr(TField* Field, TDVLColumn* Column) {
  // Bytes are no text: in a label they would turn into "?" and blanks.
  if (Field != nullptr && !Field->IsNull() && !Options().Contains(soFieldMask) && IsBinaryField(Field))
    return Encode64(Field->AsString());
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

void TDravolinToWKS::FlushRecord() {
  WriteRawBytes(FRecord);
  FRecord.clear();
}

void TDravolinToWKS::WriteFileBegin() {
  TDravolinToCellFile::WriteFileBegin();
  AppendWKSBOF(FRecord, FDialect.Version);
  FlushRecord();
}

void TDravolinToWKS::WriteFileEnd() {
  TDravolinToCellFile::WriteFileEnd();
  AppendWKSEOF(FRecord);
  FlushRecord();
}

void TDravolinToWKS::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellFile::WriteDimensions(intRowCount, intColCount);
  // Both ends are zero-based and kept inside the sheet: 300 announced columns give last column
  // 255. Ten rows give last row 9, or 10 where the dialect stores the count.
  int lastCol = std::clamp(intColCount - 1, 0, WKSMaxColumns - 1);
  int lastRow = std::clamp(FDialect.RangeLastRowIsCount ? intRowCount : intRowCount - 1, 0, 0x7FFF);
  // A sheet without rows is the empty range, the only range without rows that readers take.
  if (!FDialect.RangeLastRowIsCount && intRowCount <= 0) lastCol = lastRow = -1;
  AppendWKSRange(FRecord, 0, 0, lastCol, lastRow);
  AppendWKSCalcSettings(FRecord);
  FlushRecord();
}

void TDravolinToWKS::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellFile::WriteColWidth(intCurColumn, intColWidth);
  if (!FDialect.WritesColumnWidths || intColWidth <= 0 || intCurColumn >= WKSMaxColumns) return;
  AppendWKSColumnWidth(FRecord, intCurColumn, intColWidth == 10 ? 12 : intColWidth);
  FlushRecord();
}

bool TDravolinToWKS::AppendIntegerCell(int Col, int Row, const std::string& Text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(Text, value)) return AppendNumberCell(Col, Row, Text, false);
  // The range is symmetric, so -32768 goes on to the number record although 16 bits could hold it.
  if (value >= -WKSMaxInteger && value <= WKSMaxInteger) {
    AppendWKSInteger(FRecord, FDialect.IntegerFormat, Col, Row, static_cast<std::int16_t>(value));
    return true;
  }
  // Every integer up to 2^53, and beyond it those that are a double: no digit is lost.
  const auto number = static_cast<double>(value);
  // The bound comes first because the largest int64 rounds up to 2^63 as a double, and casting
  // that back is undefined. The cast then shows lost digits: 9007199254740993 returns as
  // 9007199254740992, so the result is false.
  if (number >= 9223372036854775808.0 || static_cast<std::int64_t>(number) != value) return false;
  AppendWKSNumber(FRecord, FDialect.NumberFormat, Col, Row, number);
  return true;
}

bool TDravolinToWKS::AppendNumberCell(int Col, int Row, const std::string& Text, bool IsCurrency) {
  double value = 0;
  if (!TryStrToFloat(Text, value) || !std::isfinite(value)) return false;
  if (IsCurrency) {
    // An amount has four decimals: the double must stand for the same amount.
    Currency amount, stored;
    // 922337203685477.5807 fails here: doubles of that size lie 0.125 apart, so the text made from
    // the nearest one gives another amount. 0.1 comes back as 0.1 and passes.
    if (!TryStrToCurr(Text, amount) || !TryStrToCurr(FloatToStrShortest(value), stored) || amount != stored)
      return false;
  }
  AppendWKSNumber(FRecord, FDialect.NumberFormat, Col, Row, value);
  return true;
}

void TDravolinToWKS::AppendLabelCell(int Col, int Row, TAlignment Alignment, const std::string& Text) {
  TWKSTextChanges changes;
  const std::string bytes = WKSLabelText(Text, FDialect.CodePage, changes);
  if (changes.Controls) Statistic().ReportChange(chControlCharacter);
  if (changes.Cut) Statistic().ReportChange(chCutToLimit, Text);
  if (changes.Unmappable) Statistic().ReportChange(chNotInCharacterSet);
  const char prefix = Alignment == taRightJustify ? WKSPrefixRight
                      : Alignment == taCenter     ? WKSPrefixCentre
                                                  : WKSPrefixLeft;
  AppendWKSLabel(FRecord, FDialect, Col, Row, prefix, bytes);
}

void TDravolinToWKS::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                               TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  if (OutputStream == nullptr) return;
  if (ACol >= WKSMaxColumns) {
    // ACol is zero-based, so the first column left out is reported as "column 257 of 256".
    Statistic().ReportChange(chCutToLimit, "column " + IntToStr(ACol + 1) + " of " + IntToStr(WKSMaxColumns));
    return;
  }
  if (ARow >= WKSMaxRows)
    throw EDVLMaxRowCountException("A " + Extension() + " worksheet can not contain more than " +
                                   IntToStr(WKSMaxRows) + " rows");
  // This follows the row check, so even a NULL beyond the last row ends the run.
  if (Field != nullptr && Field->IsNull()) return;

  TCellType kind = CellType;
  if (Options().Contains(soFieldMask) && kind != ctBlank) kind = ctString;
  bool written = true;
  switch (kind) {
    case ctBlank:
      AppendWKSBlank(FRecord, FDialect.BlankFormat, ACol, ARow);
      break;
    case ctInteger:
    case ctDouble:
    case ctCurrency:
      if (AString.empty()) return;
      written = kind == ctInteger ? AppendIntegerCell(ACol, ARow, AString)
                                  : AppendNumberCell(ACol, ARow, AString, kind == ctCurrency);
      break;
    default:
      AppendLabelCell(ACol, ARow, al, AString);
      break;
  }
  // A helper that returns false has appended nothing, so FRecord holds just the label when it is
  // flushed.
  if (!written) {
    // Its digits stay, as a label.
    Statistic().ReportChange(chWrittenAsText, AString);
    AppendLabelCell(ACol, ARow, al, AString);
  }
  FlushRecord();
}

DVL_PUBLISHED(TDravolinToWKS) {}


}  // namespace dvl
