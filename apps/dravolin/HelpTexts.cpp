/*
 * Builds the --help texts from fixed literals, except for the settings in ExportHelp, which are
 * generated from the table that SettingOptions returns and laid out by TwoColumns. The texts are
 * also input: ParseHelp reads them back and ManPage makes the manual page from the result. Their
 * indents, blank lines and colons therefore carry meaning, and a change of layout can change the
 * page as well as the screen. Each call builds its string anew and no state is shared.
 */
#include "apps/dravolin/HelpTexts.h"

#include "apps/dravolin/SettingsMapping.h"

namespace dvl::cmd {

namespace {

// ManPage cuts this line at each comma and blank followed by a digit: "0 done", "1 the export
// failed (the reason on stderr)", and so on. A description that itself contains a comma, a blank
// and a digit would be cut in two. The line must start at the margin with exactly "exit status: "
// to be recognised by ParseHelp.
constexpr const char* kExitStatus =
    "exit status: 0 done, 1 the export failed (the reason on stderr), 2 bad usage, 3 cancelled\n";

// "  option   text" with the text wrapped at word boundaries in a column of its own; an
// option too wide for its column gets the text on the next lines.
std::string TwoColumns(const std::string& left, const std::string& text) {
  // The text starts after 25 characters and a line ends at 92 at the latest, unless a single word
  // is longer than the 67 between them. Lengths are counted in bytes, which equals columns for
  // ASCII text only.
  constexpr std::size_t kIndent = 25, kWidth = 92;
  std::string out = "  " + left;
  std::size_t column = out.size();
  // With an option of 10 characters the column is 12 and 13 blanks follow. One of 30 makes 32, and
  // 25 - 32 would wrap around in the unsigned subtraction below, so the text moves to a new line
  // and the column starts again at 0.
  if (column + 1 > kIndent) {
    out += "\n";
    column = 0;
  }
  out += std::string(kIndent - column, ' ');
  column = kIndent;
  std::size_t start = 0;
  // True at the start of each output line: the word then gets no blank before it and cannot cause
  // another break, so an overlong word is written as it is instead of leaving an empty line.
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word. At column 85 a word of 6 ends at 92 and stays; one of 7
    // would end at 93 and goes to the next line.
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
    // Skips the blank that ended the word. After the last word this is one past the end of the
    // text, which ends the loop.
    start = end + 1;
  }
  return out + "\n";
}

}  // namespace

// The first paragraph serves twice: ManPage puts it into the NAME section too, without its full
// stop and with a small first letter, so it should stay one short sentence. The first word of each
// entry under "commands:" is what HelpCommandNames returns, here export, formats, properties, spec
// and wizard.
std::string MainHelp() {
  // The adjacent literals become one before anything is added; the std::string is needed because
  // two character pointers cannot be added.
  return std::string(
             "usage: dravolin COMMAND [ARGUMENTS]\n"
             "\n"
             "Exports tabular data into files of many formats.\n"
             "\n"
             "commands:\n"
             "  export [SOURCE] [-f FORMAT] [-o OUTPUT] [SETTINGS]   export a table or a query\n"
             "  formats                list the formats, their extensions and whether they can run here\n"
             "  properties [-f FORMAT]   list a format's properties for --set: type, default, values\n"
             "  spec show FILE.dvl     print a saved set-up\n"
             "  wizard [SOURCE]        the export wizard on a source (needs a display)\n"
             "\n"
             "options:\n"
             "  --help                 this text; COMMAND --help tells more about a command\n"
             "  --version              the generator version\n"
             "  --man                  the manual page of the command (roff; man -l - reads it)\n"
             "  --bash-completion      the bash completion script of the command\n"
             "\n") +
         kExitStatus;
}

