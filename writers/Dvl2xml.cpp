/*
 * Writes an exported table as XML in one of several dialects: attribute rows, element rows, a
 * client data packet with metadata, or an ADO-style rowset. WriteFileBegin checks layouts, fixes
 * the character filter and names, and opens the root; for each row, WriteRowStart, WriteData and
 * WriteRowEnd then build text in the shared FCell buffer and pass it to WriteString. Attribute
 * dialects leave the row's start tag open until a detail level or the row's end closes it, which
 * FRowClosed records per depth. In merged mode the old closing tag is cut off before new rows and
 * written again at the end.
 */
#include "writers/Dvl2xml.h"

#include <algorithm>
#include <memory>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

// The constructor reads these three defaults, so a change reaches only exporters created
// afterwards.
TDVLXMLFormat DefaultXMLFormat = xmlIE;
std::string DefXMLParams = "DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\" LCID=\"1033\"";
std::string DefDTFormatForMIDAS = "yyyymmddThh:nn:ss:zzz";

namespace {

// The data packet's fixed date-time pattern.
constexpr std::string_view kPacketDateTime = "yyyymmddThh:nn:ss:zzz";

// The part of a pattern before its first "T", or, without one, before its first "H".
std::string DatePart(std::string_view pattern) {
  // The position found in the upper-case copy is used on the original, which works because both
  // have the same length. For "yyyymmddThh:nn:ss:zzz" the cut is 8 and the result "yyyymmdd".
  const std::string upper = UpperCase(pattern);
  std::size_t cut = upper.find('T');
  if (cut == std::string::npos) cut = upper.find('H');
  return std::string(pattern.substr(0, cut == std::string::npos ? pattern.size() : cut));
}

// The part of a pattern after its first "T", or, without one, from its first "H".
std::string TimePart(std::string_view pattern) {
  // The search mirrors DatePart, so the two split a pattern at the same place. The "T" itself is
  // dropped, giving "hh:nn:ss:zzz" for the packet pattern, while an "H" is kept because it belongs
  // to the hour. A pattern with neither letter comes back whole from both functions.
  const std::string upper = UpperCase(pattern);
  std::size_t cut = upper.find('T');
  if (cut != std::string::npos) return std::string(pattern.substr(cut + 1));
  cut = upper.find('H');
  return std::string(pattern.substr(cut == std::string::npos ? 0 : cut));
}

// A value counts as having a time from one millisecond upwards; exactly midnight counts as a date
// alone.
bool HasTimePart(TDateTime value) {
  std::uint16_t h, m, s, ms;
  DecodeTime(value, h, m, s, ms);
  return h != 0 || m != 0 || s != 0 || ms != 0;
}

// The field type of the data packet's metadata.
std::string PacketType(TFieldType type, int width) {
  // The results carry their own quotes, and some bring further attributes such as SUBTYPE, so the
  // caller must append them directly after the equals sign without quoting again.
  const std::string w = IntToStr(width);
  switch (type) {
    case ftSmallint: return "\"i2\"";
    case ftInteger: return "\"i4\"";
    case ftWord: return "\"ui2\"";
    case ftBoolean: return "\"boolean\"";
    case ftFloat: return "\"r8\"";
    case ftCurrency: return "\"r8\" SUBTYPE=\"Money\"";
    case ftBCD: return "\"r8\" WIDTH=\"" + w + "\"";
    case ftDate: return "\"date\"";
    case ftTime: return "\"time\"";
    case ftDateTime: case ftTimeStamp: return "\"datetime\"";
    case ftAutoInc: return "\"i4\" SUBTYPE=\"Autoinc\"";
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: return "\"blob\"";
    case ftMemo: case ftFmtMemo: case ftOraClob: case ftWideMemo: return "\"blob\" SUBTYPE=\"Text\"";
    case ftGraphic: return "\"blob\" SUBTYPE=\"Image\"";
    case ftFixedChar: return "\"string\" SUBTYPE=\"FixedChar\" WIDTH=\"" + w + "\"";
    case ftFMTBcd: return "\"fixedFMT\" WIDTH=\"" + w + "\" ";
    default: return "\"string\" WIDTH=\"" + w + "\"";
  }
}

// The element declaration's rest in the inline schema; base64 values are binary. Kinds
// without a schema type become an untyped optional element (the declaration must be closed in
// any case).
std::string SchemaType(TFieldType type, int width, bool base64) {
  // The declaration's start has been written by the caller up to the name attribute; every return
  // value here has to finish that element, either self-closed or with a full closing tag.
  const auto simple = [](const char* xsdType) { return std::string("type=\"") + xsdType + "\" minOccurs=\"0\"/>"; };
  // This test comes before the switch because an encoded memo would otherwise be declared as a
  // string with a length limit.
  if (base64) return simple("xsd:base64Binary");
  switch (type) {
    case ftString: case ftMemo: case ftFmtMemo: case ftWideMemo: {
      // Only ftString has a meaningful column width. Memo kinds get 2147483647, the largest signed
      // 32-bit number, which amounts to no limit.
      const std::string length = type == ftString ? IntToStr(width) : "2147483647";
      return "minOccurs=\"0\">\r\n" + std::string(9, '\t') + "<xsd:simpleType>\r\n" + std::string(10, '\t') +
             "<xsd:restriction base=\"xsd:string\">\r\n" + std::string(11, '\t') + "<xsd:maxLength value=\"" +
             length + "\"/>\r\n" + "\t\t\t\t\t\t\t\t\t\t</xsd:restriction>\r\n" +
             "\t\t\t\t\t\t\t\t\t</xsd:simpleType>\r\n" + "\t\t\t\t\t\t\t\t</xsd:element>";
    }
    case ftSmallint: case ftInteger: case ftWord: return simple("xsd:int");
    case ftBoolean: return simple("xsd:boolean");
    case ftFloat: case ftBCD: return simple("xsd:r8");
    case ftCurrency: return simple("xsd:money");
    case ftDate: return simple("xsd:date");
    case ftTime: return simple("xsd:time");
    case ftDateTime: case ftTimeStamp: return simple("xsd:datetime");
    case ftAutoInc: return simple("xsd:autoinc");
    default: return "minOccurs=\"0\"/>";
  }
}

// The data type attributes of the persisted rowset's schema; base64 values are long binary.
std::string RowsetType(TFieldType type, int width, bool required, bool base64) {
  // A required column is declared as not nullable, so the word is the reverse of the flag.
  const std::string maybeNull = std::string(" rs:maybenull='") + (required ? "false" : "true") + "'";
  const auto number = [&](const char* precision) {
    return std::string("dt:type='number' rs:dbtype='numeric' dt:maxLength='19' rs:scale='0' rs:precision='") +
           precision + "' rs:fixedlength='true'" + maybeNull;
  };
  // As in SchemaType, encoding outranks the field type, so an encoded memo is declared as binary
  // and not as a string.
  if (base64) return "dt:type='bin.base64' rs:dbtype='bytes' dt:maxLength='2147483647' rs:long='true'" + maybeNull;
  switch (type) {
    case ftString: case ftMemo: case ftFmtMemo: case ftWideMemo:
      return "dt:type='string' rs:dbtype='str' dt:maxLength='" +
             (type == ftString ? IntToStr(width) : std::string("2147483647")) + "'" + maybeNull;
    case ftSmallint: case ftWord: return number("4");
    case ftInteger: return number("8");
    case ftBoolean: return number("1");
    case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc: return number("16");
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return "dt:type='dateTime' rs:dbtype='timestamp' dt:maxLength='16' rs:scale='0' rs:precision='19' "
             "rs:fixedlength='true'" + maybeNull;
    // Kinds without an entry leave the datatype element without attributes; the element itself is
    // still written by WriteMetadata.
    default: return {};
  }
}

// The kind that decides how a value is written: a BLOB field's own kind (ctBLOB, ctMEMO,
// ctGraphic), ctString for other fields, the cell's type for cells without a field.
TCellType ValueKind(const TField* Field, TCellType CellType) {
  // A non-BLOB field always gives ctString here, whatever CellType says, so its text is never
  // taken for binary data and is neither encoded nor repaired.
  if (Field == nullptr) return CellType;
  const TFieldType type = Field->DataType();
  return IsBlobFieldType(type) ? GetValueType(type, Variant(), false) : ctString;
}

// The namespace prefixes that a dialect's document declares where its rows stand.
std::vector<std::string_view> DeclaredPrefixes(TDVLXMLFormat format) {
  // SettingName accepts a prefixed tag only if its prefix is in this list, so the list must agree
  // with the namespaces that OpenDataXMLTag writes for the rowset.
  if (format == xmlADO) return {"s", "dt", "rs", "z"};
  return {};
}

// The layout names that the settings and the command use.
const char* LayoutWord(TDVLLayout layout) {
  switch (layout) {
    case elReversedColumnar: return "reversed";
    case elTabularForm: return "tabular";
    default: return "columnar";
  }
}

}  // namespace

