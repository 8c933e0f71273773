/*
 * Walks the argument list with one cursor that Next and ValueOf both advance. Next yields a word
 * or an option; ValueOf then takes the following argument if the option has no inline value, so it
 * must be called before the next Next. Callers check AtEnd first, because Next indexes without a
 * bounds check.
 */
#include "apps/dravolin/ArgumentReader.h"

#include "apps/dravolin/CommandErrors.h"

namespace dvl::cmd {

bool TArgumentReader::AtEnd() const {
  if (FPos >= FArgs.size()) return true;
  return !FOnlyWords && FPos + 1 == FArgs.size() && FArgs[FPos] == "--";
}

TArgumentReader::TItem TArgumentReader::Next() {
  TItem item;
  if (!FOnlyWords && FArgs[FPos] == "--") {
    FOnlyWords = true;
    ++FPos;
  }
  const std::string& arg = FArgs[FPos++];
  // A lone "-" and negative numbers stay words; so does everything after "--".
  const bool isOption = !FOnlyWords && arg.size() > 1 && arg[0] == '-' &&
                        !(arg[1] >= '0' && arg[1] <= '9');
  if (!isOption) {
    item.Word = arg;
    return item;
  }
  const std::size_t eq = arg.find('=');
  // Cuts at the first '=', so "--title=a=b" gives "--title" and "a=b"; "-o=x" stays whole as a
  // name.
  if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
    item.Name = arg.substr(0, eq);
    item.Value = arg.substr(eq + 1);
  } else {
    item.Name = arg;
  }
  return item;
}

std::string TArgumentReader::ValueOf(const TItem& item) {
  if (item.Value) return *item.Value;
  if (AtEnd()) throw EUsageError("option " + item.Name + " needs a value");
  return FArgs[FPos++];
}

void TArgumentReader::RefuseValue(const TItem& item) {
  if (item.Value) throw EUsageError("option " + item.Name + " takes no value (got \"" + *item.Value + "\")");
}

}  // namespace dvl::cmd
