/*
 * Saves an export component's settings as a text of key=value lines under section headings and
 * restores them from it. Saving runs from SaveSpecification through the stream to the string list;
 * loading runs the other way and ends in TDVLSpecValues, a flat lookup by key. Headings serve
 * readers only: loading ignores them, so a key that is to be read back must be unique across all
 * sections. Every key written here that should survive a round trip needs its counterpart in
 * LoadSpecificationFromStrings, with the same spelling and the same encoding of its value.
 */
#include "core/Dvlsave.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "core/Dvlutils.h"
#include "core/Exportds.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/OutputFiles.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

namespace {

constexpr const char* kDescription = "Dravolin: specification";
// Map indexes may have gaps; past this index the first gap ends the scan.
constexpr int kMaxMapGap = 150;

std::string B(bool v) { return v ? "1" : "0"; }
std::string I(std::int64_t v) { return IntToStr(v); }
// Values written through Hex or HexChar must be read back with Translate(..., false), its
// counterpart.
std::string Hex(std::string_view s) { return Translate(s, true); }
std::string HexChar(char c) { return Translate(std::string_view(&c, 1), true); }

// The running program's name, standing for the application title.
std::string ApplicationTitle() {
  // The error_code overload does not throw: where the link cannot be read, the title is simply
  // empty and saving goes on.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return ChangeFileExt(ExtractFileName(exe.string()), "");
}

// Alignment, background colour, font name, character set, font colour, size, style bits.
std::string FontRecord(TAlignment Alignment, TColor Color, const TFont& Font) {
  // The order of the seven fields is a contract with ApplyFontRecord, which finds them by
  // position. Alignment 0, colour 255, Arial, character set 0, font colour 0, size 10 and style
  // bits 1 give "0,255,Arial,0,0,10,1".
  return I(Alignment) + "," + I(Color) + "," + Font.Name() + "," + I(Font.Charset()) + "," +
         I(Font.Color()) + "," + I(Font.Size()) + "," + I(static_cast<std::int64_t>(Font.Style().ToBits()));
}

// Applies a font record; each field only when present and, for numbers, valid.
void ApplyFontRecord(const std::string& Record, TAlignment& Alignment, TColor& Color, TFont& Font) {
  if (Record.empty()) return;
  const std::vector<std::string> parts = SplitString(Record, ",");
  // False for a field that is missing or not a number, so a short record changes only the leading
  // settings and leaves the others as they were.
  const auto number = [&](std::size_t i, int& v) {
    return i < parts.size() && TryStrToInt(Trim(parts[i]), v);
  };
  int v = 0;
  // The range is checked before the cast, so a damaged file cannot put a value outside the
  // enumeration into the column.
  if (number(0, v) && v >= 0 && v <= EnumTypeInfo<TAlignment>().MaxValue())
    Alignment = static_cast<TAlignment>(v);
  if (number(1, v)) Color = v;
  if (parts.size() > 2 && !parts[2].empty()) Font.SetName(parts[2]);
  if (number(3, v) && v >= 0 && v <= 255) Font.SetCharset(static_cast<TFontCharset>(v));
  if (number(4, v)) Font.SetColor(v);
  if (number(5, v) && v > 0) Font.SetSize(v);
  // Admits four style bits, 0 to 15; a larger number leaves the style alone.
  if (number(6, v) && v >= 0 && v < 16) Font.SetStyle(TFontStyles::FromBits(static_cast<std::uint64_t>(v)));
}

// An enumeration read as its ordinal; false (value untouched) when not a number or out of range.
template <typename E>
bool EnumOrdinal(const TDVLSpecValues& spec, std::string_view key, E& value) {
  int v = 0;
  if (!spec.Int(key, v) || v < 0 || v > EnumTypeInfo<E>().MaxValue()) return false;
  value = static_cast<E>(v);
  return true;
}

}  // namespace

// ============================================================================ TDVLSpecValues

TDVLSpecValues::TDVLSpecValues(const TStrings& lines) {
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string line = lines[i];
    // Split at the first "=", so a value may contain more of them: "Map0=City = Town" has the key
    // MAP0 and the value "City = Town". Lines without one, such as headings and blank lines, are
    // passed over.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // try_emplace keeps the first value of a repeated key. Keys are stored in upper case and
    // looked up the same way, which makes them case-insensitive; values are kept untrimmed.
    FValues.try_emplace(UpperCase(std::string_view(line).substr(0, eq)), line.substr(eq + 1));
  }
}

