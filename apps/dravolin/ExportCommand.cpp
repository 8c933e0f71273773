#include "apps/dravolin/ExportCommand.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/dravolin/FormatsCommand.h"
#include "apps/dravolin/CommandDefaults.h"
#include "apps/dravolin/Interrupt.h"
#include "apps/dravolin/OutputChecks.h"
#include "apps/dravolin/SpecFile.h"
#include "apps/dravolin/StandardOutput.h"
#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/OutputFiles.h"
#include "platform/Text.h"
#include "platform/ui/TerminalProgress.h"
#include "writers/Dvl2cell.h"
#include "writers/Dvl2pdf.h"

namespace dvl::cmd {

namespace {

std::string OutputPath(const std::string& output) { return ExpandFileName(NormalizePath(output)); }

// The format of the run: a table type, and the csv or tsv preset of the text writer.
struct TChosenFormat {
  TTableTypeExport Type = teText;
  const TDVLFormatPreset* Preset = nullptr;
};

TChosenFormat Preset(const TDVLFormatPreset* preset) { return {preset->TableType, preset}; }

// -f, else the extension of -o, else the format a loaded specification was saved for (text
// saved under a .csv or .tsv name is that preset), else csv.
TChosenFormat ChooseFormat(const TExportOptions& o, const TSpecFile* spec) {
  TChosenFormat chosen;
  if (!o.Format.empty()) {
    if (const TDVLFormatPreset* preset = FindFormatPreset(o.Format)) return Preset(preset);
    chosen.Type = FormatOfName(o.Format);
    return chosen;
  }
  const bool namesFile = !o.Output.empty() && o.Output != "-" && !DirectoryExists(OutputPath(o.Output));
  if (namesFile) {
    if (const TDVLFormatPreset* preset = FormatPresetFromFileName(o.Output)) return Preset(preset);
    if (FormatFromFileName(o.Output, chosen.Type)) return chosen;
  }
  if (spec != nullptr && spec->TableType(chosen.Type)) {
    const TDVLFormatPreset* preset = FormatPresetFromFileName(spec->OutputFileName());
    if (preset != nullptr && preset->TableType == chosen.Type) chosen.Preset = preset;
    return chosen;
  }
  if (namesFile && !ExtractFileExt(o.Output).empty())
    throw EUsageError("no format has the extension " + ExtractFileExt(o.Output) + " of " + o.Output +
                      "; give the format with -f");
  return Preset(FindFormatPreset("csv"));
}

std::string ChosenName(const TChosenFormat& f) { return f.Preset ? f.Preset->Name : FormatCommandName(f.Type); }

// The writer of the format; a format this build lacks is a usage error, one that cannot run
// on this machine a failure.
std::unique_ptr<TDravolinBaseComponent> CreateWriter(TTableTypeExport type) {
  const TDVLExportFormat& format = BuiltFormat(type);
  if (format.WhyUnavailable) {
    const std::string why = format.WhyUnavailable();
    if (!why.empty()) throw Exception("the format " + FormatCommandName(type) + " cannot run here: " + why);
  }
  return format.Create();
}

// The extension of default names: the preset's, else the format's as dravolin formats lists
// it, in lower case.
std::string DefaultExtension(const TChosenFormat& f, TDravolinBaseComponent& writer) {
  if (f.Preset != nullptr) return f.Preset->Extension;
  const std::string ext = TDravolinBaseComponent::GetDefExt(f.Type);
  return LowerCase(ext.empty() ? writer.Extension() : ext);
}

// The output as the user gave it: -o (a folder gets the default name inside it), else the
// file of a loaded specification as it stands there, else the source's name with the
// format's extension. A saved specification stores this name (relative stays relative).
std::string GivenOutputName(const TExportOptions& o, const std::string& defaultName, const TSpecFile* spec) {
  if (!o.Output.empty()) {
    if (o.Output != "-" && DirectoryExists(OutputPath(o.Output)))
      return IncludeTrailingPathDelimiter(o.Output) + defaultName;
    return o.Output;
  }
  if (spec != nullptr && !spec->OutputFileName().empty()) return spec->OutputFileName();
  return defaultName;
}

// The file the run writes: the given name as a full path, written exactly so (no extension
// is added). Nothing is ever created inside /dev.
std::string OutputFileName(const std::string& given) {
  const std::string name = OutputPath(given);
  RefuseFileInDev(name);
  return name;
}

// Before anything is written: the output (unless it is standard output) and the saved
// specification destroy none of the files the run reads, and a specification alone does not
// replace an existing file.
void CheckOutputs(const TExportOptions& o, const TDravolinBaseComponent& writer, const TExportSource& source,
                  const TSpecFile* spec, bool toStdout) {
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
  if (toStdout) return;
  RefuseWritingOver("the output", "-o", output, writer.RowsPerFile() > 0, all);
  if (o.Output.empty() && spec != nullptr && !spec->OutputPath().empty() && !o.Overwrite)
    RefuseReplacingUnasked(spec->Path(), output);
}

// Saved with the output named as the user gave it.
void SaveSpecification(TDravolinBaseComponent& writer, const TExportOptions& o, const std::string& givenOutput) {
  const std::string path = OutputPath(o.SaveSpecFile);
  const std::string name = o.SpecName.empty() ? ChangeFileExt(ExtractFileName(path), "") : o.SpecName;
  const std::string output = writer.FileName();
  writer.SetFileName(givenOutput);
  try {
    writer.SaveSpecification(name, path, false);
  } catch (...) {
    writer.SetFileName(output);
    throw;
  }
  writer.SetFileName(output);
}

// Refuses what standard output cannot take: several files, and formats that are no files.
TDravolinToCellFile& StandardOutputWriter(TDravolinBaseComponent& writer, const TChosenFormat& format) {
  if (writer.RowsPerFile() > 0)
    throw EUsageError("--rows-per-file writes several files; -o - writes one stream (give -o FILE)");
  auto* cells = dynamic_cast<TDravolinToCellFile*>(&writer);
  if (cells == nullptr) throw EUsageError("the format " + ChosenName(format) + " cannot write to standard output");
  return *cells;
}

// The run has no one to click message boxes: failures must reach the command as
// exceptions, and the progress bar is drawn only where someone can see it.
void MakeHeadless(TDravolinBaseComponent& writer, const TExportOptions& o) {
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(!o.Quiet && (o.Progress || ::isatty(2) == 1));
}

std::string Describe(int records, const std::vector<std::string>& files, const std::string& fileName, bool toStdout) {
  const std::string count = std::to_string(records) + (records == 1 ? " record" : " records");
  if (toStdout) return count + " to standard output";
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
  const TChosenFormat format = ChooseFormat(o, loaded);
  std::unique_ptr<TDravolinBaseComponent> writer = CreateWriter(format.Type);
  ApplyCommandDefaults(*writer, format.Preset);
  ApplySqlCommandDefaults(*writer);
  if (spec) {
    writer->LoadSpecificationFromStrings(spec->Lines());
    writer->SetTableType(format.Type);  // -f or -o may name another format than the file
  }

  // Ctrl-C while the source opens (standard input read to its end) cancels the run,
  // whatever the interrupted read reported.
  std::optional<TExportSource> opened;
  try {
    opened.emplace(o.Source);
  } catch (const Exception&) {
    if (!interrupt.Interrupted()) throw;
    std::cerr << "dravolin: export cancelled before it started; nothing was written" << std::endl;
    return exCancelled;
  }
  const TExportSource& source = *opened;
  source.AttachTo(*writer);
  ApplySettings(*writer, o.Settings);
  const std::string givenOutput =
      GivenOutputName(o, source.OutputBaseName() + DefaultExtension(format, *writer), loaded);
  const bool toStdout = givenOutput == "-";
  TDravolinToCellFile* streamed = toStdout ? &StandardOutputWriter(*writer, format) : nullptr;
  writer->SetFileName(toStdout ? givenOutput : OutputFileName(givenOutput));
  CheckOutputs(o, *writer, source, loaded, toStdout);
  if (!o.SaveSpecFile.empty()) SaveSpecification(*writer, o, givenOutput);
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
  const std::string target = toStdout ? std::string("standard output") : writer->FileName();
  if (!o.Quiet) std::cerr << "dravolin: exporting to " << target << std::endl;
  TStandardOutputStream standardOutput;
  try {
    if (streamed != nullptr) streamed->SaveToStream(&standardOutput);
    else writer->Execute();
  } catch (const Exception& e) {
    const auto* write = dynamic_cast<const EWriteError*>(&e);
    if (write != nullptr && OutputClosed(*write))
      throw Exception("output closed: nothing reads " + target + " any more");
    // A value that --strict refused: say why a mere change failed the run.
    const std::string why =
        dynamic_cast<const EDVLChangedValueException*>(&e) != nullptr ? " (--strict: nothing was replaced)" : "";
    const std::vector<std::string> kept = toStdout ? std::vector<std::string>{} : KeptPartials(*writer, files);
    if (kept.empty() && why.empty()) throw;
    if (!kept.empty()) warnOfChanges();
    throw Exception(e.Message() + why + (kept.empty() ? "" : "; " + WhereThePartialIs(kept)));
  }

  if (writer->ExportResult() == erCanceled) {
    std::string outcome;
    if (toStdout) {
      outcome = "what was written went to standard output";
    } else {
      // A cancelled run replaces nothing: its files were written under temporary names.
      const std::string file = files.empty() ? writer->FileName() : files.front();
      const std::vector<std::string> kept = KeptPartials(*writer, files);
      if (!kept.empty()) outcome = WhereThePartialIs(kept);
      else if (FileExists(file)) outcome = file + " was left as it was";
      else outcome = "no file was written (" + file + ")";
      if (!kept.empty()) warnOfChanges();
    }
    std::cerr << "dravolin: export cancelled after " << records << (records == 1 ? " record" : " records")
              << "; " << outcome << std::endl;
    return exCancelled;
  }
  if (writer->ExportResult() != erCompleted) throw Exception("the export did not complete");
  warnOfChanges();
  // Fonts that a document drew with a metric-compatible stand-in.
  if (const auto* pdf = dynamic_cast<const TDravolinToPDF*>(writer.get()); pdf != nullptr && !o.Quiet)
    for (const std::string& substitution : pdf->FontSubstitutions())
      std::cerr << "dravolin: note: font " << substitution << std::endl;
  // Only the data goes to standard output: the report, like every message, to stderr.
  if (!o.Quiet) std::cerr << "Exported " << Describe(records, files, writer->FileName(), toStdout) << std::endl;
  return exDone;
}

}  // namespace dvl::cmd
