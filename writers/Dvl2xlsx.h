// The Office Open XML workbook writer (.xlsx): a ZIP package holding a workbook with the
// data sheet and two empty sheets, a shared-strings part, a style sheet, a theme, document
// properties and, when pictures are exported, a drawing with its images.
//
// Cells, by kind (every kind text with soFieldMask):
// - NULL and empty text: no cell (with soExportBlankValues a cell with a style and no value),
//   so readers see empty cells, never an empty string.
// - integers, floats, currency: numbers with every digit a double holds (the field's value,
//   written as its shortest exact text). A value that no double holds exactly (an integer past
//   2^53, a decimal with more digits), a NaN or an infinity, and a number text that an event
//   made unreadable stay text with all their digits and are counted as written as text.
// - dates, times, date-times: serial numbers with date, time or date-time number formats, so
//   readers show dates. A date before 1900-01-01, which spreadsheets cannot show, stays text
//   and is counted.
// - text of every other kind: a shared string, whatever its first character ("=1+1" stays
//   text). Formulas come only from cells of type ctFormula that the caller set up (constant
//   columns, OnGetCellParams). Text over 32 767 characters is cut at a character boundary and
//   counted (chCutToLimit). Characters XML cannot carry are written in the format's escape
//   form (XlsxEncoder.h), so every text reads back unchanged.
// - pictures (graphic BLOB fields, ctGraphic cells): images anchored at their cell; PNG, JPEG
//   and GIF pictures are embedded as they are, other bitmaps as PNG, metafiles as they are.
// Columns past 16 384 are not written and are counted; the row after 1 048 575 fails the run
// (EDVLMaxRowCountException), which leaves the previous file in place.
//
// Sheet names (KeyGenerator, "Sheet1" when empty) are made valid and unique as XlsxEncoder.h
// describes. FreezeFixed keeps the header and title rows in view (a frozen pane below them);
// detail levels with dloOutlineLevel get outline levels (hidden rows with dloCollapsedLevel).
//
// Streaming: rows and shared strings are collected in batches of 1000 and then written out.
// Above 10 000 source records the sheet is compressed into the archive as its rows come
// (CompressionLevel; CompressionThreads compress it on other threads meanwhile), without a
// dimension element, as its extent is only known at the end; a smaller sheet is collected in
// memory and its dimension placeholder patched. The shared strings go to a temporary file
// above 10 000 records (memory otherwise), their count placeholders patched at the end, and
// are then streamed into the archive. So memory does not grow with the row count. With
// SSTOptimizationMode somUniqueValues every distinct text is kept once (memory grows with the
// distinct texts); somOptimal reuses a text equal to one of the last 20.
//
// Merging (soMergeData, an existing target): the existing workbook is read with every check
// of the ZIP reader (a hostile or truncated archive fails the run with a clear error and the
// file is left untouched), its members are carried over as they are stored, the sheet is
// added as a new sheet (an empty placeholder sheet written by this writer is reused) under a
// name not yet in the workbook, its styles are appended to the existing style sheet and its
// strings to the existing shared strings. The merged workbook replaces the old file only
// when it is complete.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "writers/Dvl2xls.h"
#include "writers/XlsxEncoder.h"

namespace dvl {

class TZipArchive;
class TZipWriter;

class TDravolinToXLSX : public TDravolinToCustomXLS {
  DVL_PUBLISHED_CLASS(TDravolinToXLSX, TDravolinToCustomXLS)

 public:
  explicit TDravolinToXLSX(TComponent* AOwner = nullptr);
  ~TDravolinToXLSX() override;

  std::string Extension() override;
  bool MergeIsSupported() override { return true; }
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  void ApplyDefaultFont(TFont& AFont, bool ReadOwner) override;

  void InternalBeforeProcess() override;
  void InternalAfterProcess() override;
  void InternalFileCreate(const std::string& AFileName) override;
  void WriteFileBegin() override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteDataBegin() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                      TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void WriteFileEnd() override;
  void InternalFileClose() override;

  std::uint16_t GetDefaultNumFormat(TCellType CellType) override;
  int GetMaxFontCount() override { return 1048575; }
  // A sheet holds 1 048 576 rows.
  int GetMaxRowCount() override { return kXlsxMaxRows; }
  int GetMaxColCount() override { return kXlsxMaxCols; }
  // The index of a shared-string item (XML "<si>...</si>"), by SSTOptimizationMode.
  int AddSSTValue(const std::string& S) override;