std::string TDVLSpecValues::Value(std::string_view key) const {
  const auto it = FValues.find(UpperCase(key));
  // A missing key and a key with an empty value look the same here; Has tells them apart.
  return it == FValues.end() ? std::string() : it->second;
}

bool TDVLSpecValues::Has(std::string_view key) const { return FValues.count(UpperCase(key)) != 0; }

bool TDVLSpecValues::Int(std::string_view key, int& value) const {
  const std::string text = Trim(Value(key));
  int v = 0;
  // On failure value keeps what it held. Callers that reuse one variable for several keys must
  // therefore test the result before using it.
  if (text.empty() || !TryStrToInt(text, v)) return false;
  value = v;
  return true;
}

bool TDVLSpecValues::Float(std::string_view key, double& value) const {
  const std::string text = Trim(Value(key));
  double v = 0;
  if (text.empty() || !TryStrToFloat(text, v)) return false;
  value = v;
  return true;
}

// ============================================================================ dialogs

std::string SpecificationFileFilter() { return LanguageText(strESpecCaption) + "|*.DVL|" + LanguageText(strAllFiles); }

bool DVLOpenSaveFileDialog(void*, const std::string&, const std::string& Filter, const std::string& InitialDir,
                           const std::string& Title, std::string& FileName, bool IsOpen) {
  TFileDialogParams params;
  params.Title = Title;
  params.Filter = Filter;
  params.InitialDir = InitialDir;
  params.FileName = FileName;
  if (!params.FileName.empty()) {
    const char last = params.FileName.back();
    // A path that ends in a separator or a drive colon names no file, so a name is added:
    // "/specs/" is offered as "/specs/default".
    if (last == ':' || last == '\\' || last == '/') params.FileName += "default";
  }
  // A cancelled dialog returns before FileName is assigned, so the caller's name is unchanged.
  if (!UIServices().ExecuteFileDialog(IsOpen ? fdOpen : fdSave, params)) return false;
  FileName = params.FileName;
  return true;
}

TFormValues TfrmDVLSaveSpec::Values() const {
  return {{"Caption", Caption},         {"lblSpecName", lblSpecName}, {"edSpecName", edSpecName},
          {"lblFileName", lblFileName}, {"edFileName", edFileName},   {"btnOk", btnOk},
          {"btnCancel", btnCancel},     {"Filter", Filter}};
}

TModalResult TfrmDVLSaveSpec::ShowModal() {
  TFormValues values = Values();
  const TModalResult result = UIServices().ShowForm(FormName, values);
  // Only the two edit fields come back, and only after OK; captions and the filter go one way, to
  // the form. The keys must match those in Values().
  if (result == mrOk) {
    edSpecName = values["edSpecName"];
    edFileName = values["edFileName"];
  }
  return result;
}

void TfrmDVLSaveSpec::btnFileNameClick() {
  std::string name = edFileName;
  if (DVLOpenSaveFileDialog(nullptr, "dvl", Filter, "", "", name, false)) edFileName = name;
}

// ============================================================================ saving

