/*
 * Prints a saved specification as readable text. Two components are created the same way, one
 * loaded from the file and one left as constructed, and ListSettings walks both property trees in
 * step, printing the values whose text differs. The format and output path come before that
 * listing, the columns, header and footer after it.
 */
#include "apps/dravolin/SpecShow.h"

#include <memory>
#include <ostream>

#include "apps/dravolin/FormatsCommand.h"
#include "apps/dravolin/OutputChecks.h"
#include "apps/dravolin/SpecFile.h"
#include "apps/dravolin/TextTable.h"
#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/Rtti.h"
#include "platform/Text.h"

namespace dvl::cmd {

namespace {

// Shown elsewhere in the listing, or not part of a set-up.
bool ShownApart(const std::string& name) {
  for (const char* n : {"FileName", "Header", "Footer", "Statistic", "DefaultFont"})
    if (name == n) return true;
  return false;
}

// The published values that differ from those of a new component of the same class,
// owned objects by dotted path.
void ListSettings(TPersistent& obj, TPersistent& fresh, const std::string& prefix, std::ostream& out) {
  // The property list is taken from obj alone and its entries are applied to both objects, so
  // fresh must have the same class as obj.
  for (const TPropInfo* p : GetPropList(obj)) {
    // Names are left out at the top level only: a property called FileName inside an owned object
    // has a prefix and is still listed.
    if (prefix.empty() && ShownApart(p->Name)) continue;
    switch (p->Kind) {
      case pkComponent:
      case pkCollection:
      case pkStrings:
        continue;  // sources are not saved; columns, header and footer have their own lists
      case pkObject:
        // The prefix grows by one name per level, so Size inside Font is printed as Font.Size.
        ListSettings(*p->GetObject(obj), *p->GetObject(fresh), prefix + p->Name + ".", out);
        continue;
      default:
        break;
    }
    std::string text = GetPropText(obj, p->Name);
    // The texts are compared before quoting and escaping, because fresh's text gets neither.
    if (text == GetPropText(fresh, p->Name)) continue;
    if (p->Kind == pkString) text = "\"" + VisibleText(text) + "\"";
    out << "  " << prefix << p->Name << " = " << text << '\n';
  }
}

void ListLines(const char* title, const TStrings& lines, std::ostream& out) {
  // An empty list leaves no trace, not even its title.
  if (lines.Count() == 0) return;
  out << title << ":\n";
  for (int i = 0; i < lines.Count(); ++i) out << "  " << VisibleText(lines[i]) << '\n';
}

}  // namespace

void ShowSpecification(const std::string& path, std::ostream& out) {
  TSpecFile spec(path);
  // The initial teText is a placeholder; type counts only when known is true.
  TTableTypeExport type = teText;
  const bool known = spec.TableType(type);
  // Both calls take the same branch, which keeps the two property lists alike. A format that is
  // named but not registered falls back to the base component.
  auto create = [&]() -> std::unique_ptr<TDravolinBaseComponent> {
    if (known && FindExportFormat(type) != nullptr) return CreateExporter(type);
    return std::make_unique<TDravolinBaseComponent>();
  };
  std::unique_ptr<TDravolinBaseComponent> component = create();
  const std::unique_ptr<TDravolinBaseComponent> fresh = create();
  // Only component is loaded; fresh must keep its defaults to serve as the reference.
  component->LoadSpecificationFromStrings(spec.Lines());

  out << "Specification: " << spec.Name() << '\n';
  out << "File:          " << spec.Path() << '\n';
  if (known)
    out << "Format:        " << FormatCommandName(type) << " - " << FormatDisplayName(type)
        << " (" << FormatStatus(type) << ")\n";
  else
    out << "Format:        none named\n";
  const std::string output = spec.OutputPath();
  if (output.empty())
    out << "Output:        none named (an export writes the source's name into the current folder)\n";
  else
    out << "Output:        " << output
        << (WouldReplace(output) ? " (exists: an export without -o replaces it only with --overwrite)" : "") << '\n';
  out << "Settings (those that differ from the defaults):\n";
  ListSettings(*component, *fresh, "", out);

  const TDVLColumns& columns = component->Columns();
  if (columns.Count() == 0) {
    out << "Columns: all fields of the source\n";
  } else {
    out << "Columns:\n";
    for (int i = 0; i < columns.Count(); ++i) {
      const TDVLColumn& c = columns[i];
      out << "  " << c.FieldName() << "  title \"" << c.Title().Caption() << "\"  width " << c.Width();
      if (!c.Visible()) out << "  hidden";
      out << '\n';
    }
  }
  ListLines("Header", component->Header(), out);
  ListLines("Footer", component->Footer(), out);
}

}  // namespace dvl::cmd
