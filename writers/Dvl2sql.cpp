#include "writers/Dvl2sql.h"

#include <memory>

#include "core/Dvlformats.h"
#include "core/Dvlsave.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"
#include "writers/SqlEncoder.h"

namespace dvl {

namespace {

const TDVLFormatRegistrar registerSQL({teSQL, [] { return std::make_unique<TDravolinToSQL>(); }, {}});

bool IsDateKind(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp; }

}  // namespace

// ============================================================================ TDVLSQLTypes

std::string TDVLSQLTypes::TypeOf(TFieldType DataType) const {
  switch (DataType) {
    case dvl::ftString: return ftString;
    case dvl::ftSmallint: return ftSmallint;
    case dvl::ftInteger: return ftInteger;
    case dvl::ftWord: return ftWord;
    case dvl::ftBoolean: return ftBoolean;
    case dvl::ftFloat: return ftFloat;
    case dvl::ftCurrency: return ftCurrency;
    case dvl::ftBCD: return ftBCD;
    case dvl::ftDate: return ftDate;
    case dvl::ftTime: return ftTime;
    case dvl::ftDateTime: case dvl::ftTimeStamp: return ftDateTime;
    case dvl::ftAutoInc: return ftAutoInc;
    case dvl::ftGraphic: return ftGraphic;
    case dvl::ftLargeint: return ftLargeint;
    case dvl::ftLongWord: return ftLongWord;
    case dvl::ftShortint: return ftShortint;
    case dvl::ftByte: return ftByte;
    case dvl::ftExtended: return ftExtended;
    case dvl::ftSingle: return ftSingle;
    case dvl::ftMemo: case dvl::ftFmtMemo: case dvl::ftWideMemo: return ftMemo;
    default: return IsBlobFieldType(DataType) ? ftBlob : "#UNKNOWN#";
  }
}

std::string TDVLSQLTypes::ColumnType(const TField& Field) const {
  std::string type = TypeOf(Field.DataType());
  if (type.find("%d") != std::string::npos) {
    // A field without a size of its own (an undeclared text column) takes its display width.
    const int size = Field.Size() != 0 ? Field.Size() : Field.DisplayWidth();
    if (const auto* real = dynamic_cast<const TFloatField*>(&Field); real != nullptr && Field.DataType() == dvl::ftFloat)
      type = Format(type, {size, real->Precision()});
    else
      type = Format(type, {size});
  }
  if (CheckRequired) type += Field.Required() ? " NOT NULL" : " NULL";
  return type;
}

void TDVLSQLTypes::Assign(const TPersistent& source) {
  if (const auto* src = dynamic_cast<const TDVLSQLTypes*>(&source)) {
    ftString = src->ftString;
    ftSmallint = src->ftSmallint;
    ftInteger = src->ftInteger;
    ftWord = src->ftWord;
    ftBoolean = src->ftBoolean;
    ftFloat = src->ftFloat;
    ftCurrency = src->ftCurrency;
    ftBCD = src->ftBCD;
    ftDate = src->ftDate;
    ftTime = src->ftTime;
    ftDateTime = src->ftDateTime;
    ftAutoInc = src->ftAutoInc;
    ftBlob = src->ftBlob;
    ftMemo = src->ftMemo;
    ftGraphic = src->ftGraphic;
    ftLargeint = src->ftLargeint;
    ftLongWord = src->ftLongWord;
    ftShortint = src->ftShortint;
    ftByte = src->ftByte;
    ftExtended = src->ftExtended;
    ftSingle = src->ftSingle;
    return;
  }
  TPersistent::Assign(source);
}

// ============================================================================ TDVLSQLOptions

void TDVLSQLOptions::SaveToStrings(TStrings& Lines) const {
  Lines.Add("[SQL]");
  Lines.Add("SQLTerm=" + SQLTerm);
  Lines.Add("SQLQuote=" + Translate(std::string(1, SQLQuote), true));
  Lines.Add("SQLNULL=" + SQLNULL);
  Lines.Add("CommitTerm=" + CommitTerm);
  Lines.Add("BatchRecCount=" + IntToStr(BatchRecCount));
  Lines.Add(std::string("AddCreateTable=") + (AddCreateTable ? "1" : "0"));
  Lines.Add(std::string("MultiRowInsert=") + (MultiRowInsert ? "1" : "0"));
  Lines.Add("FieldNameCharCase=" + IntToStr(FieldNameCharCase));
  Lines.Add("BeginTerm=" + BeginTerm);
}

void TDVLSQLOptions::SaveToStream(TStream& AStream) const {
  TStringList lines;
  SaveToStrings(lines);
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) text += lines[i] + "\r\n";
  const std::string bytes = Utf8ToUtf16LE(text);
  AStream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TDVLSQLOptions::LoadFromStrings(const TStrings& lstSpec) {
  const TDVLSpecValues values(lstSpec);
  SQLTerm = values.Value("SQLTerm");
  const std::string quote = Translate(values.Value("SQLQuote"), false);
  if (!quote.empty()) SQLQuote = quote[0];
  SQLNULL = values.Value("SQLNULL");
  CommitTerm = values.Value("CommitTerm");
  BeginTerm = values.Value("BeginTerm");
  values.Int("BatchRecCount", BatchRecCount);
  int charCase = FieldNameCharCase;
  if (values.Int("FieldNameCharCase", charCase) && charCase >= ecNormal && charCase <= ecProper)
    FieldNameCharCase = static_cast<TFieldCharCase>(charCase);
  AddCreateTable = values.Bool("AddCreateTable");
  MultiRowInsert = values.Bool("MultiRowInsert");
}

void TDVLSQLOptions::Assign(const TPersistent& source) {
  if (const auto* src = dynamic_cast<const TDVLSQLOptions*>(&source)) {
    SQLTerm = src->SQLTerm;
    SQLQuote = src->SQLQuote;
    SQLNULL = src->SQLNULL;
    CommitTerm = src->CommitTerm;
    BeginTerm = src->BeginTerm;
    BatchRecCount = src->BatchRecCount;
    AddCreateTable = src->AddCreateTable;
    FieldNameCharCase = src->FieldNameCharCase;
    MultiRowInsert = src->MultiRowInsert;
    SQLTypes.Assign(src->SQLTypes);
    return;
  }
  TPersistent::Assign(source);
}

// ============================================================================ TDravolinToSQL

TDravolinToSQL::TDravolinToSQL(TComponent* AOwner) : TDravolinToCellBufferedFile(AOwner) {
  SetTableType(teSQL);
  SetOptions(Options() - TDVOptions{soBlankRowAfterCaptions});
}

std::string TDravolinToSQL::Extension() { return ".SQL"; }
bool TDravolinToSQL::MergeIsSupported() { return true; }
bool TDravolinToSQL::TitleIsSupported() { return false; }

std::string TDravolinToSQL::GetFieldName(std::string_view Name) const {
  switch (FSQLOptions.FieldNameCharCase) {
    case ecUpperCase: return AnsiUpperCase(Name);
    case ecLowerCase: return AnsiLowerCase(Name);
    case ecProper: {
      std::string lower = AnsiLowerCase(Name);
      if (lower.empty()) return lower;
      std::size_t next = 0;
      const char32_t first = DecodeUtf8(lower, next);
      return Utf8Encode(UnicodeToUpper(first)) + lower.substr(next);
    }
    default: return std::string(Name);
  }
}

bool TDravolinToSQL::IsNullCell(TField* Field) const {
  return Field != nullptr && Field->IsNull() && (BlankIfZero() || IsDateKind(Field->DataType()));
}

std::string TDravolinToSQL::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field == nullptr) return TDravolinToCellBufferedFile::GetFieldStr(Field, Column);
  if (IsNullCell(Field)) return FSQLOptions.SQLNULL;
  const TDVLDataFormats& formats = DataFormats();
  switch (Field->DataType()) {
    case ftBoolean: return Field->AsBoolean() ? formats.BooleanTrue : formats.BooleanFalse;
    case ftDate: return FormatDateTime(FDatePattern, Field->AsDateTime());
    case ftTime: return FormatDateTime(FTimePattern, Field->AsDateTime());
    case ftDateTime: case ftTimeStamp: return FormatDateTime(FDateTimePattern, Field->AsDateTime());
    default: break;
  }
  if (IsNumericField(Field) && Field->IsNull()) return "0";
  std::string text = TDravolinToCellBufferedFile::GetFieldStr(Field, Column);
  if (text.empty() && BlankIfZero() && IsNumericField(Field)) return "0";
  return text;
}

