/*
 * Builds SYLK records as strings without line ends. Every text, from cell values to the program
 * name, passes through AppendSylkText, whose result tells the caller whether something was lost. A
 * cell takes two calls in order: AppendSylkCellRecord, then AppendSylkCellValue on the same
 * string.
 */
#include "writers/SylkEncoder.h"

#include "platform/Format.h"

namespace dvl {

int AppendSylkText(std::string& Out, std::string_view S) {
  int changed = -1;
  std::size_t from = 0;
  for (std::size_t i = 0; i < S.size(); ++i) {
    const auto c = static_cast<unsigned char>(S[i]);
    // Ordinary bytes, including those of UTF-8 sequences, are only passed over; they are copied as
    // one run, starting at `from`, when a special byte or the end is reached.
    if ((c >= 0x20 && c != ';') || c == '\t') continue;
    Out.append(S.substr(from, i - from));
    if (c == ';') {
      Out += ";;";
    } else if (c == '\n') {
      Out += kSylkLineBreak;
    } else if (c == '\r') {
      Out += kSylkLineBreak;
      if (i + 1 < S.size() && S[i + 1] == '\n') ++i;  // CR LF is one line break
      // Only the first loss is kept; later ones leave it unchanged.
      if (changed < 0) changed = c;
    } else {
      Out += '?';
      if (changed < 0) changed = c;
    }
    from = i + 1;
  }
  Out.append(S.substr(from));
  return changed;
}

int AppendSylkString(std::string& Out, std::string_view S) {
  Out += '"';
  const int changed = AppendSylkText(Out, S);
  Out += '"';
  return changed;
}

std::string SylkIDRecord(std::string_view Program) {
  std::string record = "ID;P";
  AppendSylkText(record, Program);
  record += ";N;E";
  return record;
}

std::string SylkBoundsRecord(int Rows, int Cols) { return "B;Y" + IntToStr(Rows) + ";X" + IntToStr(Cols); }

std::string SylkColumnWidthRecord(int Col, int Width) {
  const std::string col = IntToStr(Col);
  // The column appears twice because the field takes a first and a last column.
  return "F;W" + col + " " + col + " " + IntToStr(Width);
}

void AppendSylkCellRecord(std::string& Out, int Row, int Col) {
  Out += "C;Y";
  Out += IntToStr(Row);
  Out += ";X";
  Out += IntToStr(Col);
}

int AppendSylkCellValue(std::string& Out, std::string_view Text) {
  Out += ";K";
  return AppendSylkString(Out, Text);
}

std::string SylkFormatRecord(TAlignment Alignment) {
  switch (Alignment) {
    case taRightJustify: return "F;FG0R";
    case taCenter: return "F;FG0C";
    default: return "F;FG0L";
  }
}

}  // namespace dvl
