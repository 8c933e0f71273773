// A dataset over an RFC 4180 file: a header row with the field names, fields separated by
// Delimiter, quoted with QuoteChar (doubled inside), line breaks inside quotes. The file is
// UTF-8 unless CodePage says otherwise (UTF-16 in either byte order, or a single-byte code
// page); a byte-order mark at its start decides over CodePage. Text that cannot be decoded
// becomes U+FFFD and is marked as repaired.
//
// An empty field is NULL; a quoted empty field ("") is an empty text in a text column.
//
// The type of each column is inferred from the first SampleRows records, and only where the
// value's usual written form is the text itself, so that an export gives back what the file
// holds: integers and numbers as JSON writes them (no "+", no leading zeros, no thousands
// separators, no digits a double would lose), "true"/"false" in any case, and the ISO forms
// "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" and "hh:nn:ss" (with ".zzz" when the milliseconds are
// not zero). Every other column is text; without InferTypes all of them are. A later value
// that does not fit its column's type stays readable as text.
//
// Rows are streamed from the file; a bookmark is the record's byte offset. The file name "-"
// stands for standard input, which is read into a temporary file when the dataset first
// opens (the records are read more than once: the sample, the count, bookmarks) and kept
// there until the file name changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DB.h"

namespace dvl {

class TTemporaryFileStream;

class TCsvDataSet : public TDataSet {
  DVL_PUBLISHED_CLASS(TCsvDataSet, TDataSet)
  explicit TCsvDataSet(TComponent* owner = nullptr);
  ~TCsvDataSet() override;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& f);
  // An ASCII character other than CR, LF and NUL.
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char c);
  // An ASCII character other than CR and LF; '\0' reads quotes as plain characters.
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char c);
  // CP_UTF8 (default), CP_UTF16LE, CP_UTF16BE or a single-byte code page; others raise
  // EDatabaseError.
  int CodePage() const { return FCodePage; }
  void SetCodePage(int codePage);
  int SampleRows() const { return FSampleRows; }  // default 1000
  void SetSampleRows(int n);
  // Without inference every column is a string.
  bool InferTypes() const { return FInferTypes; }
  void SetInferTypes(bool b);

 protected:
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalFirst() override;
  bool InternalNext() override;
  bool InternalHasRecord() const override { return FHasRecord; }
  const TFieldValue& GetRecordValue(int valueIndex) override;
  int InternalRecordCount() override;
  int InternalRecNo() override { return FHasRecord ? static_cast<int>(FRecNo) : -1; }
  TBookmark InternalGetBookmark() override;
  bool InternalGotoBookmark(const TBookmark& b) override;
  bool InternalBookmarkValid(const TBookmark& b) override;

 private:
  class TReader;
  // One field of a record: UTF-8 text (for a UTF-8 file the bytes as they stand, repaired
  // when they become values), whether it was quoted and whether decoding replaced bytes.
  struct TCell {
    std::string Text;
    bool Quoted = false;
    bool Repaired = false;
  };
  void CheckInactive() const;
  std::unique_ptr<TReader> NewReader() const;
  void Analyse();  // reads the header and the sample, fills FieldDefs
  bool ReadRecord(std::vector<TCell>& cells);
  void Convert();  // FCells -> FValues by the column types

  std::string FFileName;
  char FDelimiter = ',';
  char FQuoteChar = '"';
  int FCodePage = 65001;
  int FSampleRows = 1000;
  bool FInferTypes = true;

  std::unique_ptr<TTemporaryFileStream> FStandardInput;  // FileName "-": what it delivered
  int FCodePageInUse = 65001;  // CodePage, or the byte-order mark's
  std::unique_ptr<TReader> FReader;
  std::int64_t FDataStart = 0;  // byte offset of the first record after the header
  std::int64_t FDataLine = 2;   // its line number
  std::vector<TCell> FCells;
  std::vector<TFieldValue> FValues;
  std::vector<TFieldType> FTypes;
  bool FHasRecord = false;
  std::int64_t FRecOffset = 0;  // byte offset of the current record
  std::int64_t FRecLine = 0;    // its line number (1-based)
  std::int64_t FRecNo = 0;      // its record number (1-based)
  std::int64_t FCount = -1;
};

}  // namespace dvl
