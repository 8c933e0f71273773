/*
 * Keeps one process-wide table of writer factories, indexed by the ordinal of the table type, and
 * translates between table types and the names and file extensions that users give.
 * RegisterExportFormat fills the table; FindExportFormat and CreateExporter read it under the same
 * mutex. Presets sit beside the registry: a constant list of property settings that
 * ApplyFormatPreset puts on a writer created elsewhere.
 */
#include "core/Dvlformats.h"

#include <array>
#include <mutex>

#include "platform/Files.h"
#include "platform/Rtti.h"
#include "platform/Text.h"

namespace dvl {

namespace {

struct TRegistry {
  std::mutex Mutex;
  // An entry whose Create is unset counts as not registered.
  std::array<TDVLExportFormat, TableTypeCount> Formats;
  // Tells a registry that was never filled from one that lacks a single format; CreateExporter
  // chooses its message by it.
  bool Empty = true;
};

TRegistry& Registry() {
  // Built on the first call, so registering works even from a static initialiser in another source
  // file.
  static TRegistry registry;
  return registry;
}

}  // namespace

void RegisterExportFormat(TDVLExportFormat format) {
  const int index = static_cast<int>(format.TableType);
  // A type out of range or a format without a factory is dropped silently; the entry already there
  // stays.
  if (index < 0 || index >= TableTypeCount || !format.Create) return;
  TRegistry& registry = Registry();
  const std::lock_guard<std::mutex> lock(registry.Mutex);
  registry.Formats[index] = std::move(format);
  registry.Empty = false;
}

const TDVLExportFormat* FindExportFormat(TTableTypeExport type) {
  const int index = static_cast<int>(type);
  if (index < 0 || index >= TableTypeCount) return nullptr;
  TRegistry& registry = Registry();
  const std::lock_guard<std::mutex> lock(registry.Mutex);
  const TDVLExportFormat& entry = registry.Formats[index];
  // The pointer leads into the static registry, so it stays valid after the lock is released, but
  // a later registration of the same type changes the entry behind it.
  return entry.Create ? &entry : nullptr;
}

std::unique_ptr<TDravolinBaseComponent> CreateExporter(TTableTypeExport type) {
  std::function<std::unique_ptr<TDravolinBaseComponent>()> create;
  bool nothingRegistered = true;
  const int index = static_cast<int>(type);
  if (index >= 0 && index < TableTypeCount) {
    TRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.Mutex);
    // The factory is copied under the lock and run after it is released, so a factory may itself
    // use the registry without locking the mutex twice.
    create = registry.Formats[index].Create;
    nothingRegistered = registry.Empty;
  }
  if (!create) {
    const std::string name = index >= 0 && index < TableTypeCount ? FormatCommandName(type) : std::to_string(index);
    if (nothingRegistered)
      throw EDVLNotSupportedFormatException(
          "No export format is registered, so there is no writer for " + name +
          ": call dvl::RegisterStandardFormats() (dravolin/writers/Dvlwriters.h) once at start");
    throw EDVLNotSupportedFormatException("No writer is registered for the format " + name +
                                          " (dvl::RegisterStandardFormats() registers every format of this build)");
  }
  return create();
}

std::string FormatCommandName(TTableTypeExport type) {
  if (type == teExcel2007) return "xlsx";
  if (type == teWord2007) return "docx";
  const std::string& name = EnumName(type);
  return LowerCase(std::string_view(name).substr(2));
}

const std::vector<TDVLFormatPreset>& FormatPresets() {
  // Built once and never changed, so the pointers the two preset finders return stay good while
  // the program runs.
  static const std::vector<TDVLFormatPreset> presets = {
      {"csv", teText, ".csv", "Comma-separated values (RFC 4180)",
       {{"Separator", ","}, {"TextQualifier", "\""}, {"TextQualifying", "tqAsNeeded"}, {"TextEscaping", "escNone"},
        {"RecordSeparator", "\r\n"}, {"AddTitle", "True"}, {"Fixed", "False"}}},
      {"tsv", teText, ".tsv", "Tab-separated values",
       {{"Separator", "\t"}, {"TextQualifier", ""}, {"TextEscaping", "escBackslash"}, {"RecordSeparator", "\n"},
        {"AddTitle", "True"}, {"Fixed", "False"}}},
  };
  return presets;
}

const TDVLFormatPreset* FindFormatPreset(std::string_view name) {
  for (const TDVLFormatPreset& p : FormatPresets())
    if (SameText(Trim(name), p.Name)) return &p;
  return nullptr;
}

const TDVLFormatPreset* FormatPresetFromFileName(std::string_view fileName) {
  const std::string ext = ExtractFileExt(std::string(fileName));
  for (const TDVLFormatPreset& p : FormatPresets())
    if (!ext.empty() && SameText(ext, p.Extension)) return &p;
  return nullptr;
}

void ApplyFormatPreset(const TDVLFormatPreset& preset, TDravolinBaseComponent& writer) {
  for (const auto& [name, value] : preset.Settings) SetPropText(writer, name, value);
}

bool FormatFromCommandName(std::string_view name, TTableTypeExport& type) {
  std::string wanted = LowerCase(Trim(name));
  // The prefix goes only when the whole word is an enumeration name. "tetext" becomes "text", but
  // "text" also begins with "te" and must stay whole; cutting it blindly would leave "xt".
  if (wanted.size() > 2 && wanted.compare(0, 2, "te") == 0 &&
      EnumTypeInfo<TTableTypeExport>().ValueOf(wanted) >= 0)
    wanted.erase(0, 2);
  for (int i = 0; i < TableTypeCount; ++i) {
    const auto candidate = static_cast<TTableTypeExport>(i);
    const std::string enumName = LowerCase(std::string_view(EnumName(candidate)).substr(2));
    // Two spellings lead to one type: "xlsx" and "excel2007" both give teExcel2007. When nothing
    // matches, type is left untouched.
    if (wanted == FormatCommandName(candidate) || wanted == enumName) {
      type = candidate;
      return true;
    }
  }
  return false;
}

bool FormatFromFileName(std::string_view fileName, TTableTypeExport& type) {
  const std::string ext = UpperCase(ExtractFileExt(std::string(fileName)));
  if (ext.empty()) return false;
  struct Alias { const char* ext; TTableTypeExport type; };
  static constexpr Alias aliases[] = {
      {".CSV", teText}, {".TSV", teText}, {".HTML", teHTML}, {".XML", teXML}, {".XLS", teXLS}};
  // Aliases come before the default extensions, so they win over any format with the same default.
  // The comparison is in upper case, which ext was brought to above.
  for (const Alias& a : aliases)
    if (ext == a.ext) { type = a.type; return true; }
  for (int i = 0; i < TableTypeCount; ++i) {
    const auto candidate = static_cast<TTableTypeExport>(i);
    // Where several types share a default extension, the first in enumeration order is taken.
    if (TDVLCustomBaseComponent::GetDefExt(i) == ext) { type = candidate; return true; }
  }
  return false;
}

}  // namespace dvl
