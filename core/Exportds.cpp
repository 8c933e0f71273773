/*
 * Implements the settings and shared helpers that exporters build on: styles, statistics, mail
 * settings, date and number formats, and two component layers. TDVLCustomBaseComponent turns a
 * field into cell text and a cell type, answers system values and counts title rows;
 * TDravolinBaseComponent adds the data sources, file name and grid selection. Each DVL_PUBLISHED
 * block lists a class's properties with their accessors and defaults. The cell helpers read the
 * component's options and formats, while GetSysValue reads the position and counts held in
 * FStatistic. Assign runs from the base layer to the derived one, and that order matters because
 * setting the table type rewrites the file name.
 */
#include "core/Exportds.h"

#include <array>

#include "core/Dvldatalevel.h"
#include "core/Dvlutils.h"
#include "engine/Dvlengdb.h"
#include "engine/Dvlengww.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"
#include "platform/controls/Controls.h"
#include "platform/controls/DBGrids.h"
#include "platform/ui/UIServices.h"

namespace dvl {

// ----------------------------------------------------------------------------- globals

const TExportFormatTypes AllFormats = TExportFormatTypes::FromBits(0x01FFFFFE);

// Indexed by the character set value, so the entries must keep the order of that enum and end with
// csUnicode.
const char* const arrCharacterSet[csUnicode + 1] = {
    "ANSI (Windows)", "ASCII (MS DOS)", "EBCDIC (IBM mainframe)", "UTF-8", "Unicode",
};

// Indexed by TDVLStyle. SetStyle reads it without a range check, so a new style needs a row here
// at its own position.
const TDVLStyleColors arrStyleColor[esWheat + 1] = {
    {clWindow, clWindow},      // esNormal
    {cl3DLight, clWindow},     // esPriceList
    {0x00FFFBF0, clWindow},    // esMSMoney
    {0x00CFDFDF, 0x00A0BFBF},  // esBrick
    {0x00B8CCD8, 0x00688CA0},  // esDesert
    {0x00A8B090, 0x00788058},  // esEggplant
    {0x00D8A8B0, 0x00B05058},  // esLilac
    {0x00A8D8EB, 0x0048A8C8},  // esMaple
    {0x00B8C088, 0x00889048},  // esMarine
    {0x00B8B0D0, 0x007060A0},  // esRose
    {0x00A8C8A0, 0x00689858},  // esSpruce
    {0x00A0E0E0, 0x0040BCC0},  // esWheat
};

// Copied into KeyGenerator when a component is constructed, so a later change reaches only
// components made after it.
std::string GeneratorVer = "Dravolin 5.0 (b75)";

// ----------------------------------------------------------------------------- TDravolinStyle

DVL_PUBLISHED(TDravolinStyle) {
  // Setting Style overwrites both colours, so it is listed before them: colours applied after it
  // survive as custom values.
  p.Enum("Style", &TDravolinStyle::Style, &TDravolinStyle::SetStyle, esNormal);
  p.Color("OddColor", &TDravolinStyle::OddColor, &TDravolinStyle::SetOddColor);
  p.Color("EvenColor", &TDravolinStyle::EvenColor, &TDravolinStyle::SetEvenColor);
}

void TDravolinStyle::SetStyle(TDVLStyle value) {
  // Setting the current style again changes nothing, so colours customised since then are kept.
  if (value == FStyle) return;
  FStyle = value;
  FOddColor = arrStyleColor[value].OddColor;
  FEvenColor = arrStyleColor[value].EvenColor;
}

void TDravolinStyle::Assign(const TPersistent& source) {
  if (const auto* src = dynamic_cast<const TDravolinStyle*>(&source)) {
    // The style goes first because SetStyle loads the table colours; the two lines after it then
    // put back any custom colours of the source.
    SetStyle(src->FStyle);
    FOddColor = src->FOddColor;
    FEvenColor = src->FEvenColor;
    return;
  }
  TPersistent::Assign(source);
}

// ----------------------------------------------------------------------------- TDVLStatistic

DVL_PUBLISHED(TDVLStatistic) {
  p.Int("TotalCount", &TDVLStatistic::TotalCount).NotStored();
  p.Int("TotalErrors", &TDVLStatistic::TotalErrors).NotStored();
  p.Int("UpdateStep", &TDVLStatistic::UpdateStep, nullptr, 1);
  p.Enum("Result", &TDVLStatistic::Result).NotStored();
  p.Int("CurrentRowHeight", &TDVLStatistic::CurrentRowHeight);
}

// Copies the counts and the reported changes. The current row, column and data level and the
// FailOnChange switch are not taken over and stay this object's own.
void TDVLStatistic::Assign(const TPersistent& source) {
  if (const auto* src = dynamic_cast<const TDVLStatistic*>(&source)) {
    TotalCount = src->TotalCount;
    TotalErrors = src->TotalErrors;
    RecordsWritten = src->RecordsWritten;
    UpdateStep = src->UpdateStep;
    Result = src->Result;
    Changes = src->Changes;
    FirstChanges = src->FirstChanges;
    return;
  }
  TPersistent::Assign(source);
}

// Records one value that could not be written as it was. The position comes from CurrentRow,
// CurrentCol and CurrentDataLevel, so the caller must have set these for the cell before it
// reports.
void TDVLStatistic::ReportChange(TDVLChangeKind Kind, std::string_view Detail) {
  ++Changes[Kind];
  // Only the first MaxReportedChanges are kept in detail, which bounds the memory of a large
  // export; the counts in Changes go on beyond that.
  if (FirstChanges.size() < static_cast<std::size_t>(MaxReportedChanges))
    FirstChanges.push_back({Kind, CurrentRow, CurrentCol, CurrentDataLevel, std::string(Detail)});
  // Thrown after the change is recorded, so the statistic already includes the value that stopped
  // the export. Positions are held from 0 and shown from 1: row 0, column 2 reads "row 1, column
  // 3".
  if (FailOnChange)
    throw EDVLChangedValueException("a value could not be written exactly (" + ChangeKindText(Kind) + ") at row " +
                                    IntToStr(CurrentRow + 1) + ", column " + IntToStr(CurrentCol + 1) +
                                    (Detail.empty() ? std::string() : ": " + std::string(Detail)));
}

int TDVLStatistic::TotalChanges() const {
  int total = 0;
  for (int n : Changes) total += n;
  return total;
}

// Counts and details are cleared together, since ChangeSummary takes its totals from one and the
// first position from the other.
void TDVLStatistic::ClearChanges() {
  Changes.fill(0);
  FirstChanges.clear();
}

// The phrases are written to follow a number in ChangeSummary, or to stand in brackets in the
// message of ReportChange, so they have no subject and no full stop.
std::string ChangeKindText(TDVLChangeKind Kind) {
  switch (Kind) {
    case chRepairedUTF8: return "with invalid UTF-8 repaired";
    case chNotInCharacterSet: return "with characters outside the character set replaced";
    case chControlCharacter: return "with control characters the format cannot hold replaced";
    case chCutToLimit: return "cut to a limit of the format";
    case chWrittenAsText: return "written as text (not of the column's type)";
  }
  // Reached only by a value outside the listed kinds.
  return "changed";
}

// Builds one sentence from the counts, empty when nothing changed. Two values cut, the first at
// row 0 and column 2, give "2 values were changed: 2 cut to a limit of the format (first at row 1,
// column 3)".
std::string TDVLStatistic::ChangeSummary() const {
  const int total = TotalChanges();
  if (total == 0) return {};
  std::string text = IntToStr(total) + (total == 1 ? " value was" : " values were") + " changed: ";
  bool first = true;
  for (int k = 0; k < DVLChangeKindCount; ++k) {
    // Kinds that did not occur are skipped, and the flag below puts a comma only between kinds
    // that are shown.
    if (Changes[k] == 0) continue;
    if (!first) text += ", ";
    first = false;
    text += IntToStr(Changes[k]) + " " + ChangeKindText(static_cast<TDVLChangeKind>(k));
  }
  if (!FirstChanges.empty()) {
    const TDVLChange& c = FirstChanges.front();
    text += " (first at row " + IntToStr(c.Row + 1) + ", column " + IntToStr(c.Col + 1);
    // Level 0 is the main data and is not mentioned; only detail levels are named.
    if (c.DataLevel > 0) text += " of detail level " + IntToStr(c.DataLevel);
    text += ")";
  }
  return text;
}

// ----------------------------------------------------------------------------- TDVLSendTo

DVL_PUBLISHED(TDVLSendTo) {
  p.Str("EMailRecipient", &TDVLSendTo::EMailRecipient);
  p.Str("EMailCC", &TDVLSendTo::EMailCC);
  p.Str("EMailBCC", &TDVLSendTo::EMailBCC);
  p.Str("EMailSubject", &TDVLSendTo::EMailSubject);
  p.Str("EMailBody", &TDVLSendTo::EMailBody);
  p.Bool("EMailOpenBeforeSend", &TDVLSendTo::EMailOpenBeforeSend, nullptr, true);
}

void TDVLSendTo::Assign(const TPersistent& source) {
  if (const auto* src = dynamic_cast<const TDVLSendTo*>(&source)) {
    EMailRecipient = src->EMailRecipient;
    EMailCC = src->EMailCC;
    EMailBCC = src->EMailBCC;
    EMailSubject = src->EMailSubject;
    EMailBody = src->EMailBody;
    EMailOpenBeforeSend = src->EMailOpenBeforeSend;
    return;
  }
  TPersistent::Assign(source);
}

// ----------------------------------------------------------------------------- TDVLDataFormats

DVL_PUBLISHED(TDVLDataFormats) {
  p.Enum("DateOrder", &TDVLDataFormats::DateOrder, nullptr, doMDY);
  p.Char("DateSeparator", &TDVLDataFormats::DateSeparator);
  p.Char("TimeSeparator", &TDVLDataFormats::TimeSeparator);
  p.Bool("FourDigitYear", &TDVLDataFormats::FourDigitYear);
  p.Bool("LeadingZerosInDate", &TDVLDataFormats::LeadingZerosInDate);
  p.Char("ThousandSeparator", &TDVLDataFormats::ThousandSeparator);
  p.Char("DecimalSeparator", &TDVLDataFormats::DecimalSeparator);
  p.Str("CurrencyString", &TDVLDataFormats::CurrencyString);
  p.Str("CustomDateTimeFormat", &TDVLDataFormats::CustomDateTimeFormat);
  p.Str("BooleanTrue", &TDVLDataFormats::BooleanTrue);
  p.Str("BooleanFalse", &TDVLDataFormats::BooleanFalse);
  p.Bool("UseRegionalSettings", &TDVLDataFormats::UseRegionalSettings);
}

namespace {

// The date order of a short date pattern: the first letter of each of its three parts.
TDVLDateOrder DateOrderOf(const std::string& shortDateFormat, char dateSeparator) {
  // Upper case makes "dd/mm" and "DD/MM" compare alike. An empty pattern gives month, day, year,
  // as does every other pattern that cannot be read below.
  const std::string f = UpperCase(shortDateFormat);
  if (f.empty()) return doMDY;
  // In a pattern "/" stands for the date separator; the machine's own character may also
  // stand there literally.
  auto isSeparator = [dateSeparator](char c) { return c == '/' || (dateSeparator != '\0' && c == dateSeparator); };
  // The first part starts at the first character; each later one starts right after a separator.
  // For "DD/MM/YYYY" the scan stops at 2 and takes M at 3, then stops at 5 and takes Y at 6,
  // giving "DMY".
  char parts[3] = {f[0], 0, 0};
  std::size_t pos = 0;
  for (int k = 1; k < 3; ++k) {
    while (pos < f.size() && !isSeparator(f[pos])) ++pos;
    // Fewer than three parts, or nothing after the last separator, ends the search before a read
    // past the end.
    if (pos + 1 >= f.size()) return doMDY;
    parts[k] = f[++pos];
  }
  const std::string_view triple(parts, 3);
  if (triple == "DMY") return doDMY;
  if (triple == "DYM") return doDYM;
  if (triple == "MDY") return doMDY;
  if (triple == "MYD") return doMYD;
  if (triple == "YMD") return doYMD;
  if (triple == "YDM") return doYDM;
  return doMDY;
}

}  // namespace

// Takes a snapshot of the process's format settings; later changes there are not followed. The
// boolean words are not regional and stay as they are.
void TDVLDataFormats::LoadRegionalSettings() {
  const TFormatSettings& fs = FormatSettings();
  DateSeparator = fs.DateSeparator;
  TimeSeparator = fs.TimeSeparator;
  DecimalSeparator = fs.DecimalSeparator;
  ThousandSeparator = fs.ThousandSeparator;
  CurrencyString = fs.CurrencyString;
  // A custom format would override the order and separators loaded here, so it is dropped.
  CustomDateTimeFormat.clear();
  DateOrder = DateOrderOf(fs.ShortDateFormat, fs.DateSeparator);
  const std::string upper = UpperCase(fs.ShortDateFormat);
  // Four Y in a row are needed: "dd/mm/yy" leaves this false.
  FourDigitYear = upper.find("YYYY") != std::string::npos;
  // The day alone decides, and GetDateFormat then applies the result to the month too.
  LeadingZerosInDate = upper.find("DD") != std::string::npos;
}

// A zero character means no separator. It must give an empty string, not a string holding a zero
// byte, so that the parts join directly, as in YYYYMMDD.
std::string TDVLDataFormats::GetDTSeparator(char value) {
  if (value == '\0') return {};
  return std::string(1, value);
}

// A custom format replaces everything else. Otherwise the three parts are joined in DateOrder: day
// first, with ".", leading zeros and a four-digit year, gives "DD.MM.YYYY"; without zeros and four
// digits it gives "D.M.Y".
std::string TDVLDataFormats::GetDateFormat() const {
  if (!CustomDateTimeFormat.empty()) return AnsiUpperCase(CustomDateTimeFormat);
  const std::string sep = GetDTSeparator(DateSeparator);
  auto part = [this](char letter) {
    std::string s(LeadingZerosInDate ? 2 : 1, letter);
    // The year becomes four letters whether it started as one or two, so FourDigitYear wins over
    // LeadingZerosInDate.
    if (letter == 'Y' && FourDigitYear) s.resize(4, 'Y');
    return s;
  };
  // The entries follow the order of TDVLDateOrder and must change with it. A value beyond doMYD
  // falls back to month, day, year.
  static constexpr const char* kOrder[] = {"MDY", "DMY", "YMD", "YDM", "DYM", "MYD"};
  const char* order = kOrder[DateOrder <= doMYD ? DateOrder : doMDY];
  return part(order[0]) + sep + part(order[1]) + sep + part(order[2]);
}

std::string TDVLDataFormats::GetTimeFormat() const {
  const std::string sep = GetDTSeparator(TimeSeparator);
  // Minutes are NN because MM means the month in these patterns.
  return "HH" + sep + "NN" + sep + "SS";
}

std::string TDVLDataFormats::GetDateTimeFormat() const {
  // A custom format stands for date and time together, so no time part is added to it.
  if (!CustomDateTimeFormat.empty()) return AnsiUpperCase(CustomDateTimeFormat);
  return GetDateFormat() + " " + GetTimeFormat();
}

// True only when the separate settings produce "YYYY-MM-DD HH:NN:SS". A custom format gives false
// even if it spells the same pattern, because its text is not examined.
bool TDVLDataFormats::IsISO8601() const {
  return CustomDateTimeFormat.empty() && DateOrder == doYMD && DateSeparator == '-' && TimeSeparator == ':' &&
         FourDigitYear && LeadingZerosInDate;
}

void TDVLDataFormats::Assign(const TPersistent& source) {
  if (const auto* src = dynamic_cast<const TDVLDataFormats*>(&source)) {
    DateOrder = src->DateOrder;
    DateSeparator = src->DateSeparator;
    TimeSeparator = src->TimeSeparator;
    FourDigitYear = src->FourDigitYear;
    LeadingZerosInDate = src->LeadingZerosInDate;
    ThousandSeparator = src->ThousandSeparator;
    DecimalSeparator = src->DecimalSeparator;
    CurrencyString = src->CurrencyString;
    CustomDateTimeFormat = src->CustomDateTimeFormat;
    BooleanTrue = src->BooleanTrue;
    BooleanFalse = src->BooleanFalse;
    UseRegionalSettings = src->UseRegionalSettings;
    return;
  }
  TPersistent::Assign(source);
}

// ----------------------------------------------------------------------------- TDVLCustomBaseComponent

DVL_PUBLISHED(TDVLCustomBaseComponent) {
  using C = TDVLCustomBaseComponent;
  p.Set("Options", &C::Options, &C::SetOptions, DefaultDVOptions);
  p.Str("TitleStatus", &C::TitleStatus, &C::SetTitleStatus, strExporting);
  p.Enum("CharacterSet", &C::CharacterSet, &C::SetCharacterSet, csUnicode).NotStored();
  p.Bool("AddUTF8BOM", &C::AddUTF8BOM, &C::SetAddUTF8BOM, true);
  p.Int("RowsPerFile", &C::RowsPerFile, &C::SetRowsPerFile, 0).NotStored();
  p.Bool("RightToLeft", &C::RightToLeft, &C::SetRightToLeft, false);
  p.Bool("SelectedRecord", &C::SelectedRecord, &C::SetSelectedRecord, false);
  p.Bool("AddTitle", &C::AddTitle, &C::SetAddTitle, false).NotStored();
  p.Str("KeyGenerator", &C::KeyGenerator, &C::SetKeyGenerator, GeneratorVer);
  p.Bool("AnimatedStatus", &C::AnimatedStatus, &C::SetAnimatedStatus, true);
  p.Bool("BlankIfZero", &C::BlankIfZero, &C::SetBlankIfZero, false);
  p.Strings("Header", [](C& c) -> TStrings& { return c.Header(); }).NotStored();
  p.Strings("Footer", [](C& c) -> TStrings& { return c.Footer(); }).NotStored();
  p.Object("ExportStyle", [](C& c) -> TDravolinStyle& { return c.ExportStyle(); }).NotStored();
  p.Object("DataFormats", [](C& c) -> TDVLDataFormats& { return c.DataFormats(); });
  p.Object("SendTo", [](C& c) -> TDVLSendTo& { return c.SendTo(); });
  p.Bool("ExportIfEmpty", &C::ExportIfEmpty, &C::SetExportIfEmpty, true);
  p.Object("PageSetup", [](C& c) -> TDVLPageSetup& { return c.PageSetup(); }).NotStored();
  p.Str("Separator", &C::Separator, &C::SetSeparator, "\t").NotStored();
  p.Str("TextQualifier", &C::TextQualifier, &C::SetTextQualifier).NotStored();
  p.Str("RecordSeparator", &C::RecordSeparator, &C::SetRecordSeparator, "\r\n").NotStored();
  p.Bool("Fixed", &C::Fixed, &C::SetFixed, false).NotStored();
  p.Bool("AutoFitColumns", &C::AutoFitColumns, &C::SetAutoFitColumns, false).NotStored();
  p.Str("TableName", &C::TableName, &C::SetTableName).NotStored();
  p.Object("Statistic", [](C& c) -> TDVLStatistic& { return c.Statistic(); });
}

// The texts are read through LanguageText, so a component made while its thread has replacements
// starts with those. They are copies: replacements that end or change later do not alter them.
TDVLCustomBaseComponent::TDVLCustomBaseComponent(TComponent* AOwner)
    : TComponent(AOwner), FTitleStatus(LanguageText(strExporting)), FKeyGenerator(GeneratorVer), FPageSetup(this) {
  FDataFormats.LoadRegionalSettings();
  FDataFormats.BooleanTrue = LanguageText(strTrue);
  FDataFormats.BooleanFalse = LanguageText(strFalse);
}

TDVLCustomBaseComponent::~TDVLCustomBaseComponent() = default;

// Only stores the type here; TDravolinBaseComponent also adapts the extension of its file name.
void TDVLCustomBaseComponent::SetTableType(TTableTypeExport value) { FTableType = value; }

int TDVLCustomBaseComponent::MappingVersion() { return 0; }

void TDVLCustomBaseComponent::Prepare() {}

std::string TDVLCustomBaseComponent::Extension() { return ".EXP"; }

// Starts from the text the calling thread sees, then lets the event change it in place. An id
// without a variable reaches the handler as an empty text, so a handler can supply one.
std::string TDVLCustomBaseComponent::GetLanguageString(int id) {
  std::string text = GetDefaultLanguageString(id);
  if (OnGetLanguageString) OnGetLanguageString(this, id, text);
  return text;
}

// Indexed by table type, so the list must follow that enum and have TableTypeCount entries. An
// empty entry is a type without a file extension; an index outside the range gives the same empty
// result.
std::string TDVLCustomBaseComponent::GetDefExt(int intIndex) {
  static constexpr const char* kExt[TableTypeCount] = {
      ".DB",  ".DBF", ".TXT", ".HTM", ".XLS", ".XLS",  ".DOC", ".SLK", ".DIF",
      ".WK1", ".WQ1", ".SQL", ".XML", ".MDB", "",      ".RTF", ".SAV", ".PDF",
      ".LDIF", "",    ".ODT", ".XLSX", ".JSON", ".DOCX", "",
  };
  if (intIndex < 0 || intIndex >= TableTypeCount) return {};
  return kExt[intIndex];
}

namespace {

// ftTimeStamp is not included, which is why GetFieldType tests for it separately.
bool IsDateField(const TField* f) {
  const TFieldType t = f->DataType();
  return t == ftDate || t == ftTime || t == ftDateTime;
}

// The conversion letter of the first specifier of a Format pattern ('\0' without one).
char FirstConversion(std::string_view fmt) {
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    // A doubled percent sign is a literal one, so both characters are skipped: "100%% of %d" gives
    // 'd'.
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      ++i;
      continue;
    }
    for (std::size_t j = i + 1; j < fmt.size(); ++j) {
      const char c = fmt[j];
      // Index, width, precision and flags stand between the percent sign and the letter: "%-10.2f"
      // passes over "-10.2" and gives 'f'.
      if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '*') continue;
      // Setting this bit lower-cases an ASCII letter, so %D and %d choose the same argument kind.
      return static_cast<char>(c | 0x20);
    }
    return '\0';
  }
  return '\0';
}

