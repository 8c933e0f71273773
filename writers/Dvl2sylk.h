// The SYLK writer (Symbolic Link): one text line per record. The file starts with the ID
// record naming the generator and the bounds record (the row and column counts the pipeline
// gives, each plus one; readers place cells beyond them all the same), then a width record per
// column; every cell is a cell record (row and column counted from 1) with its value as a
// quoted text, followed by a format record with its alignment; the last record is "E".
//
// Values. Every value, numbers included, is a string constant (K"text"); floats without a
// display format are written as their shortest text that reads back as the same double. Text
// is written as SylkEncoder.h describes: ";" doubled, line breaks as the escape ESC " :", so
// no value can start a field or a record of its own (x";EWEBSERVICE("h") stays one text cell).
// A text with a CR or another control character that the format cannot hold is counted in the
// change report (chControlCharacter, the first such character as the detail). A missing value
// (a NULL field, a blank cell) is a cell record without a value, an empty text an empty string
// constant (K""), so that a reader can tell the two apart. The bytes of binary fields (BLOB,
// picture, bytes) are written in base64; bytes that a text field holds and that are not UTF-8
// are repaired and counted (chRepairedUTF8).
//
// Character sets: the whole file is written in the chosen set (ANSI, OEM, EBCDIC: characters
// the code page lacks become "?", each value counted). SYLK has no UTF-16 form, so csUnicode
// writes UTF-8 like csUTF8; no byte-order mark is written (readers expect "ID" first).
//
// Streaming: each cell is written when it arrives; nothing is kept.
#pragma once

#include <string>
#include <string_view>

#include "writers/Dvl2cell.h"

namespace dvl {

class TDravolinToSYLK : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToSYLK, TDravolinToCellFile)

 public:
  explicit TDravolinToSYLK(TComponent* AOwner = nullptr);

  std::string Extension() override;
  bool WritesExactNumbers() const override { return true; }
  // Binary fields in base64; everything else as the base does.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;

  // Writes S and CR LF in the output character set.
  void WriteString(std::string_view S) override;
  void WriteFileBegin() override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void WriteFileEnd() override;

 private:
  // Cell texts stay UTF-8 until WriteString converts the whole line.
  void ConvertForCharacterSet(std::string& AString) const override;

  std::string FLine;  // the line being written, kept from cell to cell
};

}  // namespace dvl
