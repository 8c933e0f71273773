#include "apps/dravolin/SettingsMapping.h"

#include <utility>

#include "apps/dravolin/CommandErrors.h"
#include "core/Exportds.h"
#include "platform/Format.h"
#include "platform/Rtti.h"
#include "platform/Text.h"

namespace dvl::cmd {

namespace {

const std::vector<TSettingOption> kSettings = {
    {"--title", nullptr, "AddTitle",
     "a title row with the column captions; --title=TEXT also puts TEXT above the data (the "
     "format's own title when it has a Title property, else the first header line)"},
    {"--header", "LINE", "Header", "a header line (repeatable; the first one replaces a specification's)"},
    {"--footer", "LINE", "Footer", "a footer line (repeatable; the first one replaces a specification's)"},
    {"--columns", "a,b,c", "Columns", "the master columns in this order; name=Caption renames a title"},
    {"--charset", "ansi|oem|ebcdic|utf8|unicode", "CharacterSet", "the character set of the output"},
    {"--separator", "S", "Separator", "the field separator (\\t for a tab)"},
    {"--qualifier", "Q", "TextQualifier", "the text qualifier (quote character)"},
    {"--fixed", nullptr, "Fixed", "fixed-width columns"},
    {"--rows-per-file", "N", "RowsPerFile", "split the output into files of N records (0: one file)"},
    {"--layout", "columnar|reversed|tabular", "Layout", "the layout of the records"},
    {"--style", "NAME", "ExportStyle.Style", "the colour style (normal, brick, marine, ...)"},
    {"--option", "NAME=on|off", "Options", "switch a member of Options (FieldMask, ColLines, ...)"},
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
  const char* Word;
  const char* Value;
};
constexpr TWord kCharsetWords[] = {{"ansi", "csANSI_WINDOWS"}, {"oem", "csASCII_MSDOS"},
                                   {"ebcdic", "csEBCDIC"},     {"utf8", "csUTF8"},
                                   {"utf-8", "csUTF8"},        {"unicode", "csUnicode"}};
constexpr TWord kDialectWords[] = {{"generic", "sdGeneric"},       {"sqlite", "sdSQLite"},
                                   {"postgresql", "sdPostgreSQL"}, {"postgres", "sdPostgreSQL"},
                                   {"mysql", "sdMySQL"},           {"mariadb", "sdMySQL"},
                                   {"sqlserver", "sdSQLServer"},   {"oracle", "sdOracle"}};
constexpr TWord kLayoutWords[] = {
    {"columnar", "elColumnar"}, {"reversed", "elReversedColumnar"}, {"tabular", "elTabularForm"}};

template <std::size_t N>
std::string Translate(const TWord (&words)[N], const std::string& text) {
  for (const TWord& w : words)
    if (SameText(text, w.Word)) return w.Value;
  return text;
}

std::string Shown(const TSettingAction& a) {
  if (!a.Value) return a.Option;
  return a.Option + " " + *a.Value;
}

[[noreturn]] void Refuse(const TSettingAction& a, const std::string& why) {
  throw EUsageError(Shown(a) + ": " + why);
}

// Sets a property from text; what the property refuses is a usage error naming the option.
void SetProperty(TDravolinBaseComponent& c, const TSettingAction& a, std::string_view path,
                 std::string_view text) {
  try {
    SetPropText(c, path, text);
  } catch (const EPropertyError& e) {
    Refuse(a, e.Message());
  }
}

// "NAME=VALUE" split at the first '='; a missing '=' or an empty name is refused.
std::pair<std::string, std::string> SplitAssignment(const TSettingAction& a) {
  const std::string& text = *a.Value;
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || Trim(text.substr(0, eq)).empty())
    Refuse(a, "expected " + std::string(FindSettingOption(a.Option)->Placeholder));
  return {Trim(text.substr(0, eq)), text.substr(eq + 1)};
}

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
    std::string names;
    for (const std::string& n : members.Names()) names += (names.empty() ? "" : ", ") + n.substr(2);
    Refuse(a, "unknown option \"" + name + "\" (one of " + names + ")");
  }
  bool on = false;
  if (!ParseSwitch(value, on)) Refuse(a, "expected on or off after '='");
  TDVOptions options = c.Options();
  const auto m = static_cast<TDVOption>(member);
  c.SetOptions(on ? options.Include(m) : options.Exclude(m));
}