// ============================================================================ TDVLXMLTags

void TDVLXMLTags::Assign(const TPersistent& source) {
  // Any other source type goes to the base class, which decides what an unsupported assignment
  // means.
  if (const auto* src = dynamic_cast<const TDVLXMLTags*>(&source)) {
    FRecordsTag = src->FRecordsTag;
    FRecordTag = src->FRecordTag;
    FRowTag = src->FRowTag;
    FParamsTag = src->FParamsTag;
    FTableNameAsRecordsTag = src->FTableNameAsRecordsTag;
    return;
  }
  TPersistent::Assign(source);
}

// ============================================================================ TDravolinToXML

TDravolinToXML::TDravolinToXML(TComponent* AOwner)
    : TDravolinToCellFile(AOwner), FFormat(DefaultXMLFormat), FXMLParams(DefXMLParams) {
  // The date settings are overridden here, after the base constructor, so that a new exporter
  // starts with year-month-day order, four-digit years and leading zeros. They remain ordinary
  // settings that the user can change.
  SetTableType(teXML);
  TDVLDataFormats& formats = DataFormats();
  formats.DateOrder = doYMD;
  formats.FourDigitYear = true;
  formats.LeadingZerosInDate = true;
  formats.CustomDateTimeFormat = DefDTFormatForMIDAS;
}

std::string TDravolinToXML::Extension() { return ".XML"; }
bool TDravolinToXML::MergeIsSupported() { return true; }
bool TDravolinToXML::TitleIsSupported() { return false; }
bool TDravolinToXML::IsParamStored() const { return FXMLParams != DefXMLParams; }

// In these dialects a value is an attribute of its row; in xmlElement and xmlMSSQL it is a child
// element. The answer steers the quoting, the escaping and the closing of a parent row before its
// details.
bool TDravolinToXML::AttributeDialect() const {
  return FFormat == xmlIE || FFormat == xmlIECompact || FFormat == xmlClientDataset || FFormat == xmlADO;
}

// An attribute value must be quoted in XML, so any QuoteTerm other than the apostrophe, including
// none at all, falls back to the double quote.
char TDravolinToXML::AttributeQuote() const { return FQuoteTerm == '\'' ? '\'' : '"'; }

// The table name wins if it is switched on and not empty, then the caption of the current detail
// level, then the setting. As the result depends on the current level, the root's opening and
// closing tags agree only if both are written at the same level.
std::string TDravolinToXML::GetRecordsTag() {
  if (FXMLTags.TableNameAsRecordsTag() && !TableName().empty()) return SettingName(TableName(), "TableName");
  if (Statistic().CurrentDetailLevel != nullptr)
    return FCharset.Name(XmlCleanName(Statistic().CurrentDetailLevel->Caption()));
  return SettingName(FXMLTags.RecordsTag(), "XMLTags.RecordsTag");
}

// A value that is not a valid qualified name is cleaned and never refused. A valid one is refused
// only when it has a prefix that the chosen dialect does not declare, since a namespace-aware
// parser would reject the document.
std::string TDravolinToXML::SettingName(const std::string& Value, const char* Setting) {
  if (!XmlIsQualifiedName(Value)) return FCharset.Name(XmlCleanName(Value));
  const std::string_view prefix = XmlNamePrefix(Value);
  if (!prefix.empty()) {
    const std::vector<std::string_view> declared = DeclaredPrefixes(FFormat);
    if (std::find(declared.begin(), declared.end(), prefix) == declared.end()) {
      const std::vector<std::string_view> rowset = DeclaredPrefixes(xmlADO);
      std::string list;
      // Joins the prefixes for the message; the four rowset prefixes become "s, dt, rs and z".
      for (std::size_t i = 0; i < rowset.size(); ++i)
        list.append(i == 0 ? "" : i + 1 == rowset.size() ? " and " : ", ").append(rowset[i]);
      throw EDVLXMLException("The XML export cannot use " + std::string(Setting) + " \"" + Value +
                             "\": the prefix \"" + std::string(prefix) + "\" is not declared in an " +
                             EnumName(FFormat) + " document (" + (FFormat == xmlADO ? "it" : "the xmlADO rowset") +
                             " declares " + list + ")");
    }
  }
  return FCharset.Name(Value);
}

// ---------------------------------------------------------------------------- values

TDravolinToXML::TDatePatterns& TDravolinToXML::DatePatterns() {
  const bool packet = FFormat == xmlClientDataset;
  const TDVLDataFormats& formats = DataFormats();
  TDatePatterns& p = FDatePatterns;
  // The patterns depend on these settings only; they are rebuilt when one of them changes.
  if (!p.Valid || p.Packet != packet || p.Custom != formats.CustomDateTimeFormat ||
      p.DateSeparator != formats.DateSeparator || p.TimeSeparator != formats.TimeSeparator ||
      p.Order != formats.DateOrder || p.LeadingZeros != formats.LeadingZerosInDate ||
      p.FourDigitYear != formats.FourDigitYear) {
    // The inputs are stored together with the result. A setting that comes to influence the
    // patterns must be added both to the comparison above and to this list, or stale patterns stay
    // in use.
    p.Valid = true;
    p.Packet = packet;
    p.Custom = formats.CustomDateTimeFormat;
    p.DateSeparator = formats.DateSeparator;
    p.TimeSeparator = formats.TimeSeparator;
    p.Order = formats.DateOrder;
    p.LeadingZeros = formats.LeadingZerosInDate;
    p.FourDigitYear = formats.FourDigitYear;
    // The packet ignores the user's formats: its date part is "yyyymmdd" and its time part
    // "hh:nn:ss:zzz". The other dialects take both from the settings, with milliseconds added to
    // the time.
    p.Date = DatePart(packet ? kPacketDateTime : formats.GetDateFormat());
    p.Time = packet ? TimePart(kPacketDateTime)
                    : TimePart(formats.GetTimeFormat() + TDVLDataFormats::GetDTSeparator(formats.TimeSeparator) + "zzz");
  }
  return p;
}

