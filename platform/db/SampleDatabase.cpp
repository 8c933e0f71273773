#include "platform/db/SampleDatabase.h"

#include <vector>

#include "platform/Exceptions.h"
#include "platform/Files.h"

#if __has_include("dvl_sample_db_path.h")
#include "dvl_sample_db_path.h"  // DVL_SAMPLE_DB_BUILD_PATH, written by data/sample
#endif

namespace dvl {

std::string SampleDatabasePath() {
  const std::string dir = ProgramDir();
  std::vector<std::string> places = {dir + "sample.db", dir + "../share/dravolin/sample.db"};
#ifdef DVL_SAMPLE_DB_BUILD_PATH
  places.push_back(DVL_SAMPLE_DB_BUILD_PATH);
#endif
  std::string searched;
  for (const std::string& p : places) {
    if (FileExists(p)) return ExpandFileName(p);
    searched += (searched.empty() ? "" : ", ") + p;
  }
  throw EFOpenError("The sample database was not found (searched " + searched + ")");
}

}  // namespace dvl
