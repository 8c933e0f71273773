// SQL scripts: INSERT statements for the exported rows, optionally after a CREATE TABLE
// statement built from the source fields, with a commit line after every batch of rows.
//
// SQLDialect names the database that runs the script (TSQLDialect, writers/SqlEncoder.h).
// sdGeneric writes what the settings say: text in SQLQuote, Booleans and dates in the data
// formats' texts. Every other dialect writes text, Booleans, dates, times and bytes as its own
// literals (SQLQuote and the data formats' date and Boolean texts do not apply), quotes names
// with its identifier quotes, takes its own column types for the SQLTypes texts left at their
// defaults, and begins every batch with its transaction statement (BeginTerm, when set, is
// written instead; with an empty CommitTerm no batch is begun). PostgreSQL and MySQL scripts
// start by naming their character set to the client (SQLEncodingStatement). Its limits shape the
// statements: SQL Server takes at most 1000 rows in one INSERT, MySQL's multi-row INSERTs
// end after about a megabyte, Oracle has one INSERT per row whatever MultiRowInsert says and
// refuses a binary value over 2000 bytes (the run fails, naming the column).
//
// Statements cannot be changed by the data: a table or column name that is not a plain
// identifier is quoted (SQLIdentifier) in the dialect's identifier quotes, never in the string
// quote, and a name the dialect cannot quote is refused before the file is created; a value is
// left bare only when it is a number literal of a numeric or Boolean field, TRUE/FALSE of a
// Boolean field, or SQLNULL for a missing value; header and footer lines become comments that
// cannot close early (a NUL in them becomes U+FFFD). A multi-row INSERT is closed and
// terminated when the data ends, whether the source ran out or the run was cancelled.
//
// Values: a Null of any kind is SQLNULL ("NULL" when SQLNULL is empty), with or without
// BlankIfZero; an empty text is an empty string literal; a zero that BlankIfZero blanks is
// written all the same. A float without a display format is written as its shortest exact
// text, a decimal (ftFMTBcd) with every digit. Bytes (BLOB, picture and binary fields, or
// bytes a source keeps in a text column) are the dialect's binary literal; a text holds what
// the dialect's string literal can carry.
// Counted in the change report: each text whose NUL became U+FFFD (chControlCharacter:
// sdGeneric and sdPostgreSQL), each value with characters outside an ANSI, OEM or EBCDIC
// character set (chNotInCharacterSet), besides the pipeline's repaired texts and values
// written as text. A table or column name, or a statement text of the settings, that the
// character set cannot hold is refused before the file is created: the script would name
// another table.
//
// Detail levels: every level inserts into a table of its own, named by its dataset's table
// (TblName) or else by the level's Caption, and with AddCreateTable gets its own CREATE TABLE
// after the master's (tree order: a level, then its own levels). Rows are written in the order
// the pipeline delivers them: a master row, then its detail rows, then the next master row. The
// script adds no columns: master and detail rows join again on the key columns the level
// exports (a customer's CustomerID in the detail rows of its orders). A multi-row INSERT
// gathers consecutive rows of one table; a row of another table ends it. Batches count the
// rows of all tables. Two levels may share a table; with AddCreateTable only when their column
// definitions are the same (the table is then created once). OnGetCreateTable is called for
// each CREATE TABLE; Statistic().CurrentDetailLevel tells the level (nullptr: the master).
//
// Layouts: columnar, and reversed, where the pipeline hands each record's fields last first
// and the INSERT names its columns in that order (the table and its rows are the columnar
// ones). The tabular layout hands one field per row, which no INSERT of a record can take:
// a run with it, at the master or at any detail level, is refused before the file is created.
//
// Streaming: the column lists are built once per file; rows go to the buffered output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "writers/Dvl2cell.h"
#include "writers/SqlEncoder.h"

