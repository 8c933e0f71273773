/*
 * Writes records as an SQL script: an INSERT for each record or group of records, with CREATE
 * TABLE statements first when they are asked for, in a generic form or in the dialect of one
 * database. InternalFileCreate has PlanTables name, check and define a table for the master and
 * each detail level before the file exists, and the rows later use those entries of FTables. A
 * data row grows in FRow: WriteRowStart puts the INSERT or a separator there, WriteData adds a
 * literal per cell, and WriteCommitTerm closes the row and flushes it. FOpenTable, FOpenRows,
 * FOpenBytes and RecInBatch carry the state from row to row, so a multi-row INSERT or a batch can
 * span several of them.
 */
#include "writers/Dvl2sql.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/Dvldatalevel.h"
#include "core/Dvlsave.h"
#include "core/Dvlutils.h"
#include "engine/Dvlengdb.h"
#include "engine/Dvlengww.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"
#include "writers/SqlEncoder.h"

namespace dvl {

namespace {

// Numbers of every kind: their text is written bare when it is a plain number literal.
bool IsNumberField(const TField* Field) {
  switch (Field->DataType()) {
    // These kinds count as numbers whatever IsNumericField says of them; WantsQuotes relies on
    // that to leave their plain literals unquoted.
    case ftFMTBcd: case ftShortint: case ftByte: case ftLongWord: case ftSingle: case ftExtended: return true;
    default: return IsNumericField(Field);
  }
}

}  // namespace

// ============================================================================ TDVLSQLTypes

std::string TDVLSQLTypes::TypeOf(TFieldType DataType) const {
  // The case labels need the dvl:: prefix because inside this class a bare ftString is the member
  // holding the type's text, which hides the enumerator of the same name. The returned names are
  // those members.
  switch (DataType) {
    case dvl::ftString: return ftString;
    case dvl::ftSmallint: return ftSmallint;
    case dvl::ftInteger: return ftInteger;
    case dvl::ftWord: return ftWord;
    case dvl::ftBoolean: return ftBoolean;
    case dvl::ftFloat: return ftFloat;
    case dvl::ftCurrency: return ftCurrency;
    // Fixed-point numbers of any size (a database's NUMERIC) are decimals as well.
    case dvl::ftBCD: case dvl::ftFMTBcd: return ftBCD;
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
    // A kind with no setting of its own gets a marker. The default settings give the same marker,
    // so ColumnType still sees an unchanged type and a dialect replaces it, for example with its
    // text type.
    default: return IsBlobFieldType(DataType) ? ftBlob : "#UNKNOWN#";
  }
}

namespace {

// The kinds of column a dialect has a type for.
enum TTypeClass : std::uint8_t {
  // The order is the row order of kDialectTypes, which is indexed by these values: a new kind
  // needs its row at the same position.
  tcText, tcMemo, tcBinary, tcSmall, tcInt, tcBig, tcBoolean, tcDouble, tcSingle, tcCurrency, tcDecimal,
  tcDate, tcTime, tcDateTime
};

TTypeClass TypeClassOf(TFieldType DataType) {
  switch (DataType) {
    case ftMemo: case ftFmtMemo: case ftWideMemo: case ftOraClob: return tcMemo;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
    case ftParadoxOle: case ftDBaseOle: return tcBinary;
    case ftSmallint: case ftShortint: case ftByte: return tcSmall;
    // ftWord is unsigned and reaches 65535, beyond the 32767 of a signed SMALLINT, so it takes the
    // next larger type. For the same reason ftLongWord, up to 4294967295, goes with the 64-bit
    // integers below.
    case ftInteger: case ftWord: case ftAutoInc: return tcInt;
    case ftLargeint: case ftLongWord: return tcBig;
    case ftBoolean: return tcBoolean;
    case ftFloat: case ftExtended: return tcDouble;
    case ftSingle: return tcSingle;
    case ftCurrency: return tcCurrency;
    case ftBCD: case ftFMTBcd: return tcDecimal;
    case ftDate: return tcDate;
    case ftTime: return tcTime;
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: return tcDateTime;
    default: return tcText;  // strings, and any other kind, whose values are written as text
  }
}

// The types of sdSQLite, sdPostgreSQL, sdMySQL, sdSQLServer and sdOracle by TTypeClass. The
// SQLite names are those whose affinity keeps the values as they are written and that the
// SQLite source reads back as the same kinds. tcText: see DialectType for sizes; tcDecimal:
// "DECIMAL" takes the field's precision and decimals.
constexpr const char* kDialectTypes[][5] = {
    /* tcText */ {"VARCHAR", "TEXT", "VARCHAR", "NVARCHAR", "VARCHAR2"},
    /* tcMemo */ {"CLOB", "TEXT", "LONGTEXT", "NVARCHAR(MAX)", "CLOB"},
    /* tcBinary */ {"BLOB", "BYTEA", "LONGBLOB", "VARBINARY(MAX)", "BLOB"},
    /* tcSmall */ {"SMALLINT", "SMALLINT", "SMALLINT", "SMALLINT", "NUMBER(5)"},
    /* tcInt */ {"INTEGER", "INTEGER", "INT", "INT", "NUMBER(10)"},
    /* tcBig */ {"BIGINT", "BIGINT", "BIGINT", "BIGINT", "NUMBER(19)"},
    /* tcBoolean */ {"BOOLEAN", "BOOLEAN", "BOOLEAN", "BIT", "NUMBER(1)"},
    /* tcDouble */ {"REAL", "DOUBLE PRECISION", "DOUBLE", "FLOAT", "BINARY_DOUBLE"},
    /* tcSingle */ {"REAL", "REAL", "FLOAT", "REAL", "BINARY_FLOAT"},
    /* tcCurrency */ {"MONEY", "NUMERIC(19,4)", "DECIMAL(19,4)", "MONEY", "NUMBER(19,4)"},
    /* tcDecimal */ {"NUMERIC", "NUMERIC", "DECIMAL", "DECIMAL", "NUMBER"},
    /* tcDate */ {"DATE", "DATE", "DATE", "DATE", "DATE"},
    /* tcTime */ {"TIME", "TIME", "TIME(3)", "TIME(3)", "INTERVAL DAY(0) TO SECOND(3)"},
    /* tcDateTime */ {"DATETIME", "TIMESTAMP", "DATETIME(3)", "DATETIME2(3)", "TIMESTAMP(3)"},
};

// The dialect's type of a column. Size: a text's characters, a decimal's decimals; Precision:
// a decimal's digits (0: not known).
std::string DialectType(TFieldType DataType, int Size, int Precision, TSQLDialect Dialect) {
  const TTypeClass kind = TypeClassOf(DataType);
  // The table's columns begin with the dialect after sdGeneric, hence the minus one. sdGeneric has
  // no column, so a caller must rule it out first, as both ColumnType methods do.
  const std::size_t d = static_cast<std::size_t>(Dialect) - 1;
  const std::string name = kDialectTypes[kind][d];
  if (kind == tcText) {
    // The longest text each one declares with a size (MySQL: small enough for the row-size
    // limit of a table of many columns; Oracle: 4000 bytes of any characters); none, or a
    // longer one, is a long text.
    static constexpr int kMaxSize[] = {0, 0, 255, 4000, 1000};
    // SQLite keeps a declared size as part of the type's name: a text of 20 characters becomes
    // VARCHAR(20), one without a size becomes TEXT.
    if (Dialect == sdSQLite) return Size < 1 ? std::string("TEXT") : name + "(" + IntToStr(Size) + ")";
    if (Dialect == sdPostgreSQL) return name;
    // A size past the limit changes the type instead of being cut: 300 characters become LONGTEXT
    // in MySQL, 5000 become NVARCHAR(MAX) in SQL Server and 1001 become CLOB in Oracle.
    if (Size < 1 || Size > kMaxSize[d]) return Dialect == sdMySQL ? "LONGTEXT" : kDialectTypes[tcMemo][d];
    // Oracle may count a bare size in bytes, which would be too few for text with multi-byte
    // characters, so the unit is spelled out: VARCHAR2(40 CHAR).
    return name + "(" + IntToStr(Size) + (Dialect == sdOracle ? " CHAR)" : ")");
  }
  // A bare DECIMAL has no decimals in these two databases and would round the values to whole
  // numbers, so digits and decimals are written out. The other dialects take the bare name, which
  // there does not limit the decimals.
  if (kind == tcDecimal && (Dialect == sdMySQL || Dialect == sdSQLServer)) {
    // Without a declared precision the widest the database has, with room for decimals.
    const int maxDigits = Dialect == sdMySQL ? 65 : 38;
    int digits = Precision, decimals = Size;
    // Without a precision the field's decimals are dropped as well: the result is DECIMAL(65,30)
    // in MySQL and DECIMAL(38,18) in SQL Server, whatever Size says.
    if (digits <= 0) {
      digits = maxDigits;
      decimals = Dialect == sdMySQL ? 30 : 18;
    }
    digits = std::min(digits, maxDigits);
    // Decimals can exceed neither the digits nor 30, the most MySQL takes. A field of 50 digits
    // and 35 decimals becomes DECIMAL(50,30) in MySQL and DECIMAL(38,30) in SQL Server, where the
    // line above has cut the digits first.
    decimals = std::clamp(decimals, 0, std::min(digits, 30));
    return name + "(" + IntToStr(digits) + "," + IntToStr(decimals) + ")";
  }
  return name;
}

// One set of untouched settings, built at the first call and kept. ColumnType compares with it to
// find out whether a type's text was changed by the user.
const TDVLSQLTypes& DefaultTypes() {
  static const TDVLSQLTypes defaults;
  return defaults;
}

}  // namespace

std::string TDVLSQLTypes::ColumnType(const TField& Field, TSQLDialect Dialect) const {
  const TFieldType kind = Field.DataType();
  // A field without a size of its own (an undeclared text column) takes its display width.
  const int size = Field.Size() != 0 ? Field.Size() : Field.DisplayWidth();
  std::string type = TypeOf(kind);
  // A type the user changed wins over the dialect. With ftInteger set to "BIGINT" a PostgreSQL
  // script says BIGINT; left at its default it takes the name from kDialectTypes. Setting the
  // default text by hand is therefore the same as not setting it.
  if (Dialect != sdGeneric && type == DefaultTypes().TypeOf(kind)) {
    // A decimal field of another class yields precision 0 here, which DialectType takes as not
    // known and answers with its widest type.
    const auto* decimal = dynamic_cast<const TBCDField*>(&Field);
    type = DialectType(kind, size, decimal != nullptr ? decimal->Precision() : 0, Dialect);
  } else if (type.find("%d") != std::string::npos) {
    // A float's text may hold two placeholders, the first for the size and the second for the
    // precision; the other kinds are given the size alone. A text without %d never reaches Format
    // and is used as it is.
    if (const auto* real = dynamic_cast<const TFloatField*>(&Field); real != nullptr && kind == dvl::ftFloat)
      type = Format(type, {size, real->Precision()});
    else
      type = Format(type, {size});
  }
  // The clause is added to dialect types and to the user's own types alike, and a column that may
  // be empty says so explicitly: "VARCHAR(20) NOT NULL" or "VARCHAR(20) NULL".
  if (CheckRequired) type += Field.Required() ? " NOT NULL" : " NULL";
  return type;
}

// The variant for columns that have no field: the column's width stands in for the size, and with
// no precision to ask for, a decimal in the MySQL or SQL Server dialect gets the widest type.
std::string TDVLSQLTypes::ColumnType(TFieldType DataType, int Width, bool Required, TSQLDialect Dialect) const {
  std::string type = TypeOf(DataType);
  if (Dialect != sdGeneric && type == DefaultTypes().TypeOf(DataType))
    type = DialectType(DataType, Width, 0, Dialect);
  else if (type.find("%d") != std::string::npos)
    type = Format(type, {Width});
  if (CheckRequired) type += Required ? " NOT NULL" : " NULL";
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
  // Translate is called with true here and with false in LoadFromStrings: the two calls are a
  // pair, and a change to one needs the matching change to the other.
  Lines.Add("SQLQuote=" + Translate(std::string(1, SQLQuote), true));
  Lines.Add("SQLNULL=" + SQLNULL);
  Lines.Add("CommitTerm=" + CommitTerm);
  Lines.Add("BatchRecCount=" + IntToStr(BatchRecCount));
  Lines.Add(std::string("AddCreateTable=") + (AddCreateTable ? "1" : "0"));
  Lines.Add(std::string("MultiRowInsert=") + (MultiRowInsert ? "1" : "0"));
  // The enumeration is saved as its number, as SQLDialect is below. The order of the enumerators
  // is thus part of the saved format: moving one would give existing specifications another
  // meaning.
  Lines.Add("FieldNameCharCase=" + IntToStr(FieldNameCharCase));
  Lines.Add("BeginTerm=" + BeginTerm);
  Lines.Add("SQLDialect=" + IntToStr(SQLDialect));
}

void TDVLSQLOptions::SaveToStream(TStream& AStream) const {
  TStringList lines;
  SaveToStrings(lines);
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) text += lines[i] + "\r\n";
  // The text is stored as UTF-16, held here as raw bytes in a std::string, so size() is the byte
  // count that WriteBuffer needs and not a number of characters.
  const std::string bytes = Utf8ToUtf16LE(text);
  AStream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TDVLSQLOptions::LoadFromStrings(const TStrings& lstSpec) {
  const TDVLSpecValues values(lstSpec);
  SQLTerm = values.Value("SQLTerm");
  const std::string quote = Translate(values.Value("SQLQuote"), false);
  // An empty value keeps the present quote character, since there is no first character to take.
  // Of a longer value just the first byte counts.
  if (!quote.empty()) SQLQuote = quote[0];
  SQLNULL = values.Value("SQLNULL");
  CommitTerm = values.Value("CommitTerm");
  BeginTerm = values.Value("BeginTerm");
  values.Int("BatchRecCount", BatchRecCount);
  // The number is read into a plain int and tested before it is cast, so that an out-of-range
  // value never gets into the enumeration. Such a value leaves the present setting as it is.
  int charCase = FieldNameCharCase;
  if (values.Int("FieldNameCharCase", charCase) && charCase >= ecNormal && charCase <= ecProper)
    FieldNameCharCase = static_cast<TFieldCharCase>(charCase);
  AddCreateTable = values.Bool("AddCreateTable");
  MultiRowInsert = values.Bool("MultiRowInsert");
  // A specification saved before dialects existed was written for the generic script.
  int dialect = sdGeneric;
  // Unlike the character case above, a missing or out-of-range dialect does not keep the present
  // one but resets it to generic. Otherwise an old specification would take on the dialect that
  // happened to be set before it was loaded.
  if (values.Int("SQLDialect", dialect) && dialect >= sdGeneric && dialect <= sdOracle)
    SQLDialect = static_cast<TSQLDialect>(dialect);
  else
    SQLDialect = sdGeneric;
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
    SQLDialect = src->SQLDialect;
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
// Appending works because the new statements simply follow the existing ones; WriteFileBegin
// leaves out the byte order mark in that case.
bool TDravolinToSQL::MergeIsSupported() { return true; }
bool TDravolinToSQL::TitleIsSupported() { return false; }

std::string TDravolinToSQL::GetFieldName(std::string_view Name) const {
  switch (FSQLOptions.FieldNameCharCase) {
    case ecUpperCase: return AnsiUpperCase(Name);
    case ecLowerCase: return AnsiLowerCase(Name);
    case ecProper: {
      // Everything is lowered first and then the first character is raised, so just one letter of
      // the whole name is a capital: "CUSTOMER_ID" becomes "Customer_id". The name is split at a
      // decoded character and not at a byte, because a letter such as "É" takes two bytes in
      // UTF-8.
      std::string lower = AnsiLowerCase(Name);
      if (lower.empty()) return lower;
      std::size_t next = 0;
      const char32_t first = DecodeUtf8(lower, next);
      return Utf8Encode(UnicodeToUpper(first)) + lower.substr(next);
    }
    default: return std::string(Name);
  }
}

// A cell without a field, such as a constant, never counts as NULL.
bool TDravolinToSQL::IsNullCell(TField* Field) const { return Field != nullptr && Field->IsNull(); }

const std::string& TDravolinToSQL::NullText() const {
  static const std::string kNull = "NULL";
  // An empty setting falls back to NULL, because an empty text would leave a gap between two
  // commas in the VALUES list. The result is a reference to the setting or to the static text, so
  // it follows later changes of SQLNULL.
  return FSQLOptions.SQLNULL.empty() ? kNull : FSQLOptions.SQLNULL;
}

std::string TDravolinToSQL::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field == nullptr) return TDravolinToCellBufferedFile::GetFieldStr(Field, Column);
  // A missing value is NULL whatever its kind: never 0, False or an empty text.
  if (IsNullCell(Field)) return NullText();
  // Bytes and long texts are the value itself, never a display text such as "(BLOB)".
  if (Field->IsBlob() || Field->Data().Kind == TFieldValue::vkBytes) return Field->AsString();
  const TDVLDataFormats& formats = DataFormats();
  // A dialect's own literals: its Boolean words and ISO dates, which WriteData types.
  const TSQLDialect dialect = FSQLOptions.SQLDialect;
  // The generic script writes Booleans and dates in the user's display formats. A dialect ignores
  // those formats, because its literals must have one fixed form that WriteData can mark with the
  // right type.
  const bool generic = dialect == sdGeneric;
  switch (Field->DataType()) {
    case ftBoolean:
      if (!generic) return SQLBooleanLiteral(Field->AsBoolean(), dialect);
      return Field->AsBoolean() ? formats.BooleanTrue : formats.BooleanFalse;
    case ftDate:
      return generic ? FDateTexts.Date(formats, Field->AsDateTime()) : SQLTemporalText(Field->AsDateTime(), stDate);
    case ftTime:
      return generic ? FDateTexts.Time(formats, Field->AsDateTime()) : SQLTemporalText(Field->AsDateTime(), stTime);
    case ftDateTime: case ftTimeStamp:
      return generic ? FDateTexts.DateTime(formats, Field->AsDateTime(), false)
                     : SQLTemporalText(Field->AsDateTime(), stDateTime);
    default: break;
  }
  std::string text = TDravolinToCellBufferedFile::GetFieldStr(Field, Column);
  // Left empty, the text would be no number literal, and WantsQuotes would have it written as a
  // quoted empty text in a numeric column.
  if (text.empty() && BlankIfZero() && IsNumericField(Field)) {
    // A zero that BlankIfZero blanked is written all the same, a float's sign of zero kept.
    const TFieldValue& value = Field->Data();
    if (value.Kind == TFieldValue::vkFloat) text = FloatToStrShortest(value.F);
    else text = "0";
  }
  return text;
}

