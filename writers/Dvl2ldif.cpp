/*
 * Writes one LDIF entry per data row. The dn line must stand first in an entry, but its field
 * values arrive with the cells, so WriteData collects attribute lines in FEntry and name values in
 * FDNValues, and EndEntry puts the entry together and writes it. FDNParts and FDNValues are
 * parallel lists, built by PrepareDNTemplate when CreateFileStream starts a run. Problems with the
 * template or with a row's name end in an EDVLLDIFException.
 */
#include "writers/Dvl2ldif.h"

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// Stricter than LDIF asks: besides control bytes and those above 0x7A it refuses ";", "=", "[",
// "]", "_" and "`". A value with one of them is still written correctly, but as base64: "a_b"
// becomes "YV9i".
bool IsSafeChar(unsigned char c) {
  return (c >= 0x20 && c <= 0x3A) || c == 0x3C || (c >= 0x3E && c <= 0x5A) || c == 0x5C || c == 0x5E ||
         (c >= 0x61 && c <= 0x7A);
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Comment lines for a text: "#" before each of its lines.
std::string CommentLines(std::string_view Text) {
  std::string out;
  std::size_t start = 0;
  while (start <= Text.size()) {
    std::size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    out += "#";
    out.append(Text.substr(start, end - start));
    out += "\r\n";
    if (end == Text.size()) break;
    // CR LF is one line break.
    start = end + ((Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ? 2 : 1);
    // A line break at the very end starts no further line: "a\r\n" gives one comment line, while
    // "a\r\n\r\nb" gives three, the middle one a bare "#". An empty text still gives one "#".
    if (start == Text.size()) break;
  }
  return out;
}

}  // namespace

bool LdifValueIsSafe(std::string_view Value) {
  if (Value.empty()) return true;
  const char first = Value.front();
  // A blank, ":" and "<" may stand inside a value but not at its start: after the name's colon, a
  // second colon announces base64, "<" a URL, and blanks are skipped by readers.
  if (first == ' ' || first == ':' || first == '<' || first == ';') return false;
  if (Value.back() == ' ') return false;
  for (const char c : Value)
    if (!IsSafeChar(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string LdifAttributeLine(std::string_view Name, std::string_view Value, bool ForceBase64) {
  std::string line(Name);
  if (!ForceBase64 && LdifValueIsSafe(Value)) {
    line += ':';
    line.append(Value);
  } else {
    // Text is UTF-8 inside the library, so the payload carries the UTF-8 bytes LDAP expects.
    line += "::";
    line += Encode64(Value);
  }
  return line;
}

// Puts a backslash before the characters that have a meaning in a distinguished name. "#1, a"
// becomes "\#1\, a", while "a#1" stays as it is, since "#" counts only in front and a blank only
// at either end.
std::string LdifEscapeDNValue(std::string_view Value) {
  std::string out;
  out.reserve(Value.size());
  for (std::size_t i = 0; i < Value.size(); ++i) {
    const char c = Value[i];
    switch (c) {
      case '\0':
        out += "\\00";
        continue;
      case '"': case '+': case ',': case ';': case '<': case '>': case '=': case '\\':
        out += '\\';
        break;
      case '#':
        if (i == 0) out += '\\';
        break;
      case ' ':
        if (i == 0 || i + 1 == Value.size()) out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

// LdifValueIsSafe cannot serve here: it refuses "=", which a distinguished name needs between type
// and value, so the dn lines would all turn into base64.
std::string LdifDNLine(std::string_view DN) {
  // RFC 2849's SAFE-STRING: ASCII without NUL, LF and CR, not starting with a blank, ":" or
  // "<"; a name that ends with a blank should be base64 too.
  bool safe = DN.empty() || (DN.front() != ' ' && DN.front() != ':' && DN.front() != '<' && DN.back() != ' ');
  for (std::size_t i = 0; safe && i < DN.size(); ++i) {
    const auto c = static_cast<unsigned char>(DN[i]);
    safe = c != 0 && c != '\n' && c != '\r' && c < 0x80;
  }
  return safe ? "dn:" + std::string(DN) : "dn::" + Encode64(DN);
}

std::string LdifAttributeName(std::string_view Name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < Name.size()) {
    const char c = Name[pos];
    if (IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-') {
      out.push_back(c);
      ++pos;
    } else {
      out.push_back('-');
      // Moves pos past the whole character, so "Größe" becomes "Gr--e", with two hyphens for two
      // letters and not four for their bytes.
      DecodeUtf8(Name, pos);  // one code point, one hyphen
    }
  }
  // An attribute name must begin with a letter, and "dn" would read as the start of an entry:
  // "2nd" becomes "x-2nd" and "DN" becomes "x-DN".
  if (out.empty() || !IsAsciiLetter(out.front()) || SameText(out, "dn")) out.insert(0, "x-");
  return out;
}

// ============================================================================ TDravolinToLDIF

TDravolinToLDIF::TDravolinToLDIF(TComponent* AOwner) : TDravolinToCellFile(AOwner) { SetTableType(teLDIF); }

std::string TDravolinToLDIF::Extension() { return ".LDIF"; }
bool TDravolinToLDIF::TitleIsSupported() { return false; }

void TDravolinToLDIF::ConvertForCharacterSet(std::string&) const {
  // LDAP values are UTF-8: cell texts stay as they are whatever CharacterSet says.
}

void TDravolinToLDIF::WriteString(std::string_view S) {
  // The whole file is UTF-8 (in practice ASCII: unsafe values are base64).
  WriteRawBytes(S);
}

void TDravolinToLDIF::CreateFileStream(const std::string& AFileName, int intCurFileNum) {
  // The template is checked at the start of the run, before the first file is created.
  if (intCurFileNum <= 0) {
    PrepareDNTemplate();
    // Later files of the same run keep the checked template and go on counting, so a record number
    // in a message refers to the whole run.
    FRecordNo = 0;
    FDetailNo = 0;
  }
  TDravolinToCellFile::CreateFileStream(AFileName, intCurFileNum);
}

void TDravolinToLDIF::PrepareDNTemplate() {
  FDNParts.clear();
  FDNValues.clear();
  if (FDNTemplate.empty()) return;
  const std::string quoted = "The DN template \"" + FDNTemplate + "\"";
  // Parsed into a local list and moved to FDNParts only after the checks, so a refused template
  // leaves no half-built parts behind.
  std::vector<TDNPart> parts;
  std::size_t pos = 0;
  while (pos < FDNTemplate.size()) {
    const std::size_t open = FDNTemplate.find('{', pos);
    // Text up to the next "{" is literal, a lone "}" included. "cn={NAME},dc=test" gives the parts
    // "cn=", the place NAME and ",dc=test".
    if (open != pos) {
      const std::size_t end = open == std::string::npos ? FDNTemplate.size() : open;
      parts.push_back({FDNTemplate.substr(pos, end - pos), false});
      pos = end;
      continue;
    }
    const std::size_t close = FDNTemplate.find('}', open + 1);
    if (close == std::string::npos)
      throw EDVLLDIFException(quoted + " has a \"{\" without its \"}\" (write a brace of the name as \\7B)");
    if (close == open + 1) throw EDVLLDIFException(quoted + " has an empty place \"{}\"");
    parts.push_back({FDNTemplate.substr(open + 1, close - open - 1), true});
    pos = close + 1;
  }
  if (LevelLayout(nullptr) == elTabularForm)
    throw EDVLLDIFException(quoted + " needs one row per record: the tabular layout cannot take it");
  // Detail rows become entries with names of their own, so a field in the template must be an
  // exported column at every level, not only in the main data.
  CheckDNPlaces(parts, Columns(), "");
  CheckDNPlaces(parts, DetailSources(), "");
  FDNParts = std::move(parts);
  FDNValues.assign(FDNParts.size(), TDNValue{});
}

void TDravolinToLDIF::CheckDNPlaces(const std::vector<TDNPart>& Parts, TDVLColumns& Columns, const std::string& Level) {
  std::string exported;
  for (int i = 0; i < Columns.Count(); ++i)
    if (IsExportedColumn(Columns[i])) exported += (exported.empty() ? "" : ", ") + Columns[i].FieldName();
  for (const TDNPart& part : Parts) {
    if (!part.IsPlace) continue;
    bool found = false;
    for (int i = 0; i < Columns.Count() && !found; ++i)
      found = IsExportedColumn(Columns[i]) && SameText(Columns[i].FieldName(), part.Text);
    if (!found)
      throw EDVLLDIFException("The DN template \"" + FDNTemplate + "\" names the field \"" + part.Text +
                              "\", which is not an exported column" + Level + " (those are: " + exported + ")");
  }
}

void TDravolinToLDIF::CheckDNPlaces(const std::vector<TDNPart>& Parts, TDVLDataLevels& Levels,
                                    const std::string& Parent) {
  for (int i = 0; i < Levels.Count(); ++i) {
    TDVLDataLevel& level = Levels[i];
    const std::string name =
        Parent + " of the detail level " + (level.Caption().empty() ? std::to_string(i + 1) : "\"" + level.Caption() + "\"");
    if (LevelLayout(&level) == elTabularForm)
      throw EDVLLDIFException("The DN template \"" + FDNTemplate + "\" needs one row per record: the tabular layout" +
                              name + " cannot take it");
    CheckDNPlaces(Parts, level.Columns(), name);
    // The level text grows with each step down, so that a message gives the whole path to the
    // level it is about.
    CheckDNPlaces(Parts, level.DetailSources(), name);
  }
}

void TDravolinToLDIF::WriteFileBegin() {
  TDravolinToCellFile::WriteFileBegin();
  FEntryOpen = false;
  FEntry.clear();
  WriteString(CommentLines("This LDIF file was generated by " + KeyGenerator() +
                           " and the LDIF destination handler."));
  WriteString("version: 1\r\n\r\n");
}

std::string TDravolinToLDIF::EntryDN() const {
  std::string dn;
  for (std::size_t i = 0; i < FDNParts.size(); ++i) {
    const TDNPart& part = FDNParts[i];
    if (!part.IsPlace) {
      dn += part.Text;
      continue;
    }
    const TDNValue& value = FDNValues[i];
    std::string fault;
    // An empty text is no fault and gives an empty name part. A cell that never came, a NULL and
    // bytes that are not UTF-8 raise the exception.
    if (!value.Given) fault = "has no value";
    else if (value.Null) fault = "is NULL";
    else if (!IsValidUtf8(value.Text)) fault = "is not text (its bytes are not UTF-8)";
    if (fault.empty()) {
      dn += LdifEscapeDNValue(value.Text);
      continue;
    }
    const std::string record = FEntryIsDetail ? "detail record " + std::to_string(FDetailNo) + " of record " +
                                                    std::to_string(FRecordNo)
                                              : "record " + std::to_string(FRecordNo);
    throw EDVLLDIFException("The field \"" + part.Text + "\" of the DN template " + fault + " in " + record +
                            ": the entry has no distinguished name");
  }
  return dn;
}

void TDravolinToLDIF::EndEntry() {
  if (!FEntryOpen) return;
  // Cleared before EntryDN, which may throw: a later call then does not try the same entry again.
  FEntryOpen = false;
  std::string text = LdifDNLine(FDNParts.empty() ? std::string() : EntryDN());
  text += "\r\nobjectclass: top\r\n";
  if (LdifValueIsSafe(FObjectClass))
    text += "objectclass: " + FObjectClass + "\r\n";
  else
    text += LdifAttributeLine("objectclass", FObjectClass, true) + "\r\n";
  text += FEntry;
  // The text already ends with a line break, so two blank lines follow the entry; LDIF needs at
  // least one between entries.
  text += "\r\n\r\n";
  FEntry.clear();
  WriteString(text);
}

void TDravolinToLDIF::WriteRowStart() {
  TDravolinToCellFile::WriteRowStart();
  if (!IsDataArea) return;
  // A detail row inside a master record: the master's entry ends first.
  EndEntry();
  FEntryIsDetail = Statistic().CurrentDetailLevel != nullptr;
  if (FEntryIsDetail) {
    ++FDetailNo;
  } else {
    ++FRecordNo;
    FDetailNo = 0;
  }
  // Without this, a field missing from the row would put the previous row's value into the name
  // instead of being reported.
  for (TDNValue& value : FDNValues) value = TDNValue{};
  FEntryOpen = true;
}

void TDravolinToLDIF::WriteRowEnd() {
  // For a master record with detail rows, the first of them already ended the entry, and this call
  // does nothing.
  if (IsDataArea) EndEntry();
  TDravolinToCellFile::WriteRowEnd();
}

std::string TDravolinToLDIF::ColumnName(int ACol) {
  const TDVLColumn* column = ExportedColumnAt(ACol);
  return column != nullptr ? column->FieldName() : std::string();
}

void TDravolinToLDIF::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  if (!IsDataArea) {
    // Header and footer lines belong to no entry.
    if (!AString.empty()) WriteString(CommentLines(AString));
    return;
  }
  const std::string fieldName = Field != nullptr ? Field->FieldName() : ColumnName(ACol);
  // The entry's name takes the value, empty or NULL as it is.
  for (std::size_t i = 0; i < FDNParts.size(); ++i) {
    // There is no break after a match, as the same field may stand at several places of the
    // template.
    if (!FDNParts[i].IsPlace || !SameText(FDNParts[i].Text, fieldName)) continue;
    FDNValues[i].Given = true;
    FDNValues[i].Null = Field != nullptr && Field->IsNull();
    FDNValues[i].Text = AString;
  }
  // NULL gives no attribute line, but it was noted for the name above, so EntryDN can still report
  // it.
  if (Field != nullptr && Field->IsNull()) return;
  // An empty text is a value of a text field; elsewhere an empty cell has nothing to say.
  if (AString.empty() && (Field == nullptr || CellType == ctBlank || !IsStringField(Field))) return;
  // A BLOB is written as base64 even if its bytes happen to look like plain text; an empty one
  // needs no encoding.
  FEntry += LdifAttributeLine(LdifAttributeName(fieldName), AString,
                              Field != nullptr && Field->IsBlob() && !AString.empty());
  FEntry += "\r\n";
}

void TDravolinToLDIF::Assign(const TPersistent& source) {
  TDravolinToCellFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDravolinToLDIF*>(&source); src != nullptr && src != this) {
    // Only the settings are taken over; the parsed parts are built anew from FDNTemplate when this
    // component starts a run.
    FObjectClass = src->FObjectClass;
    FDNTemplate = src->FDNTemplate;
  }
}

DVL_PUBLISHED(TDravolinToLDIF) {
  p.Str("ObjectClass", &TDravolinToLDIF::ObjectClass, &TDravolinToLDIF::SetObjectClass, "organization");
  p.Str("DNTemplate", &TDravolinToLDIF::DNTemplate, &TDravolinToLDIF::SetDNTemplate, "");
}

}  // namespace dvl
