/*
 * Writes an export run as a one-sheet binary workbook inside a compound file, or hands the run to
 * the plain-stream base class while FWorkbookRun is false. Cell records arrive through WriteBuffer
 * during the run and wait in FCells, because the globals that stand before them in the stream
 * (fonts, formats, shared strings) are complete only after the last cell. WriteFileEnd then
 * collects the globals in memory by pointing FCapture at a string, patches in the sheet's
 * position, and appends the sheet head, the waiting cells and the tail. The property streams
 * follow, and Commit comes last.
 */
#include "writers/Dvl2xlswb.h"

#include <algorithm>

#include "core/Excnst.h"
#include "platform/Codepage.h"
#include "platform/CompoundFile.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Graphics.h"
#include "platform/PropertySet.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// Records of the workbook globals and the worksheet that only this writer writes.
enum : std::uint16_t {
  xlrCalcCount = 0x000C,
  xlrCalcMode = 0x000D,
  xlrPrecision = 0x000E,
  xlrRefMode = 0x000F,
  xlrProtect = 0x0012,
  xlrPassword = 0x0013,
  xlrWindowProtect = 0x0019,
  xlrDateMode = 0x0022,
  xlrPrintHeaders = 0x002A,
  xlrPrintGridLines = 0x002B,
  xlrWindow1 = 0x003D,
  xlrBackup = 0x0040,
  xlrDefColWidth = 0x0055,
  xlrWriteAccess = 0x005C,
  xlrSaveRecalc = 0x005F,
  xlrGridSet = 0x0082,
  xlrHideObj = 0x008D,
  xlrFnGroupCount = 0x009C,
  xlrBookBool = 0x00DA,
  xlrTabId = 0x013D,
  xlrUsesElfs = 0x0160,
  xlrDSF = 0x0161,
  xlrProt4Rev = 0x01AF,
  xlrRefreshAll = 0x01B7,
  xlrProt4RevPass = 0x01BC,
  xlrWindow2 = 0x023E,
  xlrDefaultRowHeight = 0x0225,
};

constexpr std::size_t kWriteAccessSize = 112;
constexpr std::int64_t kMinWorkbookStream = 4096;
constexpr std::int64_t kPropertyStreamSize = 4096;

// Low byte first, whatever the host's byte order: 0x06B6 goes out as B6 06.
void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// Shifts by 0, 8, 16 and 24 bits put the low byte first, so 64 becomes 40 00 00 00.
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// WRITEACCESS: the user's name padded with blanks to 112 bytes; in BIFF8 a string with a
// 2-byte count (UTF-16 units where needed), cut after the last character that fits.
void AppendWriteAccess(std::string& out, TDravolinXLSVersion version, const std::string& user) {
  std::string body;
  if (XLSIsBIFF8(version)) {
    std::string name = user;
    // A character may take one byte or two, so the encoded size is not known from the length of
    // the name; the name loses one character at a time and is encoded again until it fits. In
    // two-byte form 54 units take 3 + 108 = 111 bytes and fit, while 55 take 113 and do not.
    for (body = XLSUnicodeString(name, 2); body.size() > kWriteAccessSize; body = XLSUnicodeString(name, 2))
      name = LeftStr(name, static_cast<std::int64_t>(Utf8Length(name)) - 1);
  } else {
    TXLSTextChanges changes;
    // One of the 112 bytes holds the length, which leaves 111 for the text.
    const std::string bytes = XLSByteText(user, AnsiCodePage(), changes, kWriteAccessSize - 1);
    body += static_cast<char>(bytes.size());
    body += bytes;
  }
  body.resize(kWriteAccessSize, ' ');
  AppendXLSRecordHeader(out, xlrWriteAccess, body.size());
  out += body;
}

// The stream of a property set, padded with zeros to 4096 bytes as workbooks keep them.
void WritePropertyStream(TCompoundFile& file, std::string_view name, std::string bytes) {
  // Only a shorter stream is resized; the test keeps a longer one from being cut.
  if (static_cast<std::int64_t>(bytes.size()) < kPropertyStreamSize) bytes.resize(kPropertyStreamSize, '\0');
  file.CreateStream(std::string(name)).WriteString(bytes);
}

}  // namespace

TDravolinToXLSWorkBook::TDravolinToXLSWorkBook(TComponent* AOwner) : TDravolinToXLS(AOwner) {
  SetVersion(exvExcel8);
}