// Cells stay UTF-8 at this point: the row is assembled and escaped in UTF-8, and WriteString
// converts the finished text. Converting here as well would apply the conversion twice.
void TDravolinToSQL::ConvertForCharacterSet(std::string&) const {}

void TDravolinToSQL::WriteString(std::string_view S) {
  int unmappable = 0;
  switch (CharacterSet()) {
    case csASCII_MSDOS:
      FScratch = UECode(true, S, &unmappable);
      TDravolinToCellBufferedFile::WriteString(FScratch);
      break;
    case csEBCDIC:
      FScratch = EBCDICCode(S, &unmappable);
      TDravolinToCellBufferedFile::WriteString(FScratch);
      break;
    default:
      // ANSI is converted and counted by the base.
      TDravolinToCellBufferedFile::WriteString(S);
      break;
  }
  // One call reports at most one change, however many characters were lost in it. FlushRow depends
  // on this when it writes a row in pieces, so that the count is one of cells and not of rows.
  if (unmappable > 0) Statistic().ReportChange(chNotInCharacterSet);
}

std::string TDravolinToSQL::ScriptName(const std::string& Name, const char* What) const {
  const TSQLDialect dialect = FSQLOptions.SQLDialect;
  // A null pointer means that the dialect accepts the name; otherwise the text is the reason shown
  // to the user. DefineTable passes each name it writes through here while planning, so an
  // unusable one stops the export before there is a file.
  if (const char* problem = SQLIdentifierProblem(Name, dialect))
    throw EDVLSQLException(std::string("The SQL export cannot name the ") + What + " \"" + Name + "\" in a script for " +
                           SQLDialectInfo(dialect).Name + ": " + problem + "; rename it (a column by its caption " +
                           "with soUseFieldNameAsCaption, the table by TableName)");
  return SQLIdentifier(Name, dialect, FSQLOptions.SQLQuote);
}

