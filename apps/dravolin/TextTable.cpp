/*
 * Aligns rows in two passes, one measuring the columns and one writing them, and escapes control
 * characters. Widths count UTF-8 characters, not bytes.
 */
#include "apps/dravolin/TextTable.h"

#include <algorithm>
#include <ostream>

#include "platform/Text.h"

namespace dvl::cmd {

void WriteColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows, std::size_t maxWidth) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    // A row's last cell is not measured, and writing i + 1 keeps an empty row from wrapping below
    // zero.
    for (std::size_t i = 0; i + 1 < row.size(); ++i)
      widths[i] = std::max(widths[i], std::min(Utf8Length(row[i]), maxWidth));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      const std::size_t length = Utf8Length(row[i]);
      // In a column 8 wide, a cell of 5 gets 3 + 2 blanks and one of 12 gets 2.
      if (i + 1 < row.size()) line.append(length < widths[i] ? widths[i] - length + 2 : 2, ' ');
    }
    out << TrimRight(line) << '\n';
  }
}

std::string VisibleText(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace dvl::cmd
