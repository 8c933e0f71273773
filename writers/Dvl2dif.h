// The DIF writer (Data Interchange Format): a header of title, vector, tuple and data items,
// then one tuple per row (BOT and its values), and EOD. Every line ends with CR LF.
//
// Values. Every value is a string ("1,0" and the quoted text); floats without a display format
// are written as their shortest text that reads back as the same double. Text is written as
// DifEncoder.h describes: a double quote doubled, each line break a blank, other control
// characters "?"; a text with a line break or a replaced control character is counted in the
// change report (chControlCharacter, the first such character as the detail). A missing value
// (a NULL field, a blank cell) is an empty string like an empty text: the format's "not
// available" value (0,0 and NA) is read by LibreOffice as the text "NA" and by gnumeric as an
// error, so a DIF file cannot tell NULL from empty text. The bytes of binary fields (BLOB,
// picture, bytes) are written in base64; bytes that a text field holds and that are not UTF-8
// are repaired and counted (chRepairedUTF8).
//
// Character sets: the whole file is written in the chosen set (ANSI, OEM, EBCDIC: characters
// the code page lacks become "?", each value counted). DIF has no UTF-16 form, so csUnicode
// writes UTF-8 like csUTF8; no byte-order mark is written (readers expect "TABLE" first).
//
// Streaming: each cell is written when it arrives; nothing is kept.
#pragma once

#include <string>
#include <string_view>

#include "writers/Dvl2cell.h"

namespace dvl {

class TDravolinToDIF : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToDIF, TDravolinToCellFile)

 public:
  explicit TDravolinToDIF(TComponent* AOwner = nullptr);

  std::string Extension() override;
  bool WritesExactNumbers() const override { return true; }
  // Binary fields in base64; everything else as the base does.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;

  // Writes S in the output character set.
  void WriteString(std::string_view S) override;
  void WriteFileBegin() override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteRowStart() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void WriteFileEnd() override;

 private:
  // Cell texts stay UTF-8 until WriteString converts them with the lines around them.
  void ConvertForCharacterSet(std::string& AString) const override;

  std::string FItem;  // the lines being written, kept from cell to cell
};

}  // namespace dvl