bool TDravolinToSQL::MultiRow() const {
  // A dialect limit of 1 means that it takes a single row per INSERT, which overrides the setting.
  // A limit of 0 stands for no limit, as in WriteRowStart.
  return FSQLOptions.MultiRowInsert && SQLDialectInfo(FSQLOptions.SQLDialect).MaxRowsPerInsert != 1;
}

void TDravolinToSQL::CheckCharacterSet(const std::string& Text, const char* What) const {
  // The conversions are trial runs whose results are dropped; just the count of lost characters
  // matters. In a value a lost character is merely reported, but in a name or a terminator it
  // would change what the statement does, so it is refused. UTF-8 and Unicode have nothing to
  // test.
  int unmappable = 0;
  switch (CharacterSet()) {
    case csANSI_WINDOWS: Utf8ToCodePage(Text, AnsiCodePage(), &unmappable); break;
    case csASCII_MSDOS: UECode(true, Text, &unmappable); break;
    case csEBCDIC: EBCDICCode(Text, &unmappable); break;
    default: break;
  }
  if (unmappable > 0)
    throw EDVLSQLException(std::string("The SQL export cannot write the ") + What + " \"" + Text + "\" in the " +
                           arrCharacterSet[CharacterSet()] + " character set, which lacks some of its characters; "
                           "choose a character set that holds them (UTF-8 or Unicode)");
}

