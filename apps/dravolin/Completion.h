// The bash completion script of the command, made from the --help texts (commands, options,
// the choices an option lists), the format names and the properties --set takes.
#pragma once

#include <string>

namespace dvl::cmd {

// The script (what `dravolin --bash-completion` prints): a function _dravolin, bound to the
// command with `complete`.
std::string BashCompletion();

}  // namespace dvl::cmd