std::string TDravolinToXML::GetFieldStr(TField* Field, TDVLColumn* Column) {
  // Booleans and dates get their text here, other kinds from the base class. The order matters: a
  // missing field first, then NULL, then ISO 8601, then the patterns.
  const TFieldType type = Field != nullptr ? Field->DataType() : ftUnknown;
  const bool ownText = type == ftBoolean || type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
  // The base text of these kinds is replaced below; it is still made when the field mask is
  // on, since a field's display text may come from its OnGetText handler.
  std::string text =
      !ownText || Options().Contains(soFieldMask) ? TDravolinToCellFile::GetFieldStr(Field, Column) : std::string();
  // Without a field the text is an empty quoted string, such as two double quotes, or nothing when
  // QuoteTerm is off.
  if (Field == nullptr) return FQuoteTerm == '\0' ? std::string() : std::string(2, FQuoteTerm);
  // A missing value has no text (WriteData leaves it out), unless an OnGetText handler gave
  // it one; a NULL Boolean is neither BooleanTrue nor BooleanFalse.
  if (Field->IsNull()) return ownText ? std::string() : text;
  const TDVLDataFormats& formats = DataFormats();
  // ISO 8601 data formats give the XML Schema forms: xs:date, xs:time and xs:dateTime (with
  // "T"), milliseconds when they are not zero. The data packet keeps its own forms.
  if (FFormat != xmlClientDataset && formats.IsISO8601() && !Field->IsNull()) {
    // The kinds not listed fall through to the second switch, which still handles Booleans and
    // returns the base text for the rest.
    switch (type) {
      case ftDate: return FDateTexts.Date(formats, Field->AsDateTime());
      case ftTime: return FDateTexts.Time(formats, Field->AsDateTime());
      case ftDateTime: case ftTimeStamp: return FDateTexts.DateTime(formats, Field->AsDateTime(), false, 'T');
      default: break;
    }
  }
  switch (type) {
    case ftBoolean:
      return Field->AsBoolean() ? formats.BooleanTrue : formats.BooleanFalse;
    case ftDate: {
      TDatePatterns& patterns = DatePatterns();
      return patterns.DateFormat.For(patterns.Date, FormatSettings()).Format(Field->AsDateTime());
    }
    case ftTime: {
      TDatePatterns& patterns = DatePatterns();
      return patterns.TimeFormat.For(patterns.Time, FormatSettings()).Format(Field->AsDateTime());
    }
    case ftDateTime:
    case ftTimeStamp: {
      const TDateTime value = Field->AsDateTime();
      TDatePatterns& patterns = DatePatterns();
      const TFormatSettings& settings = FormatSettings();
      const TDateTimeFormat& date = patterns.DateFormat.For(patterns.Date, settings);
      // Midnight is written as a date alone. In the packet, 5 March 2024 at 00:00 gives
      // "20240305", while 14:30 on that day gives "20240305T14:30:00:000" when the time separator
      // is a colon.
      if (!HasTimePart(value)) return date.Format(value);
      const TDateTimeFormat& time = patterns.TimeFormat.For(patterns.Time, settings);
      // Only the packet and the rowset put a "T" between the parts. Elsewhere nothing is inserted,
      // so any gap has to come from the two patterns themselves.
      return date.FormatWithTime(value, patterns.Packet || FFormat == xmlADO ? "T" : "", time, time);
    }
    default:
      return text;
  }
}

bool TDravolinToXML::IsBase64Kind(TCellType Kind) const {
  // WriteMetadata asks this for the declared type and AppendValueText for the value, so the schema
  // and the content stay in step. Memos are encoded only when FEncodeMemos is set as well.
  if (FBLOBEncoding != beEncode64) return false;
  return Kind == ctBLOB || Kind == ctGraphic || (Kind == ctMEMO && FEncodeMemos);
}

void TDravolinToXML::AppendValueText(std::string& Out, TField* Field, TCellType CellType, const std::string& AString) {
  // Appends to Out and never clears it, because the caller has already put the name and the
  // opening quote there.
  const TCellType kind = ValueKind(Field, CellType);
  if (!AString.empty() && IsBase64Kind(kind)) {
    // The generic dialects mark encoded values; the data packet, the data set and the rowset
    // declare the type of the column instead, and their readers decode the bare text.
    const bool marked = FFormat == xmlIE || FFormat == xmlIECompact || FFormat == xmlElement;
    // The mark is plain text without the angle bracket of a real CDATA section. It can therefore
    // stand in an attribute value, and a parser hands it on as part of the value.
    if (marked) Out += "[CDATA[";
    // Base64 output consists of letters, digits, plus, slash and the equals sign, so it needs
    // neither escaping nor the character filter.
    Out += Encode64(AString);
    if (marked) Out += "]]";
    return;
  }
  // Without encoding a BLOB's bytes are written as text; broken sequences cannot stay.
  const bool bytes = kind == ctBLOB || kind == ctGraphic;
  const std::string* text = &AString;
  if (bytes && !IsValidUtf8(AString)) {
    // AString is constant and belongs to the caller, so the repaired copy lives in FScratch and
    // text points to it until the end of the call.
    FScratch = RepairUtf8(AString);
    text = &FScratch;
    Statistic().ReportChange(chRepairedUTF8);
  }
  std::optional<char32_t> replaced;
  // When the character set can hold everything, the escaped text goes straight into Out. Otherwise
  // it takes a detour through FEscaped, because the filter must see only this value and not what
  // Out already holds.
  if (FCharset.CarriesEverything()) {
    replaced = AppendXmlEscaped(Out, *text, AttributeDialect());
  } else {
    FEscaped.clear();
    replaced = AppendXmlEscaped(FEscaped, *text, AttributeDialect());
    // The filter runs after the escaping, so whatever it puts in place of a character is not
    // escaped a second time.
    Out += FCharset.Text(FEscaped);
  }
  // Reports at most one character for each value, with at least four hex digits: a vertical tab
  // appears as U+000B.
  if (replaced) Statistic().ReportChange(chControlCharacter, "U+" + IntToHex(static_cast<std::uint32_t>(*replaced), 4));
}

// ---------------------------------------------------------------------------- output

void TDravolinToXML::ConvertForCharacterSet(std::string&) const {}

void TDravolinToXML::InternalFileCreate(const std::string& AFileName) {
  // The name is kept only when the exporter opened the file itself. With a stream from outside it
  // stays empty, and then no stylesheet is written, since there is no place to put it.
  FOutputName = IsMyFileStream ? AFileName : std::string();
  TDravolinToCellFile::InternalFileCreate(AFileName);
}

