// Record mechanics of the binary spreadsheet format (BIFF2 to BIFF8). A stream is a sequence of
// records, each a 2-byte record id, a 2-byte body length and the body; every number is
// little-endian. The functions append one record (or a group of records) to Out; they know the
// layout of each record in each version and nothing about the export run, so the plain stream
// writer, the workbook in a compound file and the other spreadsheet writers share them.
//
// Versions. TDravolinXLSVersion selects the layouts: exvExcel2 (BIFF2), exvExcel3 (BIFF3),
// exvExcel4 (BIFF4), exvExcel5 and exvExcel7 (BIFF5), exvExcel8 and exvExcel9 (BIFF8);
// exvExcel12 and exvExcel12Bin are the XML workbooks, for which no record is written here.
//
// Text. BIFF2 to BIFF5 store text in one code page, named by the CODEPAGE record: a character
// the code page lacks becomes "?", and a cell text holds at most 255 bytes, cut at a character
// boundary (XLSByteText reports both). BIFF8 stores text as UTF-16 code units: in the
// compressed form (option byte 0, one byte per unit) when every unit is below 0x100, else in
// the 16-bit form (option byte 1); lengths count UTF-16 code units, so a character outside
// the BMP counts two.
//
// Cells. BIFF2 cells carry 3 attribute bytes (XF index, number format and font, alignment);
// later versions carry a 2-byte XF index. TXLSCellAttributes holds both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Rtti.h"

