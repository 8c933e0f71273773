/*
 * Writes an export as a DBF table of fixed-length records, with a separate memo output when a
 * column holds long text or bytes. WriteDimensions and then WriteColWidth, once per column, build
 * the field list; WriteDataBegin checks its limits and writes the head with the announced record
 * count. Each data row is filled into FRecord by WriteData and written whole by WriteRowEnd.
 * Closing corrects the record count in the head and then the memo's head. FFields and FPlans run
 * in parallel, indexed by output column, so these callbacks must come in that order.
 */
#include "writers/Dvl2dbf.h"

#include <algorithm>
#include <cstring>

#include "core/Dvldatalevel.h"
#include "core/Dvlformats.h"
#include "core/Excnst.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/OutputFiles.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// Numbers are written with a point whatever the regional settings say.
const TFormatSettings& PointSettings() {
  static const TFormatSettings settings = [] {
    TFormatSettings fs = DefaultUSFormatSettings();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = '\0';
    return fs;
  }();
  return settings;
}

// Types whose text goes to the memo output, where the length of a character field does not limit
// it.
bool IsTextMemoType(TFieldType t) {
  return t == ftMemo || t == ftFmtMemo || t == ftWideMemo || t == ftOraClob || t == ftCursor;
}

// Types whose bytes go to the memo output unconverted: PlanField makes them fkBinaryMemo, and
// PutMemo then skips the code page. ftBytes and ftVarBytes count here too.
bool IsBinaryType(TFieldType t) {
  switch (t) {
    case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftVarBytes:
    case ftBytes: case ftOraBlob:
      return true;
    default:
      return false;
  }
}

// A currency value is a scaled integer, so it can be compared with 0 without undoing the scale.
bool IsZeroValue(const TFieldValue& v) {
  switch (v.Kind) {
    case TFieldValue::vkInteger: case TFieldValue::vkCurrency: return v.I == 0;
    case TFieldValue::vkFloat: case TFieldValue::vkDateTime: return v.F == 0;
    default: return false;
  }
}

// Tests the shape only: "20240131" passes, while "2024-01-31" has ten characters and must be
// parsed first.
bool IsEightDigits(std::string_view s) {
  return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

TDravolinToDBF::TDravolinToDBF(TComponent* AOwner) : TDravolinToCellFile(AOwner) { SetTableType(teDBase); }

TDravolinToDBF::~TDravolinToDBF() = default;

// A refused value throws before the assignment, so the old one stays. Whether the byte names a
// usable code page is only checked in InternalFileCreate.
void TDravolinToDBF::SetLanguageID(int value) {
  if (value < 0 || value > 255)
    throw EPropertyError("LanguageID is one byte (0 to 255), not " + IntToStr(value));
  FLanguageID = value;
}

std::string TDravolinToDBF::Extension() { return ".DBF"; }
bool TDravolinToDBF::MergeIsSupported() { return false; }
bool TDravolinToDBF::TitleIsSupported() { return false; }
// Cell texts must stay UTF-8 until PutText and PutMemo convert them: PutText walks the UTF-8
// characters to find where it may cut.
void TDravolinToDBF::ConvertForCharacterSet(std::string&) const {}

// ---------------------------------------------------------------------------- values

std::string TDravolinToDBF::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field == nullptr) return {};
  const TFieldValue& value = Field->Data();
  if (value.IsNull()) return {};
  // Memos hold the whole text or every byte, never a display text such as "(BLOB)".
  if ((Field->IsBlob() || value.Kind == TFieldValue::vkBytes) &&
      (value.Kind == TFieldValue::vkText || value.Kind == TFieldValue::vkBytes))
    return value.S;
  // Must agree with PlanField, which plans a character field for every non-memo column under
  // soFieldMask. The display text would not fit a number or date field.
  if (Options().Contains(soFieldMask)) return TDravolinToCellFile::GetFieldStr(Field, Column);
  // An empty text leaves the field blank, so a suppressed zero looks the same as a NULL in the
  // table.
  if (BlankIfZero() && IsZeroValue(value)) return {};
  // These fixed texts are the ones WriteData recognises directly: "T" or "F" for a logical field,
  // eight digits for a date field.
  switch (Field->DataType()) {
    case ftBoolean: return Field->AsBoolean() ? "T" : "F";
    case ftDate: return DBFDateText(Field->AsDateTime());
    case ftTime: return DBFTimeText(Field->AsDateTime());
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: return DBFDateTimeText(Field->AsDateTime());
    default: break;
  }
  // The value's own kind decides here, not the field type, so numbers come out with a point and
  // without passing through a display format. A decimal is already text and is returned unchanged.
  switch (value.Kind) {
    case TFieldValue::vkInteger: return IntToStr(value.I);
    case TFieldValue::vkFloat: return FloatToStrShortest(value.F, PointSettings());
    case TFieldValue::vkCurrency: return CurrToStr(Currency::FromScaled(value.I), PointSettings());
    case TFieldValue::vkDecimal: return value.S;
    default: return TDravolinToCellFile::GetFieldStr(Field, Column);
  }
}

