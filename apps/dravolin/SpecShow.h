// `dravolin spec show FILE.dvl`: a saved set-up in readable form.
#pragma once

#include <iosfwd>
#include <string>

namespace dvl::cmd {

// Loads the specification into an export component of its format (the base component when
// the format is not built) and prints the format, the output file, the settings that differ
// from that component's defaults, the columns, and the header and footer lines.
void ShowSpecification(const std::string& path, std::ostream& out);

}  // namespace dvl::cmd
