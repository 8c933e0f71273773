// The registry of export formats: the component class that writes each table type, so that
// programs (the command, the wizard, a server that takes the format from a request) can
// create a writer for a format chosen at run time without knowing the writer classes.
//
// The registry starts empty. dvl::RegisterStandardFormats() (writers/Dvlwriters.h) fills it
// with every writer of this build by an explicit call, so no writer depends on how the
// library is linked; a program may add or replace writers with RegisterExportFormat. Register
// at start-up, before threads create writers: lookups from many threads are safe, but a
// writer replaced while another thread creates one of its format is not.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Exportds.h"

namespace dvl {

struct TDVLExportFormat {
  TTableTypeExport TableType = teText;
  // Creates a new, unowned writer component for the format.
  std::function<std::unique_ptr<TDravolinBaseComponent>()> Create;
  // Why the format cannot run on this machine (a missing program or service); empty when it
  // can. Unset: the format always runs.
  std::function<std::string()> WhyUnavailable;
};

// Registers (or replaces) the writer of a table type.
void RegisterExportFormat(TDVLExportFormat format);

// The registered writer of a table type; nullptr when the library has none.
const TDVLExportFormat* FindExportFormat(TTableTypeExport type);

// The writer of a table type, newly created; raises EDVLNotSupportedFormatException naming the
// format when none is registered (and naming RegisterStandardFormats when nothing is).
std::unique_ptr<TDravolinBaseComponent> CreateExporter(TTableTypeExport type);

// The name of a table type as programs spell it: the enumeration name without its "te" prefix,
// in lower case ("text", "excelxml"); teExcel2007 and teWord2007 are "xlsx" and "docx".
std::string FormatCommandName(TTableTypeExport type);
// A format that programs offer beside the table types: another format's writer with settings
// of its own. "csv" is the text writer as RFC 4180 has it (comma, double quotes where a value
// needs them, a header row with the column names, CR LF), "tsv" the text writer as
// tab-separated values are read (tab, tabs, line breaks and backslashes escaped, a header
// row, LF).
struct TDVLFormatPreset {
  const char* Name;         // "csv"
  TTableTypeExport TableType;
  const char* Extension;    // ".csv"
  const char* Description;  // for lists of formats
  // Published properties and their values as text, set in this order.
  std::vector<std::pair<const char*, const char*>> Settings;
};

// The presets in the order programs list them.
const std::vector<TDVLFormatPreset>& FormatPresets();
// The preset of that name (any case); nullptr when none has it.
const TDVLFormatPreset* FindFormatPreset(std::string_view name);
// The preset whose extension fileName has (any case); nullptr when none has it.
const TDVLFormatPreset* FormatPresetFromFileName(std::string_view fileName);
// Sets the preset's settings on a writer of its table type.
void ApplyFormatPreset(const TDVLFormatPreset& preset, TDravolinBaseComponent& writer);

// The table type of a name as FormatCommandName writes it, in any case; also accepts the
// enumeration name with or without "te" ("teText", "Excel2007", "word2007").
bool FormatFromCommandName(std::string_view name, TTableTypeExport& type);
// The table type whose default extension is that of fileName (".csv" and ".txt" give teText,
// ".htm"/".html" teHTML, ".xml" teXML); false when no format has it.
bool FormatFromFileName(std::string_view fileName, TTableTypeExport& type);

DVL_DECLARE_EXCEPTION(EDVLNotSupportedFormatException, Exception);

}  // namespace dvl