// ASCII text is taken to be the same bytes in the code page and skips the conversion. Characters
// that the code page lacks are reported once per text, however many there are.
std::string TDravolinToDBF::ToCodePage(std::string_view Text) {
  if (IsAscii(Text)) return std::string(Text);
  int unmappable = 0;
  std::string bytes = Utf8ToCodePage(Text, FCodePage, &unmappable);
  if (unmappable > 0) Statistic().ReportChange(chNotInCharacterSet, Text);
  return bytes;
}

// Copies a text to the left edge of its field. No padding is needed, because FRecord starts as a
// copy of the blank record: "abc" in a field of 5 leaves two spaces behind it.
void TDravolinToDBF::PutText(char* At, int Length, std::string_view Text) {
  if (Text.empty()) return;
  std::string_view bytes = Text;
  if (!IsAscii(Text)) {
    // The converted bytes are kept in a member because the view taken from them is used until the
    // final copy.
    FScratch = ToCodePage(Text);
    bytes = FScratch;
  }
  std::size_t fits = bytes.size();
  if (fits > static_cast<std::size_t>(Length)) {
    if (FSingleByte) {
      fits = static_cast<std::size_t>(Length);
    } else {
      // A character of a multi-byte code page is never split: the characters that fit whole.
      fits = 0;
      // Each character is converted alone to learn its size in bytes. With Length 5 and three
      // two-byte characters, fits goes 0, 2, 4; the third would make 6, so 4 bytes are copied and
      // the fifth stays a space.
      std::size_t pos = 0;
      while (pos < Text.size()) {
        const std::size_t from = pos;
        DecodeUtf8(Text, pos);
        const std::size_t size = Utf8ToCodePage(Text.substr(from, pos - from), FCodePage).size();
        if (fits + size > static_cast<std::size_t>(Length)) break;
        fits += size;
      }
    }
    Statistic().ReportChange(chCutToLimit, Text);
  }
  std::memcpy(At, bytes.data(), fits);
}

// Puts a number at the right edge of its field: "12.5" in a field of 6 starts at offset 2, after
// two spaces. Counted tells that the pipeline has already reported this cell as a value of another
// type.
void TDravolinToDBF::PutNumber(char* At, const TDBFField& Field, std::string_view Text, bool Counted) {
  std::string text = Trim(Text);
  if (text.empty()) return;  // NULL: a blank field
  const char separator = FormatSettings().DecimalSeparator;
  // Constants and texts changed by an event may carry the regional separator, so "12,5" becomes
  // "12.5". A text that already reads as a number is left alone.
  if (!DBFIsNumberText(text) && separator != '.' && separator != '\0')
    std::replace(text.begin(), text.end(), separator, '.');
  const auto length = static_cast<std::size_t>(Field.Length);
  if (!DBFIsNumberText(text) || text.size() > length) {
    // Never another number: the field says that a value did not fit.
    std::memset(At, '*', length);
    // Counted silences the report only for a text that is no number; a real number that is too
    // long is a loss of its own and is reported either way.
    if (!Counted || DBFIsNumberText(text)) Statistic().ReportChange(chCutToLimit, Text);
    return;
  }
  std::memcpy(At + (length - text.size()), text.data(), text.size());
}

