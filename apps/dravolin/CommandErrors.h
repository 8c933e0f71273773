// The exit statuses of the command and the failures that choose them.
#pragma once

#include "platform/Exceptions.h"

namespace dvl::cmd {

enum TExitStatus : int {
  exDone = 0,       // the job was done
  exFailed = 1,     // the export failed; the reason is on stderr
  exBadUsage = 2,   // the command line asks for something the command cannot do
  exCancelled = 3,  // the user pressed Ctrl-C
};

// A command line that cannot be carried out as written (unknown option, missing value,
// unknown format or property, bad property value, format not built): exit status 2.
DVL_DECLARE_EXCEPTION(EUsageError, Exception);

}  // namespace dvl::cmd
