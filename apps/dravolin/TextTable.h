// Plain-text output of the listing commands: columns aligned for reading, control
// characters made visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace dvl::cmd {

// Writes rows in columns as wide as their widest cell (in characters) plus two blanks; the
// last column is not padded. A column is at most maxWidth wide: a wider cell pushes the rest
// of its line on by two blanks.
void WriteColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                  std::size_t maxWidth = SIZE_MAX);

// Tab, CR, LF and backslash written as \t, \r, \n and \\, so that a separator reads as one.
std::string VisibleText(const std::string& s);

}  // namespace dvl::cmd
