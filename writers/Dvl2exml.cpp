/*
 * Writes the exported rows as a SpreadsheetML workbook: head, styles, one worksheet of rows, tail.
 * Styles must stand ahead of the rows, yet with soColorsFonts the formats in use are known only
 * once the last cell is written. In that case the rows go to a temporary file, and WriteFileEnd
 * writes the styles and copies the rows behind them. Without the option a fixed set of styles is
 * written first and the rows go to the output in blocks. Both ways gather text in FRows, and
 * FRowOpen keeps row starts and ends paired.
 */
#include "writers/Dvl2exml.h"

#include <climits>

#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"
#include "writers/ExmlEncoder.h"

namespace dvl {

namespace {

// Finished rows are handed on in pieces of this size.
constexpr std::size_t kRowBlock = 64 * 1024;

// The value of a date, time or date-time cell: the field's own, else its text read as ISO
// 8601 or by the run's format settings.
bool DateValue(TField* Field, TCellType Kind, const std::string& Text, TDateTime& Value) {
  // A typed, non-null field wins over the text, so display formatting cannot change the value; a
  // field of another type falls through to parsing.
  if (Field != nullptr && !Field->IsNull()) {
    switch (Field->DataType()) {
      case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        Value = Field->AsDateTime();
        return true;
      default:
        break;
    }
  }
  if (TryISO8601ToDateTime(Text, Value)) return true;
  switch (Kind) {
    case ctDate: return TryStrToDate(Text, Value);
    case ctTime: return TryStrToTime(Text, Value);
    default: return TryStrToDateTime(Text, Value);
  }
}

}  // namespace

TDravolinToExcelXML::TDravolinToExcelXML(TComponent* AOwner) : TDravolinToCustomXLS(AOwner) {
  SetTableType(teExcelXML);
  SetVersion(exvExcel12);
}

TDravolinToExcelXML::~TDravolinToExcelXML() = default;

std::string TDravolinToExcelXML::Extension() { return ".XML"; }

void TDravolinToExcelXML::ApplyDefaultFont(TFont& AFont, bool ReadOwner) {
  TDravolinToCustomXLS::ApplyDefaultFont(AFont, ReadOwner);
  if (ReadOwner) {
    AFont.SetName("Calibri");
    AFont.SetSize(11);
  }
}

// Without soColorsFonts these ids serve directly as style ids, so each non-zero id returned here
// needs an entry in kFixed of WriteStyles.
std::uint16_t TDravolinToExcelXML::GetDefaultNumFormat(TCellType CellType) {
  switch (CellType) {
    case ctInteger: return 1;
    case ctDateTime: return 22;
    case ctDate: return 14;
    case ctCurrency: return 44;
    case ctTime: return 20;
    case ctBoolean: return ExmlBooleanFormatId;
    default: return 0;  // General: a float with every digit
  }
}

int TDravolinToExcelXML::GetMaxFontCount() { return 0xFFFFF; }
int TDravolinToExcelXML::GetMaxRowCount() { return INT_MAX; }
// The highest zero-based column, not a count: WriteData still writes column 16383 and drops 16384.
int TDravolinToExcelXML::GetMaxColCount() { return 16383; }

// Nothing is escaped here, so callers must pass finished XML.
void TDravolinToExcelXML::WriteStringValue(const std::string& Text, bool) { WriteRawBytes(Text); }

std::string TDravolinToExcelXML::GetXMLColor(TColor Color) { return ExmlColor(Color).substr(1); }

std::string TDravolinToExcelXML::NumberFormatCode(int id) const {
  if (id == ExmlBooleanFormatId) return std::string(ExmlBooleanFormat);
  for (const auto& [index, code] : FormatTable())
    if (index == id) return code;
  return {};
}

std::string TDravolinToExcelXML::GetXMLNumberFormat(int id) const {
  const std::string code = NumberFormatCode(id);
  return code.empty() ? std::string() : ExmlNumberFormat(code);
}

// ---------------------------------------------------------------------------- file

void TDravolinToExcelXML::InternalFileClose() {
  // After a complete run WriteFileEnd has already taken the spool; this discards the rows of a run
  // that ended before that.
  FSpool.reset();
  FRows.clear();
  FRowOpen = false;
  FFileOpen = false;
  TDravolinToCustomXLS::InternalFileClose();
}

void TDravolinToExcelXML::WriteFileBegin() {
  TDravolinToCustomXLS::WriteFileBegin();
  FRows.clear();
  FRowOpen = false;
  FFileOpen = true;
  WriteStringValue(ExmlWorkbookHead("Dravolin suite", DocumentNow()), false);
  if (Options().Contains(soColorsFonts)) {
    // The format of cells without a style of their own: the default font, white, General.
    if (lstFormats.empty()) lstFormats.push_back(std::make_unique<TXLSFormat>(TXLSFormat{clWhite, 0, 0}));
    // The presence of the spool is the switch: FlushRows sends rows to it while it exists, and
    // WriteFileEnd then knows that the styles are still to be written.
    FSpool = std::make_unique<TTemporaryFileStream>();
  } else {
    WriteStyles();
  }
  // Put in FRows rather than written at once, so that the worksheet start lands behind the styles
  // in both modes.
  FRows = ExmlWorksheetStart(ExmlSheetName(KeyGenerator()));
}

void TDravolinToExcelXML::WriteStyles() {
  std::string list(ExmlStylesStart);
  if (Options().Contains(soColorsFonts)) {
    for (std::size_t i = 0; i < lstFormats.size(); ++i) {
      const TXLSFormat& format = *lstFormats[i];
      const std::string code = NumberFormatCode(format.NumFormat);
      TExmlStyle style;
      // The id is the index in lstFormats, which the cells already carry, so the list must not be
      // reordered or shortened during a run.
      style.ID = static_cast<int>(i);
      style.Horizontal = format.Alignment;
      style.Vertical = format.VerticalAlignment;
      style.NumberFormat = code;
      if (format.FontIndex >= 0 && format.FontIndex < static_cast<int>(lstFonts.size()))
        style.Font = lstFonts[static_cast<std::size_t>(format.FontIndex)].get();
      style.Interior = format.Color;
      AppendExmlStyle(list, style);
    }
  } else {
    static constexpr struct {
      int ID;
      std::string_view Code;
    } kFixed[] = {{1, "0"},        {14, "Short Date"}, {20, "Medium Time"}, {22, "General Date"},
                  {44, "Currency"}, {ExmlBooleanFormatId, ExmlBooleanFormat}};
    for (const auto& entry : kFixed) {
      TExmlStyle style;
      style.ID = entry.ID;
      style.NumberFormat = entry.Code;
      AppendExmlStyle(list, style);
    }
  }
  list += ExmlStylesEnd;
  WriteStringValue(list, false);
}

void TDravolinToExcelXML::FlushRows() {
  if (FRows.empty()) return;
  if (FSpool != nullptr) FSpool->WriteBuffer(FRows.data(), static_cast<std::int64_t>(FRows.size()));
  else WriteRawBytes(FRows);
  FRows.clear();
}

void TDravolinToExcelXML::WriteFileEnd() {
  // The footer lines are rows like the others by now; the tables are still filled.
  if (FFileOpen && OutputStream != nullptr) {
    CloseRow();
    // The tail joins the rows, so the final FlushRows carries it to wherever the rows go.
    FRows += ExmlWorkbookTail(PageHeader(), PageFooter());
    if (FSpool != nullptr) {
      // WriteStyles bypasses FRows and reaches the output directly, while FlushRows still fills
      // the spool. That is what puts the styles ahead of the rows.
      WriteStyles();
      FlushRows();
      // Taking the spool out of the member frees the temporary file at the end of this block. Its
      // position is at the end after writing, hence the rewind before the copy.
      const std::unique_ptr<TTemporaryFileStream> spool = std::move(FSpool);
      spool->SetPosition(0);
      OutputStream->CopyFrom(*spool, spool->Size());
    } else {
      FlushRows();
    }
  }
  FFileOpen = false;
  TDravolinToCustomXLS::WriteFileEnd();
}

// ---------------------------------------------------------------------------- rows

void TDravolinToExcelXML::CloseRow() {
  // Does nothing without an open row, so it can be called wherever a row might still be open.
  if (!FRowOpen) return;
  FRows += ExmlRowEnd;
  FRowOpen = false;
}

void TDravolinToExcelXML::WriteRowStart() {
  TDravolinToCustomXLS::WriteRowStart();
  CloseRow();
  FRows += ExmlRowStart;
  FRowOpen = true;
  // Per-row state: the column of the next cell, the column right behind the last cell written, and
  // the extra columns a pending merge covers.
  FNextCol = FFollowingCol = FMergeAcross = 0;
}

void TDravolinToExcelXML::WriteRowEnd() {
  CloseRow();
  // Checked only between rows, so FRows can exceed the block size by the length of a row.
  if (FRows.size() >= kRowBlock) FlushRows();
  TDravolinToCustomXLS::WriteRowEnd();
}

void TDravolinToExcelXML::WriteDataBegin() {
  // A detail block follows its master record's row.
  CloseRow();
  BeginDetailBlockRows();
  TDravolinToCustomXLS::WriteDataBegin();
}

// ---------------------------------------------------------------------------- cells

int TDravolinToExcelXML::CellStyle(TCellType Kind, TFont* Font, TColor Color, TAlignment al,
                                   TDVLVerticalAlignment alv) {
  const int numFormat = GetDefaultNumFormat(Kind);
  if (!Options().Contains(soColorsFonts)) return numFormat;
  // A negative result from GetXF falls back to style 0, which WriteFileBegin made sure exists.
  return std::max(GetXF(Font, Color, numFormat, al, alv, false), 0);
}

void TDravolinToExcelXML::WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols,
                                         std::string& AString, TAlignment& al, TDVLVerticalAlignment& alv,
                                         TFont* Font, TColor& Color) {
  // Holds the additional columns: a merge over 3 gives 2, and 0 or 1 gives 0. It is set ahead of
  // the inherited call so that a WriteData made from there finds it.
  FMergeAcross = AMergeCols < 2 ? 0 : AMergeCols - 1;
  TDravolinToCustomXLS::WriteMergeData(CellType, ARow, ACol, AMergeCols, AString, al, alv, Font, Color);
}

