// The command line of `dravolin export`, parsed.
#pragma once

#include <string>
#include <vector>

#include "apps/dravolin/SettingsMapping.h"
#include "apps/dravolin/SourceOpening.h"

namespace dvl::cmd {

struct TExportOptions {
  TSourceOptions Source;
  std::string Format;        // -f: a format name; empty: from -o, the specification, or text
  std::string Output;        // -o: the output file (or folder); empty: the current folder
  std::string SpecFile;      // --spec: loaded before the settings
  std::string SaveSpecFile;  // --save-spec: the resulting set-up is saved there
  std::string SpecName;      // --spec-name
  bool Overwrite = false;    // --overwrite: a specification's output may replace an existing file
  std::vector<TSettingAction> Settings;  // in the order given
  bool Progress = false;     // --progress: the progress bar even when stderr is no terminal
  bool Quiet = false;        // --quiet: nothing but errors
  bool Help = false;
};

// Raises EUsageError for an unknown option, a missing value or a stray argument.
TExportOptions ParseExportArguments(const std::vector<std::string>& args);

}  // namespace dvl::cmd
