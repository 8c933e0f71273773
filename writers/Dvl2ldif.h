// The LDIF writer (LDAP Data Interchange Format, RFC 2849): each exported row becomes an entry
// with an empty distinguished name, the object classes "top" and ObjectClass, and one
// attribute line per non-empty value.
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
// Title rows are not written (TitleIsSupported is False): a row of captions would be imported
// as an entry of its own. Header and footer lines, which belong to no entry, are written as comment lines "#text"
// (each line of a multi-line text with its own "#"), like the generator line at the top.
#pragma once

#include <string>
#include <string_view>

#include "writers/Dvl2cell.h"

namespace dvl {

// The value may be written as a plain LDIF value (see above).
bool LdifValueIsSafe(std::string_view Value);
// The attribute line "Name:value" or "Name::base64" of a value (without the line end).
std::string LdifAttributeLine(std::string_view Name, std::string_view Value, bool ForceBase64);
// The valid attribute description made of a name (see above).
std::string LdifAttributeName(std::string_view Name);

class TDravolinToLDIF : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToLDIF, TDravolinToCellFile)

 public:
  explicit TDravolinToLDIF(TComponent* AOwner = nullptr);

  // The structural object class of the entries ("organization").
  const std::string& ObjectClass() const { return FObjectClass; }
  void SetObjectClass(const std::string& value) { FObjectClass = value; }

  std::string Extension() override;
  bool TitleIsSupported() override;
  void WriteString(std::string_view S) override;
  void WriteFileBegin() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // Copies ObjectClass from another LDIF writer, after the base settings.
  void Assign(const TPersistent& source) override;

 private:
  void ConvertForCharacterSet(std::string& AString) const override;
  std::string ColumnName(int ACol);
  // Ends the open entry with its blank lines.
  void EndEntry();

  std::string FObjectClass = "organization";
  bool FEntryOpen = false;
};

}  // namespace dvl
