/*
 * Maps between table types, command names and the registered export formats, for choosing a format
 * and for listing them. FindExportFormat returning null means a format is not built: FormatStatus
 * reports that as text, while BuiltFormat raises a usage error. FormatNames supplies the names for
 * suggestions and for shell completion.
 */
#include "apps/dravolin/FormatsCommand.h"

#include <vector>

#include "apps/dravolin/CommandErrors.h"
#include "apps/dravolin/TextTable.h"
#include "core/Dvlformats.h"
#include "core/Excnst.h"
#include "platform/Spelling.h"
#include "platform/Text.h"

namespace dvl::cmd {

namespace {

// The language texts 29 to 53 name the table types in order.
constexpr int kFirstFormatText = 29;

}  // namespace

std::string FormatDisplayName(TTableTypeExport type) {
  // Depends on the enumeration order: the type with value 3 reads text 32.
  return GetDefaultLanguageString(kFirstFormatText + static_cast<int>(type));
}

std::string FormatStatus(TTableTypeExport type) {
  const TDVLExportFormat* format = FindExportFormat(type);
  if (format == nullptr) return "not built";
  // An empty reason means that the format can run here.
  if (format->WhyUnavailable) {
    const std::string why = format->WhyUnavailable();
    if (!why.empty()) return "unavailable: " + why;
  }
  return "ready";
}

std::vector<std::string> FormatNames() {
  std::vector<std::string> names;
  for (int i = 0; i < TableTypeCount; ++i) {
    const auto type = static_cast<TTableTypeExport>(i);
    names.push_back(FormatCommandName(type));
    // The enumeration's own name where the command's differs (excel2007 beside xlsx).
    const std::string own = LowerCase(std::string_view(EnumName(type)).substr(2));
    // The first two letters are the enumeration prefix, so teJSON gives json; adding it only when
    // it differs avoids a double entry.
    if (own != names.back()) names.push_back(own);
  }
  for (const TDVLFormatPreset& preset : FormatPresets()) names.push_back(preset.Name);
  return names;
}

// Returns a table type alone, so a caller that needs the preset looks for it first, as
// ChooseFormat does.
TTableTypeExport FormatOfName(const std::string& name) {
  TTableTypeExport type = teText;
  if (FormatFromCommandName(name, type)) return type;
  std::string hint = DidYouMean(name, FormatNames());
  if (hint.empty()) hint = " (dravolin formats lists them)";
  throw EUsageError("unknown format \"" + name + "\"" + hint);
}

// Checks only that the format exists; whether it can run on this machine is left to the caller, as
// in CreateWriter.
const TDVLExportFormat& BuiltFormat(TTableTypeExport type) {
  const TDVLExportFormat* format = FindExportFormat(type);
  if (format == nullptr)
    throw EUsageError("the format " + FormatCommandName(type) +
                      " is not built yet in this version (dravolin formats lists the ready ones)");
  return *format;
}

void ListFormats(std::ostream& out) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"FORMAT", "EXT", "DESCRIPTION", "STATUS"});
  for (int i = 0; i < TableTypeCount; ++i) {
    const auto type = static_cast<TTableTypeExport>(i);
    std::string ext = LowerCase(TDVLCustomBaseComponent::GetDefExt(i));
    // A format with no table extension names its files as its writer does.
    if (const TDVLExportFormat* format = FindExportFormat(type); ext.empty() && format != nullptr)
      ext = LowerCase(format->Create()->Extension());
    // A format that is not built has no writer to ask, so without a table extension it shows "-".
    rows.push_back({FormatCommandName(type), ext.empty() ? "-" : ext,
                    FormatDisplayName(type), FormatStatus(type)});
    // The presets of a writer follow its own row.
    for (const TDVLFormatPreset& p : FormatPresets())
      if (p.TableType == type) rows.push_back({p.Name, p.Extension, p.Description, FormatStatus(type)});
  }
  WriteColumns(out, rows);
}

}  // namespace dvl::cmd