namespace dvl {

// The script cannot be written: a layout it cannot carry, no table name to insert into.
DVL_DECLARE_EXCEPTION(EDVLSQLException, Exception);

enum TFieldCharCase : std::uint8_t { ecNormal, ecUpperCase, ecLowerCase, ecProper };
DVL_ENUM_INFO(TFieldCharCase, ecNormal, ecUpperCase, ecLowerCase, ecProper)

// Called before CREATE TABLE is written; may change the column definitions and add text
// before and after the statement.
using TGetCreateTable =
    std::function<void(TObject* Sender, std::string& SQL, std::string& Prefix, std::string& Suffix)>;

// The column type of each field kind in CREATE TABLE; "%d" takes the field's size (floats:
// size and precision). A dialect other than sdGeneric has types of its own for the texts
// left at their defaults (ColumnType).
class TDVLSQLTypes : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLSQLTypes, TPersistent)

 public:
  TDVLSQLTypes() = default;
  TDVLSQLTypes(const TDVLSQLTypes&) = delete;
  TDVLSQLTypes& operator=(const TDVLSQLTypes&) = delete;

  std::string ftString = "CHAR(%d)";
  std::string ftSmallint = "INTEGER";
  std::string ftInteger = "INTEGER";
  std::string ftWord = "INTEGER";
  std::string ftBoolean = "INTEGER";
  std::string ftFloat = "DECIMAL";
  std::string ftCurrency = "MONEY";
  std::string ftBCD = "DECIMAL";
  std::string ftDate = "DATETIME";
  std::string ftTime = "DATETIME";
  std::string ftDateTime = "DATETIME";
  std::string ftAutoInc = "IDENTITY";
  std::string ftBlob = "BLOB";
  std::string ftMemo = "BLOB";
  std::string ftGraphic = "IMAGE";
  std::string ftLargeint = "INTEGER";
  std::string ftLongWord = "INTEGER";
  std::string ftShortint = "INTEGER";
  std::string ftByte = "INTEGER";
  std::string ftExtended = "DECIMAL";
  std::string ftSingle = "DECIMAL";
  // " NOT NULL" after required columns, " NULL" after the others.
  bool CheckRequired = true;
  // A PRIMARY KEY clause over the required columns.
  bool AddPrimaryKey = false;

  // The type text of a field kind before "%d" is filled; "#UNKNOWN#" for kinds without one.
  std::string TypeOf(TFieldType DataType) const;
  // The column type of a field: TypeOf its kind with "%d" filled, and the NULL clause. For a
  // dialect other than sdGeneric a type text still at its default gives the dialect's type
  // for the field's kind, size and precision instead.
  std::string ColumnType(const TField& Field, TSQLDialect Dialect = sdGeneric) const;
  // The same for a column without a field: its kind, width and whether it is required.
  std::string ColumnType(TFieldType DataType, int Width, bool Required, TSQLDialect Dialect) const;

  // From TDVLSQLTypes: the 21 type texts (not CheckRequired and AddPrimaryKey).
  void Assign(const TPersistent& source) override;
};

class TDVLSQLOptions : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLSQLOptions, TPersistent)

 public:
  TDVLSQLOptions() = default;
  TDVLSQLOptions(const TDVLSQLOptions&) = delete;
  TDVLSQLOptions& operator=(const TDVLSQLOptions&) = delete;

  std::string SQLTerm = ";";   // statement terminator
  // sdGeneric: quote of text values and names ('\0': none; names never in the apostrophe).
  char SQLQuote = '"';
  std::string SQLNULL = "NULL";
  std::string CommitTerm = "COMMIT;";
  // Written before the first statement of every batch (for example "BEGIN;"), so that each
  // commit line ends a transaction that the script began; empty: the dialect's own statement.
  std::string BeginTerm;
  int BatchRecCount = 2147483647;  // rows per batch
  bool AddCreateTable = false;
  TFieldCharCase FieldNameCharCase = ecNormal;
  bool MultiRowInsert = false;
  // The database the script is for.
  TSQLDialect SQLDialect = sdGeneric;
  TDVLSQLTypes SQLTypes;
  void SetSQLTypes(const TDVLSQLTypes& value) { SQLTypes.Assign(value); }

  // The "[SQL]" section lines: SQLTerm, SQLQuote (hexadecimal), SQLNULL, CommitTerm,
  // BatchRecCount, AddCreateTable, MultiRowInsert, FieldNameCharCase, BeginTerm, SQLDialect
  // (ordinal). The type texts are not part of it.
  void SaveToStrings(TStrings& Lines) const;
  // The same lines as UTF-16LE text, each ended by CR LF.
  void SaveToStream(TStream& AStream) const;
  // Reads the keys of the section from name=value lines (sections are not looked at).
  void LoadFromStrings(const TStrings& lstSpec);

  void Assign(const TPersistent& source) override;  // all of them, the types by their Assign
};

