// The text mechanics of Office Open XML workbooks: escaping for SpreadsheetML parts, cell
// names, sheet names, number and date values, shared-string items, and the style sheet, the
// drawing and the relationship parts built from the writer's tables.
//
// Escaping (XlsxAppendEscaped). Every text placed into a part keeps it well-formed whatever
// it holds: '&', '<' and '>' become entities (and '"' in attribute values); CR is written as
// "&#13;" so that a parser does not turn CR LF into LF; Tab and LF stay as they are in element
// content and become "&#9;" and "&#10;" in attribute values. The characters XML 1.0 cannot
// carry in any form (U+0000 to U+001F other than Tab, LF and CR, and U+FFFE, U+FFFF) are written
// in the escape form of the format, "_x" + four upper-case hexadecimal digits + "_" ("_x0001_");
// a text that already holds such a sequence has its '_' written as "_x005F_", so that
// "_x0041_" reads back as "_x0041_" and not as "A". No HTML entity names are ever written.
//
// Sheet names (XlsxSheetName) are made valid for spreadsheet applications, in this order:
//   1. each of [ ] : * ? / \ and each control character becomes '_';
//   2. apostrophes at the start and the end are removed;
//   3. the name is cut to 31 UTF-16 code units (never inside a character);
//   4. an empty name, or the reserved name "History", becomes "Sheet" + the next number;
//   5. a name already taken (letter case ignored) gets " (2)", " (3)", ... (the first free one),
//      the name cut before the suffix so that the whole stays within 31 units.
// So "Q1/Q2" gives "Q1_Q2", "'Sales'" gives "Sales", and a second "Sheet1" gives "Sheet1 (2)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Dvlengine.h"
#include "platform/DateTime.h"
#include "platform/Graphics.h"

