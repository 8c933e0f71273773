// `dravolin formats`: every table type in order, with its name for -f, its default
// extension, its display name and whether it can run in this build and on this machine.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "core/Dvlformats.h"
#include "core/Exportds.h"

namespace dvl::cmd {

// The display name of a table type (its language text, "Text file (*.txt)").
std::string FormatDisplayName(TTableTypeExport type);

// "ready", "not built", or "unavailable: <reason>".
std::string FormatStatus(TTableTypeExport type);

// The names -f takes, each format's first (formats not built included).
std::vector<std::string> FormatNames();

// The format of a name that -f takes; EUsageError naming it, with the nearest name, when
// no format has that name.
TTableTypeExport FormatOfName(const std::string& name);

// The registered writer of a format; EUsageError naming the format when this build has none.
const TDVLExportFormat& BuiltFormat(TTableTypeExport type);

// Writes the table of formats.
void ListFormats(std::ostream& out);

}  // namespace dvl::cmd