void TDravolinToSQL::CheckLayouts(const TDVLDataLevels& Levels) const {
  for (int i = 0; i < Levels.Count(); ++i) {
    const TDVLDataLevel& level = Levels[i];
    if (LevelLayout(&level) == elTabularForm)
      throw EDVLSQLException("The SQL export cannot write the tabular layout (detail level \"" + level.Caption() +
                             "\"): it hands over one field per row, and an INSERT needs the whole record; "
                             "use the columnar or the reversed layout");
    // Levels nest to any depth, so each one has its own details checked too. The master's layout
    // is tested separately in PlanTables.
    CheckLayouts(level.DetailSources());
  }
}

void TDravolinToSQL::DefineTable(TScriptTable& Table, TDVLColumns& Columns, TDVLCustomDataEngine* Engine,
                                 bool Reversed, std::string& FieldNames) {
  const TSQLDialect dialect = FSQLOptions.SQLDialect;
  const bool byCaption = Options().Contains(soUseFieldNameAsCaption);
  const bool createTable = FSQLOptions.AddCreateTable;
  FieldNames.clear();
  std::string& definitions = Table.Definitions;
  definitions.clear();
  std::string keys;
  // The column list and the CREATE TABLE both take their names from this one function, so the same
  // column cannot be spelled in two ways in the script.
  const auto nameOf = [&](const TDVLColumn& column) {
    return ScriptName(GetFieldName(byCaption ? column.Title().Caption() : column.FieldName()), "column");
  };
  const int count = Columns.Count();
  // One pass builds two lists that may run in opposite directions. With the columns A, B, C and
  // Reversed, the INSERT lists C, B, A to match the order of the cells, while the table is defined
  // as A, B, C. In each step "listed" and "column" can therefore be different columns, and each
  // needs its own test for being exported.
  for (int n = 0; n < count; ++n) {
    // The column list follows the order in which the cells arrive; the definitions stay in
    // column order.
    const TDVLColumn& listed = Columns[Reversed ? count - 1 - n : n];
    if (IsExportedColumn(listed)) {
      const std::string name = nameOf(listed);
      CheckCharacterSet(name, "column name");
      FieldNames += ", " + name;
    }
    TDVLColumn& column = Columns[n];
    if (!createTable || !IsExportedColumn(column)) continue;
    const std::string name = nameOf(column);
    TField* field = Engine != nullptr ? Engine->FindFieldByColumn(&column) : nullptr;
    std::string type;
    bool required;
    if (field != nullptr) {
      type = FSQLOptions.SQLTypes.ColumnType(*field, dialect);
      required = field->Required();
    } else {
      // A column without a field (a constant, a system value) takes the kind the engine gives it.
      const TFieldType kind = Engine != nullptr ? Engine->DataTypeByColumn(&column) : ftString;
      required = Engine != nullptr && Engine->RequiredByColumn(&column);
      type = FSQLOptions.SQLTypes.ColumnType(kind, column.Width(), required, dialect);
    }
    // Each definition ends with a comma and a blank, so that the key clause can follow like
    // another column; the last separator is cut off after the loop.
    definitions += "\r\n   " + name + " " + type + ", ";
    // All required columns together make up the primary key. With ID and LINE required, the clause
    // below reads PRIMARY KEY (ID, LINE); the substr(2) there drops the leading separator.
    if (required) keys += ", " + name;
  }
  if (createTable && FSQLOptions.SQLTypes.AddPrimaryKey && !keys.empty())
    definitions += "\r\n   PRIMARY KEY (" + keys.substr(2) + "), ";
  if (FieldNames.size() >= 2) FieldNames.erase(0, 2);
  if (definitions.size() >= 2) definitions.resize(definitions.size() - 2);
  CheckCharacterSet(Table.Name, "table name");
  // The text stops right after the opening parenthesis of the first row, so WriteRowStart can copy
  // it as it stands, WriteData goes on with the values and WriteCommitTerm adds the closing
  // parenthesis.
  Table.InsertText = "INSERT INTO " + ScriptName(Table.Name, "table") + "\r\n  (" + FieldNames + ")\r\nVALUES\r\n  (";
}

