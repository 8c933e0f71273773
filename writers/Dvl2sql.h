// SQL scripts: INSERT statements for the exported rows, optionally after a CREATE TABLE
// statement built from the source fields, with a commit line after every batch of rows.
//
// Statements cannot be changed by the data: a table or column name that is not a plain
// identifier is quoted (SQLIdentifier, writers/SqlEncoder.h); text values are quoted with
// the quote character doubled inside; a value is left bare only when it is a number literal
// of a numeric or Boolean field, TRUE/FALSE of a Boolean field, or SQLNULL for a missing
// value; header and footer lines become comments that cannot close early. A multi-row INSERT
// is closed and terminated when the data ends, whether the source ran out or the run was
// cancelled.
//
// Missing values: with BlankIfZero every Null is SQLNULL; without it a Null number is 0 and a
// Null text the empty text, as ever, and a Null date, time or date-time is SQLNULL (no date
// can stand for it). Detail levels are not written: one script holds one table.
//
// Streaming: the column list is built once per file; rows go to the buffered output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "writers/Dvl2cell.h"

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
// size and precision).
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
  // The column type of a field: TypeOf its kind with "%d" filled, and the NULL clause.
  std::string ColumnType(const TField& Field) const;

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
  char SQLQuote = '"';         // quote of text values and names; '\0': none
  std::string SQLNULL = "NULL";
  std::string CommitTerm = "COMMIT;";
  // Written before the first statement of every batch (for example "BEGIN;"), so that each
  // commit line ends a transaction that the script began; empty: nothing.
  std::string BeginTerm;
  int BatchRecCount = 2147483647;  // rows per batch
  bool AddCreateTable = false;
  TFieldCharCase FieldNameCharCase = ecNormal;
  bool MultiRowInsert = false;
  TDVLSQLTypes SQLTypes;
  void SetSQLTypes(const TDVLSQLTypes& value) { SQLTypes.Assign(value); }

  // The "[SQL]" section lines: SQLTerm, SQLQuote (hexadecimal), SQLNULL, CommitTerm,
  // BatchRecCount, AddCreateTable, MultiRowInsert, FieldNameCharCase, BeginTerm. The type
  // texts are not part of it.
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
  std::string Extension() override;  // ".SQL"
  bool MergeIsSupported() override;  // True
  bool TitleIsSupported() override;  // False
  void WriteDetailLevels(TDVLCustomDataEngine* Engine, TDVLDataLevels* Levels, int& Row) override;
  void WriteString(std::string_view S) override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDataEnd() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  // Ends a row: in the data area the row's closing text, and the commit line when the batch
  // is full; outside it (file end) the commit line of the batch still open.
  virtual void WriteCommitTerm();

  // The "[SQL]" section after the inherited lines; its keys when loading.
  void SaveSpecificationToStringList(TStrings& List, const std::string& SpecName) override;
  void LoadSpecificationFromStrings(TStrings& lstSpec) override;

  void Assign(const TPersistent& source) override;

  // Rows written in the open batch; the column list of the INSERT statements.
  int RecInBatch = 0;
  std::string strFieldNames;

 protected:
  // Cell texts stay UTF-8 until WriteString converts the whole script.
  void ConvertForCharacterSet(std::string& AString) const override;

 private:
  bool IsNullCell(TField* Field) const;
  bool WantsQuotes(TField* Field, TCellType CellType, const std::string& AString) const;
  void CloseOpenStatement();
  void FlushRow();

  TDVLSQLOptions FSQLOptions;
  std::string FScriptTable;
  int FLastColumn = -1;        // output column of the last exported column
  bool FStatementOpen = false;  // a multi-row INSERT awaits more rows or its terminator
  std::string FScratch;         // character-set conversion space
  std::string FRow;             // the data row being assembled
  std::string FInsertText;      // "INSERT INTO table\r\n  (" of this file
  std::string FDatePattern, FTimePattern, FDateTimePattern;
};

}  // namespace dvl