TDravolinToXLSWorkBook::~TDravolinToXLSWorkBook() = default;

void TDravolinToXLSWorkBook::SaveToWorkbook() {
  // Tested before FSavingWorkbook is set, so a refused version leaves the object as it was.
  if (Version() < exvExcel5) throw EDVLExcelException(LanguageText(strExcelWorkbookVersion));
  // Makes InternalBeforeProcess choose a workbook for exvExcel5 as well. The flag has to be
  // cleared on both ways out, or a later plain Execute with that version would write a workbook
  // too.
  FSavingWorkbook = true;
  try {
    Execute();
  } catch (...) {
    FSavingWorkbook = false;
    throw;
  }
  FSavingWorkbook = false;
}

void TDravolinToXLSWorkBook::InternalBeforeProcess() {
  // Settled before the base class call, because WriteBuffer, WriteFileBegin and PicturesSupported
  // all go by it.
  FWorkbookRun = FSavingWorkbook || Version() >= exvExcel7;
  TDravolinToXLS::InternalBeforeProcess();
}

void TDravolinToXLSWorkBook::InternalAfterProcess() {
  FCells.reset();
  TDravolinToXLS::InternalAfterProcess();
}

void TDravolinToXLSWorkBook::InternalFileClose() {
  // WriteFileEnd moves FCells away when it builds the workbook, so something is left to drop here
  // only when it did not get that far.
  FCells.reset();
  TDravolinToXLS::InternalFileClose();
}

std::string TDravolinToXLSWorkBook::SheetName() const {
  std::string name;
  for (std::size_t pos = 0; pos < KeyGenerator().size();) {
    const char32_t c = DecodeUtf8(KeyGenerator(), pos);
    // Control characters are replaced along with the seven forbidden signs; "Q1/Q2" gives "Q1_Q2".
    const bool bad = c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\' || c < 0x20;
    AppendUtf8(name, bad ? U'_' : c);
  }
  name = LeftStr(name, 31);
  // Bad characters are replaced and not dropped, so an empty name comes from an empty
  // KeyGenerator.
  return name.empty() ? std::string("Sheet1") : name;
}

// Sends the bytes of a workbook run to the string behind FCapture while WorkbookGlobals collects,
// and otherwise to the cells' temporary file. With neither set they are dropped; in a workbook run
// nothing goes from here to OutputStream.
void TDravolinToXLSWorkBook::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (!WritesWorkbook()) {
    TDravolinToXLS::WriteBuffer(Buffer, Count);
    return;
  }
  if (Count <= 0) return;
  if (FCapture != nullptr) {
    FCapture->append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
  } else if (FCells != nullptr) {
    FCells->WriteBuffer(Buffer, Count);
  }
}

void TDravolinToXLSWorkBook::WriteFileBegin() {
  if (!WritesWorkbook()) {
    TDravolinToXLS::WriteFileBegin();
    return;
  }
  // Steps over TDravolinToXLS::WriteFileBegin, since WorkbookGlobals and SheetHead supply the
  // opening records of a workbook. Without an output stream FCells stays empty, and WriteFileEnd
  // returns early on that.
  TDravolinToCustomXLS::WriteFileBegin();
  if (OutputStream != nullptr) FCells = std::make_unique<TTemporaryFileStream>();
  FUsedRows = FUsedCols = 0;
}

std::string TDravolinToXLSWorkBook::HeaderFooterText(const TStrings& Lines) {
  std::string text;
  for (int i = 0; i < Lines.Count(); ++i) text += Lines.Get(i) + "\r\n";
  return XLSIsBIFF8(Version()) ? text : CellText(text);
}

void TDravolinToXLSWorkBook::CollectPictures(std::vector<std::string>& Pngs, std::vector<TXLSDrawingAnchor>& Anchors) {
  for (const auto& picture : lstObjects) {
    if (picture->Picture.Kind() != gkBitmap) {
      Statistic().ReportChange(chCutToLimit, "a metafile picture in row " + IntToStr(picture->FromRow + 1));
      continue;
    }
    const TBytes png = picture->Picture.Format() == ifPNG ? picture->Picture.OriginalBytes() : picture->Picture.SaveToPng();
    // Both lists grow together, so a picture and its anchor share an index; a skipped metafile
    // adds to neither.
    Pngs.emplace_back(png.begin(), png.end());
    // The end cell is one past the last cell covered: a picture that lies in column 2 alone ends
    // at column 3.
    Anchors.push_back({picture->FromCol, picture->FromRow, static_cast<std::uint16_t>(picture->ToCol + 1),
                       static_cast<std::uint16_t>(picture->ToRow + 1)});
  }
  lstObjects.clear();
}