void TDravolinToXML::WriteString(std::string_view S) {
  // The OEM set is converted here and written as raw bytes, bypassing the base class; all other
  // sets go through the base method. Without a stream, or with empty text, nothing is written.
  if (CharacterSet() == csASCII_MSDOS) {
    if (OutputStream != nullptr && !S.empty()) WriteRawBytes(Utf8ToOem(S));
    return;
  }
  TDravolinToCellFile::WriteString(S);
}

void TDravolinToXML::BuildLevelNames(TDVLColumns& Columns, TDVLCustomDataEngine* Engine, TLevelNames& Level) {
  // Fills two parallel lists that hold an entry for each exported column, in column order: Names
  // for the metadata, CellNames for the cells. Skipped columns take no place, so an index counts
  // exported columns and not all columns.
  Level.Names.clear();
  Level.CellNames.clear();
  const bool byCaption = Options().Contains(soUseFieldNameAsCaption);
  for (int i = 0; i < Columns.Count(); ++i) {
    TDVLColumn& column = Columns[i];
    if (!IsExportedColumn(column)) continue;
    Level.Names.push_back(FCharset.Name(XmlCleanName(byCaption ? column.Title().Caption() : column.FieldName())));
    // The cells of a field column carry the field's display label.
    TField* field = column.ColumnKind() == ckField && Engine != nullptr ? Engine->FindFieldByColumn(&column) : nullptr;
    // Without a field the cell uses the same name as the metadata, before duplicates are told
    // apart.
    Level.CellNames.push_back(field != nullptr ? FCharset.Name(XmlCleanName(field->DisplayLabel()))
                                               : Level.Names.back());
  }
  // Two attributes of the same name in one element make a document ill-formed, and cleaning can
  // turn different captions into equal names. The lists are made unique separately because either
  // may have duplicates that the other lacks.
  XmlMakeUnique(Level.Names);
  XmlMakeUnique(Level.CellNames);
}

void TDravolinToXML::CheckLayouts(const TDVLDataLevel* Level, const TDVLDataLevels& Details) {
  // Level is null for the master, and Details holds the levels directly below it. The method
  // throws before WriteFileBegin writes the declaration or the root, so a refused layout does not
  // leave half a document.
  const TDVLLayout layout = LevelLayout(Level);
  const auto refuse = [&](const std::string& why) {
    throw EDVLXMLException(std::string("The XML export (Format ") + EnumName(FFormat) + ") cannot write the " +
                           LayoutWord(layout) + " layout" + why);
  };
  if (layout == elTabularForm) {
    if (FFormat == xmlClientDataset || FFormat == xmlMSSQL || FFormat == xmlADO)
      refuse(": its readers would take every field for a record; the tabular layout is written in xmlIE, "
             "xmlIECompact and xmlElement");
    if (Details.Count() > 0)
      refuse(" for a level with detail levels: a record spread over one row per field has no row for its "
             "detail rows to nest in");
  }
  // The inline schema describes the master's columns as a sequence, which prescribes their order,
  // and the reversed layout would break it. Detail levels are not described there, so the rule
  // stops at the master.
  if (layout == elReversedColumnar && Level == nullptr && FFormat == xmlMSSQL && AddTitle())
    refuse(" with metadata (AddTitle): the inline schema fixes the order of the values");
  // Each detail level is checked with its own layout and its own details, down to the deepest one.
  for (int i = 0; i < Details.Count(); ++i) CheckLayouts(&Details[i], Details[i].DetailSources());
}

// Turns the position of a cell into an index into CellNames, or -1 for a caption cell that must
// not be written. WriteData must have counted the current cell in FCellsInRow before calling.
int TDravolinToXML::CellColumn(int ARow, int ACol) {
  const TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  if (level == nullptr && Layout() == elColumnar) return ACol;  // the master's cells, the usual case
  switch (LevelLayout(level)) {
    case elReversedColumnar: {
      // The values come last column first, their position in ARow.
      const int count = static_cast<int>(CurrentLevelNames().CellNames.size());
      // With three columns, rows 0, 1 and 2 give the names 2, 1 and 0. A position past the names
      // is returned unchanged, and WriteData then makes up a COLUMN name for it.
      return ARow < count ? count - 1 - ARow : ARow;
    }
    case elTabularForm: {
      // One row per field, the field's caption cells (and the blank after them) first.
      const int captions = !TitlesWanted(level) ? 0 : Options().Contains(soBlankRowAfterCaptions) ? 2 : 1;
      // With captions on, the first cell of the row is skipped, or the first two if a blank
      // follows the captions. FCellsInRow counts from 1, hence the comparison with "less or
      // equal".
      if (FCellsInRow <= captions) return -1;
      const int count = static_cast<int>(CurrentLevelNames().CellNames.size());
      // FTabularRows counts from 1, so one is taken off. With three fields, row 4 gives 3 % 3 = 0,
      // the first field of the second record.
      const int row = FTabularRows[static_cast<std::size_t>(Statistic().CurrentDataLevel)] - 1;
      return count > 0 ? row % count : ACol;
    }
    default:
      return ACol;
  }
}

TDravolinToXML::TLevelNames& TDravolinToXML::CurrentLevelNames() {
  // The list grows on demand, so a level is never out of range. Growing can move the entries, so
  // do not keep a returned reference across a call made at a deeper level.
  const auto depth = static_cast<std::size_t>(Statistic().CurrentDataLevel);
  if (FLevels.size() <= depth) FLevels.resize(depth + 1);
  return FLevels[depth];
}

const std::string& TDravolinToXML::RowTag() const {
  // The names are static because the method returns a reference. The empty one means that the line
  // gets no element, which WriteRowStart and WriteRowEnd both test for.
  static const std::string kNone, kHeader = "HEADER", kFooter = "FOOTER";
  switch (Statistic().CurrentSection) {
    case esHeader: return FHeaderFooterWithXML ? kNone : kHeader;
    case esFooter: return FHeaderFooterWithXML ? kNone : kFooter;
    default: return FRecordName;
  }
}