// Appends the text or bytes to the memo output and puts the block number into the record. The
// record itself never holds memo data.
void TDravolinToDBF::PutMemo(char* At, const TDBFField& Field, TField* Source, const std::string& Text,
                             bool Binary) {
  // An empty text is a NULL only if the field is Null or there is no field; an empty but non-null
  // field still gets a block.
  const bool isNull = Text.empty() && (Source == nullptr || Source->IsNull());
  if (isNull || FMemoOut == nullptr) return;  // no block: a blank field
  std::string data = Binary ? Text : ToCodePage(Text);
  // 1A marks the end of a memo in this layout, so one inside the data would cut off the rest for a
  // reader.
  if (FMemo->Layout() == mlDBase3 && data.find('\x1A') != std::string::npos) {
    std::replace(data.begin(), data.end(), '\x1A', '?');
    Statistic().ReportChange(chControlCharacter, "1A in a memo");
  }
  const std::uint32_t block = WriteMemo(data);
  if (DBFIsVisualFoxPro(FDBFVersion)) {
    // Lowest byte first: block 300 is 12C in hexadecimal and is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) At[i] = static_cast<char>((block >> (8 * i)) & 0xFF);
  } else {
    // Other versions store the number as digits at the right edge: block 12 is eight spaces and
    // "12". The largest 32-bit number has ten digits, exactly the length PlanField gives these
    // fields.
    const std::string number = std::to_string(block);
    std::memcpy(At + (Field.Length - static_cast<int>(number.size())), number.data(), number.size());
  }
}

std::uint32_t TDravolinToDBF::WriteMemo(std::string_view Data) {
  if (FMemoOut == nullptr || !FMemo) return 0;
  return FMemo->Append(*FMemoOut, Data);
}

// ---------------------------------------------------------------------------- the run

void TDravolinToDBF::InternalBeforeProcess() {
  // Header lines, footer lines and a title row would be written as text among the records, and a
  // table has no place for them. They are therefore cleared on the component before each run.
  TDravolinToCellFile::InternalBeforeProcess();
  Header().Clear();
  Footer().Clear();
  SetAddTitle(false);
  lstFieldNames.Clear();
}

void TDravolinToDBF::InternalFileCreate(const std::string& AFileName) {
  // Whatever the table cannot hold is refused before its file exists.
  if (Layout() != elColumnar)
    throw EDVLDBFException("A DBF table holds one record per row: the reversed and tabular layouts do not fit it; "
                           "use the columnar layout");
  if (DetailSources().Count() > 0)
    throw EDVLDBFException("A DBF table holds the records of one level: export the detail levels as tables of "
                           "their own");
  // The code page and the language byte in the head must match. With a LanguageID the page follows
  // from the byte; with 0 the byte follows from the ANSI code page.
  if (FLanguageID != 0) {
    FCodePage = DBFCodePageOfLanguageID(static_cast<std::uint8_t>(FLanguageID));
    if (FCodePage == 0 || !IsCodePageSupported(FCodePage))
      throw EDVLDBFException("The language byte " + IntToHex(FLanguageID, 2) +
                             " (LanguageID) names no code page that the DBF export can write; "
                             "use 0 for the ANSI code page");
    FLanguageByte = static_cast<std::uint8_t>(FLanguageID);
  } else {
    FCodePage = AnsiCodePage();
    FLanguageByte = DBFLanguageIDOfCodePage(FCodePage);
  }
  // Decides both the field widths in PlanField and how PutText cuts, so it has to be set before
  // the columns are announced.
  FSingleByte = IsSingleByteCodePage(FCodePage);
  FTableFileName = AFileName;
  // The state of an earlier file is dropped here; a FHeadWritten left true would make
  // WriteDataBegin skip the new head.
  FHeadWritten = false;
  FRecordOpen = false;
  FRecordsWritten = 0;
  FMemoIsExists = false;
  FMemoFileName.clear();
  TDravolinToCellFile::InternalFileCreate(AFileName);
}

// Free text is converted to the table's code page, not by CharacterSet as in the base. The head
// and the records bypass this method through WriteRawBytes, since their bytes are final.
void TDravolinToDBF::WriteString(std::string_view S) {
  if (OutputStream == nullptr || S.empty()) return;
  WriteRawBytes(ToCodePage(S));
}

void TDravolinToDBF::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellFile::WriteDimensions(intRowCount, intColCount);
  // The count goes into the head before any row is seen; FinishTable compares it with the rows
  // that really came. A negative count is announced as 0.
  FAnnouncedRecords = static_cast<std::uint32_t>(std::max(intRowCount, 0));
  FFields.clear();
  FPlans.clear();
  lstFieldNames.Clear();
  // The first byte of each record is its deletion mark, a space or '*', so the first field starts
  // at offset 1.
  FRecordSize = 1;
  FFields.reserve(static_cast<std::size_t>(std::max(intColCount - 1, 0)));
}

