#include "apps/dravolin/SpecFile.h"

#include <cerrno>

#include "core/Dvlformats.h"
#include "core/Dvlsave.h"
#include "platform/Files.h"

namespace dvl::cmd {

TSpecFile::TSpecFile(const std::string& path) : FPath(ExpandFileName(NormalizePath(path))) {
  if (!FileExists(FPath)) RaiseFileOpenError(FPath, DirectoryExists(FPath) ? EISDIR : ENOENT);
  FLines.LoadFromFile(FPath);
}

std::string TSpecFile::Name() const { return TDVLSpecValues(FLines).Value("Specification"); }

std::string TSpecFile::OutputFileName() const { return TDVLSpecValues(FLines).Value("SourceFileName"); }

std::string TSpecFile::OutputPath() const {
  const std::string name = OutputFileName();
  return name.empty() ? name : ExpandFileName(NormalizePath(name));
}

bool TSpecFile::TableType(TTableTypeExport& type) const {
  const std::string name = TDVLSpecValues(FLines).Value("TableType");
  return !name.empty() && FormatFromCommandName("te" + name, type);
}

}  // namespace dvl::cmd