// Returns the globals substream and, in SheetPositionAt, the offset of the field that WriteFileEnd
// patches. Records built here gather in FRecord and are flushed before the base class writes its
// tables, so the two kinds stay in order; both end up in head through FCapture.
std::string TDravolinToXLSWorkBook::WorkbookGlobals(std::size_t& SheetPositionAt, const std::vector<std::string>& Pngs) {
  const TDravolinXLSVersion v = Version();
  const bool biff8 = XLSIsBIFF8(v);
  std::string head;
  FCapture = &head;
  try {
    AppendXLSBOF(FRecord, v, xlsWorkbookGlobals);
    AppendWriteAccess(FRecord, v, UserName());
    AppendXLSCodePage(FRecord, biff8 ? CP_UTF16LE : AnsiCodePage());
    if (biff8) {
      AppendXLSValueRecord(FRecord, xlrDSF, 0);
      AppendXLSValueRecord(FRecord, xlrTabId, 1);  // one sheet
      AppendXLSValueRecord(FRecord, xlrFnGroupCount, 14);
    }
    AppendXLSValueRecord(FRecord, xlrWindowProtect, 0);
    AppendXLSValueRecord(FRecord, xlrProtect, 0);
    AppendXLSValueRecord(FRecord, xlrPassword, 0);
    if (biff8) {
      AppendXLSValueRecord(FRecord, xlrProt4Rev, 0);
      AppendXLSValueRecord(FRecord, xlrProt4RevPass, 0);
    }
    // The window: position, size, tab bar shown, first sheet active and selected.
    AppendXLSRecordHeader(FRecord, xlrWindow1, 18);
    // Nine 16-bit values fill the 18 bytes announced in the record header.
    for (std::uint16_t value : {100, 100, 10000, 7000, 0x0038, 0, 0, 1, 600}) Put16(FRecord, value);
    AppendXLSValueRecord(FRecord, xlrBackup, 0);
    AppendXLSValueRecord(FRecord, xlrHideObj, 0);
    AppendXLSValueRecord(FRecord, xlrDateMode, 0);  // dates count from 1899-12-30
    AppendXLSValueRecord(FRecord, xlrPrecision, 1);
    if (biff8) AppendXLSValueRecord(FRecord, xlrRefreshAll, 0);
    AppendXLSValueRecord(FRecord, xlrBookBool, 0);
    FlushRecord();
    WriteFontFormats();
    WriteFontStream();
    WriteFormats();
    WriteXF5s();
    WriteStyles();
    if (biff8) AppendXLSValueRecord(FRecord, xlrUsesElfs, 0);
    // The returned offset counts within FRecord, and head holds what was flushed before it, so the
    // sum is the offset in the finished globals. It holds only while FRecord's bytes go to head
    // next, directly behind what is there.
    SheetPositionAt = AppendXLSBoundSheet(FRecord, v, 0, SheetName()) + head.size();
    AppendXLSCountry(FRecord);
    AppendXLSDrawingGroup(FRecord, Pngs);
    FlushRecord();
    WriteSST();
    WriteFontStream();
    AppendXLSEOF(FRecord);
    FlushRecord();
  } catch (...) {
    // FCapture points at the local head, so it must be cleared before the exception leaves and
    // destroys that string.
    FCapture = nullptr;
    throw;
  }
  FCapture = nullptr;
  return head;
}

