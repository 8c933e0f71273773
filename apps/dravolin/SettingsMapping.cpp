/*
 * Turns the settings of the command line into property changes on an export component. kSettings
 * describes the options for lookup and help, while ApplySettings has its own chain of branches
 * that does the work, so an option must be present in both. Enumeration options mostly go through
 * a word table and SetChoice; SetProperty turns a value that the property refuses into a usage
 * error naming the option. Changes are made on the live component one by one, so the settings
 * before a refused one have already taken effect.
 */
#include "apps/dravolin/SettingsMapping.h"

#include <span>
#include <utility>

#include "apps/dravolin/CommandErrors.h"
#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/Format.h"
#include "platform/Rtti.h"
#include "platform/Spelling.h"
#include "platform/Text.h"

namespace dvl::cmd {

namespace {

// Order matters beyond the help text, because a search by property finds the first entry that has
// it. Property is resolved as a path by OptionChoices, but entries such as "any" need not name a
// real property; they just yield no choices. A null placeholder marks a flag, and --title is the
// flag that also accepts a text.
const std::vector<TSettingOption> kSettings = {
    {"--title", nullptr, "AddTitle",
     "a title row with the column captions; --title=TEXT also puts TEXT above the data (the "
     "format's own title when it has a Title property, else the first header line)"},
    {"--header", "LINE", "Header", "a header line (repeatable; the first one replaces a specification's)"},
    {"--footer", "LINE", "Footer", "a footer line (repeatable; the first one replaces a specification's)"},
    {"--columns", "a,b,c", "Columns", "the master columns in this order; name=Caption renames a title"},
    {"--charset", "utf-8|utf-16|ansi|oem|ebcdic", "CharacterSet",
     "the character set of the output (default utf-8): utf-8 (utf8); utf-16 (unicode, utf-16le: "
     "little-endian with its byte-order mark); ansi (latin1, cp1252, windows-1252: the ANSI code "
     "page 1252); oem (cp437, ibm437: the OEM code page 437); ebcdic; or the enumeration names "
     "(csUTF8, ...)"},
    {"--bom", nullptr, "AddUTF8BOM",
     "start UTF-8 output with a byte-order mark (for files meant for spreadsheet applications; JSON "
     "never has one)"},
    {"--separator", "S", "Separator", "the field separator (\\t for a tab)"},
    {"--delimiter", "S", "Separator", "the same as --separator"},
    {"--qualifier", "Q", "TextQualifier", "the text qualifier (quote character)"},
    {"--eol", "lf|crlf", "RecordSeparator", "the line end of the records (csv: crlf, tsv: lf)"},
    {"--no-header", nullptr, "AddTitle", "no header row with the column names (csv, tsv)"},
    {"--fixed", nullptr, "Fixed", "fixed-width columns"},
    {"--rows-per-file", "N", "RowsPerFile", "split the output into files of N records (0: one file)"},
    {"--layout", "columnar|reversed|tabular", "Layout", "the layout of the records"},
    {"--style", "NAME", "ExportStyle.Style", "the colour style (normal, brick, marine, ...)"},
    {"--option", "NAME=on|off", "Options", "switch a member of Options (FieldMask, ColLines, ...)"},
    {"--escape-formulas", nullptr, "Options: EscapeFormulas",
     "text, csv and tsv: a text value beginning with =, +, -, @, a tab or a carriage return gets a "
     "leading ' so that a spreadsheet application shows it instead of running it as a formula "
     "(numbers are never changed)"},
    {"--dialect", "sqlite|postgresql|mysql|sqlserver|oracle|generic", "SQLDialect",
     "sql: the database the script is for, which decides its string, date, Boolean and binary "
     "literals, name quotes, column types and transaction statements (default sqlite; generic: "
     "the settings' quote and data formats as they are). The command's scripts also start with "
     "CREATE TABLE: --set AddCreateTable=off leaves it out"},
    {"--dn", "TEMPLATE", "DNTemplate",
     "ldif: the distinguished name of every entry, e.g. uid={CustomerID},dc=example,dc=org; each "
     "{Field} takes that field's value, escaped (default: the empty name)"},
    {"--keep-partial", nullptr, "KeepPartialOutput",
     "a failed or cancelled run keeps what it wrote as FILE.partial (the old FILE stays as it was)"},
    {"--strict", nullptr, "StrictValues",
     "fail when a value cannot be written exactly (repaired, replaced, cut or written as text); "
     "the old file stays as it was"},
    {"--set", "PROPERTY=VALUE", "any",
     "any published property of the export component, also by a dotted path "
     "(DataFormats.DateSeparator=-, PageSetup.Orientation=emLandscape)"},
};

// The command line's words for some enumeration values; anything else goes to the
// property as written (the value's name with or without its prefix, or its ordinal).
struct TWord {
  // The spelling accepted on the command line; Translate compares it without regard to case.
  const char* Word;
  // The text passed on instead: the name of an enumeration value, or in kLineEndWords the line-end
  // characters themselves.
  const char* Value;
};
// Several words may share a value: utf-16, utf16, utf-16le and unicode all give csUnicode. The
// placeholder of --charset lists one word per value; SetChoice offers the others only as spelling
// hints.
constexpr TWord kCharsetWords[] = {
    {"utf-8", "csUTF8"},           {"utf8", "csUTF8"},
    {"utf-16", "csUnicode"},       {"utf16", "csUnicode"},          {"utf-16le", "csUnicode"},
    {"unicode", "csUnicode"},      {"ansi", "csANSI_WINDOWS"},      {"latin1", "csANSI_WINDOWS"},
    {"latin-1", "csANSI_WINDOWS"}, {"cp1252", "csANSI_WINDOWS"},    {"windows-1252", "csANSI_WINDOWS"},
    {"oem", "csASCII_MSDOS"},      {"cp437", "csASCII_MSDOS"},      {"ibm437", "csASCII_MSDOS"},
    {"ebcdic", "csEBCDIC"}};
constexpr TWord kLineEndWords[] = {{"lf", "\n"}, {"crlf", "\r\n"}};
// No word may equal its value, since ApplySettings recognises an unknown dialect by Translate
// returning the text unchanged.
constexpr TWord kDialectWords[] = {{"generic", "sdGeneric"},       {"sqlite", "sdSQLite"},
                                   {"postgresql", "sdPostgreSQL"}, {"postgres", "sdPostgreSQL"},
                                   {"mysql", "sdMySQL"},           {"mariadb", "sdMySQL"},
                                   {"sqlserver", "sdSQLServer"},   {"oracle", "sdOracle"}};
constexpr TWord kLayoutWords[] = {
    {"columnar", "elColumnar"}, {"reversed", "elReversedColumnar"}, {"tabular", "elTabularForm"}};

// Text that matches no word comes back unchanged, so csUTF8 passes through as it stands and the
// caller has to judge whether it is valid. An empty word list is allowed.
std::string Translate(std::span<const TWord> words, const std::string& text) {
  for (const TWord& w : words)
    if (SameText(text, w.Word)) return w.Value;
  return text;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return list;
}

// " (did you mean X?)" for the nearest of names, else " (one of ...)" naming them all.
std::string NotAmong(const std::string& name, const std::vector<std::string>& names) {
  const std::string hint = DidYouMean(name, names);
  return hint.empty() ? " (one of " + Listed(names) + ")" : hint;
}

// An option with a value is shown with a space between them, so --title=X appears as "--title X"
// in messages.
std::string Shown(const TSettingAction& a) {
  if (!a.Value) return a.Option;
  return a.Option + " " + *a.Value;
}

// Callers count on this not returning: ApplyOption, for one, casts a member number right after
// refusing the negative ones.
[[noreturn]] void Refuse(const TSettingAction& a, const std::string& why) {
  throw EUsageError(Shown(a) + ": " + why);
}

// Sets a property from text; what the property refuses is a usage error naming the option.
void SetProperty(TDravolinBaseComponent& c, const TSettingAction& a, std::string_view path,
                 std::string_view text) {
  // Only EPropertyError becomes a usage error; other exceptions pass through unchanged.
  try {
    SetPropText(c, path, text);
  } catch (const EPropertyError& e) {
    Refuse(a, e.Message());
  }
}

// An enumeration set by an option of its own: the option's words (--charset ansi) and the
// names of the values as --set takes them. Any other value is refused naming the values as
// --help lists them, and the nearest one.
void SetChoice(TDravolinBaseComponent& c, const TSettingAction& a, std::string_view path,
               std::span<const TWord> words) {
  const std::string value = a.Value.value_or("");
  const std::string text = Translate(words, value);
  // The path must lead to an enumeration property, because EnumType is dereferenced without a
  // test.
  const TEnumTypeInfo& type = *ResolvePropPath(c, path).Prop->EnumType;
  // Parsing before setting lets the message list the words of --help instead of the property's own
  // wording. For --charset latin1, Translate gives csANSI_WINDOWS, which goes on to SetProperty; a
  // word that neither the table nor the enumeration knows gives a negative number and is refused.
  if (type.Parse(text) < 0) {
    // The option must have an entry in kSettings, as the pointer found is dereferenced at once.
    const std::vector<std::string> documented = OptionChoices(*FindSettingOption(a.Option));
    // The hint is drawn from a wider list than the one printed, so a mistyped alias such as latin1
    // can still be suggested.
    std::vector<std::string> spellings = documented;
    for (const TWord& w : words) spellings.push_back(w.Word);
    Refuse(a, "expected one of " + Listed(documented) + DidYouMean(value, spellings));
  }
  SetProperty(c, a, path, text);
}

// "NAME=VALUE" split at the first '='; a missing '=' or an empty name is refused.
std::pair<std::string, std::string> SplitAssignment(const TSettingAction& a) {
  // The action must carry a value, so a caller may use this only for options that take one. The
  // refusal below also needs a placeholder that is not null.
  const std::string& text = *a.Value;
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || Trim(text.substr(0, eq)).empty())
    Refuse(a, "expected " + std::string(FindSettingOption(a.Option)->Placeholder));
  // Only the name is trimmed, because spaces in a value may matter, and later '=' signs stay in
  // the value: "A = b=c" gives "A" and " b=c".
  return {Trim(text.substr(0, eq)), text.substr(eq + 1)};
}

// The return value tells whether the word was recognised, and the switch itself goes into on,
// which stays untouched when the result is false.
bool ParseSwitch(std::string_view text, bool& on) {
  const std::string word = Trim(text);
  for (const char* w : {"on", "true", "yes", "1"}) {
    if (SameText(word, w)) {
      on = true;
      return true;
    }
  }
  for (const char* w : {"off", "false", "no", "0"}) {
    if (SameText(word, w)) {
      on = false;
      return true;
    }
  }
  return false;
}

void ApplyOption(TDravolinBaseComponent& c, const TSettingAction& a) {
  auto [name, value] = SplitAssignment(a);
  const TEnumTypeInfo& members = EnumTypeInfo<TDVOption>();
  const int member = members.Parse(name);
  if (member < 0) {
    std::vector<std::string> names;
    // Drops the two-letter prefix, so that soEscapeFormulas is offered as EscapeFormulas.
    for (const std::string& n : members.Names()) names.push_back(n.substr(2));
    Refuse(a, "unknown option \"" + name + "\"" + NotAmong(name, names));
  }
  bool on = false;
  if (!ParseSwitch(value, on)) Refuse(a, "expected on or off after '='");
  // Starts from the component's present set and changes one member, so repeated --option settings
  // add up instead of replacing each other.
  TDVOptions options = c.Options();
  const auto m = static_cast<TDVOption>(member);
  c.SetOptions(on ? options.Include(m) : options.Exclude(m));
}

// The master columns, picked by field name from the columns the source would give.
void ApplyColumns(TDravolinBaseComponent& c, const TSettingAction& a) {
  struct TWanted {
    std::string Field, Caption;
  };
  // The whole list is parsed before the component's columns are touched, so an empty name is
  // refused while they are still intact.
  std::vector<TWanted> wanted;
  for (const std::string& part : SplitString(*a.Value, ",")) {
    const std::size_t eq = part.find('=');
    // "ID=Number" gives the field ID and the caption Number. Without '=' the whole part is the
    // field, and an empty caption, given or not, leaves the column's title as it is.
    TWanted w{Trim(part.substr(0, eq)), eq == std::string::npos ? "" : Trim(part.substr(eq + 1))};
    if (w.Field.empty()) Refuse(a, "a column name is empty");
    wanted.push_back(std::move(w));
  }
  if (wanted.empty()) Refuse(a, "no column names");

  // Names are matched against a fresh set of default columns, not an earlier choice. A second
  // --columns can therefore bring back fields that the first left out, and changes made to the
  // columns before this point are dropped.
  c.Columns().Clear();
  c.BuildDefaultColumns();
  // Collecting into a separate list gives the order of the option rather than that of the source,
  // and allows a field to be named twice.
  TDVLColumns chosen(&c);
  for (const TWanted& w : wanted) {
    int found = -1;
    for (int i = 0; i < c.Columns().Count() && found < 0; ++i)
      if (SameText(c.Columns()[i].FieldName(), w.Field)) found = i;
    if (found < 0) {
      std::vector<std::string> fields;
      for (int i = 0; i < c.Columns().Count(); ++i) fields.push_back(c.Columns()[i].FieldName());
      Refuse(a, "the source has no field \"" + w.Field + "\"" + DidYouMean(w.Field, fields) + "; its fields: " +
                    Listed(fields));
    }
    TDVLColumn* column = chosen.Add();
    column->Assign(c.Columns()[found]);
    if (!w.Caption.empty()) column->Title().SetCaption(w.Caption);
  }
  c.SetColumns(chosen);
}

// Puts a --title text where the format shows a title, or above the data as the first header line.
void ApplyTitleText(TDravolinBaseComponent& c, const std::string& text) {
  const TPropInfo* title = GetPropInfo(c, "Title");
  // A Title that is missing, is not a string or has no setter falls back to the header lines.
  if (title != nullptr && title->Kind == pkString && title->SetStr)
    title->SetStr(c, text);
  else
    c.Header().Insert(0, text);
}

}  // namespace

