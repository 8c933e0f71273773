/*
 * Loads a saved specification, checks that it is one, and answers questions about it. The
 * constructor reads the lines once and refuses a file that lacks the expected section or key. The
 * accessors then build a new TDVLSpecValues over those lines on each call, so they follow changes
 * made through Lines().
 */
#include "apps/dravolin/SpecFile.h"

#include <cerrno>

#include "apps/dravolin/CommandErrors.h"
#include "core/Dvlformats.h"
#include "core/Dvlsave.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace dvl::cmd {

TSpecFile::TSpecFile(const std::string& path) : FPath(ExpandFileName(NormalizePath(path))) {
  // A folder at this path is reported as EISDIR, anything else that is not a file as ENOENT.
  if (!FileExists(FPath)) RaiseFileOpenError(FPath, DirectoryExists(FPath) ? EISDIR : ENOENT);
  FLines.LoadFromFile(FPath);
  // Loading takes a missing key for an empty value, so any other file would pass for a
  // specification whose every setting is empty.
  bool common = false;
  for (int i = 0; i < FLines.Count() && !common; ++i) common = SameText(Trim(FLines[i]), "[Common]");
  if (!common || !TDVLSpecValues(FLines).Has("TableType"))
    throw EUsageError(FPath + " is not a specification file (it has no [Common] section naming a TableType); "
                      "dravolin export --save-spec FILE.dvl saves one");
}

std::string TSpecFile::Name() const { return TDVLSpecValues(FLines).Value("Specification"); }

std::string TSpecFile::OutputFileName() const { return TDVLSpecValues(FLines).Value("SourceFileName"); }

std::string TSpecFile::OutputPath() const {
  const std::string name = OutputFileName();
  return name.empty() ? name : ExpandFileName(NormalizePath(name));
}

bool TSpecFile::TableType(TTableTypeExport& type) const {
  const std::string name = TDVLSpecValues(FLines).Value("TableType");
  // The key holds the name without its prefix: a value of Text is looked up as teText.
  return !name.empty() && FormatFromCommandName("te" + name, type);
}

}  // namespace dvl::cmd
