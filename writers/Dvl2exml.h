// The Excel 2003 XML writer (XML Spreadsheet 2003): one Workbook with its document
// properties, a style list and one Worksheet with one Table, written as ExmlEncoder.h lays
// it out. The fonts and cell formats are the spreadsheet writers' tables (Dvl2xls.h).
//
// Cells. Each record is a Row; its cells follow one another, and a cell that does not follow
// the one written before it (after a skipped blank, or beside a merged band) names its column
// (ss:Index), so every value stays in its column. A band spanning columns is one cell with
// ss:MergeAcross. NULL and empty text are no cell (with soExportBlankValues an empty cell).
// Numbers, dates, times and Booleans are written as ExmlEncoder.h describes; a value that is
// not what its column declares (a number text that is no number, or that a double would cut,
// a date before 1900) is a String cell with its text, counted as written as text
// (chWrittenAsText). Floats show in the General format, so readers show every digit; dates,
// times and date-times have a date or time format. Binary fields are base64 text. Characters
// that XML cannot hold are replaced as the XML writer replaces them and counted
// (chControlCharacter); a column past the 16 384th is not written and is counted
// (chCutToLimit). The sheet has no row limit.
//
// Styles. Without soColorsFonts the style list is fixed (one style per number format that
// the cells use) and the rows go straight to the output. With soColorsFonts every cell
// format of the run (font, colour, number format, alignment) is a style; as the list must
// come before the worksheet, the rows are collected in an unnamed temporary file and copied
// after the styles when the file is finished.
//
// The page header and footer become the worksheet's print header and footer (left part).
// The whole file is UTF-8, whatever CharacterSet says.
//
// Streaming: memory holds the row being written, at most 64 KiB of finished rows and the
// font and format tables.
#pragma once

#include <memory>
#include <string>

#include "writers/Dvl2xls.h"

namespace dvl {

class TDravolinToExcelXML : public TDravolinToCustomXLS {
  DVL_PUBLISHED_CLASS(TDravolinToExcelXML, TDravolinToCustomXLS)

 public:
  explicit TDravolinToExcelXML(TComponent* AOwner = nullptr);
  ~TDravolinToExcelXML() override;

  std::string Extension() override;
  // The inherited font; with ReadOwner Calibri at 11 points.
  void ApplyDefaultFont(TFont& AFont, bool ReadOwner) override;
  // ctInteger 1, ctDateTime 22, ctDate 14, ctCurrency 44, ctTime 20, ctBoolean
  // ExmlBooleanFormatId, otherwise 0 (General).
  std::uint16_t GetDefaultNumFormat(TCellType CellType) override;
  int GetMaxFontCount() override;
  // No limit: the sheet takes every row.
  int GetMaxRowCount() override;
  int GetMaxColCount() override;
  // Text straight to the output, as its bytes.
  void WriteStringValue(const std::string& Text, bool WithLength) override;

  void InternalFileClose() override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDataBegin() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                      TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // The NumberFormat element of a number format id; empty for ids without a code.
  std::string GetXMLNumberFormat(int id) const;
  // "RRGGBB" of a colour, system colours resolved.
  static std::string GetXMLColor(TColor Color);
  // The style list (without soColorsFonts the fixed one) straight to the output.
  void WriteStyles();

  // The number format id of Boolean cells.
  static constexpr int ExmlBooleanFormatId = 50;

 private:
  // The number format code of an id (the spreadsheet writers' table, and the Boolean format).
  std::string NumberFormatCode(int id) const;
  // Finished rows to the output or the spool.
  void FlushRows();
  // Ends the open row, if any.
  void CloseRow();
  // The style of a cell of the final kind.
  int CellStyle(TCellType Kind, TFont* Font, TColor Color, TAlignment al, TDVLVerticalAlignment alv);

  std::string FRows;                                  // finished rows not yet written
  std::unique_ptr<TTemporaryFileStream> FSpool;       // the worksheet, with soColorsFonts
  bool FRowOpen = false;
  bool FFileOpen = false;   // between WriteFileBegin and WriteFileEnd
  int FNextCol = 0;         // the column of the next cell the row receives
  int FFollowingCol = 0;    // the column a cell without ss:Index lands on
  int FMergeAcross = 0;     // the columns the next cell spans to its right
  std::string FValue;       // scratch: the value text of a cell
};

}  // namespace dvl