  // --- properties
  bool FreezeFixed() const { return FFreezeFixed; }
  void SetFreezeFixed(bool value) { FFreezeFixed = value; }
  // Deflate level of the package's members, 0 (stored) to 9.
  int CompressionLevel() const { return FCompressionLevel; }
  void SetCompressionLevel(int value) { FCompressionLevel = value < 0 ? 0 : value > 9 ? 9 : value; }
  // Threads that compress the large parts; 1 compresses on the run's thread.
  // Threads that compress a large sheet: 0 (the default) as many as the machine has.
  int CompressionThreads() const { return FCompressionThreads; }
  void SetCompressionThreads(int value) { FCompressionThreads = value < 0 ? 0 : value; }

 protected:
  // Pictures become images of the sheet's drawing.
  bool PicturesSupported() const override { return true; }

  std::string FSheetFileNameInXLSX;  // the data sheet inside "xl/worksheets/"

 private:
  void CloseRow();
  void FlushRows();
  void FlushSST();
  // Starts the sheet part: its header, with the dimension placeholder.
  void WriteSheetHeader();
  // Adds a cell to the row being built (or, in the reversed layout, to the rows kept for the end).
  void AddCell(int ARow, int ACol, std::string_view Cell);
  // Starts FCell as the cell element "<c r=... s=..." of Style.
  void StartCell(int Row, int ACol, int Style);
  // The value cell of a number or date kind; false when it has to be written as text.
  bool NumberValue(TField* Field, TCellType Kind, const std::string& Text, bool FromField, std::string& Value);
  void AddStringCell(int ARow, int ACol, int Style, std::string& Text);
  int StyleIndex(TCellType Kind, TFont* Font, TColor Color, TAlignment al, TDVLVerticalAlignment alv);
  void PrepareMerge(TZipArchive& Old);
  void WritePictures(std::string& ContentTypes);
  std::string PageHeaderFooter();
  void StreamPart(std::string_view Name, TStream& Part);

  // Marks the package broken when the step it guards is left by an exception: the file is then
  // not finished (the run fails; a half-written part must not be closed as if whole).
  struct TPackageStep {
    explicit TPackageStep(bool& Broken) : FBroken(Broken), FUncaught(std::uncaught_exceptions()) {}
    ~TPackageStep() {
      if (std::uncaught_exceptions() > FUncaught) FBroken = true;
    }
    bool& FBroken;
    int FUncaught;
  };
  bool FPackageBroken = false;

  bool FFreezeFixed = false;
  int FCompressionLevel = 6;
  int FCompressionThreads = 0;

  std::unique_ptr<TZipWriter> fsXLSX;  // the package being written
  std::string strColWidths;
  std::string strXMLRow;
  int FOpenRow = -1;  // the row strXMLRow belongs to (0-based), -1 for none
  std::string FRowsText;     // finished rows not yet written to the sheet stream
  int FRowsCollected = 0;
  std::vector<std::string> lstXMLMergedCells;
  std::map<int, std::map<int, std::string>> FReversedRows;  // cells of the reversed layout, by row and column
  int countSST = 0;
  std::string FSSTText;      // shared-string items not yet written to their stream
  int FSSTCollected = 0;
  std::unordered_map<std::string, int> FUniqueSST;        // somUniqueValues: item -> index
  std::vector<std::pair<std::string, int>> FRecentSST;    // somOptimal: the last 20 items
  std::size_t FRecentNext = 0;
  std::unique_ptr<TStream> strmSST;
  std::unique_ptr<TStream> strmXMLRows;  // the sheet of a small source, collected to be patched
  TStream* FSheetOut = nullptr;          // where the sheet's text goes: strmXMLRows or its member
  bool FSheetStreamed = false;           // the sheet is compressed into the archive as it comes
  bool FSheetHeaderWritten = false;
  std::int64_t FDimensionOffset = 0;  // where the dimension placeholder stands in strmXMLRows
  std::int64_t FSSTCountOffset = 0;   // where the count placeholders stand in strmSST
  int FMaxRow = 0;  // the last row and column holding a cell (1-based), for the dimension
  int FMaxCol = 0;
  bool FRowHasCells = false;
  bool FRowHasAttributes = false;  // a height or an outline level: written even without cells
  int FSSTReferences = 0;          // string cells written (the shared strings' count)
  std::vector<std::pair<int, int>> FPictureAnchors;  // row and column of each picture
  std::string FSheetName;
  std::string FText;  // scratch space of a cell's string item
  std::string FCell;  // scratch space of a cell element

  // Merging into an existing workbook.
  std::unique_ptr<TFileStream> FMergeOutput;
  std::string FWorkbookXml, FWorkbookRels, FContentTypes, FOldStyles;
  bool FReusedSheet = false;
  int FSheetNumber = 1;
  TXlsxStyleBase FStyleBase;
  int FFirstImageNumber = 1;
  int FDrawingNumber = 1;
  std::vector<std::string> FOldSST;  // the existing shared-string items, in order
  int FOldSSTReferences = 0;         // the existing sheets' string cells
  bool FHadSST = false;
};

}  // namespace dvl