// Chooses the DBF type, length and decimals of a column, and in Kind the way WriteData will store
// its cells. Name and offset are left to WriteColWidth.
TDBFField TDravolinToDBF::PlanField(TDVLColumn& Column, int Width, TValueKind& Kind) {
  TDBFField f;
  const bool isField = Column.ColumnKind() == ckField;
  TFieldType type;
  TField* field = nullptr;
  if (isField && SourceDataEngine != nullptr) {
    // The field's own kind where the source has fields: the engine knows only cell types.
    field = SourceDataEngine->FindFieldByColumn(&Column);
    type = field != nullptr ? field->DataType() : SourceDataEngine->DataTypeByColumn(&Column);
  } else {
    type = CellType2FieldType(Column.DataType());
  }
  Kind = fkChar;
  f.Type = 'C';
  // A character of a multi-byte code page may take two bytes.
  f.Length = std::min(FSingleByte ? Width : 2 * Width, DBFMaxCharLength);
  // Tested before soFieldMask because GetFieldStr also returns memo contents before it looks at
  // the mask.
  if (IsTextMemoType(type) || IsBinaryType(type)) {
    Kind = IsBinaryType(type) ? fkBinaryMemo : fkTextMemo;
    f.Type = 'M';
    f.Length = DBFIsVisualFoxPro(FDBFVersion) ? 4 : 10;
    return f;
  }
  if (Options().Contains(soFieldMask)) return f;
  // A field column is made wide enough for every value of its kind; a constant or system value
  // keeps the column's width.
  const auto number = [&](int natural, int decimals, bool fixedRange) {
    // Before the limits apply, a fixed range ignores the column width (ftSmallint is 6, for
    // "-32768"), other field columns take the larger of width and natural length, and a constant
    // takes the width alone.
    Kind = fkNumber;
    f.Type = 'N';
    f.Length = std::clamp(!isField ? Width : fixedRange ? natural : std::max(Width, natural), 1, DBFMaxFieldLength);
    // Leaves room for a digit and the point: with a length of 3, two decimals are reduced to one.
    f.Decimals = std::clamp(decimals, 0, std::max(f.Length - 2, 0));
  };
  const int precision = Column.Precision() > 0 ? Column.Precision() : 2;
  switch (type) {
    case ftSmallint: number(6, 0, true); break;
    case ftWord: number(5, 0, true); break;
    case ftShortint: number(4, 0, true); break;
    case ftByte: number(3, 0, true); break;
    case ftLongWord: number(10, 0, true); break;
    case ftInteger: case ftAutoInc: number(11, 0, false); break;
    case ftLargeint: number(20, 0, false); break;
    // The shortest exact text of any double has at most 24 characters.
    case ftFloat: case ftSingle: case ftExtended: case ftCurrency: number(24, precision, false); break;
    case ftBCD: case ftFMTBcd: {
      const auto* bcd = dynamic_cast<const TBCDField*>(field);
      const int digits = bcd != nullptr ? bcd->Precision() : 0;
      // Sign and point beside the digits; without a precision the whole range of Currency
      // ("-922337203685477.5808"), or 40 characters for a decimal of any size.
      const int natural = digits > 0 ? digits + 2 : type == ftBCD ? 21 : 40;
      number(natural, bcd != nullptr ? bcd->Size() : precision, false);
      break;
    }
    case ftBoolean:
      Kind = fkLogical;
      f.Type = 'L';
      f.Length = 1;
      break;
    case ftDate:
      Kind = fkDate;
      f.Type = 'D';
      f.Length = 8;
      break;
    case ftTime: f.Length = DBFTimeLength; break;
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: f.Length = DBFDateTimeLength; break;
    default: break;
  }
  return f;
}