void TDravolinToXML::WriteFileBegin() {
  // The order below matters: the layouts are checked first, then the filter is set because every
  // name passes through it, then the names are built, and only then is anything of the XML
  // written.
  TDravolinToCellFile::WriteFileBegin();
  if (CharacterSet() == csEBCDIC)
    throw EDVLXMLException("The XML export cannot write the EBCDIC character set; choose UTF-8, UTF-16, ANSI or OEM");
  CheckLayouts(nullptr, DetailSources());
  switch (CharacterSet()) {
    // The flag is set for xmlADO, the dialect that gets no XML declaration below and so cannot
    // name its encoding.
    case csANSI_WINDOWS: FCharset = TXmlCharsetFilter(AnsiCodePage(), FFormat == xmlADO); break;
    case csASCII_MSDOS: FCharset = TXmlCharsetFilter(OemCodePage(), FFormat == xmlADO); break;
    default: FCharset = TXmlCharsetFilter(); break;
  }
  // The data packet and the rowset write no record element, the element dialects no row
  // element; the name they do not write only says that rows have a tag.
  const bool recordElement = FFormat != xmlClientDataset && FFormat != xmlADO;
  const bool rowElement = FFormat != xmlElement && FFormat != xmlMSSQL;
  // Only a name that is really written goes through SettingName, so a prefix in an unused tag does
  // not stop the export.
  FRecordName =
      recordElement ? SettingName(FXMLTags.RecordTag(), "XMLTags.RecordTag") : XmlCleanName(FXMLTags.RecordTag());
  FRowName = rowElement ? SettingName(FXMLTags.RowTag(), "XMLTags.RowTag") : XmlCleanName(FXMLTags.RowTag());
  FLastMergedTag.clear();
  FStylesheetName.clear();
  // State of an earlier run is thrown away here, so one exporter can write several files. Only the
  // master's names can be built now; the detail levels follow in WriteDataBegin.
  FLevels.assign(1, TLevelNames{});
  BuildLevelNames(Columns(), SourceDataEngine, FLevels[0]);
  FRowClosed.assign(1, false);
  FTabularRows.assign(1, 0);
  // A merged file already has its declaration, root and metadata. The names and counters above are
  // still needed for the rows that are added.
  if (FIsMergedFile) return;

  // The stylesheet comes first because it sets FStylesheetName, which the processing instruction
  // below refers to. The comparison relies on the order of the enumeration, so a new dialect must
  // be placed with care.
  if (FGenerateXSL && FFormat <= xmlElement && !FOutputName.empty()) WriteStylesheet();
  // A byte order mark is valid only at the very start, so it goes before the XML declaration,
  // which in turn must come before all other XML.
  WriteByteOrderMark();
  if (FFormat != xmlADO) {
    std::string encoding;
    switch (CharacterSet()) {
      case csUTF8: encoding = "UTF-8"; break;
      case csUnicode: encoding = "UTF-16"; break;
      case csASCII_MSDOS: encoding = XmlEncodingName(OemCodePage()); break;
      default: encoding = XmlEncodingName(AnsiCodePage()); break;
    }
    std::string text = "<?xml version=\"1.0\" encoding=\"" + encoding + "\" " +
                       (FStandalone ? "standalone=\"yes\"?>" : "standalone=\"no\"?>");
    if (!FStylesheetName.empty())
      text += "\r\n<?xml-stylesheet type=\"text/xsl\" href=\"" +
              FCharset.Text(XmlEscapeAttribute(FStylesheetName)) + "\"?>";
    if (FFormat != xmlClientDataset)
      text += "\r\n<!-- Generated by " + FCharset.Plain(XmlCommentText(KeyGenerator())) + "-->\r\n";
    WriteString(text);
  }
  if (FAddDocType && (FFormat == xmlIE || FFormat == xmlIECompact || FFormat == xmlElement)) {
    std::string text = "<!DOCTYPE tutorial [\r\n";
    // The ampersand inside each replacement is itself escaped, so a reference such as auml expands
    // to its own spelling as text and not to the letter.
    for (const char* entity : {"auml", "ouml", "uuml", "Auml", "Ouml", "Uuml", "szlig"})
      text += std::string("    <!ENTITY ") + entity + " \"&amp;" + entity + ";\">\r\n";
    text += "    <!ENTITY ret \"&amp;lt;br/&amp;gt;\">\r\n    <!ENTITY car \"\">\r\n]>";
    WriteString(text);
  }
  OpenDataXMLTag();
}

void TDravolinToXML::OpenDataXMLTag() {
  // Opens the root, then the metadata if wanted, then the container of the rows. What is opened
  // here must be matched in reverse order by ClosingText or, for a configurable root name, by
  // CloseDataXMLTag.
  switch (FFormat) {
    case xmlIE: WriteString("<" + GetRecordsTag() + ">\r\n"); break;
    case xmlIECompact: WriteString("  <" + GetRecordsTag() + ">"); break;
    case xmlClientDataset: WriteString("  <DATAPACKET Version=\"2.0\">"); break;
    case xmlElement: WriteString("  \r\n<" + GetRecordsTag() + ">\r\n"); break;
    case xmlMSSQL: WriteString("<VFPData>\r\n"); break;
    case xmlADO:
      WriteString(
          "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
          "     xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
          "     xmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
          "     xmlns:z='#RowsetSchema'>\r\n");
      break;
  }
  if (AddTitle()) WriteMetadata();
  // Both containers come after the metadata, which stands beside the rows and not among them.
  if (FFormat == xmlClientDataset) WriteString("<ROWDATA>");
  else if (FFormat == xmlADO) WriteString("<rs:data>\r\n");
}

void TDravolinToXML::WriteMetadata() {
  // Each dialect is built as head, one entry per exported column, and tail, and sent out in one
  // piece. The first and the last switch must open and close the same elements.
  std::string text;
  switch (FFormat) {
    case xmlMSSQL:
      text = "\t<xsd:schema id=\"VFPData\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
             "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\">\r\n"
             "\t\t<xsd:element name=\"VFPData\" msdata:IsDataSet=\"true\">\r\n"
             "\t\t\t<xsd:complexType>\r\n"
             "\t\t\t\t<xsd:choice maxOccurs=\"unbounded\">\r\n"
             "\t\t\t\t\t<xsd:element name=\"" + FRecordName + "\">\r\n"
             "\t\t\t\t\t\t<xsd:complexType>\r\n"
             "\t\t\t\t\t\t\t<xsd:sequence>\r\n";
      break;
    case xmlADO:
      text = "<s:Schema id='RowsetSchema'>\r\n"
             "  <s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n";
      break;
    default:
      text = "<METADATA><FIELDS>";
      break;
  }

  // Only the master's columns are described, under the names that BuildLevelNames made for them.
  const TLevelNames& names = FLevels[0];
  TDVLCustomDataEngine* engine = SourceDataEngine;
  int k = 0;
  for (int i = 0; i < Columns().Count(); ++i) {
    TDVLColumn& column = Columns()[i];
    if (!IsExportedColumn(column)) continue;
    const std::string& name = names.Names[static_cast<std::size_t>(k)];
    // The counter is raised before its use in the rowset, so rs:number starts at 1 while the index
    // into the names starts at 0.
    ++k;
    // Without a data engine every column is declared as an optional, writable string.
    const TFieldType type = engine != nullptr ? engine->DataTypeByColumn(&column) : ftString;
    const bool required = engine != nullptr && engine->RequiredByColumn(&column);
    const bool readOnly = engine != nullptr && engine->ReadOnlyByColumn(&column);
    const bool base64 = IsBase64Kind(GetValueType(type, Variant(), false));
    switch (FFormat) {
      case xmlMSSQL:
        text += "\t\t\t\t\t\t\t\t<xsd:element name=\"" + name + "\" " + SchemaType(type, column.Width(), base64) +
                "\r\n";
        break;
      case xmlADO:
        text += "    <s:AttributeType name='" + name + "' rs:number='" + IntToStr(k) +
                "' rs:writeunknown='true' rs:basecolumn='" + name + "'>\r\n      <s:datatype " +
                RowsetType(type, column.Width(), required, base64) + "/>\r\n    </s:AttributeType>\r\n";
        break;
      default:
        text += "<FIELD ";
        // When cleaning, the caption option or the removal of duplicates changed the name, the
        // field's real name is added so that a reader can still find it.
        if (name != column.FieldName())
          text += "fieldname=\"" + FCharset.Text(XmlEscapeAttribute(column.FieldName())) + "\" ";
        text += "attrname=\"" + name + "\" fieldtype=" + PacketType(type, column.Width());
        if (required) text += " required=\"true\"";
        if (readOnly) text += " readonly=\"true\"";
        text += "/>";
        break;
    }
  }

  switch (FFormat) {
    case xmlMSSQL:
      text += "\t\t\t\t\t\t\t</xsd:sequence>\r\n\t\t\t\t\t\t</xsd:complexType>\r\n\t\t\t\t\t</xsd:element>\r\n"
              "\t\t\t\t</xsd:choice>\r\n\t\t\t</xsd:complexType>\r\n\t\t</xsd:element>\r\n\t</xsd:schema>";
      break;
    case xmlADO:
      text += "    <s:extends type='rs:rowbase'/>\r\n  </s:ElementType>\r\n</s:Schema>";
      break;
    default:
      text += "</FIELDS>";
      // The parameters are inserted as they stand, so they must already be well-formed attributes;
      // with an empty setting the whole element is left out.
      if (!FXMLParams.empty())
        text += "<" + SettingName(FXMLTags.ParamsTag(), "XMLTags.ParamsTag") + " " + FXMLParams + "/>";
      text += "</METADATA>";
      break;
  }
  // The compact dialect and the packet run on without line breaks; the other dialects start their
  // rows on a new line.
  if (FFormat != xmlIECompact && FFormat != xmlClientDataset) text += "\r\n";
  WriteString(text);
}

