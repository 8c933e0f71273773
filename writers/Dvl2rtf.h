// The RTF writer: the exported rows as a Rich Text Format document holding one table, one
// table row per exported row and one cell per column, with optional fonts and colours
// (soColorsFonts) and pictures. Header and footer lines are paragraphs before and after the
// table; the page header carries the generator's name; PageSetup gives the margins and the
// paper orientation unless it is left at its default.
//
// The file is 7-bit ASCII whatever CharacterSet says: text is escaped as RtfEncoder.h
// describes ("\", "{", "}" escaped, characters beyond ASCII as "\u" with a fallback in the ANSI
// code page that the document declares, characters beyond the BMP as surrogate pairs), so
// every character of the source reaches the reader as itself. A control character other than
// tab and line break becomes "?" and is counted (chControlCharacter). A NULL and an empty text
// are both an empty cell: a document cannot tell them apart. Numbers are shown as display
// texts. A picture field's value becomes a picture in its cell (bitmaps as device-independent
// bitmaps, metafiles as they are); the bytes of other binary fields are shown as base64 text.
//
// A detail level is a table of its own between the rows of its master, with its own column
// widths; the master's rows go on with theirs after it.
//
// Streaming: the font and colour tables must come first in the file but are only known at
// its end, so the body is collected and copied behind them at the end. The body is held in
// memory up to 1 MiB and in a temporary file beyond that, so memory stays flat in the row
// count.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"
#include "writers/Dvl2cell.h"
#include "writers/RtfEncoder.h"

namespace dvl {

class TTemporaryFileStream;

class TDVLRTFOptions : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLRTFOptions, TPersistent)

 public:
  TDVLRTFOptions() = default;
  TDVLRTFOptions(const TDVLRTFOptions&) = delete;
  TDVLRTFOptions& operator=(const TDVLRTFOptions&) = delete;

  // Kept and copied for stored set-ups; pictures are written without conversion.
  bool ConvertPictureToJPEG = true;
  // Each bitmap is also written as a metafile copy, for readers that know only metafiles.
  bool CreateUnlikedPictureType = false;

  void Assign(const TPersistent& source) override;
};

class TDravolinToRTF : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToRTF, TDravolinToCellFile)

 public:
  explicit TDravolinToRTF(TComponent* AOwner = nullptr);
  ~TDravolinToRTF() override;

  TDVLRTFOptions& RTFOptions() { return FRTFOptions; }
  const TDVLRTFOptions& RTFOptions() const { return FRTFOptions; }
  void SetRTFOptions(const TDVLRTFOptions& value) { FRTFOptions.Assign(value); }

  // --- own operations
  // "yr2024\mo5\dy3" and, with a time of day, "\hr10\min5".
  static std::string DateTimeToRTF(TDateTime Date) { return RtfDateTime(Date); }
  // "\i", "\b", "\ul" as the style has them.
  static std::string GetFontStyle(TFontStyles Style) { return RtfFontStyle(Style); }
  // The position of Text in List (appended when missing) plus Base, as decimal text.
  static std::string GetFromTable(TStrings& List, int Base, const std::string& Text);

  // --- overrides
  std::string Extension() override;
  bool MergeIsSupported() override { return false; }
  // Binary fields other than pictures in base64; everything else as the base does.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  // RTF markup (ASCII) into the body while it is being collected, else to the output.
  void WriteString(std::string_view S) override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteDataBegin() override;
  void WriteDataEnd() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // Copies RTFOptions after the base settings.
  void Assign(const TPersistent& source) override;

 private:
  // Cell texts stay UTF-8 until they are escaped.
  void ConvertForCharacterSet(std::string& AString) const override;
  // The row definition of a table whose columns are Widths characters wide.
  static std::string RowDefinition(const std::vector<int>& Widths);
  // The picture of a picture cell, or false when the cell holds none.
  bool PictureOfCell(TField* Field, TCellType CellType, const std::string& AString, std::string& Group) const;
  void FlushBody();

  TDVLRTFOptions FRTFOptions;
  std::unique_ptr<TRtfTextEncoder> FEncoder;  // for the code page of the file being written
  TStringList lstFonts;
  TStringList lstColors;
  std::vector<int> arrColWidths;  // -1: no width given
  bool IsMemStream = false;
  std::string FBody;                             // the body's latest part
  std::unique_ptr<TTemporaryFileStream> FSpill;  // the body's earlier parts, when it grew large
  std::vector<std::string> FRowDefinitions;      // of the tables being written, innermost last
  int FRowCells = 0;                             // cells of the open table row
  bool FDefinitionPending = false;               // the next row must repeat the table's definition
  std::string FCell;                             // scratch of WriteData
};

}  // namespace dvl
