/*
 * Turns the base writer's callbacks into JSON text, written piece by piece. FBlocks is a stack of
 * open arrays: the document at index 0 and one entry per nested detail block, pushed by
 * WriteDataBegin and popped by WriteDataEnd. A row or value array that ends leaves a mark in its
 * TBlock; the comma or line end is written when the next row or the closing bracket comes.
 * WriteFileBegin must run first, and WriteData puts out a cell only between WriteRowStart and
 * WriteRowEnd, building it in FItem from BeginItem to EndItem.
 */
#include "writers/Dvl2json.h"

#include <cmath>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"
#include "writers/JsonEncoder.h"

namespace dvl {

namespace {

constexpr TDateTime kUnixEpoch = 25569;  // 1970-01-01

bool IsFloatField(TFieldType t) {
  return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd || t == ftSingle || t == ftExtended;
}

bool IsDateTimeField(TFieldType t) {
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp || t == ftOraTimeStamp;
}

bool IsMemoField(TFieldType t) { return t == ftMemo || t == ftFmtMemo || t == ftWideMemo || t == ftOraClob; }

}  // namespace

TDravolinToJSON::TDravolinToJSON(TComponent* AOwner) : TDravolinToCellFile(AOwner) {
  SetTableType(teJSON);
  DataFormats().DecimalSeparator = '.';
}

std::string TDravolinToJSON::Extension() { return ".JSON"; }
bool TDravolinToJSON::MergeIsSupported() { return false; }
bool TDravolinToJSON::TitleIsSupported() { return false; }

// ---------------------------------------------------------------------------- values

std::string TDravolinToJSON::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field == nullptr) return {};
  const TFieldType type = Field->DataType();
  if (type == ftBoolean || IsDateTimeField(type)) {
    // These cells have texts of their own; the base text only tells whether the cell is
    // empty. Without a display mask or blanking it is the field's AsString, never empty for a
    // value, so it is not made.
    if (Field->IsNull()) return {};
    if ((Options().Contains(soFieldMask) || BlankIfZero()) &&
        TDravolinToCellFile::GetFieldStr(Field, Column).empty())
      return {};
    if (type == ftBoolean) return Field->AsBoolean() ? "true" : "false";
    TDateTime v = Field->AsDateTime();
    if (type == ftDate) v = std::floor(v);
    else if (type == ftTime) v -= std::floor(v);
    if (FDateFormat == eidfDataFormats) {
      const TDVLDataFormats& formats = DataFormats();
      if (type == ftDate) return FDateTexts.Date(formats, v);
      if (type == ftTime) return FDateTexts.Time(formats, v);
      return FDateTexts.DateTime(formats, v, false, formats.IsISO8601() ? 'T' : ' ');
    }
    if (FDateFormat == eidfUnix1970) {
      // Rounded to whole seconds before scaling, which removes the floating-point noise of the day
      // fraction, and milliseconds with it: 25570.5 is 1.5 days after the epoch, so 129600 seconds
      // and 129600000 ms.
      const long long ms = 1000 * std::llround((v - kUnixEpoch) * 86400);
      // The solidi are written escaped ("\/Date(...)\/") by the value rule of date cells.
      return "/Date(" + std::to_string(ms) + ")/";
    }
    // Midnight of day 0 is a value like any other (a time of 00:00:00).
    return v == 0 ? std::string("1899-12-30T00:00:00Z") : GetXMLDateTime(v);
  }
  if (IsFloatField(type)) {
    if (Field->IsNull()) return {};
    // No JSON number stands for these; they are written as strings in the spelling JSON
    // tools use for them.
    if (const double v = Field->AsFloat(); !std::isfinite(v))
      return std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity";
    std::string text = TDravolinToCellFile::GetFieldStr(Field, Column);
    const char separator = FormatSettings().DecimalSeparator;
    if (separator != '.' && separator != '\0') {
      // One replacement is enough for a plain number: "1,5" becomes "1.5". A masked text such as
      // "1.234,5" becomes "1.234.5", which is no JSON number, so AppendValue writes it as a
      // string.
      const std::size_t at = text.find(separator);
      if (at != std::string::npos) text[at] = '.';
    }
    return text;
  }
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

