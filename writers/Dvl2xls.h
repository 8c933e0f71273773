// The binary spreadsheet writers.
//
// TDravolinToCustomXLS is the common base of the spreadsheet writers: it owns the font table,
// the cell-format (XF) table, the number-format table, the shared string table, the picture
// list, the page header and footer, the colour-to-palette mapping and the row and column
// limits. The record layouts themselves are in XlsEncoder.h.
//
// TDravolinToXLS writes the run as one worksheet in a plain BIFF stream of Excel 2, 3, 4 or 5
// (exvExcel2 to exvExcel5; exvExcel7 writes BIFF5 as well, exvExcel8 and exvExcel9 a plain
// BIFF8 stream). Up to BIFF4 the file is one worksheet:
//   BOF, CODEPAGE, COUNTRY (BIFF3, BIFF4), FONT, FORMAT and XF records, HEADER, FOOTER,
//   DIMENSIONS, column widths, the cell records row by row, EOF;
// from BIFF5 on the tables are the workbook globals before it:
//   BOF (globals), CODEPAGE, COUNTRY, FONT, FORMAT and XF records, BOUNDSHEET (the sheet's
//   position), SST (BIFF8), EOF; BOF (worksheet), HEADER, FOOTER, DIMENSIONS, widths, cells, EOF.
// Readers resolve a cell's XF, and through it its number format, when they meet the cell, so
// the tables come first; as a cell's font and format are only known when it is written, the
// widths and cells are spooled to an unnamed temporary file and copied after the tables at the
// end of the file, and DIMENSIONS gives the rows and columns the cells took. Memory holds the
// tables (and, for BIFF8, the shared strings) and the record being written.
//
// Cells, by kind (every kind text with soFieldMask):
// - NULL and empty text: no record (BLANK with soExportBlankValues), so they read back empty.
// - integers, floats, currency: the number the text denotes, with every digit (floats without
//   a display format come as their shortest exact text): INTEGER (BIFF2, 0-65535), RK where it
//   holds the value exactly (BIFF3 and later), else NUMBER. A text that is no number, and an
//   integer or amount no double holds, stays text with all its digits and is counted as
//   written as text.
// - dates, times, date-times: date serials (days since 1899-12-30, the time as the fraction)
//   with a date, time or date-time number format, so readers show dates.
// - Booleans: BOOLERR (BIFF3 and later); texts of other kinds: LABEL.
// - binary fields: base64 text.
// Text is written in the process's ANSI code page, named by CODEPAGE: characters it lacks
// become "?" (chNotInCharacterSet), a text of more than 255 bytes is cut at a character
// boundary (chCutToLimit). The sheet holds 16 384 rows and 256 columns: a later column is not
// written and is counted (chCutToLimit), a later row fails the run (EDVLMaxRowCountException),
// which leaves the previous file in place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "writers/Dvl2cell.h"
#include "writers/XlsEncoder.h"

namespace dvl {

enum TDVLSSTOptimizationMode : std::uint8_t { somNone, somUniqueValues, somOptimal };
DVL_ENUM_INFO(TDVLSSTOptimizationMode, somNone, somUniqueValues, somOptimal)

enum TXLSObjectKind : std::uint8_t {
  okUnknown, okHyperlink, okNote, okPicture, okImage, okGraphic, okMergedCells
};
DVL_ENUM_INFO(TXLSObjectKind, okUnknown, okHyperlink, okNote, okPicture, okImage, okGraphic, okMergedCells)

// An object anchored to a cell range.
class TXLSObject {
 public:
  virtual ~TXLSObject() = default;
  TXLSObjectKind ObjectKind = okUnknown;
  std::uint16_t FromCol = 0;
  std::uint16_t FromRow = 0;
  std::uint16_t ToCol = 0;
  std::uint16_t ToRow = 0;
};

// A picture of a cell.
class TXLSPicture : public TXLSObject {
 public:
  TXLSPicture() { ObjectKind = okPicture; }

  TPicture Picture;
  int Size = 0;  // bytes of the picture data as it was loaded

  // 0 without a picture; a bitmap without its 14-byte file header; else Size.
  int GetPictureSize() const;
  // 0 none or empty, 7 bitmap, 3 enhanced metafile, 2 other metafile, 0 otherwise.
  int GetPictureType() const;
  // ".bmp", ".emf" or ".wmf"; empty for no picture.
  std::string GetPictureExt() const;
  // The picture data: a bitmap as BMP without its file header, a metafile as it is.
  void WriteToStream(TStream& strm) const;
  // The picture's file bytes; empty with ConvertToJpeg.
  std::string GetAsString(bool ConvertToJpeg) const;
};

// A merged range.
class TXLSMergeCells : public TXLSObject {
 public:
  TXLSMergeCells() { ObjectKind = okMergedCells; }
};

// One cell format: one XF record.
struct TXLSFormat {
  TColor Color = 0;
  int FontIndex = 0;
  int NumFormat = -1;
  TAlignment Alignment = taLeftJustify;
  TDVLVerticalAlignment VerticalAlignment = vaTop;
  bool WrapText = false;