void TDravolinToSQL::WriteDetailLevels(TDVLCustomDataEngine*, TDVLDataLevels*, int&) {
  // A script inserts into one table; detail rows have other columns and no place in it.
}

void TDravolinToSQL::ConvertForCharacterSet(std::string&) const {}

void TDravolinToSQL::WriteString(std::string_view S) {
  switch (CharacterSet()) {
    case csASCII_MSDOS:
      FScratch = UECode(true, S);
      TDravolinToCellBufferedFile::WriteString(FScratch);
      break;
    case csEBCDIC:
      FScratch = EBCDICCode(S);
      TDravolinToCellBufferedFile::WriteString(FScratch);
      break;
    default:
      TDravolinToCellBufferedFile::WriteString(S);
      break;
  }
}

void TDravolinToSQL::WriteFileBegin() {
  TDravolinToCellBufferedFile::WriteFileBegin();
  if (Layout() != elColumnar) throw EDVLSQLException("The SQL export writes the columnar layout only");
  RecInBatch = 0;
  FStatementOpen = false;
  FRow.clear();
  // The patterns are fixed for the run: DataFormats do not change while rows are written.
  FDatePattern = DataFormats().GetDateFormat();
  FTimePattern = DataFormats().GetTimeFormat();
  FDateTimePattern = DataFormats().GetDateTimeFormat();
  FScriptTable = TableName();
  if (FScriptTable.empty()) FScriptTable = TblName(GetDS());
  if (FScriptTable.empty()) FScriptTable = Name();
  if (FScriptTable.empty())
    throw EDVLSQLException("The SQL export needs a table name: set TableName or use a source with a table");
  // An appended script continues the text that is there.
  if (!FIsMergedFile) WriteBOMToStream(OutputStream, CharacterSet());

  const char quote = FSQLOptions.SQLQuote;
  const bool byCaption = Options().Contains(soUseFieldNameAsCaption);
  const bool createTable = FSQLOptions.AddCreateTable;
  strFieldNames.clear();
  std::string definitions;
  std::string keys;
  int k = 0;
  for (int i = 0; i < Columns().Count(); ++i) {
    TDVLColumn& column = Columns()[i];
    if (!IsExportedColumn(column)) continue;
    ++k;
    const std::string name =
        SQLIdentifier(GetFieldName(byCaption ? column.Title().Caption() : column.FieldName()), quote);
    strFieldNames += ", " + name;
    if (!createTable) continue;
    TField* field = SourceDataEngine != nullptr ? SourceDataEngine->FindFieldByColumn(&column) : nullptr;
    std::string type;
    bool required;
    if (field != nullptr) {
      type = FSQLOptions.SQLTypes.ColumnType(*field);
      required = field->Required();
    } else {
      // A column without a field (a constant, a system value) takes the kind the engine gives it.
      const TFieldType kind = SourceDataEngine != nullptr ? SourceDataEngine->DataTypeByColumn(&column) : ftString;
      required = SourceDataEngine != nullptr && SourceDataEngine->RequiredByColumn(&column);
      type = FSQLOptions.SQLTypes.TypeOf(kind);
      if (type.find("%d") != std::string::npos) type = Format(type, {column.Width()});
      if (FSQLOptions.SQLTypes.CheckRequired) type += required ? " NOT NULL" : " NULL";
    }
    definitions += "\r\n   " + name + " " + type + ", ";
    if (required) keys += ", " + name;
  }
  FLastColumn = k - 1;
  FInsertText = "INSERT INTO " + SQLIdentifier(FScriptTable, quote) + "\r\n  (";
  if (createTable && FSQLOptions.SQLTypes.AddPrimaryKey && !keys.empty())
    definitions += "\r\n   PRIMARY KEY (" + keys.substr(2) + "), ";
  if (strFieldNames.size() >= 2) strFieldNames.erase(0, 2);
  if (definitions.size() >= 2) definitions.resize(definitions.size() - 2);

  if (createTable) {
    std::string prefix, suffix;
    if (OnGetCreateTable) OnGetCreateTable(this, definitions, prefix, suffix);
    WriteString(prefix + "CREATE TABLE " + SQLIdentifier(FScriptTable, quote) + " (" + definitions + ")" +
                FSQLOptions.SQLTerm + suffix + "\r\n\r\n");
  }
}