class TDravolinToSQL : public TDravolinToCellBufferedFile {
  DVL_PUBLISHED_CLASS(TDravolinToSQL, TDravolinToCellBufferedFile)

 public:
  // Table type teSQL; soBlankRowAfterCaptions is removed from the options.
  explicit TDravolinToSQL(TComponent* AOwner = nullptr);

  TDVLSQLOptions& SQLOptions() { return FSQLOptions; }
  const TDVLSQLOptions& SQLOptions() const { return FSQLOptions; }
  void SetSQLOptions(const TDVLSQLOptions& value) { FSQLOptions.Assign(value); }

  // The members of SQLOptions, as properties of the component.
  bool AddCreateTable() const { return FSQLOptions.AddCreateTable; }
  void SetAddCreateTable(bool value) { FSQLOptions.AddCreateTable = value; }
  const std::string& CommitTerm() const { return FSQLOptions.CommitTerm; }
  void SetCommitTerm(const std::string& value) { FSQLOptions.CommitTerm = value; }
  const std::string& BeginTerm() const { return FSQLOptions.BeginTerm; }
  void SetBeginTerm(const std::string& value) { FSQLOptions.BeginTerm = value; }
  int BatchRecCount() const { return FSQLOptions.BatchRecCount; }
  void SetBatchRecCount(int value) { FSQLOptions.BatchRecCount = value; }
  TFieldCharCase FieldNameCharCase() const { return FSQLOptions.FieldNameCharCase; }
  void SetFieldNameCharCase(TFieldCharCase value) { FSQLOptions.FieldNameCharCase = value; }
  bool MultiRowInsert() const { return FSQLOptions.MultiRowInsert; }
  void SetMultiRowInsert(bool value) { FSQLOptions.MultiRowInsert = value; }
  char SQLQuote() const { return FSQLOptions.SQLQuote; }
  void SetSQLQuote(char value) { FSQLOptions.SQLQuote = value; }
  const std::string& SQLTerm() const { return FSQLOptions.SQLTerm; }
  void SetSQLTerm(const std::string& value) { FSQLOptions.SQLTerm = value; }
  const std::string& SQLNULL() const { return FSQLOptions.SQLNULL; }
  void SetSQLNULL(const std::string& value) { FSQLOptions.SQLNULL = value; }
  TSQLDialect SQLDialect() const { return FSQLOptions.SQLDialect; }
  void SetSQLDialect(TSQLDialect value) { FSQLOptions.SQLDialect = value; }
  TDVLSQLTypes& SQLTypes() { return FSQLOptions.SQLTypes; }
  const TDVLSQLTypes& SQLTypes() const { return FSQLOptions.SQLTypes; }
  void SetSQLTypes(const TDVLSQLTypes& value) { FSQLOptions.SQLTypes.Assign(value); }

  TGetCreateTable OnGetCreateTable;