void TDravolinBaseComponent::SaveSpecificationToStringList(TStrings& List, const std::string& SpecName) {
  List.BeginUpdate();
  // Whatever the caller had in the list is replaced, not added to.
  List.Clear();
  const auto add = [&](const std::string& key, const std::string& value) { List.Add(key + "=" + value); };
  const auto section = [&](const char* name) {
    // Puts a blank line between sections but none before the first.
    if (List.Count() > 0) List.Add("");
    List.Add(name);
  };

  section("[Common]");
  add("App", ApplicationTitle());
  add("Description", kDescription);
  add("Specification", SpecName);
  // Saved by name without the "te" prefix, teText as "Text"; loading puts the prefix back. The
  // other enumerations are saved as ordinals.
  add("TableType", EnumName(TableType()).substr(2));
  add("AddTitle", B(AddTitle()));
  add("BlankIfZero", B(BlankIfZero()));
  add("SourceFileName", FileName());
  add("SelectedRecord", B(SelectedRecord()));
  add("TableName", TableName());
  add("CharacterSet", I(CharacterSet()));
  add("SourceFileName", FileName());
  // Only the low 16 option bits are saved. Loading masks with the same value and replaces the
  // whole set, so both masks must change together.
  add("Options", I(static_cast<std::int64_t>(Options().ToBits() & 0xFFFF)));
  add("ExportIfEmpty", B(ExportIfEmpty()));
  add("RowsPerFile", I(RowsPerFile()));
  add("ActionAfterExport", I(ActionAfterExport()));

  section("[ExportStyle]");
  // Since enumerations go out as ordinals, reordering their enumerators would change the meaning
  // of specifications already saved.
  add("Style", I(ExportStyle().Style()));
  add("OddColor", I(ExportStyle().OddColor()));
  add("EvenColor", I(ExportStyle().EvenColor()));
  add("Layout", I(Layout()));

  section("[PageSetup]");
  const TDVLPageSetup& page = PageSetup();
  add("Measure", I(page.Measure()));
  add("UseDefault", B(page.UseDefault()));
  add("TopMargin", FloatToStr(page.TopMargin()));
  add("BottomMargin", FloatToStr(page.BottomMargin()));
  add("LeftMargin", FloatToStr(page.LeftMargin()));
  add("RightMargin", FloatToStr(page.RightMargin()));
  add("TableWidth", FloatToStr(page.TableWidth()));
  add("Orientation", I(page.Orientation()));

  section("[SendTo]");
  add("Recipient", SendTo().EMailRecipient);
  add("Subject", SendTo().EMailSubject);
  add("OpenDialog", B(SendTo().EMailOpenBeforeSend));

  section("[Mappings]");
  // "Count" also appears under [Header] and [Footer], and a lookup would find only this first one.
  // Loading does not use it and finds the end of each list by itself.
  add("Count", I(Columns().Count()));
  const int version = MappingVersion();
  // Numbers only the columns that are exported, while the Map keys number all of them. With three
  // columns, the second hidden and not exported, version 2 writes field 0 for Map0, an empty
  // caption for Map1 and field 1 for Map2.
  int exported = 0;
  for (int i = 0; i < Columns().Count(); ++i) {
    const TDVLColumn& column = Columns()[i];
    std::string caption;
    if (column.Visible() || Options().Contains(soExportInvisibleFields)) {
      if (version == 1)
        caption = LanguageText(strTextFieldName) + I(exported) + "-" + I(column.Width());
      else if (version == 2)
        caption = LanguageText(strField) + I(exported);
      else
        caption = column.Title().Caption();
      ++exported;
    }
    // A column left out of the export is written as "Name = " with nothing behind it; loading
    // takes the empty caption as the sign to make it invisible. The blanks around "=" are part of
    // the separator that loading searches for.
    add("Map" + I(i), column.FieldName() + " = " + caption);
  }

  if (Columns().Count() > 0) {
    section("[COLUMNS]");
    for (int i = 0; i < Columns().Count(); ++i) {
      const TDVLColumn& column = Columns()[i];
      // These three keys use the same index as the Map keys, which is how loading brings a column
      // and its formatting together again.
      add("Col" + I(i), FontRecord(column.Alignment(), column.Color(), column.Font()));
      add("ColTitle" + I(i), FontRecord(column.Title().Alignment(), column.Title().Color(), column.Title().Font()));
      add("Width" + I(i), I(column.Width()));
    }
  }

  section("[Header]");
  add("Count", I(Header().Count()));
  for (int i = 0; i < Header().Count(); ++i) add("Header" + I(i), Header()[i]);

  section("[Footer]");
  add("Count", I(Footer().Count()));
  for (int i = 0; i < Footer().Count(); ++i) add("Footer" + I(i), Footer()[i]);

  section("[Text]");
  add("FieldDelimiter", Hex(Separator()));
  add("TextQualifier", Hex(TextQualifier()));
  add("RecordSeparator", Hex(RecordSeparator()));
  add("Fixed", B(Fixed()));
  add("AutoFitColumns", B(AutoFitColumns()));
  // Counts the rows above the data: two header lines, a title row and a blank row after it give 4.
  // Loading reads neither RowFirst nor RowLast.
  int rowFirst = Header().Count();
  if (AddTitle()) {
    ++rowFirst;
    if (Options().Contains(soBlankRowAfterCaptions)) ++rowFirst;
  }
  add("RowFirst", I(rowFirst));
  add("RowLast", I(std::numeric_limits<std::int32_t>::max()));

  section("[DataFormat]");
  const TDVLDataFormats& formats = DataFormats();
  add("DateOrder", I(formats.DateOrder));
  // Separators are single characters passed through HexChar; readChar is the matching reader.
  add("DateSeparator", HexChar(formats.DateSeparator));
  add("TimeSeparator", HexChar(formats.TimeSeparator));
  add("ThousandSeparator", HexChar(formats.ThousandSeparator));
  add("DecimalSeparator", HexChar(formats.DecimalSeparator));
  add("CurrencyString", formats.CurrencyString);
  add("FourDigitYear", B(formats.FourDigitYear));
  add("LeadingZerosInDate", B(formats.LeadingZerosInDate));
  add("CustomDateTimeFormat", formats.CustomDateTimeFormat);
  add("BooleanTrue", formats.BooleanTrue);
  add("BooleanFalse", formats.BooleanFalse);
  add("UseRegionalSettings", B(formats.UseRegionalSettings));
  List.EndUpdate();
}

