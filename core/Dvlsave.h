// Specification files (".dvl"): a whole export set-up saved under a name as key=value lines
// with bracketed section lines, and loaded back by key.
//
// The operations belong to TDravolinBaseComponent (declared in core/Exportds.h, implemented
// in core/Dvlsave.cpp): SaveSpecificationToStringList builds the lines, SaveSpecificationToStream
// encodes them in the component's character set, SaveSpecification writes a file (optionally
// after the save dialog); LoadSpecificationFromStream decodes a stream into lines and
// LoadSpecificationFromStrings applies them, LoadSpecification reads a file (optionally after
// an open dialog).
//
// Subclasses add their own settings by overriding the two virtual string-list operations:
// SaveSpecificationToStringList calls the inherited one and appends its own section after
// [DataFormat] (an empty line, "[SQL]", its keys); LoadSpecificationFromStrings calls the
// inherited one and reads its keys with TDVLSpecValues. Streams and files go through these two,
// so an override serves every entry point.
//
// This file also holds the save dialog (TfrmDVLSaveSpec) and the open/save file dialog helper;
// both run through the UI services (platform/ui), so headless programs answer them with
// presets and the Qt layer shows real forms.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/StringList.h"
#include "platform/ui/UIServices.h"

namespace dvl {

// The values of a specification's lines by key: the first line whose text before its first
// "=" equals the key, ignoring case; section lines and lines without "=" are not keys.
class TDVLSpecValues {
 public:
  explicit TDVLSpecValues(const TStrings& lines);

  // The value, empty when the key is missing.
  std::string Value(std::string_view key) const;
  bool Has(std::string_view key) const;
  // Exactly "1".
  bool Bool(std::string_view key) const { return Value(key) == "1"; }
  // The value as an integer; false (value untouched) when it is missing or not a number.
  bool Int(std::string_view key, int& value) const;
  // A float in the current locale; false (value untouched) when missing or not a number.
  bool Float(std::string_view key, double& value) const;

 private:
  std::unordered_map<std::string, std::string> FValues;  // key upper-cased (ASCII)
};

// The file filter of specification dialogs: "Export specification|*.DVL|All files (*.*)|*.*"
// from the current language texts.
std::string SpecificationFileFilter();

// An open (IsOpen) or save dialog through the UI services. A FileName that ends with ":",
// "\" or "/" (a folder) gets "default" appended first. On confirmation FileName receives the
// chosen name and the result is True. DefaultExt is accepted for callers' convenience but not
// applied: the user's name is taken as typed. ParentHandle is not used here.
bool DVLOpenSaveFileDialog(void* ParentHandle, const std::string& DefaultExt, const std::string& Filter,
                           const std::string& InitialDir, const std::string& Title, std::string& FileName,
                           bool IsOpen);

// The small modal form that asks for a specification's name and file. ShowModal hands its
// fields to UIServices().ShowForm under FormName, with the field names below as keys, and
// reads edSpecName and edFileName back when the form closes with mrOk.
class TfrmDVLSaveSpec {
 public:
  static constexpr const char* FormName = "TfrmDVLSaveSpec";

  std::string Caption;
  std::string lblSpecName;  // label texts
  std::string edSpecName;   // edit box texts
  std::string lblFileName;
  std::string edFileName;
  std::string btnOk = "&OK";  // button captions
  std::string btnCancel = "&Cancel";
  std::string Filter;         // of the "..." button's save dialog

  TModalResult ShowModal();
  // The "..." button: a save dialog (default extension "dvl", Filter, the file box's text);
  // the chosen name goes into edFileName.
  void btnFileNameClick();

  TFormValues Values() const;
};

}  // namespace dvl