void TDravolinToJSON::AppendQuoted(std::string& Out, std::string_view Text, bool EscapeSolidus) const {
  if (FQuoteTerm == '\0') {
    Out.append(Text);
    return;
  }
  Out.push_back(FQuoteTerm);
  AppendJsonEscaped(Out, Text, FQuoteTerm, EscapeSolidus);
  Out.push_back(FQuoteTerm);
}

bool TDravolinToJSON::IsBinaryCell(const TField* Field, TCellType CellType) {
  if (Field != nullptr) return Field->IsBlob() && !IsMemoField(Field->DataType());
  return CellType == ctBLOB || CellType == ctGraphic;
}

void TDravolinToJSON::ConvertForCharacterSet(std::string& AString) const {
  // FRawCell is true only during the base call in WriteData. Recoding there would change the
  // bytes, and the base64 text would then decode to something other than the stored value.
  if (!FRawCell) TDravolinToCellFile::ConvertForCharacterSet(AString);
}

// The cell type picks the JSON kind, and the text must then fit it; one that does not is written
// quoted instead of being dropped. WriteData handles NULL and blank cells before it calls this.
void TDravolinToJSON::AppendValue(std::string& Out, TField* Field, TCellType CellType, const std::string& Text) {
  switch (CellType) {
    case ctBoolean: {
      const TDVLDataFormats& formats = DataFormats();
      // The configured texts are compared exactly and only when set, so an unset one cannot match
      // an empty text. With BooleanTrue "Yes", the text "Yes" gives true, while "YES" is written
      // as a string and counted.
      if (SameText(Text, "true") || Text == "1" || (!formats.BooleanTrue.empty() && Text == formats.BooleanTrue)) {
        Out += "true";
      } else if (SameText(Text, "false") || Text == "0" ||
                 (!formats.BooleanFalse.empty() && Text == formats.BooleanFalse)) {
        Out += "false";
      } else {
        AppendQuoted(Out, Text);
        Statistic().ReportChange(chWrittenAsText, Text);
      }
      return;
    }
    case ctInteger:
    case ctDouble:
    case ctCurrency:
      if (IsJsonNumber(Text)) {
        Out += Text;
      } else {
        AppendQuoted(Out, Text);
        Statistic().ReportChange(chWrittenAsText, Text);
      }
      return;
    case ctDate:
    case ctTime:
    case ctDateTime:
      AppendQuoted(Out, Text, FDateFormat == eidfUnix1970);
      return;
    default:
      break;
  }
  const bool binary = IsBinaryCell(Field, CellType);
  const bool memo = !binary && (CellType == ctMEMO || (Field != nullptr && IsMemoField(Field->DataType())));
  if (FBLOBEncoding == beEncode64 && (binary || (memo && FEncodeMemos))) return AppendQuoted(Out, Encode64(Text));
  // Bytes of a BLOB are no text: a JSON document must stay valid UTF-8.
  const bool utf8 = CharacterSet() != csASCII_MSDOS && CharacterSet() != csEBCDIC;
  if (binary && utf8 && !IsValidUtf8(Text)) {
    AppendQuoted(Out, RepairUtf8(Text));
    Statistic().ReportChange(chRepairedUTF8);
    return;
  }
  AppendQuoted(Out, Text);
}

// ---------------------------------------------------------------------------- layout

std::string TDravolinToJSON::Pad(int Level) const {
  // Level 0 gives two blanks and level 1 four. The other layouts get an empty string, so callers
  // can add the padding without asking for the layout.
  return FJSONForm == ejfSpaceFormatted ? std::string(static_cast<std::size_t>(2 * Level + 2), ' ') : std::string();
}

int TDravolinToJSON::ExportedCount(const TDVLColumns& Columns) const {
  int count = 0;
  for (int i = 0; i < Columns.Count(); ++i)
    if (IsExportedColumn(Columns[i])) ++count;
  return count;
}