void TDravolinToSQL::WriteRowStart() {
  TDravolinToCellBufferedFile::WriteRowStart();
  if (!IsDataArea) return;
  // A data row is assembled in FRow and written as one piece when it ends.
  if (FStatementOpen) {
    FRow += ", \r\n  (";
    return;
  }
  if (RecInBatch == 0 && !FSQLOptions.BeginTerm.empty()) FRow += FSQLOptions.BeginTerm + "\r\n";
  FRow += FInsertText;
  FRow += strFieldNames;
  FRow += ")\r\nVALUES\r\n  (";
}

bool TDravolinToSQL::WantsQuotes(TField* Field, TCellType CellType, const std::string& AString) const {
  const auto literal = [&](bool boolean) {
    return IsSQLNumericLiteral(AString) || (boolean && (SameText(AString, "TRUE") || SameText(AString, "FALSE")));
  };
  if (Field != nullptr) {
    const bool boolean = Field->DataType() == ftBoolean;
    if (boolean || IsNumericField(Field)) return !literal(boolean);
    return true;
  }
  switch (CellType) {
    case ctInteger: case ctDouble: return !literal(false);
    case ctBoolean: return !literal(true);
    default: return true;
  }
}

void TDravolinToSQL::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                               TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCellBufferedFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  if (!IsDataArea) {
    AString = "/* " + SQLCommentText(AString) + " */";
    WriteString(AString);
    return;
  }
  const bool isNull = IsNullCell(Field) && AString == FSQLOptions.SQLNULL;
  if (!isNull && WantsQuotes(Field, CellType, AString)) {
    // Without a quote character of its own the script still needs a string literal.
    AppendSQLQuoted(FRow, AString, FSQLOptions.SQLQuote != '\0' ? FSQLOptions.SQLQuote : '\'');
  } else {
    FRow += AString;
  }
  if (ACol != FLastColumn) FRow += ", ";
}

