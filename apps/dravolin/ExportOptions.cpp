/*
 * Turns the argument list into TExportOptions in one pass: the reader yields an item, its name
 * picks a branch, and the branch takes a value or refuses an inline one. A repeated plain option
 * overwrites its earlier value, while --detail and the settings are appended. Names without a
 * branch here are looked up among the settings before they count as unknown. Rules on combinations
 * wait until the loop ends, because options may come in either order.
 */
#include "apps/dravolin/ExportOptions.h"

#include "apps/dravolin/ArgumentReader.h"
#include "apps/dravolin/CommandErrors.h"
#include "apps/dravolin/HelpDocument.h"
#include "apps/dravolin/HelpTexts.h"
#include "platform/Spelling.h"

namespace dvl::cmd {

TExportOptions ParseExportArguments(const std::vector<std::string>& args) {
  TExportOptions o;
  TArgumentReader reader(args);
  while (!reader.AtEnd()) {
    const TArgumentReader::TItem item = reader.Next();
    const std::string& n = item.Name;
    if (n.empty()) {
      // After "--title Report" the title was stored without a value and Report arrives here as a
      // stray word; the last setting shows this, and the message gains the hint.
      std::string hint;
      if (!o.Settings.empty() && o.Settings.back().Option == "--title" && !o.Settings.back().Value)
        hint = " (a title text is written --title=TEXT)";
      throw EUsageError("unexpected argument \"" + item.Word + "\"" + hint);
    }
    if (n == "--db") o.Source.DbFile = reader.ValueOf(item);
    else if (n == "--table") o.Source.Table = reader.ValueOf(item);
    else if (n == "--sql") o.Source.Sql = reader.ValueOf(item);
    else if (n == "--csv") o.Source.CsvFile = reader.ValueOf(item);
    else if (n == "--csv-delimiter") o.Source.CsvDelimiter = CsvCharacterOption(n, reader.ValueOf(item));
    else if (n == "--csv-quote") o.Source.CsvQuote = CsvCharacterOption(n, reader.ValueOf(item));
    else if (n == "--csv-encoding") o.Source.CsvCodePage = CsvEncodingOption(reader.ValueOf(item));
    else if (n == "--no-infer") { TArgumentReader::RefuseValue(item); o.Source.CsvNoInfer = true; }
    else if (n == "--pg") {
      o.Source.PgConnInfo = reader.ValueOf(item);
      // Kept apart from the string, since "--pg=" gives an empty value that would look like no
      // --pg.
      o.Source.PgGiven = true;
    }
    else if (n == "--detail") o.Source.Details.push_back(reader.ValueOf(item));
    else if (n == "-f" || n == "--format") o.Format = reader.ValueOf(item);
    else if (n == "-o" || n == "--output") o.Output = reader.ValueOf(item);
    else if (n == "--spec") o.SpecFile = reader.ValueOf(item);
    else if (n == "--save-spec") o.SaveSpecFile = reader.ValueOf(item);
    else if (n == "--spec-name") o.SpecName = reader.ValueOf(item);
    else if (n == "--overwrite") { TArgumentReader::RefuseValue(item); o.Overwrite = true; }
    else if (n == "--progress") { TArgumentReader::RefuseValue(item); o.Progress = true; }
    else if (n == "--quiet" || n == "-q") { TArgumentReader::RefuseValue(item); o.Quiet = true; }
    else if (n == "--help" || n == "-h") o.Help = true;
    else if (const TSettingOption* s = FindSettingOption(n)) {
      TSettingAction action{n, std::nullopt};
      // A placeholder marks a setting that must have a value, so ValueOf may consume the next
      // argument.
      if (s->Placeholder != nullptr) action.Value = reader.ValueOf(item);
      else if (n == "--title") action.Value = item.Value;  // the one flag with an optional text
      else TArgumentReader::RefuseValue(item);
      o.Settings.push_back(std::move(action));
    } else {
      // Suggestions come from the names in the export help text.
      throw EUsageError("unknown option " + n + DidYouMean(n, HelpOptionNames(ExportHelp())));
    }
  }
  if (o.Progress && o.Quiet) throw EUsageError("--progress and --quiet exclude each other");
  if (!o.SpecName.empty() && o.SaveSpecFile.empty()) throw EUsageError("--spec-name names the file of --save-spec");
  return o;
}

}  // namespace dvl::cmd