void TDravolinToJSON::BeginItem(TBlock& Block, int Level, const std::string* Name, int Place) {
  FItem.clear();
  // The comma belongs to the item that follows, so the last item of a row needs no special case.
  // In the formatted layout it therefore stands at the start of the new line.
  if (Block.Items > 0) FItem += ',';
  if (FJSONForm == ejfSpaceFormatted) FItem += Pad(Level) + "   ";
  FItem += ' ';
  if (Name != nullptr) {
    FItem += QuotedName(*Name, Place);
    FItem += ": ";
  }
  ++Block.Items;
}

const std::string& TDravolinToJSON::QuotedName(const std::string& Name, int Place) {
  TQuotedName* kept = nullptr;
  if (Place >= 0) {
    if (FNames.size() <= static_cast<std::size_t>(Place)) FNames.resize(static_cast<std::size_t>(Place) + 1);
    kept = &FNames[static_cast<std::size_t>(Place)];
    // The name is compared as well as the place, because a detail level can have another column at
    // the same place, which then replaces the entry. The returned reference holds until the next
    // call, which may resize FNames or overwrite the entry.
    if (kept->Valid && kept->Name == Name) return kept->Quoted;
  }
  TQuotedName& entry = kept != nullptr ? *kept : FNameScratch;
  entry.Name = Name;
  entry.Quoted.clear();
  if (CharacterSet() == csASCII_MSDOS || CharacterSet() == csEBCDIC) {
    std::string name = Name;
    ConvertForCharacterSet(name);
    AppendQuoted(entry.Quoted, name);
  } else {
    AppendQuoted(entry.Quoted, Name);
  }
  entry.Valid = kept != nullptr;
  return entry.Quoted;
}

void TDravolinToJSON::EndItem() {
  if (FJSONForm == ejfSpaceFormatted) FItem += RecordSeparator();
  WriteString(FItem);
}

void TDravolinToJSON::FillMissingDetails(TBlock& Block, int Level, int Count) {
  // Works by place: if the block of level 2 comes first, levels 0 and 1 get null and DetailsGiven
  // stands at 2. Levels already given are not touched, as the loop starts at DetailsGiven.
  for (; Block.DetailsGiven < Count; ++Block.DetailsGiven) {
    BeginItem(Block, Level, nullptr);
    FItem += "null";
    EndItem();
  }
}

void TDravolinToJSON::CloseValues(TBlock& Block) {
  // Does nothing unless a value array is open, so callers need not check. Pending is set at the
  // end because the closed array now counts as an item of the block, and a row after it needs a
  // comma.
  if (!Block.ValuesOpen) return;
  std::string text;
  if (Block.ValuePending) text += RecordSeparator();
  text += " ]";
  WriteString(text);
  Block.ValuesOpen = false;
  Block.ValuePending = false;
  Block.Pending = true;
}

int TDravolinToJSON::RowDepth() const {
  // Header and footer lines belong to the document itself. A data row deeper than the open blocks
  // has no array to go into, and the -1 makes the callers write nothing for it.
  if (!IsDataArea) return 0;
  const int depth = Statistic().CurrentDataLevel;
  return depth < static_cast<int>(FBlocks.size()) ? depth : -1;
}

// ---------------------------------------------------------------------------- callbacks

void TDravolinToJSON::WriteFileBegin() {
  TDravolinToCellFile::WriteFileBegin();
  // No byte-order mark in any character set: JSON text must not begin with one (RFC 8259),
  // and readers that keep to it refuse the file.
  WriteString("[" + RecordSeparator());
  FIsFirstRowExport = true;
  FBlocks.clear();
  FNames.clear();  // the quoting settings may have changed since the last export
  // The document block is there before the first row, so header lines find an open block too.
  // Details points at the component's own list and does not own it.
  TBlock document;
  document.Columns = LastExportColumnIndex();
  document.Details = &DetailSources();
  FBlocks.push_back(document);
}