namespace dvl {

inline constexpr std::string_view kXlsxDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// The most characters (UTF-16 code units) a cell can hold.
inline constexpr int kXlsxMaxCellChars = 32767;
// The most rows and columns of a sheet.
inline constexpr int kXlsxMaxRows = 1048576;
inline constexpr int kXlsxMaxCols = 16384;
// The most characters (UTF-16 code units) of a sheet name.
inline constexpr int kXlsxMaxSheetNameChars = 31;

// ----------------------------------------------------------------------------- escaping

// Appends S escaped (rules above) to Out.
void XlsxAppendEscaped(std::string& Out, std::string_view S, bool Attribute = false);
std::string XlsxEscape(std::string_view S, bool Attribute = false);
// The reverse of the escape form alone (what a reader does after the XML parser): "_xHHHH_"
// becomes its character. Used on texts carried over from an existing workbook.
std::string XlsxUnescapeForm(std::string_view S);
// Leading or trailing white space that a reader would drop without xml:space="preserve".
bool XlsxNeedsPreserve(std::string_view S);
// Cuts S (UTF-8) to kXlsxMaxCellChars UTF-16 code units at a character boundary; true when
// it was cut.
bool XlsxCutToCellLimit(std::string& S);

// Appends one shared-string item "<si><t>...</t></si>" (with xml:space="preserve" when needed).
void XlsxAppendSharedString(std::string& Out, std::string_view S);

// ----------------------------------------------------------------------------- names

// "A" for 1, "Z" for 26, "AA" for 27 (bijective base 26).
std::string XlsxColumnName(int Col);
// "B3" for row 3, column 2 (both counted from 1).
std::string XlsxCellName(int Row, int Col);
void XlsxAppendCellName(std::string& Out, int Row, int Col);
// A valid sheet name for Wanted that none of Taken has (rules above). NextNumber is the number
// given to an empty name ("Sheet" + NextNumber), and to further tries when that is taken.
std::string XlsxSheetName(std::string_view Wanted, const std::vector<std::string>& Taken, int NextNumber = 1);

// ----------------------------------------------------------------------------- values

// The shortest text that reads back as the same double, with '.' as decimal separator and
// an exponent where it is shorter ("0.1", "9007199254740994", "1.7976931348623157E308",
// "5E-324", "-0.0"). False for NaN and the infinities, which a cell cannot hold as a number.
bool XlsxNumberText(double Value, std::string& Text);
// The exact decimal text of an amount, '.' as decimal separator ("-12.5", "0.0001").
std::string XlsxCurrencyText(Currency Value);
// The serial number that spreadsheet applications show as Value's date: the same number from
// 1900-03-01 on, one less from 1900-01-01 to 1900-02-28 (they count a 29 February 1900). False
// for a value before 1900-01-01, which they cannot show as a date. With TimeOnly the value is a
// time of day (0 <= Value < 1 is kept as it is).
bool XlsxDateSerial(TDateTime Value, bool TimeOnly, double& Serial);

// ----------------------------------------------------------------------------- style sheet

// One cell format of the style sheet (the writer's format table entries).
struct TXlsxCellFormat {
  int NumFormat = 0;      // number format id
  int FontIndex = -1;     // -1: the default font
  TColor Color = clWhite; // the fill; white is no fill
  TAlignment Alignment = taLeftJustify;
  TDVLVerticalAlignment VerticalAlignment = vaTop;
  bool WrapText = false;
};

// "FF" + red + green + blue in upper-case hexadecimal, system colours resolved to RGB.
std::string XlsxColor(TColor Color);
// Pixels at 96 dpi in English Metric Units (9525 per pixel).
std::int64_t XlsxPixelsToEMU(int Pixels);

// The number format code of currency cells: the currency text (as a bracketed literal
// "[$text]" unless it is empty or "$") placed by the positive currency format (0 text first,
// 1 text last, 2 text first with a blank, 3 text last with a blank).
std::string XlsxCurrencyFormatCode(std::string_view CurrencyString, int CurrencyFormat);

// The eight cell formats used when cells carry no colours and fonts, by index: 0 text (wraps),
// 1 date, 2 currency, 3 currency (custom code), 4 double, 5 date-time, 6 time, 7 integer.
const std::vector<TXlsxCellFormat>& XlsxDefaultCellFormats();

// The fonts, fills and cell formats of a style sheet, as the element lists that go into one.
struct TXlsxStyleLists {
  int FontCount = 0;
  std::string Fonts;
  int FillCount = 0;  // fills added after the two that every sheet starts with
  std::string Fills;
  int CellFormatCount = 0;
  std::string CellFormats;
  std::string NumFmts;  // the custom number formats (ids 44 and 164, the currency code)
};
// FontBase and FillBase are the indexes at which Fonts and the extra fills will stand.
TXlsxStyleLists XlsxBuildStyleLists(const std::vector<const TFont*>& Fonts, const std::vector<TXlsxCellFormat>& Formats,
                                    std::string_view CurrencyCode, int FontBase, int FillBase);

// The whole style sheet "xl/styles.xml". Empty Fonts: one default font (Calibri 11).
std::string XlsxStylesPart(const std::vector<const TFont*>& Fonts, const std::vector<TXlsxCellFormat>& Formats,
                           std::string_view CurrencyCode);

// The counts of an existing style sheet, where new formats are appended when a sheet is added
// to an existing workbook.
struct TXlsxStyleBase {
  int Fonts = 0;
  int Fills = 0;
  int CellFormats = 0;
  int MaxNumFmtId = 163;  // the highest custom number format id in use (164 is the first one)
};
// Reads the counts of an existing style sheet (the lists' children, whatever their count
// attributes say); a list that is missing counts 0, which the caller refuses.
TXlsxStyleBase XlsxReadStyleBase(std::string_view StylesXml);
// Existing with the lists appended: fonts, fills and cell formats at the ends of their lists
// (counts updated), the currency code as a new number format; Formats refer to it by
// NumFormat 44 or 164, which are renumbered to the new id.
std::string XlsxAppendStyles(std::string_view Existing, const TXlsxStyleBase& Base, const std::vector<const TFont*>& Fonts,
                             std::vector<TXlsxCellFormat> Formats, std::string_view CurrencyCode);

// ----------------------------------------------------------------------------- pictures

struct TXlsxPictureAnchor {
  int Col = 0;  // 0-based cell of the top left corner
  int Row = 0;
  int Width = 0;  // pixels
  int Height = 0;
  std::string Extension;  // ".png", ".jpeg", ".bmp", ".emf", ".wmf"
};
// "xl/drawing/drawingN.xml": one anchored picture per entry, picture n using relationship
// "rId" + n and the image "image" + n.
std::string XlsxDrawingPart(const std::vector<TXlsxPictureAnchor>& Pictures, int FirstImageNumber);
// Its relationships: "rId" + n to "../media/image" + (FirstImageNumber + n - 1) + extension.
std::string XlsxDrawingRelsPart(const std::vector<TXlsxPictureAnchor>& Pictures, int FirstImageNumber);
// The sheet's relationships: "rId1" to the drawing.
std::string XlsxSheetRelsPart(std::string_view DrawingName);

}  // namespace dvl
