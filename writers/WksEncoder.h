// Record mechanics of the WK1 family of worksheets: the Lotus 1-2-3 worksheet (.WK1) and the
// Quattro Pro worksheet (.WQ1). A file is a stream of records, each a 2-byte opcode, a 2-byte
// body length and the body, all numbers little-endian. The two dialects share the records and
// differ in the version word, the format byte of the cells, the last row of the RANGE record,
// the column widths, the label layout and the code page of the text (TWKSDialect).
//
// Labels. A label is an alignment prefix ("'" left, '"' right, "^" centre) and its text, cut
// with the prefix and the terminating zero byte to 255 bytes: at most WKSMaxLabelChars (253)
// characters. WK1 writes prefix, text, zero byte; WQ1 writes prefix, a length byte, text, zero
// byte, as the readers of Quattro Pro files take a label (a length-counted text; the zero byte
// they skip). Text is written in a DOS code page, the one the readers decode a file of that
// version in: code page 850 for WK1, 437 for WQ1. A label holds one line of printable text:
// each control character (U+0000-U+001F, U+007F) becomes a blank, a CR LF pair one blank
// (readers drop them, split the cell at a CR, or take bytes below 0x20 as code page shifts
// that swallow the character after them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dvl {

// The records written.
enum : std::uint16_t {
  wkrBOF = 0x0000,
  wkrEOF = 0x0001,
  wkrCalcMode = 0x0002,
  wkrCalcOrder = 0x0003,
  wkrRange = 0x0006,
  wkrColW1 = 0x0008,
  wkrBlank = 0x000C,
  wkrInteger = 0x000D,
  wkrNumber = 0x000E,
  wkrLabel = 0x000F,
};

// What tells the two worksheet kinds apart.
struct TWKSDialect {
  std::uint16_t Version;        // the BOF version word
  std::uint8_t BlankFormat;     // the format byte of each cell kind
  std::uint8_t IntegerFormat;
  std::uint8_t NumberFormat;
  std::uint8_t LabelFormat;
  bool RangeLastRowIsCount;     // RANGE last row: the row count (WQ1) or the count - 1 (WK1)
  bool WritesColumnWidths;      // COLW1 records
  bool CountedLabels;           // a length byte before the label text
  int CodePage;                 // of the label texts
};

inline constexpr TWKSDialect WK1Dialect{0x0404, 0x22, 0x82, 0xF1, 0xF1, false, false, false, 850};
inline constexpr TWKSDialect WQ1Dialect{0x5120, 0x00, 0x00, 0x00, 0x00, true, true, true, 437};

// The worksheet's size: rows 0-8191 and columns 0-255.
inline constexpr int WKSMaxRows = 8192;
inline constexpr int WKSMaxColumns = 256;
// The characters of a label's text.
inline constexpr int WKSMaxLabelChars = 253;
// INTEGER records hold -32767..32767; other integers are NUMBER records.
inline constexpr int WKSMaxInteger = 32767;

// What WKSLabelText had to change in a text.
struct TWKSTextChanges {
  bool Controls = false;    // control characters became blanks
  bool Cut = false;         // the text was cut to WKSMaxLabelChars characters
  bool Unmappable = false;  // characters the code page lacks became "?"
};

// The bytes of a label's text in a single-byte code page from UTF-8 text (see above).
std::string WKSLabelText(std::string_view Text, int CodePage, TWKSTextChanges& Changes);

// The alignment prefix of a label.
inline constexpr char WKSPrefixLeft = '\'';
inline constexpr char WKSPrefixRight = '"';
inline constexpr char WKSPrefixCentre = '^';

// Each appends one record to Out.
void AppendWKSBOF(std::string& Out, std::uint16_t Version);
void AppendWKSEOF(std::string& Out);
// CALCMODE automatic and CALCORDER natural: the settings every worksheet carries. The reader
// behind LibreOffice's import refuses a file with fewer than four records before EOF, so
// these two also make a sheet of no cells or one cell a file it opens.
void AppendWKSCalcSettings(std::string& Out);
// The active range, first and last column and row. A last column or row of -1 is written as
// 0xFFFF: -1 for both is the empty sheet.
void AppendWKSRange(std::string& Out, int FirstCol, int FirstRow, int LastCol, int LastRow);
// The width of a column in characters (0-255).
void AppendWKSColumnWidth(std::string& Out, int Col, int Width);
void AppendWKSBlank(std::string& Out, std::uint8_t Format, int Col, int Row);
void AppendWKSInteger(std::string& Out, std::uint8_t Format, int Col, int Row, std::int16_t Value);
void AppendWKSNumber(std::string& Out, std::uint8_t Format, int Col, int Row, double Value);
// Text: code page bytes from WKSLabelText (at most WKSMaxLabelChars, no zero byte).
void AppendWKSLabel(std::string& Out, const TWKSDialect& Dialect, int Col, int Row, char Prefix,
                    std::string_view Text);

}  // namespace dvl
