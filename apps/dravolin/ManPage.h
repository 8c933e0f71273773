// The manual page dravolin(1), made from the --help texts of the command and its
// sub-commands, so that it says what --help says.
#pragma once

#include <string>

namespace dvl::cmd {

// The page in roff with the man macros (what `dravolin --man` prints).
std::string ManPage();

}  // namespace dvl::cmd
