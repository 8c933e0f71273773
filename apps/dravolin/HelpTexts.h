// The --help texts of the command and its sub-commands.
#pragma once

#include <string>

namespace dvl::cmd {

std::string MainHelp();
std::string ExportHelp();
std::string FormatsHelp();
std::string PropertiesHelp();
std::string SpecHelp();
std::string WizardHelp();

}  // namespace dvl::cmd
