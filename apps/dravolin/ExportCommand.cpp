#include "apps/dravolin/ExportCommand.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/dravolin/Interrupt.h"
#include "apps/dravolin/SpecFile.h"
#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/ui/TerminalProgress.h"

namespace dvl::cmd {

namespace {

std::string OutputPath(const std::string& output) { return ExpandFileName(NormalizePath(output)); }

// -f, else the extension of -o, else the format a loaded specification was saved for,
// else delimited text.
TTableTypeExport ChooseFormat(const TExportOptions& o, const TSpecFile* spec) {
  TTableTypeExport type = teText;
  if (!o.Format.empty()) {
    if (!FormatFromCommandName(o.Format, type))
      throw EUsageError("unknown format \"" + o.Format + "\" (dravolin formats lists them)");
    return type;
  }
  const bool namesFile = !o.Output.empty() && !DirectoryExists(OutputPath(o.Output));
  if (namesFile && FormatFromFileName(o.Output, type)) return type;
  if (spec != nullptr && spec->TableType(type)) return type;
  if (namesFile && !ExtractFileExt(o.Output).empty())
    throw EUsageError("no format has the extension " + ExtractFileExt(o.Output) + " of " + o.Output +
                      "; give the format with -f");
  return teText;
}

// The writer of the format; a format this build lacks is a usage error, one that cannot run
// on this machine a failure.
std::unique_ptr<TDravolinBaseComponent> CreateWriter(TTableTypeExport type) {
  const TDVLExportFormat* format = FindExportFormat(type);
  if (format == nullptr)
    throw EUsageError("the format " + FormatCommandName(type) +
                      " is not built yet in this version (dravolin formats lists the ready ones)");
  if (format->WhyUnavailable) {
    const std::string why = format->WhyUnavailable();
    if (!why.empty()) throw Exception("the format " + FormatCommandName(type) + " cannot run here: " + why);
  }
  return format->Create();
}

// -o as given (a folder gets the default name inside it), else the file of a loaded
// specification, else the source's name in the current folder.
std::string OutputFileName(const TExportOptions& o, TDravolinBaseComponent& writer,
                           const TExportSource& source, const TSpecFile* spec) {
  const std::string defaultName = source.OutputBaseName() + LowerCase(writer.Extension());
  if (!o.Output.empty()) {
    const std::string path = OutputPath(o.Output);
    return DirectoryExists(path) ? IncludeTrailingPathDelimiter(path) + defaultName : path;
  }
  if (spec != nullptr && !spec->OutputFileName().empty()) return OutputPath(spec->OutputFileName());
  return ExpandFileName(defaultName);
}

void SaveSpecification(TDravolinBaseComponent& writer, const TExportOptions& o) {
  const std::string path = OutputPath(o.SaveSpecFile);
  const std::string name = o.SpecName.empty() ? ChangeFileExt(ExtractFileName(path), "") : o.SpecName;
  writer.SaveSpecification(name, path, false);
}

// The run has no one to click message boxes: failures must reach the command as
// exceptions, and the progress bar is drawn only where someone can see it.
void MakeHeadless(TDravolinBaseComponent& writer, const TExportOptions& o) {
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(!o.Quiet && (o.Progress || ::isatty(2) == 1));
}

std::string Describe(int records, const std::vector<std::string>& files, const std::string& fileName) {
  const std::string count = std::to_string(records) + (records == 1 ? " record" : " records");
  if (files.size() > 1) {
    std::string list;
    for (const std::string& f : files) list += "\n  " + f;
    return count + " into " + std::to_string(files.size()) + " files:" + list;
  }
  if (files.empty() && !FileExists(fileName)) return count + "; no file was written";
  return count + " to " + (files.empty() ? fileName : files.front());
}

}  // namespace

TExitStatus RunExport(const TExportOptions& o) {
  // From the start: opening a source (counting a query's rows) may take long, too.
  TInterruptGuard interrupt;
  CheckSourceOptions(o.Source);
  std::optional<TSpecFile> spec;
  if (!o.SpecFile.empty()) spec.emplace(o.SpecFile);
  const TTableTypeExport type = ChooseFormat(o, spec ? &*spec : nullptr);
  std::unique_ptr<TDravolinBaseComponent> writer = CreateWriter(type);
  if (spec) {
    writer->LoadSpecificationFromStrings(spec->Lines());
    writer->SetTableType(type);  // -f or -o may name another format than the file
  }

  TExportSource source(o.Source);
  source.AttachTo(*writer);
  ApplySettings(*writer, o.Settings);
  writer->SetFileName(OutputFileName(o, *writer, source, spec ? &*spec : nullptr));
  if (!o.SaveSpecFile.empty()) SaveSpecification(*writer, o);
  MakeHeadless(*writer, o);

  TTerminalUIServices services({.Fd = 2, .Force = o.Progress});
  services.SetMessageSink([quiet = o.Quiet](const TMessageRecord& m) {
    if (quiet && m.Kind != mtError && m.Kind != mtWarning) return;
    std::cerr << "dravolin: " << m.Text << std::endl;
  });
  TUIServicesScope servicesScope(services);

  int records = 0;
  std::vector<std::string> files;
  writer->OnGetFileName = [&files](TObject*, int, TDVLString& name) { files.push_back(name); };
  writer->OnAfterRecord = [&](TObject*, bool& abort) {
    ++records;
    if (interrupt.Interrupted()) abort = true;
  };
  if (interrupt.Interrupted()) {
    std::cerr << "dravolin: export cancelled before it started; nothing was written" << std::endl;
    return exCancelled;
  }
  writer->Execute();

  if (writer->ExportResult() == erCanceled) {
    // A cancelled run replaces nothing: its files were written under temporary names.
    const std::string target = files.empty() ? writer->FileName() : files.front();
    std::string outcome;
    if (writer->KeepPartialOutput()) outcome = "what was written is in " + target + ".partial" + (files.size() > 1 ? " and the other parts' .partial files" : "");
    else if (FileExists(target)) outcome = target + " was left as it was";
    else outcome = "no file was written (" + target + ")";
    std::cerr << "dravolin: export cancelled after " << records << (records == 1 ? " record" : " records")
              << "; " << outcome << std::endl;
    return exCancelled;
  }
  if (writer->ExportResult() != erCompleted) throw Exception("the export did not complete");
  if (!o.Quiet) std::cout << "Exported " << Describe(records, files, writer->FileName()) << std::endl;
  return exDone;
}

}  // namespace dvl::cmd
