// The export settings of the command line and the component properties they set.
//
// Every setting option names one published property of the export component and is applied
// through the published-property lookup (platform/Rtti.h), so a writer that joins later
// understands them without code here. Settings are applied in the order they were given,
// after a loaded specification, so later options override earlier ones and the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvl {
class TDravolinBaseComponent;
}

namespace dvl::cmd {

// One setting option of `dravolin export`.
struct TSettingOption {
  const char* Name;         // "--charset"
  const char* Placeholder;  // "ansi|oem|...", or nullptr for a flag
  const char* Property;     // the property it sets, for the help text
  const char* Help;
};

// The setting options in the order of the help text.
const std::vector<TSettingOption>& SettingOptions();
// The option of that name, or nullptr.
const TSettingOption* FindSettingOption(std::string_view name);

// The values of an option that sets an enumeration, as --help lists them: the words of its
// placeholder ("ansi|oem|..." of --charset), else the names of the values without their
// prefix, in lower case ("normal", "brick", ... of --style). Empty for other options.
std::vector<std::string> OptionChoices(const TSettingOption& option);

// A setting as it was given: the option and its value ("" for a flag; the text after '='
// for "--title=TEXT").
struct TSettingAction {
  std::string Option;
  std::optional<std::string> Value;
};

// Applies the settings, in order, to an export component whose source is attached (--columns
// reads the source's fields). Raises EUsageError naming the option for an unknown property,
// member or column and for a value the property does not take.
void ApplySettings(TDravolinBaseComponent& component, const std::vector<TSettingAction>& settings);

// The command's own defaults for SQL scripts (the component's stay as they are for stored
// specifications): the SQLite dialect, with CREATE TABLE. Nothing for other formats. Applied
// before a specification is loaded and the settings are given, so that both win.
void ApplySqlCommandDefaults(TDravolinBaseComponent& component);

// "\t", "\r", "\n" and "\\" in a separator written on the command line.
std::string DecodeEscapes(std::string_view text);

}  // namespace dvl::cmd