// Called after the last cell although its records stand before the cells, because FUsedRows and
// FUsedCols are final only then.
std::string TDravolinToXLSWorkBook::SheetHead() {
  const TDravolinXLSVersion v = Version();
  std::string out;
  AppendXLSBOF(out, v, xlsWorksheet);
  AppendXLSValueRecord(out, xlrCalcMode, 1);  // automatic
  AppendXLSValueRecord(out, xlrCalcCount, 100);
  AppendXLSValueRecord(out, xlrRefMode, 1);  // A1 references
  AppendXLSValueRecord(out, xlrSaveRecalc, 1);
  AppendXLSValueRecord(out, xlrPrintHeaders, 0);
  AppendXLSValueRecord(out, xlrPrintGridLines, 0);
  AppendXLSValueRecord(out, xlrGridSet, 1);
  if (PageHeader().Count() > 0) AppendXLSHeaderFooter(out, v, xlrHeader, HeaderFooterText(PageHeader()));
  if (PageFooter().Count() > 0) AppendXLSHeaderFooter(out, v, xlrFooter, HeaderFooterText(PageFooter()));
  AppendXLSRecordHeader(out, xlrDefaultRowHeight, 4);
  Put16(out, 0x0000);
  // Heights count in twentieths of a point: 255 / 20 = 12.75.
  Put16(out, 0x00FF);  // 12.75 points
  AppendXLSValueRecord(out, xlrDefColWidth, 8);
  // The rows and columns the cells took.
  AppendXLSDimensions(out, v, FUsedRows, FUsedCols);
  return out;
}

void TDravolinToXLSWorkBook::WriteFileEnd() {
  if (!WritesWorkbook()) {
    TDravolinToXLS::WriteFileEnd();
    return;
  }
  TDravolinToCellFile::WriteFileEnd();
  if (OutputStream == nullptr || FCells == nullptr) return;
  // The local pointer owns the temporary file from here on, so it is released even when a later
  // step throws.
  std::unique_ptr<TTemporaryFileStream> cells = std::move(FCells);

  std::vector<std::string> pngs;
  std::vector<TXLSDrawingAnchor> anchors;
  CollectPictures(pngs, anchors);
  std::size_t positionAt = 0;
  std::string globals = WorkbookGlobals(positionAt, pngs);
  // The worksheet follows the globals directly in the stream, so it starts at an offset equal to
  // their size.
  PatchXLSPosition(globals, positionAt, static_cast<std::uint32_t>(globals.size()));

  TCompoundFile file(*OutputStream);
  TStream& book = file.CreateStream(XLSIsBIFF8(Version()) ? "Workbook" : "Book");
  book.WriteString(globals);
  book.WriteString(SheetHead());
  // Writing left the position at the end; without the rewind the copy would start there.
  cells->SetPosition(0);
  book.CopyFrom(*cells, cells->Size());
  cells.reset();
  std::string tail;
  AppendXLSSheetDrawing(tail, anchors);
  if (XLSIsBIFF8(Version())) {
    // The window of the sheet: grid lines, headings, zeros, outline symbols; selected and
    // shown; the grid in the window text colour.
    AppendXLSRecordHeader(tail, xlrWindow2, 18);
    Put16(tail, 0x06B6);
    Put16(tail, 0);   // first row shown
    Put16(tail, 0);   // first column shown
    Put32(tail, 64);  // grid colour index, reserved
    Put16(tail, 0);   // magnification in page break preview (default)
    Put16(tail, 0);   // magnification in normal view (default)
    Put32(tail, 0);
  } else {
    // Here 2 + 2 + 2 + 4 bytes make up the 10 announced; the BIFF8 form adds 2 + 2 + 4 for its 18.
    AppendXLSRecordHeader(tail, xlrWindow2, 10);
    Put16(tail, 0x06B6);
    Put16(tail, 0);
    Put16(tail, 0);
    Put32(tail, 0);  // grid colour (automatic)
  }
  AppendXLSEOF(tail);
  book.WriteString(tail);
  // Growing the stream after EOF was written puts the padding behind the last record.
  if (book.Size() < kMinWorkbookStream) book.SetSize(kMinWorkbookStream);

  TDocumentProperties properties;
  properties.Title = Header().Count() > 0 ? Header().Get(0) : std::string();
  properties.Author = UserName();
  properties.Application = "Microsoft Excel";
  properties.Created = properties.Saved = DocumentUnixTime();
  properties.PartsHeading = "Worksheets";
  properties.Parts = {SheetName()};
  WritePropertyStream(file, SummaryInformationStreamName, SummaryInformationBytes(properties));
  WritePropertyStream(file, DocSummaryInformationStreamName, DocSummaryInformationBytes(properties));
  file.Commit();
}

DVL_PUBLISHED(TDravolinToXLSWorkBook) {
  using C = TDravolinToXLSWorkBook;
  p.Enum("Version", &C::Version, &C::SetVersion, exvExcel8).NotStored();
}

}  // namespace dvl
