// `dravolin properties [-f FORMAT]`: the published properties of a format's export
// component, those of its owned objects by dotted path, with their type, the value of a new
// component and the values they take: what `dravolin export --set PATH=VALUE` can set.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace dvl {
class TDravolinBaseComponent;
class TPersistent;
}  // namespace dvl

namespace dvl::cmd {

struct TPropertyLine {
  std::string Path;     // "DataFormats.DateSeparator"
  std::string Type;     // "character"
  std::string Default;  // the value of the component as given, strings quoted
  std::string Option;   // the option of dravolin export that sets it ("--charset"), or ""
  std::string Values;   // what it takes
  bool Settable = false;  // --set takes it: not read-only, nor a collection or a reference
};

// The properties of the object, owned objects expanded into their properties, in name order.
std::vector<TPropertyLine> PropertyLines(TPersistent& object);

// The component that `properties -f FORMAT` describes: a new writer of the format, or for an
// empty name the base that every format shares. EUsageError for an unknown format or one
// this build lacks.
std::unique_ptr<TDravolinBaseComponent> DescribedComponent(const std::string& format);

// Runs the command on its arguments (-f FORMAT); EUsageError for others.
void ListProperties(const std::vector<std::string>& args, std::ostream& out);

}  // namespace dvl::cmd