void TDravolinToSQL::FlushRow() {
  if (FRow.empty()) return;
  WriteString(FRow);
  FRow.clear();
}

void TDravolinToSQL::CloseOpenStatement() {
  if (!FStatementOpen) return;
  FStatementOpen = false;
  FRow += FSQLOptions.SQLTerm;
  FRow += "\r\n";
  FlushRow();
}

void TDravolinToSQL::WriteCommitTerm() {
  if (IsDataArea) {
    ++RecInBatch;
    FRow += ')';
    if (RecInBatch >= FSQLOptions.BatchRecCount) {
      FRow += FSQLOptions.SQLTerm + "\r\n" + FSQLOptions.CommitTerm + "\r\n\r\n";
      RecInBatch = 0;
      FStatementOpen = false;
    } else if (FSQLOptions.MultiRowInsert) {
      // The separator or the terminator follows with the next row or the end of the data.
      FStatementOpen = true;
    } else {
      FRow += FSQLOptions.SQLTerm;
      FRow += "\r\n";
    }
    FlushRow();
    return;
  }
  CloseOpenStatement();
  if (RecInBatch > 0) WriteString("\r\n" + FSQLOptions.CommitTerm + "\r\n\r\n");
  RecInBatch = 0;
}

void TDravolinToSQL::WriteRowEnd() {
  if (IsDataArea) WriteCommitTerm();
  else WriteString("\r\n");
  TDravolinToCellBufferedFile::WriteRowEnd();
}

void TDravolinToSQL::WriteDataEnd() {
  TDravolinToCellBufferedFile::WriteDataEnd();
  if (Statistic().CurrentDataLevel == 0) CloseOpenStatement();
}

void TDravolinToSQL::WriteFileEnd() {
  WriteCommitTerm();
  TDravolinToCellBufferedFile::WriteFileEnd();
}

// ---------------------------------------------------------------------------- settings

void TDravolinToSQL::SaveSpecificationToStringList(TStrings& List, const std::string& SpecName) {
  TDravolinToCellBufferedFile::SaveSpecificationToStringList(List, SpecName);
  List.Add("");
  FSQLOptions.SaveToStrings(List);
}

void TDravolinToSQL::LoadSpecificationFromStrings(TStrings& lstSpec) {
  TDravolinToCellBufferedFile::LoadSpecificationFromStrings(lstSpec);
  FSQLOptions.LoadFromStrings(lstSpec);
}

void TDravolinToSQL::Assign(const TPersistent& source) {
  TDravolinToCellBufferedFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDravolinToSQL*>(&source)) FSQLOptions.Assign(src->FSQLOptions);
}