// Adds one field to the end of the record layout. A position without an exported column adds
// nothing.
void TDravolinToDBF::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellFile::WriteColWidth(intCurColumn, intColWidth);
  TDVLColumn* column = ExportedColumnAt(intCurColumn);
  if (column == nullptr) return;
  const std::string caption =
      Options().Contains(soUseFieldNameAsCaption) ? column->FieldName() : column->Title().Caption();
  // Short and long names are made unique separately, each against the fields planned so far,
  // because two captions may differ only beyond the short length.
  std::vector<std::string> shortNames, longNames;
  for (const TDBFField& f : FFields) {
    shortNames.push_back(f.Name);
    longNames.push_back(f.LongName);
  }
  const int width = intColWidth > 0 ? std::min(intColWidth, DBFMaxFieldLength) : 10;
  TFieldPlan plan;
  plan.FromField = column->ColumnKind() == ckField;
  TDBFField f = PlanField(*column, width, plan.Kind);
  f.Name = DBFUniqueName(DBFValidName(caption, DBFShortNameLength), DBFShortNameLength, shortNames);
  f.LongName = DBFUniqueName(DBFValidName(caption, DBFLongNameLength), DBFLongNameLength, longNames);
  // The offset is taken before the size grows: lengths 8 and 5 give offsets 1 and 9 and a record
  // of 14 bytes.
  f.Offset = FRecordSize;
  FRecordSize += f.Length;
  lstFieldNames.Add(f.LongName);
  FFields.push_back(std::move(f));
  FPlans.push_back(plan);
}

void TDravolinToDBF::WriteDataBegin() {
  TDravolinToCellFile::WriteDataBegin();
  // One head per file, at master level only; FHeadWritten guards against a second call.
  if (Statistic().CurrentDataLevel != 0 || FHeadWritten) return;
  if (FFields.empty())
    throw EDVLDBFException("A DBF table needs at least one field, and the export has no column to write");
  // The head size and the record size are each held to what a 16-bit number can express, so both
  // are checked before any byte is written.
  const int headerSize = DBFHeaderSize(FDBFVersion, static_cast<int>(FFields.size()));
  if (headerSize > 0xFFFF)
    throw EDVLDBFException("A DBF table cannot describe " + IntToStr(static_cast<int>(FFields.size())) +
                           " fields: its head would take " + IntToStr(headerSize) + " bytes, and at most 65535 fit");
  if (FRecordSize > 0xFFFF)
    throw EDVLDBFException("The fields of a DBF record take at most 65535 bytes, and these take " +
                           IntToStr(FRecordSize) + ": export fewer or narrower columns");
  FMemoIsExists = std::any_of(FPlans.begin(), FPlans.end(), [](const TFieldPlan& p) {
    return p.Kind == fkTextMemo || p.Kind == fkBinaryMemo;
  });
  if (OutputStream == nullptr) return;
  if (FMemoIsExists) {
    // The version must be settled first: the memo layout, the blank record, the table head and
    // PutMemo all depend on it.
    FDBFVersion = DBFMemoVersion(FDBFVersion);
    OpenMemoFile();
  }
  // The template for every record. Spaces mean "no value" in the text-based fields and "not
  // deleted" in the first byte.
  FBlankRecord.assign(static_cast<std::size_t>(FRecordSize), ' ');
  if (DBFIsVisualFoxPro(FDBFVersion)) {
    // Their memo fields hold a block number of four bytes; 0 is none.
    for (std::size_t i = 0; i < FFields.size(); ++i)
      if (FFields[i].Type == 'M') std::memset(FBlankRecord.data() + FFields[i].Offset, 0, 4);
  }
  // The table may start in the middle of a caller's stream, so FinishTable seeks relative to this
  // position rather than to 0.
  FHeadPosition = OutputStream->Position();
  WriteRawBytes(DBFTableHeader(FDBFVersion, DocumentNow(), FAnnouncedRecords, FRecordSize, FLanguageByte, FFields));
  FHeadWritten = true;
}

