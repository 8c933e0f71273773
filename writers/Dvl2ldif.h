// The LDIF writer (LDAP Data Interchange Format, RFC 2849): each exported row becomes an entry
// with a distinguished name (empty, or made by DNTemplate), the object classes "top" and
// ObjectClass, and one attribute line per value.
//
// LDIF has no NULL: a NULL value writes no attribute line. An empty text is a value and writes
// the attribute with an empty value ("name:", which RFC 2849 allows), so the two stay apart
// when the file is read. A cell that is blank without being NULL (BlankIfZero, a display
// format that gives nothing, a cell of a source without fields, which cannot tell NULL from
// empty text) writes no line either. Floats without a display format are written as their
// shortest text that reads back as the same double. Nothing is changed to fit the format, so
// nothing is counted in the change report here.
//
// LDAP values are UTF-8, so the file is written in UTF-8 whatever CharacterSet says. A value is
// written plain only when all its characters are in the safe set (blank to ":", "<", ">" to
// "Z", "\", "^", "a" to "z") and it neither starts with a blank, ":", "<" or ";" nor ends with a
// blank; every other value, and every BLOB value, is written as "name::" + base64 of its bytes.
// Lines are "name:value" (no blank after the colon, which RFC 2849 allows).
//
// Attribute names are made valid attribute descriptions (a letter, then letters, digits and
// hyphens): every other character (one code point) becomes "-", and a name that then does not
// start with a letter, or is "dn" (which starts an entry), gets the prefix "x-":
// "First Name" -> "First-Name", "Größe" -> "Gr--e", "1st" -> "x-1st", "" -> "x-".
//
// Distinguished names: with an empty DNTemplate (the default) every entry has the empty name
// ("dn:"). Otherwise the template is the name of each entry, written as an RFC 4514 string,
// such as "uid={Login},ou=people,dc=example,dc=org": its text stands as written, and every
// place "{Field}" takes the value of that field in the entry's record, the text the entry's
// attribute of that field carries. Places name fields by their field name (not the column
// caption, which is translated and follows soUseFieldNameAsCaption), in any case, and must
// name exported columns of every level that writes entries (the master and each detail
// level), checked before the file is created. A value is escaped as RFC 4514 requires: "\"
// before '"', "+", ",", ";", "<", ">", "=" and "\", before a leading "#" or blank and before a
// trailing blank, and NUL as "\00"; other characters, non-ASCII ones included, stay as UTF-8.
// A NULL value (an empty text is a value) or bytes that are not UTF-8 in a place are an
// error naming the record and the field. The line is "dn:" + name when the name is an RFC
// 2849 SAFE-STRING (ASCII without NUL, CR and LF, not starting with a blank, ":" or "<") that
// does not end with a blank, else "dn::" + base64 of its UTF-8 bytes. A "{" without its "}"
// and an empty place "{}" are errors; to write a brace into the name, escape it as "\7B" or
// "\7D". The tabular layout, which writes a row per column, cannot take a template.
//
// Title rows are not written (TitleIsSupported is False): a row of captions would be imported
// as an entry of its own. Header and footer lines, which belong to no entry, are written as comment lines "#text"
// (each line of a multi-line text with its own "#"), like the generator line at the top.
//
// Streaming: the attribute lines of the entry being written are held until it ends (its
// name comes first and takes values of its later cells); nothing else is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "writers/Dvl2cell.h"

namespace dvl {

// A DNTemplate that cannot be used, or a record whose values cannot make the name.
DVL_DECLARE_EXCEPTION(EDVLLDIFException, Exception);

// The value may be written as a plain LDIF value (see above).
bool LdifValueIsSafe(std::string_view Value);
// The attribute line "Name:value" or "Name::base64" of a value (without the line end).
std::string LdifAttributeLine(std::string_view Name, std::string_view Value, bool ForceBase64);
// The valid attribute description made of a name (see above).
std::string LdifAttributeName(std::string_view Name);
// A value escaped for an RFC 4514 distinguished name (see above).
std::string LdifEscapeDNValue(std::string_view Value);
// The "dn:" line of a distinguished name (without the line end): plain or base64 (see above).
std::string LdifDNLine(std::string_view DN);

class TDravolinToLDIF : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToLDIF, TDravolinToCellFile)

 public:
  explicit TDravolinToLDIF(TComponent* AOwner = nullptr);

  // The structural object class of the entries ("organization").
  const std::string& ObjectClass() const { return FObjectClass; }
  void SetObjectClass(const std::string& value) { FObjectClass = value; }
  // The distinguished name of the entries with "{Field}" places; empty: the empty name.
  const std::string& DNTemplate() const { return FDNTemplate; }
  void SetDNTemplate(const std::string& value) { FDNTemplate = value; }

  std::string Extension() override;
  void CreateFileStream(const std::string& AFileName, int intCurFileNum) override;
  bool TitleIsSupported() override;
  bool WritesExactNumbers() const override { return true; }
  void WriteString(std::string_view S) override;
  void WriteFileBegin() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // Copies ObjectClass and DNTemplate from another LDIF writer, after the base settings.
  void Assign(const TPersistent& source) override;

 private:
  // A piece of the template: text as written, or a place naming a field.
  struct TDNPart {
    std::string Text;
    bool IsPlace = false;
  };
  // The value of a place in the open entry.
  struct TDNValue {
    std::string Text;
    bool Given = false, Null = false;
  };

  void ConvertForCharacterSet(std::string& AString) const override;
  std::string ColumnName(int ACol);
  // Parses DNTemplate and checks its places against the exported columns of every level.
  void PrepareDNTemplate();
  void CheckDNPlaces(const std::vector<TDNPart>& Parts, TDVLColumns& Columns, const std::string& Level);
  void CheckDNPlaces(const std::vector<TDNPart>& Parts, TDVLDataLevels& Levels, const std::string& Parent);
  // The name of the open entry from the template and the values of its record.
  std::string EntryDN() const;
  // Writes the open entry (its name, object classes and attribute lines) and its blank lines.
  void EndEntry();

  std::string FObjectClass = "organization";
  std::string FDNTemplate;
  bool FEntryOpen = false;
  std::string FEntry;                 // the attribute lines of the open entry
  std::vector<TDNPart> FDNParts;      // the template of the run; empty without one
  std::vector<TDNValue> FDNValues;    // per part: the value of the open entry's place
  int FRecordNo = 0;                  // master records of the run so far
  int FDetailNo = 0;                  // detail entries since the current master record
  bool FEntryIsDetail = false;
};

}  // namespace dvl
