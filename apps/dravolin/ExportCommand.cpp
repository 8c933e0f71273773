#include "apps/dravolin/ExportCommand.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/dravolin/Interrupt.h"
#include "apps/dravolin/OutputChecks.h"
#include "apps/dravolin/SpecFile.h"
#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/OutputFiles.h"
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
// specification, else the source's name in the current folder. A name without extension
// gets the format's, as the run would give it (a pipe or device keeps its name), so that
// the checks see the name that is written. Nothing is ever created inside /dev.
std::string OutputFileName(const TExportOptions& o, TDravolinBaseComponent& writer,
                           const TExportSource& source, const TSpecFile* spec) {
  const std::string defaultName = source.OutputBaseName() + LowerCase(writer.Extension());
  std::string name;
  if (!o.Output.empty()) {
    const std::string path = OutputPath(o.Output);
    name = DirectoryExists(path) ? IncludeTrailingPathDelimiter(path) + defaultName : path;
  } else if (spec != nullptr && !spec->OutputPath().empty()) {
    name = spec->OutputPath();
  } else {
    name = ExpandFileName(defaultName);
  }
  RefuseFileInDev(name);
  if (ExtractFileExt(name).empty() && !IsStreamDevice(name))
    name = ChangeFileExt(name, TDravolinBaseComponent::GetDefExt(writer.TableType()));
  return name;
}

// Before anything is written: the output and the saved specification destroy none of the
// files the run reads, and a specification alone does not replace an existing file.
void CheckOutputs(const TExportOptions& o, const TDravolinBaseComponent& writer, const TExportSource& source,
                  const TSpecFile* spec) {
  const std::string output = writer.FileName();
  std::vector<TGuardedFile> read;
  if (!source.DatabaseFile().empty()) read.push_back({"the database", source.DatabaseFile()});
  if (!source.CsvFile().empty()) read.push_back({"the CSV source", source.CsvFile()});
  std::vector<TGuardedFile> all = read;
  if (spec != nullptr) all.push_back({"the specification", spec->Path()});
  if (!o.SaveSpecFile.empty()) {
    const std::string saved = OutputPath(o.SaveSpecFile);
    RefuseWritingOver("the specification to save", "--save-spec", saved, false, read);
    all.push_back({"the specification to save", saved});
  }
  RefuseWritingOver("the output", "-o", output, writer.RowsPerFile() > 0, all);
  if (o.Output.empty() && spec != nullptr && !spec->OutputPath().empty() && !o.Overwrite)
    RefuseReplacingUnasked(spec->Path(), output);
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

// The NAME.partial files a failed or cancelled run kept of its files; none unless the
// writer was asked to keep them.
std::vector<std::string> KeptPartials(const TDravolinBaseComponent& writer, const std::vector<std::string>& files) {
  std::vector<std::string> kept;
  if (!writer.KeepPartialOutput()) return kept;
  for (const std::string& f : files.empty() ? std::vector<std::string>{writer.FileName()} : files)
    if (FileExists(f + ".partial")) kept.push_back(f + ".partial");
  return kept;
}

std::string WhereThePartialIs(const std::vector<std::string>& kept) {
  std::string text = "what was written is in " + kept.front();
  if (kept.size() > 1) text += " and " + std::to_string(kept.size() - 1) + " more .partial files beside it";
  return text;
}

// A write into a pipe or FIFO whose reader has gone fails with EPIPE (SIGPIPE is ignored).
bool OutputClosed(const EWriteError& e) { return e.Message().find(SysErrorMessage(EPIPE)) != std::string::npos; }

}  // namespace

TExitStatus RunExport(const TExportOptions& o) {
  // From the start: opening a source (counting a query's rows) may take long, too.
  TInterruptGuard interrupt;
  CheckSourceOptions(o.Source);
  std::optional<TSpecFile> spec;
  if (!o.SpecFile.empty()) spec.emplace(o.SpecFile);
  const TSpecFile* loaded = spec ? &*spec : nullptr;
  const TTableTypeExport type = ChooseFormat(o, loaded);
  std::unique_ptr<TDravolinBaseComponent> writer = CreateWriter(type);
  ApplySqlCommandDefaults(*writer);
  if (spec) {
    writer->LoadSpecificationFromStrings(spec->Lines());
    writer->SetTableType(type);  // -f or -o may name another format than the file
  }

  TExportSource source(o.Source);
  source.AttachTo(*writer);
  ApplySettings(*writer, o.Settings);
  writer->SetFileName(OutputFileName(o, *writer, source, loaded));
  CheckOutputs(o, *writer, source, loaded);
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
  // The values written otherwise than the source holds them: a warning about a file that
  // was written (or kept as .partial), left out with --quiet like every other notice.
  auto warnOfChanges = [&] {
    const std::string summary = writer->Statistic().ChangeSummary();
    if (!o.Quiet && !summary.empty()) std::cerr << "dravolin: warning: " << summary << std::endl;
  };
  if (!o.Quiet) std::cerr << "dravolin: exporting to " << writer->FileName() << std::endl;
  try {
    writer->Execute();
  } catch (const Exception& e) {
    const auto* write = dynamic_cast<const EWriteError*>(&e);
    if (write != nullptr && OutputClosed(*write))
      throw Exception("output closed: nothing reads " + writer->FileName() + " any more");
    // A value that --strict refused: say why a mere change failed the run.
    const std::string why =
        dynamic_cast<const EDVLChangedValueException*>(&e) != nullptr ? " (--strict: nothing was replaced)" : "";
    const std::vector<std::string> kept = KeptPartials(*writer, files);
    if (kept.empty() && why.empty()) throw;
    if (!kept.empty()) warnOfChanges();
    throw Exception(e.Message() + why + (kept.empty() ? "" : "; " + WhereThePartialIs(kept)));
  }

  if (writer->ExportResult() == erCanceled) {
    // A cancelled run replaces nothing: its files were written under temporary names.
    const std::string target = files.empty() ? writer->FileName() : files.front();
    const std::vector<std::string> kept = KeptPartials(*writer, files);
    std::string outcome;
    if (!kept.empty()) outcome = WhereThePartialIs(kept);
    else if (FileExists(target)) outcome = target + " was left as it was";
    else outcome = "no file was written (" + target + ")";
    if (!kept.empty()) warnOfChanges();
    std::cerr << "dravolin: export cancelled after " << records << (records == 1 ? " record" : " records")
              << "; " << outcome << std::endl;
    return exCancelled;
  }
  if (writer->ExportResult() != erCompleted) throw Exception("the export did not complete");
  warnOfChanges();
  // With the output on standard output the report must not end up in the data.
  if (!o.Quiet)
    (IsStandardOutput(writer->FileName()) ? std::cerr : std::cout)
        << "Exported " << Describe(records, files, writer->FileName()) << std::endl;
  return exDone;
}

}  // namespace dvl::cmd
