// Reads a sub-command's arguments one by one: options ("--name VALUE", "--name=VALUE",
// "-o VALUE") and positional words. Errors are EUsageError naming the option.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvl::cmd {

class TArgumentReader {
 public:
  explicit TArgumentReader(std::vector<std::string> args) : FArgs(std::move(args)) {}

  // No argument is left (a trailing "--" counts as none).
  bool AtEnd() const;

  // The next argument, split into an option name and an inline value when it has the
  // form "--name=value". A positional word has an empty Name.
  struct TItem {
    std::string Name;                  // "--db", "-o"; empty for a positional word
    std::optional<std::string> Value;  // the text after '=', when given inline
    std::string Word;                  // a positional word as it stands
  };
  TItem Next();

  // The value of the option just read: its inline value, else the following argument.
  // Raises EUsageError "option --x needs a value" when there is none.
  std::string ValueOf(const TItem& item);
  // Raises EUsageError when a flag was given an inline value ("--fixed=1").
  static void RefuseValue(const TItem& item);

 private:
  std::vector<std::string> FArgs;
  std::size_t FPos = 0;
  bool FOnlyWords = false;  // after "--" everything is a positional word
};

}  // namespace dvl::cmd