// Format(pattern, [the field's value]): the value goes in as the kind the specifier asks
// for, as a variant argument does (integers for d/u/x, numbers for e/f/g/n/m, text for s).
std::string FormatFieldValue(const std::string& pattern, const TField& field) {
  // Format needs an argument of the kind its specifier names, so the pattern, not the field type,
  // decides how the value is read. A pattern without a specifier takes the text branch.
  switch (FirstConversion(pattern)) {
    case 'd': case 'u': case 'x':
      return Format(pattern, {field.AsLargeInt()});
    case 'e': case 'f': case 'g': case 'n': case 'm':
      return Format(pattern, {field.AsFloat()});
    default: {
      const std::string text = field.AsString();
      return Format(pattern, {text});
    }
  }
}

}  // namespace

namespace {

// The float field whose value is a number that no display format or text event shapes.
bool IsFloatFieldType(TFieldType type) {
  switch (type) {
    case ftFloat: case ftCurrency: case ftSingle: case ftExtended: return true;
    default: return false;
  }
}

const TFloatField* UnformattedFloat(const TField* Field, bool masked) {
  // A null result sends the caller down the ordinary text path; it covers other field classes and
  // values not currently held as a floating-point number.
  const TFloatField* f = Field->AsFloatField();
  if (f == nullptr || f->Data().Kind != TFieldValue::vkFloat) return nullptr;
  // With field masks on, a text event, a display format or a currency field decides how the number
  // looks, so the shortest exact form must not bypass it.
  if (masked && (f->OnGetText || !f->DisplayFormat().empty() || f->IsCurrency())) return nullptr;
  return f;
}

}  // namespace