namespace {

// The dataset a detail level reads, found as the component finds its own.
TDataSet* LevelDataSet(const TDVLDataLevel& Level) {
  if (auto* engine = dynamic_cast<TDVLCustomDBDataEngine*>(Level.SourceDataEngine)) return engine->Dataset();
  if (Level.ColumnSource() == csDataSet) return Level.DataSet();
  return GetPropAsDataSet(Level.DBGrid());
}

}  // namespace

void TDravolinToSQL::AddLevelTables(TDVLDataLevels& Levels) {
  for (int i = 0; i < Levels.Count(); ++i) {
    TDVLDataLevel& level = Levels[i];
    TScriptTable table;
    table.Level = &level;
    // The table name of the level's dataset comes first and the level's caption second. Without
    // either the export is refused, as an INSERT cannot do without a name.
    table.Name = TblName(LevelDataSet(level));
    if (table.Name.empty()) table.Name = level.Caption();
    if (table.Name.empty())
      throw EDVLSQLException("The SQL export needs a table name for the detail level at position " +
                             IntToStr(i + 1) + ": give its dataset a TableName or the level a Caption");
    std::string fieldNames;
    DefineTable(table, level.Columns(), level.SourceDataEngine, LevelLayout(&level) == elReversedColumnar,
                fieldNames);
    // A level is added before its own details, so a parent's CREATE TABLE comes before those of
    // its children. The vector may move its entries as it grows, so no reference to an entry may
    // be held across the recursive call.
    FTables.push_back(std::move(table));
    AddLevelTables(level.DetailSources());
  }
}

int TDravolinToSQL::TableOf(const TDVLDataLevel* Level) const {
  for (int i = 0; i < static_cast<int>(FTables.size()); ++i)
    if (FTables[i].Level == Level) return i;
  // A level that is not found gets entry 0, the master's table, which PlanTables puts in first.
  return 0;
}

