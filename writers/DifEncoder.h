// DIF (Data Interchange Format) items: the lines of a DIF file, each ended by CR LF.
//
// A header item is three lines: its topic, "0," and a number, and a string. A data value is
// two lines: its kind and number ("1,0" for a string, "-1,0" for the marks BOT and EOD) and
// its value. A string is one line between double quotes:
// - a double quote inside it is doubled;
// - a line break (CR LF, LF or CR) becomes a blank: a string cannot go on over the next line
//   (readers take that line as the next item, and one that reads on cannot tell where a
//   string ends when a line ends in a doubled quote, so a value could become several cells);
// - other control characters (U+0000 to U+001F but Tab) become "?".
// A text with a line break or a replaced control character counts as changed.
#pragma once

#include <string>
#include <string_view>

namespace dvl {

// Appends the string S between double quotes as described above. Returns the first character
// that could not be written as it is (a line break or a replaced control character), or -1.
int AppendDifString(std::string& Out, std::string_view S);

// Appends a header item: Topic, "0," + Number, and Text as a string.
int AppendDifHeaderItem(std::string& Out, std::string_view Topic, int Number, std::string_view Text);
// Appends a string value: "1,0" and Text as a string. Returns as AppendDifString.
int AppendDifStringValue(std::string& Out, std::string_view Text);
// Appends a mark: "-1,0" and Mark ("BOT" begins a tuple, "EOD" ends the data).
void AppendDifMark(std::string& Out, std::string_view Mark);

}  // namespace dvl