std::string TDravolinToXML::XSLText() {
  // Builds a sheet that shows the rows as an HTML table, with a heading row taken from the
  // metadata. If no metadata was written, that selection finds nothing and the table has no
  // headings.
  const bool packet = FFormat == xmlClientDataset;
  const bool element = FFormat == xmlElement;
  // Only the names that the stylesheet refers to.
  const std::string records = packet ? std::string() : GetRecordsTag();
  const std::string record = packet ? std::string() : SettingName(FXMLTags.RecordTag(), "XMLTags.RecordTag");
  const std::string row = element ? std::string() : SettingName(FXMLTags.RowTag(), "XMLTags.RowTag");
  const std::string top = packet ? std::string("DATAPACKET") : records;
  // With the default tags the path is ROWDATA/ROW for the packet, RECORD for the element dialect
  // and RECORD/ROW for the others. The first matches below DATAPACKET, the other two below the
  // records element.
  const std::string rows = packet ? "ROWDATA/" + row : element ? record : record + "/" + row;
  const std::string rowMatch = packet ? "ROWDATA/" + row : element ? record : row;
  // The sheet uses the working-draft XSL dialect of early Internet Explorer, where value-of may
  // stand without a select; the later XSLT standard has another namespace and requires one.
  return "<?xml version=\"1.0\"?>\r\n"
         "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/TR/WD-xsl\">\r\n"
         "  <xsl:template match=\"/\">\r\n"
         "    <xsl:apply-templates/>\r\n"
         "  </xsl:template>\r\n"
         "\r\n"
         "  <xsl:template match=\"" + top + "\">\r\n"
         "    <table border=\"1\">\r\n"
         "      <xsl:apply-templates select=\"METADATA/FIELDS\"/>\r\n"
         "      <xsl:apply-templates select=\"" + rows + "\"/>\r\n"
         "    </table>\r\n"
         "  </xsl:template>\r\n"
         "\r\n"
         "  <xsl:template match=\"FIELDS\">\r\n"
         "    <tr>\r\n"
         "      <xsl:apply-templates/>\r\n"
         "    </tr>\r\n"
         "  </xsl:template>\r\n"
         "\r\n"
         "  <xsl:template match=\"FIELD\">\r\n"
         "    <th><xsl:value-of select=\"@attrname\"/></th>\r\n"
         "  </xsl:template>\r\n"
         "\r\n"
         "  <xsl:template match=\"" + rowMatch + "\">\r\n"
         "    <tr>\r\n"
         "      <xsl:for-each select=\"" + (element ? "*" : "@*") + "\">\r\n"
         "        <td><xsl:value-of/></td>\r\n"
         "      </xsl:for-each>\r\n"
         "    </tr>\r\n"
         "  </xsl:template>\r\n"
         "</xsl:stylesheet>\r\n";
}

void TDravolinToXML::WriteStylesheet() {
  // For "orders.xml" this writes "orders.xsl" in the same folder, replacing an existing file.
  const std::string name = ChangeFileExt(FOutputName, ".xsl");
  CreateDirIfNotExists(name);
  TFileStream file(name, fmCreate);
  const std::string text = XSLText();
  file.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  file.Close();
  // Only the bare file name is kept for the link, so the two files can be moved together.
  FStylesheetName = ExtractFileName(name);
}

// ---------------------------------------------------------------------------- merged mode

std::string TDravolinToXML::ClosingText() {
  // CloseDataXMLTag writes this text and LocateMergeEnd looks for it, so a change here also
  // decides which existing files can be continued. An empty result means that the root's name is
  // configurable and the caller must find the tag itself.
  switch (FFormat) {
    case xmlClientDataset: return "</ROWDATA></DATAPACKET>";
    case xmlMSSQL: return "</VFPData>";
    case xmlADO: return "</rs:data>\r\n</xml>";
    default: return {};
  }
}

void TDravolinToXML::LocateMergeEnd() {
  // Finds where the closing tag of an existing export starts, cuts the file off there and leaves
  // the stream at that point, so that new rows are added inside the root. FLastMergedTag keeps a
  // configurable tag for the end.
  TStream& stream = *OutputStream;
  const std::int64_t size = stream.Size();
  // Positions are in bytes, and UTF-16 text takes two for each unit, so the ten characters of the
  // xmlMSSQL closing fill 20 bytes.
  const std::int64_t width = CharacterSet() == csUnicode ? 2 : 1;
  const auto decode = [this](const std::string& bytes) {
    switch (CharacterSet()) {
      case csUnicode: return Utf16LEToUtf8(bytes);
      case csANSI_WINDOWS: return AnsiToUtf8(bytes);
      case csASCII_MSDOS: return OemToUtf8(bytes);
      default: return bytes;
    }
  };
  const auto fail = [&] {
    return EDVLXMLException("Cannot continue \"" + FOutputName +
                            "\": the file does not end with the closing tag of an XML export");
  };

  std::int64_t start = -1;
  const std::string closing = ClosingText();
  if (!closing.empty()) {
    // The fixed closing of these dialects is replaced as a whole.
    const std::int64_t length = static_cast<std::int64_t>(closing.size()) * width;
    // A file shorter than the closing would give a negative position. The closing must be the very
    // last text: even a line break after it makes the comparison fail.
    if (size >= length) {
      stream.Seek(size - length, soBeginning);
      if (decode(stream.ReadString(length)) == closing) start = size - length;
    }
  } else {
    // Step back one character at a time to the last "<"; the text from there is the tag.
    std::string unit;
    // In an empty file, or in one without "<", the loop finds nothing, start stays -1 and the
    // export is refused below.
    for (std::int64_t pos = size - width; pos >= 0; pos -= width) {
      stream.Seek(pos, soBeginning);
      unit = stream.ReadString(width);
      // In UTF-16 the high byte must be zero as well, since U+013C, for example, also has 3C as
      // its low byte.
      if (unit[0] == '<' && (width == 1 || unit[1] == '\0')) {
        start = pos;
        break;
      }
    }
    if (start >= 0) {
      stream.Seek(start, soBeginning);
      // The tag is kept as found, so the old root is closed by its own name even if the setting
      // has changed since.
      FLastMergedTag = decode(stream.ReadString(size - start));
    }
  }
  // The file is shortened only after this test, so a file that is refused keeps its content.
  if (start < 0) throw fail();
  stream.SetSize(start);
  stream.Seek(start, soBeginning);
}

