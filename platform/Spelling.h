// Suggestions for misspelt names: the option, property, format or value a user most likely
// meant when the one given does not exist ("did you mean --table?").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dvl {

// The name among names that text most likely stands for, or "" when none is near enough to
// suggest. Case, '-' and '_' are ignored ("rows-per-file" is "RowsPerFile"); a name is near
// when a few single-letter edits (a change, an insertion, a deletion or two neighbours
// swapped) turn text into it, at most one for words of up to four letters, two up to eight
// and three beyond, or when it is the only name that starts with text (three letters or
// more). The nearest wins; between equally near names the first one.
std::string ClosestName(std::string_view text, const std::vector<std::string>& names);

// " (did you mean NAME?)" for the closest name, "" when there is none.
std::string DidYouMean(std::string_view text, const std::vector<std::string>& names);

}  // namespace dvl
