/*
 * Turns cell values, label texts and sheet settings into little-endian worksheet records appended
 * to the caller's string. No state survives a call, so the order of the records, from BOF to EOF,
 * is up to the caller. Each append function puts the body length in the header first and must then
 * write exactly that many bytes, because a reader finds the next record by that length. Label text
 * goes through WKSLabelText for cleaning, cutting and conversion before AppendWKSLabel lays it
 * out.
 */
#include "writers/WksEncoder.h"

#include <algorithm>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/Text.h"

namespace dvl {

namespace {

void Put8(std::string& Out, std::uint8_t Value) { Out.push_back(static_cast<char>(Value)); }

void Put16(std::string& Out, std::uint16_t Value) {
  Out.push_back(static_cast<char>(Value & 0xFF));
  Out.push_back(static_cast<char>(Value >> 8));
}

// Column and row numbers are 16-bit fields; -1 becomes 0xFFFF.
void PutIndex(std::string& Out, int Value) { Put16(Out, static_cast<std::uint16_t>(Value)); }

void PutHeader(std::string& Out, std::uint16_t Opcode, std::size_t Length) {
  Put16(Out, Opcode);
  Put16(Out, static_cast<std::uint16_t>(Length));
}

// The 5 is the format byte plus two 2-byte indexes. The caller must append exactly ValueLength
// bytes next: an INTEGER has a body of 5 + 2 = 7 bytes.
void PutCell(std::string& Out, std::uint16_t Opcode, std::size_t ValueLength, std::uint8_t Format, int Col, int Row) {
  PutHeader(Out, Opcode, 5 + ValueLength);
  Put8(Out, Format);
  PutIndex(Out, Col);
  PutIndex(Out, Row);
}

bool IsControl(unsigned char b) { return b < 0x20 || b == 0x7F; }

}  // namespace

std::string WKSLabelText(std::string_view Text, int CodePage, TWKSTextChanges& Changes) {
  Changes = {};
  std::string line;
  std::string_view text = Text;
  if (std::any_of(Text.begin(), Text.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
    Changes.Controls = true;
    line.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
      const auto b = static_cast<unsigned char>(Text[i]);
      if (!IsControl(b)) {
        line.push_back(Text[i]);
        continue;
      }
      line.push_back(' ');
      // Skipping the LF turns "a\r\nb" into "a b"; a CR or LF on its own gets its own blank.
      if (b == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    }
    // The view now points into line, which is declared outside this block so that it lives until
    // the conversion.
    text = line;
  }
  // A character is at least one byte: only a text of more bytes can have too many.
  if (text.size() > static_cast<std::size_t>(WKSMaxLabelChars) && Utf8Length(text) > WKSMaxLabelChars) {
    Changes.Cut = true;
    // Cutting before the conversion ends the text on a whole character and keeps dropped
    // characters out of the unmappable count.
    text = text.substr(0, Utf8Offset(text, WKSMaxLabelChars));
  }
  int unmappable = 0;
  std::string bytes = Utf8ToCodePage(text, CodePage, &unmappable);
  Changes.Unmappable = unmappable > 0;
  return bytes;
}

void AppendWKSBOF(std::string& Out, std::uint16_t Version) {
  PutHeader(Out, wkrBOF, 2);
  Put16(Out, Version);
}

void AppendWKSEOF(std::string& Out) { PutHeader(Out, wkrEOF, 0); }

void AppendWKSCalcSettings(std::string& Out) {
  PutHeader(Out, wkrCalcMode, 1);
  Put8(Out, 0xFF);  // automatic
  PutHeader(Out, wkrCalcOrder, 1);
  Put8(Out, 0x00);  // natural
}

void AppendWKSRange(std::string& Out, int FirstCol, int FirstRow, int LastCol, int LastRow) {
  PutHeader(Out, wkrRange, 8);
  PutIndex(Out, FirstCol);
  PutIndex(Out, FirstRow);
  PutIndex(Out, LastCol);
  PutIndex(Out, LastRow);
}

void AppendWKSColumnWidth(std::string& Out, int Col, int Width) {
  PutHeader(Out, wkrColW1, 3);
  PutIndex(Out, Col);
  Put8(Out, static_cast<std::uint8_t>(std::clamp(Width, 0, 255)));
}

void AppendWKSBlank(std::string& Out, std::uint8_t Format, int Col, int Row) {
  PutCell(Out, wkrBlank, 0, Format, Col, Row);
}

void AppendWKSInteger(std::string& Out, std::uint8_t Format, int Col, int Row, std::int16_t Value) {
  PutCell(Out, wkrInteger, 2, Format, Col, Row);
  Put16(Out, static_cast<std::uint16_t>(Value));
}

void AppendWKSNumber(std::string& Out, std::uint8_t Format, int Col, int Row, double Value) {
  PutCell(Out, wkrNumber, 8, Format, Col, Row);
  std::uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  // Shifts put the low byte first whatever the byte order of the host.
  for (int i = 0; i < 8; ++i) Put8(Out, static_cast<std::uint8_t>(bits >> (8 * i)));
}

void AppendWKSLabel(std::string& Out, const TWKSDialect& Dialect, int Col, int Row, char Prefix,
                    std::string_view Text) {
  const std::size_t length = std::min(Text.size(), static_cast<std::size_t>(WKSMaxLabelChars));
  // The 2 stands for the prefix and the zero byte: "abc" with a length byte has 2 + 3 + 1 = 6
  // value bytes, a body of 11.
  PutCell(Out, wkrLabel, 2 + length + (Dialect.CountedLabels ? 1 : 0), Dialect.LabelFormat, Col, Row);
  Out.push_back(Prefix);
  if (Dialect.CountedLabels) Put8(Out, static_cast<std::uint8_t>(length));
  Out.append(Text.substr(0, length));
  Out.push_back('\0');
}

}  // namespace dvl
