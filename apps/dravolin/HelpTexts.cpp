#include "apps/dravolin/HelpTexts.h"

#include "apps/dravolin/SettingsMapping.h"

namespace dvl::cmd {

namespace {

constexpr const char* kExitStatus =
    "exit status: 0 done, 1 the export failed (the reason on stderr), 2 bad usage, 3 cancelled\n";

// "  option   text" with the text wrapped at word boundaries in a column of its own; an
// option too wide for its column gets the text on the next lines.
std::string TwoColumns(const std::string& left, const std::string& text) {
  constexpr std::size_t kIndent = 25, kWidth = 92;
  std::string out = "  " + left;
  std::size_t column = out.size();
  if (column + 1 > kIndent) {
    out += "\n";
    column = 0;
  }
  out += std::string(kIndent - column, ' ');
  column = kIndent;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(kIndent, ' ');
      column = kIndent;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
    start = end + 1;
  }
  return out + "\n";
}

}  // namespace

std::string MainHelp() {
  return std::string(
             "usage: dravolin COMMAND [ARGUMENTS]\n"
             "\n"
             "Exports tabular data into files of many formats.\n"
             "\n"
             "commands:\n"
             "  export [SOURCE] [-f FORMAT] [-o OUTPUT] [SETTINGS]   export a table or a query\n"
             "  formats                list the formats, their extensions and whether they can run here\n"
             "  spec show FILE.dvl     print a saved set-up\n"
             "  wizard [SOURCE]        the export wizard on a source (needs a display)\n"
             "\n"
             "  --help                 this text; COMMAND --help tells more about a command\n"
             "  --version              the generator version\n"
             "\n") +
         kExitStatus;
}

std::string ExportHelp() {
  std::string s =
      "usage: dravolin export [SOURCE] [-f FORMAT] [-o OUTPUT] [SETTINGS]\n"
      "\n"
      "source (none: the customers table of the bundled sample database):\n"
      "  --table NAME           a table of the database (the sample database without --db)\n"
      "  --sql QUERY            the rows of a query on the database\n"
      "  --db FILE              a SQLite database, with --table or --sql\n"
      "  --csv FILE             a CSV file with a header row\n"
      "  --pg CONNINFO          a PostgreSQL server (\"host=... dbname=... user=...\" or a\n"
      "                         postgresql:// URI), with --table or --sql; read in one\n"
      "                         read-only transaction, passwords never shown\n"
      "  --detail QUERY         a detail level below the one before (repeatable, nested in order);\n"
      "                         its :name parameters take the field of that name of the current\n"
      "                         record above, e.g. --detail \"SELECT * FROM orders WHERE\n"
      "                         CustomerID = :CustomerID\" (runs on --pg or --db, else on the\n"
      "                         sample)\n"
      "\n"
      "output:\n"
      "  -f, --format FORMAT    the format's name (dravolin formats lists them); without it the\n"
      "                         extension of -o decides, then a loaded specification, else text\n"
      "  -o, --output FILE      the output file, or a folder for the default name; default: the\n"
      "                         file a loaded specification names, else the source's name with\n"
      "                         the format's extension in the current folder. Never one of the\n"
      "                         files the export reads (database, CSV source, specifications)\n"
      "  --overwrite            without -o: the file a loaded specification names may replace\n"
      "                         an existing file (refused otherwise)\n"
      "\n"
      "settings (applied in the order given, after --spec):\n"
      "  --spec FILE.dvl        load a saved set-up first\n"
      "  --save-spec FILE.dvl   save the resulting set-up (output file included) before exporting\n"
      "  --spec-name NAME       the name saved with it (default: the file's base name)\n";
  for (const TSettingOption& o : SettingOptions()) {
    const std::string left = std::string(o.Name) + (o.Placeholder ? std::string(" ") + o.Placeholder : "");
    s += TwoColumns(left, std::string(o.Help) + " [" + o.Property + "]");
  }
  s +=
      "  --progress             draw the progress bar on stderr even when it is not a terminal\n"
      "  --quiet, -q            print nothing but errors: no line naming the output, no warning\n"
      "                         about changed values, no report\n"
      "\n"
      "Values: enumerations by name (with or without their prefix) or ordinal, Booleans as\n"
      "on/off/true/false/1/0, colours by name (clRed) or number ($0000FF).\n"
      "\n"
      "The output is written under a temporary name and replaces the old file only when the\n"
      "export completed; a failed or cancelled export (Ctrl-C) leaves the old file as it was.\n"
      "Values that could not be written exactly (invalid UTF-8 repaired, characters outside\n"
      "the character set, text cut to a limit, values written as text) are summed up in one\n"
      "warning line on stderr. An output pipe whose reader goes away ends the export with\n"
      "\"output closed\" (exit status 1).\n"
      "\n"
      "examples:\n"
      "  dravolin export --sql \"SELECT Company, City FROM customers\" --title --separator , -o cities.csv\n"
      "  dravolin export --table products --fixed --title -o products.txt\n"
      "  dravolin export --rows-per-file 25 --charset utf8 -o parts.csv\n"
      "  dravolin export --title --header \"Customers\" --detail \"SELECT OrderID, Total FROM orders\n"
      "                  WHERE CustomerID = :CustomerID\" -o customers.csv --save-spec customers.dvl\n"
      "  dravolin export --spec customers.dvl -o again.csv\n"
      "  dravolin export --pg \"host=db1 dbname=shop user=report\" --table invoices -o invoices.html\n"
      "  dravolin export --table orders -f sql --dialect postgresql -o orders.sql\n"
      "\n";
  return s + kExitStatus;
}

std::string FormatsHelp() {
  return "usage: dravolin formats\n"
         "\n"
         "Lists every export format in order: its name for -f, its default extension, its\n"
         "description and its status: ready, not built (exporting to it fails with exit status 2)\n"
         "or unavailable on this machine (with the reason).\n";
}

std::string SpecHelp() {
  return "usage: dravolin spec show FILE.dvl\n"
         "\n"
         "Prints a specification saved with dravolin export --save-spec (or by any program of\n"
         "the suite): its name, format, output file, the settings that differ from the\n"
         "defaults, the columns and the header and footer lines.\n";
}

std::string WizardHelp() {
  return "usage: dravolin wizard [SOURCE]\n"
         "\n"
         "The export wizard on a source (the source options of dravolin export). It needs a\n"
         "display and the graphical layer, which this build does not contain.\n";
}

}  // namespace dvl::cmd