// Chooses where memos go: the caller's MemoStream when the table goes into the caller's stream,
// otherwise a file beside the table with the same base name.
void TDravolinToDBF::OpenMemoFile() {
  FMemo.emplace(DBFMemoLayout(FDBFVersion, FDBFMemoType), arrDBFVersion[FDBFVersion]);
  if (!IsMyFileStream) {
    if (MemoStream == nullptr)
      throw EDVLDBFException("The table has memo fields, and a table written into a stream keeps its memos in "
                             "MemoStream: set it");
    FMemoOut = MemoStream;
  } else {
    if (IsStreamDevice(FTableFileName))
      throw EDVLDBFException("The table has memo fields, and " + FTableFileName +
                             " is a device or pipe with no place beside it for the memo file: write the table "
                             "to a file");
    std::string extension = DBFMemoExtension(FDBFVersion, FDBFMemoType);
    const std::string tableExtension = ExtractFileExt(FTableFileName);
    // Follows the case of the table's extension: "ORDERS.DBF" gets an upper-case memo extension,
    // "orders.dbf" does not. The last test excludes an extension without letters, such as ".001",
    // which equals its own upper case.
    if (!tableExtension.empty() && UpperCase(tableExtension) == tableExtension && LowerCase(tableExtension) != tableExtension)
      extension = UpperCase(extension);
    FMemoFileName = ChangeFileExt(FTableFileName, extension);
    // Compared without regard to case, since on some file systems names that differ only in case
    // are one file.
    if (SameText(FMemoFileName, FTableFileName))
      throw EDVLDBFException("The table " + FTableFileName + " would be its own memo file: give the table "
                             "another extension than " + extension);
    FMemoFile = CreateOutputFile(FMemoFileName);
    FMemoOut = FMemoFile.get();
  }
  // This head reserves the place; FinishMemoFile writes it again once all blocks have been
  // appended.
  FMemoHeadPosition = FMemoOut->Position();
  const std::string head = FMemo->Head();
  FMemoOut->WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
}

void TDravolinToDBF::WriteRowStart() {
  TDravolinToCellFile::WriteRowStart();
  // Rows outside the data area open no record, and WriteData and WriteRowEnd then store nothing
  // for them.
  if (!IsDataArea || !FHeadWritten) return;
  // Starting from the blank record also removes the previous row's values, so a cell that puts
  // nothing leaves its field blank.
  FRecord = FBlankRecord;
  FRecordOpen = true;
}

void TDravolinToDBF::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                               TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // The base runs first because its cell event may change AString; the record must take the final
  // text.
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  if (!FRecordOpen || ACol < 0 || ACol >= static_cast<int>(FFields.size())) return;
  const TDBFField& f = FFields[static_cast<std::size_t>(ACol)];
  const TFieldPlan& plan = FPlans[static_cast<std::size_t>(ACol)];
  char* at = FRecord.data() + f.Offset;
  // A field column's cell without a field holds a value of another type, which the pipeline
  // has counted already.
  const bool counted = Field == nullptr && plan.FromField;
  switch (plan.Kind) {
    case fkChar:
      PutText(at, f.Length, AString);
      break;
    case fkNumber:
      PutNumber(at, f, AString, counted);
      break;
    case fkLogical: {
      // An empty text leaves the blank, which differs from '?', the mark for a text that is
      // neither true nor false.
      if (AString.empty()) break;
      const TDVLDataFormats& formats = DataFormats();
      if (AString == "T" || SameText(AString, "true") || AString == "1" || AString == strTrue ||
          (!formats.BooleanTrue.empty() && AString == formats.BooleanTrue)) {
        *at = 'T';
      } else if (AString == "F" || SameText(AString, "false") || AString == "0" || AString == strFalse ||
                 (!formats.BooleanFalse.empty() && AString == formats.BooleanFalse)) {
        *at = 'F';
      } else {
        *at = '?';
        if (!counted) Statistic().ReportChange(chCutToLimit, AString);
      }
      break;
    }
    case fkDate: {
      if (AString.empty()) break;
      if (IsEightDigits(AString)) {
        std::memcpy(at, AString.data(), 8);
        break;
      }
      TDateTime value = 0;
      // ISO text is tried before the process's own date format: "2024-01-31" is stored as
      // 20240131. A text that neither reads leaves the field blank.
      if (TryISOTextToDateTime(Trim(AString), ftDate, value) || TryStrToDate(Trim(AString), value)) {
        const std::string digits = DBFDateText(value);
        std::memcpy(at, digits.data(), 8);
      } else if (!counted) {
        Statistic().ReportChange(chCutToLimit, AString);
      }
      break;
    }
    case fkTextMemo:
    case fkBinaryMemo:
      // Byte values stay unconverted even in a text memo column; a code page conversion would
      // change them.
      PutMemo(at, f, Field, AString,
              plan.Kind == fkBinaryMemo || (Field != nullptr && Field->Data().Kind == TFieldValue::vkBytes));
      break;
  }
}

// Writes the whole record at once and counts it, so FRecordsWritten matches the records in the
// output.
void TDravolinToDBF::WriteRowEnd() {
  if (FRecordOpen) {
    FRecordOpen = false;
    WriteRawBytes(FRecord);
    ++FRecordsWritten;
  }
  TDravolinToCellFile::WriteRowEnd();
}

