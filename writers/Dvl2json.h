// The JSON writer: the exported rows as a JSON array with one object per row, in one of three
// layouts: ejfStandard (one line per row), ejfSpaceFormatted (one line per value, indented by
// level) and ejfRJSON (the first row as an object with names, then one array holding the
// column count followed by the values of all later rows).
//
// Values. NULL is null, in every column type; an empty text is "" (a value, not NULL). A cell
// that is blank without being NULL (BlankIfZero, a display format that gives nothing, a cell
// of a source without fields, which cannot tell NULL from empty text, header and footer
// lines) is left out unless soExportBlankValues, and is null then. In the value rows of
// ejfRJSON every column has a place, so a blank value there is always null.
// Numbers and Booleans are unquoted (true / false whatever BooleanTrue/BooleanFalse say);
// floats without a display format are their shortest text that reads back as the same
// double. A number or Boolean cell whose text is not a JSON number or Boolean (NaN and the
// infinities, written "NaN", "Infinity" and "-Infinity"; display formats with thousand
// separators) is written as a string and counted in the change report as written as text.
// BLOB and picture values are base64 text (BLOBEncoding beEncode64, the default) or their
// bytes as text (beNone; bytes that are not UTF-8 are repaired and counted). Memo values are
// text: they are base64 only when BLOBEncoding was set to beEncode64 explicitly (code, --set,
// an assigned component that had it so), which is what set-ups that name the setting expect.
//
// Detail levels nest: a record's detail block becomes the member named by the level's Caption
// holding an array of the detail rows (in ejfRJSON the block has the same shape as the whole
// document, and in value rows it is one more value after the record's values, null when the
// record has no rows at that level; the count then includes the detail levels).
// Commas are written between rows as they follow one another, so skipped records, aborted runs
// and detail rows never leave a trailing comma.
//
// Header and footer lines are objects {"LINEn": text} before and after the rows.
// Streaming: only the nesting state of the open blocks is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writers/Dvl2cell.h"