// Makes the text of one cell. A writer that wants exact numbers gets the shortest exact form
// first; then, with soFieldMask, the column's format wins over the boolean words, and those over
// the field's display text. Without the option the raw text is used and the column's format is
// ignored.
std::string TDVLCustomBaseComponent::GetFieldStr(TField* Field, TDVLColumn* Column) {
  const bool masked = FOptions.Contains(soFieldMask);
  // The text is made in place (each branch gives its result, and every return below is the
  // one named text): no string is moved or assigned on the way, for every cell.
  const auto valueText = [&]() -> std::string {
    // The field's type first: it rules out most cells before the writer is asked.
    if (IsFloatFieldType(Field->DataType()) && WritesExactNumbers() &&
        (!masked || Column == nullptr || Column->Format().empty()))
      if (const TFloatField* exact = UnformattedFloat(Field, masked)) return FloatToStrShortest(exact->AsFloat());
    if (masked) {
      if (Column != nullptr && !Column->Format().empty()) {
        // A missing value has nothing to format.
        if (Field->IsNull()) return {};
        return FormatFieldValue(Column->Format(), *Field);
      }
      if (Field->DataType() == ftBoolean) return Field->AsBoolean() ? FDataFormats.BooleanTrue : FDataFormats.BooleanFalse;
      return Field->DisplayText();
    }
    if (Field->DataType() == ftBytes || Field->DataType() == ftVarBytes) return VarToStr(Field->AsVariant());
    return Field->AsString();
  };
  // A null field gives an empty text, and the emptiness test below then also keeps the blanking
  // code from touching that field.
  std::string text = Field != nullptr ? valueText() : std::string();
  if (FBlankIfZero && !text.empty()) {
    bool blank;
    // Zero is judged by the value, not the text, so a formatted "0.00" is blanked as well. Null is
    // tested before the value is read.
    if (IsNumericField(Field)) blank = Field->IsNull() || Field->AsFloat() == 0;
    else if (IsDateField(Field)) blank = Field->IsNull() || Field->AsDateTime() == 0;
    else blank = Field->IsNull();
    if (blank) text.clear();
  }
  return text;
}