void TDravolinToXML::WriteHeader() {
  // The old closing tag has to go before the base class writes any header lines, or they would
  // land behind the root.
  if (FIsMergedFile && OutputStream != nullptr) LocateMergeEnd();
  TDravolinToCellFile::WriteHeader();
}

// ---------------------------------------------------------------------------- rows and cells

void TDravolinToXML::WriteDataBegin() {
  TDravolinToCellFile::WriteDataBegin();
  TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  // The master's names were built in WriteFileBegin. A detail level has its own columns and data
  // engine, so its names are made here, each time its data begins.
  if (Statistic().CurrentDataLevel > 0 && level != nullptr)
    BuildLevelNames(level->Columns(), level->SourceDataEngine, CurrentLevelNames());
  const auto depth = static_cast<std::size_t>(Statistic().CurrentDataLevel);
  if (FTabularRows.size() <= depth) FTabularRows.resize(depth + 1);
  // Counting starts again with every block of data, so each block begins with its first field.
  FTabularRows[depth] = 0;
}

void TDravolinToXML::WriteRowStart() {
  TDravolinToCellFile::WriteRowStart();
  const int depth = Statistic().CurrentDataLevel;
  if (FRowClosed.size() <= static_cast<std::size_t>(depth)) FRowClosed.resize(static_cast<std::size_t>(depth) + 1);
  // The entry may still hold true from the previous row at this depth, which would make
  // WriteRowEnd write the wrong ending.
  FRowClosed[static_cast<std::size_t>(depth)] = false;
  FCellsInRow = 0;
  if (IsDataArea && LevelLayout(Statistic().CurrentDetailLevel) == elTabularForm) {
    const auto index = static_cast<std::size_t>(depth);
    if (FTabularRows.size() <= index) FTabularRows.resize(index + 1);
    // Header and footer lines are not counted, because CellColumn derives the field from this
    // number.
    ++FTabularRows[index];
  }
  const std::string& tag = RowTag();
  if (tag.empty()) return;
  // The indent grows by two blanks per level: 2 for the master, 4 for its details.
  const std::size_t pad = static_cast<std::size_t>(2 * depth + 2);
  std::string& text = FCell;
  text.clear();
  // In the attribute dialects the row's start tag stays open here. WriteData adds the attributes,
  // and WriteDataLevelStart or WriteRowEnd closes it.
  switch (FFormat) {
    case xmlIE:
      text.append(pad, ' ').append("<").append(tag).append(">\r\n").append(pad + 2, ' ').append("<").append(FRowName);
      text.append("\r\n");
      break;
    case xmlIECompact: text.append("<").append(tag).append("><").append(FRowName); break;
    case xmlClientDataset: text.append("<").append(FRowName); break;
    case xmlElement: text.append("<").append(tag).append(">\r\n"); break;
    case xmlMSSQL: text.append("\t<").append(tag).append(">\r\n"); break;
    case xmlADO: text.append(pad, ' ').append("<").append(FRowName); break;
  }
  WriteString(text);
}

void TDravolinToXML::WriteDataLevelStart() {
  // The master row's start tag is closed so that the detail rows become its children.
  const int level = Statistic().CurrentDataLevel;  // already the detail level
  const int parent = level - 1;
  // The element dialects need nothing here, as their row element is already complete and can take
  // children.
  if (parent >= 0 && AttributeDialect()) {
    // For the first detail level this gives 2 + 4 = 6 blanks, the same indent as the attributes of
    // the master row.
    if (FFormat == xmlIE) WriteString("  " + Pad(2 * level + 2) + ">\r\n");
    else WriteString(">");
    if (FRowClosed.size() <= static_cast<std::size_t>(parent)) FRowClosed.resize(static_cast<std::size_t>(parent) + 1);
    // Tells WriteRowEnd that the start tag is finished, so that it writes a closing tag and not a
    // self-closing end.
    FRowClosed[static_cast<std::size_t>(parent)] = true;
  }
  TDravolinToCellFile::WriteDataLevelStart();
}

void TDravolinToXML::WriteRowEnd() {
  const std::string& tag = RowTag();
  if (tag.empty()) {
    WriteString("\r\n");
  } else {
    const int depth = Statistic().CurrentDataLevel;
    // The entry belongs to the row that ends now, so the current level must be back at that row's
    // depth when this runs.
    const bool closed = static_cast<std::size_t>(depth) < FRowClosed.size() && FRowClosed[static_cast<std::size_t>(depth)];
    const bool details = DetailSources().Count() > 0;
    const std::size_t pad = static_cast<std::size_t>(2 * depth + 2);
    std::string& text = FCell;
    text.clear();
    switch (FFormat) {
      case xmlIE:
        text.append(pad + 2, ' ');
        // There are three endings: a row with details already inside needs only its closing tag; a
        // row that could have had details but got none is closed as an empty pair; any other row
        // closes itself.
        if (closed) text.append("\r\n").append(pad + 2, ' ').append("</").append(FRowName).append(">");
        else if (details) text.append(">\r\n").append(pad + 2, ' ').append("</").append(FRowName).append(">");
        else text.append("/>");
        text.append("\r\n").append(pad, ' ').append("</").append(tag).append(">\r\n");
        break;
      case xmlIECompact:
        if (closed) text.append("</").append(FRowName).append(">");
        else if (details) text.append("></").append(FRowName).append(">");
        else text.append("/>");
        text.append("</").append(tag).append(">");
        break;
      case xmlClientDataset:
        // The packet has no record element around the row and makes no special case of missing
        // details.
        if (closed) text.append("</").append(FRowName).append(">");
        else text.append("/>");
        break;
      case xmlElement: text.append("</").append(tag).append(">\r\n"); break;
      case xmlMSSQL: text.append("\t</").append(tag).append(">\r\n"); break;
      case xmlADO:
        if (closed) text.append("</").append(FRowName).append(">\r\n");
        else text.append("/>\r\n");
        break;
    }
    WriteString(text);
  }
  TDravolinToCellFile::WriteRowEnd();
}