DVL_PUBLISHED(TDVLSQLTypes) {
  using C = TDVLSQLTypes;
  p.Str("ftString", &C::ftString, nullptr, "CHAR(%d)");
  p.Str("ftSmallint", &C::ftSmallint, nullptr, "INTEGER");
  p.Str("ftInteger", &C::ftInteger, nullptr, "INTEGER");
  p.Str("ftWord", &C::ftWord, nullptr, "INTEGER");
  p.Str("ftBoolean", &C::ftBoolean, nullptr, "INTEGER");
  p.Str("ftFloat", &C::ftFloat, nullptr, "DECIMAL");
  p.Str("ftCurrency", &C::ftCurrency, nullptr, "MONEY");
  p.Str("ftBCD", &C::ftBCD, nullptr, "DECIMAL");
  p.Str("ftDate", &C::ftDate, nullptr, "DATETIME");
  p.Str("ftTime", &C::ftTime, nullptr, "DATETIME");
  p.Str("ftDateTime", &C::ftDateTime, nullptr, "DATETIME");
  p.Str("ftAutoInc", &C::ftAutoInc, nullptr, "IDENTITY");
  p.Str("ftBlob", &C::ftBlob, nullptr, "BLOB");
  p.Str("ftMemo", &C::ftMemo, nullptr, "BLOB");
  p.Str("ftGraphic", &C::ftGraphic, nullptr, "IMAGE");
  p.Str("ftLargeint", &C::ftLargeint, nullptr, "INTEGER");
  p.Str("ftLongWord", &C::ftLongWord, nullptr, "INTEGER");
  p.Str("ftShortint", &C::ftShortint, nullptr, "INTEGER");
  p.Str("ftByte", &C::ftByte, nullptr, "INTEGER");
  p.Str("ftExtended", &C::ftExtended, nullptr, "DECIMAL");
  p.Str("ftSingle", &C::ftSingle, nullptr, "DECIMAL");
  p.Bool("CheckRequired", &C::CheckRequired, nullptr, true);
  p.Bool("AddPrimaryKey", &C::AddPrimaryKey, nullptr, false);
}

DVL_PUBLISHED(TDVLSQLOptions) {
  using C = TDVLSQLOptions;
  p.Str("SQLTerm", &C::SQLTerm, nullptr, ";");
  p.Char("SQLQuote", &C::SQLQuote, nullptr, '"');
  p.Str("SQLNULL", &C::SQLNULL, nullptr, "NULL");
  p.Str("CommitTerm", &C::CommitTerm, nullptr, "COMMIT;");
  p.Str("BeginTerm", &C::BeginTerm, nullptr, "");
  p.Int("BatchRecCount", &C::BatchRecCount, nullptr, 2147483647);
  p.Bool("AddCreateTable", &C::AddCreateTable, nullptr, false);
  p.Enum("FieldNameCharCase", &C::FieldNameCharCase, nullptr, ecNormal);
  p.Bool("MultiRowInsert", &C::MultiRowInsert, nullptr, false);
  p.Object("SQLTypes", [](C& o) -> TDVLSQLTypes& { return o.SQLTypes; });
}

DVL_PUBLISHED(TDravolinToSQL) {
  using C = TDravolinToSQL;
  p.Object("SQLOptions", static_cast<TDVLSQLOptions& (C::*)()>(&C::SQLOptions));
  // The same settings by their own names; SQLOptions stores them.
  p.Bool("AddCreateTable", &C::AddCreateTable, &C::SetAddCreateTable, false).NotStored();
  p.Str("CommitTerm", &C::CommitTerm, &C::SetCommitTerm, "COMMIT;").NotStored();
  p.Str("BeginTerm", &C::BeginTerm, &C::SetBeginTerm, "").NotStored();
  p.Int("BatchRecCount", &C::BatchRecCount, &C::SetBatchRecCount, 2147483647).NotStored();
  p.Enum("FieldNameCharCase", &C::FieldNameCharCase, &C::SetFieldNameCharCase, ecNormal).NotStored();
  p.Bool("MultiRowInsert", &C::MultiRowInsert, &C::SetMultiRowInsert, false).NotStored();
  p.Char("SQLQuote", &C::SQLQuote, &C::SetSQLQuote, '"').NotStored();
  p.Str("SQLTerm", &C::SQLTerm, &C::SetSQLTerm, ";").NotStored();
  p.Str("SQLNULL", &C::SQLNULL, &C::SetSQLNULL, "NULL").NotStored();
  p.Object("SQLTypes", static_cast<TDVLSQLTypes& (C::*)()>(&C::SQLTypes)).NotStored();
  p.Str("TableName", &C::TableName, &C::SetTableName);
}

}  // namespace dvl