// A null field counts as a string cell. With blanking the value itself takes part in the choice;
// otherwise only the field type does.
TCellType TDVLCustomBaseComponent::GetFieldType(TField* Field, bool BlankIfZero) {
  if (Field == nullptr) return ctString;
  const TFieldType type = Field->DataType();
  // The value matters only for blanking numbers and dates; reading it for other kinds
  // would copy text for nothing.
  if (BlankIfZero && (IsNumericField(Field) || type == ftFMTBcd || IsDateField(Field) || type == ftTimeStamp))
    return GetValueType(type, Field->AsVariant(), true);
  // Without blanking the cell type depends on the field type alone: one table lookup per cell
  // instead of a Variant and the full mapping.
  static const auto byType = [] {
    // Filled once, on first use; C++ runs the initialiser a single time even if several threads
    // arrive together. Field types index it directly, so they must stay below 256.
    std::array<TCellType, 256> table{};
    for (std::size_t t = 0; t < table.size(); ++t)
      table[t] = GetValueType(static_cast<TFieldType>(t), Variant(), false);
    return table;
  }();
  return byType[type];
}

// Looks up a system value by name, ignoring case; an unknown name gives Null.
Variant TDVLCustomBaseComponent::GetSysValue(std::string_view Name) const {
  if (SameText(Name, "ROWNO")) {
    // Rows above the data are taken off so that counting starts at 1. With CurrentRow 5, two
    // header lines, a title and a blank row after it: 5 - 2 + 1 = 4, then 3, then 2.
    // GetTitleRowCount counts the same rows, so the two must change together.
    int row = FStatistic.CurrentRow - FHeader.Count() + 1;
    if (FAddTitle) {
      --row;
      if (FOptions.Contains(soBlankRowAfterCaptions)) --row;
    }
    return Variant(row);
  }
  if (SameText(Name, "COLNO")) return Variant(FStatistic.CurrentCol);
  if (SameText(Name, "COUNT")) return Variant(FStatistic.TotalCount);
  if (SameText(Name, "ERRCOUNT")) return Variant(FStatistic.TotalErrors);
  if (SameText(Name, "GENERATOR")) return Variant(FKeyGenerator);
  return Null();
}