void TDravolinToJSON::WriteFileEnd() {
  if (!FBlocks.empty()) {
    TBlock& document = FBlocks.front();
    CloseValues(document);
    WriteString((document.Pending ? RecordSeparator() : std::string()) + "]" + RecordSeparator());
    FBlocks.clear();
  }
  TDravolinToCellFile::WriteFileEnd();
}

void TDravolinToJSON::WriteDataBegin() {
  TDravolinToCellFile::WriteDataBegin();
  const int depth = Statistic().CurrentDataLevel;
  TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  // The main data needs no new array, as WriteFileBegin opened it. A detail block is accepted only
  // directly below the innermost open one: its depth must equal the stack size, which is the index
  // it will get.
  if (depth == 0 || level == nullptr || depth != static_cast<int>(FBlocks.size())) return;
  // A detail block: one more item of the parent's open row, holding an array of rows.
  TBlock& parent = FBlocks.back();
  const int index = level->Index();
  if (parent.ValueRow) FillMissingDetails(parent, depth - 1, index);
  BeginItem(parent, depth - 1, parent.ValueRow ? nullptr : &level->Caption());
  FItem += "[";
  FItem += RecordSeparator();
  WriteString(FItem);
  // Set before the push_back below, which may move the vector's elements and leave the parent
  // reference dangling.
  parent.DetailsGiven = index + 1;
  TBlock block;
  block.Columns = ExportedCount(level->Columns());
  block.Details = &level->DetailSources();
  FBlocks.push_back(block);
}

void TDravolinToJSON::WriteDataEnd() {
  const int depth = Statistic().CurrentDataLevel;
  if (!FBlocks.empty()) {
    if (depth == 0) {
      // The document's bracket stays open for footer lines; the value array ends here, so that the
      // footer objects stand outside it.
      CloseValues(FBlocks.front());
    } else if (depth == static_cast<int>(FBlocks.size()) - 1) {
      TBlock& block = FBlocks.back();
      CloseValues(block);
      std::string text;
      if (block.Pending) text += RecordSeparator();
      if (FJSONForm == ejfSpaceFormatted) text += Pad(depth - 1) + "   ";
      text += " ]";
      if (FJSONForm == ejfSpaceFormatted) text += RecordSeparator();
      // The text is finished before the pop, since block refers to the element being removed.
      FBlocks.pop_back();
      WriteString(text);
    }
  }
  TDravolinToCellFile::WriteDataEnd();
}

void TDravolinToJSON::WriteRowStart() {
  TDravolinToCellFile::WriteRowStart();
  const int depth = RowDepth();
  if (FBlocks.empty() || depth < 0) return;
  TBlock& block = FBlocks[static_cast<std::size_t>(depth)];
  // DataRows is counted per block, so a detail block again starts with an object that has names,
  // and its value rows follow from the second row on.
  const bool valueRow = FJSONForm == ejfRJSON && IsDataArea && block.DataRows >= 1;
  std::string text;
  if (valueRow) {
    if (!block.ValuesOpen) {
      if (block.Pending) text += "," + RecordSeparator();
      block.Pending = false;
      // Three exported columns and one detail level give 4, the number of places a row of this
      // array has.
      const int count = block.Columns + (block.Details != nullptr ? block.Details->Count() : 0);
      text += Pad(depth) + " [" + std::to_string(count) + "," + RecordSeparator();
      block.ValuesOpen = true;
    } else {
      if (block.ValuePending) text += "," + RecordSeparator();
      text += Pad(depth) + "  ";
    }
    block.ValuePending = false;
  } else {
    // An object after value rows, such as a footer line, first closes their array; CloseValues
    // sets Pending, so the comma below follows.
    CloseValues(block);
    if (block.Pending) text += "," + RecordSeparator();
    block.Pending = false;
    text += Pad(depth) + " {";
  }
  if (FJSONForm == ejfSpaceFormatted) text += RecordSeparator();
  WriteString(text);
  block.RowOpen = true;
  block.ValueRow = valueRow;
  block.Items = 0;
  block.DetailsGiven = 0;
  if (IsDataArea) ++block.DataRows;
}