// Entries need two blanks or more between term and text, and lines that go on must be indented by
// more than two; otherwise ParseHelp takes the text for part of the term or starts a new entry.
// The heading "examples:" must keep that exact word, since ManPage compares it to print the lines
// below as written instead of as options with descriptions.
std::string ExportHelp() {
  std::string s =
      "usage: dravolin export [SOURCE] [-f FORMAT] [-o OUTPUT] [SETTINGS]\n"
      "\n"
      "source (none: the customers table of the bundled sample database):\n"
      "  --table NAME           a table of the database (the sample database without --db)\n"
      "  --sql QUERY            the rows of a query on the database\n"
      "  --db FILE              a SQLite database, with --table or --sql\n"
      "  --csv FILE             a CSV file with a header row; - reads standard input\n"
      "  --csv-delimiter C      the CSV source's field delimiter (default ,; \\t or tab for a tab)\n"
      "  --csv-quote Q          its quote character (default \"; none: quotes are plain text)\n"
      "  --csv-encoding NAME    its encoding: utf-8 (default), utf-16 (little-endian), utf-16be,\n"
      "                         latin1, cp1252, cp437, iso-8859-2, ... (single-byte code pages);\n"
      "                         a byte-order mark at the start of the file decides over it\n"
      "  --no-infer             every CSV column is text. Without it a column is typed when all\n"
      "                         its values are written in the usual form of the type: integers\n"
      "                         and numbers without \"+\", leading zeros or thousands separators,\n"
      "                         true/false, and ISO dates, date-times and times (yyyy-mm-dd,\n"
      "                         yyyy-mm-dd hh:nn:ss, hh:nn:ss). An empty field is NULL, \"\" an\n"
      "                         empty text\n"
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
      "                         extension of -o decides (.csv csv, .tsv tsv, .txt text, ...),\n"
      "                         then a loaded specification, else csv\n"
      "  -o, --output FILE      the output file, written exactly under that name (no extension\n"
      "                         is added), or a folder for the default name; - writes standard\n"
      "                         output. Default: the file a loaded specification names, else\n"
      "                         the source's name with the format's extension in the current\n"
      "                         folder. Never one of the files the export reads (database, CSV\n"
      "                         source, specifications)\n"
      "  --overwrite            without -o: the file a loaded specification names may replace\n"
      "                         an existing file (refused otherwise)\n"
      "\n"
      "settings (applied in the order given, after --spec):\n"
      "  --spec FILE.dvl        load a saved set-up first\n"
      "  --save-spec FILE.dvl   save the resulting set-up (output file included, as given) before\n"
      "                         exporting\n"
      "  --spec-name NAME       the name saved with it (default: the file's base name)\n";
  // The last heading so far is "settings", so the generated options fall under it, in the order of
  // the table. A new setting shows up here and in the manual page without a change to this text.
  for (const TSettingOption& o : SettingOptions()) {
    // A null Placeholder marks an option without an argument; its name then stands alone.
    const std::string left = std::string(o.Name) + (o.Placeholder ? std::string(" ") + o.Placeholder : "");
    // The property in brackets is part of the wrapped text, so it may move to the next line like
    // any other word.
    s += TwoColumns(left, std::string(o.Help) + " [" + o.Property + "]");
  }
  // The first two entries still belong to the settings. The blank lines after them keep the
  // paragraphs apart: without one, "Values: ..." would be joined to the paragraph before it.
  s +=
      "  --progress             draw the progress bar on stderr even when it is not a terminal\n"
      "  --quiet, -q            print nothing but errors: no line naming the output, no warning\n"
      "                         about changed values, no report\n"
      "\n"
      "Defaults of the command (a loaded specification or an option overrides them): UTF-8\n"
      "without a byte-order mark; dates, times and date-times as ISO 8601 (2023-05-12, 14:50:00,\n"
      "2023-05-12 14:50:00; XML and JSON with T), milliseconds when they are not zero. csv:\n"
      "comma, double quotes only where a value needs them (doubled inside), a header row, CR LF\n"
      "(RFC 4180). tsv: tab, a header row, LF; tab, CR, LF and backslash in values as \\t, \\r,\n"
      "\\n, \\\\, NULL as \\N. text: the text component's own layout (tab, no header, CR LF).\n"
      "Messages, the progress bar and the report go to stderr; with -o - only the data goes to\n"
      "standard output.\n"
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
      "  dravolin export --sql \"SELECT Company, City FROM customers\" -o cities.csv\n"
      "  dravolin export --table orders -f tsv -o - | cut -f 1,3\n"
      "  dravolin export -f json -o - | jq '.[0]'\n"
      "  dravolin export --table products -f text --fixed --title -o products.txt\n"
      "  dravolin export --rows-per-file 25 --bom -o parts.csv\n"
      "  dravolin export --charset latin1 --delimiter \";\" --eol lf -o latin1.csv\n"
      "  some-program | dravolin export --csv - -f html -o report.html\n"
      "  dravolin export --title --header \"Customers\" --detail \"SELECT OrderID, Total FROM orders\n"
      "                  WHERE CustomerID = :CustomerID\" -o customers.csv --save-spec customers.dvl\n"
      "  dravolin export --spec customers.dvl -o again.csv\n"
      "  dravolin export --pg \"host=db1 dbname=shop user=report\" --table invoices -o invoices.html\n"
      "  dravolin export --table orders -f sql --dialect postgresql -o orders.sql\n"
      "\n";
  // ManPage takes the exit statuses from the main help and skips this copy, so the page shows them
  // once.
  return s + kExitStatus;
}