// Gives the number of the first data row, counted from 1, not just the rows above it. Two header
// lines with a title and a blank row give 5; with none of them the result is 1.
int TDVLCustomBaseComponent::GetTitleRowCount() const {
  int count = FHeader.Count() + 1;
  if (FAddTitle) {
    ++count;
    if (FOptions.Contains(soBlankRowAfterCaptions)) ++count;
  }
  return count;
}

void TDVLCustomBaseComponent::AssignStyle(int ARow, TColor& AColor) const {
  // The normal style leaves the colour as the caller passed it, so AColor must hold a usable value
  // beforehand.
  if (FExportStyle.Style() == esNormal) return;
  AColor = ARow % 2 == 1 ? FExportStyle.OddColor() : FExportStyle.EvenColor();
}

// Copies settings, events and statistics, mostly straight into the fields so that setters do not
// run. A source of another class is left to TComponent.
void TDVLCustomBaseComponent::Assign(const TPersistent& source) {
  const auto* src = dynamic_cast<const TDVLCustomBaseComponent*>(&source);
  if (src == nullptr) {
    TComponent::Assign(source);
    return;
  }
  // Copying onto itself would change nothing, so it ends before the lists are assigned from
  // themselves.
  if (src == this) return;
  FHeader.Assign(src->FHeader);
  FFooter.Assign(src->FFooter);
  FRowsPerFile = src->FRowsPerFile;
  // This call is virtual: in TDravolinBaseComponent it also changes the extension of the target's
  // current file name.
  SetTableType(src->FTableType);
  FAnimatedStatus = src->FAnimatedStatus;
  FDataFormats.Assign(src->FDataFormats);
  FKeyGenerator = src->FKeyGenerator;
  FSelectedRecord = src->FSelectedRecord;
  FBlankIfZero = src->FBlankIfZero;
  FOptions = src->FOptions;
  FRightToLeft = src->FRightToLeft;
  FSendTo.Assign(src->FSendTo);
  FStatistic.Assign(src->FStatistic);
  FTitleStatus = src->FTitleStatus;
  OnGetLanguageString = src->OnGetLanguageString;
  OnBeforeRecord = src->OnBeforeRecord;
  OnAfterRecord = src->OnAfterRecord;
  OnBeforeExecute = src->OnBeforeExecute;
  OnAfterExecute = src->OnAfterExecute;
  OnGetFileName = src->OnGetFileName;
  OnProgress = src->OnProgress;
  OnGetRowHeight = src->OnGetRowHeight;
  OnGetCellParams = src->OnGetCellParams;
  FAddTitle = src->FAddTitle;
  FCharacterSet = src->FCharacterSet;
  FAddUTF8BOM = src->FAddUTF8BOM;
  FExportStyle.Assign(src->FExportStyle);
  FTableName = src->FTableName;
  FTextQualifier = src->FTextQualifier;
  FSeparator = src->FSeparator;
  FRecordSeparator = src->FRecordSeparator;
  FFixed = src->FFixed;
  FAutoFitColumns = src->FAutoFitColumns;
  FPageSetup.Assign(src->FPageSetup);
}