  bool operator==(const TXLSFormat&) const = default;
};

class TDravolinToCustomXLS;

// The shared string table of one sheet. Each entry is a BIFF8 string with a 2-byte count
// (XLSUnicodeString); BlockSizes() are the body sizes of the SST record and of its CONTINUE
// records. Identical strings share an entry (compared exactly, in a hash index) with
// somUniqueValues.
class TDVLXLSSST {
 public:
  explicit TDVLXLSSST(TDravolinToCustomXLS* Engine);

  // Appends a string (UTF-8) and returns its index.
  int AddString(const std::string& Value);
  // The index of an equal string, appending it when there is none.
  int FindOrAddString(const std::string& Value);
  int Count() const { return static_cast<int>(FEntries.size()); }
  const std::vector<std::string>& Entries() const { return FEntries; }
  std::vector<int> BlockSizes() const { return FBlocks.Sizes(); }
  // The references to strings of the sheet (the first count of SST).
  std::uint32_t References = 0;
  void Clear();

  TDravolinToCustomXLS* FEngine;

 private:
  std::vector<std::string> FEntries;
  std::unordered_map<std::string, int> FIndex;
  TXLSSSTBlocks FBlocks;
};

class TDravolinToCustomXLS : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToCustomXLS, TDravolinToCellFile)

 public:
  explicit TDravolinToCustomXLS(TComponent* AOwner = nullptr);
  ~TDravolinToCustomXLS() override;

  // --- virtual operations, in slot order
  virtual void WriteBuffer(const void* Buffer, std::int64_t Count);
  virtual void WriteStringValue(const std::string& Text, bool WithLength);
  virtual std::uint16_t GetDefaultNumFormat(TCellType CellType);
  virtual int GetMaxFontCount();
  virtual int GetMaxRowCount();
  virtual int GetMaxColCount();
  virtual int AddSSTValue(const std::string& S);
  virtual void WriteRecordHeader(TStream* Stream, std::int64_t RecType, std::int64_t Size);
  virtual void WriteFontStream();
  virtual void WriteFont(const TFont& fn);
  virtual void WriteFormat(int Index, const std::string& Format, bool IsFormat);
  virtual void WriteXF(const TXLSFormat& fmt, int AIndex);

  // --- overrides
  std::string Extension() override;
  bool WritesExactNumbers() const override { return true; }
  void InternalBeforeProcess() override;
  void InternalAfterProcess() override;
  void ApplyDefaultFont(TFont& AFont, bool ReadOwner) override;
  void WriteFileEnd() override;
  void WriteRowStart() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // --- properties
  // Collects records that follow the cell records (shared strings, drawing); made on first use.
  TMemoryStream& TempFontStream();
  TDravolinXLSVersion Version() const { return FVersion; }
  void SetVersion(TDravolinXLSVersion value) { FVersion = value; }
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& value) { FUserName = value; }
  TStrings& PageHeader() { return FPageHeader; }
  const TStrings& PageHeader() const { return FPageHeader; }
  void SetPageHeader(const TStrings& value) { FPageHeader.Assign(value); }
  TStrings& PageFooter() { return FPageFooter; }
  const TStrings& PageFooter() const { return FPageFooter; }
  void SetPageFooter(const TStrings& value) { FPageFooter.Assign(value); }
  TDVLSSTOptimizationMode SSTOptimizationMode() const { return FSSTOptimizationMode; }
  void SetSSTOptimizationMode(TDVLSSTOptimizationMode value) { FSSTOptimizationMode = value; }
  int FSheetIndex = 0;

  // --- shared operations of the spreadsheet writers
  // The index of a font in the font table, adding it when there is room; -1 for no font or a
  // full table. The first font added is the default font (index 0).
  int GetFontFromTable(const TFont* font);
  // The index of the matching cell format, adding it when needed; -1 outside a run.
  int GetXF(const TFont* font, TColor color, int NumFormat, TAlignment Alignment,
            TDVLVerticalAlignment VerticalAlignment, bool WrapText);
  // The palette index of an RGB colour (system colours resolved first); 8 for a colour the
  // default palette lacks.
  static int GetXLSIndexByColor(TColor Color);
  // Takes a picture cell into the object list; false when the cell holds no loadable picture.
  bool AddPicture(TField* Field, TCellType CellType, int ARow, int ACol, const std::string& AString);
  // The block size of the shared string table: 2080 up to BIFF5, 8224 for BIFF8.
  int GetMaxBuffSize() const;
  // A format code with "." and "," localised (True) to the data formats' separators, or
  // every "," turned into "." (False).
  std::string ApplyDataFormat(const std::string& Format, bool Localise) const;
  // The number-format table: (index, code) in index order (UTF-8 codes).
  std::vector<std::pair<int, std::string>> FormatTable() const;

  // Record groups.
  void WriteFormats();
  void WriteFontFormats();
  void WriteXF5s();
  void WriteStyles();
  void WriteStyle(const std::string& Style);
  void WriteSST();
  void WriteMSOHeader(std::uint16_t FBT, std::uint16_t Version, std::uint16_t Instance, std::uint32_t Size);
  void Write_MSO_DGG(std::uint32_t ContainerSize);
  void Write_MSO_BStoreContainer(std::uint32_t ContainerSize);

  // The XF index a cell of a user format refers to: the built-in XF records come first.
  static constexpr int BuiltInXFCount = 16;

 protected:
  // Starting a detail block: the row the rows below its master record's row begin at, and the
  // level's caption row when the level shows one (the sheet writers' row layout).
  void BeginDetailBlockRows();
  // The number format code of a date (ctDate), time (ctTime) or date-time cell, from the
  // data formats' patterns.
  std::string DateFormatCode(TCellType CellType) const;
  // Binary fields as base64 text.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  // Cell text is converted to the file's encoding by the record writers.
  void ConvertForCharacterSet(std::string& AString) const override;
  // Hands the record(s) in FRecord to WriteBuffer and empties it.
  void FlushRecord();
  // Picture cells become drawing objects (BIFF8 workbooks); otherwise their bytes are text.
  virtual bool PicturesSupported() const { return XLSIsBIFF8(FVersion); }
  // The drawing records of the pictures (BIFF8), into TempFontStream; empties the list.
  void WritePictures();
  // The cell's XF (or BIFF2 attribute bytes) for its kind, font, colour and alignment.
  TXLSCellAttributes CellAttributes(TCellType Kind, TFont* Font, TColor Color, TAlignment Alignment,
                                    TDVLVerticalAlignment VAlignment);
  // The bytes of a text in the ANSI code page, counted where it had to change.
  std::string CellText(const std::string& Text);
  // Cell records into FRecord. The ones that return bool return false when the text is no
  // value of that kind (it is then written as text).
  void AppendTextCell(int ARow, int ACol, const TXLSCellAttributes& A, const std::string& Text);
  void AppendNumberCell(int ARow, int ACol, const TXLSCellAttributes& A, double Value);
  bool AppendIntegerText(int ARow, int ACol, const TXLSCellAttributes& A, const std::string& Text);
  bool AppendNumberText(int ARow, int ACol, const TXLSCellAttributes& A, const std::string& Text, bool IsCurrency);
  bool AppendDateCell(TField* Field, TCellType Kind, int ARow, int ACol, const TXLSCellAttributes& A,
                      const std::string& Text);
  bool AppendBooleanCell(TField* Field, int ARow, int ACol, const TXLSCellAttributes& A, const std::string& Text);

  // Widens the sheet's used range to a cell just written.
  void NoteCell(int ARow, int ACol) {
    FUsedRows = std::max(FUsedRows, ARow + 1);
    FUsedCols = std::max(FUsedCols, ACol + 1);
  }

  std::string FRecord;  // the record(s) being written
  int FUsedRows = 0;    // rows and columns of the sheet that hold cells
  int FUsedCols = 0;
  std::unique_ptr<TMemoryStream> FTempFontStream;
  TDravolinXLSVersion FVersion = exvExcel4;
  std::string FUserName;
  TStringList FPageHeader;
  TStringList FPageFooter;
  TDVLSSTOptimizationMode FSSTOptimizationMode = somNone;
  std::vector<std::unique_ptr<TFont>> lstFonts;
  std::vector<std::unique_ptr<TXLSFormat>> lstFormats;
  std::vector<std::unique_ptr<TXLSPicture>> lstObjects;
  std::unique_ptr<TDVLXLSSST> lstSST;
  bool FListsCreated = false;
};