void TDravolinToJSON::WriteRowEnd() {
  const int depth = RowDepth();
  if (!FBlocks.empty() && depth >= 0) {
    TBlock& block = FBlocks[static_cast<std::size_t>(depth)];
    if (block.RowOpen) {
      if (block.ValueRow) {
        if (block.Details != nullptr) FillMissingDetails(block, depth, block.Details->Count());
        block.ValuePending = true;
      } else {
        WriteString(Pad(depth) + " }");
        block.Pending = true;
      }
      block.RowOpen = false;
      FIsFirstRowExport = false;
    }
  }
  TDravolinToCellFile::WriteRowEnd();
}

std::string TDravolinToJSON::ItemName(TField* Field, int ARow, int ACol) {
  if (Field != nullptr) return Field->DisplayLabel();
  if (!IsDataArea) return "LINE" + std::to_string(ARow);
  const TDVLColumn* column = ExportedColumnAt(ACol);
  if (column == nullptr) return {};
  return Options().Contains(soUseFieldNameAsCaption) ? column->Title().Caption() : column->FieldName();
}

void TDravolinToJSON::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // Only the byte-wise character sets convert cell text, so only they need the field's kind.
  FRawCell = FBLOBEncoding == beEncode64 && (CharacterSet() == csASCII_MSDOS || CharacterSet() == csEBCDIC) &&
             IsBinaryCell(Field, CellType);
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  // Reset before the name is written, since QuotedName recodes through the same
  // ConvertForCharacterSet.
  FRawCell = false;
  const int depth = RowDepth();
  if (FBlocks.empty() || depth < 0) return;
  TBlock& block = FBlocks[static_cast<std::size_t>(depth)];
  if (!block.RowOpen) return;
  const bool null = Field != nullptr && Field->IsNull();
  // An empty text is a value of a text field; elsewhere an empty cell has nothing to say.
  const bool blank = !null && AString.empty() && (Field == nullptr || CellType == ctBlank || !IsStringField(Field));
  // Values of a value row have fixed places, so a blank one is null there.
  if (blank && !block.ValueRow && !Options().Contains(soExportBlankValues)) return;
  if (block.ValueRow) {
    BeginItem(block, depth, nullptr);
  } else if (Field != nullptr) {
    BeginItem(block, depth, &Field->DisplayLabel(), ACol);
  } else {
    const std::string name = ItemName(Field, ARow, ACol);
    // Names of header and footer lines change with the row, so they pass no place and do not push
    // out the kept column names.
    BeginItem(block, depth, &name, IsDataArea ? ACol : -1);
  }
  if (null || blank) FItem += "null";
  else AppendValue(FItem, Field, CellType, AString);
  EndItem();
}

void TDravolinToJSON::Assign(const TPersistent& source) {
  TDravolinToCellFile::Assign(source);
  const auto* src = dynamic_cast<const TDravolinToJSON*>(&source);
  if (src == nullptr || src == this) return;
  FQuoteTerm = src->FQuoteTerm;
  FJSONForm = src->FJSONForm;
  FDateFormat = src->FDateFormat;
  FBLOBEncoding = src->FBLOBEncoding;
  // Copied as a member: going through SetBLOBEncoding would turn a default beEncode64 into an
  // explicit one and make memos base64 as well.
  FEncodeMemos = src->FEncodeMemos;
}

DVL_PUBLISHED(TDravolinToJSON) {
  using C = TDravolinToJSON;
  p.Char("QuoteTerm", &C::QuoteTerm, &C::SetQuoteTerm, '"');
  p.Enum("JSONForm", &C::JSONForm, &C::SetJSONForm, ejfStandard);
  p.Enum("DateFormat", &C::DateFormat, &C::SetDateFormat, eidfISO8601);
  p.Enum("BLOBEncoding", &C::BLOBEncoding, &C::SetBLOBEncoding, beEncode64);
  p.Str("RecordSeparator", &C::RecordSeparator, &C::SetRecordSeparator, "\r\n");
}

}  // namespace dvl
