/*
 * Scans a string byte by byte and copies each stretch that needs no change in one append, and the
 * two functions that end in a string pass on its result.
 */
#include "writers/DifEncoder.h"

#include "platform/Format.h"

namespace dvl {

int AppendDifString(std::string& Out, std::string_view S) {
  int changed = -1;
  Out += '"';
  std::size_t from = 0;
  for (std::size_t i = 0; i < S.size(); ++i) {
    const auto c = static_cast<unsigned char>(S[i]);
    // The unsigned byte lets values from 0x80 up pass, so UTF-8 sequences stay whole.
    if ((c >= 0x20 && c != '"') || c == '\t') continue;
    Out.append(S.substr(from, i - from));
    if (c == '"') {
      Out += "\"\"";
    } else if (c == '\r' || c == '\n') {
      Out += ' ';
      if (c == '\r' && i + 1 < S.size() && S[i + 1] == '\n') ++i;  // CR LF is one line break
      if (changed < 0) changed = c;
    } else {
      Out += '?';
      if (changed < 0) changed = c;
    }
    // After CR LF, i already stands on the LF: "a\r\nb" becomes "a b" and 13 is returned.
    from = i + 1;
  }
  Out.append(S.substr(from));
  Out += "\"\r\n";
  return changed;
}

int AppendDifHeaderItem(std::string& Out, std::string_view Topic, int Number, std::string_view Text) {
  Out.append(Topic);
  Out += "\r\n0,";
  Out += IntToStr(Number);
  Out += "\r\n";
  return AppendDifString(Out, Text);
}

int AppendDifStringValue(std::string& Out, std::string_view Text) {
  Out += "1,0\r\n";
  return AppendDifString(Out, Text);
}

void AppendDifMark(std::string& Out, std::string_view Mark) {
  Out += "-1,0\r\n";
  Out.append(Mark);
  Out += "\r\n";
}

}  // namespace dvl