void TDravolinToSQL::PlanTables() {
  if (Layout() == elTabularForm)
    throw EDVLSQLException("The SQL export cannot write the tabular layout: it hands over one field per row, and an "
                           "INSERT needs the whole record; use the columnar or the reversed layout");
  CheckLayouts(DetailSources());
  // The name is looked for in the TableName property, then in the dataset's table, then in the
  // component's own name; the first that is not empty is used.
  FScriptTable = TableName();
  if (FScriptTable.empty()) FScriptTable = TblName(GetDS());
  if (FScriptTable.empty()) FScriptTable = Name();
  if (FScriptTable.empty())
    throw EDVLSQLException("The SQL export needs a table name: set TableName or use a source with a table");
  CheckCharacterSet(FSQLOptions.SQLTerm, "statement terminator (SQLTerm)");
  CheckCharacterSet(FSQLOptions.CommitTerm, "commit line (CommitTerm)");
  FBeginText = FSQLOptions.BeginTerm;
  // The dialect's own statement for starting a transaction is used just when a commit text exists:
  // without a commit nothing would end the transaction it opens.
  if (FBeginText.empty() && !FSQLOptions.CommitTerm.empty())
    FBeginText = SQLDialectInfo(FSQLOptions.SQLDialect).BeginStatement;
  CheckCharacterSet(FBeginText, "batch start (BeginTerm)");
  CheckCharacterSet(NullText(), "text of a missing value (SQLNULL)");

  // The plan of an earlier run goes first: its entries would otherwise stay ahead of the new
  // master, which must be entry 0.
  FTables.clear();
  TScriptTable master;
  master.Name = FScriptTable;
  DefineTable(master, Columns(), SourceDataEngine, Layout() == elReversedColumnar, strFieldNames);
  FTables.push_back(std::move(master));
  AddLevelTables(DetailSources());
  // Without CREATE TABLE two levels may insert into the same table with different columns, so the
  // comparison below is not needed.
  if (!FSQLOptions.AddCreateTable) return;

  // A table that an earlier level defined already is created once, when both define it alike.
  for (std::size_t i = 0; i < FTables.size(); ++i) {
    TScriptTable& table = FTables[i];
    for (std::size_t j = 0; j < i && table.Create; ++j) {
      // Names are compared without regard to case: if the master defines "Parts" and a detail
      // level "PARTS" with equal definitions, one CREATE TABLE is written and both insert into
      // that table.
      if (!SameText(FTables[j].Name, table.Name)) continue;
      if (FTables[j].Definitions != table.Definitions) {
        const auto who = [](const TScriptTable& t) {
          return t.Level != nullptr ? "the detail level \"" + t.Level->Caption() + "\"" : std::string("the master");
        };
        throw EDVLSQLException("The SQL export cannot create the table " + table.Name + " twice: " + who(FTables[j]) +
                               " and " + who(table) + " insert into it with other columns; name the tables apart "
                               "(TableName of the component or of the level's dataset, or the level's Caption)");
      }
      table.Create = false;
    }
  }
}

void TDravolinToSQL::InternalFileCreate(const std::string& AFileName) {
  // Whatever refuses the script does so before its file exists.
  PlanTables();
  TDravolinToCellBufferedFile::InternalFileCreate(AFileName);
}

void TDravolinToSQL::WriteCreateTables() {
  TDVLStatistic& statistic = Statistic();
  // The level is kept so that it can be put back after each handler call, also when the handler
  // throws; the rest of the export reads it to know which level it is in.
  TDVLDataLevel* const current = statistic.CurrentDetailLevel;
  for (const TScriptTable& table : FTables) {
    if (!table.Create) continue;
    // The handler works on a copy, so its changes affect the written CREATE TABLE and not the
    // plan. The INSERT texts are already made by then and keep the planned column names, even if
    // the handler renames a column.
    std::string definitions = table.Definitions;
    std::string prefix, suffix;
    if (OnGetCreateTable) {
      // The handler can tell the tables apart by the level.
      statistic.CurrentDetailLevel = table.Level;
      try {
        OnGetCreateTable(this, definitions, prefix, suffix);
      } catch (...) {
        statistic.CurrentDetailLevel = current;
        throw;
      }
      statistic.CurrentDetailLevel = current;
    }
    WriteString(prefix + "CREATE TABLE " + ScriptName(table.Name, "table") + " (" + definitions + ")" +
                SQLDialectInfo(FSQLOptions.SQLDialect).TableOptions + FSQLOptions.SQLTerm + suffix + "\r\n\r\n");
  }
}

void TDravolinToSQL::WriteFileBegin() {
  TDravolinToCellBufferedFile::WriteFileBegin();
  // Each file starts without an open row, statement or batch, whatever the file before it left
  // behind. The values must be reset before the first data row, which reads them to choose between
  // a separator and a new INSERT.
  RecInBatch = 0;
  FRowOpen = false;
  FOpenTable = -1;
  FRow.clear();
  FRowCuts.clear();
  // An appended script continues the text that is there.
  if (!FIsMergedFile) WriteByteOrderMark();
  // The client reads the text in the script's character set, whatever its own default.
  int codePage = 0;
  switch (CharacterSet()) {
    // 65001 is the Windows number of UTF-8. The character sets not listed here leave 0, as there
    // is no code page to name for them.
    case csUTF8: codePage = 65001; break;
    case csANSI_WINDOWS: codePage = AnsiCodePage(); break;
    case csASCII_MSDOS: codePage = OemCodePage(); break;
    default: break;
  }
  const std::string encoding = SQLEncodingStatement(FSQLOptions.SQLDialect, codePage);
  if (!encoding.empty()) WriteString(encoding + "\r\n\r\n");
  if (FSQLOptions.AddCreateTable) WriteCreateTables();
}