// The three status words repeat what FormatStatus returns ("ready", "not built", "unavailable:
// ..."), so a change there has to be made here too. The lines after the blank one form a single
// paragraph, with no entries.
std::string FormatsHelp() {
  return "usage: dravolin formats\n"
         "\n"
         "Lists every export format in order: its name for -f, its default extension, its\n"
         "description and its status: ready, not built (exporting to it fails with exit status 2)\n"
         "or unavailable on this machine (with the reason). csv and tsv, listed after text, are\n"
         "the text writer with the layouts of RFC 4180 and of tab-separated values.\n";
}

// "options:" counts as a heading because the line below it is indented by two. Its entry makes
// HelpOptionNames return -f and --format for this text.
std::string PropertiesHelp() {
  return "usage: dravolin properties [-f FORMAT]\n"
         "\n"
         "Lists the published properties of a format's export component, those of owned\n"
         "objects by their dotted path (DataFormats.DateSeparator): the names that\n"
         "dravolin export --set PROPERTY=VALUE takes. Without -f: the properties that every\n"
         "format has. Each line gives the type, the option of dravolin export that sets it,\n"
         "the value of a new component (before the command's own defaults and a loaded\n"
         "specification) and the values it takes.\n"
         "\n"
         "options:\n"
         "  -f, --format FORMAT    the format (dravolin formats lists them)\n";
}

// ManPage takes the section title from the leading lower-case words of the usage line: "dravolin
// spec show", ending before FILE.dvl.
std::string SpecHelp() {
  return "usage: dravolin spec show FILE.dvl\n"
         "\n"
         "Prints a specification saved with dravolin export --save-spec (or by any program of\n"
         "the suite): its name, format, output file, the settings that differ from the\n"
         "defaults, the columns and the header and footer lines. A file that is not a\n"
         "specification (no [Common] section naming a TableType) is refused with exit status 2,\n"
         "here and by dravolin export --spec.\n";
}

// The source options are referred to, not repeated, so HelpOptionNames finds none in this text.
// The remark about the graphical layer is fixed text and does not follow the build's
// configuration.
std::string WizardHelp() {
  return "usage: dravolin wizard [SOURCE]\n"
         "\n"
         "The export wizard on a source (the source options of dravolin export). It needs a\n"
         "display and the graphical layer, which this build does not contain.\n";
}

}  // namespace dvl::cmd
