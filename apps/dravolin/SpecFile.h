// A ".dvl" specification file as the command reads it: its lines, its name and its format.
#pragma once

#include <string>

#include "core/Exportds.h"
#include "platform/StringList.h"

namespace dvl::cmd {

class TSpecFile {
 public:
  // Reads the file (UTF-16 with its byte-order mark, UTF-8 with one, else the ANSI code
  // page). Raises EFOpenError naming the path when it does not exist, EUsageError when it
  // is not a specification.
  explicit TSpecFile(const std::string& path);

  const std::string& Path() const { return FPath; }
  TStrings& Lines() { return FLines; }
  // The name it was saved under (its Specification key).
  std::string Name() const;
  // The output file it was saved with (its SourceFileName key, as written).
  std::string OutputFileName() const;
  // That output file as an export uses it: an absolute path (a relative one starts at the
  // current folder); empty when the file names none.
  std::string OutputPath() const;
  // The format it was saved for; false when its TableType is missing or names none.
  bool TableType(TTableTypeExport& type) const;

 private:
  std::string FPath;
  TStringList FLines;
};

}  // namespace dvl::cmd
