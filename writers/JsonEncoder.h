// JSON text pieces shared by the writers that produce JSON: string escaping and the test
// whether a cell text can stand as a JSON number.
#pragma once

#include <string>
#include <string_view>

namespace dvl {

// Appends S escaped for the inside of a JSON string: the quotation mark, the reverse solidus
// and Quote (when it is another character than the quotation mark) get a reverse solidus,
// characters below U+0020 become \u followed by four hex digits; with EscapeSolidus "/"
// becomes "\/" as well. Bytes at or above 0x80 are copied as they are.
void AppendJsonEscaped(std::string& Out, std::string_view S, char Quote = '"', bool EscapeSolidus = false);
std::string JsonEscape(std::string_view S, char Quote = '"', bool EscapeSolidus = false);

// S follows the JSON number grammar (-?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?):
// "12", "-0.5", "1.5E-7" do; "1,234.5", "NaN", "INF", "+1", ".5", "01" and "" do not.
bool IsJsonNumber(std::string_view S);

}  // namespace dvl