namespace dvl {

enum TDravolinXLSVersion : std::uint8_t {
  exvExcel2, exvExcel3, exvExcel4, exvExcel5, exvExcel7, exvExcel8, exvExcel9, exvExcel12, exvExcel12Bin
};
DVL_ENUM_INFO(TDravolinXLSVersion, exvExcel2, exvExcel3, exvExcel4, exvExcel5, exvExcel7, exvExcel8,
              exvExcel9, exvExcel12, exvExcel12Bin)

// The BIFF level of a version: 2, 3, 4, 5 or 8 (0 for the XML workbooks).
int XLSBiffLevel(TDravolinXLSVersion Version);
inline bool XLSIsBIFF8(TDravolinXLSVersion Version) { return XLSBiffLevel(Version) == 8; }

// The records written.
enum : std::uint16_t {
  xlrDimensions2 = 0x0000,
  xlrBlank2 = 0x0001,
  xlrInteger2 = 0x0002,
  xlrNumber2 = 0x0003,
  xlrLabel2 = 0x0004,
  xlrBoolErr2 = 0x0005,
  xlrBOF2 = 0x0009,
  xlrEOF = 0x000A,
  xlrHeader = 0x0014,
  xlrFooter = 0x0015,
  xlrColWidth = 0x0024,
  xlrFont2 = 0x0031,  // BIFF2, and BIFF5/BIFF8 with their own layout
  xlrContinue = 0x003C,
  xlrCodePage = 0x0042,
  xlrXF2 = 0x0043,
  xlrIXFE = 0x0044,
  xlrFontColor = 0x0045,
  xlrColInfo = 0x007D,
  xlrCountry = 0x008C,
  xlrBoundSheet = 0x0085,
  xlrMsoDrawingGroup = 0x00EB,
  xlrMsoDrawing = 0x00EC,
  xlrFormat2 = 0x001E,
  xlrXF = 0x00E0,
  xlrSST = 0x00FC,
  xlrLabelSST = 0x00FD,
  xlrExtSST = 0x00FF,
  xlrDimensions = 0x0200,
  xlrBlank = 0x0201,
  xlrNumber = 0x0203,
  xlrLabel = 0x0204,
  xlrBoolErr = 0x0205,
  xlrBOF3 = 0x0209,
  xlrFont3 = 0x0231,
  xlrXF3 = 0x0243,
  xlrRK = 0x027E,
  xlrStyle = 0x0293,
  xlrBOF4 = 0x0409,
  xlrFormat = 0x041E,
  xlrXF4 = 0x0443,
  xlrBOF = 0x0809,
};

// The largest record body: 2080 bytes up to BIFF5, 8224 in BIFF8 (longer data goes on in
// CONTINUE records).
std::size_t XLSMaxRecordBody(TDravolinXLSVersion Version);
// The rows and columns of a sheet: 16 384 rows up to BIFF5, 65 536 in BIFF8; 256 columns.
int XLSMaxRows(TDravolinXLSVersion Version);
inline constexpr int XLSMaxColumns = 256;
// The bytes of a text in a cell, header or format record up to BIFF5 (and BIFF8's one-byte
// counted strings: at most 255 characters).
inline constexpr int XLSMaxTextBytes = 255;

// The substream kinds of BOF.
enum : std::uint16_t { xlsWorkbookGlobals = 0x0005, xlsWorksheet = 0x0010 };

// ----------------------------------------------------------------------------- text

// What XLSByteText had to change in a text.
struct TXLSTextChanges {
  bool Cut = false;         // cut to the byte limit (at a character boundary)
  bool Unmappable = false;  // characters the code page lacks became "?"
};

// The bytes of UTF-8 Text in a code page, at most MaxBytes of them, cut after the last whole
// character that fits (BIFF2 to BIFF5 text).
std::string XLSByteText(std::string_view Text, int CodePage, TXLSTextChanges& Changes,
                        std::size_t MaxBytes = XLSMaxTextBytes);

// A BIFF8 string: the character count in LengthBytes bytes (1 or 2; UTF-16 code units), the
// option byte (0 compressed, 1 16-bit) and the characters. A count that does not fit in
// LengthBytes cuts the text after the last whole character that fits (Cut is set then).
std::string XLSUnicodeString(std::string_view Text, int LengthBytes, bool* Cut = nullptr);

// ----------------------------------------------------------------------------- numbers

// The RK value of a number when RK holds it exactly: its 30-bit integer form, or the upper 30
// bits of the double when the 34 bits below them are zero; false otherwise (write NUMBER).
bool XLSEncodeRK(double Value, std::uint32_t& RK);
// The number an RK value stands for (both forms, also divided by 100).
double XLSDecodeRK(std::uint32_t RK);

// ----------------------------------------------------------------------------- records

void AppendXLSRecordHeader(std::string& Out, std::uint16_t Id, std::size_t Length);
// A record with a body of one 2-byte value.
void AppendXLSValueRecord(std::string& Out, std::uint16_t Id, std::uint16_t Value);

// BOF of a substream (xlsWorksheet or xlsWorkbookGlobals) with the version's id and body.
void AppendXLSBOF(std::string& Out, TDravolinXLSVersion Version, std::uint16_t SubstreamType = xlsWorksheet);
void AppendXLSEOF(std::string& Out);
void AppendXLSCodePage(std::string& Out, int CodePage);
void AppendXLSCountry(std::string& Out, std::uint16_t UICountry = 1, std::uint16_t SystemCountry = 1);

// A font. Bold, italic, underline and strike-out; ColorIndex is a palette index (0x7FFF the
// window text colour). Name: code page bytes up to BIFF5, UTF-8 for BIFF8.
struct TXLSFontData {
  int HeightTwips = 160;  // the size in twentieths of a point
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  std::uint16_t ColorIndex = 0x7FFF;
  std::uint8_t Charset = 0;  // BIFF5 and BIFF8: the character set of the text (XLSFontCharset)
  std::string Name = "Arial";
};
// The font character set that stands for a code page (0, the ANSI set, for 1252 and others).
std::uint8_t XLSFontCharset(int CodePage);
// FONT (BIFF2 followed by FONTCOLOR when a colour is set).
void AppendXLSFont(std::string& Out, TDravolinXLSVersion Version, const TXLSFontData& Font);

// FORMAT: a number format code with its index (BIFF2 and BIFF3 number formats by their order
// and write no index). Code: code page bytes up to BIFF5, UTF-8 for BIFF8.
void AppendXLSFormat(std::string& Out, TDravolinXLSVersion Version, std::uint16_t Index, std::string_view Code);

// Horizontal and vertical alignment codes of XF records.
enum : std::uint8_t { xlhGeneral = 0, xlhLeft = 1, xlhCentre = 2, xlhRight = 3 };
enum : std::uint8_t { xlvTop = 0, xlvCentre = 1, xlvBottom = 2, xlvJustify = 3 };

// A cell format (XF record).
struct TXLSXFData {
  std::uint16_t FontIndex = 0;    // as cells name it (BIFF5 and later skip index 4)
  std::uint16_t FormatIndex = 0;  // number format
  bool IsStyle = false;           // a style XF (else a cell XF whose parent is style XF 0)
  std::uint8_t HorAlign = xlhGeneral;
  std::uint8_t VertAlign = xlvBottom;
  bool WrapText = false;
  std::uint16_t FillColorIndex = 0;  // palette index of a solid fill; 0 for none
};
// XF in the version's layout: 0x0043 (4 bytes), 0x0243 and 0x0443 (12), 0x00E0 (16 or 20).
void AppendXLSXF(std::string& Out, TDravolinXLSVersion Version, const TXLSXFData& XF);
// STYLE: the body as given (XF index with bit 15 for a built-in style, style number, level).
void AppendXLSStyle(std::string& Out, std::string_view Body);

// BOUNDSHEET of a worksheet (BIFF5 and later): its BOF's position in the stream (from the
// start of the workbook globals) and its name (code page bytes in BIFF5, UTF-8 in BIFF8, at
// most 31 characters). Returns the offset in Out of the 4-byte position, to fill in later.
std::size_t AppendXLSBoundSheet(std::string& Out, TDravolinXLSVersion Version, std::uint32_t Position,
                                std::string_view Name);
// Overwrites a 4-byte position written earlier (AppendXLSBoundSheet).
void PatchXLSPosition(std::string& Out, std::size_t Offset, std::uint32_t Position);

// HEADER or FOOTER (Id xlrHeader or xlrFooter) with code page bytes (BIFF2 to BIFF5; a length
// byte first) or UTF-8 text (BIFF8: a BIFF8 string with a 2-byte count).
void AppendXLSHeaderFooter(std::string& Out, TDravolinXLSVersion Version, std::uint16_t Id, std::string_view Text);

// DIMENSIONS: rows 0 .. RowCount-1 and columns 0 .. ColCount-1 (the record holds the first
// row and column and one past the last).
void AppendXLSDimensions(std::string& Out, TDravolinXLSVersion Version, int RowCount, int ColCount);
// The width of a column in 1/256 of a character: COLWIDTH in BIFF2, COLINFO later.
void AppendXLSColumnWidth(std::string& Out, TDravolinXLSVersion Version, int Col, int Width256,
                          std::uint16_t XFIndex = 15);

// The attributes of a cell: BIFF2's 3 bytes, or the XF index of later versions. A BIFF2 cell
// names XF records 0-62 in byte 0; 63 there refers to the XF index of the IXFE record that
// AppendXLSCellIXFE writes before the cell.
struct TXLSCellAttributes {
  std::uint16_t XFIndex = 15;
  std::uint8_t Biff2[3] = {0, 0, 0};
};
// The BIFF2 attributes of a cell with XF index XF (byte 0, or 63 above 62), number format
// (0-63) and font (0-3) in byte 1 and the horizontal alignment in byte 2.
TXLSCellAttributes XLSBiff2Attributes(std::uint16_t XF, std::uint16_t NumFormat, int Font, std::uint8_t HorAlign);
// IXFE, when a BIFF2 cell's XF index is above 62 (nothing otherwise).
void AppendXLSCellIXFE(std::string& Out, TDravolinXLSVersion Version, const TXLSCellAttributes& A);

void AppendXLSBlank(std::string& Out, TDravolinXLSVersion Version, int Row, int Col, const TXLSCellAttributes& A);
// INTEGER (BIFF2 only): 0 to 65535.
void AppendXLSInteger(std::string& Out, int Row, int Col, const TXLSCellAttributes& A, std::uint16_t Value);
void AppendXLSNumber(std::string& Out, TDravolinXLSVersion Version, int Row, int Col, const TXLSCellAttributes& A,
                     double Value);
// RK (BIFF3 and later) with a value from XLSEncodeRK.
void AppendXLSRK(std::string& Out, int Row, int Col, const TXLSCellAttributes& A, std::uint32_t RK);
// The number cell that holds Value exactly: RK where the version has it and RK is exact, else
// NUMBER.
void AppendXLSNumberCell(std::string& Out, TDravolinXLSVersion Version, int Row, int Col,
                         const TXLSCellAttributes& A, double Value);
// LABEL: Text as XLSByteText made it (BIFF2 to BIFF5), or UTF-8 text (BIFF8, cut to 255
// characters; longer texts belong in the shared string table).
void AppendXLSLabel(std::string& Out, TDravolinXLSVersion Version, int Row, int Col, const TXLSCellAttributes& A,
                    std::string_view Text);
void AppendXLSLabelSST(std::string& Out, int Row, int Col, const TXLSCellAttributes& A, std::uint32_t Index);
// BOOLERR with a Boolean value.
void AppendXLSBoolean(std::string& Out, TDravolinXLSVersion Version, int Row, int Col, const TXLSCellAttributes& A,
                      bool Value);

// ----------------------------------------------------------------------------- shared strings

// The block bookkeeping of the shared string table (BIFF8): the body sizes of the SST record
// and of each CONTINUE record after it. An entry (a BIFF8 string with a 2-byte count) is split
// only between characters, never inside its count and option byte or a character's code unit
// (a surrogate pair may be split, as its units are whole); each CONTINUE that goes on with a
// split entry starts with the option byte of the rest.
class TXLSSSTBlocks {
 public:
  explicit TXLSSSTBlocks(std::size_t BlockSize = 8224) : FBlockSize(BlockSize) {}
  // Accounts for one entry.
  void Add(std::string_view Entry);
  // The sizes of all blocks, the open one included.
  std::vector<int> Sizes() const;
  void Clear();
  std::size_t BlockSize() const { return FBlockSize; }

 private:
  std::size_t FBlockSize;
  std::vector<int> FClosed;
  std::size_t FPos = 8;  // bytes used in the open block (the SST starts with its two counts)
};

// SST with its CONTINUE records: Total string references in the sheet, then the entries
// (BIFF8 strings with a 2-byte count, XLSUnicodeString(Text, 2)) in index order, split as
// TXLSSSTBlocks describes. Nothing for no entries.
void AppendXLSSST(std::string& Out, std::uint32_t Total, const std::vector<std::string>& Entries,
                  std::size_t BlockSize = 8224);

// ----------------------------------------------------------------------------- drawing

// An Office drawing record header: version and instance (version + instance * 16), the record
// type and the length of what follows.
void AppendMSOHeader(std::string& Out, std::uint16_t Fbt, std::uint16_t Version, std::uint16_t Instance,
                     std::uint32_t Size);

}  // namespace dvl
