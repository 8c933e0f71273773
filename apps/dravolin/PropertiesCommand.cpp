/*
 * Creates a component for the requested format, walks its published properties and prints one
 * table row for each. ListProperties parses the arguments, DescribedComponent supplies the object,
 * and PropertyLines runs the recursive Collect and sorts what it gathered. The defaults shown are
 * simply the current values of that object, so they hold only for one that nothing has changed
 * yet. The finished lines carry strings of their own and no longer depend on the object.
 */
#include "apps/dravolin/PropertiesCommand.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>

#include "apps/dravolin/ArgumentReader.h"
#include "apps/dravolin/CommandErrors.h"
#include "apps/dravolin/FormatsCommand.h"
#include "apps/dravolin/HelpDocument.h"
#include "apps/dravolin/HelpTexts.h"
#include "apps/dravolin/SettingsMapping.h"
#include "apps/dravolin/TextTable.h"
#include "core/Exportds.h"
#include "platform/Rtti.h"
#include "platform/Spelling.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace dvl::cmd {

namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return list;
}

// Neither this switch nor the one in ValuesOf has a default, so a kind without a case falls
// through to the empty string in both.
std::string TypeName(const TPropInfo& p) {
  switch (p.Kind) {
    case pkString: return "text";
    case pkInteger:
    case pkInt64: return "integer";
    case pkFloat: return "number";
    case pkBoolean: return "Boolean";
    case pkChar: return "character";
    case pkEnum: return "enumeration";
    case pkSet: return "set";
    case pkColor: return "colour";
    case pkObject: return "object";
    case pkCollection: return "collection";
    case pkStrings: return "lines";
    case pkComponent: return "reference";
  }
  return {};
}

std::string ValuesOf(const TPropInfo& p) {
  // Objects, collections and lines keep their own description even when read-only; for other kinds
  // read-only wins over the range or the list of names.
  if (p.Kind != pkObject && p.Kind != pkCollection && p.Kind != pkStrings && p.IsReadOnly()) return "read-only";
  switch (p.Kind) {
    case pkString: return "any text";
    case pkInteger:
    case pkInt64: {
      // A full 32-bit or 64-bit range is worded, not printed. Both ends must match: 0 with
      // INT32_MAX still prints as 0..2147483647.
      const bool wide = (p.MinValue == INT32_MIN && p.MaxValue == INT32_MAX) ||
                        (p.MinValue == INT64_MIN && p.MaxValue == INT64_MAX);
      return wide ? "any integer" : std::to_string(p.MinValue) + ".." + std::to_string(p.MaxValue);
    }
    case pkFloat: return "a number with '.' as decimal point";
    case pkBoolean: return "on, off (also true, false, yes, no, 1, 0)";
    case pkChar: return "one character, or #code for any byte";
    case pkEnum: return Joined(p.EnumType->Names());
    case pkSet: return "any of " + Joined(p.EnumType->Names()) + " as [a,b]";
    case pkColor: return "a colour name (clRed) or $BBGGRR";
    case pkStrings: return "lines of text";
    case pkCollection: return "items of " + p.PropClassName + " (not set by --set)";
    case pkComponent: return "a " + p.PropClassName + " (the source options set it)";
    // Collect expands objects instead of making a line for them, so the empty text is not printed.
    case pkObject: break;
  }
  return {};
}

std::string DefaultOf(TPersistent& object, const TPropInfo& p) {
  switch (p.Kind) {
    case pkString: return "\"" + VisibleText(p.GetStr(object)) + "\"";
    case pkStrings: return "\"" + VisibleText(p.GetStrings(object)->Text()) + "\"";
    case pkCollection: {
      // A null object and one that is not a TCollection both end as nullptr here, and both are
      // shown as (none).
      const auto* items = dynamic_cast<const TCollection*>(p.GetObject(object));
      return items == nullptr || items->Count() == 0 ? "(none)" : std::to_string(items->Count()) + " items";
    }
    case pkComponent: return p.GetComponent(object) == nullptr ? "(none)" : p.GetComponent(object)->Name();
    default: return GetPropText(object, p.Name);
  }
}

// The export option that sets the property, from the table of setting options.
std::string OptionOf(const std::string& path) {
  // The first match in table order wins: Separator is reported as --separator, not --delimiter,
  // and AddTitle as --title, not --no-header.
  for (const TSettingOption& o : SettingOptions())
    if (SameText(o.Property, path)) return o.Name;
  return {};
}

// Goes depth first and extends the prefix with a dot at each level. An object property must hold
// an object, since it is dereferenced, and the objects must form a tree, since a cycle would
// recurse without end.
void Collect(TPersistent& object, const std::string& prefix, std::vector<TPropertyLine>& lines) {
  for (const TPropInfo* p : GetPropList(object)) {
    const std::string path = prefix + p->Name;
    if (p->Kind == pkObject) {
      Collect(*p->GetObject(object), path + ".", lines);
      continue;
    }
    // The initialisers follow the field order of TPropertyLine, where Default comes before Option;
    // the printed table has them the other way round.
    TPropertyLine line{path, TypeName(*p), DefaultOf(object, *p), OptionOf(path), ValuesOf(*p), false};
    line.Settable = !p->IsReadOnly() && p->Kind != pkCollection && p->Kind != pkComponent;
    lines.push_back(std::move(line));
  }
}

}  // namespace

std::vector<TPropertyLine> PropertyLines(TPersistent& object) {
  std::vector<TPropertyLine> lines;
  Collect(object, "", lines);
  // Sorting compares whole dotted paths; paths that compare equal keep the order in which Collect
  // found them.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TPropertyLine& a, const TPropertyLine& b) { return CompareText(a.Path, b.Path) < 0; });
  return lines;
}

std::unique_ptr<TDravolinBaseComponent> DescribedComponent(const std::string& format) {
  if (format.empty()) return std::make_unique<TDravolinBaseComponent>();
  return BuiltFormat(FormatOfName(format)).Create();
}

void ListProperties(const std::vector<std::string>& args, std::ostream& out) {
  std::string format;
  TArgumentReader reader(args);
  while (!reader.AtEnd()) {
    const TArgumentReader::TItem item = reader.Next();
    // A repeated -f is accepted, and the last one counts.
    if (item.Name == "-f" || item.Name == "--format")
      format = reader.ValueOf(item);
    else if (item.Name.empty())
      throw EUsageError("unexpected argument \"" + item.Word + "\" (the format is given with -f FORMAT)");
    else
      throw EUsageError("unknown option " + item.Name + DidYouMean(item.Name, HelpOptionNames(PropertiesHelp())));
  }
  const std::unique_ptr<TDravolinBaseComponent> component = DescribedComponent(format);
  // The heading is an ordinary first row, so the cells pushed below must keep its order.
  std::vector<std::vector<std::string>> rows{{"PROPERTY", "TYPE", "OPTION", "DEFAULT", "VALUES"}};
  for (const TPropertyLine& l : PropertyLines(*component))
    rows.push_back({l.Path, l.Type, l.Option.empty() ? "-" : l.Option, l.Default, l.Values});
  // A long default (a whole set, a path) does not widen its column for every line.
  WriteColumns(out, rows, 36);
}

}  // namespace dvl::cmd