const std::vector<TSettingOption>& SettingOptions() { return kSettings; }

void ApplySqlCommandDefaults(TDravolinBaseComponent& c) {
  // The presence of the property, not the format's name, decides whether the defaults apply.
  if (GetPropInfo(c, "SQLDialect") == nullptr) return;
  // A script that the sqlite3 shell loads into a new database as it stands.
  SetPropText(c, "SQLDialect", "sdSQLite");
  SetPropText(c, "AddCreateTable", "true");
}

const TSettingOption* FindSettingOption(std::string_view name) {
  // Option names are compared exactly, including case, unlike the words of their values. The
  // pointer refers into kSettings, which is constant and lives as long as the program.
  for (const TSettingOption& s : kSettings)
    if (name == s.Name) return &s;
  return nullptr;
}

std::vector<std::string> OptionChoices(const TSettingOption& option) {
  // Properties are looked up on the base component, so an option whose property only a particular
  // writer publishes yields no choices.
  TDravolinBaseComponent probe;
  const TPropInfo* p = nullptr;
  try {
    p = ResolvePropPath(probe, option.Property).Prop;
  } catch (const EPropertyError&) {
    return {};  // --set: any property
  }
  // A property of another kind gives an empty list even if its placeholder has alternatives. Flags
  // have to leave here or above, because the null placeholder of a flag cannot become a
  // std::string below.
  if (p->Kind != pkEnum) return {};
  const std::string placeholder = option.Placeholder;
  if (placeholder.find('|') != std::string::npos) return SplitString(placeholder, "|");
  std::vector<std::string> names;
  for (const std::string& n : p->EnumType->Names()) {
    // The prefix is the run of lower-case letters at the start: in elTabularForm it is "el", which
    // leaves "tabularform".
    std::size_t prefix = 0;
    while (prefix < n.size() && n[prefix] >= 'a' && n[prefix] <= 'z') ++prefix;
    names.push_back(LowerCase(std::string_view(n).substr(prefix)));
  }
  return names;
}

