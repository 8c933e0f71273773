#include "apps/dravolin/FormatsCommand.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "core/Dvlformats.h"
#include "core/Excnst.h"
#include "platform/Text.h"

namespace dvl::cmd {

namespace {

// The language texts 29 to 53 name the table types in order.
constexpr int kFirstFormatText = 29;

std::string Padded(const std::string& s, std::size_t width) {
  const std::size_t n = Utf8Length(s);
  return n >= width ? s + " " : s + std::string(width - n, ' ');
}

}  // namespace

std::string FormatDisplayName(TTableTypeExport type) {
  return GetDefaultLanguageString(kFirstFormatText + static_cast<int>(type));
}

std::string FormatStatus(TTableTypeExport type) {
  const TDVLExportFormat* format = FindExportFormat(type);
  if (format == nullptr) return "not built";
  if (format->WhyUnavailable) {
    const std::string why = format->WhyUnavailable();
    if (!why.empty()) return "unavailable: " + why;
  }
  return "ready";
}

void ListFormats(std::ostream& out) {
  struct TRow {
    std::string Name, Extension, Display, Status;
  };
  std::vector<TRow> rows;
  rows.push_back({"FORMAT", "EXT", "DESCRIPTION", "STATUS"});
  for (int i = 0; i < TableTypeCount; ++i) {
    const auto type = static_cast<TTableTypeExport>(i);
    const std::string ext = LowerCase(TDVLCustomBaseComponent::GetDefExt(i));
    rows.push_back({FormatCommandName(type), ext.empty() ? "-" : ext,
                    FormatDisplayName(type), FormatStatus(type)});
    // The presets of a writer follow its own row.
    for (const TDVLFormatPreset& p : FormatPresets())
      if (p.TableType == type) rows.push_back({p.Name, p.Extension, p.Description, FormatStatus(type)});
  }
  std::size_t w[3] = {0, 0, 0};
  for (const TRow& r : rows) {
    w[0] = std::max(w[0], Utf8Length(r.Name) + 2);
    w[1] = std::max(w[1], Utf8Length(r.Extension) + 2);
    w[2] = std::max(w[2], Utf8Length(r.Display) + 2);
  }
  for (const TRow& r : rows)
    out << Padded(r.Name, w[0]) << Padded(r.Extension, w[1]) << Padded(r.Display, w[2]) << r.Status << '\n';
}

}  // namespace dvl::cmd
