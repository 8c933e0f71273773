// `dravolin export`: one export from a source into a file of a chosen format.
#pragma once

#include "apps/dravolin/CommandErrors.h"
#include "apps/dravolin/ExportOptions.h"

namespace dvl::cmd {

// Runs the export and returns exDone or exCancelled (after telling the user on stderr).
// Failures are exceptions: EUsageError (exit status 2) for what the command line asks
// wrongly, any other Exception (exit status 1) for a failed export.
TExitStatus RunExport(const TExportOptions& options);

}  // namespace dvl::cmd