void TDravolinToSQL::WriteRowStart() {
  TDravolinToCellBufferedFile::WriteRowStart();
  if (!IsDataArea) return;
  // A data row is assembled in FRow and written as one piece when it ends.
  const int table = Statistic().CurrentDataLevel == 0 ? 0 : TableOf(Statistic().CurrentDetailLevel);
  FRowTable = table;
  FRowOpen = true;
  FRowCells = 0;
  // The tables are equal just when WriteCommitTerm left a multi-row INSERT open for this table;
  // otherwise FOpenTable is -1 or another table's number.
  if (FOpenTable == table) {
    const TSQLDialectInfo& info = SQLDialectInfo(FSQLOptions.SQLDialect);
    // A limit of 0 means none. With a limit of 1000 rows, row 1001 starts a new INSERT. The byte
    // limit is compared with what was flushed before this row, so the row that passes it still
    // belongs to the statement and the next one starts another.
    if ((info.MaxRowsPerInsert == 0 || FOpenRows < info.MaxRowsPerInsert) &&
        (info.MaxInsertBytes == 0 || FOpenBytes < info.MaxInsertBytes)) {
      FRow += ", \r\n  (";
      ++FOpenRows;
      return;
    }
  }
  // A multi-row INSERT of another table, or one as long as the dialect takes, ends where this
  // row begins.
  CloseOpenStatement();
  // RecInBatch is 0 at the start of the file and after each commit, so the batch start is written
  // once per batch, ahead of its first INSERT. The previous statement has to be closed before
  // this, or the text would land inside it.
  if (RecInBatch == 0 && !FBeginText.empty()) FRow += FBeginText + "\r\n";
  FRow += FTables[table].InsertText;
  FOpenRows = 1;
  // This reset must follow CloseOpenStatement, because the flush in there still adds the
  // terminator's bytes to the old count.
  FOpenBytes = 0;
}

