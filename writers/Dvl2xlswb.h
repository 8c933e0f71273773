// The binary workbook: a BIFF workbook stream inside a compound file (platform/CompoundFile.h),
// with the two document-property streams beside it.
//
// TDravolinToXLSWorkBook writes the run as one worksheet of a workbook, for Version exvExcel7
// and later (exvExcel7 BIFF5, exvExcel8 and exvExcel9 BIFF8). The compound file holds:
// - "Workbook" (BIFF8) or "Book" (BIFF5): the workbook globals (BOF, WRITEACCESS with
//   UserName, CODEPAGE, the protection and window records, DATEMODE, the FONT, FORMAT and XF
//   tables, the STYLE records, BOUNDSHEET, COUNTRY, the picture store, the shared string
//   table, EOF), then the worksheet (BOF, calculation and print settings, HEADER, FOOTER,
//   DEFAULTROWHEIGHT, DEFCOLWIDTH, DIMENSIONS (the rows and columns the cells took), column
//   widths, the cell records row by row, the pictures' drawing, WINDOW2, EOF); at least 4096
//   bytes long, so that it never lives in the mini stream. Pictures (BIFF8): a picture cell
//   becomes a PNG picture over its cell (XlsDrawing.h), held until the end of the file; a
//   metafile picture is left out and counted.
// - "\x05SummaryInformation": the title (the first header line, when there is one), UserName
//   as author and last author, the application and the creation and save times from the
//   document clock (SOURCE_DATE_EPOCH when set); "\x05DocumentSummaryInformation": the sheet
//   under the heading "Worksheets".
// The cells are those of the base classes (Dvl2xls.h): numbers exact (RK only where it holds
// the value bit for bit), dates as serials with date formats, BIFF8 text as UTF-16 where the
// compressed form cannot hold it, texts over 255 characters in the shared string table with
// CONTINUE records that never split a character. A sheet holds 65 536 rows in BIFF8 (16 384 in
// BIFF5) and 256 columns; a later row fails the run with EDVLMaxRowCountException.
//
// Memory: the tables, the shared strings (the texts over 255 characters) and the record being
// written; the cell records wait in an unnamed temporary file until the tables are known, and
// the workbook stream keeps its bytes in a temporary file past 1 MiB until the compound file
// is laid out at the end of the file.
//
// Below exvExcel7 an ordinary run writes the plain stream of TDravolinToXLS, so that one
// registered writer serves every version; SaveToWorkbook writes a workbook for exvExcel5 too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "writers/Dvl2xls.h"
#include "writers/XlsDrawing.h"

namespace dvl {

class TDravolinToXLSWorkBook : public TDravolinToXLS {
  DVL_PUBLISHED_CLASS(TDravolinToXLSWorkBook, TDravolinToXLS)

 public:
  explicit TDravolinToXLSWorkBook(TComponent* AOwner = nullptr);
  ~TDravolinToXLSWorkBook() override;

  // Exports the source into the workbook FileName, as Execute does; a Version before
  // exvExcel5 raises EDVLExcelException (strExcelWorkbookVersion) before anything is written.
  void SaveToWorkbook();

  void InternalBeforeProcess() override;
  void InternalAfterProcess() override;
  void InternalFileClose() override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteBuffer(const void* Buffer, std::int64_t Count) override;

  // The sheet's name: KeyGenerator without the characters sheet names cannot hold ([ ] : * ?
  // / \ become "_"), at most 31 characters; "Sheet1" when nothing is left.
  std::string SheetName() const;

 private:
  // Whether this run writes a workbook (else the plain stream of TDravolinToXLS).
  bool WritesWorkbook() const { return FWorkbookRun; }
  std::string WorkbookGlobals(std::size_t& SheetPositionAt, const std::vector<std::string>& Pngs);
  std::string SheetHead();
  std::string HeaderFooterText(const TStrings& Lines);
  // Pictures are drawing objects of BIFF8 workbooks; BIFF5 keeps a picture's bytes as text.
  bool PicturesSupported() const override { return WritesWorkbook() && XLSIsBIFF8(Version()); }
  // The PNG files of the pictures taken, and where they sit; metafile pictures, which the
  // picture store here does not take, are counted as changed and left out.
  void CollectPictures(std::vector<std::string>& Pngs, std::vector<TXLSDrawingAnchor>& Anchors);

  bool FSavingWorkbook = false;
  bool FWorkbookRun = false;
  std::unique_ptr<TTemporaryFileStream> FCells;  // the column widths and cells of the sheet
  std::string* FCapture = nullptr;                // the records being collected in memory
};

}  // namespace dvl
