/*
 * Looks for the sample database in a short list of places and returns the first one that exists,
 * as an expanded path.
 */
#include "platform/db/SampleDatabase.h"

#include <cstdlib>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace dvl {

std::string SampleDatabasePath() {
  std::vector<std::string> places;
  if (const char* named = std::getenv(SampleDatabaseVariable); named && *named) {
    // A named file is the only candidate: when it is missing, the usual places are not tried.
    places.push_back(named);
  } else {
    const std::string dir = ProgramDir();
    places = {dir + "sample.db", dir + "../share/dravolin/sample.db"};
  }
  std::string searched;
  for (const std::string& p : places) {
    if (FileExists(p)) return ExpandFileName(p);
    searched += (searched.empty() ? "" : ", ") + p;
  }
  throw EFOpenError("The sample database was not found (searched " + searched + "; " +
                    SampleDatabaseVariable + " names another file)");
}

}  // namespace dvl
