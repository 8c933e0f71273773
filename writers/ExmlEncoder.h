// XML text of the Excel 2003 XML spreadsheet (SpreadsheetML): the workbook head, the style
// list, the worksheet with its rows and cells, and the cell values as both readers of the
// format take them.
//
// The file is UTF-8 without a byte-order mark or encoding declaration. Text and attribute
// values go through the XML writer's escaping (writers/XmlEncoder.h), so the document is
// well-formed for any value, sheet name, font name or number-format code.
//
// Values:
// - numbers: ss:Type="Number" with the shortest text that reads back as the same double. A
//   text is a number cell only when it is a number and the double holds every digit of it
//   (ExmlNumberText); anything else is a String cell with its text.
// - dates and date-times: ss:Type="DateTime", "yyyy-mm-ddThh:nn:ss" with ".zzz" when the
//   milliseconds are not zero, as wall-clock time without a zone. The format counts dates from
//   1900-01-01 (ExmlHoldsDateTime); readers turn earlier dates into other values.
// - times of day: a Number cell with the day's fraction and a time style. A DateTime needs a
//   date, and the readers disagree on the day that stands for "no date" (one counts from
//   1899-12-30, the other cannot read that day at all); the fraction reads the same in both.
// - Booleans: a Number cell 1 or 0 with the number format "TRUE";"TRUE";"FALSE". One reader
//   drops every ss:Type="Boolean" value, the other warns about 1 and 0; both read the number
//   and show its format (the first makes it a Boolean cell again).
#pragma once

#include <string>
#include <string_view>

#include "engine/Dvlengine.h"
#include "platform/Graphics.h"
#include "platform/Types.h"

namespace dvl {

class TStrings;
struct TFormatSettings;

// The number format of Boolean cells.
inline constexpr std::string_view ExmlBooleanFormat = "\"TRUE\";\"TRUE\";\"FALSE\"";

// The declaration, the Workbook start tag with its namespaces and the document properties
// (author, creation and save time).
std::string ExmlWorkbookHead(std::string_view Author, TDateTime Created);

// One entry of the style list.
struct TExmlStyle {
  int ID = 0;                          // written as "s" + ID
  TAlignment Horizontal = taLeftJustify;
  TDVLVerticalAlignment Vertical = vaTop;
  std::string_view NumberFormat;       // a format code; none when empty
  const TFont* Font = nullptr;         // none when nullptr
  TColor Interior = clWhite;           // a solid fill unless white
};
// "    <Style ss:ID=...>...</Style>\r\n".
void AppendExmlStyle(std::string& Out, const TExmlStyle& Style);
// "<NumberFormat ss:Format=\"code\"/>", the code escaped.
std::string ExmlNumberFormat(std::string_view Code);
// "#RRGGBB" of a colour, system colours resolved.
std::string ExmlColor(TColor Color);

// "  <Styles>\r\n" and "  </Styles>\r\n".
inline constexpr std::string_view ExmlStylesStart = "  <Styles>\r\n";
inline constexpr std::string_view ExmlStylesEnd = "  </Styles>\r\n";

// A sheet name that the readers keep: the characters : \ / ? * [ ] become '_', at most 31
// characters, no apostrophe first or last; "Sheet1" for an empty name.
std::string ExmlSheetName(std::string_view Name);
// "  <Worksheet ss:Name=\"...\">\r\n    <Table>\r\n" for a name made by ExmlSheetName.
std::string ExmlWorksheetStart(std::string_view SheetName);
// The end of the table, the page header and footer (WorksheetOptions) and the end of the
// worksheet and the workbook.
std::string ExmlWorkbookTail(const TStrings& PageHeader, const TStrings& PageFooter);
// The text of a page header or footer in the format's codes: "&L" (left part) and the lines
// joined by line feeds, with every '&' of the text doubled; empty for no lines.
std::string ExmlHeaderFooterCode(const TStrings& Lines);

inline constexpr std::string_view ExmlRowStart = "      <Row>";
inline constexpr std::string_view ExmlRowEnd = "</Row>\r\n";

enum TExmlCellKind : std::uint8_t { eckBlank, eckNumber, eckDateTime, eckString };

// One cell. Index: the 1-based column when the cell does not follow the one before it, else
// 0; MergeAcross: the columns the cell spans to its right; StyleID: 0 for none. Value is the
// value's text as ExmlNumberText or ExmlDateTimeText make it; eckString texts are escaped here.
// Returns the first character that XML cannot hold and that was replaced (XmlEncoder.h),
// 0 for none.
char32_t AppendExmlCell(std::string& Out, int Index, int MergeAcross, int StyleID, TExmlCellKind Kind,
                        std::string_view Value);

// The number Text stands for, as the text of a Number cell, when Text is a decimal number
// (blanks around, a sign, the decimal separator of Fs or '.', an exponent; thousand
// separators of Fs between the digits) and the double nearest to it holds every significant
// digit it has: "0.10" gives "0.1", "1,5" with a decimal comma "1.5". False for any other
// text, an infinity and a number that would lose digits ("9007199254740993").
bool ExmlNumberText(std::string_view Text, const TFormatSettings& Fs, std::string& Number);
// The text of a double for a Number cell: its shortest exact text ("-0.0" for negative zero).
std::string ExmlDoubleText(double Value);

// The DateTime cell text of a value.
std::string ExmlDateTimeText(TDateTime Value);
// The value is a date the format holds: from 1900-01-01 to 9999-12-31.
bool ExmlHoldsDateTime(TDateTime Value);

}  // namespace dvl