// ---------------------------------------------------------------------------- the end of a file

void TDravolinToDBF::FinishTable() {
  if (!FHeadWritten || OutputStream == nullptr) return;
  FHeadWritten = false;
  FRecordOpen = false;
  if (FRecordsWritten == FAnnouncedRecords) return;
  // Rows were skipped, the run was cancelled, or the source had more rows than it said.
  const std::int64_t end = OutputStream->Position();
  bool canGoBack = true;
  try {
    OutputStream->Seek(FHeadPosition + DBFRecordCountOffset, soBeginning);
  } catch (const EStreamError&) {
    canGoBack = false;
  }
  if (canGoBack) {
    const std::string count = DBFRecordCountBytes(FRecordsWritten);
    OutputStream->WriteBuffer(count.data(), 4);
    // Returns to the end so that anything written later does not land on the first records.
    OutputStream->Seek(end, soBeginning);
    return;
  }
  // Surplus records cannot be taken back from a pipe, while missing ones can be made up below.
  if (FRecordsWritten > FAnnouncedRecords)
    throw EDVLDBFException("The table went to an output that cannot go back to its head (a pipe), and the source "
                           "gave " + IntToStr(static_cast<std::int64_t>(FRecordsWritten)) + " records where its head "
                           "announces " + IntToStr(static_cast<std::int64_t>(FAnnouncedRecords)) +
                           ": write the table to a file");
  // The head stays right: the rows that did not come are blank records marked deleted.
  std::string deleted = FBlankRecord;
  deleted[0] = '*';
  // With 100 records announced and 97 written, three deleted blanks follow. They keep the size
  // that the head implies, and programs that honour the mark skip them.
  for (; FRecordsWritten < FAnnouncedRecords; ++FRecordsWritten) WriteRawBytes(deleted);
}

// Rewrites the memo head, which now reflects the appended blocks. FMemoOut is cleared first so
// that a repeated call does nothing.
void TDravolinToDBF::FinishMemoFile() {
  if (FMemoOut == nullptr) return;
  TStream* out = FMemoOut;
  FMemoOut = nullptr;
  const std::int64_t end = out->Position();
  out->Seek(FMemoHeadPosition, soBeginning);
  const std::string head = FMemo->Head();
  out->WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
  out->Seek(end, soBeginning);
  FMemo.reset();
  // Closing reports a write that failed, so that a full disk fails the run.
  if (std::unique_ptr<TFileStream> file = std::move(FMemoFile)) file->Close();
}

void TDravolinToDBF::InternalFileClose() {
  // Must come before the base call, because correcting the count needs OutputStream still open.
  FinishTable();
  TDravolinToCellFile::InternalFileClose();
}

// The memo output is finished only after the table's stream has closed without an error; otherwise
// it is dropped as it stands and the error passes on.
void TDravolinToDBF::CloseFileStream() {
  try {
    TDravolinToCellFile::CloseFileStream();
  } catch (...) {
    // The run fails; its files are removed with the rest of the run's output.
    FMemoOut = nullptr;
    FMemo.reset();
    FMemoFile.reset();
    throw;
  }
  FinishMemoFile();
}

// Copies settings only; the layout and the state of a running export stay with their own writer.
void TDravolinToDBF::Assign(const TPersistent& source) {
  TDravolinToCellFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDravolinToDBF*>(&source)) {
    FDBFVersion = src->FDBFVersion;
    FDBFMemoType = src->FDBFMemoType;
    FLanguageID = src->FLanguageID;
  }
  // Set again after the base call, since a source of another format may have titles switched on.
  SetAddTitle(false);
}

DVL_PUBLISHED(TDravolinToDBF) {
  using C = TDravolinToDBF;
  p.Enum("DBFVersion", &C::DBFVersion, &C::SetDBFVersion, dBase3);
  p.Enum("DBFMemoType", &C::DBFMemoType, &C::SetDBFMemoType, dmDBT);
  p.Int("LanguageID", &C::LanguageID, &C::SetLanguageID, 0);
}

// Constructed during static initialisation, which makes the writer available under teDBase; each
// call of the factory returns a new one.
static const TDVLFormatRegistrar registerDBF({teDBase, [] { return std::make_unique<TDravolinToDBF>(); }, {}});

}  // namespace dvl