void TDravolinBaseComponent::SaveSpecificationToStream(TStream& Stream, const std::string& SpecName) {
  TStringList lines;
  SaveSpecificationToStringList(lines, SpecName);
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) {
    text += lines[i];
    text += "\r\n";
  }
  switch (CharacterSet()) {
    case csUnicode:
      // Written without a byte order mark, which SaveSpecification puts in front when it writes
      // the file. The UTF-8 branch adds its own.
      Stream.WriteString(Utf8ToUtf16LE(text));
      break;
    case csUTF8:
      // Marked, so that loading tells it from ANSI and no character is lost.
      Stream.WriteString(EncodeText(text, encUTF8, true));
      break;
    default:
      Stream.WriteString(Utf8ToAnsi(text));
      break;
  }
}

void TDravolinBaseComponent::SaveSpecification(const std::string& SpecName, const std::string& FileName,
                                               bool ShowDialog) {
  // Working copies, since the dialog may replace both names while the parameters are const.
  std::string specName = SpecName;
  std::string fileName = FileName;
  if (ShowDialog) {
    TfrmDVLSaveSpec form;
    form.Caption = LanguageText(strESpecCaption);
    form.lblSpecName = LanguageText(strESpecCaption);
    form.edSpecName = specName.empty() ? LanguageText(strESpecCaption) : specName;
    form.lblFileName = GetLanguageString(79);
    if (fileName.empty()) {
      const std::string dir = SpecificationDir().empty() ? ProgramDir() : SpecificationDir();
      fileName = dir + ".dvl";
    }
    form.edFileName = fileName;
    form.btnOk = GetLanguageString(11);
    form.btnCancel = GetLanguageString(12);
    form.Filter = SpecificationFileFilter();
    // A cancelled dialog saves nothing.
    if (form.ShowModal() != mrOk) return;
    specName = form.edSpecName;
    fileName = form.edFileName;
  }
  // Without a file name or a specification name nothing is written and neither event fires.
  if (fileName.empty() || specName.empty()) return;

  if (OnBeforeSaveSpecification) OnBeforeSaveSpecification(this, fileName);
  // The whole text is built in memory before the file is touched, so an exception while collecting
  // the settings leaves an existing specification as it was.
  TMemoryStream buffer;
  SaveSpecificationToStream(buffer, specName);
  CreateDirIfNotExists(fileName);
  // Only UTF-16 needs its mark here; adding one for UTF-8 as well would double the mark already in
  // the buffer.
  std::string bytes(CharacterSet() == csUnicode ? TextEncodingBOM(encUnicode) : std::string_view());
  bytes.append(buffer.View());
  WriteWholeFile(fileName, bytes);
  if (OnAfterSaveSpecification) OnAfterSaveSpecification(this, fileName);
}

// ============================================================================ loading

void TDravolinBaseComponent::LoadSpecificationFromStream(TStream& Stream) {
  TStringList lines;
  // encANSI is the encoding assumed for text that carries no mark.
  lines.SetText(DecodeText(Stream.ReadRemaining(), encANSI));
  LoadSpecificationFromStrings(lines);
}