std::string DecodeEscapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      // Zero means that the pair is not an escape. The backslash is then copied as it stands and
      // the next character is handled on its own; a lone backslash at the end is kept too.
      const char decoded = next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next == '\\' ? '\\' : 0;
      if (decoded != 0) {
        out += decoded;
        // Skips the second character of the pair, so that two backslashes followed by t give one
        // backslash and a t, not a backslash and a tab.
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void ApplySettings(TDravolinBaseComponent& c, const std::vector<TSettingAction>& settings) {
  bool headerGiven = false, footerGiven = false;
  std::optional<std::string> titleText;
  for (const TSettingAction& a : settings) {
    const std::string& o = a.Option;
    const std::string value = a.Value.value_or("");
    if (o == "--title") {
      c.SetAddTitle(true);
      // A later --title without a text keeps the text of an earlier one; of several texts the last
      // counts.
      if (a.Value) titleText = *a.Value;
    } else if (o == "--header" || o == "--footer") {
      // The first --header clears the lines already there and later ones append. The footer has
      // its own flag, so giving only one of the two leaves the lines of the other alone.
      bool& given = o == "--header" ? headerGiven : footerGiven;
      TStrings& lines = o == "--header" ? c.Header() : c.Footer();
      if (!given) lines.Clear();
      given = true;
      lines.Add(value);
    } else if (o == "--columns") {
      ApplyColumns(c, a);
    } else if (o == "--charset") {
      SetChoice(c, a, "CharacterSet", kCharsetWords);
    } else if (o == "--separator" || o == "--delimiter") {
      SetProperty(c, a, "Separator", DecodeEscapes(value));
    } else if (o == "--bom") {
      c.SetAddUTF8BOM(true);
    } else if (o == "--eol") {
      const std::string end = Translate(kLineEndWords, Trim(value));
      // Translate hands back unknown words unchanged, so this test on the result is what refuses
      // them.
      if (end != "\n" && end != "\r\n") Refuse(a, "expected lf or crlf");
      SetProperty(c, a, "RecordSeparator", end);
    } else if (o == "--no-header") {
      c.SetAddTitle(false);
    } else if (o == "--qualifier") {
      SetProperty(c, a, "TextQualifier", DecodeEscapes(value));
    } else if (o == "--fixed") {
      c.SetFixed(true);
    } else if (o == "--keep-partial") {
      c.SetKeepPartialOutput(true);
    } else if (o == "--strict") {
      c.SetStrictValues(true);
    } else if (o == "--rows-per-file") {
      int n = 0;
      // Zero is valid and negative numbers are refused. The number is written out again from n, so
      // the property receives its plain form rather than the text as typed.
      if (!TryStrToInt(Trim(value), n) || n < 0) Refuse(a, "expected a number of records (0 or more)");
      SetProperty(c, a, "RowsPerFile", IntToStr(n));
    } else if (o == "--layout") {
      SetChoice(c, a, "Layout", kLayoutWords);
    } else if (o == "--style") {
      // There are no special words for styles, so the text must be one that the enumeration itself
      // can parse.
      SetChoice(c, a, "ExportStyle.Style", {});
    } else if (o == "--option") {
      ApplyOption(c, a);
    } else if (o == "--escape-formulas") {
      if (!c.EscapesFormulas())
        Refuse(a, FormatCommandName(c.TableType()) +
                      " is not a format that spreadsheet applications open as text (text, csv and tsv are)");
      c.SetOptions(c.Options().Include(soEscapeFormulas));
    } else if (o == "--dialect") {
      if (GetPropInfo(c, "SQLDialect") == nullptr) Refuse(a, "only the sql format has dialects");
      const std::string dialect = Translate(kDialectWords, Trim(value));
      // Unchanged text means that no word matched, so enumeration names such as sdMySQL are
      // refused here although --set could pass them on.
      if (dialect == Trim(value))
        Refuse(a, "unknown dialect (one of sqlite, postgresql, mysql, sqlserver, oracle, generic)");
      SetProperty(c, a, "SQLDialect", dialect);
    } else if (o == "--dn") {
      if (GetPropInfo(c, "DNTemplate") == nullptr) Refuse(a, "only the ldif format writes distinguished names");
      SetProperty(c, a, "DNTemplate", value);
    } else if (o == "--set") {
      auto [path, text] = SplitAssignment(a);
      // The text goes on without DecodeEscapes, unlike the values of --separator and --qualifier.
      SetProperty(c, a, path, text);
    } else {
      Refuse(a, "not a setting");
    }
  }
  // Waits until the loop is over because a first --header after --title would clear the header
  // lines and the title text with them. Inserted last, the text stands above every header line.
  if (titleText) ApplyTitleText(c, *titleText);
}

}  // namespace dvl::cmd