bool TDravolinToSQL::WantsQuotes(TField* Field, TCellType CellType, const std::string& AString) const {
  const auto literal = [&](bool boolean) {
    return IsSQLNumericLiteral(AString) || (boolean && (SameText(AString, "TRUE") || SameText(AString, "FALSE")));
  };
  // The field's type decides when there is a field, the cell's type otherwise. A numeric field
  // whose text is now "n/a" is quoted, since bare it would break the statement, while a text field
  // holding "42" is quoted although it looks like a number. A Boolean may also be a bare TRUE or
  // FALSE; a word such as "Yes" is quoted.
  if (Field != nullptr) {
    const bool boolean = Field->DataType() == ftBoolean;
    if (boolean || IsNumberField(Field)) return !literal(boolean);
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
  // The text and the cell type are passed by reference, so the code below works with whatever the
  // base leaves in them.
  TDravolinToCellBufferedFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  if (!IsDataArea) {
    // A NUL would end the script where a reader takes it for the end of the text.
    if (ReplaceNULs(AString) > 0) Statistic().ReportChange(chControlCharacter);
    // Headers, captions and other cells outside the data become SQL comments, so the script still
    // runs with them in it.
    AString = "/* " + SQLCommentText(AString) + " */";
    WriteString(AString);
    return;
  }
  if (FRowCells++ > 0) FRow += ", ";
  // A cut before the value and another after it make the value a piece of its own in FRow, apart
  // from the separators; FlushRow uses these positions.
  CutRow();
  const TSQLDialect dialect = FSQLOptions.SQLDialect;
  // The ISO text of a date or time field, which the dialect types (GetFieldStr).
  std::optional<TSQLTemporal> temporal;
  // In the generic script dates have no type of their own: they stay unset here and are written as
  // quoted text in the user's format.
  if (Field != nullptr && dialect != sdGeneric) {
    switch (Field->DataType()) {
      case ftDate: temporal = stDate; break;
      case ftTime: temporal = stTime; break;
      case ftDateTime: case ftTimeStamp: temporal = stDateTime; break;
      default: break;
    }
  }
  // Both tests are needed: a field that is NULL but whose text was replaced, say by "none", is
  // written as that text, and a text field that really holds the word "NULL" is quoted like any
  // other text.
  if (IsNullCell(Field) && AString == NullText()) {
    FRow += AString;
  } else if (Field != nullptr && Field->Data().Kind == TFieldValue::vkBytes) {
    const std::size_t limit = SQLDialectInfo(dialect).MaxBinaryBytes;
    // The text holds the raw bytes here, so its size is the length of the value itself, before the
    // literal makes it longer. A limit of 0 means that the dialect has none.
    if (limit != 0 && AString.size() > limit)
      throw EDVLSQLException("The SQL export cannot write the " + IntToStr(static_cast<std::int64_t>(AString.size())) +
                             " bytes of the field " + Field->FieldName() + " (output row " +
                             IntToStr(Statistic().CurrentRow + 1) + ") in a script for " +
                             SQLDialectInfo(dialect).Name + ": its binary literal holds at most " +
                             IntToStr(static_cast<std::int64_t>(limit)) +
                             " bytes; leave the column out or choose another SQLDialect");
    AppendSQLBinary(FRow, AString, dialect);
  } else if (temporal) {
    AppendSQLTemporal(FRow, AString, *temporal, dialect);
  } else if (WantsQuotes(Field, CellType, AString)) {
    // The result counts the characters that could not be written as they were; however many there
    // are, the cell is reported once.
    if (AppendSQLText(FRow, AString, dialect, FSQLOptions.SQLQuote) > 0) Statistic().ReportChange(chControlCharacter);
  } else {
    AppendSQLNumber(FRow, AString, dialect);
  }
  CutRow();
}

void TDravolinToSQL::FlushRow() {
  if (FRow.empty()) return;
  // The count is in bytes of the UTF-8 text, before any conversion to the output's character set.
  FOpenBytes += FRow.size();
  if (CharacterSet() == csUTF8 || CharacterSet() == csUnicode) {
    // Every character can be written: the row goes in one piece.
    WriteString(FRow);
  } else {
    // Writing piece by piece lets WriteString report each cell that loses characters. With cuts at
    // 12 and 20 in a row of 25 bytes, the pieces are the bytes 0 to 12, 12 to 20 and 20 to 25. The
    // positions refer to the UTF-8 text, so they must be applied before it is converted.
    std::size_t from = 0;
    for (const std::size_t cut : FRowCuts) {
      WriteString(std::string_view(FRow).substr(from, cut - from));
      from = cut;
    }
    WriteString(std::string_view(FRow).substr(from));
  }
  FRow.clear();
  FRowCuts.clear();
}

void TDravolinToSQL::CloseOpenStatement() {
  // With no statement open this does nothing, so callers need not test first. FOpenTable goes back
  // to -1 at once, and a second call cannot write a second terminator.
  if (FOpenTable < 0) return;
  FOpenTable = -1;
  FRow += FSQLOptions.SQLTerm;
  FRow += "\r\n";
  FlushRow();
}

void TDravolinToSQL::WriteCommitTerm() {
  if (IsDataArea) {
    // The row may have been finished already: WriteDataLevelStart closes a record when its details
    // begin, and the WriteRowEnd that comes later must not close it again.
    if (!FRowOpen) return;
    FRowOpen = false;
    ++RecInBatch;
    FRow += ')';
    // The batch counts rows of all tables together. With a BatchRecCount of 2, every second row
    // ends its statement and is followed by the commit text. That text is written as it is, so it
    // has to bring its own terminator, as in "COMMIT;".
    if (RecInBatch >= FSQLOptions.BatchRecCount) {
      FRow += FSQLOptions.SQLTerm + "\r\n" + FSQLOptions.CommitTerm + "\r\n\r\n";
      RecInBatch = 0;
      // The terminator has just been written, so the next row must begin a new INSERT even if it
      // goes into the same table.
      FOpenTable = -1;
    } else if (MultiRow()) {
      // The separator or the terminator follows with the next row or the end of the data.
      FOpenTable = FRowTable;
    } else {
      FRow += FSQLOptions.SQLTerm;
      FRow += "\r\n";
    }
    FlushRow();
    return;
  }
  // Outside the data area this is the end of the script: an open INSERT is ended first, and then
  // just the rows since the last commit call for another one. Five rows in batches of 2 are
  // committed after rows 2 and 4 and once more here; with four rows nothing is left to commit.
  CloseOpenStatement();
  if (RecInBatch > 0) WriteString("\r\n" + FSQLOptions.CommitTerm + "\r\n\r\n");
  RecInBatch = 0;
}

void TDravolinToSQL::WriteRowEnd() {
  if (IsDataArea) WriteCommitTerm();
  else WriteString("\r\n");
  TDravolinToCellBufferedFile::WriteRowEnd();
}

void TDravolinToSQL::WriteDataLevelStart() {
  TDravolinToCellBufferedFile::WriteDataLevelStart();
  // A record with details is still open when they begin. It is completed here, so that its INSERT
  // comes before those of its details, which may refer to it, and so that their cells do not end
  // up in its row.
  if (IsDataArea) WriteCommitTerm();
}

void TDravolinToSQL::WriteDataEnd() {
  TDravolinToCellBufferedFile::WriteDataEnd();
  // The end of a detail level leaves an open INSERT to the next row, which joins it or closes it.
  // After the master's data no row follows, and the statement has to end before footer lines are
  // written.
  if (Statistic().CurrentDataLevel == 0) CloseOpenStatement();
}

void TDravolinToSQL::WriteFileEnd() {
  // The last commit has to be written before the base finishes the file.
  WriteCommitTerm();
  TDravolinToCellBufferedFile::WriteFileEnd();
}

// ---------------------------------------------------------------------------- settings

void TDravolinToSQL::SaveSpecificationToStringList(TStrings& List, const std::string& SpecName) {
  TDravolinToCellBufferedFile::SaveSpecificationToStringList(List, SpecName);
  // The empty line sets the [SQL] section apart from the settings the base has just added.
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
  // ColumnType puts the column's size in place of %d: a text of 20 characters becomes CHAR(20).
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
  // The default is the largest 32-bit integer, a count that exports do not reach in practice, so
  // the whole script is one batch with a single commit at its end.
  p.Int("BatchRecCount", &C::BatchRecCount, nullptr, 2147483647);
  p.Bool("AddCreateTable", &C::AddCreateTable, nullptr, false);
  p.Enum("FieldNameCharCase", &C::FieldNameCharCase, nullptr, ecNormal);
  p.Bool("MultiRowInsert", &C::MultiRowInsert, nullptr, false);
  p.Enum("SQLDialect", &C::SQLDialect, nullptr, sdGeneric);
  p.Object("SQLTypes", [](C& o) -> TDVLSQLTypes& { return o.SQLTypes; });
}

DVL_PUBLISHED(TDravolinToSQL) {
  using C = TDravolinToSQL;
  // The cast picks the overload that returns a reference that can be changed, as the accessor's
  // name alone would be ambiguous.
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
  p.Enum("SQLDialect", &C::SQLDialect, &C::SetSQLDialect, sdGeneric).NotStored();
  p.Object("SQLTypes", static_cast<TDVLSQLTypes& (C::*)()>(&C::SQLTypes)).NotStored();
  // The table name belongs to the component and not to SQLOptions, so it is stored here, unlike
  // the settings above it.
  p.Str("TableName", &C::TableName, &C::SetTableName);
}

}  // namespace dvl