void TDravolinToXML::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                               TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  // Cells are counted before any of the early returns below, because CellColumn needs the position
  // in the row even when earlier cells were left out.
  ++FCellsInRow;
  // A missing value is left out: that is how every dialect's readers tell it from a text.
  if (Field != nullptr && Field->IsNull() && AString.empty()) return;
  // An empty text of a text or BLOB field is a value; other empty cells say nothing.
  const bool blank = AString.empty() && (Field == nullptr || CellType == ctBlank || !IsStringField(Field));
  if (blank && !Options().Contains(soExportBlankValues)) return;
  // The text goes out unescaped, so it must be valid XML content by itself.
  if (!IsDataArea && FHeaderFooterWithXML) {
    WriteString(AString);
    return;
  }

  // The name is only a view, either into lineName or into the level's names. So lineName must live
  // as long as the view, and the level's names must not be rebuilt before the cell is written.
  std::string lineName;
  std::string_view name;
  if (!IsDataArea) {
    lineName = "LINE" + IntToStr(ARow);
    name = lineName;
  } else {
    const int column = CellColumn(ARow, ACol);
    if (column < 0) return;  // a caption cell of the tabular layout
    const TLevelNames& names = CurrentLevelNames();
    if (static_cast<std::size_t>(column) < names.CellNames.size()) {
      name = names.CellNames[static_cast<std::size_t>(column)];
    } else {
      // Covers a position beyond the known names, which would otherwise leave the value without a
      // name.
      lineName = "COLUMN" + IntToStr(ACol);
      name = lineName;
    }
  }

  // The whole cell goes out in one piece, built in a buffer kept across cells.
  std::string& cell = FCell;
  cell.clear();
  const int depth = Statistic().CurrentDataLevel;
  switch (FFormat) {
    case xmlIE: cell.append(static_cast<std::size_t>(2 * depth + 6), ' ').append(name).push_back('='); break;
    case xmlIECompact: case xmlClientDataset: case xmlADO: cell.append(1, ' ').append(name).push_back('='); break;
    case xmlElement: cell.append("      <").append(name).push_back('>'); break;
    case xmlMSSQL: cell.append("\t\t<").append(name).push_back('>'); break;
  }

  // Attribute values are quoted in any case; in element text the quotes are optional decoration
  // and become part of the value.
  if (AttributeDialect()) {
    const char quote = AttributeQuote();
    cell.push_back(quote);
    AppendValueText(cell, Field, CellType, AString);
    cell.push_back(quote);
  } else if (FQuoteTerm != '\0') {
    // Element text keeps the quote character itself unless it is markup; a byte beyond
    // ASCII stands for that Latin-1 character.
    std::string quote;
    // The cast keeps a byte above 127 from turning negative where char is signed: AB must become
    // U+00AB.
    AppendUtf8(quote, static_cast<unsigned char>(FQuoteTerm));
    if (FQuoteTerm == '<' || FQuoteTerm == '&' || FQuoteTerm == '>') quote = XmlEscapeText(quote);
    quote = FCharset.Text(quote);
    cell += quote;
    AppendValueText(cell, Field, CellType, AString);
    cell += quote;
  } else {
    AppendValueText(cell, Field, CellType, AString);
  }

  switch (FFormat) {
    case xmlIE: cell.append("\r\n"); break;
    case xmlIECompact: case xmlClientDataset: case xmlADO: break;
    case xmlElement: case xmlMSSQL: cell.append("</").append(name).append(">\r\n"); break;
  }
  WriteString(cell);
}

void TDravolinToXML::WriteFileEnd() {
  // The base class finishes first, so anything it still writes stays inside the root.
  TDravolinToCellFile::WriteFileEnd();
  CloseDataXMLTag();
}

void TDravolinToXML::CloseDataXMLTag() {
  const std::string closing = ClosingText();
  if (!closing.empty()) {
    WriteString(closing);
    return;
  }
  const std::string pad = FFormat == xmlIE ? Pad(2 * Statistic().CurrentDataLevel) : std::string();
  // After a merge the tag found in the file is written back unchanged; otherwise the name is
  // worked out again, just as OpenDataXMLTag did.
  WriteString(pad + (FLastMergedTag.empty() ? "</" + GetRecordsTag() + ">" : FLastMergedTag));
}

// ---------------------------------------------------------------------------- settings

void TDravolinToXML::Assign(const TPersistent& source) {
  // Copies settings only. Names, row states and the merged tag belong to a running export and are
  // set up again by WriteFileBegin.
  TDravolinToCellFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDravolinToXML*>(&source)) {
    FFormat = src->FFormat;
    FXMLTags.Assign(src->FXMLTags);
    FXMLParams = src->FXMLParams;
    FQuoteTerm = src->FQuoteTerm;
    FBLOBEncoding = src->FBLOBEncoding;
    FEncodeMemos = src->FEncodeMemos;
    FStandalone = src->FStandalone;
    FAddDocType = src->FAddDocType;
    FGenerateXSL = src->FGenerateXSL;
    FHeaderFooterWithXML = src->FHeaderFooterWithXML;
  }
}

DVL_PUBLISHED(TDVLXMLTags) {
  p.Str("RecordsTag", &TDVLXMLTags::RecordsTag, &TDVLXMLTags::SetRecordsTag, "RECORDS");
  p.Str("RecordTag", &TDVLXMLTags::RecordTag, &TDVLXMLTags::SetRecordTag, "RECORD");
  p.Str("RowTag", &TDVLXMLTags::RowTag, &TDVLXMLTags::SetRowTag, "ROW");
  p.Str("ParamsTag", &TDVLXMLTags::ParamsTag, &TDVLXMLTags::SetParamsTag, "PARAMS");
  p.Bool("TableNameAsRecordsTag", &TDVLXMLTags::TableNameAsRecordsTag, &TDVLXMLTags::SetTableNameAsRecordsTag, false);
}

DVL_PUBLISHED(TDravolinToXML) {
  using C = TDravolinToXML;
  // The default given here is separate from DefaultXMLFormat, which the constructor uses, so the
  // two have to be changed together.
  p.Enum("Format", &C::Format, &C::SetFormat, xmlIE);
  // The accessor is overloaded, and the cast picks the one that returns a modifiable object.
  p.Object("XMLTags", static_cast<TDVLXMLTags& (C::*)()>(&C::XMLTags));
  p.Str("XMLParams", &C::XMLParams, &C::SetXMLParams, DefXMLParams);
  p.Char("QuoteTerm", &C::QuoteTerm, &C::SetQuoteTerm, '"');
  p.Enum("BLOBEncoding", &C::BLOBEncoding, &C::SetBLOBEncoding, beEncode64);
  p.Bool("Standalone", &C::Standalone, &C::SetStandalone, true);
  p.Bool("AddDocType", &C::AddDocType, &C::SetAddDocType, false);
  p.Bool("GenerateXSL", &C::GenerateXSL, &C::SetGenerateXSL, false);
  p.Bool("HeaderFooterWithXML", &C::HeaderFooterWithXML, &C::SetHeaderFooterWithXML, false);
}

}  // namespace dvl
