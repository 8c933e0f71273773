// DBF tables: the exported rows as a dBASE-family table file (".DBF") and, when the table has
// memo fields, a memo file beside it (".dbt", ".fpt" or ".smt", writers/DbfEncoder.h).
//
// One record per row and one field per exported column; titles, header and footer lines are
// never written (the run clears them), and only the columnar layout of one level fits a table:
// the reversed and tabular layouts and detail levels are refused before any file is created.
//
// Fields, by the source field's kind (with soFieldMask every field but the memos is a character
// field holding the display text):
//   C  texts, at most 254 bytes in the table's code page; a longer text is cut at a character
//      boundary and counted. Times as hh:nn:ss[.zzz] (12), dates with times as
//      yyyy-mm-dd hh:nn:ss[.zzz] (23): the D field has no room for the time.
//   N  numbers as their exact text: integers in a field wide enough for their whole range,
//      floats (currency amounts included) in their shortest exact text (24 characters hold
//      every double), fixed-point numbers with all their digits. A value that does not fit
//      its field (an explicit narrower width, a decimal with more digits than its precision)
//      or is no number (NaN, a text in a constant column) is stored as the format's overflow
//      marker (the field full of "*") and counted; never as a different number.
//   L  T or F; D  yyyymmdd; M  the block of the memo in the memo file.
// NULL is a blank field in every kind (a NULL memo has no block; an empty memo text has a
// memo of no bytes). A character field cannot tell NULL from an empty text, and readers strip
// trailing blanks: that is the format's, not counted. A value that a source keeps in a column
// of another type (already counted as such by the pipeline) cannot enter an N, D or L field:
// it is left blank (N: the overflow marker, L: "?").
//
// Names: a field name is the caption (or field name with soUseFieldNameAsCaption) upper-cased
// with every character but A-Z, 0-9 and "_" made "_", beginning with a letter, cut to 10
// characters (31 for the long names of dBase5/dBase7) and made unique with a counter that never
// makes it longer.
//
// Text is written in the code page that LanguageID names; with LanguageID 0 in the system's
// ANSI code page, and the head's language byte names that code page so that readers decode it.
// A character the code page lacks becomes "?" and is counted per value. Bytes (BLOB, picture,
// binary fields) go into their memos unchanged; in the dBASE III memo layout a memo ends at its
// first byte 1A, so that byte becomes "?" there and is counted.
//
// The head holds the number of records written: it is corrected at the end of the file when
// rows were skipped or the run was cancelled. An output that cannot go back (a pipe) keeps the
// announced count and gets deleted blank records for the rows that did not come. The memo file
// is written beside the table through the same temporary-name mechanism; a table that goes to
// a device or pipe, or into a caller's stream without MemoStream, cannot have memo fields.
//
// Streaming: one record buffer; memos go to the memo file as they come.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writers/DbfEncoder.h"
#include "writers/Dvl2cell.h"

namespace dvl {

// The table cannot be written as it is set up: a layout or level it cannot hold, too many or
// too wide fields, a language byte without a code page, memos without a place.
DVL_DECLARE_EXCEPTION(EDVLDBFException, Exception);

class TDravolinToDBF : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToDBF, TDravolinToCellFile)

 public:
  // Table type teDBase.
  explicit TDravolinToDBF(TComponent* AOwner = nullptr);
  ~TDravolinToDBF() override;

  // The version of the table; a table with memo fields moves it to its memo twin
  // (DBFMemoVersion), and the property changes with it.
  TDBFVersion DBFVersion() const { return FDBFVersion; }
  void SetDBFVersion(TDBFVersion value) { FDBFVersion = value; }
  TDBFMemoType DBFMemoType() const { return FDBFMemoType; }
  void SetDBFMemoType(TDBFMemoType value) { FDBFMemoType = value; }
  // The language-driver byte: 0 writes the ANSI code page (and the byte that names it), any
  // other value names the code page of the table's text. Raises EPropertyError outside 0..255.
  int LanguageID() const { return FLanguageID; }
  void SetLanguageID(int value);

  // The memos of a run into a caller's stream (SaveToStream) go here; not owned.
  TStream* MemoStream = nullptr;

  // The last file: whether it has memo fields, and the memo file's name.
  bool MemoIsExists() const { return FMemoIsExists; }
  const std::string& MemoFileName() const { return FMemoFileName; }
  // The long names of the fields of the last file, in field order.
  const TStrings& FieldNames() const { return lstFieldNames; }
  // The field descriptors of the last file.
  const std::vector<TDBFField>& Fields() const { return FFields; }

  std::string Extension() override;  // ".DBF"
  bool MergeIsSupported() override;  // False
  bool TitleIsSupported() override;  // False
  // The value as its field holds it: numbers in their exact text, dates as yyyymmdd, times
  // and dates with times in ISO text, Booleans T or F, memo texts and bytes whole.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  bool WritesExactNumbers() const override { return true; }

  void InternalBeforeProcess() override;
  void InternalFileCreate(const std::string& AFileName) override;
  void InternalFileClose() override;
  void WriteString(std::string_view S) override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteDataBegin() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void CloseFileStream() override;

  // Appends one memo to the memo file; returns the block it starts in.
  std::uint32_t WriteMemo(std::string_view Data);

  // DBFVersion, DBFMemoType and LanguageID after the base copy; AddTitle becomes False.
  void Assign(const TPersistent& source) override;

 protected:
  // The character set does not apply: texts go into the table's code page.
  void ConvertForCharacterSet(std::string& AString) const override;

 private:
  enum TValueKind : std::uint8_t { fkChar, fkNumber, fkLogical, fkDate, fkTextMemo, fkBinaryMemo };
  struct TFieldPlan {
    TValueKind Kind = fkChar;
    bool FromField = false;  // a field column: a cell without a field was counted by the pipeline
  };

  // The field of one exported column.
  TDBFField PlanField(TDVLColumn& Column, int Width, TValueKind& Kind);
  // Text into a character field: converted, cut at a character boundary, counted.
  void PutText(char* At, int Length, std::string_view Text);
  void PutNumber(char* At, const TDBFField& Field, std::string_view Text, bool Counted);
  void PutMemo(char* At, const TDBFField& Field, TField* Source, const std::string& Text, bool Binary);
  // The table's text in its code page; counts a value with characters it lacks.
  std::string ToCodePage(std::string_view Text);
  void OpenMemoFile();
  void FinishTable();
  void FinishMemoFile();

  TDBFVersion FDBFVersion = dBase3;
  TDBFMemoType FDBFMemoType = dmDBT;
  int FLanguageID = 0;

  // The file being written.
  TStringList lstFieldNames;
  std::vector<TDBFField> FFields;
  std::vector<TFieldPlan> FPlans;
  int FRecordSize = 1;
  std::uint32_t FAnnouncedRecords = 0;
  std::uint32_t FRecordsWritten = 0;
  std::string FRecord;       // the record being assembled
  std::string FBlankRecord;  // a record of blank fields
  bool FRecordOpen = false;
  bool FHeadWritten = false;
  std::int64_t FHeadPosition = 0;
  std::string FTableFileName;
  int FCodePage = 1252;
  bool FSingleByte = true;
  std::uint8_t FLanguageByte = 0;

  bool FMemoIsExists = false;
  std::string FMemoFileName;
  std::unique_ptr<TFileStream> FMemoFile;  // the memo file the run created
  TStream* FMemoOut = nullptr;             // where memos go: FMemoFile or MemoStream
  std::int64_t FMemoHeadPosition = 0;
  std::optional<TDBFMemoFile> FMemo;
  std::string FScratch;
};

}  // namespace dvl
