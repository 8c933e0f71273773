// The Lotus 1-2-3 worksheet writer (.WK1), and the base of the Quattro Pro writer (Dvl2wq.h):
// the cells of the run as records of the WK1 family (WksEncoder.h), straight to the output.
//
// Records: BOF; RANGE, CALCMODE and CALCORDER at the dimensions (and, for Quattro Pro, a COLW1
// per column); one record per cell; EOF. The RANGE spans the rows and columns the pipeline
// announces: its last column is the column count - 1 (at most 255), its last row the row
// count - 1 (WK1; an empty sheet is the empty range) or the row count (WQ1).
//
// Cells, by the cell's kind (every kind a label with soFieldMask, a blank excepted):
// - ctBlank: BLANK (whatever soExportBlankValues says).
// - ctInteger: INTEGER for -32767..32767, else NUMBER; an integer no double holds exactly
//   (beyond 2^53) stays a label with all its digits, counted as written as text.
// - ctDouble and ctCurrency: NUMBER with the value the text denotes (floats without a display
//   format are their shortest round-trip text, so the double is exact); a text that is no
//   number in the run's format settings, NaN, the infinities and a currency amount no double
//   holds exactly are labels, counted as written as text.
// - every other kind (texts, dates, times, Booleans, memos): a label with the cell's
//   alignment; binary fields (BLOBs, pictures) as base64 text.
// NULL writes no cell at all (an empty text is a label with no text), so readers tell them
// apart; a number cell with an empty text (a source without fields) writes no cell either.
// Label texts follow WksEncoder.h: each changed label is counted once per kind of change
// (chControlCharacter, chCutToLimit, chNotInCharacterSet). The character set of the component
// is not used: the format has one code page per version.
//
// The worksheet has 8192 rows and 256 columns: a cell in a later column is not written and is
// counted (chCutToLimit); a cell in row 8193 or later fails the run with
// EDVLMaxRowCountException (the previous file stays).
//
// Streaming: only the record being written is held.
#pragma once

#include <string>

#include "writers/Dvl2cell.h"
#include "writers/WksEncoder.h"

namespace dvl {

class TDravolinToWKS : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToWKS, TDravolinToCellFile)

 public:
  explicit TDravolinToWKS(TComponent* AOwner = nullptr);

  std::string Extension() override;
  bool WritesExactNumbers() const override { return true; }
  // Binary fields as base64.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;

  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

 protected:
  // For the sibling worksheet kinds.
  TDravolinToWKS(TComponent* AOwner, const TWKSDialect& Dialect);

 private:
  void ConvertForCharacterSet(std::string& AString) const override;
  // Writes the record in FRecord and empties it.
  void FlushRecord();
  // The number cell of a ctInteger text; false when the text is no integer.
  bool AppendIntegerCell(int Col, int Row, const std::string& Text);
  // The number cell of a ctDouble or ctCurrency text; false when no double holds its value.
  bool AppendNumberCell(int Col, int Row, const std::string& Text, bool IsCurrency);
  void AppendLabelCell(int Col, int Row, TAlignment Alignment, const std::string& Text);

  const TWKSDialect& FDialect;
  std::string FRecord;  // the record being written
};

}  // namespace dvl