// ----------------------------------------------------------------------------- TDravolinBaseComponent

DVL_PUBLISHED(TDravolinBaseComponent) {
  using C = TDravolinBaseComponent;
  p.Enum("ActionAfterExport", &C::ActionAfterExport, &C::SetActionAfterExport, aeNone).NotStored();
  p.Component("DBGrid", &C::DBGrid, &C::SetDBGrid);
  p.Component("DataSet", &C::DataSet, &C::SetDataSet);
  p.Component("DataEngine", &C::DataEngine, &C::SetDataEngine);
  p.Enum("ColumnSource", &C::ColumnSource, &C::SetColumnSource, csDBGrid);
  p.Collection("DetailSources", [](C& c) -> TDVLDataLevels& { return c.DetailSources(); }).NotStored();
  p.Object("DefaultFont", [](C& c) -> TFont& { return c.DefaultFont(); });
  p.Str("FileName", &C::FileName, &C::SetFileName).NotStored();
  p.Str("SpecificationDir", &C::SpecificationDir, &C::SetSpecificationDir);
  p.Collection("Columns", [](C& c) -> TDVLColumns& { return c.Columns(); });
  p.Collection("Groupings", [](C& c) -> TDVLGroupings& { return c.Groupings(); }).NotStored();
  p.Collection("Bands", [](C& c) -> TDVLColumnBands& { return c.Bands(); });
  p.Enum("Layout", &C::Layout, &C::SetLayout, elColumnar).NotStored();
  p.Bool("KeepPartialOutput", &C::KeepPartialOutput, &C::SetKeepPartialOutput, false).NotStored();
  p.Bool("StrictValues", &C::StrictValues, &C::SetStrictValues, false).NotStored();
  p.Bool("KeepFileName", &C::KeepFileName, &C::SetKeepFileName, false).NotStored();
}

