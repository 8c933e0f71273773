// SYLK (Symbolic Link) records: the text lines of a SYLK file, each without its line end.
//
// A record is a letter (or "ID") and fields that start with ";" and a field letter. Text in
// a field is written so that it stays that field:
// - a ";" is doubled (";;"): a single one would end the field, and the rest of the text would
//   be read as fields of their own, such as an expression (E), so that x";EWEBSERVICE("h")
//   would become a formula;
// - a line break (CR LF, LF or CR) is written as the format's escape ESC " :" (1B 20 3A),
//   which readers take as a line feed: a raw line break would end the record. A CR cannot be
//   written (the escape reads as LF), so a text with a CR counts as changed;
// - other control characters (U+0000 to U+001F but Tab) would start escape sequences or cut
//   the line: each becomes "?", and the text counts as changed;
// - double quotes stay as they are: readers end a quoted string at its last quote.
#pragma once

#include <string>
#include <string_view>

#include "platform/Graphics.h"

namespace dvl {

// The escape that stands for a line break inside a text.
inline constexpr std::string_view kSylkLineBreak = "\x1B :";

// Appends the text of a field to Out as described above. Returns the first character that
// could not be written as it is (a CR or a replaced control character), or -1 for none.
int AppendSylkText(std::string& Out, std::string_view S);
// Appends a string constant: the text between double quotes. Returns as AppendSylkText.
int AppendSylkString(std::string& Out, std::string_view S);

// "ID;P" + the program's name + ";N;E": the first record of a file.
std::string SylkIDRecord(std::string_view Program);
// "B;Y" + Rows + ";X" + Cols: the bounds of the sheet.
std::string SylkBoundsRecord(int Rows, int Cols);
// "F;W" + Col + " " + Col + " " + Width: the width of a column (Col counted from 1).
std::string SylkColumnWidthRecord(int Col, int Width);
// "C;Y" + Row + ";X" + Col (both counted from 1), without a value: the start of a cell
// record, to which AppendSylkCellValue adds the value.
void AppendSylkCellRecord(std::string& Out, int Row, int Col);
// ";K" + the string constant of Text. Returns as AppendSylkText.
int AppendSylkCellValue(std::string& Out, std::string_view Text);
// "F;FG0" + "L", "R" or "C": general format with the alignment of the cell just written.
std::string SylkFormatRecord(TAlignment Alignment);
// "E": the last record of a file.
inline constexpr std::string_view kSylkEndRecord = "E";

}  // namespace dvl