  // The name in the chosen FieldNameCharCase (Unicode case mapping).
  std::string GetFieldName(std::string_view Name) const;
  // The table the statements name during a run: TableName, else the source's table, else
  // the component's Name.
  const std::string& ScriptTableName() const { return FScriptTable; }

  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  // Floats are written as their shortest exact text.
  bool WritesExactNumbers() const override { return true; }
  std::string Extension() override;  // ".SQL"
  bool MergeIsSupported() override;  // True
  bool TitleIsSupported() override;  // False
  void InternalFileCreate(const std::string& AFileName) override;
  void WriteString(std::string_view S) override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDataEnd() override;
  // A master row is complete when its detail blocks begin: it is written before them.
  void WriteDataLevelStart() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  // Ends a row: in the data area the closing text of the row still open (none when its detail
  // blocks ended it already), and the commit line when the batch is full; outside it (file
  // end) the commit line of the batch still open.
  virtual void WriteCommitTerm();

  // The "[SQL]" section after the inherited lines; its keys when loading.
  void SaveSpecificationToStringList(TStrings& List, const std::string& SpecName) override;
  void LoadSpecificationFromStrings(TStrings& lstSpec) override;

  void Assign(const TPersistent& source) override;

  // Rows written in the open batch (of all tables); the column list of the master's INSERT
  // statements.
  int RecInBatch = 0;
  std::string strFieldNames;

 protected:
  // Cell texts stay UTF-8 until WriteString converts the whole script.
  void ConvertForCharacterSet(std::string& AString) const override;

 private:
  // One table of the script: the master's or a detail level's.
  struct TScriptTable {
    TDVLDataLevel* Level = nullptr;        // nullptr: the master
    std::string Name;                      // as the source names it, before quoting
    std::string InsertText;                // "INSERT INTO name\r\n  (columns)\r\nVALUES\r\n  ("
    std::string Definitions;               // the column definitions of CREATE TABLE
    bool Create = true;                    // with AddCreateTable: no earlier level created it
  };

  bool IsNullCell(TField* Field) const;
  // The name as the dialect writes it; refuses one that it cannot quote.
  std::string ScriptName(const std::string& Name, const char* What) const;
  // Rows of one batch share an INSERT (MultiRowInsert, where the dialect has such INSERTs).
  bool MultiRow() const;
  // SQLNULL, or "NULL" when it is empty (an empty text would leave a gap in the VALUES list).
  const std::string& NullText() const;
  // Refuses a name or statement text that the output's character set cannot hold.
  void CheckCharacterSet(const std::string& Text, const char* What) const;
  // Starts a new piece of the row being assembled: each value is written by a WriteString of
  // its own, so that a value the character set cannot hold is counted once.
  void CutRow() { FRowCuts.push_back(FRow.size()); }
  bool WantsQuotes(TField* Field, TCellType CellType, const std::string& AString) const;
  // Refuses the tabular layout at the master or any detail level.
  void CheckLayouts(const TDVLDataLevels& Levels) const;
  // The column list and, with AddCreateTable, the column definitions of a level's table.
  void DefineTable(TScriptTable& Table, TDVLColumns& Columns, TDVLCustomDataEngine* Engine,
                   bool Reversed, std::string& FieldNames);
  // The tables of the detail levels, in tree order.
  void AddLevelTables(TDVLDataLevels& Levels);
  // The tables of this file: names, column lists, definitions; refuses a layout, a name or
  // a second definition of a table that the script cannot carry.
  void PlanTables();
  void WriteCreateTables();
  int TableOf(const TDVLDataLevel* Level) const;
  void CloseOpenStatement();
  void FlushRow();

  TDVLSQLOptions FSQLOptions;
  std::string FScriptTable;
  std::vector<TScriptTable> FTables;  // the master's first
  int FRowTable = 0;                  // the table of the row being assembled
  bool FRowOpen = false;              // a data row awaits its closing text
  int FRowCells = 0;                  // cells of that row written so far
  int FOpenTable = -1;                // the table whose multi-row INSERT awaits more rows
  int FOpenRows = 0;                  // rows of the open INSERT
  std::size_t FOpenBytes = 0;         // its length so far
  std::string FBeginText;             // starts every batch: BeginTerm or the dialect's
  std::string FScratch;               // character-set conversion space
  std::string FRow;                   // the data row being assembled
  std::vector<std::size_t> FRowCuts;  // where its pieces begin (CutRow)
};

}  // namespace dvl