// Absent keys are treated in two ways. Text and Boolean settings are assigned in any case, so a
// missing text key empties the setting; most numbers, enumerations and separator characters are
// assigned only when a valid value is found and otherwise keep what the component had. The
// columns, bands, header and footer are replaced as a whole.
void TDravolinBaseComponent::LoadSpecificationFromStrings(TStrings& lstSpec) {
  const TDVLSpecValues spec(lstSpec);
  int n = 0;
  double f = 0;

  SetFileName(spec.Value("SourceFileName"));
  SetTableName(spec.Value("TableName"));
  if (spec.Int("Options", n)) SetOptions(TDVOptions::FromBits(static_cast<std::uint64_t>(n) & 0xFFFF));
  SetExportIfEmpty(spec.Bool("ExportIfEmpty"));
  SetAddTitle(spec.Bool("AddTitle"));
  SetBlankIfZero(spec.Bool("BlankIfZero"));
  SetSelectedRecord(spec.Bool("SelectedRecord"));
  n = 0;
  // Unlike the other numbers, a missing or invalid row count resets the setting to 0 instead of
  // keeping the old one.
  SetRowsPerFile(spec.Int("RowsPerFile", n) ? n : 0);
  // The variable has no initial value; it may be read only because EnumOrdinal returned true. The
  // same holds for each enumeration below.
  if (TCharacterSet cs; EnumOrdinal(spec, "CharacterSet", cs)) SetCharacterSet(cs);
  if (TActionAfterExport ae; EnumOrdinal(spec, "ActionAfterExport", ae)) SetActionAfterExport(ae);
  // The file name keeps its extension when the type is the component's own already.
  const int type = EnumTypeInfo<TTableTypeExport>().ValueOf("te" + spec.Value("TableType"));
  // An unknown name gives a negative type and leaves the component's own in place.
  if (type >= 0 && type != TableType()) SetTableType(static_cast<TTableTypeExport>(type));

  if (TDVLStyle style; EnumOrdinal(spec, "Style", style)) ExportStyle().SetStyle(style);
  if (spec.Int("OddColor", n)) ExportStyle().SetOddColor(n);
  if (spec.Int("EvenColor", n)) ExportStyle().SetEvenColor(n);
  if (TDVLLayout layout; EnumOrdinal(spec, "Layout", layout)) SetLayout(layout);

  TDVLPageSetup& page = PageSetup();
  if (TDVLMeasure measure; EnumOrdinal(spec, "Measure", measure)) page.SetMeasure(measure);
  page.SetUseDefault(spec.Bool("UseDefault"));
  if (spec.Float("TopMargin", f)) page.SetTopMargin(static_cast<float>(f));
  if (spec.Float("BottomMargin", f)) page.SetBottomMargin(static_cast<float>(f));
  if (spec.Float("LeftMargin", f)) page.SetLeftMargin(static_cast<float>(f));
  if (spec.Float("RightMargin", f)) page.SetRightMargin(static_cast<float>(f));
  if (spec.Float("TableWidth", f)) page.SetTableWidth(static_cast<float>(f));
  if (TDVLOrientation orientation; EnumOrdinal(spec, "Orientation", orientation)) page.SetOrientation(orientation);

  SendTo().EMailRecipient = spec.Value("Recipient");
  SendTo().EMailSubject = spec.Value("Subject");
  SendTo().EMailOpenBeforeSend = spec.Bool("OpenDialog");

  Columns().Clear();
  // The specification has no keys for bands, so none remain after loading.
  Bands().Clear();
  for (int i = 0;; ++i) {
    const std::string map = spec.Value("Map" + I(i));
    if (map.empty()) {
      // Gaps are stepped over up to index 150, so Map0 and Map5 both load with nothing between
      // them. With Map0 to Map2 only, the scan looks up 3 to 150 in vain and stops at 151. Past
      // that index the maps must follow one another without a gap.
      if (i > kMaxMapGap) break;
      continue;
    }
    // Neither field nor caption: such an entry creates no column.
    if (map == " = ") continue;
    TDVLColumn& column = *Columns().Add();
    // The first " = " divides field from caption, and split + 3 steps over its three characters,
    // so "City = Town" gives the field City with the caption Town.
    const std::size_t split = map.find(" = ");
    if (split != std::string::npos) {
      column.SetFieldName(Trim(std::string_view(map).substr(0, split)));
      column.Title().SetCaption(Trim(std::string_view(map).substr(split + 3)));
    } else {
      column.SetFieldName(Trim(map));
    }
    // The counterpart of the empty caption that saving writes for a column left out: it returns
    // invisible, with its field name as the caption.
    if (column.Title().Caption().empty()) {
      column.Title().SetCaption(column.FieldName());
      column.SetVisible(false);
    }
    // Starts from the new column's own values, so fields missing from the record, or a missing
    // record, write the defaults back unchanged. The index is that of the Map key, which differs
    // from the column's position once a gap was skipped.
    TAlignment align = column.Alignment();
    TColor color = column.Color();
    ApplyFontRecord(spec.Value("Col" + I(i)), align, color, column.Font());
    column.SetAlignment(align);
    column.SetColor(color);
    align = column.Title().Alignment();
    color = column.Title().Color();
    ApplyFontRecord(spec.Value("ColTitle" + I(i)), align, color, column.Title().Font());
    column.Title().SetAlignment(align);
    column.Title().SetColor(color);
    if (spec.Int("Width" + I(i), n)) column.SetWidth(n);
  }

  const auto readLines = [&](TStrings& list, const char* key) {
    list.BeginUpdate();
    list.Clear();
    // Reads key0, key1 and so on up to the first that is missing or empty.
    for (int i = 0;; ++i) {
      const std::string line = spec.Value(key + I(i));
      if (line.empty()) break;
      list.Add(line);
    }
    list.EndUpdate();
  };
  readLines(Header(), "Header");
  readLines(Footer(), "Footer");

  SetSeparator(Translate(spec.Value("FieldDelimiter"), false));
  SetTextQualifier(Translate(spec.Value("TextQualifier"), false));
  SetRecordSeparator(Translate(spec.Value("RecordSeparator"), false));
  SetFixed(spec.Bool("Fixed"));
  SetAutoFitColumns(spec.Bool("AutoFitColumns"));

  TDVLDataFormats& formats = DataFormats();
  if (TDVLDateOrder order; EnumOrdinal(spec, "DateOrder", order)) formats.DateOrder = order;
  const auto readChar = [&](const char* key, char& c) {
    const std::string decoded = Translate(spec.Value(key), false);
    // An empty result keeps the current separator; of a longer one only the first character
    // counts.
    if (!decoded.empty()) c = decoded[0];
  };
  readChar("DateSeparator", formats.DateSeparator);
  readChar("TimeSeparator", formats.TimeSeparator);
  readChar("ThousandSeparator", formats.ThousandSeparator);
  readChar("DecimalSeparator", formats.DecimalSeparator);
  formats.CurrencyString = spec.Value("CurrencyString");
  formats.CustomDateTimeFormat = spec.Value("CustomDateTimeFormat");
  formats.BooleanTrue = spec.Value("BooleanTrue");
  formats.BooleanFalse = spec.Value("BooleanFalse");
  formats.FourDigitYear = spec.Bool("FourDigitYear");
  formats.LeadingZerosInDate = spec.Bool("LeadingZerosInDate");
  formats.UseRegionalSettings = spec.Bool("UseRegionalSettings");
}

void TDravolinBaseComponent::LoadSpecification(const std::string& strFileName) {
  std::string fileName = strFileName;
  // A dialog is shown only when no name was passed, and cancelling it leaves the component
  // untouched.
  if (fileName.empty() &&
      !DVLOpenSaveFileDialog(nullptr, "dvl", SpecificationFileFilter(), SpecificationDir(), LanguageText(strESpecCaption),
                             fileName, true))
    return;
  // A file that does not exist ends the call quietly, before either event fires.
  if (!FileExists(fileName)) return;
  if (OnBeforeLoadSpecification) OnBeforeLoadSpecification(this, fileName);
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadSpecificationFromStream(file);
  // Reached only when loading raised nothing, so the event tells of a specification applied to its
  // end.
  if (OnAfterLoadSpecification) OnAfterLoadSpecification(this, fileName);
}

}  // namespace dvl