void TDravolinToExcelXML::WriteData(TField* Field, TCellType& CellType, int ARow, int, std::string& AString,
                                    TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // The cells of a row come in column order (in the reversed layout too, where the pipeline
  // passes the record's number as the column).
  const int col = FNextCol;
  const int span = FMergeAcross;
  // Used up by one cell, otherwise the next would be merged too.
  FMergeAcross = 0;
  // Advanced before any early return, so a cell that is left out still takes its columns. At
  // column 2 with 2 extra columns, the next cell is column 5.
  FNextCol = col + 1 + span;
  TDravolinToCustomXLS::WriteData(Field, CellType, ARow, col, AString, al, alv, Font, Color);
  if (col > GetMaxColCount() || OutputStream == nullptr || !FRowOpen) return;

  // Read after the inherited call, which receives the type and the text by reference and may
  // change them.
  TCellType kind = CellType;
  if (Options().Contains(soFieldMask) && kind != ctBlank) kind = ctString;
  if (kind == ctBlank || AString.empty() || (Field != nullptr && Field->IsNull())) {
    if (!Options().Contains(soExportBlankValues)) return;
    kind = ctBlank;
  }

  // The defaults describe a text cell; a case changes them only once its value has been converted,
  // so a failed conversion keeps the text and the string style.
  TExmlCellKind cell = eckString;
  TCellType styleKind = ctString;
  bool asText = false;
  std::string_view text = AString;
  switch (kind) {
    case ctBlank:
      cell = eckBlank;
      break;
    case ctInteger:
    case ctDouble:
    case ctCurrency: {
      TCellType numberKind = kind;
      std::string amount;
      if (numberKind == ctCurrency) {
        // An amount with its currency text shows as currency; without one it is a number.
        const std::string& currency = FormatSettings().CurrencyString;
        const std::size_t at = currency.empty() ? std::string::npos : AString.find(currency);
        if (at == std::string::npos) {
          numberKind = ctDouble;
        } else {
          amount = AString;
          // With "$" as the currency text, "$12.50" is parsed as "12.50" but keeps the currency
          // style.
          amount.erase(at, currency.size());
          text = amount;
        }
      }
      if (numberKind == ctDouble && Field != nullptr && Field->AsFloatField() != nullptr &&
          Field->AsFloatField()->Precision() == 0)
        numberKind = ctInteger;
      if (ExmlNumberText(text, FormatSettings(), FValue)) {
        cell = eckNumber;
        styleKind = numberKind;
      } else {
        asText = true;
      }
      // Back to the full text: the view may point into amount, which ends with this block, and an
      // unparsed amount must keep its currency text.
      text = AString;
      break;
    }
    case ctDate:
    case ctDateTime:
    case ctTime: {
      TDateTime value = 0;
      if (!DateValue(Field, kind, AString, value)) {
        asText = true;
      } else if (kind == ctTime && value >= 0 && value < 1) {
        FValue = ExmlDoubleText(value);
        cell = eckNumber;
        styleKind = ctTime;
      } else if (ExmlHoldsDateTime(value)) {
        FValue = ExmlDateTimeText(value);
        cell = eckDateTime;
        styleKind = kind == ctTime ? ctDateTime : kind;
      } else {
        asText = true;
      }
      break;
    }
    case ctBoolean: {
      bool value = false;
      bool known = true;
      if (Field != nullptr && Field->DataType() == ftBoolean) {
        value = Field->AsBoolean();
      } else if (SameText(AString, DataFormats().BooleanTrue) || SameText(AString, "True") || AString == "1") {
        value = true;
      } else if (!(SameText(AString, DataFormats().BooleanFalse) || SameText(AString, "False") || AString == "0")) {
        known = false;
      }
      // Text that matches none of the accepted words is kept as text rather than counted as false.
      if (known) {
        FValue = value ? "1" : "0";
        cell = eckNumber;
        styleKind = ctBoolean;
      } else {
        asText = true;
      }
      break;
    }
    case ctGraphic:
    case ctBLOB:
      // Bytes of a source without fields are no text.
      if (Field == nullptr && !IsValidUtf8(AString)) {
        FValue = Encode64(AString);
        text = FValue;
      }
      break;
    default:
      break;
  }
  if (asText) Statistic().ReportChange(chWrittenAsText, AString);
  if (cell != eckString) text = FValue;

  // Index 0 means the cell directly follows the previous one; otherwise it is the one-based
  // column. If column 1 was left out after column 0, column 2 gets index 3.
  const int index = col == FFollowingCol ? 0 : col + 1;
  FFollowingCol = col + 1 + span;
  // Asked for only when a cell is really written, so cells left out request no format.
  const int style = CellStyle(styleKind, Font, Color, al, alv);
  // A non-zero result is a character that had to be replaced; it is reported by code point, for
  // example U+0007.
  if (const char32_t replaced = AppendExmlCell(FRows, index, span, style, cell, text))
    Statistic().ReportChange(chControlCharacter, "U+" + IntToHex(static_cast<std::uint32_t>(replaced), 4));
}

DVL_PUBLISHED(TDravolinToExcelXML) {}

}  // namespace dvl