class TDravolinToXLS : public TDravolinToCustomXLS {
  DVL_PUBLISHED_CLASS(TDravolinToXLS, TDravolinToCustomXLS)

 public:
  explicit TDravolinToXLS(TComponent* AOwner = nullptr);
  ~TDravolinToXLS() override;

  // Refuses the XML workbook versions (exvExcel12, exvExcel12Bin) with EDVLExcelException.
  void InternalBeforeProcess() override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteBuffer(const void* Buffer, std::int64_t Count) override;
  void WriteFontStream() override;
  void WriteFormat(int Index, const std::string& Format, bool IsFormat) override;
  // 16 384 rows up to BIFF5, 65 536 in BIFF8.
  int GetMaxRowCount() override;
  // 4 fonts in BIFF2 (two bits of the cell), 250 later (XF records name a font in a byte).
  int GetMaxFontCount() override;
  void InternalFileClose() override;

 private:
  // The text of the page header or footer lines, each ended by CR LF, in the file's encoding.
  std::string HeaderFooterText(const TStrings& Lines);

  // The plain stream's one sheet: the pictures of a sheet need the drawing records of a
  // workbook, so picture cells are written as text.
  bool PicturesSupported() const override { return false; }

  std::unique_ptr<TTemporaryFileStream> FSpool;  // the widths and cells of the sheet
  std::string* FCapture = nullptr;                // the workbook globals while they are made
};

// EDVLMaxRowCountException (a row past the sheet's last) is declared with the run's
// exceptions in core/Exportds.h.
// A spreadsheet set-up that cannot be written (a workbook of a version before Excel 5).
DVL_DECLARE_EXCEPTION(EDVLExcelException, Exception);

}  // namespace dvl
