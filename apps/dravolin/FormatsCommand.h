// `dravolin formats`: every table type in order, with its name for -f, its default
// extension, its display name and whether it can run in this build and on this machine.
#pragma once

#include <iosfwd>
#include <string>

#include "core/Exportds.h"

namespace dvl::cmd {

// The display name of a table type (its language text, "Text file (*.txt)").
std::string FormatDisplayName(TTableTypeExport type);

// "ready", "not built", or "unavailable: <reason>".
std::string FormatStatus(TTableTypeExport type);

// Writes the table of formats.
void ListFormats(std::ostream& out);

}  // namespace dvl::cmd