namespace dvl {

enum TDVLJSONForm : std::uint8_t { ejfStandard, ejfSpaceFormatted, ejfRJSON };
DVL_ENUM_INFO(TDVLJSONForm, ejfStandard, ejfSpaceFormatted, ejfRJSON)
// eidfDataFormats: dates, times and date-times by the component's DataFormats (core/Dvldates.h),
// a date-time as date + "T" + time when the data formats are ISO 8601 (else with a blank).
enum TDVLJSONDateFormat : std::uint8_t { eidfISO8601, eidfUnix1970, eidfDataFormats };
DVL_ENUM_INFO(TDVLJSONDateFormat, eidfISO8601, eidfUnix1970, eidfDataFormats)

class TDravolinToJSON : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToJSON, TDravolinToCellFile)

 public:
  explicit TDravolinToJSON(TComponent* AOwner = nullptr);

  // --- properties
  // The quote of names and string values; '\0' writes them unquoted (not JSON then).
  char QuoteTerm() const { return FQuoteTerm; }
  void SetQuoteTerm(char value) { FQuoteTerm = value; }
  TDVLJSONForm JSONForm() const { return FJSONForm; }
  void SetJSONForm(TDVLJSONForm value) { FJSONForm = value; }
  // eidfISO8601: "yyyy-mm-ddThh:nn:ssZ"; eidfUnix1970: "\/Date(milliseconds since 1970)\/";
  // eidfDataFormats: by DataFormats ("2023-05-12", "14:50:00", "2023-05-12T14:50:00" with ISO
  // data formats).
  TDVLJSONDateFormat DateFormat() const { return FDateFormat; }
  void SetDateFormat(TDVLJSONDateFormat value) { FDateFormat = value; }
  // beEncode64: BLOB and picture values as base64, and memo values too once it was set
  // explicitly; beNone: every value as its text.
  TDVLBLOBEncoding BLOBEncoding() const { return FBLOBEncoding; }
  void SetBLOBEncoding(TDVLBLOBEncoding value) {
    FBLOBEncoding = value;
    FEncodeMemos = value == beEncode64;
  }

  // --- overrides
  std::string Extension() override;
  bool MergeIsSupported() override;
  bool WritesExactNumbers() const override { return true; }
  bool TitleIsSupported() override;
  // Booleans "true"/"false", numbers with "." as decimal separator, dates by DateFormat.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDataBegin() override;
  void WriteDataEnd() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // Copies QuoteTerm, JSONForm, DateFormat and BLOBEncoding (with whether it was set
  // explicitly) from another JSON writer, after the base settings.
  void Assign(const TPersistent& source) override;

 protected:
  bool FIsFirstRowExport = true;  // no row of the current file was written yet

 private:
  // One open array of rows: the document itself (depth 0) or a nested detail block.
  struct TBlock {
    bool Pending = false;        // a row (or the value array) ended: "," or the line end is due
    bool RowOpen = false;        // a row's object (or values) is being written
    bool ValueRow = false;       // ejfRJSON: the open row is written as bare values
    bool ValuesOpen = false;     // ejfRJSON: the array of the later rows is open
    bool ValuePending = false;   // ejfRJSON: a value row ended inside that array
    int DataRows = 0;            // data rows begun in this block
    int Items = 0;               // items of the open row
    int DetailsGiven = 0;        // detail levels that have their value in the open row
    int Columns = 0;             // exported columns of the block's level
    TDVLDataLevels* Details = nullptr;  // the detail levels of the block's level
  };

  std::string Pad(int Level) const;
  // Text between two QuoteTerm characters, escaped (as it is without a QuoteTerm).
  void AppendQuoted(std::string& Out, std::string_view Text, bool EscapeSolidus = false) const;
  // The JSON text of a cell value that is neither NULL nor blank; a value that cannot keep
  // its kind (a number as a string, bytes repaired) is counted in the change report.
  void AppendValue(std::string& Out, TField* Field, TCellType CellType, const std::string& Text);
  // Bytes that go out as base64 are not recoded for the OEM and EBCDIC sets.
  void ConvertForCharacterSet(std::string& AString) const override;
  // The cell holds bytes (a BLOB or picture, not a memo).
  static bool IsBinaryCell(const TField* Field, TCellType CellType);
  // Starts the next item of the open row of Block into FItem: separator, indentation and the
  // name when there is one. Place is the column's place in the row (-1: none).
  void BeginItem(TBlock& Block, int Level, const std::string* Name, int Place = -1);
  // Name in the document's character set and quoted; names at a place are kept, as they
  // repeat on every row.
  const std::string& QuotedName(const std::string& Name, int Place);
  // Ends the item in FItem and writes it.
  void EndItem();
  // ejfRJSON value rows: null for the detail levels before Count that gave no block.
  void FillMissingDetails(TBlock& Block, int Level, int Count);
  // ejfRJSON: closes the array of the later rows.
  void CloseValues(TBlock& Block);
  // The block the current row belongs to; -1 when there is none.
  int RowDepth() const;
  std::string ItemName(TField* Field, int ARow, int ACol);
  int ExportedCount(const TDVLColumns& Columns) const;

  char FQuoteTerm = '"';
  TDVLJSONForm FJSONForm = ejfStandard;
  TDVLBLOBEncoding FBLOBEncoding = beEncode64;
  bool FEncodeMemos = false;  // BLOBEncoding was set to beEncode64: memos are base64 too
  bool FRawCell = false;      // the cell being written goes out as base64 of its bytes
  TDVLJSONDateFormat FDateFormat = eidfISO8601;
  std::vector<TBlock> FBlocks;
  std::string FItem;  // scratch for one item
  struct TQuotedName {
    bool Valid = false;
    std::string Name, Quoted;
  };
  std::vector<TQuotedName> FNames;  // by place in the row
  TQuotedName FNameScratch;
};

}  // namespace dvl