TDravolinBaseComponent::TDravolinBaseComponent(TComponent* AOwner)
    : TDVLCustomBaseComponent(AOwner),
      FDBGrid(this),
      FDataSet(this),
      FDataEngine(this),
      FDetailSources(std::make_unique<TDVLDataLevels>(this)),
      FColumns(this),
      FGroupings(this),
      FBands(this) {
  ApplyDefaultFont(FDefaultFont, true);
  // Within a constructor a virtual call does not reach descendants, so their own extension is not
  // used here; setting the table type later replaces it. The clipboard needs no file and gets no
  // name.
  if (FTableType != teClipboard) FFileName = ProgramDir() + "Dravolin" + Extension();
}

TDravolinBaseComponent::~TDravolinBaseComponent() = default;

void TDravolinBaseComponent::SetTableType(TTableTypeExport value) {
  // An empty name stays empty, and teADO leaves the name alone. A type whose default extension is
  // empty removes the old one.
  if (!FFileName.empty() && value != teADO) FFileName = ChangeFileExt(FFileName, GetDefExt(value));
  TDVLCustomBaseComponent::SetTableType(value);
}

// With ReadOwner the font comes from the owning control, or is Arial 8 when there is none;
// otherwise it is a copy of DefaultFont. The constructor uses the first way to set up DefaultFont
// itself.
void TDravolinBaseComponent::ApplyDefaultFont(TFont& AFont, bool ReadOwner) {
  if (!ReadOwner) {
    AFont.Assign(FDefaultFont);
    return;
  }
  if (const auto* control = dynamic_cast<const TControl*>(Owner())) {
    AFont.Assign(control->Font());
    return;
  }
  AFont.SetName("Arial");
  AFont.SetSize(8);
}

void TDravolinBaseComponent::SetDBGrid(TControl* value) {
  bool isWW = false, isTMS = false;
  // The check comes before any assignment, so a rejected control leaves the old grid and its two
  // flags in place. Null is accepted and clears the flags.
  if (value != nullptr && !IsSupportedDBGrid(value, isWW, isTMS))
    throw EDVLNotSupportedClassException(Format(GetLanguageString(1), {value->Name()}));
  FDBGrid = value;
  FIsWWDBGrid = isWW;
  FIsTMSDBGrid = isTMS;
}