// The master columns, picked by field name from the columns the source would give.
void ApplyColumns(TDravolinBaseComponent& c, const TSettingAction& a) {
  struct TWanted {
    std::string Field, Caption;
  };
  std::vector<TWanted> wanted;
  for (const std::string& part : SplitString(*a.Value, ",")) {
    const std::size_t eq = part.find('=');
    TWanted w{Trim(part.substr(0, eq)), eq == std::string::npos ? "" : Trim(part.substr(eq + 1))};
    if (w.Field.empty()) Refuse(a, "a column name is empty");
    wanted.push_back(std::move(w));
  }
  if (wanted.empty()) Refuse(a, "no column names");

  c.Columns().Clear();
  c.BuildDefaultColumns();
  TDVLColumns chosen(&c);
  for (const TWanted& w : wanted) {
    int found = -1;
    for (int i = 0; i < c.Columns().Count() && found < 0; ++i)
      if (SameText(c.Columns()[i].FieldName(), w.Field)) found = i;
    if (found < 0) {
      std::string fields;
      for (int i = 0; i < c.Columns().Count(); ++i)
        fields += (i > 0 ? ", " : "") + c.Columns()[i].FieldName();
      Refuse(a, "the source has no field \"" + w.Field + "\" (its fields: " + fields + ")");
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
  if (title != nullptr && title->Kind == pkString && title->SetStr)
    title->SetStr(c, text);
  else
    c.Header().Insert(0, text);
}

}  // namespace

const std::vector<TSettingOption>& SettingOptions() { return kSettings; }

void ApplySqlCommandDefaults(TDravolinBaseComponent& c) {
  if (GetPropInfo(c, "SQLDialect") == nullptr) return;
  // A script that the sqlite3 shell loads into a new database as it stands.
  SetPropText(c, "SQLDialect", "sdSQLite");
  SetPropText(c, "AddCreateTable", "true");
}

const TSettingOption* FindSettingOption(std::string_view name) {
  for (const TSettingOption& s : kSettings)
    if (name == s.Name) return &s;
  return nullptr;
}

std::string DecodeEscapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      const char decoded = next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next == '\\' ? '\\' : 0;
      if (decoded != 0) {
        out += decoded;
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
      if (a.Value) titleText = *a.Value;
    } else if (o == "--header" || o == "--footer") {
      bool& given = o == "--header" ? headerGiven : footerGiven;
      TStrings& lines = o == "--header" ? c.Header() : c.Footer();
      if (!given) lines.Clear();
      given = true;
      lines.Add(value);
    } else if (o == "--columns") {
      ApplyColumns(c, a);
    } else if (o == "--charset") {
      SetProperty(c, a, "CharacterSet", Translate(kCharsetWords, value));
    } else if (o == "--separator") {
      SetProperty(c, a, "Separator", DecodeEscapes(value));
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
      if (!TryStrToInt(Trim(value), n) || n < 0) Refuse(a, "expected a number of records (0 or more)");
      SetProperty(c, a, "RowsPerFile", IntToStr(n));
    } else if (o == "--layout") {
      SetProperty(c, a, "Layout", Translate(kLayoutWords, value));
    } else if (o == "--style") {
      SetProperty(c, a, "ExportStyle.Style", value);
    } else if (o == "--option") {
      ApplyOption(c, a);
    } else if (o == "--dialect") {
      if (GetPropInfo(c, "SQLDialect") == nullptr) Refuse(a, "only the sql format has dialects");
      const std::string dialect = Translate(kDialectWords, Trim(value));
      if (dialect == Trim(value))
        Refuse(a, "unknown dialect (one of sqlite, postgresql, mysql, sqlserver, oracle, generic)");
      SetProperty(c, a, "SQLDialect", dialect);
    } else if (o == "--dn") {
      if (GetPropInfo(c, "DNTemplate") == nullptr) Refuse(a, "only the ldif format writes distinguished names");
      SetProperty(c, a, "DNTemplate", value);
    } else if (o == "--set") {
      auto [path, text] = SplitAssignment(a);
      SetProperty(c, a, path, text);
    } else {
      Refuse(a, "not a setting");
    }
  }
  if (titleText) ApplyTitleText(c, *titleText);
}

}  // namespace dvl::cmd