void TDravolinBaseComponent::SetDataSet(TDataSet* value) { FDataSet = value; }

void TDravolinBaseComponent::SetDataEngine(TDVLCustomDataEngine* value) { FDataEngine = value; }

void TDravolinBaseComponent::SetDetailSources(const TDVLDataLevels& value) { FDetailSources->Assign(value); }

void TDravolinBaseComponent::SetSpecificationDir(const std::string& value) {
  FSpecificationDir = Trim(value);
  // The directory always ends in a separator, so a file name can be appended directly: "specs"
  // becomes "specs/". An empty value stays empty, since a lone "/" would mean the root.
  if (!FSpecificationDir.empty() && FSpecificationDir.back() != '/' && FSpecificationDir.back() != '\\')
    FSpecificationDir += '/';
}

void TDravolinBaseComponent::Notification(TComponent* AComponent, TOperation Operation) {
  TDVLCustomBaseComponent::Notification(AComponent, Operation);
  // The references clear themselves; the grid kind goes with the grid.
  if (Operation == opRemove && FDBGrid.Is(AComponent)) {
    FIsWWDBGrid = false;
    FIsTMSDBGrid = false;
  }
}

// A database engine in use comes first, then the DataSet property if it is the column source;
// every other column source falls through to the grid's dataset.
TDataSet* TDravolinBaseComponent::GetDS() const {
  if (auto* engine = dynamic_cast<TDVLCustomDBDataEngine*>(SourceDataEngine)) return engine->Dataset();
  if (FColumnSource == csDataSet) return FDataSet.Get();
  return GetPropAsDataSet(FDBGrid.Get());
}

bool TDravolinBaseComponent::DetailExists() const { return FDetailSources->Count() > 0; }

bool TDravolinBaseComponent::IsMemoColumnExist() const {
  // Hidden columns count only if they are exported too, so a hidden memo column does not matter
  // without this option.
  const bool all = FOptions.Contains(soExportInvisibleFields);
  for (int i = 0; i < FColumns.Count(); ++i) {
    const TDVLColumn& column = *FColumns.Items(i);
    if ((all || column.Visible()) && column.DataType() == ctMEMO) return true;
  }
  return false;
}

// An event handler replaces the built-in count entirely, and one that sets nothing reports 0.
// Without it only a TCustomDBGrid is counted; the two other grid kinds give 0.
int TDravolinBaseComponent::GetSelectedCount() {
  if (OnGetSelectedCount) {
    int count = 0;
    OnGetSelectedCount(this, count);
    return count;
  }
  if (FIsWWDBGrid || FIsTMSDBGrid) return 0;
  if (auto* grid = dynamic_cast<TCustomDBGrid*>(FDBGrid.Get())) return grid->SelectedRows().Count();
  return 0;
}

void TDravolinBaseComponent::GetNextSelected(int Index, TBookmark& Selected) {
  // The handler receives the bookmark as the caller passed it, without clearing, and has to set
  // it.
  if (OnGetNextSelected) {
    OnGetNextSelected(this, Index, Selected);
    return;
  }
  // An empty bookmark is the answer for no selection, another grid kind or an index outside 0 to
  // the count less one.
  Selected.clear();
  if (FIsWWDBGrid || FIsTMSDBGrid) return;
  if (auto* grid = dynamic_cast<TCustomDBGrid*>(FDBGrid.Get())) {
    const TBookmarkList& rows = grid->SelectedRows();
    if (Index >= 0 && Index < rows.Count()) Selected = rows.Items(Index);
  }
}

void TDravolinBaseComponent::Assign(const TPersistent& source) {
  // The base part must run first: it sets the table type, which alters FFileName, and the copy of
  // the name below then restores the source's exact one.
  TDVLCustomBaseComponent::Assign(source);
  const auto* src = dynamic_cast<const TDravolinBaseComponent*>(&source);
  if (src == nullptr || src == this) return;
  FActionAfterExport = src->FActionAfterExport;
  FFileName = src->FFileName;
  FColumns.Assign(src->FColumns);
  FBands.Assign(src->FBands);
  // The setter is used instead of the field so that the flags for the grid kind are worked out for
  // this component as well.
  SetDBGrid(src->FDBGrid.Get());
  SetDataSet(src->FDataSet.Get());
  SetDataEngine(src->FDataEngine.Get());
  FColumnSource = src->FColumnSource;
  FSelectedRecord = src->FSelectedRecord;
  OnGetNextSelected = src->OnGetNextSelected;
  OnGetSelectedCount = src->OnGetSelectedCount;
  OnBeforeLoadSpecification = src->OnBeforeLoadSpecification;
  OnAfterLoadSpecification = src->OnAfterLoadSpecification;
  OnBeforeSaveSpecification = src->OnBeforeSaveSpecification;
  OnAfterSaveSpecification = src->OnAfterSaveSpecification;
  FLayout = src->FLayout;
  FExportIfEmpty = src->FExportIfEmpty;
  FKeepPartialOutput = src->FKeepPartialOutput;
  FStrictValues = src->FStrictValues;
  FKeepFileName = src->FKeepFileName;
}

}  // namespace dvl
